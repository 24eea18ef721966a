// Sf2File: the records of a SoundFont 2 file exactly as stored (RIFF "sfbk" form), and the
// reader and writer between them and bytes.
//
//   auto file = synth::parse_sf2(bytes);          // std::expected<Sf2File, Sf2Error>
//   std::vector<std::uint8_t> out = synth::write_sf2(*file);
//
// The reader checks every index and size so later stages can trust the records; the terminal
// records ("EOP", "EOI", "EOS" and the last bag, modulator and generator) are kept, so a file read
// and written again has the same bytes. The synthesizer's bank is built from these records.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace synth {

enum class Sf2ErrorKind {
    NotSoundFont,     // too short, not a RIFF "sfbk" form, or a RIFF size that does not fit
    TruncatedChunk,   // a chunk header or body runs past its container
    MissingChunk,     // a required list or chunk is absent
    BadChunkSize,     // a chunk whose size does not hold whole records
    BrokenReference,  // an index or sample range points outside its list
};

// Why bytes are not a readable SoundFont; `message` says what is wrong and where
// ("missing INFO list", "preset generator 0 refers to instrument 5 of 1").
struct Sf2Error {
    Sf2ErrorKind kind = Sf2ErrorKind::NotSoundFont;
    std::string message;
    bool operator==(const Sf2Error&) const = default;
};

using Sf2Name = std::array<char, 20>;

Sf2Name make_sf2_name(std::string_view text);
std::string sf2_name_text(const Sf2Name& name);

struct Sf2Chunk {
    std::array<char, 4> id{};
    std::vector<std::uint8_t> data;
    bool operator==(const Sf2Chunk&) const = default;
};

struct Sf2PresetHeader {
    Sf2Name name{};
    std::uint16_t program = 0;
    std::uint16_t bank = 0;
    std::uint16_t bag_index = 0;
    std::uint32_t library = 0;
    std::uint32_t genre = 0;
    std::uint32_t morphology = 0;
    bool operator==(const Sf2PresetHeader&) const = default;
};

struct Sf2Bag {
    std::uint16_t generator_index = 0;
    std::uint16_t modulator_index = 0;
    bool operator==(const Sf2Bag&) const = default;
};

struct Sf2Modulator {
    std::uint16_t source = 0;
    std::uint16_t destination = 0;
    std::int16_t amount = 0;
    std::uint16_t amount_source = 0;
    std::uint16_t transform = 0;
    bool operator==(const Sf2Modulator&) const = default;
};

struct Sf2Generator {
    std::uint16_t kind = 0;
    std::uint16_t amount = 0;  // raw: signed, unsigned or a lo/hi byte range depending on kind
    bool operator==(const Sf2Generator&) const = default;
};

struct Sf2Instrument {
    Sf2Name name{};
    std::uint16_t bag_index = 0;
    bool operator==(const Sf2Instrument&) const = default;
};

struct Sf2SampleHeader {
    Sf2Name name{};
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t original_pitch = 60;
    std::int8_t pitch_correction = 0;
    std::uint16_t sample_link = 0;
    std::uint16_t sample_type = 1;
    bool operator==(const Sf2SampleHeader&) const = default;
};

struct Sf2File {
    std::vector<Sf2Chunk> info;          // sub-chunks of the INFO list, in file order
    std::vector<std::int16_t> samples;   // the "smpl" chunk
    std::vector<std::uint8_t> sm24;      // the optional "sm24" chunk, kept only for round trips
    std::vector<Sf2PresetHeader> presets;  // each list ends with its terminal record
    std::vector<Sf2Bag> preset_bags;
    std::vector<Sf2Modulator> preset_modulators;
    std::vector<Sf2Generator> preset_generators;
    std::vector<Sf2Instrument> instruments;
    std::vector<Sf2Bag> instrument_bags;
    std::vector<Sf2Modulator> instrument_modulators;
    std::vector<Sf2Generator> instrument_generators;
    std::vector<Sf2SampleHeader> sample_headers;
    bool operator==(const Sf2File&) const = default;
};

// Generator kinds the reader and bank refer to by name.
namespace sf2_gen {
inline constexpr std::uint16_t kStartAddrsOffset = 0;
inline constexpr std::uint16_t kEndAddrsOffset = 1;
inline constexpr std::uint16_t kStartloopAddrsOffset = 2;
inline constexpr std::uint16_t kEndloopAddrsOffset = 3;
inline constexpr std::uint16_t kStartAddrsCoarseOffset = 4;
inline constexpr std::uint16_t kModLfoToPitch = 5;
inline constexpr std::uint16_t kVibLfoToPitch = 6;
inline constexpr std::uint16_t kModEnvToPitch = 7;
inline constexpr std::uint16_t kInitialFilterFc = 8;
inline constexpr std::uint16_t kInitialFilterQ = 9;
inline constexpr std::uint16_t kModLfoToFilterFc = 10;
inline constexpr std::uint16_t kModEnvToFilterFc = 11;
inline constexpr std::uint16_t kEndAddrsCoarseOffset = 12;
inline constexpr std::uint16_t kModLfoToVolume = 13;
inline constexpr std::uint16_t kChorusEffectsSend = 15;
inline constexpr std::uint16_t kReverbEffectsSend = 16;
inline constexpr std::uint16_t kPan = 17;
inline constexpr std::uint16_t kDelayModLfo = 21;
inline constexpr std::uint16_t kFreqModLfo = 22;
inline constexpr std::uint16_t kDelayVibLfo = 23;
inline constexpr std::uint16_t kFreqVibLfo = 24;
inline constexpr std::uint16_t kDelayModEnv = 25;
inline constexpr std::uint16_t kAttackModEnv = 26;
inline constexpr std::uint16_t kHoldModEnv = 27;
inline constexpr std::uint16_t kDecayModEnv = 28;
inline constexpr std::uint16_t kSustainModEnv = 29;
inline constexpr std::uint16_t kReleaseModEnv = 30;
inline constexpr std::uint16_t kKeynumToModEnvHold = 31;
inline constexpr std::uint16_t kKeynumToModEnvDecay = 32;
inline constexpr std::uint16_t kDelayVolEnv = 33;
inline constexpr std::uint16_t kAttackVolEnv = 34;
inline constexpr std::uint16_t kHoldVolEnv = 35;
inline constexpr std::uint16_t kDecayVolEnv = 36;
inline constexpr std::uint16_t kSustainVolEnv = 37;
inline constexpr std::uint16_t kReleaseVolEnv = 38;
inline constexpr std::uint16_t kKeynumToVolEnvHold = 39;
inline constexpr std::uint16_t kKeynumToVolEnvDecay = 40;
inline constexpr std::uint16_t kInstrument = 41;
inline constexpr std::uint16_t kKeyRange = 43;
inline constexpr std::uint16_t kVelRange = 44;
inline constexpr std::uint16_t kStartloopAddrsCoarseOffset = 45;
inline constexpr std::uint16_t kKeynum = 46;
inline constexpr std::uint16_t kVelocity = 47;
inline constexpr std::uint16_t kInitialAttenuation = 48;
inline constexpr std::uint16_t kEndloopAddrsCoarseOffset = 50;
inline constexpr std::uint16_t kCoarseTune = 51;
inline constexpr std::uint16_t kFineTune = 52;
inline constexpr std::uint16_t kSampleId = 53;
inline constexpr std::uint16_t kSampleModes = 54;
inline constexpr std::uint16_t kScaleTuning = 56;
inline constexpr std::uint16_t kExclusiveClass = 57;
inline constexpr std::uint16_t kOverridingRootKey = 58;
inline constexpr std::uint16_t kCount = 61;  // kinds 0..60 are defined; others are ignored
}  // namespace sf2_gen

// Parses a complete SoundFont 2 file; the first problem found is the error.
std::expected<Sf2File, Sf2Error> parse_sf2(std::span<const std::uint8_t> bytes);

// Writes the records as a SoundFont 2 RIFF file.
std::vector<std::uint8_t> write_sf2(const Sf2File& file);

// Byte offset of the sample data (the "smpl" chunk's payload) in what write_sf2 produces.
std::size_t sf2_sample_data_offset(const Sf2File& file);

}  // namespace synth
