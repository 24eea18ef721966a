// The renderer's copy of the toolkit's textures: full images and patches applied at the start of
// a frame, frees at its end, a generation number per upload (so cached layers that used an older
// image are known to be stale), and the texel lookup of the rasteriser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "raster/color/simd_level.hpp"
#include "raster/renderer/frame_input.hpp"

namespace raster {

struct RasterRenderer;

struct TextureEntry {
    std::vector<std::uint32_t> texels;  // width x height, premultiplied, in the output byte order
    std::size_t width = 0;
    std::size_t height = 0;
    float width_f = 0.0f;
    float height_f = 0.0f;
    TextureOptions options;
    std::uint32_t first_texel = 0;  // texel (0, 0), for lookups at (0, 0)
    std::int32_t max_x = 0;
    std::int32_t max_y = 0;
    // Every texel has four equal bytes (a coverage image such as the font atlas), so a bilinear
    // filter computes one channel and repeats its byte.
    bool grey = false;
    bool operator==(const TextureEntry&) const = default;
};

using TextureTable = std::unordered_map<TextureId, TextureEntry, TextureIdHash>;
using TextureGenerations = std::unordered_map<TextureId, std::uint64_t, TextureIdHash>;

// Applies the image sets in order. A patch of an unknown texture is ignored; a zero-size image, a
// pixel count other than width x height, a texture too large to address and a patch reaching
// outside its texture are skipped and counted in the renderer's `skipped`. Each applied set uses
// a new generation; support::InternalError("texture generations exhausted") when none is left.
void apply_texture_sets(RasterRenderer& renderer, std::span<const ImageSet> sets);

// Removes the textures and their generations; absent ids are ignored.
void free_textures(RasterRenderer& renderer, std::span<const TextureId> ids);

// True when the entry's sizes and texel buffer agree (as every entry built here does).
bool texture_is_consistent(const TextureEntry& entry);

// The texel at normalised (u, v) under the entry's wrap mode and magnification filter, packed
// in the stored byte order. The entry must be consistent.
std::uint32_t sample_texture(const TextureEntry& entry, float u, float v);

// The texels along a run of pixels: out[i] is sample_texture(entry, u_i, v_i), bit for bit, where
// u_0 = u, v_0 = v and each next point adds du and dv in f32, as a fill stepping its plane does;
// u and v are left at the point after the run. The wrap mode and filter are looked at once per
// run, and bilinear runs go four pixels at a time (eight with AVX2). The level must be one the
// processor supports.
void sample_span(SimdLevel level, const TextureEntry& entry, float& u, float& v, float du, float dv, std::uint32_t* out,
                 std::size_t n);

// The one texel every point of a run samples, when that can be shown without sampling them: the
// points as sample_span walks them (from u, v, adding du, dv n - 1 times), under a clamping wrap.
// The walk is monotone and strays from its exact line by a known bound, so every point lies in a
// box around its two ends; when that box falls in one texel (nearest) or one cell of four texels
// (bilinear) and the filter's value over the whole box, with a margin far above the f32 rounding
// of the sums, rounds to one byte per channel, every point gives those bytes. Nothing otherwise
// (other wrap modes, non-finite coordinates): the caller samples the run. A line drawn with the
// font atlas along x or y gives such runs. The entry must be consistent.
std::optional<std::uint32_t> uniform_span_texel(const TextureEntry& entry, float u, float v, float du, float dv,
                                                std::size_t n);

// The horizontal half of bilinear lookups along a row, worked out once for a run of pixels that
// every row of a rectangle repeats: row r reads the points (u_i, v_r), where u_i steps by du
// exactly as sample_span steps it (and v stays, as with dv = 0). Lanes past n repeat the last
// column so that whole vector steps stay inside the texture.
struct SampleColumns {
    static constexpr std::size_t kMax = 256;
    static constexpr std::size_t kPad = 8;
    alignas(32) std::int32_t first[kMax + kPad];   // the two texel columns each point reads
    alignas(32) std::int32_t second[kMax + kPad];
    alignas(32) float fraction[kMax + kPad];       // weight of the second column
    alignas(32) float rest[kMax + kPad];           // 1 - fraction
    alignas(32) std::int32_t keep[kMax + kPad];    // 0 where the coordinate was not finite under a repeating wrap
    std::size_t n = 0;
    // The points read the texel columns first[0] + i and first[0] + i + 1, and whole steps of kPad
    // points stay inside the texture's row: a row at one texel per pixel, read as plain loads.
    bool consecutive = false;
};

// Fills the columns for n points from u; false (nothing usable) unless the entry is consistent,
// bilinear, its texel count fits i32 lanes and 1 <= n <= kMax.
bool plan_sample_columns(const TextureEntry& entry, float u, float du, std::size_t n, SampleColumns& columns);

// out[i] = sample_texture(entry, u_i, v) bit for bit, for the columns planned on this entry. out has
// room for n rounded up to a multiple of kPad; what lies past n is left undefined.
void sample_row(SimdLevel level, const TextureEntry& entry, const SampleColumns& columns, float v, std::uint32_t* out);

}  // namespace raster
