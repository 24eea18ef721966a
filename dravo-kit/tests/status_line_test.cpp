/*
 * Checks a one-line status row, from its arithmetic up to its painted shapes, together with the
 * clipped label and the title block. Layout and text rules are tested by calling free functions
 * with plain numbers and strings. Painting is tested through StatusScene, which shows a line in a
 * harness for one frame and then reads the shape log, the accessibility tree and the repaint
 * causes that the frame left behind. Expected widths are measured with the context's own fonts, so
 * the checks don't depend on fixed glyph sizes.
 */
#include "dravo/components/status_line.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dravo/text/text_rows.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/font_set.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using dravo::StatusKind;

// The vertical middle is (50 + 79) / 2 = 64.5, the line on which text, disc and icon are expected.
const gui::Rect kRow{{100, 50}, {500, 79}};  // 400 x 29

// The caption takes at most half the row, and the gap is 8 or whatever is left. The message starts
// 14 points in for Plain and 26 for the badge kinds, which also stop 8 points earlier on the
// right: 500 − 100 − 8 − 8 = 384. A badge is 34 points (26 + 8) wider than its message, up to what
// caption and gap leave: 34 + 50 = 84 fits, while 34 + 900 is held to 400 − 108 = 292. In the
// narrow rows that leaves 17 points, where no badge is drawn, and 23, where one is.
TEST(StatusLineLayout, CaptionShareGapMessageAreaAndBadge) {
    struct Case {
        const char* what;
        gui::Rect row;
        StatusKind kind;
        float caption_width, message_width;
        // Expected results, in the order of the checks below; the two widths above are the natural
        // text widths passed in.
        float c, g, left, right, badge;
        bool has_badge, cut;
    };
    const Case cases[] = {
        {"caption cut to half the row", kRow, StatusKind::Plain, 300, 50, 200, 8, 114, 292, 0, false, false},
        {"empty caption: no share, no gap", kRow, StatusKind::Plain, 0, 50, 0, 0, 114, 500, 0, false, false},
        {"badge kinds inset 26 and stop 8 short", kRow, StatusKind::Accent, 100, 50, 100, 8, 126, 384, 84, true, false},
        {"badge grows with the message up to the room", kRow, StatusKind::Error, 100, 900, 100, 8, 126, 384, 292, true,
         true},
        {"caption wider than the row leaves a 0 gap", {{0, 0}, {10, 29}}, StatusKind::Plain, 40, 1, 5, 5, 14, 0, 0, false,
         true},
        // 50 wide, caption 25 + gap 8: the badge could take 17 points only, so none is drawn, and
        // the message still starts at min.x + 26.
        {"narrow warning row shows no badge", {{0, 0}, {50, 29}}, StatusKind::Warning, 50, 30, 25, 8, 26, 9, 17, false,
         true},
        {"21 points of badge is enough", {{0, 0}, {62, 29}}, StatusKind::Warning, 31, 30, 31, 8, 26, 15, 23, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dravo::StatusLineLayout l = dravo::status_line_layout(c.row, c.kind, c.caption_width, c.message_width);
        EXPECT_FLOAT_EQ(l.caption, c.c);
        EXPECT_FLOAT_EQ(l.gap, c.g);
        EXPECT_FLOAT_EQ(l.message_left, c.left);
        EXPECT_FLOAT_EQ(l.message_right, c.right);
        // The right edge can fall left of the start in a narrow row, as with 0 and 14 in the
        // 10-point one; the room is then 0, not negative.
        EXPECT_FLOAT_EQ(l.message_room, std::max(c.right - c.left, 0.0f));
        EXPECT_FLOAT_EQ(l.badge, c.badge);
        EXPECT_EQ(l.has_badge, c.has_badge);
        EXPECT_EQ(l.message_cut, c.cut);
    }
}

// Empty parts are skipped before joining, so no separator stands next to nothing. A caption given
// outright wins over the parts, which are still set when "given" is expected.
TEST(StatusLineText, CaptionPartsAndHoverText) {
    dravo::StatusLine line;
    line.message = "Rendering";
    line.caption_parts = {"48 kHz", "", "256 frames"};
    EXPECT_EQ(dravo::status_caption(line), "48 kHz \u00B7 256 frames");
    line.caption_parts = {"", "only", ""};
    EXPECT_EQ(dravo::status_caption(line), "only");
    line.caption = "given";
    EXPECT_EQ(dravo::status_caption(line), "given");

    // The flag says whether the message was cut. Without a detail, hover text is offered only for
    // a cut message, since an uncut one can already be read in full; with a detail it is offered
    // either way.
    EXPECT_EQ(dravo::status_hover_text(line, false), std::nullopt);
    EXPECT_EQ(dravo::status_hover_text(line, true), "Rendering");
    line.detail = "2 of 4 parts";
    EXPECT_EQ(dravo::status_hover_text(line, false), "Rendering\n2 of 4 parts");
    EXPECT_EQ(dravo::status_hover_text(line, true), "Rendering\n2 of 4 parts");
}

struct StatusScene {
    gui::testing::UiHarness h;
    gui::Rect area = kRow;
    // The scene keeps drawing the line in later frames (pointer moves, the hover delay), so
    // the response lives as long as the scene does.
    gui::Response last;
    // Applies the theme to the context but draws nothing yet. show() takes the theme again for the
    // line itself, so callers pass the same one to both.
    explicit StatusScene(bool dark = true) {
        dravo::apply_theme(dark ? dravo::dark_theme() : dravo::light_theme(), h.ctx(), false);
    }
    // The line and theme are captured by value because the harness runs the callback again in
    // later frames, after the caller's objects may have changed or gone. The area is read through
    // `this`, so a test sets it before calling.
    gui::Response show(const dravo::StatusLine& line, const dravo::Theme& theme) {
        h.set_ui([this, line, theme](gui::Ui& ui) {
            gui::Ui strip = ui.child(area);
            last = dravo::show_status_line(strip, line, theme);
        });
        h.frame();
        // Makes each call of show() a check as well, which is all that the test of degenerate rows
        // relies on.
        EXPECT_TRUE(h.problems().empty());
        return last;
    }
    // Returns copies in paint order, so the result stays usable after another frame is drawn.
    std::vector<gui::ShapeRecord> of(gui::ShapeKind kind) const {
        std::vector<gui::ShapeRecord> out;
        for (const auto& s : h.log().shapes())
            if (s.kind == kind) out.push_back(s);
        return out;
    }
};

TEST(ShowStatusLine, MarkerAndMessageColourFollowTheKindAndTheme) {
    struct Kind {
        StatusKind kind;
        float mix_dark, mix_light;
    };
    const Kind kinds[] = {{StatusKind::Plain, 0.35f, 0.35f},
                          {StatusKind::Accent, 0.35f, 0.65f},
                          {StatusKind::Success, 0.32f, 0.62f},
                          {StatusKind::Warning, 0.38f, 0.68f},
                          {StatusKind::Error, 0.36f, 0.72f}};
    for (const bool dark : {true, false}) {
        const dravo::Theme theme = dark ? dravo::dark_theme() : dravo::light_theme();
        // Indexed by the kind's integer value, so the order here must match the enum: Plain,
        // Accent, Success, Warning, Error.
        const gui::Color32 slot_of[] = {theme.text_muted, theme.accent_strong, theme.success, theme.warning, theme.error};
        StatusScene s(dark);
        for (const Kind& k : kinds) {
            SCOPED_TRACE(testing::Message() << "kind " << int(k.kind) << (dark ? " dark" : " light"));
            dravo::StatusLine line;
            line.kind = k.kind;
            line.message = "Ready";
            const gui::Response r = s.show(line, theme);
            EXPECT_EQ(r.rect, kRow);
            const gui::Color32 slot = slot_of[int(k.kind)];
            const auto texts = s.of(gui::ShapeKind::Text);
            ASSERT_EQ(texts.size(), 1u);
            // The message is not painted in the kind's pure colour but in the text colour mixed
            // towards it, by a share that differs between dark and light for all kinds but Plain.
            EXPECT_EQ(texts[0].fill, dravo::mix_color(theme.text, slot, dark ? k.mix_dark : k.mix_light));
            EXPECT_FLOAT_EQ(texts[0].rect.min.x, kRow.min.x + (k.kind == StatusKind::Plain ? 14.0f : 26.0f));
            EXPECT_FLOAT_EQ((texts[0].rect.min.y + texts[0].rect.max.y) / 2, 64.5f);
            const auto discs = s.of(gui::ShapeKind::Circle);
            const auto rects = s.of(gui::ShapeKind::Rect);
            if (k.kind == StatusKind::Plain) {
                ASSERT_EQ(discs.size(), 1u);
                // The disc has radius 3.2 and its centre 3.5 points inside the row's left edge.
                EXPECT_EQ(discs[0].rect, (gui::Rect{{103.5f - 3.2f, 64.5f - 3.2f}, {103.5f + 3.2f, 64.5f + 3.2f}}));
                EXPECT_EQ(discs[0].fill, theme.text_muted);
                EXPECT_TRUE(rects.empty());
                continue;
            }
            // The badge comes first; the icon's own shapes follow it.
            ASSERT_FALSE(rects.empty());
            const float m = s.h.ctx().fonts().text_width("Ready", {11.5f, std::string(gui::kProportional)});
            // The badge is 21 points high around the middle line, 54..75, and as wide as the
            // measured message plus 34.
            EXPECT_EQ(rects[0].rect, (gui::Rect{{100, 54}, {100 + 34 + m, 75}}));
            EXPECT_EQ(rects[0].radius, gui::CornerRadius::same(6));
            EXPECT_EQ(rects[0].fill, slot.gamma_multiply(dark ? 0.14f : 0.11f));
            EXPECT_EQ(rects[0].stroke, (gui::Stroke{1.0f, slot.gamma_multiply(dark ? 0.36f : 0.32f)}));
            EXPECT_EQ(rects[0].stroke_kind, gui::StrokeKind::Inside);
            // Starts inside out, so that the first shape's rectangle replaces all four sides and
            // later ones can only widen the box.
            gui::Rect icon{{1e9f, 1e9f}, {-1e9f, -1e9f}};
            int icon_shapes = 0;
            const auto& shapes = s.h.log().shapes();
            ASSERT_EQ(shapes[0], rects[0]);
            for (std::size_t i = 1; i < shapes.size(); ++i) {
                const gui::ShapeRecord& sh = shapes[i];
                if (sh.kind == gui::ShapeKind::Text) continue;
                ++icon_shapes;
                icon = {{std::min(icon.min.x, sh.rect.min.x), std::min(icon.min.y, sh.rect.min.y)},
                        {std::max(icon.max.x, sh.rect.max.x), std::max(icon.max.y, sh.rect.max.y)}};
            }
            // Needed before the bounds: with no icon shape the box would still be inside out and
            // would pass all four checks below.
            EXPECT_GT(icon_shapes, 0);
            // The icon must fit a box of 13 points centred 13 points into the row, with half a
            // point of tolerance on each side.
            EXPECT_GE(icon.min.x, 113 - 6.5f - 0.5f);
            EXPECT_LE(icon.max.x, 113 + 6.5f + 0.5f);
            EXPECT_GE(icon.min.y, 64.5f - 6.5f - 0.5f);
            EXPECT_LE(icon.max.y, 64.5f + 6.5f + 0.5f);
        }
    }
}

TEST(ShowStatusLine, RowHeightAccessibilityAndCaption) {
    StatusScene s;
    s.area = {{0, 600}, {300, 620}};  // only 20 points left
    dravo::StatusLine line;
    line.message = "Device unavailable";
    line.caption_parts = {"48 kHz", "", "256"};
    line.key = 7;
    const gui::Response r = s.show(line, dravo::dark_theme());
    EXPECT_EQ(r.rect, (gui::Rect{{0, 600}, {300, 620}}));
    EXPECT_NE(s.h.a11y().find(gui::Role::Label, "Device unavailable"), nullptr);
    const gui::AccessNode* caption = s.h.a11y().find(gui::Role::Label, "48 kHz \u00B7 256");
    ASSERT_NE(caption, nullptr);
    const float d = s.h.ctx().fonts().text_width("48 kHz \u00B7 256", {11.0f, std::string(gui::kMonospace)});
    // The caption is set against the row's right edge, and its left edge follows from the measured
    // width.
    EXPECT_FLOAT_EQ(caption->rect.max.x, 300.0f);
    EXPECT_NEAR(caption->rect.min.x, 300.0f - d, 1e-3f);
    // The caption's area keeps its id wherever the row is drawn, and another key gives another.
    const gui::Id first = caption->id;
    s.area = {{40, 100}, {500, 129}};
    s.show(line, dravo::dark_theme());
    EXPECT_EQ(s.h.a11y().find(gui::Role::Label, "48 kHz \u00B7 256")->id, first);
    line.key = 8;
    s.show(line, dravo::dark_theme());
    EXPECT_NE(s.h.a11y().find(gui::Role::Label, "48 kHz \u00B7 256")->id, first);
}

TEST(ShowStatusLine, CutMessageEndsInEllipsisInsideItsAreaAndOffersHoverText) {
    struct Case {
        const char* message;
        std::optional<std::string> detail;
        bool hover_text;
    };
    const std::string long_message(80, 'W');
    const Case cases[] = {{"Ready", std::nullopt, false}, {"Ready", "all parts done", true},
                          {long_message.c_str(), std::nullopt, true}};
    StatusScene s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Takes the pointer away first, so that resting on the row in the previous case does not
        // carry over into this one.
        s.h.pointer_gone().frame();
        s.area = {{0, 0}, {240, 29}};
        dravo::StatusLine line;
        line.kind = StatusKind::Error;
        line.message = c.message;
        line.detail = c.detail;
        line.caption = "v1.0";
        s.show(line, dravo::dark_theme());
        const auto texts = s.of(gui::ShapeKind::Text);
        ASSERT_EQ(texts.size(), 2u);  // caption, message
        const gui::ShapeRecord& msg = texts[1];
        const float c_width = s.h.ctx().fonts().text_width("v1.0", {11.0f, std::string(gui::kMonospace)});
        // From the row's 240 points come off the caption, the 8-point gap and the 8 points a badge
        // keeps free at its right end.
        const float right = 240 - c_width - 8 - 8;
        EXPECT_LE(msg.clip.max.x, right + 1e-3f);
        EXPECT_GE(msg.clip.min.x, 26.0f);
        EXPECT_LE(msg.rect.max.x, right + 1e-3f);
        const bool cut = std::string(c.message) == long_message;
        // A cut message is laid out as its fitting head and the mark.
        EXPECT_EQ(msg.points < std::string(c.message).size(), cut);
        // Resting on the row books the hover text's delay only when there is a text to show.
        s.h.move(120, 14).frame();
        s.h.frame();
        bool delay = false;
        // The pending delay shows up as a named repaint cause, so the test can tell that hover
        // text is coming without waiting for it to appear.
        for (const auto& cause : s.h.output().repaint_causes) delay |= cause.cause == "hover text delay";
        EXPECT_EQ(delay, c.hover_text);
    }
}

TEST(ShowStatusLine, DegenerateRowsAndTextsDrawSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In turn: an empty row, an inverted one, one with a NaN edge, one endlessly wide, one
    // narrower than the marker's inset, and the whole plane. Each is tried with the disc and with
    // a badge, and with texts long enough to need cutting in an ordinary row.
    const gui::Rect areas[] = {{{0, 0}, {0, 0}},       {{10, 10}, {5, 40}},       {{nan, 0}, {100, 29}},
                               {{0, 0}, {inf, 29}},     {{0, 0}, {3, 29}},         {{-inf, -inf}, {inf, inf}}};
    StatusScene s;
    for (const gui::Rect& area : areas) {
        for (const StatusKind kind : {StatusKind::Plain, StatusKind::Warning}) {
            s.area = area;
            dravo::StatusLine line;
            line.kind = kind;
            line.message = std::string(200, 'x');
            line.caption = std::string(300, 'y');
            s.show(line, dravo::dark_theme());
        }
    }
}

TEST(ClippedLabel, EndsInEllipsisAndPaintsNothingOutsideItsRect) {
    gui::testing::UiHarness h;
    const gui::Rect rect{{40, 40}, {120, 60}};
    const std::string text = "A caption much longer than its eighty points";
    const gui::Color32 ink{255, 255, 255, 255};
    h.run([&](gui::Ui& ui) {
        // White ink on black lets the red channel alone tell whether a sampled point has been
        // painted.
        ui.painter().rect_filled({{0, 0}, {200, 100}}, {}, gui::Color32{0, 0, 0, 255});
        gui::Ui area = ui.child({{30, 30}, {400, 70}});  // wider than the rect: the rect cuts it
        area.add_space(10);
        dravo::show_clipped_label(area, rect, text, {14.0f, std::string(gui::kProportional)}, ink);
    });
    ASSERT_TRUE(h.problems().empty());
    // The width of 90 is 10 more than the rect's own, so a text laid out to it can pass the rect's
    // edge; the clip, checked below, has to hold it in.
    const auto galley = h.ctx().fonts().layout(text, {14.0f, std::string(gui::kProportional)}, gui::TextWrap::Elide, 90);
    EXPECT_TRUE(galley->text.ends_with(gui::kEllipsis));
    const gui::ShapeRecord& label = h.log().shapes().back();
    EXPECT_EQ(label.kind, gui::ShapeKind::Text);
    EXPECT_EQ(label.points, galley->text.size());
    EXPECT_EQ(label.clip, rect);
    // Some ink inside; none on a ring of points just outside the rect.
    float inside = 0;
    for (float x = 41; x < 120; x += 1) inside = std::max(inside, h.sample({x, 50}).r);
    EXPECT_GT(inside, 0.5f);
    // The samples lie 1.5 points outside the rect and half a point apart, first above and below
    // it, then at its left and right.
    for (float x = 0; x < 200; x += 0.5f)
        for (const float y : {38.5f, 61.5f}) EXPECT_EQ(h.sample({x, y}).r, 0.0f) << x << "," << y;
    for (float y = 30; y < 70; y += 0.5f)
        for (const float x : {38.5f, 121.5f}) EXPECT_EQ(h.sample({x, y}).r, 0.0f) << x << "," << y;
}

TEST(TitleBlock, FixedWidthWrappedTitleAndSmallerDescription) {
    gui::testing::UiHarness h;
    const gui::Color32 title_ink{250, 250, 250, 255};
    const gui::Color32 desc_ink{150, 150, 150, 255};
    const std::string title = "Plug-in not found in any of the folders searched";
    const std::string desc = "Install it, then look again.";
    for (const auto& description : {std::optional<std::string>{}, std::optional<std::string>{desc}}) {
        gui::Rect block;
        h.run([&](gui::Ui& ui) {
            gui::Ui column = ui.child({{20, 20}, {900, 600}});
            block = dravo::show_title_block(column, 160, title, description, title_ink, desc_ink);
        });
        ASSERT_TRUE(h.problems().empty());
        const std::string family(gui::kProportional);
        const auto t = h.ctx().fonts().layout(title, {15.5f, family}, gui::TextWrap::Wrap, 160);
        // Makes sure the title really wraps; with a single row the height check would say nothing
        // about wrapping.
        EXPECT_GT(t->row_count(), 1u);
        float height = t->size.y;
        if (description) height += 2 + h.ctx().fonts().layout(desc, {12.0f, family}, gui::TextWrap::Wrap, 160)->size.y;
        // The block is exactly 160 wide whatever the text needs, and its height is the title's
        // plus, with a description, 2 points and the description's.
        EXPECT_EQ(block, (gui::Rect{{20, 20}, {180, 20 + height}}));
        const auto& shapes = h.log().shapes();
        ASSERT_EQ(shapes.size(), description ? 2u : 1u);
        EXPECT_EQ(shapes[0].fill, title_ink);
        EXPECT_EQ(shapes[0].rect.size().y, t->size.y);
        if (description) {
            EXPECT_EQ(shapes[1].fill, desc_ink);
            EXPECT_FLOAT_EQ(shapes[1].rect.min.y, shapes[0].rect.max.y + 2);
        }
    }
    // A short title still takes the whole width; a width that is no width takes nothing.
    gui::Rect block, none;
    h.run([&](gui::Ui& ui) {
        block = dravo::show_title_block(ui, 300, "Hi", std::nullopt, title_ink, desc_ink);
        // A NaN width must give an empty block instead of spreading into the layout.
        none = dravo::show_title_block(ui, std::numeric_limits<float>::quiet_NaN(), "Hi", std::nullopt, title_ink,
                                       desc_ink);
    });
    EXPECT_FLOAT_EQ(block.width(), 300);
    EXPECT_FLOAT_EQ(none.width(), 0);
}

}  // namespace
