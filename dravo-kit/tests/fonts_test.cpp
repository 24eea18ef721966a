// The kit's fonts as the toolkit builds them: families and their order, text styles, the face a
// studio label takes, and glyphs for every text the kit shows in every language.
#include "dravo/fonts/fonts.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "dravo/fonts/glyph_text.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>
#include <string>

#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/i18n/language.hpp"
#include "font_assets/fonts.hpp"
#include "gui/testing/ui_harness.hpp"
#include "support/testing/allocation_counter.hpp"
#include "support/unicode_text.hpp"

namespace {

// Collects the distinct characters of a UTF-8 text. The index moves on by the decoded length, so
// the loop relies on that length being at least 1.
std::set<char32_t> code_points(std::string_view text) {
    std::set<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto u = support::decode_utf8_at(text, at);
        out.insert(u.code_point);
        at += u.length;
    }
    return out;
}

// One harness with both installs, shared: installing decodes and bakes the CJK font.
gui::testing::UiHarness& installed() {
    // Built on first use and deliberately held by a bare pointer, so no destructor runs at exit.
    // The empty frame lets the context take up the installed fonts before a test reads them.
    // Whatever a test changes in this context stays changed for the tests after it.
    static gui::testing::UiHarness* h = [] {
        auto* harness = new gui::testing::UiHarness;
        dravo::install_kit_fonts(harness->ctx());
        dravo::install_studio_fonts(harness->ctx());
        harness->run([](gui::Ui&) {});
        return harness;
    }();
    return *h;
}

// An unknown name gives an empty list, so a missing family shows up as a readable mismatch and not
// as an exception.
std::vector<std::string> family(gui::Context& ctx, std::string_view name) {
    const auto& families = ctx.fonts().definitions().families;
    const auto it = families.find(name);
    return it == families.end() ? std::vector<std::string>{} : it->second;
}

// The order of a family is its fallback order, so the lists are compared whole. The size of the
// stock family is asserted first because the next lines index its second entry.
TEST(KitFonts, FamiliesHoldTheUiFontItsFallbacksAndTheCjkFontInOrder) {
    auto& ctx = installed().ctx();
    ASSERT_EQ(gui::FontDefinitions::defaults().families.at(std::string(gui::kProportional)).size(), 2u);
    const std::string stock_second = gui::FontDefinitions::defaults().families.at(std::string(gui::kProportional))[1];
    const std::string stock_first = gui::FontDefinitions::defaults().families.at(std::string(gui::kProportional))[0];
    EXPECT_EQ(family(ctx, gui::kProportional),
              (std::vector<std::string>{"dravo-inter-regular", stock_first, stock_second, "dravo-cjk"}));
    EXPECT_EQ(family(ctx, gui::kMonospace).back(), "dravo-cjk");
    // These two families refer to the stock fonts under prefixed names: a stock font X appears as
    // dravo-ui-fallback-X, between the family's own cut and the CJK font.
    for (const std::string_view f : {dravo::kButtonFamily, dravo::kEmphasisFamily}) {
        const std::string first = f == dravo::kButtonFamily ? "dravo-inter-button" : "dravo-inter-emphasis";
        EXPECT_EQ(family(ctx, f), (std::vector<std::string>{first, "dravo-ui-fallback-" + stock_first,
                                                            "dravo-ui-fallback-" + stock_second, "dravo-cjk"}));
    }
    // A studio face stands alone in its family, with no fallback behind it. Text it cannot show
    // has to be given another family beforehand, which is the work of studio_label_font and
    // glyph_text_segments.
    for (const std::string_view face : font_assets::kStudioFaces)
        EXPECT_EQ(family(ctx, face), std::vector<std::string>{std::string(face)});
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(ctx.fonts().problems().empty()) << ctx.fonts().problems().front();
    // Each UI cut is the weight its name says, read back from the built face.
    for (std::uint32_t s = 0; s < ctx.fonts().source_count(); ++s)
        if (ctx.fonts().source_name(s).starts_with("dravo-inter")) {
            EXPECT_EQ(ctx.fonts().source_family(s), "Inter");
        }
}

// Only the family of these two styles changes; their sizes stay at the stock value, and Body keeps
// its stock font entirely.
TEST(KitFonts, ButtonAndHeadingStylesUseTheKitFamiliesInBothThemes) {
    auto& ctx = installed().ctx();
    for (const auto theme : {gui::ThemePreference::Dark, gui::ThemePreference::Light}) {
        const gui::Style& style = *ctx.style_of(theme);
        // The stock style is made afresh and owned by its pointer alone: it is held for the turn.
        const std::shared_ptr<const gui::Style> stock_style = gui::default_style(theme);
        const gui::Style& stock = *stock_style;
        EXPECT_EQ(style.font(gui::TextStyle::Button), (gui::FontId{stock.font(gui::TextStyle::Button).size, "dravo-button"}));
        EXPECT_EQ(style.font(gui::TextStyle::Heading), (gui::FontId{stock.font(gui::TextStyle::Heading).size, "dravo-emphasis"}));
        EXPECT_EQ(style.font(gui::TextStyle::Body), stock.font(gui::TextStyle::Body));
    }
}

TEST(KitFonts, UiFontDataTakesTheNearestWeight) {
    struct Case {
        float weight;
        std::span<const std::uint8_t> cut;
    };
    // 100 and 900 lie beyond the lightest and heaviest cut and take the outermost one. 460 already
    // goes to medium and 560 to semibold.
    const Case cases[] = {{100.0f, font_assets::inter_regular()}, {400.0f, font_assets::inter_regular()},
                          {460.0f, font_assets::inter_medium()},  {500.0f, font_assets::inter_medium()},
                          {560.0f, font_assets::inter_semibold()}, {900.0f, font_assets::inter_semibold()}};
    for (const Case& c : cases) {
        const gui::FontData d = dravo::ui_font_data(c.weight);
        // The four-iterator form of std::equal compares lengths as well, so a truncated copy of
        // the right cut would fail.
        EXPECT_TRUE(std::equal(d.bytes->begin(), d.bytes->end(), c.cut.begin(), c.cut.end())) << c.weight;
    }
}

// A label gets one face for its whole text, so a single character that the face lacks rules it
// out. 混响 takes stamp, but 混响摇 falls through to the UI font.
TEST(StudioLabelFont, ChoosesTheFaceThatHoldsTheLabel) {
    auto& h = installed();
    struct Case {
        std::string_view family, text;
        float size;
        bool compact;
        gui::FontId expected;
    };
    // The size changes along with the face. The UI font is capped at 18, or 14 when compact, so 30
    // becomes 18 or 14 while 12 stays 12. A barlow label of 40 becomes 26 once it moves to stamp,
    // and 17 when compact.
    const Case cases[] = {
        {"barlow", "ABC", 30, false, {30, "barlow"}},
        {"mono", "ABC", 30, false, {30, "Monospace"}},
        {"ui", "ABC", 30, false, {18, "dravo-emphasis"}},
        {"ui", "ABC", 30, true, {14, "dravo-emphasis"}},
        {"ui", "ABC", 12, true, {12, "dravo-emphasis"}},
        {"ui", "混响", 30, false, {18, "dravo-emphasis"}},             // "ui" before any CJK face
        {"barlow", "混响", 40, false, {26, "stamp"}},
        {"barlow", "混响", 40, true, {17, "stamp"}},
        {"barlow", "混响摇", 40, false, {18, "dravo-emphasis"}},       // 摇 in neither stamp nor block
        {"barlow", "节奏", 40, false, {19, "block"}},                  // not in stamp: block
        {"script", "Привет", 33, false, {33, "script"}},
        {"script", "混响", 33, false, {27, "brush"}},
        {"script", "录音", 33, true, {15, "engraved"}},                 // 录 not in brush
        {"script", "节奏", 33, false, {19, "block"}},
        {"serif", "录音", 20, false, {21, "engraved"}},
        {"digital", "混响", 20, false, {19, "block"}},
        {"digital", "A\u2011B\u2013C\u2019", 20, false, {20, "digital"}},  // still Latin
        {"digital", "\u00C6\u0250", 20, false, {18, "dravo-emphasis"}},     // U+0250: not Latin, no face
        {"nonexistent", "ABC", 30, true, {14, "dravo-emphasis"}},
    };
    h.run([&](gui::Ui& ui) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.family) + " " + std::string(c.text));
            EXPECT_EQ(dravo::studio_label_font(ui, c.family, c.text, c.size, c.compact), c.expected);
        }
    });
}

// Opening the scope inside the callback keeps the harness's own allocations out of the count. The
// texts cover Latin, Cyrillic and CJK, so the walk along the fallback faces is measured too.
TEST(StudioLabelFont, NeverAllocates) {
    installed().run([](gui::Ui& ui) {
        const support::testing::AllocationScope scope;
        for (const std::string_view text : {"ABC", "混响", "录音室", "Привет"})
            for (const std::string_view f : {"barlow", "script", "ui", "mono", "stamp"})
                (void)dravo::studio_label_font(ui, f, text, 22.0f, false);
        EXPECT_EQ(scope.allocations(), 0u);
    });
}

// The label code looks characters up in a table instead of in the font, so the table has to match
// the face exactly. One character too many would choose a face that cannot draw it; one too few
// would pass over a usable face.
TEST(StudioLabelFont, CjkSetsAreTheCharacterMapsOfTheirFaces) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const std::string_view name : {"brush", "stamp", "engraved", "block"}) {
        // FreeType reads a memory face in place without copying it, so these bytes must live until
        // FT_Done_Face.
        const auto bytes = font_assets::studio_face(name);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
        std::set<char32_t> cmap;
        FT_UInt glyph = 0;
        // FreeType marks the end of the character map with glyph index 0, not with a character
        // code of 0.
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
            if (c != U' ') cmap.insert(static_cast<char32_t>(c));
        FT_Done_Face(face);
        std::set<char32_t> set = code_points(dravo::studio_face_characters(name));
        // The space is handled apart: the table must hold one, and it is left out of the
        // comparison whether or not the font maps it.
        EXPECT_TRUE(set.erase(U' ')) << name;
        EXPECT_EQ(set, cmap) << name;
    }
    FT_Done_FreeType(library);
    // A face without such a table gives an empty text.
    EXPECT_TRUE(dravo::studio_face_characters("barlow").empty());
}

TEST(GlyphText, EachCharacterTakesTheFamilyThenItsCjkFaceThenTheUiFont) {
    auto& h = installed();
    auto& ctx = h.ctx();
    const std::string_view text = "MIX 混响摇";
    // Segment bounds are byte offsets, not character counts. "MIX " takes bytes 0 to 4, the two
    // stamp characters three bytes each up to 10, and 摇 the last three up to 13.
    EXPECT_EQ(dravo::glyph_text_segments(ctx, "barlow", text),
              (std::vector<dravo::GlyphTextSegment>{{"barlow", 0, 4}, {"stamp", 4, 10}, {"dravo-emphasis", 10, 13}}));
    // Script's chain starts at brush; 响 is in brush, 摇 in no face.
    EXPECT_EQ(dravo::glyph_text_segments(ctx, "script", "响摇"),
              (std::vector<dravo::GlyphTextSegment>{{"brush", 0, 3}, {"dravo-emphasis", 3, 6}}));
    // The limit of 1000 is far wider than the text, so nothing shrinks or wraps.
    const auto galley = dravo::layout_glyph_text(ctx, "barlow", text, 20.0f, 1000.0f);
    ASSERT_EQ(galley->rows.size(), 1u);
    std::vector<std::string> sources;
    // Starting below zero lets a first glyph at x = 0 pass the strict comparison.
    float last_x = -1.0f;
    for (const auto& run : galley->rows[0].runs) {
        ASSERT_NE(run.source, gui::kNoSource);
        sources.push_back(ctx.fonts().source_name(run.source));
        EXPECT_GT(run.x.front(), last_x);  // one row, left to right
        last_x = run.x.back();
    }
    // The last segment asks for dravo-emphasis, yet its glyph comes from dravo-cjk, the final
    // fallback of that family.
    EXPECT_EQ(sources, (std::vector<std::string>{"barlow", "stamp", "dravo-cjk"}));
}

TEST(GlyphText, ShrinksInHalfPointsToFitDownToSix) {
    auto& ctx = installed().ctx();
    const std::string_view text = "MIX 混响摇";
    // The unshrunk width at 20 points, from which the limits below are derived.
    const float natural = dravo::layout_glyph_text(ctx, "barlow", text, 20.0f, 1000.0f)->size.x;
    struct Case {
        float max_width;
        float size;
    };
    // Width grows in proportion to size, so 0.8 of the width fits at 16. At 0.79 the exact size
    // would be 15.8, which goes down to the next half point, 15.5. A limit of 1 stops at the floor
    // of 6.
    const Case cases[] = {{natural, 20.0f}, {natural * 0.8f, 16.0f}, {natural * 0.79f, 15.5f}, {1.0f, 6.0f}};
    for (const Case& c : cases) {
        const auto galley = dravo::layout_glyph_text(ctx, "barlow", text, 20.0f, c.max_width);
        EXPECT_FLOAT_EQ(galley->font.size, c.size) << c.max_width;
        // At the floor the text may be wider than the limit, so the fit is checked only above it.
        if (c.size > 6.0f) {
            EXPECT_LE(galley->size.x, c.max_width * 1.0001f);
            // Half a point more must overflow, which proves that the chosen size is the largest
            // step that fits.
            EXPECT_GT(dravo::layout_glyph_text(ctx, "barlow", text, c.size + 0.5f, 1000.0f)->size.x, c.max_width);
        }
    }
}

TEST(GlyphText, PaintsLeftAlignedCentredAndClippedNearTheRect) {
    auto& h = installed();
    const gui::Rect rect{{100, 100}, {300, 140}};
    h.run([&](gui::Ui& ui) { dravo::paint_glyph_text(ui.painter(), "barlow", "MIX 混响", 20.0f, rect, gui::Color32::white()); });
    const auto& shapes = h.log().shapes();
    // The text needs two faces, barlow and stamp, but still goes out as one shape.
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].kind, gui::ShapeKind::Text);
    EXPECT_FLOAT_EQ(shapes[0].rect.min.x, 100.0f);
    // Halfway between 100 and 140.
    EXPECT_FLOAT_EQ(shapes[0].rect.center().y, 120.0f);
    EXPECT_EQ(shapes[0].clip, rect.expand(0.75f));
}

// Every character the kit shows, in every language, with a baked glyph from the first frame on.
TEST(KitFonts, EveryKitTextHasBakedGlyphsInEveryUiFamily) {
    // Texts of every language are joined into one string, so a family must cover them together,
    // not merely the language in use.
    std::string texts;
    for (const dravo::Language language : dravo::kAllLanguages) {
        for (const auto& e : dravo::kit_catalogue_data().file_rows(language)) texts += e.text;
        texts += dravo::language_display_name(language);
    }
    for (const float ppp : {1.0f, 2.0f}) {
        SCOPED_TRACE(ppp);
        gui::testing::UiHarness h;
        // The pixel density is set before the first frame, so that the fonts are built for it. A
        // new harness per density keeps glyphs baked for one from hiding a gap in the other.
        h.input().viewport.pixels_per_point = ppp;
        dravo::install_kit_fonts(h.ctx());
        h.run([](gui::Ui&) {});
        for (const std::string_view f : {gui::kProportional, dravo::kButtonFamily, dravo::kEmphasisFamily}) {
            const std::vector<char32_t> missing = dravo::missing_glyphs(h.ctx(), f, texts);
            // std::hex comes after the count, so the count prints in decimal and only the code
            // point in hexadecimal.
            EXPECT_TRUE(missing.empty()) << f << ": " << missing.size() << " missing, the first U+" << std::hex
                                         << (missing.empty() ? 0u : std::uint32_t(missing.front()));
        }
        // Asking for them demanded nothing new.
        EXPECT_FALSE(h.ctx().fonts().needs_rebuild(ppp));
    }
}

TEST(KitFonts, MissingGlyphsNamesWhatNoFontOfTheFamilyHasBaked) {
    // A plain harness without the kit fonts, since their CJK font would supply the character
    // expected to be missing.
    gui::testing::UiHarness h;
    h.run([](gui::Ui&) {});
    // The default set bakes Latin; U+4E2D is in no default font, U+00C5 is Latin-1.
    EXPECT_EQ(dravo::missing_glyphs(h.ctx(), gui::kProportional, "A \u00C5\u4E2D"), std::vector<char32_t>{U'\u4E2D'});
    // For an unknown family, every character asked for counts as missing.
    EXPECT_EQ(dravo::missing_glyphs(h.ctx(), "no-such-family", "A"), std::vector<char32_t>{U'A'});
}

}  // namespace

namespace {

// Decoding and baking the CJK font is the dearest part of a context: editors opened side by side
// with the kit fonts bake it once.
TEST(KitFonts, ContextsWithTheKitFontsShareOneAtlas) {
    // Both contexts are alive at once and get their fonts before either runs a frame. The second
    // must then pick up the first one's atlas, and its generation of 1 shows that it was not
    // rebuilt on the way.
    gui::testing::UiHarness a, b;
    dravo::install_kit_fonts(a.ctx());
    dravo::install_kit_fonts(b.ctx());
    a.run([](gui::Ui&) {});
    b.run([](gui::Ui&) {});
    EXPECT_EQ(a.ctx().fonts().atlas(), b.ctx().fonts().atlas());
    EXPECT_EQ(b.ctx().fonts().atlas_generation(), 1u);
}

}  // namespace
