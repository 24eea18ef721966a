// The renderer's copy of the toolkit's textures: full images and patches applied at the start of
// a frame, frees at its end, a generation number per upload (so cached layers that used an older
// image are known to be stale), and the texel lookup of the rasteriser.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace raster
