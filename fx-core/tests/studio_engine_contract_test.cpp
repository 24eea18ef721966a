// What every studio engine promises, checked over all of them: mix 0 gives the input bit for bit
// (the expander: delayed by its look-ahead), reset followed by silence gives exact zeros even
// after non-finite input, long noise stays finite at the common rates and at the extremes,
// processing never allocates, bad parameter values are held or clamped, and a block of the
// wrong length is refused at construction.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"
#include "studio_engine_support.hpp"
#include "support/internal_error.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

// Each test walks the table from all_engine_kinds() and builds a fresh engine per entry through
// its make function, so no state passes from one kind to the next. Most start from busy_values(),
// which takes the catalogue defaults and raises some controls. The tests then drive the engine a
// stereo frame at a time with seeded noise and check the outputs directly or against a second
// engine built the same way. SCOPED_TRACE puts the kind's name on a failure, since the loops share
// one test body. The mode test at the end calls the constructors directly, because the table binds
// only valid modes.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Values that keep every engine busy: modulation, feedback and detectors all working.
std::vector<double> busy_values(fx::NodeKindCode code) {
    // Indices below are positions in the catalogue's row order. The two stereo motion kinds have
    // no case and keep their defaults.
    auto v = fx_test::default_values(code);
    switch (code) {
        case fx::NodeKindCode::Expander: v[0] = -20.0; v[11] = 60.0; v[12] = 9000.0; v[13] = 0.5; break;
        case fx::NodeKindCode::DynamicEq: v[2] = 3.0; v[4] = -40.0; v[11] = 0.5; break;
        case fx::NodeKindCode::PatternDelay: v[0] = 0.6; v[3] = 0.94; v[9] = 7000.0; break;
        case fx::NodeKindCode::StereoPhaser: v[2] = 0.88; v[12] = 150.0; v[14] = 0.5; break;
        case fx::NodeKindCode::RotarySpeaker: v[0] = 1.0; break;
        case fx::NodeKindCode::HarmonicTremolo: v[4] = 3.0; break;
        default: break;
    }
    return v;
}

struct Signal {
    std::vector<float> left, right;
    // The right channel uses the next seed, 11 and 12 for a signal seeded 11, so the channels
    // carry different noise and a swap or a leak between them shows.
    Signal(std::size_t frames, double amplitude, std::uint64_t seed)
        : left(fx_test::noise(frames, amplitude, seed)), right(fx_test::noise(frames, amplitude, seed + 1)) {}
};

TEST(StudioEngines, MixZeroReturnsTheInputBitForBit) {
    const Signal in(9600, 0.8, 11);
    for (const auto& kind : fx_test::all_engine_kinds()) {
        // The dynamic EQ has no mix position, so this promise does not apply to it.
        if (!kind.mix) continue;
        SCOPED_TRACE(kind.name);
        auto values = busy_values(kind.code);
        // Must come after busy_values(): for the pattern delay that call sets v[0] to 0.6, and
        // position 0 is also its mix.
        values[*kind.mix] = 0.0;
        auto engine = kind.make(48000.0f, values);
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            const auto [l, r] = engine.frame(in.left[i], in.right[i]);
            // Guards the unsigned subtraction below. With a latency of 3, frames 0 to 2 expect
            // zero and frame 3 expects input 0; without the guard, frame 0 would index with a
            // wrapped value. With latency 0 this is never true.
            const bool early = i < kind.latency;
            const float want_l = early ? 0.0f : in.left[i - kind.latency];
            const float want_r = early ? 0.0f : in.right[i - kind.latency];
            ASSERT_EQ(l, want_l) << "frame " << i;
            ASSERT_EQ(r, want_r) << "frame " << i;
        }
    }
}

TEST(StudioEngines, ResetAfterNonFiniteInputThenSilenceIsExactZero) {
    const Signal in(24000, 0.9, 12);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (const auto& kind : fx_test::all_engine_kinds()) {
        SCOPED_TRACE(kind.name);
        auto engine = kind.make(48000.0f, busy_values(kind.code));
        // Half a second of noise fills the engine's state first, so the reset has real history to
        // clear as well as the bad values.
        for (std::size_t i = 0; i < in.left.size(); ++i) engine.frame(in.left[i], in.right[i]);
        // Feeds NaN to both channels, then plus infinity left and minus infinity right. The
        // outputs of these two frames are not checked, only what remains after the reset.
        for (float x : bad) engine.frame(x, -x);
        engine.reset();
        // A full second of silence, so a sample left in a delay line shorter than that would still
        // come out and be caught.
        for (int i = 0; i < 48000; ++i) {
            const auto [l, r] = engine.frame(0.0f, 0.0f);
            ASSERT_EQ(l, 0.0f) << "frame " << i;
            ASSERT_EQ(r, 0.0f) << "frame " << i;
        }
    }
}

// Every engine at `fs` over `seconds` of full-scale noise: every sample finite, some output.
void expect_finite_noise(float fs, double seconds) {
    // Ten seconds at 44100 Hz is 441000 frames; half a second at 8000 Hz is 4000.
    const auto frames = static_cast<std::size_t>(seconds * fs);
    const Signal in(frames, 1.0, 13);
    for (const auto& kind : fx_test::all_engine_kinds()) {
        SCOPED_TRACE(kind.name + " at " + std::to_string(fs));
        auto engine = kind.make(fs, busy_values(kind.code));
        double energy = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const auto [l, r] = engine.frame(in.left[i], in.right[i]);
            // Checked before the sum, so a NaN stops here with its frame number. A failed ASSERT
            // returns from this helper only, and the caller's loop still goes on to the next rate.
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "frame " << i;
            energy += static_cast<double>(l) * l + static_cast<double>(r) * r;
        }
        // Silence is finite too, so without this an engine that only gave zeros would pass.
        EXPECT_GT(energy, 0.0);
    }
}

TEST(StudioEngines, TenSecondsOfNoiseStayFiniteAtCommonRates) {
    for (const float fs : {44100.0f, 48000.0f, 96000.0f}) expect_finite_noise(fs, 10.0);
}

TEST(StudioEngines, RunAtTheExtremeSampleRates) {
    for (const float fs : {8000.0f, 384000.0f}) expect_finite_noise(fs, 0.5);
}

TEST(StudioEngines, ProcessingConfiguringAndResettingNeverAllocate) {
    const Signal in(4800, 0.7, 15);
    for (const auto& kind : fx_test::all_engine_kinds()) {
        SCOPED_TRACE(kind.name);
        const auto start = busy_values(kind.code);
        auto engine = kind.make(48000.0f, start);
        auto other = fx_test::default_values(kind.code);
        // Opened after the engine and both value vectors exist, because building them allocates.
        // Anything added below this line is counted.
        support::testing::AllocationScope scope;
        for (std::size_t i = 0; i < in.left.size(); ++i) {
            // Changes the block every frame. Both operands are lvalues, so the conditional yields
            // a reference; a copied vector here would count as an allocation.
            engine.configure(i % 2 == 0 ? start : other);
            engine.frame(in.left[i], in.right[i]);
        }
        engine.reset();
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
    }
}

TEST(StudioEngines, NonFiniteValuesKeepTheLastAndOutOfRangeOnesAreHeldInRange) {
    const Signal in(9600, 0.8, 16);
    for (const auto& kind : fx_test::all_engine_kinds()) {
        SCOPED_TRACE(kind.name);
        const auto values = busy_values(kind.code);
        // The reference is never configured again. Equal output therefore means that the NaN and
        // infinity blocks left the other engine's values as they were.
        auto reference = kind.make(48000.0f, values);
        auto engine = kind.make(48000.0f, values);
        const std::vector<double> nans(values.size(), kNan);
        const std::vector<double> infs(values.size(), std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < 4800; ++i) {
            engine.configure(i % 2 == 0 ? nans : infs);
            ASSERT_EQ(engine.frame(in.left[i], in.right[i]), reference.frame(in.left[i], in.right[i])) << i;
        }
        // These values are finite, so they test the range limits rather than the hold on
        // non-finite input. The engine runs on without a reset and hears frames 4800 to 9599
        // twice, once per extreme.
        for (const double extreme : {1e300, -1e300}) {
            engine.configure(std::vector<double>(values.size(), extreme));
            for (std::size_t i = 4800; i < in.left.size(); ++i) {
                const auto [l, r] = engine.frame(in.left[i], in.right[i]);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << i;
            }
        }
    }
}

TEST(StudioEngines, BuildingFromABlockOfTheWrongLengthIsABrokenInvariant) {
    for (const auto& kind : fx_test::all_engine_kinds()) {
        SCOPED_TRACE(kind.name);
        auto values = fx_test::default_values(kind.code);
        values.pop_back();
        EXPECT_THROW(kind.make(48000.0f, values), support::InternalError);
        // From one value short, two pushes make the block one too long, so both sides of the right
        // length are tried.
        values.push_back(0.0);
        values.push_back(0.0);
        EXPECT_THROW(kind.make(48000.0f, values), support::InternalError);
    }
    // EXPECT_THROW sees only the type; the catch is needed to compare the message as well.
    try {
        fx::new_stereo_expander(48000.0f, 0, std::vector<double>(15, 0.0));
        FAIL();
    } catch (const support::InternalError& e) {
        EXPECT_STREQ(e.what(), "internal error: expander descriptor shape");
    }
}

TEST(StudioEngines, ModeBytesOutsideTheirRangeAreBrokenInvariants) {
    // Modes 0 to 3 build in the table, so 4 is the first one past the end. The block has the right
    // length, which leaves the mode as the only cause of the throw.
    EXPECT_THROW(fx::new_stereo_expander(48000.0f, 4, fx_test::default_values(fx::NodeKindCode::Expander)),
                 support::InternalError);
    EXPECT_THROW(fx::new_stereo_motion(48000.0f, 2, fx_test::default_values(fx::NodeKindCode::StereoMotionTremolo)),
                 support::InternalError);
}

}  // namespace
