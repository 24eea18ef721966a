/*
 * Checks a notice row from three sides: the pure width and colour functions, and the shapes that a
 * drawn row leaves in the harness log. The first two tests need no UI and compare results with
 * fixed numbers or with mixes of theme colours. The last two run one frame each time, with the row
 * in a child region whose corner is at (20, 20), and then read positions from the log in paint
 * order: badge tile, icon, texts. The action callback counts its calls, which shows whether the
 * row asked for it.
 */
#include "dravo/components/notice_row.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "dravo/theme/color_mix.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using dravo::NoticeTone;

// The text column is the row less the badge and the action, with a floor of 32. For Neutral with
// an action at 436 and spacing 8: the row is 436 - 36 = 400, the badge takes 2 * 8 + 44 = 60, the
// action 30 + 8 = 38, leaving 302. At 100 the same sum gives 64 - 60 - 38 = -34, so the floor
// applies.
TEST(NoticeRow, RowAndTextColumnWidths) {
    struct Case {
        float available, spacing;
        NoticeTone tone;
        bool action;
        float row, text;
    };
    const Case cases[] = {
        {436, 8, NoticeTone::Plain, false, 400, 400},           // plain: W - 36, no badge space
        {436, 8, NoticeTone::Plain, true, 400, 362},            // the action takes 30 + s
        {436, 8, NoticeTone::Warning, false, 400, 340},         // a badge takes 2s + 44
        {436, 8, NoticeTone::Neutral, true, 400, 302},
        {436, 0, NoticeTone::Error, true, 400, 326},
        {100, 8, NoticeTone::Accent, true, 64, 32},             // never under 32
        {10, 8, NoticeTone::Plain, false, 40, 32},              // the row never under 40
        {std::numeric_limits<float>::quiet_NaN(), 8, NoticeTone::Plain, false, 40, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available << " s=" << c.spacing << " tone " << int(c.tone)
                                        << (c.action ? " action" : ""));
        EXPECT_FLOAT_EQ(dravo::notice_row_width(c.available), c.row);
        EXPECT_FLOAT_EQ(dravo::notice_text_width(c.available, c.spacing, c.tone, c.action), c.text);
    }
}

TEST(NoticeRow, BadgeColoursPerToneAndTheme) {
    for (const bool dark : {true, false}) {
        const dravo::Theme t = dark ? dravo::dark_theme() : dravo::light_theme();
        const auto neutral = dravo::notice_badge_colors(t, NoticeTone::Neutral);
        EXPECT_EQ(neutral.icon, t.text_muted);
        EXPECT_EQ(neutral.fill, dark ? dravo::mix_color(t.surface, t.surface_raised, 0.55f) : t.surface);
        EXPECT_EQ(neutral.border, t.border);
        const gui::Color32 tones[] = {t.accent_strong, t.success, t.warning, t.error};
        // Casts 1 to 4 straight to NoticeTone, so the tones array must follow the enumerator
        // order; a reordered enum would compare a badge with another tone's colour.
        for (int k = 1; k <= 4; ++k) {
            const auto c = dravo::notice_badge_colors(t, NoticeTone(k));
            EXPECT_EQ(c.icon, tones[k - 1]);
            EXPECT_EQ(c.fill, dravo::mix_color(t.surface, tones[k - 1], dark ? 0.15f : 0.09f));
            EXPECT_EQ(c.border, dravo::mix_color(t.border, tones[k - 1], dark ? 0.34f : 0.24f));
        }
    }
}

TEST(NoticeRow, BadgeTileOnlyWithRoundedCornersAndColumnOfItsWidth) {
    for (const bool square : {false, true}) {
        SCOPED_TRACE(square ? "square" : "rounded");
        gui::testing::UiHarness h;
        const dravo::Theme theme = dravo::dark_theme();
        dravo::apply_theme(theme, h.ctx(), square);
        dravo::Notice notice{dravo::IconId::Warning, NoticeTone::Warning, true, "Plug-in not found",
                             "Install it, then look again."};
        int actions = 0;
        gui::Rect row;
        h.run([&](gui::Ui& ui) {
            // The corner at (20, 20) fixes the numbers below: a 34-point badge ends at 20 + 34 =
            // 54 and has its centre at 20 + 17 = 37.
            gui::Ui frame = ui.child({{20, 20}, {800, 600}});
            row = dravo::show_notice_row(frame, 436, notice, theme, [&](gui::Ui& area) {
                ++actions;
                area.allocate_space({30, 30});
            });
        });
        ASSERT_TRUE(h.problems().empty());
        EXPECT_EQ(actions, 1);
        EXPECT_FLOAT_EQ(row.width(), 400);
        const auto& shapes = h.log().shapes();
        const auto colors = dravo::notice_badge_colors(theme, NoticeTone::Warning);
        // Index of the first icon shape: 0 with square corners, where no tile is painted, and 1
        // after the tile otherwise.
        std::size_t first_icon = 0;
        if (!square) {
            ASSERT_FALSE(shapes.empty());
            EXPECT_EQ(shapes[0].rect, (gui::Rect{{20, 20}, {54, 54}}));
            EXPECT_EQ(shapes[0].radius, gui::CornerRadius::same(8));
            EXPECT_EQ(shapes[0].fill, colors.fill);
            EXPECT_EQ(shapes[0].stroke, (gui::Stroke{1.0f, colors.border}));
            first_icon = 1;
        }
        // The icon within the 16.5-point square around the badge centre (37, 37); then the texts.
        std::size_t i = first_icon;
        // An icon may consist of several shapes, so the loop takes everything up to the first text
        // and leaves i on the title. The half point on each side is tolerance.
        for (; i < shapes.size() && shapes[i].kind != gui::ShapeKind::Text; ++i) {
            EXPECT_GE(shapes[i].rect.min.x, 37 - 8.25f - 0.5f);
            EXPECT_LE(shapes[i].rect.max.x, 37 + 8.25f + 0.5f);
            EXPECT_TRUE(shapes[i].fill == colors.icon || shapes[i].stroke.color == colors.icon);
        }
        // Without this the loop above would pass even if no icon had been drawn.
        EXPECT_GT(i, first_icon);
        ASSERT_EQ(shapes.size() - i, 2u);  // title and description
        const float s = h.ctx().style()->spacing.item_spacing.x;
        // Left edge, 34-point badge, the style's item spacing and 8 more points give the start of
        // the text column.
        EXPECT_FLOAT_EQ(shapes[i].rect.min.x, 20 + 34 + s + 8);
        EXPECT_LE(shapes[i].rect.max.x, 20 + 34 + s + 8 + dravo::notice_text_width(436, s, NoticeTone::Warning, true));
    }
}

TEST(NoticeRow, PlainToneHasNoBadgeAndNoActionWithoutTheFlag) {
    gui::testing::UiHarness h;
    const dravo::Theme theme = dravo::light_theme();
    // The flag is false and there is no description, so although a callback is passed it must not
    // run, and the title is the only shape expected.
    dravo::Notice notice{dravo::IconId::Info, NoticeTone::Plain, false, "Saved", std::nullopt};
    int actions = 0;
    h.run([&](gui::Ui& ui) {
        gui::Ui frame = ui.child({{20, 20}, {800, 600}});
        dravo::show_notice_row(frame, 300, notice, theme, [&](gui::Ui&) { ++actions; });
    });
    EXPECT_EQ(actions, 0);
    ASSERT_EQ(h.log().shapes().size(), 1u);
    EXPECT_EQ(h.log().shapes()[0].kind, gui::ShapeKind::Text);
    // With no badge the text starts at the frame's own left edge.
    EXPECT_FLOAT_EQ(h.log().shapes()[0].rect.min.x, 20);
}

}  // namespace
