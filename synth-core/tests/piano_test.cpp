/*
 * Tests the piano from played notes down to single samples. The first tests drive the whole synth
 * and check pitch, velocity, pedal, panning, fades, parameter limits and a long random run. The
 * later ones mostly work on bare voices: they strike a voice and a frame-by-frame model alike,
 * render one in blocks and the other frame by frame, and demand the same sound, in places to the
 * bit. Rendering adds into its buffers, so tests that read the voice's own output start from
 * zeroed ones.
 */
#include "synth/piano_synth.hpp"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/testing/allocation_counter.hpp"

namespace {

constexpr float kRate = 48000.0f;

struct Stereo {
    std::vector<float> left, right;
};

// The vectors start at zero and the synth adds into them, so the result holds this call's sound
// alone. Each call continues from where the last one left the voices.
Stereo render(synth::PianoSynth& piano, std::size_t frames) {
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    piano.render_piano_block(out.left, out.right);
    return out;
}

// The first note on a fresh pool lands in voice 0, because all serials are equal and the earliest
// voice wins. The result is a live reference, so it shows later strikes and renders without being
// fetched again.
const synth::ModalVoice& first_modal(const synth::PianoSynth& piano) { return piano.pool().voice(0).modal; }

// Frequency of the strongest spectral peak in [low, high] Hz, refined by parabolic
// interpolation of the log magnitude over a Hann-windowed, zero-padded FFT.
double peak_frequency(const std::vector<float>& signal, double rate, double low, double high) {
    // With 524288 points at 48 kHz a bin is about 0.09 Hz wide. The signal may not be longer than
    // this, and needs at least two samples for the window's divisor.
    const std::size_t n = 1u << 19;
    std::vector<double> in(n, 0.0);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (signal.size() - 1));
        in[i] = signal[i] * hann;
    }
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    // The tiny offset keeps the logarithm finite for a bin that is exactly zero.
    const auto magnitude = [&](std::size_t k) { return std::log(std::hypot(out[k][0], out[k][1]) + 1e-300); };
    const double bin_hz = rate / n;
    // The search range must stay clear of the first and last bins, as the refinement below reads
    // one neighbour on each side of the peak.
    std::size_t best = static_cast<std::size_t>(low / bin_hz);
    for (std::size_t k = best; k <= static_cast<std::size_t>(high / bin_hz); ++k) {
        if (magnitude(k) > magnitude(best)) best = k;
    }
    const double a = magnitude(best - 1), b = magnitude(best), c = magnitude(best + 1);
    // Vertex of the parabola through three log magnitudes. With a = 1, b = 3 and c = 2 the offset
    // is 0.5 * -1 / -3, about 0.17 bins towards the larger neighbour; equal neighbours give no
    // offset.
    return (best + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin_hz;
}

TEST(PianoSynth, KeyA4SoundsItsFundamentalAt440Hz) {
    auto piano = synth::new_piano_synth(kRate);
    piano.play_piano_note(69, 0.0f, 0.8f);
    // Two seconds of sound, long enough for the window to separate peaks a few hertz apart.
    const Stereo out = render(piano, 96000);
    EXPECT_NEAR(peak_frequency(out.left, kRate, 300.0, 600.0), 440.0, 0.5);
    EXPECT_NEAR(peak_frequency(out.right, kRate, 300.0, 600.0), 440.0, 0.5);
    // The second partial is stretched slightly sharp of 880 Hz by the string's stiffness.
    const double second = peak_frequency(out.left, kRate, 800.0, 960.0);
    EXPECT_GT(second, 880.0);
    EXPECT_LT(second, 881.5);
}

TEST(PianoSynth, VelocityRoundingToZeroIsANoteOff) {
    struct Case {
        float velocity;
        bool plays;
        float energy;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // On a scale of 127 steps 0.003 is 0.38 and rounds to 0, while 0.004 is 0.51 and rounds to 1.
    // The energy is the square of the velocity after clamping, so 0.004 gives 0.000016 and 3.0
    // gives 1. NaN and negative values count as note-offs.
    for (const Case& c : {Case{0.003f, false, 0.0f}, Case{0.004f, true, 0.000016f}, Case{nan, false, 0.0f},
                          Case{-0.5f, false, 0.0f}, Case{3.0f, true, 1.0f}}) {
        SCOPED_TRACE(c.velocity);
        auto piano = synth::new_piano_synth(kRate);
        piano.play_piano_note(60, 0.0f, 1.0f);
        piano.play_piano_note(61, 0.0f, c.velocity);
        EXPECT_EQ(piano.key_down(61), c.plays);
        // Key 60 still sounds in voice 0, so a second key that plays must take voice 1.
        EXPECT_EQ(synth::piano_voice_sounding(piano.pool().voice(1)), c.plays);
        if (c.plays) {
            EXPECT_FLOAT_EQ(piano.pool().voice(1).modal.energy, c.energy);
        }
        // As a note-off of key 60 the same velocity releases it.
        piano.play_piano_note(60, 0.0f, c.velocity);
        // A velocity that plays restrikes key 60 in the same voice and leaves it unreleased, so
        // one check covers both outcomes.
        EXPECT_EQ(first_modal(piano).released, !c.plays);
    }
}

TEST(PianoSynth, PartialsAtOrAboveTheAliasLimitAreSilent) {
    struct Case {
        std::uint8_t key;
        float rate;
        std::size_t modes;
    };
    // The counts follow from multiples of the fundamental against half the sample rate. Key 108 is
    // 4186 Hz: five times that is 20930 Hz and fits below 24000, six times is 25116 and doesn't.
    // Key 127 fits one partial at 48 kHz and three at 96 kHz.
    for (const Case& c : {Case{127, 48000.0f, 1}, Case{127, 96000.0f, 3}, Case{69, 48000.0f, 20}, Case{108, 48000.0f, 5}}) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " at " << c.rate);
        auto piano = synth::new_piano_synth(c.rate);
        piano.play_piano_note(c.key, 0.0f, 0.7f);
        const synth::ModalVoice& m = first_modal(piano);
        EXPECT_EQ(m.mode_count, c.modes);
        for (std::size_t i = c.modes; i < synth::kModalPartials; ++i) {
            EXPECT_EQ(m.partials.prompt[i] + m.partials.after[i], 0.0f);
            // A cosine of 1 is a rotation by zero, so a silent partial's oscillator stands still.
            EXPECT_EQ(m.partials.osc1_cos[i], 1.0);
        }
        // Key 127's fundamental: 440 · 2^(58/12) ≈ 12543.85 Hz.
        if (c.key == 127) {
            // The stored sine and cosine describe the turn per frame; the arctangent recovers that
            // angle and the sample rate turns it into hertz.
            const double omega = std::atan2(m.partials.osc1_sin[0], m.partials.osc1_cos[0]);
            EXPECT_NEAR(omega * c.rate / (2 * std::numbers::pi), 12543.85, 0.6);
        }
    }
}

TEST(PianoSynth, LowKeysLiftTheirFirstThreePartials) {
    // Partial weights of a strike below the caps, worked out by hand for key 21 (A0, 27.5 Hz).
    auto piano = synth::new_piano_synth(kRate);
    // Soft enough to stay clear of the caps: the squared velocity is 0.09, so no weight here
    // exceeds about 0.11.
    const float v = 0.3f;
    piano.play_piano_note(21, 0.0f, v);
    const synth::PianoParams p;
    const double kn = 21.0 / 127.0;
    const double h = std::clamp(p.hardness * 0.52 + 0.48 * v, 0.0, 1.0);
    const double hw = std::clamp((0.58 * v + 0.42) * p.brightness, 0.0, 1.0);
    const double width = std::max((0.55 * h + 0.45) * 12.5 * hw + 3.2, 2.0);
    // For key 21 the first factor is 27.5 / 135 * 0.44 + 0.56, about 0.65. The second and third
    // partials get 1.18, and the fourth, at 1, shows where the special treatment ends.
    const double boosts[] = {27.5 / 135.0 * 0.44 + 0.56, 1.18, 1.18, 1.0};
    for (int j = 1; j <= 4; ++j) {
        SCOPED_TRACE(j);
        const double weight = (std::abs(std::sin(j * std::numbers::pi * (0.13157895 - 0.026 * kn))) * 0.76 + 0.24) *
                              v * v * std::exp(-0.52 * std::pow((j - 1) / width, 2)) * boosts[j - 1] /
                              std::pow(j, 1.48 - 0.52 * hw);
        // At velocity 0.3 the fast-decaying part takes 0.548 of the weight and the slow part the
        // remaining 0.452, so the two checks together also pin down the sum.
        const double prompt_share = 0.16 * v + 0.5;
        EXPECT_NEAR(first_modal(piano).partials.prompt[j - 1], weight * prompt_share, 1e-6);
        EXPECT_NEAR(first_modal(piano).partials.after[j - 1], weight * (1.0 - prompt_share), 1e-6);
    }
}

TEST(PianoSynth, RestrikeAddsToTheSoundingNoteUpToTheCaps) {
    auto piano = synth::new_piano_synth(kRate);
    piano.play_piano_note(60, 0.0f, 0.5f);
    // Moves phases and envelope away from their starting values; without this a restrike that
    // reset them would go unnoticed.
    render(piano, 300);
    const synth::ModalVoice& m = first_modal(piano);
    // A copy, unlike the reference above it, so it keeps the state from before the second strike.
    const synth::ModalPartials before = m.partials;
    const std::uint32_t noise_seed = m.noise.seed;
    piano.play_piano_note(60, 0.0f, 0.5f);
    EXPECT_EQ(m.partials.osc1_x, before.osc1_x) << "phases kept";
    EXPECT_EQ(m.partials.osc2_y, before.osc2_y);
    EXPECT_EQ(m.partials.envelope, before.envelope);
    EXPECT_GT(m.partials.prompt[0], before.prompt[0]);
    EXPECT_GT(m.partials.after[0], before.after[0]);
    EXPECT_EQ(m.noise.index, 0u) << "hammer noise restarts";
    EXPECT_EQ(m.noise.strikes, 2u);
    EXPECT_NE(m.noise.seed, noise_seed);
    // Forty full strikes with no rendering between them leave no time for decay, so both
    // amplitudes must end exactly on their caps.
    for (int i = 0; i < 40; ++i) piano.play_piano_note(60, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(m.partials.prompt[0], 0.884f);
    EXPECT_FLOAT_EQ(m.partials.after[0], 0.676f);
    // All the strikes of key 60 stayed in one voice; a second sounding voice would mean the pool
    // had missed the same-key match.
    EXPECT_FALSE(synth::piano_voice_sounding(piano.pool().voice(1)));
}

TEST(PianoSynth, SustainPedalHoldsReleasedKeysUntilLifted) {
    auto piano = synth::new_piano_synth(kRate);
    piano.set_sustain_pedal(true);
    piano.play_piano_note(60, 0.0f, 0.8f);
    piano.play_piano_note(64, 0.0f, 0.8f);
    // A note-off under the pedal marks the key as up but leaves its voice sounding and held.
    piano.play_piano_note(60, 0.0f, 0.0f);
    EXPECT_FALSE(piano.pool().voice(0).modal.released);
    EXPECT_TRUE(piano.pool().held(0));
    // Repeating the pedal state must not release anything, which the checks after the lift rely
    // on.
    piano.set_sustain_pedal(true);  // no change
    piano.set_sustain_pedal(false);
    EXPECT_TRUE(piano.pool().voice(0).modal.released) << "lifting releases the key that is up";
    EXPECT_FALSE(piano.pool().voice(1).modal.released) << "a pressed key keeps sounding";
    piano.play_piano_note(64, 0.0f, 0.0f);
    EXPECT_TRUE(piano.pool().voice(1).modal.released);
}

TEST(PianoSynth, KeyPositionSetsTheStereoGains) {
    const double spread = synth::PianoParams{}.spread;
    struct Case {
        std::uint8_t key;
        double c;  // pan term before the spread
    };
    // The three pan terms fit (key - 62) * 0.005625: key 0 gives -0.34875 and key 127 gives
    // 0.365625. The squared gains add up to 2 for every key, so panning keeps the power constant.
    for (const Case& c : {Case{62, 0.0}, Case{0, -0.34875}, Case{127, 0.365625}}) {
        SCOPED_TRACE(int(c.key));
        auto piano = synth::new_piano_synth(kRate);
        piano.play_piano_note(c.key, 0.0f, 0.8f);
        EXPECT_FLOAT_EQ(first_modal(piano).gain_left, std::sqrt(1.0 - c.c * spread));
        EXPECT_FLOAT_EQ(first_modal(piano).gain_right, std::sqrt(1.0 + c.c * spread));
    }
}

TEST(PianoSynth, StopFadesOutInThreeMilliseconds) {
    auto piano = synth::new_piano_synth(kRate);
    piano.play_piano_note(60, 0.0f, 1.0f);
    render(piano, 480);
    piano.pool().stop_all_voices();
    // The fade lasts 144 frames at 48 kHz, so 140 frames stop just short of its end.
    render(piano, 140);  // 2.9 ms
    EXPECT_TRUE(synth::piano_voice_sounding(piano.pool().voice(0)));
    // A straight ramp would still stand at 4 / 144, about 0.028. The bound asks for an exponential
    // fall: 0.001 to the power 140 / 144 is about 0.0012.
    EXPECT_LT(piano.pool().voice(0).fade_level, 0.0013f);
    render(piano, 6);
    EXPECT_FALSE(synth::piano_voice_sounding(piano.pool().voice(0)));
    EXPECT_FALSE(piano.pool().voice(0).stopping);
    // The level must be back at full once the voice is idle, or the next note in it would start
    // faded.
    EXPECT_EQ(piano.pool().voice(0).fade_level, 1.0f);
}

TEST(PianoSynth, ASecondStopDoesNotSwellAFadingVoice) {
    auto piano = synth::new_piano_synth(kRate);
    piano.play_piano_note(60, 0.0f, 1.0f);
    render(piano, 480);
    piano.pool().stop_all_voices();
    render(piano, 72);  // half way down the fade
    const float halfway = piano.pool().voice(0).fade_level;
    piano.pool().stop_all_voices();
    EXPECT_EQ(piano.pool().voice(0).fade_level, halfway);
    // Frame 152 since the first stop, past the end at 144. A fade restarted by the second stop
    // would run until frame 216.
    render(piano, 80);
    EXPECT_FALSE(synth::piano_voice_sounding(piano.pool().voice(0))) << "the fade still ends 3 ms after the first stop";
}

TEST(PianoSynth, ReleasedNoteDiesAwayAndDeactivates) {
    auto piano = synth::new_piano_synth(kRate);
    piano.play_piano_note(72, 0.0f, 0.9f);
    const Stereo attack = render(piano, 4800);
    float loudest = 0.0f;
    for (float s : attack.left) loudest = std::max(loudest, std::abs(s));
    EXPECT_GT(loudest, 0.05f);
    piano.play_piano_note(72, 0.0f, 0.0f);
    // At most 200 blocks of 100 ms. The limit turns a note that never dies into a failed check
    // instead of an endless loop.
    for (int i = 0; i < 200 && piano.pool().any_voice_sounding(); ++i) render(piano, 4800);
    EXPECT_FALSE(piano.pool().any_voice_sounding()) << "650 ms release ends well within 20 s";
    const Stereo after = render(piano, 256);
    // An idle pool has to leave the zeroed buffer at exactly zero, not merely very quiet.
    for (float s : after.left) EXPECT_EQ(s, 0.0f);
}

TEST(PianoSynth, RenderAddsIntoTheShorterLengthOfBothBuffers) {
    auto piano = synth::new_piano_synth(kRate);
    piano.play_piano_note(60, 0.0f, 1.0f);
    std::vector<float> left(700, 1.0f), right(600, 1.0f);
    piano.render_piano_block(left, right);
    // Frame 599 is the last one both buffers have, so it must carry sound, while frame 600 exists
    // on the left alone.
    EXPECT_NE(left[599], 1.0f);
    EXPECT_EQ(left[600], 1.0f) << "frames beyond the shorter buffer are untouched";
    EXPECT_NE(right[0], 0.0f);
}

TEST(PianoSynth, SixtySecondsOfRandomNotesStayFiniteBoundedAndAllocationFree) {
#if defined(__SANITIZE_THREAD__)
    // The piano renders on one thread; under the race detector this minute only costs minutes.
    GTEST_SKIP() << "single-threaded render: nothing here for ThreadSanitizer (runs in the other builds)";
#endif
    // A player with up to four keys down at once, some pedalling, one crash of thirty keys (more
    // than the voices), stray out-of-range events and now and then a stop of everything.
    auto piano = synth::new_piano_synth(kRate);
    // The fixed seed repeats the same player on every run, so the checks on voice counts and
    // loudness below are stable.
    std::mt19937_64 rng(20240611);
    // Starts zeroed, so the first four note-offs go to key 0, which isn't sounding.
    std::array<std::uint8_t, 4> down{};
    std::size_t next_down = 0;
    std::vector<float> left(512), right(512);
    const std::size_t blocks = static_cast<std::size_t>(60 * kRate) / 512;
    float loudest = 0.0f;
    bool finite = true;
    std::size_t most_voices = 0;
    std::size_t total_sounding = 0;
    // Counting starts here, after the synth and the buffers have made their allocations. Anything
    // added inside the loop must not allocate either, or the test fails for the wrong reason.
    support::testing::AllocationScope scope;
    for (std::size_t b = 0; b < blocks; ++b) {
        // A block lasts 10.7 ms, so a one in 24 chance brings a new note about every quarter
        // second.
        if (rng() % 24 == 0) {
            piano.play_piano_note(down[next_down], 0.0f, 0.0f);  // the oldest key goes up
            down[next_down] = static_cast<std::uint8_t>(21 + rng() % 88);
            piano.play_piano_note(down[next_down], static_cast<float>(rng() % 41) - 20.0f, 0.05f + (rng() % 96) / 100.0f);
            next_down = (next_down + 1) % down.size();
        }
        if (b % 940 == 0) piano.set_sustain_pedal(true);  // one second of pedal every ten
        if (b % 940 == 94) piano.set_sustain_pedal(false);
        if (b == blocks / 2) {
            for (std::uint8_t k = 30; k < 90; k += 2) piano.play_piano_note(k, 0.0f, 1.0f);  // a fistful at full force
        }
        // Each event comes up about once in 1500 blocks, or 16 seconds, so a few of each can be
        // expected among the 5625 blocks.
        switch (rng() % 1500) {
            case 0: piano.pool().stop_all_voices(); break;
            case 1: piano.play_piano_note(static_cast<std::uint8_t>(128 + rng() % 128), 1e6f, 7.0f); break;
            case 2: piano.play_piano_note(60, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()); break;
            default: break;
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        piano.render_piano_block(left, right);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Tracked apart from the peak, because std::max drops a NaN: every comparison with it
            // is false and the old maximum stays.
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            loudest = std::max({loudest, std::abs(left[i]), std::abs(right[i])});
        }
        std::size_t sounding = 0;
        for (std::size_t v = 0; v < piano.pool().voice_count(); ++v) sounding += synth::piano_voice_sounding(piano.pool().voice(v));
        most_voices = std::max(most_voices, sounding);
        total_sounding += sounding;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_TRUE(finite);
    EXPECT_GT(loudest, 0.1f);
    EXPECT_LT(loudest, 8.0f);
    // Thirty keys struck in one block can't all fit into 24 voices, so a full pool proves that
    // strikes had to take over sounding ones.
    EXPECT_EQ(most_voices, 24u) << "the run must reach voice stealing";
    EXPECT_GT(total_sounding, 3 * blocks) << "and keep several voices sounding on average";
}

TEST(PianoSynth, ConstructionSanitisesRateVoicesAndParams) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rate;
        std::size_t voices;
        float expected_rate;
        std::size_t expected_voices;
    };
    // NaN falls back to 48 kHz and 100 Hz is raised to 8000, while a huge rate passes unchanged.
    // The voice count is held between 1 and 64.
    for (const Case& c : {Case{nan, 0, 48000.0f, 1}, Case{100.0f, 100, 8000.0f, 64}, Case{44100.0f, 24, 44100.0f, 24},
                          Case{1e30f, 2, 1e30f, 2}}) {
        SCOPED_TRACE(c.rate);
        auto piano = synth::new_piano_synth(c.rate, c.voices);
        EXPECT_EQ(piano.sample_rate(), c.expected_rate);
        EXPECT_EQ(piano.pool().voice_count(), c.expected_voices);
        piano.play_piano_note(60, 0.0f, 0.5f);  // an absurd rate must not overflow the hammer length
        std::vector<float> left(64), right(64);
        piano.render_piano_block(left, right);
        for (float s : left) EXPECT_TRUE(std::isfinite(s));
    }

    // NaN fields take a fixed fallback, such as 0.62 for the brightness. Finite values outside
    // their range move to the nearest bound: a release of 1 ms becomes 20 and a tuning of 500
    // cents becomes 100.
    const synth::PianoParams wild{.brightness = nan, .hardness = -1.0f, .decay = 2.0f, .spread = nan,
                                  .release_ms = 1.0f, .tuning_cents = 500.0f, .gain = nan};
    const synth::PianoParams expected{.brightness = 0.62f, .hardness = 0.0f, .decay = 1.0f, .spread = 0.72f,
                                      .release_ms = 20.0f, .tuning_cents = 100.0f, .gain = 0.9f};
    EXPECT_EQ(synth::sanitize_piano_params(wild), expected);
    // Building a synth must clean the parameters the same way as calling the function directly.
    EXPECT_EQ(synth::init_piano_synth(kRate, 24, wild).params(), expected);
}

}  // namespace

namespace {

// The voice render runs partial by partial over blocks; it must sound exactly like the
// frame-by-frame model, including the frame at which a released note falls silent.
TEST(PianoVoice, BlockRenderMatchesFrameByFrameModel) {
    struct Case {
        std::uint8_t key;
        float velocity;
        std::size_t release_at;
    };
    for (const Case& c : {Case{100, 0.9f, 3000}, Case{33, 0.6f, 1000}, Case{127, 1.0f, 10}}) {
        SCOPED_TRACE(int(c.key));
        // A 60 ms release is short enough for each note to fall silent within the 60000 frames
        // compared.
        const synth::PianoParams params = synth::sanitize_piano_params({.release_ms = 60.0f});
        synth::ModalVoice reference(kRate, params);
        synth::PianoVoice voice(kRate, params);
        synth::strike_modal_voice(reference, c.key, 0.0f, c.velocity);
        synth::start_piano_voice(voice, c.key, 0.0f, c.velocity);
        const std::size_t frames = 60000;
        std::vector<float> left(frames), right(frames);
        // Stops right before the release frame, so the release falls between two render calls just
        // as the model is released before rendering that same frame.
        synth::render_piano_voice(voice, left, right, c.release_at);
        synth::release_modal_voice(voice.modal);
        synth::render_piano_voice(voice, std::span(left).subspan(c.release_at), std::span(right).subspan(c.release_at),
                                  frames);
        // The full length stands for not yet silent, so the check after the loop fails if the
        // model never stops.
        std::size_t silent_from = frames;
        for (std::size_t t = 0; t < frames; ++t) {
            if (t == c.release_at) synth::release_modal_voice(reference);
            const synth::StereoFrame expected = synth::render_modal_frame(reference);
            if (!reference.active && silent_from == frames) silent_from = t;
            ASSERT_NEAR(left[t], expected.left, 1e-6f) << "frame " << t;
            ASSERT_NEAR(right[t], expected.right, 1e-6f) << "frame " << t;
        }
        EXPECT_LT(silent_from, frames);
        EXPECT_FALSE(voice.modal.active);
    }
}

}  // namespace

namespace {

// The block render recovers each oscillator's second axis by dividing by sin ω; partials turning
// very slowly (the sample rates the piano accepts reach 1e30 Hz) must still follow the model and
// stay finite.
TEST(PianoVoice, BlockRenderFollowsTheModelAtExtremeRates) {
    struct Case {
        float rate;
        std::uint8_t key;
    };
    // The turn per frame shrinks from about 0.0036 radians for key 21 at 48 kHz to around 1e-26 at
    // 1e30 Hz. From 1e12 Hz on, the cosine of the fundamental's turn rounds to exactly 1 in double
    // precision, and the sine alone still carries the motion.
    for (const Case& c : {Case{48000.0f, 21}, Case{192000.0f, 0}, Case{2e6f, 21}, Case{2e9f, 21}, Case{1e12f, 60},
                          Case{1e30f, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, key " << int(c.key));
        const synth::PianoParams params = synth::sanitize_piano_params({});
        synth::ModalVoice reference(c.rate, params);
        synth::PianoVoice voice(c.rate, params);
        synth::strike_modal_voice(reference, c.key, 0.0f, 1.0f);
        synth::start_piano_voice(voice, c.key, 0.0f, 1.0f);
        const std::size_t frames = 20000;
        std::vector<float> left(frames), right(frames);
        synth::render_piano_voice(voice, left, right, frames);
        for (std::size_t t = 0; t < frames; ++t) {
            const synth::StereoFrame expected = synth::render_modal_frame(reference);
            ASSERT_TRUE(std::isfinite(left[t]) && std::isfinite(right[t])) << "frame " << t;
            ASSERT_NEAR(left[t], expected.left, 1e-6f) << "frame " << t;
            ASSERT_NEAR(right[t], expected.right, 1e-6f) << "frame " << t;
        }
        // Where the envelope barely rises the output cannot show the phase: the state must.
        const auto& got = voice.modal.partials;
        const auto& want = reference.partials;
        for (std::size_t i = 0; i < synth::kModalPartials; ++i) {
            // Both axes of both oscillators are compared, as an error in the recovered axis would
            // otherwise surface only in later blocks.
            ASSERT_NEAR(got.osc1_x[i], want.osc1_x[i], 1e-9) << "partial " << i;
            ASSERT_NEAR(got.osc1_y[i], want.osc1_y[i], 1e-9) << "partial " << i;
            ASSERT_NEAR(got.osc2_x[i], want.osc2_x[i], 1e-9) << "partial " << i;
            ASSERT_NEAR(got.osc2_y[i], want.osc2_y[i], 1e-9) << "partial " << i;
        }
    }
}

// A dense keys passage: five-note chords restruck every quarter second under a pedal that lifts
// every second bar, a melody above, low notes, releases and voice stealing (more notes ring than
// the 24 voices). Every 127th frame of four seconds is compared with a render recorded before
// the partial loop was last reworked; the loop may change its arithmetic, not its sound.
// TESSALY_WRITE_PIANO_GOLDEN=1 records the file anew.
TEST(PianoSynth, DensePassageMatchesTheRecordedRender) {
    constexpr std::size_t kFrames = 4 * 48000;
    // An odd stride makes the sampled frames fall at changing positions within any power-of-two
    // block, so an error confined to one position is still met.
    constexpr std::size_t kStride = 127;
    constexpr std::size_t kEventFrames = 12000;  // a quarter second
    const std::string path = std::string(TESSALY_TEST_DATA_DIR) + "/piano_dense_passage.txt";
    auto piano = synth::new_piano_synth(kRate);
    std::vector<float> left(kFrames), right(kFrames);
    constexpr std::array<std::array<std::uint8_t, 5>, 4> kChords{{{48, 55, 60, 64, 67},
                                                                  {45, 52, 57, 60, 64},
                                                                  {41, 48, 53, 57, 60},
                                                                  {43, 50, 55, 59, 62}}};
    for (std::size_t e = 0; e * kEventFrames < kFrames; ++e) {
        const auto& chord = kChords[(e / 2) % kChords.size()];
        // Counts in events of a quarter second: the pedal is down for six of every eight and up
        // for the other two.
        piano.set_sustain_pedal(e % 8 < 6);
        for (std::size_t k = 0; k < chord.size(); ++k) {
            // The note-off comes before the strike, so under the pedal the chord keys still ring
            // and are restruck in their own voices.
            piano.play_piano_note(chord[k], 0.0f, 0.0f);
            piano.play_piano_note(chord[k], 0.0f, 0.35f + 0.1f * static_cast<float>((e + k) % 5));
        }
        piano.play_piano_note(static_cast<std::uint8_t>(72 + (e * 7) % 17), 0.0f, 0.8f);
        // Even events strike and odd ones release. The key repeats every three events, so the 21
        // struck at event 0 is released at event 3.
        piano.play_piano_note(static_cast<std::uint8_t>(21 + e % 3), -3.0f, e % 2 == 0 ? 1.0f : 0.0f);
        const std::size_t from = e * kEventFrames;
        const std::size_t n = std::min(kEventFrames, kFrames - from);
        // Uneven render calls: the chunking must not matter either.
        const std::size_t split = 1 + (e * 331) % (n - 1);
        piano.render_piano_block(std::span(left).subspan(from, split), std::span(right).subspan(from, split));
        piano.render_piano_block(std::span(left).subspan(from + split, n - split),
                                 std::span(right).subspan(from + split, n - split));
    }
    // A recording run ends as skipped, so it can't be mistaken for a passed comparison. It
    // overwrites the file with whatever the current code renders.
    if (std::getenv("TESSALY_WRITE_PIANO_GOLDEN") != nullptr) {
        std::ofstream out(path);
        // Nine significant digits are enough to read a float back exactly.
        out << std::setprecision(9);
        for (std::size_t t = 0; t < kFrames; t += kStride) out << left[t] << ' ' << right[t] << '\n';
        GTEST_SKIP() << "recorded " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::size_t t = 0;
    float peak = 0.0f;
    for (float l = 0, r = 0; in >> l >> r; t += kStride) {
        // Comes before the buffer accesses, so a file with too many lines fails here instead of
        // reading past the end.
        ASSERT_LT(t, kFrames);
        ASSERT_NEAR(left[t], l, 1e-6f) << "frame " << t;
        ASSERT_NEAR(right[t], r, 1e-6f) << "frame " << t;
        peak = std::max({peak, std::abs(l), std::abs(r)});
    }
    // Reading stops at the first missing or malformed number, so a cut file would pass the loop. A
    // whole one has 1512 lines, which leaves t at 192024.
    EXPECT_EQ(t, (kFrames + kStride - 1) / kStride * kStride);
    EXPECT_GT(peak, 0.1f);  // the recording is of a real passage, not of silence
}

}  // namespace

namespace {

// The partials' amplitudes and envelopes are f32 arithmetic that the block render shares with
// the frame model: block by block they must agree to the bit, through the flush of the fast
// prompt decay far below hearing and through the release, and the voice falls silent within the
// same block.
TEST(PianoVoice, BlockRenderKeepsTheModelsAmplitudesToTheBit) {
    struct Case {
        std::uint8_t key;
        float velocity;
        std::size_t release_at;
    };
    // The releases hit different places in the 64-frame blocks: 640 and 40000 fall on a block's
    // first frame, while 100 comes 36 frames into the second block.
    for (const Case& c : {Case{21, 1.0f, 40000}, Case{60, 0.5f, 640}, Case{108, 0.8f, 100}, Case{84, 0.05f, 30000}}) {
        SCOPED_TRACE(int(c.key));
        const synth::PianoParams params = synth::sanitize_piano_params({.release_ms = 60.0f});
        synth::ModalVoice reference(kRate, params);
        synth::PianoVoice voice(kRate, params);
        synth::strike_modal_voice(reference, c.key, 0.0f, c.velocity);
        synth::start_piano_voice(voice, c.key, 0.0f, c.velocity);
        constexpr std::size_t kBlock = 64;
        // Never cleared, so the sound piles up in them; this test compares the voices' state and
        // not their output.
        std::vector<float> left(kBlock), right(kBlock);
        std::size_t t = 0, model_silent_block = 0, block_silent_block = 0;
        // Runs until both are silent, so one that lasts longer than the other is still followed to
        // its end. The limit of about 27 seconds catches a voice that never stops.
        for (std::size_t block = 1; block < 20000 && (reference.active || voice.modal.active); ++block) {
            for (std::size_t k = 0; k < kBlock; ++k, ++t) {
                if (t == c.release_at) synth::release_modal_voice(reference);
                (void)synth::render_modal_frame(reference);
            }
            // The model has already run through this block, so the block covers frames t - 64 to t
            // - 1. For a release at 100 that is 64 to 127, rendered as 36 frames, the release and
            // then 28 more.
            if (t - kBlock <= c.release_at && c.release_at < t) {
                // Release on the block's first frame in both: render up to it, then the rest.
                const std::size_t head = c.release_at - (t - kBlock);
                synth::render_piano_voice(voice, left, right, head);
                synth::release_modal_voice(voice.modal);
                synth::render_piano_voice(voice, std::span(left).subspan(head), std::span(right).subspan(head),
                                          kBlock - head);
            } else {
                synth::render_piano_voice(voice, left, right, kBlock);
            }
            // Blocks count from 1, which leaves 0 free to mean not yet silent.
            if (!reference.active && model_silent_block == 0) model_silent_block = block;
            if (!voice.modal.active && block_silent_block == 0) block_silent_block = block;
            // State is compared while both still play. The end itself is covered by the two block
            // numbers, which must match.
            if (reference.active && voice.modal.active) {
                ASSERT_EQ(voice.modal.partials.prompt, reference.partials.prompt) << "block " << block;
                ASSERT_EQ(voice.modal.partials.after, reference.partials.after) << "block " << block;
                ASSERT_EQ(voice.modal.partials.envelope, reference.partials.envelope) << "block " << block;
            }
        }
        EXPECT_GT(model_silent_block, 0u);
        EXPECT_EQ(block_silent_block, model_silent_block);
    }
}

}  // namespace

namespace {

// A voice adds into what the buffers already hold, whether it plays on or fades out after a
// stop, and over spans that end mid-block: the same as rendering onto silence and adding after.
TEST(PianoVoice, RenderAddsOntoWhatTheBuffersHold) {
    struct Case {
        const char* name;
        bool stop;
        std::size_t frames;
    };
    // The stopped case runs 200 frames, past the 144 of the fade, so it includes the point where
    // the voice goes idle and must leave the rest of the bed alone.
    for (const Case& c : {Case{"playing", false, 1000}, Case{"stopping", true, 200}}) {
        SCOPED_TRACE(c.name);
        const synth::PianoParams params = synth::sanitize_piano_params({});
        synth::PianoVoice onto_silence(kRate, params), onto_signal(kRate, params);
        for (synth::PianoVoice* v : {&onto_silence, &onto_signal}) {
            synth::start_piano_voice(*v, 57, 0.0f, 0.7f);
            if (c.stop) synth::stop_piano_voice(*v);
        }
        std::vector<float> bed_left(c.frames), bed_right(c.frames);
        for (std::size_t t = 0; t < c.frames; ++t) {
            bed_left[t] = 0.25f * std::sin(0.01f * static_cast<float>(t));
            bed_right[t] = -0.5f + 0.001f * static_cast<float>(t);
        }
        std::vector<float> silent_left(c.frames), silent_right(c.frames);
        std::vector<float> left = bed_left, right = bed_right;
        for (std::size_t offset = 0; offset < c.frames;) {
            // 77 frames don't divide either length, so the last span is shorter: 1000 frames end
            // in a span of 76 and 200 in one of 46.
            const std::size_t n = std::min<std::size_t>(77, c.frames - offset);  // spans cross the blocks
            synth::render_piano_voice(onto_silence, std::span(silent_left).subspan(offset, n),
                                      std::span(silent_right).subspan(offset, n), n);
            synth::render_piano_voice(onto_signal, std::span(left).subspan(offset, n), std::span(right).subspan(offset, n),
                                      n);
            offset += n;
        }
        float loudest = 0.0f;
        for (std::size_t t = 0; t < c.frames; ++t) {
            // Exact equality holds if a frame's sound is summed first and added to the buffer
            // once. Adding partials to the bed one by one would round differently and fail here.
            ASSERT_EQ(left[t], bed_left[t] + silent_left[t]) << "frame " << t;
            ASSERT_EQ(right[t], bed_right[t] + silent_right[t]) << "frame " << t;
            loudest = std::max(loudest, std::abs(silent_left[t]));
        }
        EXPECT_GT(loudest, 0.01f);
        EXPECT_EQ(onto_signal.modal.active, !c.stop);  // a stop has faded out within 200 frames
    }
}

}  // namespace

namespace {

// The voices rendered together, two at a time where they can be, sound exactly as each voice
// rendered alone in list order: sounding, released, fading and idle voices mixed, notes still
// in their hammer noise and notes falling silent, over spans that end mid-block.
TEST(PianoVoice, VoicesTogetherMatchEachVoiceInTurnToTheBit) {
    const synth::PianoParams params = synth::sanitize_piano_params({.release_ms = 40.0f});
    constexpr std::size_t kVoices = 7;
    std::vector<synth::PianoVoice> together, alone;
    for (std::size_t v = 0; v < kVoices; ++v) {
        together.emplace_back(kRate, params);
        alone.emplace_back(kRate, params);
    }
    // Applies one action to both sets of voices, so they get the same strikes, releases and stops
    // at the same frames.
    const auto both = [&](auto&& action) {
        for (auto* voices : {&together, &alone}) action(*voices);
    };
    // Voice 3 stays idle; 5 starts later, inside the others' blocks.
    both([](auto& voices) {
        const std::array<std::uint8_t, kVoices> keys{36, 60, 64, 0, 96, 50, 127};
        for (std::size_t v = 0; v < kVoices; ++v) {
            // Slots 3 and 5 are skipped, so their entries in the key list are never struck. The
            // velocity rises with the slot, from 0.3 for voice 0 to 0.9 for voice 6.
            if (v != 3 && v != 5) synth::start_piano_voice(voices[v], keys[v], 0.0f, 0.3f + 0.1f * static_cast<float>(v));
        }
    });
    std::vector<float> left_together(6000), right_together(6000), left_alone(6000), right_alone(6000);
    std::size_t offset = 0;
    for (std::size_t step = 0; offset < left_together.size(); ++step) {
        if (step == 2) both([](auto& voices) { synth::stop_piano_voice(voices[1]); });
        if (step == 3) both([](auto& voices) { synth::release_modal_voice(voices[4].modal); });
        if (step == 4) both([](auto& voices) { synth::start_piano_voice(voices[5], 72, 0.0f, 0.9f); });
        if (step == 6) both([](auto& voices) { synth::stop_piano_voice(voices[6]); });
        // Spans cycle through 100, 137, 174, 211 and 248 frames. The changes made at steps 2, 3, 4
        // and 6 therefore fall at frames 237, 411, 622 and 970, none of them a multiple of 64.
        const std::size_t n = std::min<std::size_t>(100 + 37 * (step % 5), left_together.size() - offset);
        synth::render_piano_voices(together, std::span(left_together).subspan(offset, n),
                                   std::span(right_together).subspan(offset, n), n);
        // Plain list order is the reference. Float sums depend on the order of adding, so a joint
        // render that mixed the voices in another order could differ in the last bits.
        for (auto& voice : alone) {
            if (synth::piano_voice_sounding(voice)) {
                synth::render_piano_voice(voice, std::span(left_alone).subspan(offset, n),
                                          std::span(right_alone).subspan(offset, n), n);
            }
        }
        offset += n;
    }
    ASSERT_EQ(left_together, left_alone);
    ASSERT_EQ(right_together, right_alone);
    for (std::size_t v = 0; v < kVoices; ++v) {
        EXPECT_EQ(together[v].modal.active, alone[v].modal.active) << "voice " << v;
        // Compared for idle voices too, so the joint render may not touch the state of voice 3,
        // which never starts.
        EXPECT_EQ(together[v].modal.partials.envelope, alone[v].modal.partials.envelope) << "voice " << v;
    }
    EXPECT_FALSE(alone[4].modal.active);  // the released high note has died away within the span
}

}  // namespace
