// Banks built to hurt the synthesizer: absurd tuning that would make the position non-finite,
// thousands of zones that all match one note, and modulator lists tens of thousands long. Each
// must give finite output, start no more voices than the synthesizer has, and keep a note-on far
// below the time it used to take (0.38 s for the zones, 0.18 s for the modulators).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "synth/soundfont_synth.hpp"
#include "synth/testing/soundfont_fixture.hpp"

namespace synth {
namespace {

using testing::gen;
namespace g = sf2_gen;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlowdown = 8.0;  // sanitizer builds run the same code several times slower
#else
constexpr double kSlowdown = 1.0;
#endif
// Generous: the linear work takes a few milliseconds, the quadratic one took hundreds.
constexpr double kNoteOnBudgetSeconds = 0.04 * kSlowdown;

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::shared_ptr<const SoundFontBank> load(const Sf2File& file) {
    auto bank = load_soundfont_bank(write_sf2(file));
    EXPECT_TRUE(bank.has_value()) << bank.error().message;
    return bank ? *bank : nullptr;
}

void expect_finite(SoundFontSynth& s, std::size_t frames) {
    std::vector<float> l(frames), r(frames);
    s.render(l, r);
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "frame " << i;
    }
}

// One preset of `preset_zones` zones, each naming one instrument of `instrument_zones` looped
// zones over the same sine: every zone matches every note.
Sf2File many_zones(std::uint16_t preset_zones, std::uint16_t instrument_zones) {
    Sf2File f = testing::make_soundfont({testing::sine_sample()}, {{{}, 0}}, {{0, 0, 0}});
    f.instrument_bags.clear();
    f.instrument_generators.clear();
    for (std::uint16_t z = 0; z < instrument_zones; ++z) {
        f.instrument_bags.push_back({static_cast<std::uint16_t>(f.instrument_generators.size()), 0});
        f.instrument_generators.push_back(gen(g::kSampleModes, 1));
        f.instrument_generators.push_back({g::kSampleId, 0});
    }
    f.instrument_bags.push_back({static_cast<std::uint16_t>(f.instrument_generators.size()), 0});
    f.instrument_generators.push_back({});
    f.instruments[1].bag_index = instrument_zones;
    f.preset_bags.clear();
    f.preset_generators.clear();
    for (std::uint16_t z = 0; z < preset_zones; ++z) {
        f.preset_bags.push_back({static_cast<std::uint16_t>(f.preset_generators.size()), 0});
        f.preset_generators.push_back({g::kInstrument, 0});
    }
    f.preset_bags.push_back({static_cast<std::uint16_t>(f.preset_generators.size()), 0});
    f.preset_generators.push_back({});
    f.presets[1].bag_index = preset_zones;
    return f;
}

// An instrument whose global zone and whose one zone each carry `count` modulators of distinct
// identities, half of the zone's ones overriding global ones.
Sf2File long_modulator_lists(std::uint16_t count) {
    Sf2File f = testing::make_soundfont({testing::sine_sample()}, {{{gen(g::kSampleModes, 1)}, 0}}, {{0, 0, 0}});
    auto modulator = [](std::uint32_t i) {
        // Controller sources with every curve and polarity, onto generators that leave the note
        // playable (effects sends, pan, LFO and modulation-envelope timing), by three amount sources.
        constexpr std::uint16_t kDestinations[] = {15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
        constexpr std::uint16_t kAmountSources[] = {0, 2, 3};
        auto source = static_cast<std::uint16_t>(0x80 | (i % 128) | ((i / 128 % 16) << 8));
        auto destination = kDestinations[i / 2048 % 15];
        return Sf2Modulator{source, destination, 3, kAmountSources[i / (2048 * 15) % 3], 0};
    };
    f.instrument_modulators.clear();
    for (std::uint32_t i = 0; i < count; ++i) f.instrument_modulators.push_back(modulator(i));
    for (std::uint32_t i = 0; i < count; ++i) f.instrument_modulators.push_back(modulator(count / 2 + i));
    f.instrument_modulators.push_back({});
    // The bags: an empty global zone, the zone with its generators, the terminal bag.
    const auto terminal = static_cast<std::uint16_t>(f.instrument_generators.size() - 1);
    f.instrument_bags = {{0, 0}, {0, count}, {terminal, static_cast<std::uint16_t>(2 * count)}};
    f.instruments[1].bag_index = 2;
    return f;
}

TEST(SoundFontHostileBank, AbsurdTuningGivesFiniteOutput) {
    const Sf2Modulator velocity_to_coarse_tune{0x0002, g::kCoarseTune, 32767, 0, 0};
    struct Case {
        const char* name;
        std::vector<Sf2Generator> generators;
        std::vector<Sf2Modulator> modulators;
        std::uint32_t sample_rate;
    };
    const Case cases[] = {
        {"coarse tune 32767", {gen(g::kCoarseTune, 32767)}, {}, 44000},
        {"coarse tune -32768", {gen(g::kCoarseTune, -32768)}, {}, 44000},
        {"fine tune 32767", {gen(g::kFineTune, 32767)}, {}, 44000},
        {"scale tuning 32767 far from the root", {gen(g::kScaleTuning, 32767), gen(g::kOverridingRootKey, 0)}, {}, 44000},
        {"root key and key number out of range", {gen(g::kOverridingRootKey, 32767), gen(g::kKeynum, 32767)}, {}, 44000},
        {"modulators pushing coarse tune", {}, std::vector<Sf2Modulator>(200, velocity_to_coarse_tune), 44000},
        {"sample rate of 4 GHz", {}, {}, 0xFFFFFFFFu},
        {"every pitch modulation at its limit", {gen(g::kModLfoToPitch, 32767), gen(g::kVibLfoToPitch, 32767),
                                                 gen(g::kModEnvToPitch, 32767), gen(g::kCoarseTune, 120),
                                                 gen(g::kFreqModLfo, 32767)}, {}, 44000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gens = c.generators;
        gens.push_back(gen(g::kSampleModes, 1));  // looped: the position wraps for ever
        auto sample = testing::sine_sample();
        sample.sample_rate = c.sample_rate;
        auto bank = load(testing::make_soundfont({sample}, {{gens, 0, c.modulators}}, {{0, 0, 0}}));
        ASSERT_NE(bank, nullptr);
        auto s = *new_soundfont_synth(bank, {48000, 16, 16, false});
        s.note_on(0, 127, 127);
        s.note_on(0, 0, 1);
        expect_finite(s, 9600);
    }
}

TEST(SoundFontHostileBank, ThousandsOfMatchingZonesStartNoMoreVoicesThanThePolyphony) {
    auto bank = load(many_zones(1000, 1000));
    ASSERT_NE(bank, nullptr);
    for (std::uint32_t polyphony : {8u, 256u}) {
        SCOPED_TRACE(polyphony);
        auto s = *new_soundfont_synth(bank, {48000, 16, polyphony, false});
        const double t0 = thread_seconds();
        s.note_on(0, 60, 100);
        s.note_on(0, 64, 100);
        const double spent = thread_seconds() - t0;
        EXPECT_EQ(s.active_voice_count(), polyphony);
        EXPECT_LT(spent / 2, kNoteOnBudgetSeconds);
        expect_finite(s, 480);
    }
}

TEST(SoundFontHostileBank, LongModulatorListsCostTimeInProportionToTheirLength) {
    auto bank = load(long_modulator_lists(32000));
    ASSERT_NE(bank, nullptr);
    auto s = *new_soundfont_synth(bank, {48000, 16, 16, false});
    const double t0 = thread_seconds();
    s.note_on(0, 60, 100);
    const double spent = thread_seconds() - t0;
    EXPECT_EQ(s.active_voice_count(), 1u);
    EXPECT_LT(spent, kNoteOnBudgetSeconds);
    expect_finite(s, 4800);
}

}  // namespace
}  // namespace synth
