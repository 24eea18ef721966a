// Small SoundFonts made in memory for the tests of synth-core and of the components above it
// (target synth-testing): each instrument has one zone playing one sample, each preset one zone
// naming one instrument.
//
//   using namespace synth::testing;
//   Sf2File file = make_soundfont({sine_sample()}, {{{gen(sf2_gen::kPan, 500)}, 0}}, {{0, 0, 0}});
//   auto bank = synth::load_soundfont_bank(synth::write_sf2(file));
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "synth/sf2_file.hpp"
#include "synth/soundfont_bank.hpp"

namespace synth::testing {

struct FixtureSample {
    std::vector<std::int16_t> data;
    std::uint32_t sample_rate = 44000;
    std::uint8_t root_key = 69;
    std::uint32_t loop_start = 0;  // relative to the sample's first point
    std::uint32_t loop_end = 0;
};

struct FixtureInstrument {
    std::vector<Sf2Generator> generators;  // without the sample generator
    std::uint16_t sample = 0;
    std::vector<Sf2Modulator> modulators = {};
};

struct FixturePreset {
    std::uint16_t bank = 0;
    std::uint16_t program = 0;
    std::uint16_t instrument = 0;
};

Sf2Generator gen(std::uint16_t kind, int amount);

// A 440 Hz sine at 44000 Hz (exactly 100 points a period) looped over whole periods.
FixtureSample sine_sample(std::size_t periods = 50);

// Samples, instruments and presets in the given order, each list closed by its terminal record;
// every sample is followed by the 46 zero points a SoundFont requires.
Sf2File make_soundfont(const std::vector<FixtureSample>& samples,
                       const std::vector<FixtureInstrument>& instruments,
                       const std::vector<FixturePreset>& presets);

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::string& path);

// A SoundFont file parsed and built without the loader's 64 MiB limit (the General MIDI bank is
// larger); null when the file is missing or unreadable.
std::shared_ptr<const SoundFontBank> read_soundfont_bank(const std::string& path);

}  // namespace synth::testing
