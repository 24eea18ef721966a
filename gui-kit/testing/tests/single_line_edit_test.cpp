/*
 * Tests the one-line text field as part of a form: how it gains and gives up focus, which key
 * presses and text it takes, and how it colours its text. The UI callback passes the tests' own
 * strings to the field, which edits them in place, so the checks read those strings directly.
 * Drawing order matters, because input consumed by a widget or by the callback is gone for
 * whatever is drawn later in the pass.
 */
#include "gui/single_line_edit.hpp"

#include <string>

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Id;
using gui::Key;
using gui::testing::UiHarness;

// A button, then a field, then a second field: Tab walks through all three.
struct Form {
    UiHarness h;
    std::string name, code;
    gui::Response button, name_r, code_r;
    // Makes the callback swallow Space before either field is drawn, as a shortcut handler placed
    // above them would.
    bool consume_space = false;
    Form() {
        h.set_ui([this](gui::Ui& ui) {
            button = gui::interact(ui, {{10, 10}, {90, 40}}, Id::from("ok"), gui::Sense::click_only());
            if (consume_space) ui.ctx().interaction().consume_key({}, Key::Space);
            ui.add_space(40);
            name_r = gui::single_line_edit(ui, Id::from("name"), name);
            gui::SingleLineEditOptions limited;
            limited.char_limit = 3;
            limited.desired_width = 120;
            code_r = gui::single_line_edit(ui, Id::from("code"), code, limited);
        });
        h.frame();
    }
    void type(const std::string& s) {
        // Goes byte by byte, so it suits ASCII only. The key is A whatever the character; the text
        // event carries what gets typed.
        for (char c : s) h.key_down(Key::A).text(std::string(1, c)).key_up(Key::A).run_until_idle();
    }
};

TEST(SingleLineEdit, TabJoinsTheFieldAndTypedTextArrives) {
    Form f;
    f.h.key(Key::Tab).run_until_idle();
    EXPECT_TRUE(f.button.has_focus);
    f.h.key(Key::Tab).run_until_idle();
    EXPECT_TRUE(f.name_r.has_focus);
    f.type("hi");
    // Four bytes of UTF-8 go in and the three bytes of U+FFFD are stored, so what comes back is
    // not what was sent.
    f.h.text("😀").run_until_idle();
    EXPECT_EQ(f.name, "hi\xEF\xBF\xBD") << "beyond the basic plane ImGui gets U+FFFD";
    f.h.key(Key::Tab).run_until_idle();
    EXPECT_TRUE(f.code_r.has_focus);
    f.type("abcdef");
    EXPECT_EQ(f.code, "abc") << "the character limit holds";
    f.h.key(Key::Tab).run_until_idle();
    // The button has the focus now, so this letter must reach neither string.
    f.type("x");
    EXPECT_EQ(f.code, "abc");
    EXPECT_EQ(f.name, "hi\xEF\xBF\xBD");
    EXPECT_TRUE(f.button.has_focus) << "Tab wrapped to the button";
}

TEST(SingleLineEdit, EscapeEndsTheEditAndSurrendersFocus) {
    Form f;
    f.h.key(Key::Tab).key(Key::Tab).run_until_idle();
    ASSERT_TRUE(f.name_r.has_focus);
    f.h.key(Key::Escape).run_until_idle();
    EXPECT_FALSE(f.name_r.has_focus);
    f.type("z");
    EXPECT_EQ(f.name, "");
}

TEST(SingleLineEdit, AConsumedSpaceNeverTypesIntoTheField) {
    Form f;
    f.h.key(Key::Tab).key(Key::Tab).run_until_idle();
    // The first Space is consumed and the second is not. One blank at the end shows that consuming
    // the key also dropped the text event sent with it.
    f.consume_space = true;
    f.h.key_down(Key::Space).text(" ").key_up(Key::Space).run_until_idle();
    f.consume_space = false;
    f.h.key_down(Key::Space).text(" ").key_up(Key::Space).run_until_idle();
    EXPECT_EQ(f.name, " ");
}

TEST(SingleLineEdit, AFocusedFieldKeepsItsSpaceFromWidgetsDrawnAfterIt) {
    UiHarness h;
    std::string text;
    bool seen_after = false;
    h.set_ui([&](gui::Ui& ui) {
        gui::single_line_edit(ui, Id::from("field"), text);
        // Accumulated with or, since several passes run and the key press need not show in the
        // last of them.
        seen_after = seen_after || ui.ctx().interaction().key_pressed(Key::Space);
    });
    h.frame();
    h.key(Key::Space).run_until_idle();
    EXPECT_TRUE(seen_after) << "without focus the field leaves Space alone";
    h.ctx().interaction().request_focus(Id::from("field"));
    h.frame();
    h.run_until_idle();
    // The unfocused part left this true, so it is cleared before the second press.
    seen_after = false;
    h.key_down(Key::Space).text(" ").key_up(Key::Space).run_until_idle();
    EXPECT_FALSE(seen_after);
    EXPECT_EQ(text, " ");
}

TEST(SingleLineEdit, TheTextTakesItsOwnColourWhenGiven) {
    // Textures count as white in the harness, so a glyph's quad samples as its text colour.
    const auto green_along_the_text = [](std::optional<gui::Color32> colour) {
        UiHarness h;
        std::string text = "WWWWWWWW";
        gui::SingleLineEditOptions options;
        options.text_color = colour;
        options.desired_width = 300;
        gui::Response r;
        h.set_ui([&](gui::Ui& ui) { r = gui::single_line_edit(ui, Id::from("field"), text, options); });
        h.frame();
        h.frame();
        int green = 0;
        // Walks the middle of the field in steps of half a point, about 600 samples at a width of
        // 300.
        for (float x = r.rect.min.x; x < r.rect.max.x; x += 0.5f) {
            const auto s = h.sample({x, r.rect.center().y});
            green += s.g > 0.9f && s.r < 0.1f && s.b < 0.1f;
        }
        return green;
    };
    // The second call is the control: with no colour given there must be no green, so the samples
    // in the first come from the text.
    EXPECT_GT(green_along_the_text(gui::Color32::from_rgb(0, 255, 0)), 10);
    EXPECT_EQ(green_along_the_text(std::nullopt), 0);
}

TEST(SingleLineEdit, APressOnTheFieldFocusesIt) {
    Form f;
    gui::Vec2 c = f.name_r.rect.center();
    f.h.move(c.x, c.y).press().release().run_until_idle();
    EXPECT_TRUE(f.name_r.has_focus);
    f.type("q");
    EXPECT_EQ(f.name, "q");
    // While being edited, the field tells the platform where the input method should place its
    // window.
    EXPECT_TRUE(f.h.output().platform.ime_rect.has_value());
}

}  // namespace
