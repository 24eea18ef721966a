// The gallery's kit pages run headless.
#include "kit_gallery/pages.hpp"

#include <gtest/gtest.h>

#include "dravo/fonts/fonts.hpp"
#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/theme/theme.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "gui/containers.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"

#include <string>
#include <vector>

namespace {

// The fonts as the gallery and the program install them.
void install_fonts(gui::Context& ctx) {
    // The kit's fonts go in first, then the characters of the program's own catalogue are
    // preloaded, as its texts may need some that the kit's do not.
    dravo::install_kit_fonts(ctx);
    dravo::preload_glyphs(ctx, dravo::catalogue_code_points(player_kit::app_catalogue_data()));
}

// Gathers the texts of all languages into one string and checks it against three font families at
// both scales, so a glyph missing from just one combination is caught.
TEST(CataloguePage, EveryTextOfBothCataloguesHasBakedGlyphs) {
    std::string texts;
    for (const dravo::Language language : dravo::kAllLanguages) {
        for (const auto& e : dravo::kit_catalogue_data().file_rows(language)) texts += e.text;
        for (const auto& e : player_kit::app_catalogue_data().file_rows(language)) texts += e.text;
        texts += dravo::language_display_name(language);
    }
    for (const float ppp : {1.0f, 2.0f}) {
        gui::testing::UiHarness h;
        // The scale is set before the first frame so that the atlas is baked for it.
        h.input().viewport.pixels_per_point = ppp;
        install_fonts(h.ctx());
        // An empty frame bakes the atlas without drawing text, so the glyphs found below come from
        // preloading and not from a text that asked for them.
        h.run([](gui::Ui&) {});
        for (const std::string_view f : {gui::kProportional, dravo::kButtonFamily, dravo::kEmphasisFamily})
            EXPECT_TRUE(dravo::missing_glyphs(h.ctx(), f, texts).empty()) << f << " at " << ppp;
    }
}

// Showing the catalogues in any language never sends the atlas back for more glyphs.
TEST(CataloguePage, CyclingAllLanguagesDemandsNoGlyphs) {
    gui::testing::UiHarness h;
    install_fonts(h.ctx());
    h.run([](gui::Ui&) {});
    for (const dravo::Language language : dravo::kAllLanguages) {
        SCOPED_TRACE(static_cast<int>(language));
        h.run([&](gui::Ui& ui) {
            gui::central_panel(ui, {}, {}, [&](gui::Ui& body) { kit_gallery::draw_catalogue_page(body, language); });
        });
        // One harness serves all the languages in turn, and the trace names the language after
        // which a glyph was first wanted.
        EXPECT_FALSE(h.ctx().fonts().needs_rebuild(1.0f));
        EXPECT_TRUE(h.problems().empty());
    }
}

TEST(KitTitleBar, CloseIsReportedAndTheBandMovesTheWindow) {
    gui::testing::UiHarness h;
    bool closed = false;
    // The flag is overwritten on every frame, so it holds only the latest answer. It has to be
    // read right after the release, before another frame runs.
    h.set_ui([&](gui::Ui& ui) { closed = kit_gallery::draw_kit_title_bar(ui, dravo::Language::English, "Tessaly"); });
    h.frame();
    // The close disc is the last of the group at the right of the 44-point strip (margin 12).
    h.move(1080 - 12 - 55 + 6.5f + 42, 22).frame();
    // The pointer now rests at x 1061.5, from 1080 - 12 - 55 + 6.5 + 42.
    h.press().frame();
    h.release().frame();
    EXPECT_TRUE(closed);
    h.move(400, 20).frame();
    h.press().frame();
    h.move(460, 40).frame();
    // Dragging the band 60 points right and 20 down with the button held must give exactly one
    // command in this frame, and no other beside it.
    EXPECT_EQ(h.output().platform.viewport_commands,
              (std::vector<gui::ViewportCommand>{{gui::ViewportCommand::Kind::BeginMove}}));
}

}  // namespace

namespace {

TEST(IconsPage, DrawsEveryIconTwiceAndTheStatusRows) {
    gui::testing::UiHarness h;
    install_fonts(h.ctx());
    dravo::apply_theme(dravo::dark_theme(), h.ctx(), false);
    h.run([](gui::Ui& ui) {
        gui::central_panel(ui, {}, {}, [&](gui::Ui& body) { kit_gallery::draw_icons_page(body); });
    });
    EXPECT_TRUE(h.problems().empty());
    std::size_t icon_shapes = 0;
    // Text and meshes are left out, and whatever else the page draws is counted. The bound below
    // is a floor of 460 shapes, since one icon may take several.
    for (const auto& s : h.log().shapes())
        if (s.kind != gui::ShapeKind::Text && s.kind != gui::ShapeKind::Mesh) ++icon_shapes;
    EXPECT_GT(icon_shapes, 2u * 230u);
    EXPECT_NE(h.a11y().find(gui::Role::Label, "Status line of kind 3"), nullptr);
    EXPECT_NE(h.a11y().find(gui::Role::Other, "Busy"), nullptr);
}

// The studio page: Tab reaches the first knob, the arrows and End step it and Tab moves on.
TEST(StudioPage, KnobsTakeTheFocusAndStepFromTheKeyboard) {
    gui::testing::UiHarness h;
    h.set_ui([](gui::Ui& ui) { gui::central_panel(ui, {}, {}, [](gui::Ui& body) { kit_gallery::draw_studio_page(body); }); });
    h.frame();
    // These ids must match the ones the page builds: the name, the knob's index from 0 and then
    // "value" for the stored number.
    const gui::Id first = gui::Id::from("studio-knob").with(std::uint64_t{0});
    // A missing value reads as -1, which none of the expected values equals, so it fails as a
    // plain mismatch.
    auto value = [&] { return h.ctx().memory().get_temp<float>(first.with("value")).value_or(-1.0f); };
    EXPECT_FLOAT_EQ(value(), 0.2f);
    h.key(gui::Key::Tab).run_until_idle();
    EXPECT_EQ(h.ctx().interaction().focused(), first);
    h.key(gui::Key::ArrowUp).run_until_idle();
    // An arrow key steps by 0.01, and with Shift by a fifth of that: 0.2 goes to 0.21, then down
    // by 0.002 to 0.208.
    EXPECT_FLOAT_EQ(value(), 0.21f);
    h.key(gui::Key::ArrowDown, gui::Modifiers::shift_only()).run_until_idle();
    EXPECT_FLOAT_EQ(value(), 0.208f);
    h.key(gui::Key::End).run_until_idle();
    EXPECT_FLOAT_EQ(value(), 1.0f);
    // Stepping must leave the focus where it was, or the next Tab would not land on the second
    // knob.
    EXPECT_EQ(h.ctx().interaction().focused(), first);
    h.key(gui::Key::Tab).run_until_idle();
    EXPECT_EQ(h.ctx().interaction().focused(), gui::Id::from("studio-knob").with(std::uint64_t{1}));
    EXPECT_TRUE(h.problems().empty());
}

}  // namespace

namespace {

// The menus page delivers a row chosen by keys once, in the frame it is chosen.
TEST(MenusPage, AChoiceByKeyboardIsDeliveredOnce) {
    gui::testing::UiHarness h;
    dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
    std::vector<std::string> choices;
    // Each frame that returns a choice adds an entry, so a choice delivered twice would make the
    // list too long for the comparison below.
    h.set_ui([&](gui::Ui& ui) {
        if (auto c = kit_gallery::draw_menus_page(ui)) choices.push_back(*c);
    });
    h.frame();
    h.click(*h.a11y().find(gui::Role::Button, "File"));
    // Three Downs reach the row whose submenu Right opens, then Down and Enter choose inside it.
    // The sequence depends on the order of the rows, so a row added above shifts the result.
    // Running until idle after each key gives a repeated delivery the frames in which to show
    // itself.
    for (const gui::Key k : {gui::Key::ArrowDown, gui::Key::ArrowDown, gui::Key::ArrowDown, gui::Key::ArrowRight,
                             gui::Key::ArrowDown, gui::Key::Enter})
        h.key(k).run_until_idle();
    EXPECT_EQ(choices, std::vector<std::string>{"take-2"});
    // With the "New" row gone, the choice has also closed the menu.
    EXPECT_EQ(h.a11y().find(gui::Role::Button, "New"), nullptr);
}

}  // namespace
