// The embedded font files read back through FreeType, independently of the toolkit's own font
// loading: each face is the one it claims to be and holds the characters it must.
#include "font_assets/fonts.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <set>
#include <string>

#include "gui/font.hpp"
#include "gui/font_set.hpp"
#include "gui/painter.hpp"
#include "gui/testing/ui_harness.hpp"
#include "support/unicode_text.hpp"

namespace {

// Opens an embedded face with FreeType and exposes its names, weight and character map, which the
// tests compare with tables of expected values. A failed open leaves a null face, and the
// accessors use it unchecked, so ok() must be asserted before any of them is called. Further tests
// feed damaged data to the decompressor. The last one hands the decoded CJK font to the toolkit
// and checks its atlas, including a glyph that is baked only once text asks for it.
class FreeTypeFace {
public:
    explicit FreeTypeFace(std::span<const std::uint8_t> bytes) {
        FT_Init_FreeType(&library_);
        // FreeType reads from this memory in place and makes no copy, so the caller's bytes must
        // outlive the object. Index 0 opens the first face in the data.
        if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_) != 0)
            face_ = nullptr;
    }
    ~FreeTypeFace() {
        // The face belongs to the library, so it is released first.
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // A copy would hold the same handles and release them a second time.
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    bool ok() const { return face_ != nullptr; }
    // FreeType leaves the name null when the font has none, and a std::string must not be built
    // from null.
    std::string family() const { return face_->family_name ? face_->family_name : ""; }
    std::string style() const { return face_->style_name ? face_->style_name : ""; }
    long glyphs() const { return face_->num_glyphs; }
    int weight() const {
        // Null when the font has no OS/2 table; the resulting 0 matches none of the expected
        // weights. The table belongs to the face and is not freed here.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        return os2 ? os2->usWeightClass : 0;
    }
    // Glyph index 0 is the missing glyph, so it means the character is not mapped.
    bool has(char32_t c) const { return FT_Get_Char_Index(face_, c) != 0; }
    std::set<char32_t> code_points() const {
        std::set<char32_t> out;
        FT_UInt glyph = 0;
        // FreeType signals the end of the character map by setting glyph to 0, not through the
        // returned code.
        for (FT_ULong c = FT_Get_First_Char(face_, &glyph); glyph != 0; c = FT_Get_Next_Char(face_, c, &glyph))
            out.insert(static_cast<char32_t>(c));
        return out;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// A set drops repeats and order, so the label strings may list characters in any order.
std::set<char32_t> code_points_of(std::string_view utf8) {
    std::set<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto d = support::decode_utf8_at(utf8, i);
        out.insert(d.code_point);
        // Steps by the encoded length, as a character takes several bytes: three for most Chinese
        // ones.
        i += d.length;
    }
    return out;
}

TEST(FontFiles, StudioCjkFacesHoldExactlyTheirLabelCharactersAndTheSpace) {
    struct Case {
        std::string_view face, family, style, characters;
    };
    // Each string begins with a space because the space is part of the subset too.
    const Case cases[] = {
        {"brush", "AR PL UKai CN", "Book",
         " 人光共励包压合和响唱器声头子学峰感扬拟振旋校模正比气波混滤激电相真移空管箱络缩谐转间音颤高"},
        {"stamp", "Noto Serif CJK SC", "Bold",
         " 专业人位体保值八关冲分制前动助動化原台合听吸呼响器噪在均声实實專峰幅应度待應手护播放效整析果業正测混測版电相等箱級级综聲聽脉衝衡試護试載载过過閘關门限電音響驅驱體"},
        {"engraved", "Noto Serif CJK SC", "Regular",
         " 人体值像光八共制刺削前加动励動勵包化压厚去双台合吸呼和响唱器噪均壓声子学學室展峰幅度延录微态感態房扩抑拟振揚擬擴效旋板果校模正段比气氣波混滤激濾电相真移空立等管箱級絡縮级络缩耳聲衡調諧调踏軌轉轨迟遲錄間閘门间限雙電音響頭頻類顫频颤驅驱體高齒齿"},
        {"block", "Noto Sans CJK SC", "Bold",
         " 人体保值像光八共冲制刺削前加动励動勵包化压厚去双台合吸呼和响唱器噪均壓声头奏子学學室展峰幅应度延录微态感態應房扩扬抑护拟振揚擬擴效旋板果校模正段比气氣波混滤激濾电相真移空立等管箱節級絡縮级络缩耳聲脈脉节衝衡調諧護调谐踏軌載轉轨转载过迟過遲錄間閘门间降限雙電音響頭頻類顫频颤驅驱體高齒齿"},
    };
    for (const Case& c : cases) {
        FreeTypeFace face(font_assets::studio_face(c.face));
        ASSERT_TRUE(face.ok()) << c.face;
        EXPECT_EQ(face.family(), c.family) << c.face;
        EXPECT_EQ(face.style(), c.style) << c.face;
        // Equality works in both directions: a missing label character fails, and so does an extra
        // one left in the subset.
        EXPECT_EQ(face.code_points(), code_points_of(c.characters)) << c.face;
    }
}

TEST(FontFiles, LatinDisplayFacesAndTheUiFontAreTheNamedFacesAndWeights) {
    struct Case {
        std::span<const std::uint8_t> bytes;
        std::string_view family, style;
        int weight;
    };
    const Case cases[] = {
        {font_assets::studio_face("barlow"), "Barlow Condensed Black", "Italic", 900},
        {font_assets::studio_face("serif"), "DM Serif Display", "Regular", 400},
        {font_assets::studio_face("script"), "Lobster", "Regular", 400},
        {font_assets::studio_face("digital"), "Orbitron", "Regular", 850},  // the variable font pinned
        {font_assets::inter_regular(), "Inter", "Regular", 400},
        {font_assets::inter_medium(), "Inter", "Medium", 500},
        {font_assets::inter_semibold(), "Inter", "Semi Bold", 600},
    };
    for (const Case& c : cases) {
        FreeTypeFace face(c.bytes);
        ASSERT_TRUE(face.ok()) << c.family;
        EXPECT_EQ(face.family(), c.family);
        EXPECT_EQ(face.style(), c.style) << c.family;
        EXPECT_EQ(face.weight(), c.weight) << c.family;
        EXPECT_TRUE(face.has(U'A') && face.has(U' ')) << c.family;
    }
    // The subsets were merged: Lobster keeps its Cyrillic, Barlow its Vietnamese.
    EXPECT_TRUE(FreeTypeFace(font_assets::studio_face("script")).has(U'\u0416'));
    EXPECT_TRUE(FreeTypeFace(font_assets::studio_face("barlow")).has(U'\u1EA0'));
    // Names are matched exactly, so a capital B misses and gives an empty span.
    EXPECT_TRUE(font_assets::studio_face("Barlow").empty());
    EXPECT_TRUE(font_assets::studio_face("").empty());
}

TEST(FontFiles, TheBuiltInCjkFontIsTheWholeSimplifiedChineseFace) {
    // Called without a limit, so the default cap must be large enough for the whole font.
    const auto bytes = font_assets::decompress_brotli(font_assets::builtin_cjk_compressed());
    ASSERT_TRUE(bytes);
    FreeTypeFace face(*bytes);
    ASSERT_TRUE(face.ok());
    // The collection's face 0 is the Japanese one; the SC face is what was taken.
    EXPECT_EQ(face.family(), "Noto Sans CJK SC");
    EXPECT_EQ(face.style(), "Regular");
    // A font file can hold at most 65,535 glyphs, so a count above 60,000 rules out a reduced
    // subset.
    EXPECT_GT(face.glyphs(), 60000);
    // Two common Chinese characters, one hiragana, one katakana, one Hangul syllable and one rare
    // Chinese character.
    for (char32_t c : {U'\u4E2D', U'\u97F3', U'\u3072', U'\u30AB', U'\uAC00', U'\u9F98'}) EXPECT_TRUE(face.has(c)) << int(c);
}

TEST(FontFiles, DamagedBrotliDataDecodesToNothing) {
    const auto whole = font_assets::builtin_cjk_compressed();
    std::vector<std::uint8_t> stray(whole.begin(), whole.end());
    // The decoder reports success at the end of the stream with one byte of input left over, and
    // that leftover alone turns the result into a failure.
    stray.push_back(0);
    const std::vector<std::uint8_t> garbage(4096, 0xA5);
    EXPECT_FALSE(font_assets::decompress_brotli(whole.first(whole.size() / 2)));  // truncated
    EXPECT_FALSE(font_assets::decompress_brotli(stray));
    EXPECT_FALSE(font_assets::decompress_brotli(garbage));
    // With no input at all, the decoder asks for more and is treated like a truncated stream.
    EXPECT_FALSE(font_assets::decompress_brotli({}));
    // The data is good, but its output passes 1 MiB. The decoder is asked for up to one byte
    // beyond the cap, and receiving that byte means failure, not a shortened result.
    EXPECT_FALSE(font_assets::decompress_brotli(whole, std::size_t{1} << 20));  // over the cap
}

gui::FontDefinitions with_builtin_cjk() {
    // Decoded once, on the first call, and kept until the program ends, so the bytes given to
    // from_static stay valid for every context that uses them.
    static const auto bytes = font_assets::decompress_brotli(font_assets::builtin_cjk_compressed());
    gui::FontDefinitions defs = gui::FontDefinitions::defaults();
    defs.add("cjk", gui::FontData::from_static(*bytes), gui::kProportional, gui::FontPriority::Last);
    return defs;
}

TEST(FontFiles, TheDefaultCjkAtlasFitsIn2048SquareAndBakesMoreOnDemand) {
    gui::testing::UiHarness h;
    h.ctx().set_fonts(with_builtin_cjk());
    h.run([](gui::Ui&) {});
    gui::FontSet& f = h.ctx().fonts();
    ASSERT_TRUE(f.problems().empty());
    // The defaults bring two sources and the CJK font is the third.
    ASSERT_EQ(f.source_count(), 3u);
    const std::array<int, 2> size = f.atlas_size();
    EXPECT_LE(size[0], 2048);
    EXPECT_LE(size[1], 2048);
    std::uint32_t cjk = 0;
    while (f.source_name(cjk) != "cjk") ++cjk;
    EXPECT_GT(f.baked_count(cjk), 4500u);  // the common simplified set and the Japanese set

    // U+9F98 is in neither initial range: demanded on the first frame, drawn on the second.
    const std::string rare = "\u9F98";
    // Counts glyphs drawn from the font atlas: each is a quad of two triangles, so six indices. A
    // primitive with 12 indices adds 2.
    const auto quads = [&] {
        std::size_t n = 0;
        for (const gui::ClippedPrimitive& p : h.output().primitives)
            if (p.texture == gui::TextureId::font_atlas()) n += p.indices.size() / 6;
        return n;
    };
    const auto paint = [&](gui::Ui& ui) { ui.painter().text({10, 10}, rare, gui::FontId{20.0f}, gui::Color32::white()); };
    h.run(paint);
    EXPECT_EQ(quads(), 0u);
    h.run(paint);
    EXPECT_EQ(quads(), 1u);
}

}  // namespace
