// Bass tablature placement: labels sit just right of their notes, push each other along a string,
// and give up (so the lane falls back to glyphs) rather than overlap or leave the page.
#include <gtest/gtest.h>

#include "display_fixture.hpp"
#include "player_kit/display/tablature.hpp"

namespace {

using namespace player_kit;
using display_testing::ScoreBuilder;
using player::session::PartRole;

constexpr float kDigit = 7.0f;

// A 16-beat page 640 points wide from x = 0: one point is 24 ticks.
RhythmLane lane_over(player::parts::SharedScore score) {
    return RhythmLane{std::move(score), {{0, 0}, {640, 80}}, 0, 16 * display_testing::kBeat, 0, {}};
}

std::optional<std::vector<TabLabel>> layout(ScoreBuilder builder) {
    const RhythmLane lane = lane_over(display_testing::shared(builder, 16 * display_testing::kBeat));
    return layout_bass_tab(lane.score->notes, {{0, 30}, {640, 78}}, kDigit, lane);
}

std::uint64_t at_x(float x) { return std::uint64_t(x * 24.0f); }

TEST(BassTab, LabelsStartTwoPointsRightOfTheirNotes) {
    const auto labels = layout(std::move(ScoreBuilder(PartRole::Bass, display_testing::bars(16))
                                             .note(at_x(100), at_x(120), 40, 90, 0, 5)
                                             .note(at_x(100), at_x(120), 45, 90, 1, 12)));
    ASSERT_TRUE(labels);
    ASSERT_EQ(labels->size(), 2u);
    // One digit: 7 + 3.65 wide from x + 2; two digits: 14 + 3.65.
    EXPECT_FLOAT_EQ((*labels)[0].centre_x, 102.0f + 10.65f / 2.0f);
    EXPECT_FLOAT_EQ((*labels)[0].width, 10.65f);
    EXPECT_FLOAT_EQ((*labels)[1].centre_x, 102.0f + 17.65f / 2.0f);
    EXPECT_EQ((*labels)[1].fret, 12);
}

TEST(BassTab, CrowdedLabelsOnOneStringPushLeftUntilTheyLeaveThePage) {
    // Notes at x = 2 and 8 on one string: the later label holds the earlier one to its left.
    // Fret 3 labels still fit right of x0; fret 12 labels are too wide and the layout fails.
    const auto narrow = layout(std::move(ScoreBuilder(PartRole::Bass, display_testing::bars(16))
                                             .note(at_x(2), at_x(6), 43, 90, 0, 3)
                                             .note(at_x(8), at_x(20), 43 + 1, 90, 0, 4)));
    ASSERT_TRUE(narrow);
    EXPECT_NEAR((*narrow)[0].centre_x, 3.6f + 10.65f / 2.0f, 1e-4);
    EXPECT_NEAR((*narrow)[1].centre_x, 14.25f + 10.65f / 2.0f, 1e-4);

    EXPECT_FALSE(layout(std::move(ScoreBuilder(PartRole::Bass, display_testing::bars(16))
                                      .note(at_x(2), at_x(6), 52, 90, 0, 12)
                                      .note(at_x(8), at_x(20), 53, 90, 0, 13))));
    // The same two labels on different strings do not meet.
    EXPECT_TRUE(layout(std::move(ScoreBuilder(PartRole::Bass, display_testing::bars(16))
                                     .note(at_x(2), at_x(6), 52, 90, 0, 12)
                                     .note(at_x(8), at_x(20), 57, 90, 1, 12))));
}

TEST(BassTab, NotesOffTheFourStringsOrTheFretboardHaveNoTab) {
    struct Case {
        const char* name;
        std::uint8_t lane;
        int fret;
    };
    const Case cases[] = {{"no fret", 0, -1}, {"string 7", 7, 3}, {"string 4", 4, 3}, {"fret 25", 0, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(layout(std::move(ScoreBuilder(PartRole::Bass, display_testing::bars(16))
                                          .note(at_x(100), at_x(120), 40, 90, 0, 5)
                                          .note(at_x(300), at_x(320), 40, 90, c.lane, c.fret))));
    }
    EXPECT_TRUE(layout(std::move(ScoreBuilder(PartRole::Bass, display_testing::bars(16)).note(at_x(100), at_x(120), 64, 90, 3, 24))));
}

TEST(BassTab, MetricsFollowTheNoteArea) {
    struct Case {
        float height;
        float spacing;
        float font;
    };
    // Spacing (h - 12) / 3 within 6.8..13; font spacing + 2.65 within 10.5..13.5.
    const Case cases[] = {{31, 6.8f, 10.5f}, {42, 10.0f, 12.65f}, {80, 13.0f, 13.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const TabMetrics m = tab_metrics(10.0f, 10.0f + c.height);
        EXPECT_FLOAT_EQ(m.spacing, c.spacing);
        EXPECT_FLOAT_EQ(m.font_size, c.font);
    }
}

}  // namespace
