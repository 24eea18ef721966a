// The single-line editor's code-point limit, its Enter report, CJK glyphs merged into ImGui's
// font while typing, and the input method's composition.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/single_line_edit.hpp"
#include "gui/testing/ui_harness.hpp"
#include "support/testing/reference_tool.hpp"

namespace {

using gui::Id;
using gui::Key;
using gui::testing::UiHarness;

// Read from the system, not from the repository, and needed only by the test that types a
// character the default fonts lack.
constexpr const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

struct Field {
    UiHarness h;
    std::string text;
    // Read by the callback in each pass, so a test can change a limit after construction and it
    // holds from the next pass on.
    gui::SingleLineEditOptions options;
    gui::Response r;
    int enter_reports = 0;
    Field() {
        h.set_ui([this](gui::Ui& ui) {
            ui.add_space(20);
            r = gui::single_line_edit(ui, Id::from("field"), text, options);
            enter_reports += r.lost_focus_with_enter;
        });
        h.frame();
    }
    // A failed ASSERT leaves this helper but not the test that called it, which then carries on
    // without focus.
    void focus() {
        gui::Vec2 c = r.rect.center();
        h.move(c.x, c.y).press().release().run_until_idle();
        ASSERT_TRUE(r.has_focus);
    }
};

TEST(TextEditor, TheLimitCountsCodePointsAndCutsAtABoundary) {
    // In the third case the input is 1 + 2 + 3 + 4 + 1 bytes. The first four code points are kept,
    // the fourth as the three-byte U+FFFD, which makes 9 bytes, and z is cut as the fifth. A limit
    // of 0 means no limit.
    struct Case {
        const char* typed;
        std::size_t limit;
        const char* kept;
    } cases[] = {
        {"简体中文x", 4, "简体中文"},   // 12 bytes kept, not 4
        {"abcdef", 4, "abcd"},
        {"aé简𝄞z", 4, "aé简\xEF\xBF\xBD"},  // ImGui stores beyond-BMP as U+FFFD: still one code point
        {"中文", 0, "中文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Field f;
        f.options.char_limit = c.limit;
        f.focus();
        f.h.text(c.typed).run_until_idle();
        EXPECT_EQ(f.text, c.kept);
        // The first text arrives over the limit in one go; this one arrives at a field that is
        // already full.
        f.h.text("y").run_until_idle();
        EXPECT_EQ(f.text, c.limit == 0 ? std::string(c.kept) + "y" : std::string(c.kept)) << "the limit still holds";
    }
}

TEST(TextEditor, APasteIsCutToTheLimitToo) {
    Field f;
    f.options.char_limit = 4;
    f.h.ctx().interaction().set_clipboard_source([] { return std::string("简体中文x"); });
    f.focus();
    f.h.key(Key::V, gui::Modifiers::ctrl_only()).run_until_idle();
    EXPECT_EQ(f.text, "简体中文");
}

// With no clipboard source (an embedded editor has no system clipboard) a paste reads the
// context's own last copy.
TEST(TextEditor, WithoutAClipboardSourceAPasteReadsTheLastCopy) {
    Field f;
    f.focus();
    f.h.text("Am7").run_until_idle();
    f.h.key(Key::A, gui::Modifiers::ctrl_only()).run_until_idle();
    f.h.key(Key::C, gui::Modifiers::ctrl_only()).run_until_idle();
    // End drops the selection and puts the caret after Am7. Without it the paste would replace the
    // selected text and the result would be Am7 once.
    f.h.key(Key::End).run_until_idle();
    f.h.key(Key::V, gui::Modifiers::ctrl_only()).run_until_idle();
    EXPECT_EQ(f.text, "Am7Am7");
}

TEST(TextEditor, EnterThenFocusLossReportsOnce) {
    Field f;
    f.focus();
    f.h.text("ok").run_until_idle();
    f.h.key(Key::Enter).run_until_idle();
    EXPECT_EQ(f.enter_reports, 1);
    EXPECT_FALSE(f.r.has_focus);
    f.h.frame();
    // The field has already lost focus through Enter; a later click elsewhere must not report the
    // same edit again.
    f.h.move(600, 600).press().release().run_until_idle();
    EXPECT_EQ(f.enter_reports, 1) << "reported once";
    // A click elsewhere ends an edit without Enter: no report.
    f.focus();
    f.h.move(600, 600).press().release().run_until_idle();
    EXPECT_FALSE(f.r.has_focus);
    EXPECT_EQ(f.enter_reports, 1);
}

TEST(TextEditor, ACjkCharacterOutsideTheInitialBakeRendersWithinTwoFrames) {
    TESSALY_REQUIRE_REFERENCE(std::filesystem::exists(kCjkFont), kCjkFont);
    std::ifstream in(kCjkFont, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Field f;
    gui::FontDefinitions defs = gui::FontDefinitions::defaults();
    // Last priority makes the font a fallback, so characters the default fonts have still come
    // from them.
    defs.add("cjk", gui::FontData::from_bytes(std::move(bytes)), gui::kProportional, gui::FontPriority::Last);
    f.h.ctx().set_fonts(std::move(defs));
    f.h.frame();
    f.focus();
    const char32_t ideograph = U'\u9F98';  // 龘: in no initial range
    // Were the glyph present already, the loop below would not run and the test would prove
    // nothing about late baking.
    ASSERT_FALSE(f.h.ctx().fonts().stock_has_glyph(ideograph));
    // Only queued here; the loop runs the frames, so it can count them.
    f.h.text("\xE9\xBE\x98");
    int frames = 0;
    bool atlas_sent = false;
    while (frames < 2 && !f.h.ctx().fonts().stock_has_glyph(ideograph)) {
        const gui::FrameOutput& out = f.h.frame();
        ++frames;
        // Gathered over the frames, since each frame's delta lists only the textures sent with
        // that frame.
        for (const gui::ImageSet& set : out.textures_delta.set) atlas_sent |= set.id == gui::TextureId::font_atlas();
    }
    EXPECT_TRUE(f.h.ctx().fonts().stock_has_glyph(ideograph)) << "after " << frames << " frames";
    EXPECT_LE(frames, 2);
    EXPECT_TRUE(atlas_sent) << "the renderer gets the atlas with the new glyph";
    EXPECT_EQ(f.text, "\xE9\xBE\x98");
}

TEST(TextEditor, TheCompositionShowsUnderlinedAtTheCaret) {
    Field f;
    f.focus();
    f.h.text("ab").run_until_idle();
    f.h.event(gui::ImePreedit{"ni"}).run_until_idle();
    EXPECT_EQ(f.h.ctx().interaction().ime_preedit(), "ni");
    EXPECT_EQ(f.text, "ab") << "the composition is not yet text";
    // The underline: a line under the field's text, right of the caret.
    bool underline = false;
    // The bound of 8 points past the field's left edge shows that the line starts after the typed
    // ab and not at the field's border.
    for (const gui::ShapeRecord& s : f.h.log().shapes())
        underline |= s.kind == gui::ShapeKind::LineSegment && s.rect.min.x > f.r.rect.min.x + 8.0f &&
                     s.rect.min.y > f.r.rect.min.y;
    EXPECT_TRUE(underline);
    // Text from the input method commits the composition: the preedit empties and the characters
    // enter the string.
    f.h.text("你").run_until_idle();
    EXPECT_EQ(f.h.ctx().interaction().ime_preedit(), "");
    EXPECT_EQ(f.text, "ab你");
}

}  // namespace
