// The brand plate: the model name's face and case per role, the identity it comes from, and the
// texts and rules it paints.
#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "player_kit/panel/brand_plate.hpp"
#include "player_kit/panel/finish.hpp"

namespace {

using player::session::PartRole;
namespace pt = player_kit::panel_testing;

// Only the drum role changes the name, and only its ASCII letters: "Vantle band é" becomes "VANTLE
// BAND é", with the two UTF-8 bytes of é left alone. The other three roles must return the
// identity's text unchanged, so a case conversion that touched non-ASCII bytes, or ran for every
// role, fails here.
TEST(BrandPlate, DrumsWriteTheModelNameInCapitalsAndKeepOtherScripts) {
    struct Case {
        PartRole role;
        std::string_view family;
        std::string name;
    };
    const Case cases[] = {{PartRole::Keys, "serif", "Vantle band \u00e9"},
                          {PartRole::Bass, "script", "Vantle band \u00e9"},
                          {PartRole::Drums, "digital", "VANTLE BAND \u00e9"},
                          {PartRole::Guitar, "barlow", "Vantle band \u00e9"}};
    for (const Case& c : cases) {
        player_kit::PlayerView view = pt::view_of(c.role);
        view.identity.display_name = "Vantle band \u00e9";
        EXPECT_EQ(player_kit::brand_font_family(c.role), c.family);
        EXPECT_EQ(player_kit::brand_model_name(view), c.name);
    }
}

TEST(BrandPlate, NameSubtitleAndAccentComeFromTheIdentity) {
    player_kit::PlayerView view;
    // The three bytes of the colour all differ, so a swap of red and blue cannot pass unnoticed.
    player_kit::set_view_identity(view, {"Tessaly", "TS-1", 0x336699});
    EXPECT_EQ(view.identity.display_name, "Tessaly");
    EXPECT_EQ(view.identity.model_code, "TS-1");
    EXPECT_EQ(view.accent, gui::Color32::from_rgb(0x99, 0x66, 0x33));  // bytes red, green, blue from the low end
}

TEST(BrandPlate, PaintsNameShadowMarkAndSubtitleWithRulesWhereTheyFit) {
    struct Case {
        float width;
        std::size_t rules;
    };
    // The texts and the rules share what is left to the right of about 101, and the rules need 2 ×
    // (32 + 5) = 74 points. A width of 340 leaves about 239, so they are painted; 170 leaves about
    // 69, so none may appear while all four texts still do.
    for (const Case c : {Case{340.0f, 4}, Case{170.0f, 0}}) {
        SCOPED_TRACE(c.width);
        player_kit::PlayerView view = pt::view_of(PartRole::Guitar);
        // An accent of its own lets the loop below tell the rules from other line segments by
        // stroke colour alone.
        view.accent = gui::Color32::from_rgb(1, 200, 3);
        gui::testing::UiHarness h;
        pt::install_fonts(h);
        // H = 86: the texts start at 1.66 × 0.71 × H ≈ 101 and the rules need xc ± 32 ± 5 inside.
        h.run([&](gui::Ui& ui) { player_kit::paint_brand_plate(ui, {{0, 0}, {c.width, 86}}, view); });
        std::vector<gui::Color32> texts;
        std::size_t rules = 0;
        for (const auto& s : h.log().shapes()) {
            if (s.kind == gui::ShapeKind::Text) texts.push_back(s.fill);
            if (s.kind == gui::ShapeKind::LineSegment && s.stroke.color == view.accent) ++rules;
        }
        // The vector keeps paint order, so the dark shadow has to come before the cream name;
        // painted after it, the shadow would lie on top.
        EXPECT_EQ(texts, (std::vector<gui::Color32>{gui::Color32::from_rgb(0x10, 0x13, 0x12), player_kit::kCream,
                                                    view.accent, player_kit::kCream}));
        EXPECT_EQ(rules, c.rules);
        EXPECT_TRUE(h.problems().empty());
    }
}

}  // namespace
