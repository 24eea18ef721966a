#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <numbers>
#include <numeric>

#include "soundfont_measure.hpp"
#include "support/sha256.hpp"
#include "support/testing/allocation_counter.hpp"
#include "support/testing/reference_tool.hpp"
#include "synth/soundfont_synth.hpp"
#include "synth/testing/soundfont_fixture.hpp"
#include "synth/testing/soundfont_passage.hpp"

namespace synth {
namespace {

using testing::FixtureInstrument;
using testing::gen;
using testing::peak_frequency;
using testing::rms;
namespace g = sf2_gen;

struct Stereo {
    std::vector<float> left, right;
};

Stereo render(SoundFontSynth& s, std::size_t frames) {
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    s.render(out.left, out.right);
    return out;
}

std::shared_ptr<const SoundFontBank> fixture_bank(std::vector<FixtureInstrument> instruments,
                                                  std::vector<testing::FixtureSample> samples = {testing::sine_sample()}) {
    std::vector<testing::FixturePreset> presets;
    for (std::uint16_t i = 0; i < instruments.size(); ++i) presets.push_back({0, i, i});
    auto bank = load_soundfont_bank(write_sf2(testing::make_soundfont(samples, instruments, presets)));
    EXPECT_TRUE(bank.has_value());
    return *bank;
}

SoundFontSynth make_synth(std::shared_ptr<const SoundFontBank> bank, std::uint32_t rate = 48000,
                          std::uint32_t polyphony = 16) {
    auto s = new_soundfont_synth(std::move(bank), {rate, 16, polyphony, false});
    EXPECT_TRUE(s.has_value()) << s.error().message;
    return std::move(*s);
}

// A looped sine whose release takes 0.2 s (timecents 1200 * log2(0.2)).
constexpr int kRelease200ms = -2786;

TEST(SoundFontSynth, CreationChecksEverySetting) {
    auto bank = fixture_bank({{{}, 0}});
    struct Case {
        SoundFontSynthSettings settings;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {{16000, 16, 12, false}, nullptr},
        {{192000, 16, 48, false}, nullptr},
        {{15999, 16, 12, false}, "invalid input: sample rate must be in 16000..=192000 Hz, got 15999"},
        {{192001, 16, 12, false}, "invalid input: sample rate must be in 16000..=192000 Hz, got 192001"},
        {{48000, 7, 12, false}, "invalid input: block size must be in 8..=1024 frames, got 7"},
        {{48000, 16, 257, false}, "invalid input: maximum polyphony must be in 8..=256 voices, got 257"},
        {{48000, 16, 12, true}, "invalid input: reverb and chorus are not built in: enable_reverb_and_chorus must be false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.sample_rate);
        auto s = new_soundfont_synth(bank, c.settings);
        if (c.error == nullptr) {
            ASSERT_TRUE(s.has_value());
            s->note_on(0, 69, 100);
            auto out = render(*s, 4096);
            EXPECT_GT(rms(out.left), 0.01);
        } else {
            ASSERT_FALSE(s.has_value());
            EXPECT_EQ(s.error().message, c.error);
        }
    }
    auto none = new_soundfont_synth(nullptr, {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "invalid input: bank must be a loaded SoundFont bank");
}

// Any accepted block size plays: a block that is not a multiple of four frames puts the later
// blocks of a render pass on unaligned addresses. Once the envelope has reached its sustain, the
// loudness is the same whatever the block.
TEST(SoundFontSynth, EveryAcceptedBlockSizePlaysTheSameNote) {
    auto bank = fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kInitialFilterFc, 9000), gen(g::kInitialFilterQ, 60),
                                gen(g::kDecayVolEnv, -8000), gen(g::kSustainVolEnv, 200)}, 0}});
    auto level = [&](std::uint32_t block) {
        auto s = new_soundfont_synth(bank, {48000, block, 16, false});
        EXPECT_TRUE(s.has_value()) << s.error().message;
        s->note_on(0, 69, 100);
        auto out = render(*s, 8192);
        return testing::to_db(rms(std::span<const float>(out.left).subspan(4096)));
    };
    const double reference = level(16);
    ASSERT_GT(reference, -60.0);
    for (std::uint32_t block : {8u, 9u, 10u, 13u, 100u, 1000u, 1023u, 1024u}) {
        SCOPED_TRACE(block);
        EXPECT_NEAR(level(block), reference, 0.05);
    }
}

TEST(SoundFontSynth, PlaysTheFundamentalAtThePitchOfTheKey) {
    // The sample is a 440 Hz sine recorded at 44000 Hz with root key 69.
    struct Case {
        const char* name;
        std::uint32_t rate;
        int key;
        std::vector<Sf2Generator> generators;
        double hz;
    };
    const Case cases[] = {
        {"root key at 48 kHz", 48000, 69, {}, 440.0},
        {"octave up", 48000, 81, {}, 880.0},
        {"octave down at 16 kHz", 16000, 57, {}, 220.0},
        {"fifth up at 192 kHz", 192000, 76, {}, 440.0 * std::exp2(7.0 / 12.0)},
        {"coarse tune +12", 44100, 69, {gen(g::kCoarseTune, 12)}, 880.0},
        {"fine tune -100", 48000, 69, {gen(g::kFineTune, -100)}, 440.0 * std::exp2(-1.0 / 12.0)},
        {"overriding root key 57", 48000, 69, {gen(g::kOverridingRootKey, 57)}, 880.0},
        {"scale tuning 50", 48000, 81, {gen(g::kScaleTuning, 50)}, 440.0 * std::exp2(0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gens = c.generators;
        gens.push_back(gen(g::kSampleModes, 1));
        auto s = make_synth(fixture_bank({{gens, 0}}), c.rate);
        s.note_on(0, c.key, 100);
        render(s, c.rate / 10);  // past the attack
        auto out = render(s, 32768);
        double hz = peak_frequency(out.left, c.rate, c.hz / 2, c.hz * 2);
        EXPECT_NEAR(1200.0 * std::log2(hz / c.hz), 0.0, 2.0) << hz << " Hz";
    }
}

// Mean frequency of a window from its rising zero crossings (linearly interpolated).
double crossing_frequency(std::span<const float> x, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = t;
            else ++count;
            last = t;
        }
    }
    return count > 0 ? count * rate / (last - first) : 0.0;
}

TEST(SoundFontSynth, LfoAndModulationEnvelopeBendThePitch) {
    constexpr int kRate = 48000;
    auto cents_of = [](double hz) { return 1200.0 * std::log2(hz / 440.0); };
    {
        SCOPED_TRACE("vibrato LFO at 5 Hz, 50 cents deep");
        auto s = make_synth(fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kFreqVibLfo, -851),
                                            gen(g::kVibLfoToPitch, 50)}, 0}}));
        s.note_on(0, 69, 127);
        auto out = render(s, kRate);
        double low = 1e9, high = 0;
        for (std::size_t w = 0; w + 960 <= out.left.size(); w += 480) {
            double c = cents_of(crossing_frequency(std::span<const float>(out.left).subspan(w, 960), kRate));
            low = std::min(low, c);
            high = std::max(high, c);
        }
        EXPECT_NEAR(high, 50.0, 6.0);
        EXPECT_NEAR(low, -50.0, 6.0);
    }
    {
        SCOPED_TRACE("modulation envelope: an octave up, decaying to nothing in 0.2 s");
        auto s = make_synth(fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kModEnvToPitch, 1200),
                                            gen(g::kDecayModEnv, kRelease200ms), gen(g::kSustainModEnv, 1000)}, 0}}));
        s.note_on(0, 69, 127);
        auto out = render(s, kRate / 2);
        auto at = [&](double seconds) {
            auto start = static_cast<std::size_t>(seconds * kRate);
            return cents_of(crossing_frequency(std::span<const float>(out.left).subspan(start, 480), kRate));
        };
        EXPECT_NEAR(at(0.0), 1200.0 - 30.0, 30.0);  // 10 ms in: about 5 % of the way down
        EXPECT_NEAR(at(0.1), 600.0, 40.0);
        EXPECT_NEAR(at(0.3), 0.0, 5.0);
    }
}

TEST(SoundFontSynth, VolumeEnvelopeFollowsItsStages) {
    constexpr int kRate = 48000;
    auto timecents = [](double seconds) { return static_cast<int>(std::lround(1200.0 * std::log2(seconds))); };
    // Level in dB (relative to the full sustain-free level) of a 4.8 ms window starting at t.
    auto contour = [&](std::vector<Sf2Generator> gens) {
        gens.push_back(gen(g::kSampleModes, 1));
        auto s = make_synth(fixture_bank({{gens, 0}}));
        s.note_on(0, 69, 127);
        return render(s, kRate / 2).left;
    };
    const auto reference = contour({});
    const double full = rms(std::span<const float>(reference).subspan(kRate / 4, 4800));
    auto at = [&](const std::vector<float>& x, double t) {
        auto w = std::span<const float>(x).subspan(static_cast<std::size_t>(t * kRate), 230);
        return 20.0 * std::log10(rms(w) / full + 1e-12);
    };
    struct Point {
        double t;
        double db;
    };
    struct Case {
        const char* name;
        std::vector<Sf2Generator> generators;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {"delay 50 ms", {gen(g::kDelayVolEnv, timecents(0.05))}, {{0.02, -240}, {0.1, 0}}},
        {"attack 100 ms, linear in amplitude", {gen(g::kAttackVolEnv, timecents(0.1))},
         {{0.0475, 20 * std::log10(0.5)}, {0.15, 0}}},
        {"hold 100 ms then decay 1 s to -20 dB",
         {gen(g::kHoldVolEnv, timecents(0.1)), gen(g::kDecayVolEnv, timecents(1.0)), gen(g::kSustainVolEnv, 200)},
         {{0.05, 0}, {0.2, -9.6}, {0.4, -20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = contour(c.generators);
        for (const auto& p : c.points) {
            SCOPED_TRACE(p.t);
            if (p.db < -200) EXPECT_LT(at(x, p.t), -200.0);
            else EXPECT_NEAR(at(x, p.t), p.db, 0.6);
        }
    }
}

TEST(SoundFontSynth, LowPassFilterShapesTheTone) {
    // A 440 Hz sine through the two-pole low-pass: its gain at 440 Hz relative to the open filter.
    auto butterworth_db = [](double fc) { return -10.0 * std::log10(1.0 + std::pow(440.0 / fc, 4.0)); };
    auto cents_hz = [](int cents) { return 8.176 * std::exp2(cents / 1200.0); };
    struct Case {
        const char* name;
        int cutoff_cents;
        int q_cb;
        double db;
    };
    const Case cases[] = {
        {"open", 13500, 0, 0.0},
        {"cutoff below the tone", 6000, 0, butterworth_db(cents_hz(6000))},
        {"cutoff far below", 4800, 0, butterworth_db(cents_hz(4800))},
        // At the cutoff a resonance of q cB peaks at q/10 dB above the flat response's -3 dB, and
        // the voice gives half of those dB back.
        {"resonant at the tone", 6900, 100, 20.0 * std::log10(std::numbers::sqrt2 / 2.0) + 10.0 - 5.0},
    };
    auto level = [](int cutoff, int q) {
        auto s = make_synth(fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kInitialFilterFc, cutoff),
                                            gen(g::kInitialFilterQ, q)}, 0}}));
        s.note_on(0, 69, 127);
        render(s, 4800);
        return 20.0 * std::log10(rms(render(s, 4800).left));
    };
    const double open = level(13500, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(level(c.cutoff_cents, c.q_cb) - open, c.db, 0.3);
    }
}

// A linear filter keeps a sine a sine: whatever it adds besides the tone is rounding. Low cutoffs
// and narrow resonances, whose poles lie near z = 1, are where too little precision shows; every
// case keeps the rest of the spectrum as far below the tone as the open filter does (the 16-bit
// sample and its interpolation set that floor).
TEST(SoundFontSynth, LowPassKeepsAToneCleanAtEveryCutoffAndResonance) {
    struct Case {
        int cutoff_cents;
        int q_cb;
    };
    const Case cases[] = {{1500, 0}, {3000, 0}, {3000, 100}, {5000, 0}, {5000, 200},
                          {7000, 400}, {9000, 400}, {13500, 400}};
    auto purity = [](int cutoff, int q) {
        auto s = make_synth(fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kInitialFilterFc, cutoff),
                                            gen(g::kInitialFilterQ, q)}, 0}}));
        s.note_on(0, 69, 127);
        render(s, 48000);  // the onset's ringing has died away
        return testing::tone_purity_db(render(s, 32768).left, 48000, 440.0, 75.0);
    };
    const double open = purity(13500, 0);
    EXPECT_GT(open, 80.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cutoff " << c.cutoff_cents << " q " << c.q_cb);
        EXPECT_GT(purity(c.cutoff_cents, c.q_cb), open - 6.0);
    }
}

TEST(SoundFontSynth, NoteOffReleasesAndAllNotesOffStops) {
    auto bank = fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kReleaseVolEnv, kRelease200ms)}, 0}});
    auto steady = [&] {
        auto s = make_synth(bank);
        s.note_on(0, 69, 100);
        render(s, 4800);
        return s;
    };
    {
        SCOPED_TRACE("note-off");
        auto s = steady();
        double held = rms(render(s, 4800).left);
        s.note_off(0, 68);  // another key: nothing changes
        EXPECT_NEAR(rms(render(s, 4800).left), held, held * 0.01);
        s.note_off(0, 69);
        double early = rms(render(s, 2400).left);  // first 50 ms of the release
        EXPECT_LT(early, held * 0.95);
        EXPECT_GT(early, held * 0.05);
        render(s, 48000 * 3 / 10);
        EXPECT_EQ(s.active_voice_count(), 0u);
        EXPECT_EQ(rms(render(s, 480).left), 0.0);
    }
    {
        SCOPED_TRACE("all notes off by release");
        auto s = steady();
        s.note_off_all(false);
        EXPECT_GT(rms(render(s, 480).left), 0.0);
        EXPECT_EQ(s.active_voice_count(), 1u);
    }
    {
        SCOPED_TRACE("all notes off on one channel");
        auto s = steady();
        s.program_change(1, 0);
        s.note_on(1, 69, 100);
        s.note_off_all_channel(1, true);
        EXPECT_EQ(s.active_voice_count(), 1u);
        s.process_midi_message(0, 0xB0, 120, 0);  // all sound off on channel 0
        EXPECT_EQ(s.active_voice_count(), 0u);
    }
    {
        SCOPED_TRACE("all notes off immediately");
        auto s = steady();
        render(s, 5);  // stop in the middle of a block
        s.note_off_all(true);
        EXPECT_EQ(s.active_voice_count(), 0u);
        auto out = render(s, 64);
        EXPECT_EQ(rms(out.left) + rms(out.right), 0.0);
    }
}

TEST(SoundFontSynth, UnloopedSampleEndsAndExclusiveClassCutsTheOtherNote) {
    auto short_sine = testing::sine_sample(4);  // 400 points: 9 ms at 44 kHz
    auto bank = fixture_bank({{{}, 0}, {{gen(g::kSampleModes, 1), gen(g::kExclusiveClass, 1)}, 1}},
                             {short_sine, testing::sine_sample()});
    auto s = make_synth(bank);
    s.note_on(0, 69, 100);
    render(s, 960);
    EXPECT_EQ(s.active_voice_count(), 0u);

    s.program_change(0, 1);
    s.note_on(0, 60, 100);
    s.note_on(0, 62, 100);
    EXPECT_EQ(s.active_voice_count(), 2u);
    render(s, 960);  // 20 ms: the first note's 5 ms cut-off is over
    EXPECT_EQ(s.active_voice_count(), 1u);
    s.program_change(1, 1);
    s.note_on(1, 64, 100);  // exclusive classes act per channel
    render(s, 960);
    EXPECT_EQ(s.active_voice_count(), 2u);
}

// Generators a hostile bank may carry: absurd pitch, addresses outside the sample data, a loop
// outside the sample. Rendering must stay bounded, in memory and finite.
TEST(SoundFontSynth, HostileGeneratorsStaySafe) {
    struct Case {
        const char* name;
        std::vector<Sf2Generator> generators;
    };
    const Case cases[] = {
        {"pitch far above the range", {gen(g::kSampleModes, 1), gen(g::kCoarseTune, 120), gen(g::kScaleTuning, 1200)}},
        {"start beyond the data", {gen(g::kStartAddrsCoarseOffset, 32767)}},
        {"end before the start", {gen(g::kEndAddrsOffset, -30000)}},
        {"end beyond the data", {gen(g::kEndAddrsCoarseOffset, 100), gen(g::kSampleModes, 1)}},
        {"loop outside the sample", {gen(g::kSampleModes, 3), gen(g::kStartloopAddrsCoarseOffset, -5),
                                     gen(g::kEndloopAddrsCoarseOffset, 9)}},
        {"extreme envelope and filter", {gen(g::kSampleModes, 1), gen(g::kAttackVolEnv, -32768),
                                         gen(g::kInitialFilterQ, 32767), gen(g::kInitialFilterFc, -32768),
                                         gen(g::kModLfoToPitch, 32767), gen(g::kFreqModLfo, 32767)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make_synth(fixture_bank({{c.generators, 0}}));
        s.note_on(0, 127, 127);
        s.note_on(0, 0, 1);
        auto out = render(s, 4800);
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        }
    }
}

TEST(SoundFontSynth, VelocityScalesLoudnessThroughTheDefaultModulator) {
    // Velocity to attenuation: 960 cB times the concave curve of (127 - velocity) / 127.
    auto concave_db = [](int velocity) {
        double x = (127.0 - velocity) / 127.0;
        return -96.0 * (-40.0 / 96.0 * std::log10(1.0 - x));
    };
    const Sf2Modulator no_velocity_attenuation{0x0502, g::kInitialAttenuation, 0, 0, 0};
    const Sf2Modulator velocity_to_pan{0x0002, g::kPan, 500, 0, 0};  // linear: 0..500 right
    auto bank = fixture_bank({{{gen(g::kSampleModes, 1)}, 0},
                              {{gen(g::kSampleModes, 1)}, 0, {no_velocity_attenuation}},
                              {{gen(g::kSampleModes, 1)}, 0, {velocity_to_pan}}});
    auto level_db = [&](int program, int velocity, bool right = false) {
        auto s = make_synth(bank);
        s.program_change(0, program);
        s.note_on(0, 69, velocity);
        render(s, 480);
        auto out = render(s, 4800);
        return 20.0 * std::log10(rms(right ? out.right : out.left));
    };
    struct Case {
        int program;
        int velocity;
        double db_below_full;
    };
    const Case cases[] = {
        {0, 100, concave_db(100)}, {0, 64, concave_db(64)}, {0, 1, concave_db(1)},
        {1, 64, 0.0},  // the instrument's own modulator of the same identity replaces the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "program " << c.program << " velocity " << c.velocity);
        EXPECT_NEAR(level_db(c.program, c.velocity) - level_db(c.program, 127), c.db_below_full, 0.05);
    }
    // A modulator added by the instrument: velocity 127 pans almost fully right.
    EXPECT_LT(level_db(2, 127) - level_db(2, 127, true), -30.0);
}

// Velocity darkens a note only through a modulator of the bank's own: there is no default
// velocity-to-cutoff modulator, so a soft note on a filtered zone loses only the loudness of the
// velocity-to-attenuation curve.
TEST(SoundFontSynth, VelocityMovesTheCutoffOnlyThroughTheZonesOwnModulator) {
    auto cents_hz = [](double cents) { return 8.176 * std::exp2(cents / 1200.0); };
    // The flat low-pass's response at the 440 Hz tone, in dB.
    auto butterworth_db = [&](double cutoff_cents) { return -10.0 * std::log10(1.0 + std::pow(440.0 / cents_hz(cutoff_cents), 4.0)); };
    auto concave_db = [](int velocity) { return 400.0 / 960.0 * 96.0 * std::log10(velocity / 127.0); };
    const Sf2Modulator velocity_to_cutoff{0x0102, g::kInitialFilterFc, -2400, 0, 0};  // linear, negative
    auto bank = fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kInitialFilterFc, 6900)}, 0},
                              {{gen(g::kSampleModes, 1), gen(g::kInitialFilterFc, 6900)}, 0, {velocity_to_cutoff}}});
    auto level_db = [&](int program, int velocity) {
        auto s = make_synth(bank);
        s.program_change(0, program);
        s.note_on(0, 69, velocity);
        render(s, 4800);
        return 20.0 * std::log10(rms(render(s, 4800).left));
    };
    // The zone's own modulator lowers the cutoff by 2400 cents times 1 - velocity / 128.
    auto own_shift = [](int velocity) { return -2400.0 * (1.0 - velocity / 128.0); };
    struct Case {
        int program;
        int velocity;
        double db_from_127;
    };
    const Case cases[] = {
        {0, 20, concave_db(20)},
        {0, 64, concave_db(64)},
        {1, 20, concave_db(20) + butterworth_db(6900 + own_shift(20)) - butterworth_db(6900 + own_shift(127))},
        {1, 64, concave_db(64) + butterworth_db(6900 + own_shift(64)) - butterworth_db(6900 + own_shift(127))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "program " << c.program << " velocity " << c.velocity);
        EXPECT_NEAR(level_db(c.program, c.velocity) - level_db(c.program, 127), c.db_from_127, 0.3);
    }
}

// A voice that starts on a non-zero point fades in over its first 64 frames, so the attack
// never ticks; one that starts on zero needs no fade.
TEST(SoundFontSynth, OnsetFadesInOverSixtyFourFramesUnlessTheSampleStartsAtZero) {
    auto constant = [](std::int16_t first) {
        testing::FixtureSample s{std::vector<std::int16_t>(5000, 16000), 44000, 69, 100, 5000};
        s.data[0] = first;
        return s;
    };
    auto first_frames = [&](std::int16_t first) {
        auto s = make_synth(fixture_bank({{{gen(g::kSampleModes, 1)}, 0}}, {constant(first)}));
        s.note_on(0, 69, 127);
        return render(s, 256).left;
    };
    auto faded = first_frames(16000);
    const float steady = faded[200];
    ASSERT_GT(steady, 0.1f);
    for (std::size_t n = 0; n < 64; ++n) {
        EXPECT_NEAR(faded[n], steady * static_cast<float>(n + 1) / 64.0f, steady * 1e-4f) << n;
    }
    EXPECT_EQ(faded[64], steady);
    auto plain = first_frames(0);
    for (std::size_t n = 4; n < 64; ++n) EXPECT_EQ(plain[n], steady) << n;
}

// At the sample's own rate and key every frame lands on a point, so a steady voice plays the
// points themselves, scaled by one gain: the extremes of the 16-bit range, equal neighbours and
// the loop's wrap included. A point read wrongly (its sign, its offset) breaks the proportion.
TEST(SoundFontSynth, UnityPitchPlaysThePointsThemselves) {
    testing::FixtureSample sample;
    sample.sample_rate = 48000;
    sample.root_key = 60;
    sample.data = {0, -32768, 32767, 32767, -32768, -1, 1, 0, 0, -2, 2, 12345, -23456, 32767, -32768, 7};
    for (int i = 0; i < 600; ++i) sample.data.push_back(static_cast<std::int16_t>((i * 7919) % 65536 - 32768));
    sample.loop_end = static_cast<std::uint32_t>(sample.data.size());
    auto s = make_synth(fixture_bank({{{gen(g::kSampleModes, 1)}, 0}}, {sample}));
    s.note_on(0, 60, 127);
    const auto out = render(s, 3000);
    const auto& points = sample.data;
    const double gain = out.left[2] / points[2];
    ASSERT_GT(gain, 0.0);
    for (std::size_t n = 0; n < out.left.size(); ++n) {
        SCOPED_TRACE(n);
        const double expected = gain * points[n % points.size()];
        ASSERT_NEAR(out.left[n], expected, 1e-6 * gain * 32768.0);
        ASSERT_EQ(out.right[n], out.left[n]);
    }
}

TEST(SoundFontSynth, PanPlacesTheVoice) {
    struct Case {
        int pan;
        double left_share;  // left / (left + right) in power
    };
    const Case cases[] = {{-500, 1.0}, {0, 0.5}, {500, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pan);
        auto s = make_synth(fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kPan, c.pan)}, 0}}));
        s.note_on(0, 69, 100);
        auto out = render(s, 4800);
        double l = rms(out.left), r = rms(out.right);
        EXPECT_NEAR(l * l / (l * l + r * r), c.left_share, 1e-3);
    }
}

// Voices add: two notes rendered together are, to the bit, the sums of each rendered alone,
// whether both are centred (one channel is then made and copied), one is or neither is.
TEST(SoundFontSynth, VoicesAddUpWhateverTheirPans) {
    struct Case {
        int first_pan, second_pan;
    };
    const Case cases[] = {{0, 0}, {0, -500}, {300, 0}, {-500, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pans " << c.first_pan << " " << c.second_pan);
        auto bank = fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kPan, c.first_pan)}, 0},
                                  {{gen(g::kSampleModes, 1), gen(g::kPan, c.second_pan), gen(g::kInitialFilterFc, 8000),
                                    gen(g::kReleaseVolEnv, kRelease200ms)}, 0}});
        auto play = [&](bool first, bool second) {
            auto s = make_synth(bank);
            s.program_change(1, 1);
            if (first) s.note_on(0, 69, 100);
            if (second) s.note_on(1, 64, 90);
            auto out = render(s, 2000);
            s.note_off(1, 64);  // the second fades while the first holds
            auto tail = render(s, 12000);
            out.left.insert(out.left.end(), tail.left.begin(), tail.left.end());
            out.right.insert(out.right.end(), tail.right.begin(), tail.right.end());
            return out;
        };
        const auto both = play(true, true), first = play(true, false), second = play(false, true);
        std::vector<float> left(both.left.size()), right(both.right.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = first.left[i] + second.left[i];
            right[i] = first.right[i] + second.right[i];
        }
        EXPECT_EQ(both.left, left);
        EXPECT_EQ(both.right, right);
        // Each alone sits where its pan puts it (constant power: left share cos² of the angle).
        for (const auto& [alone, pan] : {std::pair{&first, c.first_pan}, std::pair{&second, c.second_pan}}) {
            const double l = rms(alone->left), r = rms(alone->right);
            ASSERT_GT(l + r, 0.0);
            const double angle = (pan / 1000.0 + 0.5) * std::numbers::pi / 2.0;
            EXPECT_NEAR(l * l / (l * l + r * r), std::cos(angle) * std::cos(angle), 1e-3) << pan;
        }
    }
}

TEST(SoundFontSynth, OutputDoesNotDependOnHowRenderingIsSliced) {
    auto bank = fixture_bank({{{gen(g::kSampleModes, 1), gen(g::kReleaseVolEnv, kRelease200ms),
                                gen(g::kInitialFilterFc, 9000), gen(g::kInitialFilterQ, 60),
                                gen(g::kModLfoToPitch, 30), gen(g::kAttackVolEnv, -3000)}, 0}});
    auto whole = make_synth(bank);
    auto sliced = make_synth(bank);
    whole.note_on(0, 69, 90);
    sliced.note_on(0, 69, 90);
    auto expected = render(whole, 3000);
    std::vector<float> l(3000), r(3000);
    std::size_t pos = 0;
    for (std::size_t step : {1, 7, 16, 33, 500, 1, 2442}) {
        sliced.render(std::span(l).subspan(pos, step), std::span(r).subspan(pos, step));
        pos += step;
    }
    ASSERT_EQ(pos, 3000u);
    EXPECT_EQ(l, expected.left);
    EXPECT_EQ(r, expected.right);
}

TEST(SoundFontSynth, EventsAndRenderingNeverAllocate) {
    auto bank = fixture_bank({{{gen(g::kSampleModes, 1)}, 0}, {{gen(g::kExclusiveClass, 2)}, 0}});
    auto s = make_synth(bank, 48000, 8);
    std::vector<float> l(1024), r(1024);
    support::testing::AllocationScope scope;
    for (int i = 0; i < 40; ++i) {  // more notes than voices: stealing
        s.program_change(i % 3, i % 2);
        s.note_on(i % 3, 40 + i, 100);
        s.render(l, r);
        if (i % 5 == 0) s.note_off(i % 3, 40 + i);
    }
    s.process_midi_message(0, 0xB0, 123, 0);
    s.note_off_all(false);
    s.render(l, r);
    s.note_off_all(true);
    s.render(l, r);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_LE(s.active_voice_count(), 8u);
}

// Plays a dense passage on a fresh synthesizer, rendering in the slices next_slice(0), (1), ...
// cut at the passage's events; returns the left channel followed by the right, and checks that
// neither the events nor the rendering allocate.
template <typename NextSlice>
std::vector<float> play_passage(const std::shared_ptr<const SoundFontBank>& bank, const testing::Passage& passage,
                                NextSlice next_slice) {
    auto s = make_synth(bank, 48000, passage.polyphony);
    std::vector<float> l(passage.frames), r(passage.frames);
    support::testing::AllocationScope scope;
    std::size_t next = 0, slice = 0;
    for (std::size_t pos = 0; pos < passage.frames;) {
        for (; next < passage.events.size() && passage.events[next].frame <= pos; ++next) {
            const auto& e = passage.events[next];
            if (e.velocity == 0) {
                s.note_off(e.channel, e.key);
            } else {
                s.program_change(e.channel, e.program);
                s.note_on(e.channel, e.key, e.velocity);
            }
        }
        std::size_t until = next < passage.events.size() ? passage.events[next].frame : passage.frames;
        std::size_t n = std::min(next_slice(slice++), until - pos);
        s.render(std::span(l).subspan(pos, n), std::span(r).subspan(pos, n));
        pos += n;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

std::shared_ptr<const SoundFontBank> built_bank(const testing::Passage& passage) {
    const std::string path = std::string(TESSALY_BINARY_DIR) + "/player-core/banks/" + passage.bank + ".sf2";
    if (!std::filesystem::exists(path)) return nullptr;
    return testing::read_soundfont_bank(path);
}

// The dense passages on the built-in banks (filters with moving cutoffs, exclusive classes,
// stealing at full polyphony): their events and rendering never allocate, and the output is the
// same to the bit whether it is rendered in blocks, in odd slices or a frame at a time.
TEST(SoundFontSynth, DensePassagesNeverAllocateAndIgnoreSlicing) {
    for (const auto& passage : {testing::guitar_passage(16), testing::bass_passage(16), testing::drum_passage(16)}) {
        SCOPED_TRACE(passage.bank);
        auto bank = built_bank(passage);
        TESSALY_REQUIRE_REFERENCE(bank != nullptr, passage.bank);
        const auto blocks = play_passage(bank, passage, [](std::size_t) { return std::size_t{512}; });
        EXPECT_EQ(play_passage(bank, passage, [](std::size_t i) { return std::size_t{1} + (i * 37) % 301; }), blocks);
        EXPECT_EQ(play_passage(bank, passage, [](std::size_t) { return std::size_t{1}; }), blocks);
    }
}

// The samples every part plays are pinned to the bit: a faster voice (interpolation, filter, gain
// ramp, mix) must compute exactly what this one does. The digests are of the passages' float
// samples, left channel then right, as little-endian bytes.
TEST(SoundFontSynth, DensePassagesPlayThePinnedSamples) {
    struct Case {
        testing::Passage passage;
        const char* sha256;
    };
    const Case cases[] = {
        {testing::guitar_passage(16), "4d5648ef9daed105f60646ed1bdbc0a6394ce147567b69252de9a37d461a242c"},
        {testing::bass_passage(16), "32c819b6de972d255a76f35135ae5b38cff7671e57414361479520e0905c74cc"},
        {testing::drum_passage(16), "17d2dbc06da379a8d8228fac45ab5d9d3e6e36f125d27db906482b1cfed2db48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passage.bank);
        auto bank = built_bank(c.passage);
        TESSALY_REQUIRE_REFERENCE(bank != nullptr, c.passage.bank);
        const auto samples = play_passage(bank, c.passage, [](std::size_t) { return std::size_t{512}; });
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
        EXPECT_EQ(support::sha256_hex(std::span(bytes, samples.size() * sizeof(float))), c.sha256);
    }
}

// FluidSynth as the reference: the same preset and note of the Debian General MIDI bank give the
// same pitch and the same loudness contour through attack, decay and release.
TEST(SoundFontSynth, MatchesFluidSynthInPitchAndEnvelope) {
    auto bank = testing::read_soundfont_bank(TESSALY_GM_SOUNDFONT);
    TESSALY_REQUIRE_REFERENCE(bank != nullptr, TESSALY_GM_SOUNDFONT);
    constexpr int kRate = 48000;
    constexpr std::size_t kOn = kRate, kTotal = 2 * kRate;
    struct Case {
        int program;
        int key;
    };
    const Case cases[] = {{27, 64}, {27, 40}, {33, 40}, {0, 60}};
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setnum(settings, "synth.gain", 1.0);
    fluid_synth_t* fs = new_fluid_synth(settings);
    ASSERT_NE(fluid_synth_sfload(fs, TESSALY_GM_SOUNDFONT, 1), FLUID_FAILED);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "program " << c.program << " key " << c.key);
        auto ours = make_synth(bank, kRate, 48);
        ours.program_change(0, c.program);
        ours.note_on(0, c.key, 100);
        auto a = render(ours, kOn);
        ours.note_off(0, c.key);
        auto a2 = render(ours, kTotal - kOn);
        a.left.insert(a.left.end(), a2.left.begin(), a2.left.end());

        fluid_synth_system_reset(fs);
        fluid_synth_program_change(fs, 0, c.program);
        fluid_synth_noteon(fs, 0, c.key, 100);
        std::vector<float> bl(kTotal), br(kTotal);
        fluid_synth_write_float(fs, kOn, bl.data(), 0, 1, br.data(), 0, 1);
        fluid_synth_noteoff(fs, 0, c.key);
        fluid_synth_write_float(fs, static_cast<int>(kTotal - kOn), bl.data() + kOn, 0, 1, br.data() + kOn, 0, 1);

        double f0 = 440.0 * std::exp2((c.key - 69) / 12.0);
        auto window = std::span<const float>(a.left).subspan(kRate / 10, 16384);
        auto ref_window = std::span<const float>(bl).subspan(kRate / 10, 16384);
        double ours_hz = peak_frequency(window, kRate, f0 * 0.9, f0 * 1.1);
        double ref_hz = peak_frequency(ref_window, kRate, f0 * 0.9, f0 * 1.1);
        EXPECT_NEAR(1200.0 * std::log2(ours_hz / ref_hz), 0.0, 3.0) << ours_hz << " vs " << ref_hz;

        // Loudness contour in 20 ms windows, each relative to its own peak.
        constexpr std::size_t kWin = kRate / 50;
        std::vector<double> ours_db, ref_db;
        for (std::size_t w = 0; w + kWin <= kTotal; w += kWin) {
            ours_db.push_back(20 * std::log10(rms(std::span<const float>(a.left).subspan(w, kWin)) + 1e-9));
            ref_db.push_back(20 * std::log10(rms(std::span<const float>(bl).subspan(w, kWin)) + 1e-9));
        }
        double ours_peak = *std::max_element(ours_db.begin(), ours_db.end());
        double ref_peak = *std::max_element(ref_db.begin(), ref_db.end());
        // Loudness itself agrees too (FluidSynth at gain 1.0).
        EXPECT_NEAR(ours_peak - ref_peak, 0.0, 1.5);
        double worst = 0, sum = 0;
        int counted = 0;
        for (std::size_t i = 0; i < ref_db.size(); ++i) {
            if (ref_db[i] - ref_peak < -40) continue;
            double d = std::abs((ours_db[i] - ours_peak) - (ref_db[i] - ref_peak));
            worst = std::max(worst, d);
            sum += d;
            ++counted;
        }
        ASSERT_GT(counted, 10);
        EXPECT_LT(sum / counted, 1.0);
        EXPECT_LT(worst, 3.0);
    }
    delete_fluid_synth(fs);
    delete_fluid_settings(settings);
}

}  // namespace
}  // namespace synth
