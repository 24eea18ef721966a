// Text layout and painting through the default fonts (the committed DejaVu files).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "gui/context.hpp"
#include "gui/font_set.hpp"
#include "gui/label.hpp"
#include "gui/painter.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using gui::FontId;
using gui::TextWrap;

// Compares the UTF-8 bytes of U+2026, one character; three full stops would not match.
bool ends_with_ellipsis(std::string_view s) { return s.ends_with("\u2026"); }

TEST(Text, HarnessTextUsesTheCommittedDejaVu) {
    gui::testing::UiHarness h;
    gui::FontSet& f = h.ctx().fonts();
    // Fatal, because the next lines ask for sources 0 and 1 by index.
    ASSERT_GE(f.source_count(), 2u);
    EXPECT_EQ(f.source_family(0), "DejaVu Sans");
    EXPECT_EQ(f.source_family(1), "DejaVu Sans Mono");
    EXPECT_TRUE(f.problems().empty());
    // The sharp and flat signs and the arrows the UI font lacks are baked from the start.
    for (char32_t c : {U'\u266F', U'\u266D', U'\u2192', U'\u2026'}) EXPECT_TRUE(f.source_has(0, c)) << int(c);
}

// Sizes are fitted by dividing widths, which works only if layout scales widths exactly and does
// not round glyph advances to whole pixels at each size.
TEST(Text, WidthIsLinearInSizeSoFittedSizesComeOutExactly) {
    gui::testing::UiHarness h;
    gui::FontSet& f = h.ctx().fonts();
    const std::string label = "Reverb pre-delay";
    float w14 = f.text_width(label, FontId{14.0f});
    // Guards the comparisons below: with a width of zero they would hold for any size.
    ASSERT_GT(w14, 50.0f);
    for (float size : {6.0f, 7.0f, 9.917f, 13.0f, 28.0f, 41.5f})
        EXPECT_NEAR(f.text_width(label, FontId{size}), w14 * size / 14.0f, 0.01f) << size;

    // A fitted label shrinks its size by rect width / one-line width, with 6 as the floor.
    auto fit = [&](float rect_w) {
        // For a rectangle half as wide as the text at 14, this gives 14 * 0.5 = 7. A quarter gives
        // 3.5, which the floor raises to 6, so that label no longer fits its rectangle.
        float size = 14.0f * rect_w / f.text_width(label, FontId{14.0f});
        return std::max(6.0f, size);
    };
    EXPECT_NEAR(fit(w14 / 2.0f), 7.0f, 0.01f);
    EXPECT_NEAR(fit(w14 / 4.0f), 6.0f, 0.01f);
    EXPECT_NEAR(f.text_width(label, FontId{fit(w14 / 2.0f)}), w14 / 2.0f, 0.01f);
    // 24 / 2.42 is about 9.917, the same fractional size as in the loop above, here computed and
    // not typed in.
    float two_lines = 24.0f / 2.42f;
    EXPECT_NEAR(two_lines, 9.917f, 0.001f);
    EXPECT_NEAR(f.text_width(label, FontId{two_lines}), w14 * two_lines / 14.0f, 0.01f);
}

TEST(Text, ElidedLabelsFitAndEndInTheMark) {
    gui::testing::UiHarness h;
    gui::FontSet& f = h.ctx().fonts();
    const std::string label = "Overdrive tone stack";
    float full = f.text_width(label, FontId{13.0f});
    // Goes from a width that loses a few letters down to 3 points, where even the mark may not
    // fit.
    for (float max : {full * 0.75f, full * 0.4f, 12.0f, 3.0f}) {
        auto g = f.layout(label, FontId{13.0f}, TextWrap::Elide, max);
        ASSERT_EQ(g->row_count(), 1u);
        EXPECT_TRUE(g->elided);
        EXPECT_TRUE(ends_with_ellipsis(g->text)) << g->text;
        // Nothing but the mark may overflow, and only when not even the mark fits.
        float mark = f.text_width("\u2026", FontId{13.0f});
        EXPECT_LE(g->size.x, std::max(max, mark) + 1e-3f) << max;
    }
    // The extra 0.01 keeps float rounding from eliding a text that fits exactly.
    auto whole = f.layout(label, FontId{13.0f}, TextWrap::Elide, full + 0.01f);
    EXPECT_FALSE(whole->elided);
    EXPECT_EQ(whole->text, label);
    // Eliding keeps one row. The text after the line break is dropped and marked even though 500
    // points would have room for it.
    auto two = f.layout("first\nsecond", FontId{13.0f}, TextWrap::Elide, 500.0f);
    EXPECT_EQ(two->text, "first\u2026");
}

TEST(Text, WrapBreaksAtSpacesAndBetweenIdeographs) {
    gui::testing::UiHarness h;
    gui::FontSet& f = h.ctx().fonts();
    float word = f.text_width("delay", FontId{14.0f});
    // One and a half words of room hold a word and its space but not two words, so three words
    // give three rows.
    auto g = f.layout("delay delay delay", FontId{14.0f}, TextWrap::Wrap, word * 1.5f);
    ASSERT_EQ(g->row_count(), 3u);
    // The space at a break stays on the row it ends, so the row texts joined together give back
    // the original string.
    EXPECT_EQ(g->row_text(0), "delay ");
    EXPECT_EQ(g->row_text(2), "delay");
    for (const gui::GalleyRow& r : g->rows) EXPECT_LE(r.rect.width(), word * 1.5f);

    // CJK: no spaces, yet every row ends between two ideographs and fits.
    const std::string cjk = "混响延迟合唱颤音压缩均衡";
    float one = f.text_width("混", FontId{14.0f});
    ASSERT_GT(one, 0.0f);
    // Room for three and a half ideographs puts three on a row, and the twelve in the string fill
    // four rows.
    auto c = f.layout(cjk, FontId{14.0f}, TextWrap::Wrap, one * 3.5f);
    ASSERT_EQ(c->row_count(), 4u);
    for (std::size_t r = 0; r < c->row_count(); ++r) {
        EXPECT_EQ(c->row_text(r).size(), 9u) << "three whole ideographs of three bytes, row " << r;
        EXPECT_LE(c->rows[r].rect.width(), one * 3.5f);
    }
    // The width is measured to end just after the first ideograph, so the break must fall between
    // the two ideographs and not back at the space.
    auto mixed = f.layout("Gain 增益", FontId{14.0f}, TextWrap::Wrap, f.text_width("Gain 增", FontId{14.0f}) + 0.01f);
    ASSERT_EQ(mixed->row_count(), 2u);
    EXPECT_EQ(mixed->row_text(1), "益");
}

TEST(Text, AGlyphOutsideTheFirstBakeAppearsOnTheNextFrame) {
    gui::testing::UiHarness h;
    // An empty first frame bakes the initial atlas, so that the later frames show only what the
    // rare glyphs cause.
    h.run([](gui::Ui&) {});
    const std::string rare = "\u2200\u2203";  // DejaVu has them; the first bake does not
    auto quads = [&] {
        std::size_t n = 0;
        // A glyph is a quad of two triangles, hence six indices. Filled shapes can use the same
        // texture, so the count means glyphs only because these frames draw nothing but text.
        for (const gui::ClippedPrimitive& p : h.output().primitives)
            if (p.texture == gui::TextureId::font_atlas()) n += p.indices.size() / 6;
        return n;
    };
    auto atlas_sent = [&] {
        for (const gui::ImageSet& s : h.output().textures_delta.set)
            if (s.id == gui::TextureId::font_atlas()) return true;
        return false;
    };
    // This frame finds the glyphs absent and records the demand. The atlas is not rebuilt in the
    // middle of a frame, so nothing is drawn for them yet.
    h.run([&](gui::Ui& ui) { ui.painter().text({10, 10}, rare, FontId{16.0f}, gui::Color32::white()); });
    EXPECT_EQ(quads(), 0u);
    EXPECT_FALSE(atlas_sent());
    h.run([&](gui::Ui& ui) { ui.painter().text({10, 10}, rare, FontId{16.0f}, gui::Color32::white()); });
    EXPECT_TRUE(atlas_sent()) << "texture 0 is re-sent after the rebuild";
    EXPECT_EQ(quads(), 2u);
    EXPECT_TRUE(h.problems().empty());
    // Same text again: the glyphs are in the atlas now, so the texture must not be uploaded a
    // second time.
    h.run([&](gui::Ui& ui) { ui.painter().text({10, 10}, rare, FontId{16.0f}, gui::Color32::white()); });
    EXPECT_FALSE(atlas_sent()) << "no rebuild without new demand";
}

// At two pixels per point a 13-pt label uses the band baked at 26 px: one atlas texel per
// framebuffer pixel, so glyphs come out as sharp as they were baked.
TEST(Text, TheAtlasIsSentWholeWithItsAlphaInAllFourChannels) {
    gui::testing::UiHarness h;
    // The first frame only asks for the glyph; the second one rebuilds the atlas and puts the
    // whole image in its output.
    h.run([](gui::Ui& ui) { ui.painter().text({10, 10}, "\u2200", FontId{16.0f}, gui::Color32::white()); });
    h.run([](gui::Ui& ui) { ui.painter().text({10, 10}, "\u2200", FontId{16.0f}, gui::Color32::white()); });
    // Points into the harness output, so it must be read before another frame replaces that
    // output.
    const gui::ColorImage* atlas = nullptr;
    for (const gui::ImageSet& s : h.output().textures_delta.set)
        if (s.id == gui::TextureId::font_atlas()) atlas = &s.delta.image;
    ASSERT_NE(atlas, nullptr) << "the rebuild sends texture 0";
    const auto size = h.ctx().fonts().atlas_size();
    ASSERT_EQ(atlas->width, std::size_t(size[0]));
    ASSERT_EQ(atlas->height, std::size_t(size[1]));
    // The index arithmetic further down relies on one value per texel with no padding between
    // rows.
    ASSERT_EQ(atlas->pixels.size(), atlas->width * atlas->height);
    std::size_t inked = 0;
    for (std::uint32_t p : atlas->pixels) {
        const std::uint32_t a = p & 0xFF;
        // The four channels hold one value, as in white with premultiplied alpha: coverage 0x80
        // must be stored as 0x80808080.
        ASSERT_EQ(p, a | a << 8 | a << 16 | a << 24);
        inked += a != 0;
    }
    EXPECT_GT(inked, 1000u) << "glyphs were baked into the image";
    const gui::Vec2 white = h.ctx().fonts().white_uv();
    // Turns the 0 to 1 texture coordinate into the texel that contains it; the cast rounds down.
    const auto x = std::size_t(white.x * float(atlas->width)), y = std::size_t(white.y * float(atlas->height));
    // Solid shapes take their colour from this texel, so anything below full white would tint or
    // fade them.
    EXPECT_EQ(atlas->pixels[y * atlas->width + x], 0xFFFFFFFFu);
}

TEST(Text, AtTwoPixelsPerPointGlyphsMapTexelsOneToOne) {
    gui::testing::UiHarness h;
    // Set before the run, because the pass picks its atlas from the pixels per point in the input.
    h.input().viewport.pixels_per_point = 2.0f;
    h.run([](gui::Ui&) {});
    // Taken after the first bake. The letters drawn below belong to that bake, so no rebuild
    // changes the size before it is used.
    const auto atlas = h.ctx().fonts().atlas_size();
    ASSERT_EQ(h.ctx().fonts().pixels_per_point(), 2.0f);
    h.input().viewport.pixels_per_point = 2.0f;
    // The fractional position shows that the one-to-one size does not depend on where the text
    // starts.
    h.run([&](gui::Ui& ui) { ui.painter().text({10.25f, 20.5f}, "HxgW", FontId{13.0f}, gui::Color32::white()); });
    std::size_t quads = 0;
    for (const gui::ClippedPrimitive& p : h.output().primitives) {
        if (p.texture != gui::TextureId::font_atlas()) continue;
        for (std::size_t q = 0; q + 5 < p.indices.size(); q += 6) {
            // Start values beyond any real coordinate, so the first vertex replaces them. The box
            // is built from all six indices, which makes the order of the corners irrelevant.
            gui::Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f}, uv_lo{1e9f, 1e9f}, uv_hi{-1e9f, -1e9f};
            for (std::size_t k = 0; k < 6; ++k) {
                const gui::Vertex& v = p.vertices[p.indices[q + k]];
                lo = {std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y)};
                hi = {std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y)};
                uv_lo = {std::min(uv_lo.x, v.uv.x), std::min(uv_lo.y, v.uv.y)};
                uv_hi = {std::max(uv_hi.x, v.uv.x), std::max(uv_hi.y, v.uv.y)};
            }
            if (uv_hi.x - uv_lo.x < 1e-6f) continue;  // the white texel of a shape
            ++quads;
            // Points times 2 are framebuffer pixels, and the texture span times the atlas size is
            // texels. A glyph 5 points wide covers 10 pixels and must span 10 texels.
            EXPECT_NEAR((hi.x - lo.x) * 2.0f, (uv_hi.x - uv_lo.x) * float(atlas[0]), 1e-3f);
            EXPECT_NEAR((hi.y - lo.y) * 2.0f, (uv_hi.y - uv_lo.y) * float(atlas[1]), 1e-3f);
        }
    }
    // One quad for each letter of HxgW. It also proves that the loop compared something.
    EXPECT_EQ(quads, 4u);
}

TEST(Text, PreloadedCharactersAreBakedFromTheFirstFrame) {
    gui::testing::UiHarness h;
    gui::FontDefinitions defs = gui::FontDefinitions::defaults();
    defs.preload_text = "\u2200\u2203";  // outside the first bake, as the test above shows
    h.ctx().set_fonts(std::move(defs));
    // This is the very first frame. Without the preload it would draw no quads and only record a
    // demand.
    h.run([&](gui::Ui& ui) { ui.painter().text({10, 10}, "\u2200\u2203", FontId{16.0f}, gui::Color32::white()); });
    std::size_t quads = 0;
    for (const gui::ClippedPrimitive& p : h.output().primitives)
        if (p.texture == gui::TextureId::font_atlas()) quads += p.indices.size() / 6;
    EXPECT_EQ(quads, 2u);
}

TEST(Text, GlyphQuadsSitAtExactSubPointPositions) {
    gui::testing::UiHarness h;
    h.run([](gui::Ui&) {});
    auto at = [&](float x) {
        // The height and the letter stay fixed, so the difference between two calls comes from x
        // alone.
        h.run([&](gui::Ui& ui) { ui.painter().text({x, 20.0f}, "H", FontId{13.0f}, gui::Color32::white()); });
        float min_x = 1e9f;
        for (const gui::Vertex& v : h.vertices())
            if (v.uv.x != 0.0f || v.uv.y != 0.0f) min_x = std::min(min_x, v.pos.x);
        return min_x;
    };
    // Snapping to whole pixels would make this difference 0 or 1 at one pixel per point, and
    // slowly moving text would jump.
    EXPECT_NEAR(at(10.25f) - at(10.0f), 0.25f, 1e-4f);
}

// Five fonts are broken in different ways and all placed ahead of the defaults, so the text stays
// readable only if loading skips them and goes on to the next source.
TEST(Text, UnreadableFontsArePassedOver) {
    std::vector<std::uint8_t> dejavu(gui::dejavu_sans_ttf().begin(), gui::dejavu_sans_ttf().end());
    gui::FontDefinitions defs = gui::FontDefinitions::defaults();
    // The first 4000 bytes of a real font: the header looks right but the data it refers to is cut
    // off.
    defs.add("truncated", gui::FontData::from_bytes({dejavu.begin(), dejavu.begin() + 4000}), gui::kProportional,
             gui::FontPriority::First);
    defs.add("noise", gui::FontData::from_bytes(std::vector<std::uint8_t>(5000, 0x5A)), gui::kProportional,
             gui::FontPriority::First);
    defs.add("empty", gui::FontData{}, gui::kProportional, gui::FontPriority::First);
    gui::FontData wrong_face = gui::FontData::from_bytes(dejavu);
    // The bytes are a good font, but no face in them has this family name, so the entry is refused
    // and no other face is put in its place.
    wrong_face.face_family = "Noto Sans CJK SC";
    defs.add("missing-face", wrong_face, gui::kProportional, gui::FontPriority::First);
    // Asks for face index 3 in a file that holds a single face.
    defs.add("bad-index", gui::FontData::from_bytes(dejavu, 3), gui::kProportional, gui::FontPriority::First);
    // A family exists once an entry is registered for it, readable or not; the bytes are judged
    // later, when the context loads the fonts.
    EXPECT_TRUE(defs.family_exists(gui::kProportional));
    EXPECT_FALSE(defs.family_exists("dravo-button"));

    gui::testing::UiHarness h;
    h.ctx().set_fonts(defs);
    h.run([](gui::Ui& ui) { ui.painter().text({4, 4}, "still readable", FontId{13.0f}, gui::Color32::white()); });
    EXPECT_TRUE(h.problems().empty());
    const auto& problems = h.ctx().fonts().problems();
    // One message for each broken entry, while the two default sources are still loaded.
    ASSERT_EQ(problems.size(), 5u);
    EXPECT_EQ(h.ctx().fonts().source_count(), 2u);
    EXPECT_NE(std::find(problems.begin(), problems.end(),
                        "font \"missing-face\" passed over: no face of the family \"Noto Sans CJK SC\" among its 1 faces"),
              problems.end());
    EXPECT_GT(h.ctx().fonts().text_width("still readable", FontId{13.0f}), 0.0f);
}

TEST(Text, FamiliesKeepTheirOrder) {
    gui::FontDefinitions defs;
    gui::FontData d = gui::FontData::from_static(gui::dejavu_sans_ttf());
    defs.add("b", d, "f", gui::FontPriority::Last);
    defs.add("a", d, "f", gui::FontPriority::First);
    defs.add("c", d, "f", gui::FontPriority::Last);
    defs.add("b", d, "f", gui::FontPriority::First);
    // The order goes b, then a b, then a b c. Adding b again as first moves it to the front and
    // leaves no second entry: b a c.
    EXPECT_EQ(defs.families["f"], (std::vector<std::string>{"b", "a", "c"}));
}

}  // namespace

namespace {

TEST(Text, GalleysAreReusedWhileUsedAndDroppedWhenTheFontsChange) {
    gui::testing::UiHarness h;
    gui::FontSet& f = h.ctx().fonts();
    h.run([](gui::Ui&) {});
    const auto first = f.layout("Chorus depth", FontId{13.0f});
    // The results are compared as pointers, so equality means the cached galley itself came back
    // and not merely an equal layout. The next two lines show that size, wrap mode and width
    // belong to the key.
    EXPECT_EQ(f.layout("Chorus depth", FontId{13.0f}), first);
    EXPECT_NE(f.layout("Chorus depth", FontId{14.0f}), first);
    EXPECT_NE(f.layout("Chorus depth", FontId{13.0f}, TextWrap::Elide, 20.0f), first);
    // NaN sizes are laid out as 0 and still found again.
    EXPECT_EQ(f.layout("x", FontId{NAN}), f.layout("x", FontId{NAN}));

    // Asking for the galley during a pass marks it as used, which keeps it for the pass after.
    h.run([&](gui::Ui&) { EXPECT_EQ(f.layout("Chorus depth", FontId{13.0f}), first) << "used last pass"; });
    // Two passes without a request: the first may still keep what the previous pass used, and the
    // second ends its life in the cache.
    h.run([](gui::Ui&) {});
    h.run([](gui::Ui&) {});
    const auto later = f.layout("Chorus depth", FontId{13.0f});
    // first still holds the old galley, so its address cannot have been reused and different
    // pointers really mean a new layout.
    EXPECT_NE(later, first) << "unused for a whole pass: dropped";
    EXPECT_EQ(later->size.x, first->size.x);

    h.ctx().set_fonts(gui::FontDefinitions::defaults());
    EXPECT_NE(f.layout("Chorus depth", FontId{13.0f}), later) << "new fonts: laid out again";
}

}  // namespace

namespace {

TEST(StockText, LabelAndHeadingTakeTheirStyleSizeWrapToTheRegionAndDescribeThemselves) {
    gui::testing::UiHarness h;
    gui::Rect label_rect, wrapped_rect, heading_rect;
    const std::string long_text = "The limiter holds the output below its ceiling at every sample of the block";
    h.set_ui([&](gui::Ui& ui) {
        // The column is 200 wide, from 10 to 210, which is the limit the wrapped label is checked
        // against.
        gui::Ui column = ui.child(gui::Rect{{10, 10}, {210, 600}});
        heading_rect = gui::heading(column, "Output").rect;
        label_rect = gui::label(column, "Ceiling").rect;
        wrapped_rect = gui::label(column, long_text, TextWrap::Wrap).rect;
    });
    h.frame();
    gui::FontSet& f = h.ctx().fonts();
    const gui::Style& style = *h.ctx().style();
    // A label that is not wrapped takes just the width of its text, not that of the column.
    EXPECT_FLOAT_EQ(heading_rect.width(), f.text_width("Output", style.font(gui::TextStyle::Heading)));
    EXPECT_FLOAT_EQ(label_rect.width(), f.text_width("Ceiling", style.font(gui::TextStyle::Body)));
    EXPECT_GT(heading_rect.height(), label_rect.height());
    EXPECT_LT(heading_rect.max.y, label_rect.min.y + 0.01f) << "stacked top-down";
    EXPECT_LE(wrapped_rect.width(), 200.0f);
    // More than two and a half times the single-row label means at least three rows.
    EXPECT_GT(wrapped_rect.height(), 2.5f * label_rect.height()) << "wrapped onto several rows";

    std::vector<std::string> labels;
    for (const gui::AccessNode& n : h.a11y().nodes)
        if (n.info.role == gui::Role::Label) labels.push_back(n.info.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Output", "Ceiling", long_text}));
}

}  // namespace

namespace {

// Contexts with the same fonts at the same pixels per point draw from one atlas.

bool atlas_sent(const gui::FrameOutput& out) {
    for (const gui::ImageSet& s : out.textures_delta.set)
        if (s.id == gui::TextureId::font_atlas()) return true;
    return false;
}

// Null when the frame sent no atlas. Otherwise the result points into out and is valid only as
// long as that output is.
const gui::ColorImage* sent_atlas(const gui::FrameOutput& out) {
    for (const gui::ImageSet& s : out.textures_delta.set)
        if (s.id == gui::TextureId::font_atlas()) return &s.delta.image;
    return nullptr;
}

std::size_t atlas_quads(const gui::FrameOutput& out) {
    std::size_t n = 0;
    for (const gui::ClippedPrimitive& p : out.primitives)
        if (p.texture == gui::TextureId::font_atlas()) n += p.indices.size() / 6;
    return n;
}

// Ink of the atlas image under a glyph's texture rect.
std::uint32_t ink_under(const gui::ColorImage& image, const gui::Rect& uv) {
    std::uint32_t ink = 0;
    // Texture coordinates become texel bounds, rounded down and with the upper bound excluded. One
    // channel is enough, because the four of them are equal.
    const auto x0 = std::size_t(uv.min.x * float(image.width)), x1 = std::size_t(uv.max.x * float(image.width));
    const auto y0 = std::size_t(uv.min.y * float(image.height)), y1 = std::size_t(uv.max.y * float(image.height));
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x) ink += image.pixels[y * image.width + x] & 0xFF;
    return ink;
}

// A pass that draws nothing still chooses and bakes the atlas, which is all that several of these
// tests need.
const auto kEmpty = [](gui::Ui&) {};

TEST(SharedAtlas, ContextsAtOnePixelsPerPointShareOneAtlasBakedOnce) {
    // The count covers the whole process, so the tests compare it with its value at the start and
    // not with zero.
    const std::size_t before = gui::FontSet::shared_atlas_count();
    gui::testing::UiHarness a, b;
    a.run(kEmpty);
    EXPECT_TRUE(atlas_sent(a.output()));
    b.run(kEmpty);
    EXPECT_TRUE(atlas_sent(b.output())) << "each context's renderer gets texture 0";
    EXPECT_EQ(a.ctx().fonts().atlas(), b.ctx().fonts().atlas());
    EXPECT_EQ(b.ctx().fonts().atlas_generation(), 1u) << "baked once";
    EXPECT_EQ(gui::FontSet::shared_atlas_count(), before + 1);
    // Within a quarter of the same pixels per point is the same atlas.
    b.input().viewport.pixels_per_point = 1.1f;
    b.run([](gui::Ui& ui) { ui.painter().text({10, 10}, "Gain", FontId{13.0f}, gui::Color32::white()); });
    EXPECT_EQ(a.ctx().fonts().atlas(), b.ctx().fonts().atlas());
    EXPECT_EQ(b.ctx().fonts().atlas_generation(), 1u);
    // At 1.1 the context stays on the atlas its renderer already has, so a second upload would be
    // wasted.
    EXPECT_FALSE(atlas_sent(b.output()));
    EXPECT_EQ(atlas_quads(b.output()), 4u);
}

TEST(SharedAtlas, AnotherPixelsPerPointGetsItsOwnAndTheLastUserFreesIt) {
    const std::size_t before = gui::FontSet::shared_atlas_count();
    gui::testing::UiHarness a;
    a.run(kEmpty);
    {
        // The inner block ends b early, so the count can be checked once a is the only holder
        // left.
        gui::testing::UiHarness b;
        b.input().viewport.pixels_per_point = 2.0f;
        b.run(kEmpty);
        EXPECT_NE(a.ctx().fonts().atlas(), b.ctx().fonts().atlas());
        EXPECT_EQ(b.ctx().fonts().pixels_per_point(), 2.0f);
        EXPECT_EQ(a.ctx().fonts().pixels_per_point(), 1.0f);
        // One atlas for each pixels per point in use, 1 for a and 2 for b.
        EXPECT_EQ(gui::FontSet::shared_atlas_count(), before + 2);

        // Moving to 2 joins b's atlas; nobody holds the one at 1 any more.
        a.input().viewport.pixels_per_point = 2.0f;
        a.run(kEmpty);
        EXPECT_EQ(a.ctx().fonts().atlas(), b.ctx().fonts().atlas());
        EXPECT_TRUE(atlas_sent(a.output())) << "the atlas at 2 is new to a's renderer";
        EXPECT_EQ(gui::FontSet::shared_atlas_count(), before + 1);
    }
    EXPECT_EQ(gui::FontSet::shared_atlas_count(), before + 1) << "a still holds it";
    a.input().viewport.pixels_per_point = 1.0f;
    // Joins a new atlas at 1 and lets go of the one at 2, so the count stays the same although the
    // atlas is another. A generation of 1 shows that the earlier atlas at 1 was freed and not kept
    // for reuse.
    a.run(kEmpty);
    EXPECT_EQ(a.ctx().fonts().atlas_generation(), 1u) << "a fresh atlas at 1";
    EXPECT_EQ(gui::FontSet::shared_atlas_count(), before + 1);
}

TEST(SharedAtlas, NewFontsInOneContextLeaveTheOtherAlone) {
    gui::testing::UiHarness a, b;
    a.run(kEmpty);
    b.run(kEmpty);
    // A plain pointer, fit for comparing because b holds this atlas throughout the test and its
    // address cannot be reused.
    ImFontAtlas* shared = b.ctx().fonts().atlas();
    const std::size_t baked = b.ctx().fonts().baked_count(0);

    // Starts from empty definitions and not from the defaults, hence the single source checked
    // below.
    gui::FontDefinitions mono;
    mono.add("only-mono", gui::FontData::from_static(gui::dejavu_sans_mono_ttf()), gui::kProportional,
             gui::FontPriority::First);
    a.ctx().set_fonts(std::move(mono));
    a.run([](gui::Ui& ui) { ui.painter().text({10, 10}, "Mono", FontId{13.0f}, gui::Color32::white()); });
    EXPECT_NE(a.ctx().fonts().atlas(), shared);
    EXPECT_TRUE(atlas_sent(a.output()));
    EXPECT_EQ(a.ctx().fonts().source_count(), 1u);

    b.run([](gui::Ui& ui) { ui.painter().text({10, 10}, "Sans", FontId{13.0f}, gui::Color32::white()); });
    EXPECT_EQ(b.ctx().fonts().atlas(), shared);
    EXPECT_FALSE(atlas_sent(b.output()));
    EXPECT_EQ(b.ctx().fonts().source_count(), 2u);
    EXPECT_EQ(b.ctx().fonts().source_family(0), "DejaVu Sans");
    // The number of baked glyphs is unchanged, so the other context's new fonts added nothing to
    // this atlas.
    EXPECT_EQ(b.ctx().fonts().baked_count(0), baked);
    EXPECT_EQ(atlas_quads(b.output()), 4u);

    // The same definitions again: back on the shared atlas.
    a.ctx().set_fonts(gui::FontDefinitions::defaults());
    a.run(kEmpty);
    // The atlas is found by what the definitions contain: a fresh but equal set leads back to the
    // one b kept alive.
    EXPECT_EQ(a.ctx().fonts().atlas(), shared);
}

TEST(SharedAtlas, GlyphsOneContextDemandsReachTheOthersTexture) {
    gui::testing::UiHarness a, b;
    a.run(kEmpty);
    b.run(kEmpty);
    const std::string rare = "\u2200\u2203";  // outside the first bake
    const auto paint = [&](gui::Ui& ui) { ui.painter().text({10, 10}, rare, FontId{16.0f}, gui::Color32::white()); };
    // Records the demand in the shared atlas. Nothing is drawn for it in this frame.
    a.run(paint);
    EXPECT_EQ(atlas_quads(a.output()), 0u);

    // b passes first after the demand: it rebuilds the shared atlas and sends it.
    b.run(kEmpty);
    EXPECT_EQ(b.ctx().fonts().atlas_generation(), 2u);
    // The pointer refers to b's output, so the ink is counted before b runs again.
    const gui::ColorImage* image = sent_atlas(b.output());
    ASSERT_NE(image, nullptr);
    gui::GlyphQuad quad;
    ASSERT_TRUE(b.ctx().fonts().glyph_quad(0, U'\u2200', 16.0f, {0.0f, 0.0f}, quad));
    // More than four fully covered texels' worth of ink, so the glyph's place in the texture is
    // not blank or merely touched by a neighbour.
    EXPECT_GT(ink_under(*image, quad.uv), 255u * 4) << "the glyph is in b's texture";

    // a draws it on its next frame, with the rebuilt texture and without another build.
    a.run(paint);
    EXPECT_TRUE(atlas_sent(a.output()));
    EXPECT_EQ(atlas_quads(a.output()), 2u);
    // Still the second generation: a uploads what b built. Each context tracks for itself which
    // generation its renderer has.
    EXPECT_EQ(a.ctx().fonts().atlas_generation(), 2u);
    b.run(paint);
    EXPECT_FALSE(atlas_sent(b.output()));
    EXPECT_EQ(atlas_quads(b.output()), 2u);
}

TEST(SharedAtlas, NoRebuildUnderAContextInsideItsFrame) {
    // Bare contexts replace the harness here, because one pass has to open and close while another
    // is still running.
    gui::Context outer, inner;
    gui::RawInput in;
    {
        // A whole pass of the outer context first, so that the atlas is baked before the glyph is
        // demanded.
        gui::ContextScope scope(outer);
        outer.begin_pass(in);
        outer.end_pass();
    }
    gui::ContextScope outer_scope(outer);
    in.time = 0.1;
    gui::Ui& ui = outer.begin_pass(in);
    ui.painter().text({10, 10}, "\u2200", FontId{16.0f}, gui::Color32::white());
    {
        // The demand waits: the outer frame still draws with the glyphs as they are.
        gui::ContextScope scope(inner);
        // Starting a pass is where a waiting demand would normally be met. Here the outer frame is
        // still open, and a rebuild could move glyphs it has already placed.
        inner.begin_pass(in).painter().text({10, 10}, "Gain", FontId{13.0f}, gui::Color32::white());
        inner.end_pass();
        EXPECT_EQ(inner.fonts().atlas_generation(), 1u);
    }
    ui.painter().text({10, 30}, "Gain", FontId{13.0f}, gui::Color32::white());
    const gui::FrameOutput out = outer.end_pass();
    // The four letters of the outer text. The demanded glyph has no quad in this frame, and the
    // inner context's text went to its own output.
    EXPECT_EQ(atlas_quads(out), 4u);
    in.time = 0.2;
    // No frame is open any more, so this pass may rebuild the atlas and the generation becomes 2.
    outer.begin_pass(in);
    outer.end_pass();
    EXPECT_EQ(outer.fonts().atlas_generation(), 2u) << "rebuilt once the frame was over";
}

TEST(SharedAtlas, StaticFontDataIsCopiedOncePerFile) {
    const auto a = gui::FontData::from_static(gui::dejavu_sans_ttf());
    const auto b = gui::FontData::from_static(gui::dejavu_sans_ttf());
    // bytes is a pointer, so this compares addresses: both results share one copy of the font.
    EXPECT_EQ(a.bytes, b.bytes);
    std::vector<std::uint8_t> buffer{1, 2, 3};
    // Same address and length as the later call, but other contents, so a cache that went by
    // address and length alone would return the old bytes.
    const auto first = gui::FontData::from_static(buffer);
    buffer[1] = 9;  // bytes that did not live as promised
    const auto second = gui::FontData::from_static(buffer);
    // The first result keeps its own copy, so writing to the buffer cannot change a font already
    // handed out.
    EXPECT_EQ((*first.bytes)[1], 2);
    EXPECT_EQ((*second.bytes)[1], 9);
}

}  // namespace
