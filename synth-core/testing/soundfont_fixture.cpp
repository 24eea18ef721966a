/*
 * Builds small SoundFont 2 structures in memory for tests and loads banks from disk. A caller
 * makes samples and generators, groups them into instruments and presets, and gets back one file
 * structure whose cross-references are filled in. Loading runs the other way, from bytes through
 * the parser to a built bank, and any failed stage ends in a null pointer.
 */
#include "synth/testing/soundfont_fixture.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

namespace synth::testing {

// The amount is stored as the 16-bit pattern of a signed value, so -120 becomes 65416.
Sf2Generator gen(std::uint16_t kind, int amount) {
    return Sf2Generator{kind, static_cast<std::uint16_t>(static_cast<std::int16_t>(amount))};
}

// One period takes 100 points. Three periods give 300 points looping from 100 to 300, whole
// periods apart, so the wave meets itself in phase at the seam. At least two periods are needed
// for a loop that isn't empty.
FixtureSample sine_sample(std::size_t periods) {
    FixtureSample s;
    for (std::size_t i = 0; i < 100 * periods; ++i) {
        s.data.push_back(static_cast<std::int16_t>(
            std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0))));
    }
    s.loop_start = 100;
    s.loop_end = static_cast<std::uint32_t>(100 * periods);
    return s;
}

Sf2File make_soundfont(const std::vector<FixtureSample>& samples,
                       const std::vector<FixtureInstrument>& instruments,
                       const std::vector<FixturePreset>& presets) {
    Sf2File f;
    Sf2Chunk ifil;
    ifil.id = {'i', 'f', 'i', 'l'};
    ifil.data = {2, 0, 1, 0};
    f.info.push_back(ifil);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        Sf2SampleHeader h;
        h.name = make_sf2_name("sample" + std::to_string(i));
        // Positions in a fixture sample are relative to its own first point, while the header
        // wants positions in the shared pool. After a first sample of 300 points and its 46 zeros,
        // the second starts at 346 and a loop start of 100 becomes 446.
        h.start = static_cast<std::uint32_t>(f.samples.size());
        h.end = h.start + static_cast<std::uint32_t>(s.data.size());
        h.loop_start = h.start + s.loop_start;
        h.loop_end = h.start + s.loop_end;
        h.sample_rate = s.sample_rate;
        h.original_pitch = s.root_key;
        f.sample_headers.push_back(h);
        f.samples.insert(f.samples.end(), s.data.begin(), s.data.end());
        f.samples.insert(f.samples.end(), 46, 0);
    }
    // Each list ends in a terminal record, because a record's range runs up to the start index of
    // the next one.
    Sf2SampleHeader eos;
    eos.name = make_sf2_name("EOS");
    f.sample_headers.push_back(eos);
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        f.instruments.push_back({make_sf2_name("inst" + std::to_string(i)),
                                 static_cast<std::uint16_t>(f.instrument_bags.size())});
        f.instrument_bags.push_back({static_cast<std::uint16_t>(f.instrument_generators.size()),
                                     static_cast<std::uint16_t>(f.instrument_modulators.size())});
        for (const auto& g : instruments[i].generators) f.instrument_generators.push_back(g);
        for (const auto& m : instruments[i].modulators) f.instrument_modulators.push_back(m);
        // The sample link must close the zone, since SoundFont readers ignore generators that
        // follow it.
        f.instrument_generators.push_back({sf2_gen::kSampleId, instruments[i].sample});
    }
    f.instruments.push_back({make_sf2_name("EOI"), static_cast<std::uint16_t>(f.instrument_bags.size())});
    f.instrument_bags.push_back({static_cast<std::uint16_t>(f.instrument_generators.size()),
                                 static_cast<std::uint16_t>(f.instrument_modulators.size())});
    f.instrument_generators.push_back({});
    f.instrument_modulators.push_back({});
    for (const auto& p : presets) {
        Sf2PresetHeader h;
        h.name = make_sf2_name("preset" + std::to_string(p.program));
        h.bank = p.bank;
        h.program = p.program;
        h.bag_index = static_cast<std::uint16_t>(f.preset_bags.size());
        f.presets.push_back(h);
        f.preset_bags.push_back({static_cast<std::uint16_t>(f.preset_generators.size()), 0});
        f.preset_generators.push_back({sf2_gen::kInstrument, p.instrument});
    }
    Sf2PresetHeader eop;
    eop.name = make_sf2_name("EOP");
    eop.bag_index = static_cast<std::uint16_t>(f.preset_bags.size());
    f.presets.push_back(eop);
    f.preset_bags.push_back({static_cast<std::uint16_t>(f.preset_generators.size()), 0});
    f.preset_generators.push_back({});
    f.preset_modulators.push_back({});
    return f;
}

// A file that can't be opened yields an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::shared_ptr<const SoundFontBank> read_soundfont_bank(const std::string& path) {
    if (!std::filesystem::exists(path)) return nullptr;
    auto parsed = parse_sf2(read_file(path));
    if (!parsed) return nullptr;
    auto built = SoundFontBank::build(std::move(*parsed));
    if (!built) return nullptr;
    return std::make_shared<const SoundFontBank>(std::move(*built));
}

}  // namespace synth::testing
