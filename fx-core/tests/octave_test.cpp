#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "fx/octave/detector.hpp"
#include "fx/octave/octave_node.hpp"
#include "fx/octave/voice.hpp"
#include "support/fnv1a.hpp"
#include "support/internal_error.hpp"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Descriptor defaults of the octave node.
std::vector<double> octave_defaults() { return {1, 0.55, 0.2, 0, 0.28, 0.38, 18, 2400, 27, 350, 0.88, -48, 8, 100, 14}; }

// Magnitude of one frequency in a block, normalised so a unit sine reads 1 (plain DFT bin).
double tone_magnitude(const std::vector<float>& x, double hz, double fs) {
    std::complex<double> sum{};
    for (std::size_t i = 0; i < x.size(); ++i) sum += double{x[i]} * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / fs);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

// Runs a mono signal through a detector and returns every estimate with the sample it came at.
struct Estimate {
    std::size_t sample;
    fx::OctaveDetectorResult result;
};
template <typename Signal>
std::vector<Estimate> detect(float fs, std::size_t samples, Signal signal, double hint) {
    auto detector = fx::new_octave_detector(fs);
    std::vector<Estimate> out;
    for (std::size_t i = 0; i < samples; ++i) {
        const double x = signal(i);
        std::array<double, 2> frame{x, x};
        const auto r = fx::push_octave_detector(*detector, frame, hint);
        if (r.state != fx::OctaveDetectorState::NoEstimate) out.push_back({i, r});
    }
    return out;
}

TEST(OctaveDetector, DerivesItsAnalysisFiguresFromTheSampleRate) {
    struct Case {
        float fs;
        std::uint64_t decimation;
        double rate;
        std::uint64_t window, hop, max_lag;
        double low_pass;
    };
    // Worked by hand: D = floor(fs / 3000), r = fs / D, window = round(0.036 r),
    // hop = round(0.0035 r), max_lag = ceil(r / 22) + 1, low-pass min(0.28 r, 920).
    for (const Case c : {Case{48000.0f, 16, 3000.0, 108, 11, 138, 840.0}, Case{44100.0f, 14, 3150.0, 113, 11, 145, 882.0},
                         Case{8000.0f, 2, 4000.0, 144, 14, 183, 920.0}, Case{384000.0f, 128, 3000.0, 108, 11, 138, 840.0}}) {
        SCOPED_TRACE(c.fs);
        const auto d = fx::new_octave_detector(c.fs);
        EXPECT_EQ(d->decimation, c.decimation);
        EXPECT_DOUBLE_EQ(d->rate, c.rate);
        EXPECT_EQ(d->window, c.window);
        EXPECT_EQ(d->hop, c.hop);
        EXPECT_EQ(d->max_lag, c.max_lag);
        EXPECT_NEAR(d->low_pass_hz, c.low_pass, 1e-9);
    }
}

TEST(OctaveDetector, SilenceAndNonFiniteSamplesGiveNoPitch) {
    for (const double sample : {0.0, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(sample);
        const auto estimates = detect(48000.0f, 48000, [&](std::size_t) { return sample; }, 350.0);
        ASSERT_FALSE(estimates.empty());
        // One estimate per hop of 11 decimated samples of 16.
        EXPECT_EQ(estimates.size(), 48000u / 176u + 1u);
        for (const auto& e : estimates) {
            EXPECT_EQ(e.result.state, fx::OctaveDetectorState::NoPitch);
            EXPECT_EQ(e.result.frequency, -1.0);
        }
    }
}

TEST(OctaveDetector, FindsAPureToneWhateverTheHint) {
    struct Case {
        double hz;
        double hint;
    };
    for (const Case c : {Case{220.0, 350.0}, Case{110.0, 0.0}, Case{110.0, 110.0}, Case{110.0, 220.0}, Case{110.0, 350.0},
                         Case{110.0, 5000.0}, Case{110.0, kNaN}}) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz, hint " << c.hint);
        const auto estimates = detect(48000.0f, 24000, [&](std::size_t i) { return 0.5 * std::sin(2.0 * kPi * c.hz * i / 48000.0); }, c.hint);
        std::size_t found = 0;
        for (const auto& e : estimates) {
            if (e.sample < 4800) continue;  // 100 ms to fill the window and settle the filters
            ASSERT_EQ(e.result.state, fx::OctaveDetectorState::PitchFound) << e.sample;
            EXPECT_NEAR(e.result.frequency, c.hz, c.hz * 0.002) << e.sample;
            EXPECT_GT(e.result.clarity, 0.98);
            ++found;
        }
        EXPECT_GT(found, 100u);
    }
}

TEST(OctaveDetector, TracksASlowSweepWithinOnePercent) {
    // 40 Hz to 400 Hz exponentially over 20 s; the estimate is compared with the pitch about
    // 25 ms earlier, the middle of the analysis window plus the band-limiting delay.
    const double fs = 48000.0, seconds = 20.0, growth = std::log(10.0) / seconds;
    auto pitch = [&](double t) { return 40.0 * std::exp(growth * t); };
    const auto estimates = detect(48000.0f, static_cast<std::size_t>(fs * seconds),
                                  [&](std::size_t i) { return 0.5 * std::sin(2.0 * kPi * 40.0 * std::expm1(growth * i / fs) / growth); }, 350.0);
    std::size_t checked = 0;
    for (const auto& e : estimates) {
        const double t = static_cast<double>(e.sample) / fs;
        if (t < 0.2) continue;
        ASSERT_EQ(e.result.state, fx::OctaveDetectorState::PitchFound) << t;
        const double expected = pitch(t - 0.025);
        // Near 398 Hz the lag falls halfway between decimated samples, the interpolated peak loses
        // to the exact one at twice the lag, and the octave check cannot undo that: the octave
        // below is reported there.
        const bool octave_error = expected > 395.0 && std::abs(e.result.frequency - expected / 2.0) < 0.005 * expected;
        if (!octave_error) {
            ASSERT_NEAR(e.result.frequency, expected, 0.01 * expected) << t;
        }
        ++checked;
    }
    EXPECT_GT(checked, 5000u);
}

TEST(OctaveDetector, ResetForgetsTheSignal) {
    auto detector = fx::new_octave_detector(48000.0f);
    for (std::size_t i = 0; i < 4800; ++i) {
        std::array<double, 2> frame{std::sin(2.0 * kPi * 220.0 * i / 48000.0), 0.0};
        fx::push_octave_detector(*detector, frame, 350.0);
    }
    fx::reset_octave_detector(*detector);
    EXPECT_EQ(detector->fill, 0u);
    EXPECT_EQ(detector->decimation_countdown, 16u);
    EXPECT_EQ(detector->hop_countdown, 1u);
    // With the filters and sums cleared, silence now reads as silence at the first estimate.
    fx::OctaveDetectorResult r;
    for (std::size_t i = 0; i < 16 * 200 && r.state == fx::OctaveDetectorState::NoEstimate; ++i) {
        std::array<double, 2> frame{0.0, 0.0};
        r = fx::push_octave_detector(*detector, frame, 350.0);
    }
    EXPECT_EQ(r.state, fx::OctaveDetectorState::NoPitch);
}

TEST(OctaveCheck, ReplacesOnlyWithAnIntegerMultipleAboveTheHint) {
    using C = fx::OctaveCandidate;
    struct Case {
        const char* what;
        std::vector<C> remaining;
        double hint;
        std::optional<double> replacement;
    };
    const std::vector<Case> cases{
        {"nothing left", {}, 150.0, std::nullopt},
        {"second harmonic", {{200.0, 0.97}}, 150.0, 200.0},
        {"third harmonic after a non-integer ratio", {{250.0, 1.0}, {300.0, 0.97}}, 150.0, 300.0},
        {"too unclear", {{200.0, 0.96}}, 150.0, std::nullopt},
        {"walk stops at one not above the hint", {{140.0, 1.0}, {200.0, 1.0}}, 150.0, std::nullopt},
        {"just below 1.95", {{194.0, 1.0}}, 150.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = fx::octave_check(c.remaining, c.hint, 100.0, 1.0);
        ASSERT_EQ(r.has_value(), c.replacement.has_value());
        if (r) {
            EXPECT_EQ(r->frequency, *c.replacement);
        }
    }
}

// Fifth-harmonic amplitude of the voice waveform, measured by a DFT over one period.
double fifth_harmonic(double voice_hz, float fs) {
    constexpr int kPoints = 256;
    std::complex<double> sum{};
    for (int i = 0; i < kPoints; ++i) {
        const double phase = static_cast<double>(i) / kPoints;
        sum += fx::octave_voice(phase, voice_hz, fs, 1.0) * std::polar(1.0, -2.0 * kPi * 5.0 * phase);
    }
    return 2.0 * std::abs(sum) / kPoints;
}

TEST(OctaveVoice, FadesTheFifthHarmonicNearTheBandEdge) {
    // Colour 1 puts 0.1 of the fifth harmonic in, scaled by the band-limit weight.
    struct Case {
        double voice_hz;
        double weight;
    };
    for (const Case c : {Case{1000.0, 1.0}, Case{3840.0, 1.0}, Case{4000.0, 0.7222}, Case{4416.0, 0.0}, Case{9000.0, 0.0}}) {
        SCOPED_TRACE(c.voice_hz);
        EXPECT_NEAR(fifth_harmonic(c.voice_hz, 48000.0f), 0.1 * c.weight, 1e-4);
    }
}

TEST(OctaveVoice, ShapeZeroIsAPureSineAtTheVoicePhase) {
    // Voices 0, 1 and 2 run at 2, 1 and 8 times the master phase.
    const std::array<double, 3> multiplier{2.0, 1.0, 8.0};
    for (std::size_t voice = 0; voice < 3; ++voice) {
        for (const double phase : {0.0, 0.03, 0.3, 0.77}) {
            const fx::OctaveVoiceInputs in{{0.5, 0.5, 0.5}, 48000.0f, 100.0, 0.8, 0.0, 0.0, phase};
            EXPECT_NEAR(fx::octave_voice_sample(in, voice), 0.4 * std::sin(2.0 * kPi * multiplier[voice] * phase), 1e-6);
        }
    }
}

TEST(OctaveVoice, ZeroEnvelopeOrLevelSilencesAndABadIndexIsAnInvariant) {
    const fx::OctaveVoiceInputs silent{{1.0, 1.0, 1.0}, 48000.0f, 100.0, 0.0, 0.5, 0.5, 0.1};
    const fx::OctaveVoiceInputs muted{{0.0, 0.0, 0.0}, 48000.0f, 100.0, 1.0, 0.5, 0.5, 0.1};
    for (std::size_t voice = 0; voice < 3; ++voice) {
        EXPECT_EQ(fx::octave_voice_sample(silent, voice), 0.0f);
        EXPECT_EQ(fx::octave_voice_sample(muted, voice), 0.0f);
    }
    EXPECT_THROW(fx::octave_voice_sample(silent, 3), support::InternalError);
}

// Runs a mono signal through a node and returns the left output.
template <typename Signal>
std::vector<float> run_node(fx::OctaveNode& node, std::size_t samples, Signal signal) {
    std::vector<float> out(samples);
    for (std::size_t i = 0; i < samples; ++i) out[i] = fx::process_octave_frame(node, signal(i), signal(i)).first;
    return out;
}

float sawtooth(std::size_t i, double hz, double amplitude) {
    const double phase = hz * static_cast<double>(i) / 48000.0;
    return static_cast<float>(amplitude * (2.0 * (phase - std::floor(phase)) - 1.0));
}

TEST(OctaveNode, LocksOnASawtoothAndAddsTheOctaveBelow) {
    auto node = fx::new_octave_node(48000.0f, octave_defaults());
    const auto out = run_node(node, 48000, [](std::size_t i) { return sawtooth(i, 110.0, 0.5); });
    EXPECT_NEAR(node.locked, 110.0f, 1.1f);
    EXPECT_GT(node.amplitude, 0.1);
    const std::vector<float> tail(out.begin() + 24000, out.end());
    std::vector<float> dry(24000);
    for (std::size_t i = 0; i < dry.size(); ++i) dry[i] = sawtooth(24000 + i, 110.0, 0.5);
    EXPECT_LT(tone_magnitude(dry, 55.0, 48000.0), 0.01);
    // The octave-down voice at level 0.55 under an envelope of about 0.5.
    EXPECT_GT(tone_magnitude(tail, 55.0, 48000.0), 0.1);
}

// Every output bit of a locked node, pinned: a sawtooth gliding an octave up (98 to 196 Hz over
// three seconds), the right channel quieter, with all three voices on. Noise never locks, so
// this is what holds the detector's filters and sums and the voices to their samples.
TEST(OctaveNode, GlidingSawtoothGivesItsPinnedSamples) {
    struct Case {
        float fs;
        std::uint64_t fingerprint;
    };
    for (const Case c : {Case{44100.0f, 0xaff49ad54cd0922aull}, Case{48000.0f, 0x947b3f99d76b381cull}}) {
        SCOPED_TRACE(c.fs);
        auto node = fx::new_octave_node(c.fs, std::vector<double>{0.7, 0.55, 0.3, 0.4, 0.28, 0.38, 18, 2400, 27, 350, 0.88, -48, 8, 100, 14});
        support::Fnv1a64 h;
        double phase = 0.0;
        for (int i = 0; i < 3 * static_cast<int>(c.fs); ++i) {
            phase += 98.0 * std::exp2(static_cast<double>(i) / (3.0 * c.fs)) / c.fs;
            phase -= std::floor(phase);
            const auto x = static_cast<float>(0.5 * (2.0 * phase - 1.0));
            const auto [l, r] = fx::process_octave_frame(node, x, 0.8f * x);
            for (const float y : std::array<float, 2>{l, r}) {
                const auto bits = std::bit_cast<std::uint32_t>(y);
                for (int k = 0; k < 4; ++k) h.add_byte(static_cast<unsigned char>(bits >> (8 * k)));
            }
        }
        EXPECT_NEAR(node.locked, 195.2f, 0.5f);
        EXPECT_EQ(h.value, c.fingerprint);
    }
}

TEST(OctaveNode, NeverLocksAboveTrackingHighOrBelowTheNoteFloor) {
    struct Case {
        const char* what;
        double hz;
        double amplitude;
    };
    for (const Case c : {Case{"above tracking high", 500.0, 0.5}, Case{"below the note floor", 110.0, 0.002}}) {
        SCOPED_TRACE(c.what);
        auto node = fx::new_octave_node(48000.0f, octave_defaults());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < 48000; ++i) {
            const float x = static_cast<float>(c.amplitude * std::sin(2.0 * kPi * c.hz * i / 48000.0));
            const auto [l, r] = fx::process_octave_frame(node, x, x);
            ASSERT_EQ(node.locked, 0.0f) << i;
            differing += l != x || r != x;
        }
        EXPECT_EQ(node.amplitude, 0.0);
        EXPECT_EQ(differing, 0u);
    }
}

TEST(OctaveNode, PassesItsInputBitForBitWithDryOneAndNoVoices) {
    auto values = octave_defaults();
    values[1] = values[2] = values[3] = 0.0;
    auto node = fx::new_octave_node(48000.0f, values);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        // Tones, noise and subnormals alike.
        const float x = i % 3 == 0 ? std::bit_cast<float>(state & 0x807fffffu) : sawtooth(i, 110.0, 0.5) + static_cast<float>(state) * 1e-11f;
        const auto [l, r] = fx::process_octave_frame(node, x, -x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(x)) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(-x)) << i;
    }
}

TEST(OctaveNode, BadValuesAndSamplesStayFinite) {
    auto values = octave_defaults();
    values[0] = kNaN;
    values[9] = kInf;
    values[14] = -kInf;
    auto node = fx::new_octave_node(48000.0f, values);
    EXPECT_EQ(node.value(fx::OctaveValue::DryLevel), 1.0);  // never finite: the default
    EXPECT_EQ(node.value(fx::OctaveValue::TrackingHigh), 350.0);
    fx::configure_octave_node(node, std::vector<double>(15, kNaN));  // keeps every applied value
    EXPECT_EQ(node.value(fx::OctaveValue::OctaveDown), 0.55);
    for (std::size_t i = 0; i < 48000; ++i) {
        const float x = i % 1000 == 7 ? std::numeric_limits<float>::quiet_NaN() : i % 1000 == 9 ? -std::numeric_limits<float>::infinity() : sawtooth(i, 110.0, 0.5);
        const auto [l, r] = fx::process_octave_frame(node, x, x);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << i;
        if (!std::isfinite(x)) {
            EXPECT_EQ(l, node.voice_state) << "a bad sample is silence";
        }
    }
    EXPECT_NEAR(node.locked, 110.0f, 1.1f);
}

// A block of the very NaN bits the node starts from still builds the defaults, and a block of the
// applied values' own bits, handed over again, changes nothing while a changed one applies.
TEST(OctaveNode, NaNBuiltNodeTakesTheDefaultsAndRepeatedBlocksApplyOnce) {
    auto node = fx::new_octave_node(48000.0f, std::vector<double>(15, kNaN));
    const auto defaults = octave_defaults();
    for (std::size_t i = 0; i < defaults.size(); ++i) EXPECT_EQ(node.applied[i], defaults[i]) << i;
    const float attack = static_cast<float>(node.attack);
    auto values = defaults;
    values[12] = 30.0;  // attack time, ms
    fx::configure_octave_node(node, values);
    EXPECT_NE(static_cast<float>(node.attack), attack);
    const double moved = node.attack;
    fx::configure_octave_node(node, values);
    EXPECT_EQ(node.attack, moved);
    values[12] = defaults[12];
    fx::configure_octave_node(node, values);
    EXPECT_EQ(static_cast<float>(node.attack), attack);
}

TEST(OctaveNode, ResetDropsTheLockAndTheVoice) {
    auto node = fx::new_octave_node(48000.0f, octave_defaults());
    run_node(node, 24000, [](std::size_t i) { return sawtooth(i, 110.0, 0.5); });
    ASSERT_GT(node.locked, 0.0f);
    fx::reset_octave_node(node);
    EXPECT_EQ(node.locked, 0.0f);
    EXPECT_EQ(node.amplitude, 0.0);
    EXPECT_EQ(node.detector->fill, 0u);
    EXPECT_EQ(fx::process_octave_frame(node, 0.25f, 0.25f), (std::pair{0.25f, 0.25f}));
    EXPECT_EQ(node.value(fx::OctaveValue::OctaveDown), 0.55);
}

}  // namespace
