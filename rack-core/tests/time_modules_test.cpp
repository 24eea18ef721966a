// The stereo delay, studio reverb, drop pitch, peak guard and chorus modules.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"
#include "rack/modules/chorus.hpp"
#include "rack/modules/drop_pitch.hpp"
#include "rack/modules/peak_guard.hpp"
#include "rack/modules/stereo_delay.hpp"
#include "rack/modules/studio_reverb.hpp"

namespace {

using K = rack::RackModuleKind;

// Both channels must have the same length, because the helpers below take the frame count from the
// left one.
struct Stereo {
    std::vector<float> left, right;
};

// The input is taken by value, processed in place and handed back, so callers keep their original
// for comparison. The module keeps its state between calls, which lets a test play one stretch,
// change a control and play on as one continuous stream.
template <typename Module>
Stereo play(Module& m, Stereo x, std::size_t block = 512) {
    for (std::size_t s = 0; s < x.left.size(); s += block) {
        const std::size_t n = std::min(block, x.left.size() - s);
        m.process_stereo(std::span<float>(x.left).subspan(s, n), std::span<float>(x.right).subspan(s, n));
    }
    return x;
}

// Needs at least one frame, since the first sample of each channel is written without a check.
Stereo impulse(std::size_t n, float left = 1.0f, float right = 1.0f) {
    Stereo x{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    x.left[0] = left;
    x.right[0] = right;
    return x;
}

// The comparison is exact, so even the faintest echo counts, while -0 counts as silence. A result
// equal to the size means nothing was found, which the freeze test relies on.
std::size_t first_nonzero(const std::vector<float>& v, std::size_t from) {
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] != 0.0f) return i;
    return v.size();
}

// ---- stereo delay ----

TEST(StereoDelayModule, AFreshDigitalDelayEchoesAtExactlyItsTimeAndRepeatsAfterReset) {
    rack::StereoDelayModule delay(48000.0f);
    rack_test::configure(delay, K::Delay, {{"mode", 0.0f}, {"time", 120.0f}, {"feedback", 0.0f}});
    const Stereo out = play(delay, impulse(12000));
    EXPECT_EQ(out.left[0], 1.0f);  // mix 0.24 keeps the dry signal whole
    // The search starts at frame 1 to step over the dry impulse at frame 0.
    EXPECT_EQ(first_nonzero(out.left, 1), 5760u) << "120 ms at 48 kHz, no glide from the old time";
    // A delay of 5846.4 frames falls between two samples, and interpolation lets the impulse
    // through at the earlier frame, 5846 rather than 5847.
    EXPECT_EQ(first_nonzero(out.right, 1), 5846u) << "the right line reads at 1.015 D = 5846.4";
    EXPECT_EQ(delay.smoothed_delay(), 5760.0f);

    // The controls are not applied again, so the reset has to clear the old echoes and keep the
    // settings for the second run to match in every sample.
    delay.reset();
    const Stereo again = play(delay, impulse(12000));
    EXPECT_EQ(again.left, out.left);
    EXPECT_EQ(again.right, out.right);
}

TEST(StereoDelayModule, SyncAndSlapbackTimes) {
    struct Case {
        float tempo, division, mode, time, expected_ms;
        bool sync;
    };
    // With sync on, the time control is ignored: at 120 BPM a beat lasts 60000 / 120 = 500 ms, and
    // a dotted eighth is three quarters of it, 375 ms. At 40 BPM one beat is 1500 ms. With sync
    // off, slapback limits 1800 ms to 220 ms, while the digital mode plays it in full.
    const Case cases[] = {
        {120.0f, 2.0f, 0.0f, 360.0f, 375.0f, true},        // "1/8 D"
        {40.0f, 0.0f, 0.0f, 360.0f, 1500.0f, true},        // "1/4"
        {260.0f, 4.0f, 0.0f, 360.0f, 60000.0f / 260.0f / 4.0f, true},
        {120.0f, 9.0f, 0.0f, 360.0f, 500.0f, true},        // an unknown division is one beat
        {120.0f, 0.0f, 3.0f, 1800.0f, 220.0f, false},      // "Slapback"
        {120.0f, 0.0f, 9.0f, 1800.0f, 1800.0f, false},     // an unknown mode plays as "Digital"
    };
    for (const Case& c : cases) {
        rack::StereoDelayModule delay(48000.0f);
        delay.set_tempo(c.tempo);
        rack_test::configure(delay, K::Delay, {{"sync", c.sync ? 1.0f : 0.0f}, {"division", c.division}, {"mode", c.mode}, {"time", c.time}});
        EXPECT_NEAR(delay.target_delay_ms(), c.expected_ms, 1e-3) << c.tempo << " " << c.division;
    }
}

// Leaving the left input silent makes the routing visible, because a sound in the left output can
// only have crossed over from the right.
TEST(StereoDelayModule, PingPongFeedsTheLeftLineTheMonoSumAndTheRightLineOnlyEchoes) {
    rack::StereoDelayModule delay(48000.0f);
    rack_test::configure(delay, K::Delay, {{"mode", 2.0f}, {"time", 100.0f}, {"feedback", 0.5f}, {"mix", 1.0f}});
    const Stereo out = play(delay, impulse(20000, 0.0f, 1.0f));  // only the right input
    EXPECT_EQ(out.right[0], 0.0f) << "mix 1: no dry signal";
    EXPECT_EQ(first_nonzero(out.left, 0), 4800u) << "the right input reached the left line as half the sum";
    // The right line holds the left line's echo (written at 4800) and reads at half the delay.
    EXPECT_EQ(first_nonzero(out.right, 0), 4800u + 2400u);
}

TEST(StereoDelayModule, MixKeepsTheDryLevelUpToOneHalfAndTheOffsetGlidesAQuarterSamplePerFrame) {
    // The dry level follows 2 x (1 - mix), held at 1 for a mix of one half or less: a mix of 0.75
    // leaves 0.5 of the dry signal.
    for (auto [mix, dry] : {std::pair{0.5f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.75f, 0.5f}}) {
        rack::StereoDelayModule delay(48000.0f);
        rack_test::configure(delay, K::Delay, {{"mix", mix}});
        EXPECT_EQ(play(delay, impulse(8)).left[0], dry) << mix;
    }
    rack::StereoDelayModule delay(48000.0f);
    rack_test::configure(delay, K::Delay, {{"offset", 0.0f}});
    // Some frames are played before the offset changes, because a fresh module takes its settings
    // at once and would show no glide.
    play(delay, impulse(64));
    rack_test::configure(delay, K::Delay, {{"offset", 100.0f}});
    play(delay, impulse(400));
    // 400 frames at a quarter sample each make 100, and the next 4000 add 1000. The target lies
    // further off than the first reading, so this measures the speed of the glide and not its end.
    EXPECT_DOUBLE_EQ(delay.smoothed_offset(), 100.0);
    play(delay, impulse(4000));
    EXPECT_DOUBLE_EQ(delay.smoothed_offset(), 1100.0);
}

// The delay's glides land, and its tape wow is worked out, at different frames for different
// block lengths; none of that may change a sample. Each case changes one setting after 4000
// frames and plays on until its glide has landed (the time's in about 0.75 s, the offset's in
// about 0.9 s), so both runs leave the glide at different frames.
TEST(StereoDelayModule, EveryModeGivesTheSameSamplesInBlocksOfAnyLength) {
    struct Case {
        const char* change;
        float time, offset;
    };
    // One row moves the time from 60 to 90 with the offset at 0, the other moves the offset to -2
    // with the time at 60, so only one glide runs at once.
    const Case cases[] = {{"time", 90.0f, 0.0f}, {"offset", 60.0f, -2.0f}};
    // The change leaves 48000 frames, one second at 48 kHz, which is long enough for the slower
    // glide to land and for some settled sound after it.
    constexpr std::size_t kChangeAt = 4000, kLength = 52000;
    const Stereo input{rack_test::noise(kLength, 0.5f, 5), rack_test::noise(kLength, 0.5f, 6)};
    for (const Case& c : cases) {
        for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << c.change << " changes, mode " << mode);
            // The argument receives the previous block length, or 0 at the start of a span, and
            // returns the next one, so a run's block pattern is fully repeatable.
            const auto run = [&](auto next_block) {
                rack::StereoDelayModule delay(48000.0f);
                Stereo x = input;
                const auto play_span = [&](std::size_t from, std::size_t to) {
                    // The length is cut at the end of the span, so no block straddles the change
                    // and both runs switch settings at exactly frame 4000. With blocks of 512 the
                    // last one before it has 416 frames.
                    for (std::size_t start = from, n = next_block(0); start < to; start += n, n = next_block(n)) {
                        n = std::min(n, to - start);
                        delay.process_stereo(std::span<float>(x.left).subspan(start, n),
                                             std::span<float>(x.right).subspan(start, n));
                    }
                };
                rack_test::configure(delay, K::Delay, {{"mode", mode}, {"time", 60.0f}, {"feedback", 0.6f}, {"offset", 0.0f}});
                play_span(0, kChangeAt);
                // configure starts again from the catalogue defaults on each call, so mode and
                // feedback must be repeated here or they would change along with the setting under
                // test.
                rack_test::configure(delay, K::Delay, {{"mode", mode}, {"time", c.time}, {"feedback", 0.6f}, {"offset", c.offset}});
                play_span(kChangeAt, kLength);
                return x;
            };
            const Stereo whole = run([](std::size_t) { return std::size_t{512}; });
            // This yields lengths of 1, 8, 57, 14, 99 and so on. The remainder plus one keeps them
            // between 1 and 193, so a block is never empty and the loop always advances.
            const Stereo odd = run([](std::size_t n) { return n * 7 % 193 + 1; });
            for (std::size_t i = 0; i < kLength; ++i) {
                ASSERT_EQ(odd.left[i], whole.left[i]) << "frame " << i;
                ASSERT_EQ(odd.right[i], whole.right[i]) << "frame " << i;
            }
        }
    }
}

// ---- studio reverb ----

TEST(StudioReverbModule, SpacesSizeFreezeAndWidth) {
    struct Case {
        float space, size, freeze, width;
        float decay, width_factor;
        bool shimmer;
    };
    // The width factor is 0.2 + 1.3 x width, so 0.8 gives 1.24 and 0 still leaves 0.2. Freezing
    // replaces the decay of the space and size with 0.999. A space of 3.4 is rounded to 3 and
    // keeps its shimmer, whereas 5 takes a row of its own with a decay of 0.97.
    const Case cases[] = {
        {2.0f, 1.0f, 0.0f, 0.8f, 0.96f, 1.24f, false},   // "Hall"
        {3.0f, 0.0f, 0.0f, 0.0f, 0.68f, 0.2f, true},     // "Shimmer", width 0 is not mono
        {0.0f, 0.0f, 0.0f, 1.0f, 0.35f, 1.5f, false},    // "Room"
        {1.0f, 0.5f, 1.0f, 1.0f, 0.999f, 1.5f, false},   // frozen
        {3.4f, 0.0f, 0.0f, 1.0f, 0.68f, 1.5f, true},
        {5.0f, 1.0f, 0.0f, 1.0f, 0.97f, 1.5f, false},    // outside the catalogue: the last row, no shimmer
    };
    for (const Case& c : cases) {
        rack::StudioReverbModule reverb(48000.0f);
        rack_test::configure(reverb, K::Reverb, {{"space", c.space}, {"size", c.size}, {"freeze", c.freeze}, {"width", c.width}});
        EXPECT_NEAR(reverb.engine().decay, c.decay, 1e-6) << c.space;
        EXPECT_NEAR(reverb.width_factor(), c.width_factor, 1e-6) << c.space;
        EXPECT_EQ(reverb.shimmer(), c.shimmer) << c.space;
        // The tank itself stays fully wet in every row; how much dry signal remains is checked on
        // the module's output in the next test.
        EXPECT_EQ(reverb.engine().mix, 1.0f);
    }
}

TEST(StudioReverbModule, FreezeIgnoresInputAndHalfMixKeepsTheDrySignal) {
    rack::StudioReverbModule frozen(48000.0f);
    rack_test::configure(frozen, K::Reverb, {{"freeze", 1.0f}, {"mix", 1.0f}});
    // The reset comes after the controls so that the mix starts out at 1. A mix still gliding up
    // to it would let dry noise through and spoil the check for complete silence.
    frozen.reset();
    const Stereo out = play(frozen, Stereo{rack_test::noise(9600, 0.8f, 1), rack_test::noise(9600, 0.8f, 2)});
    EXPECT_EQ(first_nonzero(out.left, 0), out.left.size()) << "an empty frozen tank stays empty";

    rack::StudioReverbModule half(48000.0f);
    rack_test::configure(half, K::Reverb, {{"mix", 0.5f}});
    half.reset();
    EXPECT_EQ(play(half, impulse(16)).left[0], 1.0f) << "the wet signal starts after the predelay";

    // A frozen tail (tank at 0.999, damping off) outlasts the largest hall by far: the energy of
    // the last 100 ms of a second of silence against the first 100 ms.
    const auto late_to_early = [](bool freeze) {
        rack::StudioReverbModule tail(48000.0f);
        rack_test::configure(tail, K::Reverb, {{"mix", 1.0f}, {"size", 1.0f}, {"space", 2.0f}});
        // Both runs fill the tank with the same 100 ms of noise while it is open, so they hold the
        // same tail at the moment freeze is switched.
        play(tail, Stereo{rack_test::noise(4800, 0.8f, 3), rack_test::noise(4800, 0.8f, 4)});
        rack_test::configure(tail, K::Reverb, {{"mix", 1.0f}, {"size", 1.0f}, {"space", 2.0f}, {"freeze", freeze ? 1.0f : 0.0f}});
        // The input is silent from here on, so the output is the tail alone.
        const Stereo held = play(tail, Stereo{std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)});
        double early = 0, late = 0;
        for (std::size_t i = 0; i < 4800; ++i) early += held.left[i] * held.left[i];
        for (std::size_t i = 43200; i < 48000; ++i) late += held.left[i] * held.left[i];
        // Dividing by the early energy cancels the loudness of the tail and leaves only how well
        // it lasts.
        return late / early;
    };
    const double held = late_to_early(true), open = late_to_early(false);
    // A ratio of 0.2 is a loss of about 7 dB over the second. The second check compares against
    // the open hall, so a hall that merely decays slowly cannot pass for a frozen one.
    EXPECT_GT(held, 0.2);
    EXPECT_GT(held, 3.0 * open);
}

// Every space, frozen or not, with the mix gliding between blocks of uneven lengths and a few
// non-finite samples: the output bits pinned from the frame-by-frame form of the module.
TEST(StudioReverbModule, EverySpaceKeepsItsOutputBits) {
    struct Case {
        float space, freeze;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0x99fe59ef7bd45f4cull}, {1.0f, 0.0f, 0x0dbdb023bf8ca75dull}, {2.0f, 0.0f, 0x7bb3a3e79394a6c9ull},
        {3.0f, 0.0f, 0x6b7dd295678e6477ull}, {1.0f, 1.0f, 0x2782051fa233ba9aull}, {3.0f, 1.0f, 0x7dd8120f91cc58d8ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << c.space << " freeze " << c.freeze);
        rack::StudioReverbModule reverb(44100.0f);
        rack_test::configure(reverb, K::Reverb, {{"space", c.space}, {"size", 0.7f}, {"predelay", 12.0f}});
        Stereo x{rack_test::noise(20000, 0.8f, 5), rack_test::noise(20000, 0.8f, 6)};
        x.left[101] = std::numeric_limits<float>::quiet_NaN();
        x.right[3000] = -std::numeric_limits<float>::infinity();
        // A stretch of -0 equals silence in value but not in bits, so it can expose a
        // rearrangement that treats the sign of zero differently.
        for (std::size_t i = 9000; i < 9100; ++i) x.left[i] = x.right[i] = -0.0f;
        std::uint64_t hash = 1469598103934665603ull;
        // Seven lengths against a mix pattern of three blocks means that each length meets both
        // mix values before the sequence repeats after 21 blocks.
        const std::size_t lengths[] = {512, 37, 300, 1, 64, 65, 129};
        for (std::size_t s = 0, b = 0; s < x.left.size(); ++b) {
            // Blocks that start before frame 6000 run open, so a frozen case has something in its
            // tank to hold; with these lengths freeze sets in at frame 6052. The mix is 0.2 on
            // blocks 0, 3, 6 and so on and 0.9 on the others, which keeps it gliding throughout.
            const std::size_t n = std::min(lengths[b % 7], x.left.size() - s);
            // The first block runs frozen as the case says; later ones glide the mix.
            rack_test::configure(reverb, K::Reverb, {{"space", c.space}, {"size", 0.7f}, {"predelay", 12.0f},
                                                     {"freeze", s < 6000 ? 0.0f : c.freeze},
                                                     {"mix", b % 3 == 0 ? 0.2f : 0.9f}});
            reverb.process_stereo(std::span<float>(x.left).subspan(s, n), std::span<float>(x.right).subspan(s, n));
            s += n;
        }
        // The whole left channel is hashed before the right one, each sample from its lowest byte
        // up; the pinned values depend on this order.
        for (const auto* channel : {&x.left, &x.right}) {
            for (const float v : *channel) {
                const auto bits = std::bit_cast<std::uint32_t>(v);
                for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 0x100000001b3ull;
            }
        }
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

// ---- drop pitch ----

TEST(DropPitchModule, ModesSetTheShiftAndTheMix) {
    struct Case {
        float mode, semitones, detune, mix;
        float shift, mix_target;
    };
    // In the first row the semitones are ignored: an octave down plus 10 cents is -12 + 0.1 =
    // -11.9. Harmony scales the mix by 0.55, so 0.2 becomes 0.11. In the last row the clamped
    // parts add up to -12 - 0.5 = -12.5.
    const Case cases[] = {
        {1.0f, -2.0f, 10.0f, 1.0f, -11.9f, 1.0f},   // "Sub Oct"
        {0.0f, -2.0f, 0.0f, 1.0f, -2.0f, 1.0f},     // "Drop Tune"
        {2.0f, 7.0f, 0.0f, 1.0f, 7.0f, 0.55f},      // "Harmony"
        {2.0f, 7.0f, 0.0f, 0.2f, 7.0f, 0.11f},
        {0.0f, -30.0f, -90.0f, 0.5f, -12.5f, 0.5f}, // clamped to -12 and -50 cents
    };
    for (const Case& c : cases) {
        rack::DropPitchModule pitch(48000.0f);
        rack_test::configure(pitch, K::Pitch, {{"mode", c.mode}, {"semitones", c.semitones}, {"detune", c.detune}, {"mix", c.mix}});
        EXPECT_NEAR(pitch.shifter().semitones, c.shift, 1e-5) << c.mode;
        EXPECT_NEAR(pitch.mix_target(), c.mix_target, 1e-6) << c.mode;
    }
}

// ---- peak guard ----

TEST(PeakGuardModule, HoldsItsCeilingAndMetersTheReduction) {
    rack::PeakGuardModule guard(48000.0f);
    // Punch is set to 0 because it raises the input, which would add to the reduction measured
    // below.
    rack_test::configure(guard, K::Limiter, {{"ceiling", -1.0f}, {"punch", 0.0f}});
    const std::vector<float> s = rack_test::sine(4800, 441.0, 48000.0, 1.0f);
    // The signal is played as a single block, so the meter read afterwards covers all of it. A
    // full-scale sine against a ceiling of -1 dB needs 1 dB of reduction.
    const Stereo out = play(guard, Stereo{s, s}, 4800);
    const float peak = std::ranges::max(out.left, {}, [](float v) { return std::abs(v); });
    EXPECT_NEAR(peak, std::pow(10.0f, -1.0f / 20.0f), 1e-4);
    EXPECT_NEAR(guard.reduction_meter(), 1.0f, 0.01f);

    // Punch 1 raises a quiet signal by 14 % and nothing limits it.
    rack::PeakGuardModule punchy(48000.0f);
    rack_test::configure(punchy, K::Limiter, {{"punch", 1.0f}});
    const std::vector<float> quiet(64, 0.1f);
    EXPECT_FLOAT_EQ(play(punchy, Stereo{quiet, quiet}).left[10], 0.1f * 1.14f);
    EXPECT_EQ(punchy.reduction_meter(), 0.0f);

    // The meter is capped at 24 dB; an empty block reads 0.
    const std::vector<float> loud(64, 1000.0f);
    // The level of 1000 is 60 dB above full scale, far more than the meter can show. This guard
    // still has its ceiling of -1 dB from above.
    play(guard, Stereo{loud, loud});
    EXPECT_EQ(guard.reduction_meter(), 24.0f);
    std::vector<float> none;
    // The meter belongs to the latest block, so an empty one must clear the 24 dB instead of
    // leaving it standing.
    guard.process_stereo(none, none);
    EXPECT_EQ(guard.reduction_meter(), 0.0f);
}

TEST(PeakGuardModule, StylesShortenTheRelease) {
    struct Case {
        float style, release_ms, expected_ms;
    };
    // Style 1 multiplies the release by 0.65, so 300 ms becomes 195 ms, and style 2 by 0.45, so
    // 200 ms becomes 90 ms. The first row would come to 9 ms and is held at the floor of 12 ms.
    for (const Case& c : {Case{2.0f, 20.0f, 12.0f}, Case{1.0f, 300.0f, 195.0f}, Case{0.0f, 80.0f, 80.0f}, Case{2.0f, 200.0f, 90.0f}}) {
        rack::PeakGuardModule guard(48000.0f);
        rack_test::configure(guard, K::Limiter, {{"style", c.style}, {"release", c.release_ms}});
        // The release is stored as a factor per frame, and 48 frames make a millisecond at this
        // rate, so 80 ms decays by a factor of e in 3840 frames.
        EXPECT_NEAR(guard.state().release, std::exp(-1.0 / (c.expected_ms * 48.0)), 1e-6) << c.style << " " << c.release_ms;
    }
}

// ---- chorus ----

TEST(ChorusModule, SyncTempoVoicesAndTheEngineCrossFade) {
    rack::ChorusModule chorus(48000.0f);
    rack_test::configure(chorus, K::Chorus, {{"sync", 1.0f}, {"rate", 3.0f}, {"voices", 0.0f}});
    // The rate control of 3 has no effect while sync is on: 120 BPM is two beats a second, so four
    // beats take two seconds. At 150 BPM the same rule gives 150 / 60 / 4 = 0.625 Hz further down.
    EXPECT_FLOAT_EQ(chorus.classic_left().settings.rate, 0.5f) << "one cycle per four beats at 120 BPM";
    EXPECT_EQ(chorus.studio().engine.settings.voices, 1);
    // A change this small is ignored, so the engine's tempo stays at exactly 120.
    chorus.set_tempo(120.05);
    EXPECT_EQ(chorus.studio().engine.tempo_bpm, 120.0);
    chorus.set_tempo(150.0);
    EXPECT_FLOAT_EQ(chorus.classic_left().settings.rate, 0.625f);
    // Voice counts outside the range are pulled to its ends: 0 became 1 above, and 9 becomes 4
    // here.
    rack_test::configure(chorus, K::Chorus, {{"voices", 9.0f}});
    EXPECT_EQ(chorus.studio().engine.settings.voices, 4);

    // Before the first block the engine switch is immediate; afterwards it fades over ~12 ms.
    rack_test::configure(chorus, K::Chorus, {{"engine", 1.0f}});
    EXPECT_EQ(chorus.studio().mix.current, 1.0);
    rack_test::configure(chorus, K::Chorus, {{"engine", 0.0f}});
    EXPECT_EQ(chorus.studio().mix.current, 0.0);
    // This one block marks the module as running; without it the next switch would still be
    // immediate and the fade could not be measured.
    play(chorus, impulse(64));
    rack_test::configure(chorus, K::Chorus, {{"engine", 1.0f}});
    // 576 frames are 12 ms at 48 kHz, one time constant of the fade, so it should have covered 1 -
    // 1/e of the way, about 0.63.
    play(chorus, impulse(576));
    EXPECT_NEAR(chorus.studio().mix.current, 1.0 - std::exp(-1.0), 0.01);
    // Back to "Classic": the fade ends at exactly 0.
    rack_test::configure(chorus, K::Chorus, {{"engine", 0.0f}});
    // One second is about 83 time constants. An exponential alone would still leave a tiny
    // remainder, so the exact 0 expected below requires the fade to snap to its target.
    play(chorus, impulse(48000));
    EXPECT_EQ(chorus.studio().mix.current, 0.0);
    EXPECT_EQ(chorus.studio().mix.target, 0.0);
}

TEST(ChorusModule, TheClassicEngineIsTheTwoVoiceBanksBitForBit) {
    rack::ChorusModule chorus(48000.0f);
    rack_test::configure(chorus, K::Chorus);
    const Stereo x{rack_test::noise(3000, 0.5f, 7), rack_test::noise(3000, 0.5f, 8)};
    const Stereo out = play(chorus, x, 1000);

    // These numbers are what the catalogue's default chorus controls turn into, so changing a
    // default there means changing them here as well.
    const auto settings = [](float rate) { return fx::ChorusVoiceSettings{3, rate, 0.42f, 0.78f, 0.3f, 14.0f, 6.0f}; };
    auto left = fx::new_chorus_channel_voices(48000.0f, settings(0.65f));
    // The right bank runs slightly faster than the left: (0.08 x 0.78 + 1) x 0.65 is about 0.69
    // Hz, with a cap at 8. The order of the float operations matters, since another rounding of
    // the rate would break the exact match.
    auto right = fx::new_chorus_channel_voices(48000.0f, settings(std::min((0.08f * 0.78f + 1.0f) * 0.65f, 8.0f)));
    Stereo expected = x;
    // The banks are fed the same blocks of 1000 frames as the module, so the two sides differ only
    // in who calls them.
    for (std::size_t s = 0; s < 3000; s += 1000) {
        fx::process_chorus_channel_voices(left, std::span<float>(expected.left).subspan(s, 1000));
        fx::process_chorus_channel_voices(right, std::span<float>(expected.right).subspan(s, 1000));
    }
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);
}

}  // namespace
