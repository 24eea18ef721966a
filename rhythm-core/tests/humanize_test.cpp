/*
 * Pins the humanize functions to reference values and to the limits they must keep. The table
 * tests compare exact results for chosen seeds, ticks and tags, so a change in the hash or in
 * rounding shows up as a failure. The later tests sweep many ticks for properties a table cannot
 * prove: ranges, untouched inputs and repeatability. Timing and velocity tests first get their
 * settings object through make, while the hash tests call the functions directly.
 */
#include "rhythm/humanize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace rhythm {
namespace {

// Callers must pass settings new_humanize accepts: EXPECT_TRUE records a failure without stopping,
// and the dereference needs a value.
Humanize make(std::uint64_t seed, float amount, std::uint64_t tpq, float scale) {
    auto h = new_humanize(seed, amount, tpq, scale);
    EXPECT_TRUE(h.has_value());
    return *h;
}

TEST(Humanize, StreamTagsAreBigEndianLetters) {
    // The first letter sits in the top byte: T, I, M, E are 54, 49, 4D, 45.
    EXPECT_EQ(kTagTime, 0x54494D45u);
    EXPECT_EQ(kTagVelo, 0x56454C4Fu);
    EXPECT_EQ(kTagDraw, 0x44524157u);
    // The hash is usable in constant expressions; the value is the reference script's
    // (tests/data/rhythm_reference.py).
    static_assert(humanize_hash(1, 2, kTagTime) == -0.32860488070016103);
}

// The rows of the three tables below are printed by tests/data/rhythm_reference.py, written
// from the definitions with Python's exact integers, not from this code.
TEST(Humanize, HashMatchesIndependentReference) {
    struct Case {
        std::uint64_t seed, position, tag;
        double jitter;
    };
    // The first three rows change the seed or the position alone, so each must affect the result.
    // The later rows use values above 32 bits, up to the 64-bit maximum, where a narrowed type
    // would give another hash.
    const std::vector<Case> cases = {
        {0x0ULL, 0ULL, stream_tag("TIME"), -0.1246119723601985},
        {0x1ULL, 0ULL, stream_tag("TIME"), -0.7490172956470238},
        {0x0ULL, 1ULL, stream_tag("TIME"), 0.04402844260246486},
        {0x2AULL, 960ULL, stream_tag("VELO"), -0.9311597389684731},
        {0xDEADBEEFCAFEF00DULL, 123456789ULL, stream_tag("DRAW"), -0.34966374115594},
        {0xFFFFFFFFFFFFFFFFULL, 18446744073709551615ULL, stream_tag("KICK"), 0.7570792177444114},
        {0x7ULL, 1099511627776ULL, stream_tag("SNAR"), -0.7162520343505906},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seed << " " << c.position);
        // Compared without tolerance, so the doubles must match to the last bit.
        EXPECT_EQ(humanize_hash(c.seed, c.position, c.tag), c.jitter);
    }
}

TEST(Humanize, SeededUnitDrawMatchesIndependentReference) {
    struct Case {
        std::uint64_t seed, position, tag;
        double u;
    };
    const std::vector<Case> cases = {
        {0x9ULL, 4ULL, stream_tag("FILL"), 0.16674725262638146},
        {0xABCDEFULL, 1125899906842624ULL, stream_tag("KICK"), 0.917012786562941},
    };
    for (const auto& c : cases) {
        // The tag passes through shifted_tag first, so u belongs to the shifted tag, not to the
        // plain one.
        EXPECT_EQ(seeded_unit(c.seed, c.position, shifted_tag(c.tag)), c.u);
    }
}

TEST(Humanize, TimingMatchesIndependentReference) {
    struct Case {
        std::uint64_t seed;
        float amount;
        std::uint64_t tpq;
        float scale;
        std::uint64_t tick;
        std::int64_t offset;
    };
    // The first two rows differ only in tick and give -9 and 1, so the offset depends on the
    // position.
    const std::vector<Case> cases = {
        {1ULL, 1.0f, 960, 1.0f, 0ULL, -9},       {1ULL, 1.0f, 960, 1.0f, 480ULL, 1},
        {99ULL, 0.5f, 960, 2.0f, 1920ULL, 9},    {12345ULL, 0.3f, 480, 1.5f, 7ULL, 1},
        {65535ULL, 1.0f, 9600, 2.0f, 96000ULL, 2}, {3ULL, 0.75f, 24, 1.0f, 12ULL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seed << " " << c.tick);
        const auto h = make(c.seed, c.amount, c.tpq, c.scale);
        EXPECT_EQ(humanize_timing_ticks(h, c.tick, false), c.offset);
        // With the last argument true the offset is 0, even for inputs that gave -9 or 9 above.
        EXPECT_EQ(humanize_timing_ticks(h, c.tick, true), 0);
    }
}

TEST(Humanize, VelocityMatchesIndependentReference) {
    struct Case {
        std::uint64_t seed;
        float amount;
        std::uint8_t velocity, cap;
        std::uint64_t tick, tag;
        bool soft;
        std::uint8_t result;
    };
    // The first three rows share seed, tick and tag, so only the allowed spread differs. Velocity
    // 100 moves by 7 normally, by 3 when soft and by 1 under a cap of 5.
    const std::vector<Case> cases = {
        {1ULL, 1.0f, 100, 127, 0ULL, stream_tag("KICK"), false, 107},
        {1ULL, 1.0f, 100, 127, 0ULL, stream_tag("KICK"), true, 103},
        {1ULL, 1.0f, 100, 5, 0ULL, stream_tag("KICK"), false, 101},
        {77ULL, 0.5f, 64, 20, 480ULL, stream_tag("SNAR"), false, 60},
        {2024ULL, 1.0f, 127, 127, 3840ULL, stream_tag("HHAT"), false, 127},
        {5ULL, 1.0f, 4, 127, 960ULL, stream_tag("GHST"), false, 4},
        {31337ULL, 0.8f, 90, 30, 8589934592ULL, stream_tag("RIDE"), true, 85},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seed << " " << c.tick);
        const auto h = make(c.seed, c.amount, 960, 1.0f);
        EXPECT_EQ(humanize_velocity(h, c.velocity, c.cap, c.tick, c.tag, c.soft), c.result);
    }
}

TEST(Humanize, ConstructorChecksAmountThenScaleThenResolution) {
    struct Case {
        float amount;
        std::uint64_t tpq;
        float scale;
        PerformanceControlErrorKind error;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first row breaks all three limits and must report the amount; the fourth breaks scale
    // and resolution and must report the scale. NaN needs its own row because it compares false
    // with both bounds.
    const std::vector<Case> cases = {
        {1.5f, 0, 2.5f, PerformanceControlErrorKind::InvalidAmount, "InvalidAmount"},
        {-0.1f, 960, 1.0f, PerformanceControlErrorKind::InvalidAmount, "InvalidAmount"},
        {nan, 960, 1.0f, PerformanceControlErrorKind::InvalidAmount, "InvalidAmount"},
        {0.5f, 0, 2.5f, PerformanceControlErrorKind::InvalidScale, "InvalidScale"},
        {0.5f, 960, -0.5f, PerformanceControlErrorKind::InvalidScale, "InvalidScale"},
        {0.5f, 960, INFINITY, PerformanceControlErrorKind::InvalidScale, "InvalidScale"},
        {0.5f, 0, 1.0f, PerformanceControlErrorKind::InvalidResolution, "InvalidResolution"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.tpq << " " << c.scale);
        // Each row has to fail, since error() may only be read when no value is held.
        const auto error = new_humanize(1, c.amount, c.tpq, c.scale).error();
        EXPECT_EQ(error.kind, c.error);
        EXPECT_EQ(error.message, c.message);
    }
    // The range follows the scale, 12 ticks at 1 and 24 at 2, and ignores the amount: it is still
    // 24 at amount 0.
    EXPECT_EQ(make(9, 1.0f, 960, 1.0f).timing_range, 12.0);
    EXPECT_EQ(make(9, 0.0f, 960, 2.0f).timing_range, 24.0);
}

TEST(Humanize, AmountZeroAndNoteOffsAreNeverChanged) {
    const auto off = make(5, 0.0f, 960, 2.0f);
    const auto on = make(5, 1.0f, 960, 2.0f);
    // 37 shares no factor with 960, so the samples keep landing on different places within the
    // beat.
    for (std::uint64_t tick = 0; tick < 5000; tick += 37) {
        EXPECT_EQ(humanize_timing_ticks(off, tick, false), 0);
        EXPECT_EQ(humanize_velocity(off, 90, 127, tick, kTagTime, false), 90);
        // In MIDI a note-on with velocity 0 ends the note, so raising it would start a sound.
        EXPECT_EQ(humanize_velocity(on, 0, 127, tick, kTagTime, false), 0);
        EXPECT_EQ(humanize_velocity(on, 90, 0, tick, kTagTime, false), 90);  // cap 0
    }
}

TEST(Humanize, OffsetsStayInRangeAndVelocitiesInMidiRange) {
    const auto h = make(0xC0FFEE, 1.0f, 960, 2.0f);  // timing range 24 ticks
    bool saw_floor = false, saw_ceiling = false;
    for (std::uint64_t tick = 0; tick < 20000; ++tick) {
        const auto offset = humanize_timing_ticks(h, tick, false);
        // ASSERT ends the test at the first bad tick instead of reporting up to 20000 failures.
        ASSERT_LE(std::abs(offset), 24);
        const auto low = humanize_velocity(h, 1, 127, tick, stream_tag("KICK"), false);
        const auto high = humanize_velocity(h, 127, 127, tick, stream_tag("KICK"), false);
        ASSERT_EQ(low, 1);  // spread of velocity 1 is 0
        ASSERT_GE(high, 127 - 31);
        ASSERT_LE(high, 127);
        // Velocity 8 may move by 1 at most when soft.
        const auto soft = humanize_velocity(h, 8, 127, tick, stream_tag("KICK"), true);
        ASSERT_GE(soft, 7);
        ASSERT_LE(soft, 9);
        // Velocity 4 is small enough to move by a single step, so one 3 in the sweep shows that
        // downward changes do occur.
        const auto loud = humanize_velocity(h, 4, 127, tick, stream_tag("SNAR"), false);
        saw_floor |= loud == 3;
        // A result of 127 counts only with a hash above 0.1, which over a spread of 31 would add
        // about 3 and pass the MIDI limit.
        saw_ceiling |= high == 127 && humanize_hash(h.seed, tick, stream_tag("KICK") ^ kTagVelo) > 0.1;
    }
    EXPECT_TRUE(saw_floor);
    EXPECT_TRUE(saw_ceiling);  // positive deltas on 127 stay at 127
}

TEST(Humanize, SameInputsRepeatAndOtherTagsOrTicksDiffer) {
    int same_tag_diff = 0, same_tick_diff = 0;
    for (std::uint64_t tick = 0; tick < 1000; ++tick) {
        const double a = humanize_hash(42, tick, stream_tag("KICK"));
        EXPECT_EQ(a, humanize_hash(42, tick, stream_tag("KICK")));
        ASSERT_GT(a, -1.0);
        ASSERT_LT(a, 1.0);
        // Each comparison adds 0 or 1, so the total of 1000 demanded below allows no equal pair.
        // The inputs are fixed, so the outcome cannot vary between runs.
        same_tag_diff += a != humanize_hash(42, tick, stream_tag("SNAR"));
        same_tick_diff += a != humanize_hash(42, tick + 1, stream_tag("KICK"));
    }
    EXPECT_EQ(same_tag_diff, 1000);
    EXPECT_EQ(same_tick_diff, 1000);
}

}  // namespace
}  // namespace rhythm
