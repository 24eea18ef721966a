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
    f.h.text("😀").run_until_idle();
    EXPECT_EQ(f.name, "hi\xEF\xBF\xBD") << "beyond the basic plane ImGui gets U+FFFD";
    f.h.key(Key::Tab).run_until_idle();
    EXPECT_TRUE(f.code_r.has_focus);
    f.type("abcdef");
    EXPECT_EQ(f.code, "abc") << "the character limit holds";
    f.h.key(Key::Tab).run_until_idle();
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
    f.consume_space = true;
    f.h.key_down(Key::Space).text(" ").key_up(Key::Space).run_until_idle();
    f.consume_space = false;
    f.h.key_down(Key::Space).text(" ").key_up(Key::Space).run_until_idle();
    EXPECT_EQ(f.name, " ");
}

TEST(SingleLineEdit, APressOnTheFieldFocusesIt) {
    Form f;
    gui::Vec2 c = f.name_r.rect.center();
    f.h.move(c.x, c.y).press().release().run_until_idle();
    EXPECT_TRUE(f.name_r.has_focus);
    f.type("q");
    EXPECT_EQ(f.name, "q");
    EXPECT_TRUE(f.h.output().platform.ime_rect.has_value());
}

}  // namespace
