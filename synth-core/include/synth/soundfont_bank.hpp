// SoundFontBank: a parsed SoundFont 2 bank ready for playing, immutable and shared by any number
// of synthesizers (each keeps a std::shared_ptr<const SoundFontBank>).
//
//   auto bank = synth::load_soundfont_bank(bytes);   // expected<shared_ptr<const SoundFontBank>, SynthError>
//   bank.value()->preset_count();
//
// Zones are flattened once here (generators into a fixed table, ranges decoded) so that starting
// a note on the audio thread only reads.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "synth/sf2_file.hpp"
#include "synth/soundfont_error.hpp"

namespace synth {

struct SoundFontZone {
    std::uint8_t key_low = 0;
    std::uint8_t key_high = 127;
    std::uint8_t velocity_low = 0;
    std::uint8_t velocity_high = 127;
    std::array<std::int16_t, sf2_gen::kCount> generators{};
    std::uint64_t set_mask = 0;  // bit k: generator k is given in this zone
    std::uint32_t modulator_begin = 0;  // slice of the bank's preset or instrument modulators
    std::uint32_t modulator_end = 0;
    std::int32_t target = -1;  // instrument index (preset zone) or sample index (instrument zone)

    bool has(std::uint16_t kind) const { return (set_mask >> kind) & 1u; }
    bool matches(int key, int velocity) const {
        return key >= key_low && key <= key_high && velocity >= velocity_low &&
               velocity <= velocity_high;
    }
};

struct SoundFontInstrument {
    std::string name;
    SoundFontZone global;  // empty (nothing set) when the instrument has no global zone
    std::vector<SoundFontZone> zones;
};

struct SoundFontPreset {
    std::string name;
    std::uint16_t bank = 0;
    std::uint16_t program = 0;
    SoundFontZone global;
    std::vector<SoundFontZone> zones;
};

// A modulator's identity: two modulators with the same source, destination, amount source and
// transform are the same modulator, and a nearer zone's one replaces a farther one.
inline std::uint64_t modulator_identity(const Sf2Modulator& m) {
    return (std::uint64_t{m.source} << 48) | (std::uint64_t{m.destination} << 32) |
           (std::uint64_t{m.amount_source} << 16) | m.transform;
}

class SoundFontBank {
public:
    // Builds the playable form of parsed records; fails with a reader error on broken structure.
    static std::expected<SoundFontBank, Sf2Error> build(Sf2File file);

    std::size_t preset_count() const { return presets_.size(); }
    std::size_t sample_count() const { return sample_headers_.size(); }
    bool has_preset(std::uint16_t bank, std::uint16_t program) const;
    // Index into presets() or -1; binary search, no allocation.
    int find_preset(std::uint16_t bank, std::uint16_t program) const;

    const std::vector<SoundFontPreset>& presets() const { return presets_; }
    const std::vector<SoundFontInstrument>& instruments() const { return instruments_; }
    const std::vector<Sf2SampleHeader>& sample_headers() const { return sample_headers_; }
    const std::vector<Sf2Modulator>& preset_modulators() const { return preset_modulators_; }
    const std::vector<Sf2Modulator>& instrument_modulators() const { return instrument_modulators_; }
    // A zone's own modulators (its slice of the list, without the list's terminal record), and
    // the same slice as indices into the list ordered by identity, so that overrides between two
    // zones are found in one linear merge.
    std::span<const Sf2Modulator> zone_modulators(const SoundFontZone& zone, bool preset) const;
    std::span<const std::uint32_t> zone_modulators_by_identity(const SoundFontZone& zone, bool preset) const;
    std::span<const std::int16_t> sample_data() const { return samples_; }

private:
    std::vector<SoundFontPreset> presets_;
    std::vector<std::uint32_t> preset_order_;  // preset indices sorted by (bank, program)
    std::vector<SoundFontInstrument> instruments_;
    std::vector<Sf2SampleHeader> sample_headers_;
    std::vector<Sf2Modulator> preset_modulators_;
    std::vector<Sf2Modulator> instrument_modulators_;
    std::vector<std::uint32_t> preset_modulator_order_;
    std::vector<std::uint32_t> instrument_modulator_order_;
    std::vector<std::int16_t> samples_;
};

// Checks that the bytes are an uncompressed SoundFont 2 RIFF file of 12 bytes to 64 MiB whose
// RIFF size matches, parses it, and refuses a bank without presets or samples.
std::expected<std::shared_ptr<const SoundFontBank>, SynthError> load_soundfont_bank(
    std::span<const std::uint8_t> bytes);

}  // namespace synth
