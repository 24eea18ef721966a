#include "gui/font_set.hpp"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <imgui.h>
#include <imgui_freetype.h>

#include "gui/context.hpp"
#include "support/huge_pages.hpp"
#include "support/unicode_text.hpp"

namespace gui {
namespace {

constexpr float kBands[] = {13.0f, 20.0f, 32.0f};
constexpr float kLargeFaceBand = 20.0f;
// A face with more glyphs than this is a CJK face: one band, scaled.
constexpr long kLargeFaceGlyphs = 20000;

// What a Latin face bakes before anything is demanded: Latin, Greek, Cyrillic, punctuation,
// arrows, shapes and the music signs.
constexpr std::pair<char32_t, char32_t> kInitialRanges[] = {
    {0x20, 0x7E},     {0xA0, 0x24F},    {0x370, 0x3FF},   {0x400, 0x4FF},   {0x2000, 0x206F},
    {0x20A0, 0x20BF}, {0x2190, 0x21FF}, {0x2212, 0x2212}, {0x25A0, 0x25FF}, {0x2669, 0x266F},
    {0xFFFD, 0xFFFD}};

struct Source {
    std::string name;
    FontData data;
    int face_index = 0;
    FT_Face face = nullptr;
    float upem = 1000.0f;
    float ascender = 0.0f;  // font units
    float descender = 0.0f;
    bool large = false;
    std::set<char32_t> baked;
    std::vector<ImWchar> ranges;
    std::vector<std::pair<float, ImFont*>> bands;  // em px, font
    std::set<char32_t> stock;          // glyphs merged into the stock font for ImGui's widgets
    std::vector<ImWchar> stock_ranges;
    std::unordered_map<char32_t, float> advances;  // font units

    float advance(char32_t c) {
        auto it = advances.find(c);
        if (it != advances.end()) return it->second;
        FT_Fixed adv = 0;
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) != 0) adv = 0;
        float units = static_cast<float>(adv);
        advances.emplace(c, units);
        return units;
    }
    bool has(char32_t c) const { return FT_Get_Char_Index(face, c) != 0; }
};

bool is_break_space(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

}  // namespace

bool is_cjk_break_char(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) ||   // radicals
           (c >= 0x3040 && c <= 0x30FF) ||   // hiragana, katakana
           (c >= 0x3100 && c <= 0x31FF) ||   // bopomofo, katakana extension
           (c >= 0x3400 && c <= 0x4DBF) ||   // extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||   // unified ideographs
           (c >= 0xAC00 && c <= 0xD7AF) ||   // Hangul syllables
           (c >= 0x1100 && c <= 0x11FF) ||   // Hangul jamo
           (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
           (c >= 0xFF66 && c <= 0xFF9D) ||   // half-width katakana
           (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

std::string_view Galley::row_text(std::size_t row) const {
    const GalleyRow& r = rows.at(row);
    if (r.runs.empty()) return {};
    return std::string_view(text).substr(r.runs.front().byte_begin,
                                         r.runs.back().byte_end - r.runs.front().byte_begin);
}

// What a layout depends on besides the fonts: the same key gives the same galley until the
// sources change.
struct GalleyKey {
    std::string text;
    std::string family;
    float size = 0.0f;
    float max_width = 0.0f;
    TextWrap wrap = TextWrap::None;
    bool operator==(const GalleyKey&) const = default;
};

struct GalleyKeyHash {
    std::size_t operator()(const GalleyKey& k) const {
        std::size_t h = std::hash<std::string>{}(k.text);
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(k.family));
        mix(std::hash<float>{}(k.size));
        mix(std::hash<float>{}(k.max_width));
        mix(static_cast<std::size_t>(k.wrap));
        return h;
    }
};

struct CachedGalley {
    std::shared_ptr<const Galley> galley;
    std::uint64_t last_pass = 0;
};

// ImGui clears its atlas texture (megabytes) and writes it once; on this kind of buffer the first
// touch of every 4 KiB page is a fault that costs more than the writing. Large blocks are taken
// 2 MiB-aligned and advised onto huge pages. Everything is still released with free().
void* imgui_alloc(std::size_t bytes, void*) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes >= 2 * kHugePage) {
        if (void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage)) {
            support::advise_huge_pages(p, bytes);
            return p;
        }
    }
    return std::malloc(bytes);
}

void imgui_free(void* p, void*) { std::free(p); }

std::unique_ptr<ImFontAtlas> new_atlas() {
    static std::once_flag installed;
    std::call_once(installed, [] { ImGui::SetAllocatorFunctions(imgui_alloc, imgui_free); });
    return std::make_unique<ImFontAtlas>();
}

// One atlas as built for a set of font definitions at one pixels-per-point: the faces, the baked
// and demanded glyphs and the ImGui fonts. Every context with the same definitions at the same
// pixels per point draws from one of these; it lives as long as one of them holds it, and is
// used only under the ImGui gate.
struct SharedAtlas {
    std::unique_ptr<ImFontAtlas> owned = new_atlas();
    ImFontAtlas* atlas = owned.get();
    FT_Library library = nullptr;
    FontDefinitions definitions;
    std::vector<Source> sources;
    std::unordered_map<std::string, std::vector<std::uint32_t>> families;
    std::vector<std::string> problems;
    std::set<std::pair<std::uint32_t, char32_t>> demanded;
    std::set<std::pair<std::uint32_t, char32_t>> stock_demanded;
    float built_ppp = 0.0f;
    // Counts builds: a context whose texture 0 holds an older generation sends it again.
    std::uint64_t generation = 0;
    std::array<int, 2> size{0, 0};
    ImFont* stock = nullptr;

    SharedAtlas(FontDefinitions defs, float ppp) : definitions(std::move(defs)), built_ppp(ppp) {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
        open_sources();
    }
    ~SharedAtlas() {
        close_faces();
        if (library) FT_Done_FreeType(library);
        // A context that ended mid-frame can leave the atlas locked; it is unused now.
        owned->Locked = false;
    }
    SharedAtlas(const SharedAtlas&) = delete;
    SharedAtlas& operator=(const SharedAtlas&) = delete;

    bool needs_build() const { return generation == 0 || !demanded.empty() || !stock_demanded.empty(); }

    void close_faces() {
        for (Source& s : sources)
            if (s.face) FT_Done_Face(s.face);
        sources.clear();
        families.clear();
    }

    // Opens every named font FreeType can read; the rest are reported and passed over.
    void open_sources() {
        close_faces();
        problems.clear();
        std::unordered_map<std::string, std::uint32_t> by_name;
        for (const auto& [name, data] : definitions.font_data) {
            std::string reason;
            FT_Face face = open_face(data, reason);
            if (!face) {
                problems.push_back(fmt::format("font \"{}\" passed over: {}", name, reason));
                continue;
            }
            Source s;
            s.name = name;
            s.data = data;
            s.face_index = static_cast<int>(face->face_index & 0xFFFF);
            s.face = face;
            s.upem = face->units_per_EM > 0 ? float(face->units_per_EM) : 1000.0f;
            s.ascender = float(face->ascender);
            s.descender = float(face->descender);
            s.large = face->num_glyphs > kLargeFaceGlyphs;
            if (s.large) {
                for (const ImWchar* r : {atlas->GetGlyphRangesChineseSimplifiedCommon(), atlas->GetGlyphRangesJapanese()})
                    for (; r[0]; r += 2)
                        for (char32_t c = r[0]; c <= r[1]; ++c)
                            if (s.has(c)) s.baked.insert(c);
            } else {
                for (auto [lo, hi] : kInitialRanges)
                    for (char32_t c = lo; c <= hi; ++c)
                        if (s.has(c)) s.baked.insert(c);
            }
            const std::string_view preload = definitions.preload_text;
            for (std::size_t at = 0; at < preload.size();) {
                const support::Utf8Char u = support::decode_utf8_at(preload, at);
                at += u.length;
                // The atlas holds 16-bit code points, as glyph demand does.
                if (u.valid && u.code_point <= 0xFFFF && s.has(u.code_point)) s.baked.insert(u.code_point);
            }
            by_name.emplace(name, static_cast<std::uint32_t>(sources.size()));
            sources.push_back(std::move(s));
        }
        for (const auto& [family, names] : definitions.families) {
            auto& list = families[family];
            for (const std::string& n : names)
                if (auto it = by_name.find(n); it != by_name.end()) list.push_back(it->second);
        }
        demanded.clear();
        stock_demanded.clear();
    }

    FT_Face open_face(const FontData& data, std::string& reason) {
        if (!data.bytes || data.bytes->empty()) {
            reason = "no data";
            return nullptr;
        }
        auto open = [&](long index) -> FT_Face {
            FT_Face face = nullptr;
            if (FT_New_Memory_Face(library, data.bytes->data(), static_cast<FT_Long>(data.bytes->size()), index,
                                   &face) != 0)
                return nullptr;
            return face;
        };
        FT_Face face = nullptr;
        if (!data.face_family.empty()) {
            FT_Face first = open(0);
            long count = first ? first->num_faces : 0;
            if (first) FT_Done_Face(first);
            for (long i = 0; i < count && !face; ++i) {
                FT_Face f = open(i);
                if (f && f->family_name && data.face_family == f->family_name) face = f;
                else if (f) FT_Done_Face(f);
            }
            if (!face) {
                reason = count == 0 ? "not a font FreeType can read"
                                    : fmt::format("no face of the family \"{}\" among its {} faces", data.face_family, count);
                return nullptr;
            }
        } else {
            face = open(data.face_index);
            if (!face) {
                reason = fmt::format("not a font FreeType can read, or it has no face {}", data.face_index);
                return nullptr;
            }
        }
        // A truncated file can open and still lack its glyph data: render one glyph to be sure.
        FT_UInt probe = FT_Get_Char_Index(face, U'A');
        if (probe == 0) probe = face->num_glyphs > 1 ? 1 : 0;
        if (face->num_glyphs <= 0 || FT_Set_Pixel_Sizes(face, 0, 16) != 0 ||
            FT_Load_Glyph(face, probe, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0 || face->units_per_EM == 0) {
            FT_Done_Face(face);
            reason = "its glyphs cannot be read (truncated or damaged)";
            return nullptr;
        }
        return face;
    }

    static void ranges_of(const std::set<char32_t>& points, std::vector<ImWchar>& ranges) {
        ranges.clear();
        for (auto it = points.begin(); it != points.end();) {
            char32_t lo = *it, hi = lo;
            for (++it; it != points.end() && *it == hi + 1 && *it <= 0xFFFF; ++it) ++hi;
            if (lo > 0xFFFF) break;  // ImGui's 16-bit code points
            ranges.push_back(static_cast<ImWchar>(lo));
            ranges.push_back(static_cast<ImWchar>(hi));
        }
        ranges.push_back(0);
    }
    void make_ranges(Source& s) { ranges_of(s.baked, s.ranges); }

    // ImGui's own widgets (the text editor) draw with one ImFont and no fallback: glyphs other
    // sources of the proportional family supply are merged into its 13-point band.
    void add_stock_merges(float ppp) {
        for (Source& e : sources) {
            ranges_of(e.stock, e.stock_ranges);
            if (e.stock_ranges.size() < 3) continue;
            ImFontConfig cfg;
            cfg.FontData = const_cast<std::uint8_t*>(e.data.bytes->data());
            cfg.FontDataSize = static_cast<int>(e.data.bytes->size());
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = e.face_index;
            cfg.SizePixels = kBands[0] * ppp * (e.ascender - e.descender) / e.upem;
            cfg.GlyphRanges = e.stock_ranges.data();
            cfg.MergeMode = true;
            cfg.OversampleH = cfg.OversampleV = 1;
            cfg.PixelSnapH = false;
            cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
            atlas->AddFont(&cfg);
        }
    }

    std::uint32_t stock_source() const {
        auto it = families.find(std::string(kProportional));
        return it == families.end() || it->second.empty() ? kNoSource : it->second.front();
    }

    void add_bands(Source& s, float ppp, bool stock = false) {
        s.bands.clear();
        if (s.ranges.size() < 3) return;
        float em_to_real = (s.ascender - s.descender) / s.upem;  // ImGui asks FreeType for this height
        auto add = [&](float em_px) {
            ImFontConfig cfg;
            cfg.FontData = const_cast<std::uint8_t*>(s.data.bytes->data());
            cfg.FontDataSize = static_cast<int>(s.data.bytes->size());
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = s.face_index;
            cfg.SizePixels = em_px * em_to_real;
            cfg.GlyphRanges = s.ranges.data();
            cfg.OversampleH = cfg.OversampleV = 1;
            cfg.PixelSnapH = false;
            cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.0fpx", s.name.c_str(), em_px);
            s.bands.emplace_back(em_px, atlas->AddFont(&cfg));
        };
        if (s.large) {
            add(kLargeFaceBand * ppp);
            if (stock) add_stock_merges(ppp);
            return;
        }
        for (float b : kBands) {
            add(b * ppp);
            // ImGui merges into the font added last: the stock font is the first band.
            if (stock && b == kBands[0]) add_stock_merges(ppp);
        }
    }

    bool build(float ppp) {
        atlas->Clear();
        atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
        atlas->TexDesiredWidth = 0;
        std::uint32_t primary = stock_source();
        for (std::uint32_t i = 0; i < sources.size(); ++i) {
            make_ranges(sources[i]);
            add_bands(sources[i], ppp, i == primary);
        }
        if (atlas->Fonts.empty()) atlas->AddFontDefault();  // no usable font: ImGui still needs one
        return atlas->Build();
    }

    void rebuild() {
        const float ppp = built_ppp;
        for (auto [source, c] : demanded) sources[source].baked.insert(c);
        demanded.clear();
        for (auto [source, c] : stock_demanded) sources[source].stock.insert(c);
        stock_demanded.clear();
        if (!build(ppp)) {
            // A face FreeType opened but ImGui's builder refused: find it alone, pass it over.
            for (std::size_t i = 0; i < sources.size();) {
                ImFontAtlas probe;
                probe.FontBuilderIO = atlas->FontBuilderIO;
                std::swap(probe.Fonts, atlas->Fonts);
                ImFontAtlas* saved = atlas;
                atlas = &probe;
                make_ranges(sources[i]);
                add_bands(sources[i], 1.0f);
                bool ok = probe.Build();
                atlas = saved;
                std::swap(probe.Fonts, atlas->Fonts);
                if (ok) { ++i; continue; }
                problems.push_back(fmt::format("font \"{}\" passed over: the glyph builder refused it", sources[i].name));
                FT_Done_Face(sources[i].face);
                sources.erase(sources.begin() + static_cast<long>(i));
                for (auto& [family, list] : families) {
                    std::erase(list, static_cast<std::uint32_t>(i));
                    for (auto& v : list) if (v > i) --v;
                }
            }
            if (!build(ppp)) {
                close_faces();
                build(ppp);
            }
        }
        stock = nullptr;
        if (auto it = families.find(std::string(kProportional)); it != families.end() && !it->second.empty())
            if (!sources[it->second.front()].bands.empty()) stock = sources[it->second.front()].bands.front().second;
        if (!stock) stock = atlas->Fonts[0];
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
        size = {w, h};
        ++generation;
    }

    // The atlas as texture 0: white, alpha in all four channels.
    ColorImage image() const {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
        ColorImage image;
        image.width = static_cast<std::size_t>(w);
        image.height = static_cast<std::size_t>(h);
        // Appended into reserved room rather than resized then filled: the atlas runs to megabytes,
        // and zeroing it first cost as much again as the conversion.
        const std::span<const unsigned char> alpha(pixels, image.width * image.height);
        image.pixels.reserve(alpha.size());
        // Each fresh 4 KiB page costs a fault; the image is megabytes, written once, front to back.
        support::advise_huge_pages(image.pixels.data(), image.pixels.capacity() * sizeof(std::uint32_t));
        std::ranges::transform(alpha, std::back_inserter(image.pixels),
                               [](unsigned char a) { return a * 0x01010101u; });
        return image;
    }

    const std::vector<std::uint32_t>* family(const std::string& name) const {
        auto it = families.find(name);
        return it == families.end() ? nullptr : &it->second;
    }

    // The source that draws c in the family: the first that has it, else the family's first.
    std::uint32_t pick(const std::vector<std::uint32_t>* fam, char32_t c) const {
        if (!fam || fam->empty()) return kNoSource;
        for (std::uint32_t s : *fam)
            if (sources[s].has(c)) return s;
        return fam->front();
    }
};

namespace {

// Atlases are shared per quarter pixel per point: the key's pixels per point is what is baked.
int quarters_of(float ppp) {
    return std::isfinite(ppp) ? std::clamp(static_cast<int>(std::lround(ppp * 4.0f)), 1, 64) : 4;
}

// What makes two sets of definitions the same atlas: names, the font bytes (by address: the
// shared atlas holds them, so an address is not reused while it lives), faces, families and the
// preloaded characters.
std::string fingerprint(const FontDefinitions& d) {
    std::string out;
    for (const auto& [name, data] : d.font_data) {
        out += fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}\x1e", name,
                           static_cast<const void*>(data.bytes ? data.bytes->data() : nullptr),
                           data.bytes ? data.bytes->size() : 0, data.face_index, data.face_family);
    }
    out += '\x1d';
    for (const auto& [family, names] : d.families) {
        out += family;
        for (const std::string& n : names) out += '\x1f' + n;
        out += '\x1e';
    }
    out += '\x1d';
    out += d.preload_text;
    return out;
}

using ShareKey = std::pair<int, std::string>;

std::map<ShareKey, std::weak_ptr<SharedAtlas>>& shared_atlases() {
    static std::map<ShareKey, std::weak_ptr<SharedAtlas>> atlases;
    return atlases;
}

}  // namespace

struct FontSet::Impl {
    FontDefinitions definitions = FontDefinitions::defaults();
    bool dirty = true;  // the definitions changed since the atlas was chosen
    float wanted_ppp = 1.0f;
    std::shared_ptr<SharedAtlas> shared;
    std::uint64_t uploaded_generation = 0;
    // Labels repeat from pass to pass: a galley used in this pass or the one before is kept.
    std::unordered_map<GalleyKey, CachedGalley, GalleyKeyHash> galleys;
    std::uint64_t pass = 0;

    ~Impl() { release(); }

    void release() {
        if (!shared) return;
        std::lock_guard lock(imgui_gate());
        shared.reset();
        std::erase_if(shared_atlases(), [](const auto& entry) { return entry.second.expired(); });
    }

    // Joins the atlas of these definitions at this pixels per point, building its faces when no
    // context has it yet.
    SharedAtlas& attach() {
        const int quarters = quarters_of(wanted_ppp);
        if (!dirty && shared && quarters_of(shared->built_ppp) == quarters) return *shared;
        std::lock_guard lock(imgui_gate());
        ShareKey key{quarters, fingerprint(definitions)};
        auto& atlases = shared_atlases();
        std::shared_ptr<SharedAtlas> found;
        if (auto it = atlases.find(key); it != atlases.end()) found = it->second.lock();
        if (!found) {
            found = std::make_shared<SharedAtlas>(definitions, static_cast<float>(quarters) / 4.0f);
            atlases[std::move(key)] = found;
        }
        release();
        shared = std::move(found);
        dirty = false;
        uploaded_generation = 0;
        galleys.clear();  // source indices and advances belong to the atlas
        return *shared;
    }
};

FontSet::FontSet() : impl_(std::make_unique<Impl>()) { impl_->attach(); }

FontSet::~FontSet() = default;

void FontSet::set_definitions(FontDefinitions definitions) {
    impl_->definitions = std::move(definitions);
    impl_->dirty = true;
}

const FontDefinitions& FontSet::definitions() const { return impl_->definitions; }

bool FontSet::needs_rebuild(float ppp) const {
    const SharedAtlas* s = impl_->shared.get();
    return impl_->dirty || !s || quarters_of(ppp) != quarters_of(s->built_ppp) || s->needs_build() ||
           s->generation != impl_->uploaded_generation;
}

void FontSet::demand_stock_glyphs(std::string_view text) {
    if (impl_->dirty) return;  // the next build opens the sources and bakes afresh
    std::lock_guard lock(imgui_gate());
    SharedAtlas& a = *impl_->shared;
    std::uint32_t primary = a.stock_source();
    if (primary == kNoSource) return;
    const auto* fam = a.family(std::string(kProportional));
    for (std::size_t at = 0; at < text.size();) {
        support::Utf8Char u = support::decode_utf8_at(text, at);
        at += u.length;
        char32_t c = u.code_point;
        if (c > 0xFFFF || c < 0x20 || a.sources[primary].has(c)) continue;
        std::uint32_t source = a.pick(fam, c);
        if (source == kNoSource || source == primary || !a.sources[source].has(c)) continue;
        if (!a.sources[source].stock.contains(c)) a.stock_demanded.emplace(source, c);
    }
}

bool FontSet::stock_has_glyph(char32_t c) const {
    const ImFont* stock = impl_->shared->stock;
    return stock && c <= 0xFFFF && stock->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

std::optional<ColorImage> FontSet::prepare(float ppp) {
    ++impl_->pass;
    std::erase_if(impl_->galleys, [&](const auto& entry) { return entry.second.last_pass + 1 < impl_->pass; });
    std::lock_guard lock(imgui_gate());
    impl_->wanted_ppp = ppp;
    SharedAtlas& a = impl_->attach();
    // ImGui locks the atlas from a context's NewFrame to its EndFrame: while another context
    // draws from it, its glyphs stay where they are and the demands wait for the next pass.
    if (a.needs_build() && (a.generation == 0 || !a.atlas->Locked)) a.rebuild();
    if (a.generation == impl_->uploaded_generation) return std::nullopt;
    impl_->uploaded_generation = a.generation;
    return a.image();
}

ImFontAtlas* FontSet::atlas() const { return impl_->shared->atlas; }
std::uint64_t FontSet::atlas_generation() const { return impl_->shared->generation; }

std::size_t FontSet::shared_atlas_count() {
    std::lock_guard lock(imgui_gate());
    return static_cast<std::size_t>(std::ranges::count_if(
        shared_atlases(), [](const auto& entry) { return !entry.second.expired(); }));
}

std::array<int, 2> FontSet::atlas_size() const { return impl_->shared->size; }
float FontSet::pixels_per_point() const { return impl_->shared->built_ppp; }
Vec2 FontSet::white_uv() const {
    const ImFontAtlas* atlas = impl_->shared->atlas;
    return {atlas->TexUvWhitePixel.x, atlas->TexUvWhitePixel.y};
}
std::size_t FontSet::source_count() const { return impl_->shared->sources.size(); }
const std::string& FontSet::source_name(std::uint32_t s) const { return impl_->shared->sources.at(s).name; }
std::string FontSet::source_family(std::uint32_t s) const {
    const char* f = impl_->shared->sources.at(s).face->family_name;
    return f ? f : "";
}
bool FontSet::source_has(std::uint32_t s, char32_t c) const { return impl_->shared->sources.at(s).has(c); }
std::size_t FontSet::baked_count(std::uint32_t s) const { return impl_->shared->sources.at(s).baked.size(); }
const std::vector<std::string>& FontSet::problems() const { return impl_->shared->problems; }
ImFont* FontSet::stock_font() const { return impl_->shared->stock; }

ImFont* FontSet::editor_font(const FontId& font, float& window_scale) const {
    const SharedAtlas& a = *impl_->shared;
    const auto* fam = a.family(font.family);
    if (!fam || fam->empty() || !(font.size > 0.0f) || !std::isfinite(font.size)) return nullptr;
    const Source& s = a.sources[fam->front()];
    if (s.bands.empty()) return nullptr;
    const float want = font.size * a.built_ppp;
    auto band = s.bands.back();
    for (auto b : s.bands)
        if (b.first >= want) { band = b; break; }
    // ImGui draws at FontSize x global scale (1/ppp) x window scale.
    window_scale = want / band.first;
    return band.second;
}

float FontSet::row_height(const FontId& font) const {
    const SharedAtlas& a = *impl_->shared;
    const auto* fam = a.family(font.family);
    if (!fam || fam->empty()) return font.size;
    const Source& s = a.sources[fam->front()];
    return (s.ascender - s.descender) * font.size / s.upem;
}

float FontSet::text_width(std::string_view text, const FontId& font) {
    auto g = layout(text, font, TextWrap::None);
    return g->rows.empty() ? 0.0f : g->rows.front().rect.width();
}

bool FontSet::glyph_quad(std::uint32_t source, char32_t c, float size, Vec2 baseline, GlyphQuad& out) {
    // Painting runs inside a context scope, which holds the gate: only a demand, which may come
    // from elsewhere, takes it here (taking it per glyph costs a fifth of a pass of labels).
    SharedAtlas& a = *impl_->shared;
    if (source >= a.sources.size()) return false;
    Source& s = a.sources[source];
    if (!s.baked.contains(c)) {
        std::lock_guard lock(imgui_gate());
        if (c <= 0xFFFF && s.has(c)) a.demanded.emplace(source, c);
        return false;
    }
    if (s.bands.empty()) return false;
    // The smallest band at least as large as the text in pixels, else the largest.
    float want = size * a.built_ppp;
    auto band = s.bands.back();
    for (auto b : s.bands)
        if (b.first >= want) { band = b; break; }
    const ImFontGlyph* g = band.second->FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!g) return false;
    // Band pixels to points: the band is size x ppp pixels per em where it is exact, and the
    // quad is in points, which the renderer multiplies by ppp again.
    float scale = size / band.first;
    float top = baseline.y - band.second->Ascent * scale;
    out.pos = {{baseline.x + g->X0 * scale, top + g->Y0 * scale}, {baseline.x + g->X1 * scale, top + g->Y1 * scale}};
    out.uv = {{g->U0, g->V0}, {g->U1, g->V1}};
    return g->Visible;
}

std::shared_ptr<const Galley> FontSet::layout(std::string_view text, const FontId& font, TextWrap wrap, float max_width) {
    if (impl_->dirty) impl_->attach();
    // Keys hold the values lay_out uses, so a NaN size or width finds its entry again.
    const float size = std::isfinite(font.size) && font.size > 0.0f ? font.size : 0.0f;
    const float width = wrap != TextWrap::None && std::isfinite(max_width) && max_width > 0.0f ? max_width : 0.0f;
    GalleyKey key{std::string(text), font.family, size, width, wrap};
    auto [entry, inserted] = impl_->galleys.try_emplace(std::move(key));
    entry->second.last_pass = impl_->pass;
    if (inserted) {
        // Advances are cached in the shared faces.
        std::lock_guard lock(imgui_gate());
        entry->second.galley = lay_out(text, font, wrap, max_width);
    }
    return entry->second.galley;
}

std::shared_ptr<const Galley> FontSet::lay_out(std::string_view text, const FontId& font, TextWrap wrap, float max_width) {
    SharedAtlas& a = *impl_->shared;
    auto galley = std::make_shared<Galley>();
    galley->font = font;
    float size = std::isfinite(font.size) && font.size > 0.0f ? std::min(font.size, 4096.0f) : 0.0f;
    galley->font.size = size;
    if (!std::isfinite(max_width) || max_width < 0.0f) max_width = 0.0f;
    const auto* fam = a.family(font.family);
    if (!fam) fam = a.family(std::string(kProportional));

    struct Item {
        char32_t c;
        std::uint32_t source;
        std::uint32_t begin, end;
        float advance;
    };
    auto measure = [&](char32_t c, std::uint32_t& source) {
        source = a.pick(fam, c);
        if (source == kNoSource) return 0.0f;
        Source& s = a.sources[source];
        return s.advance(c) * size / s.upem;
    };
    std::vector<Item> items;
    items.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        support::Utf8Char u = support::decode_utf8_at(text, at);
        Item it{u.code_point, kNoSource, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + u.length), 0.0f};
        if (it.c != U'\n') it.advance = measure(it.c, it.source);
        items.push_back(it);
        at += u.length;
    }
    galley->text = std::string(text);

    if (wrap == TextWrap::Elide) {
        // One row: up to the first line break, then cut to fit with the mark.
        std::size_t n = 0;
        float width = 0.0f;
        while (n < items.size() && items[n].c != U'\n') width += items[n++].advance;
        bool cut = n < items.size() || width > max_width;
        if (cut) {
            std::uint32_t mark_source = kNoSource;
            float mark = measure(U'\u2026', mark_source);
            std::size_t keep = 0;
            float kept = 0.0f;
            while (keep < n && kept + items[keep].advance + mark <= max_width) kept += items[keep++].advance;
            while (keep > 0 && is_break_space(items[keep - 1].c)) --keep;
            std::uint32_t end = keep ? items[keep - 1].end : 0;
            galley->text = std::string(text.substr(0, end)) + std::string(kEllipsis);
            items.resize(keep);
            items.push_back(Item{U'\u2026', mark_source, end, end + 3, mark});
            galley->elided = true;
        } else {
            items.resize(n);
        }
    }

    // Row breaks: indices where a new row starts.
    std::vector<std::size_t> starts{0};
    if (wrap != TextWrap::Elide) {
        float x = 0.0f;
        std::size_t last_break = 0;  // a row may start here (0: none in this row yet)
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& it = items[i];
            std::size_t row_start = starts.back();
            if (it.c == U'\n') {
                starts.push_back(i + 1);
                x = 0.0f;
                last_break = 0;
                continue;
            }
            if (i > row_start && (is_cjk_break_char(it.c) || is_cjk_break_char(items[i - 1].c)) &&
                !is_break_space(it.c))
                last_break = i;
            bool overflow = wrap == TextWrap::Wrap && !is_break_space(it.c) && x + it.advance > max_width && i > row_start;
            if (overflow) {
                std::size_t at = last_break > row_start ? last_break : i;
                starts.push_back(at);
                x = 0.0f;
                for (std::size_t k = at; k < i; ++k) x += items[k].advance;
                last_break = 0;
            }
            x += it.advance;
            if (is_break_space(it.c)) last_break = i + 1;
        }
    }
    starts.push_back(items.size());

    float line = row_height(FontId{size, font.family});
    float ascent = line;
    if (fam && !fam->empty()) {
        const Source& s = a.sources[fam->front()];
        ascent = s.ascender * size / s.upem;
    }
    float y = 0.0f;
    for (std::size_t r = 0; r + 1 < starts.size(); ++r) {
        GalleyRow row;
        float x = 0.0f, visible = 0.0f;
        for (std::size_t i = starts[r]; i < starts[r + 1]; ++i) {
            const Item& it = items[i];
            if (it.c == U'\n') continue;
            if (row.runs.empty() || row.runs.back().source != it.source) {
                row.runs.push_back(GlyphRun{it.source, size, it.begin, it.begin, {}, {}});
            }
            GlyphRun& run = row.runs.back();
            run.code_points.push_back(it.c);
            run.x.push_back(x);
            run.byte_end = it.end;
            x += it.advance;
            if (!is_break_space(it.c)) visible = x;  // trailing spaces hang past the edge
        }
        row.rect = {{0.0f, y}, {visible, y + line}};
        row.baseline = y + ascent;
        galley->size.x = std::max(galley->size.x, visible);
        y += line;
        galley->rows.push_back(std::move(row));
    }
    galley->size.y = y;
    return galley;
}

}  // namespace gui
