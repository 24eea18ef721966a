// RasterRenderer: the plug-in editor's CPU renderer. It turns one frame of the toolkit's output
// into premultiplied 32-bit pixels in a caller-owned PixelSurface, keeping its textures, canvas
// and tile state from frame to frame. One renderer per editor surface, used by one thread.
//
// Nothing here aborts: a broken precondition (zero size, pixels per point not above 0, a surface
// of the wrong pixel count, a bad image) skips what it concerns and counts it in `skipped`.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "raster/color/simd_level.hpp"
#include "raster/renderer/canvas.hpp"
#include "raster/renderer/frame_input.hpp"
#include "raster/renderer/identity.hpp"
#include "raster/renderer/layer_pool.hpp"
#include "raster/renderer/textures.hpp"
#include "raster/surface/pixel_surface.hpp"

namespace raster {

// A cache entry's address that a copy does not keep: a copied renderer's memos would name the
// original's entries. A move keeps it, as the moved cache keeps its entries where they are.
struct CacheEntryRef {
    LayerCache::value_type* entry = nullptr;
    CacheEntryRef() = default;
    CacheEntryRef(LayerCache::value_type* e) : entry(e) {}
    CacheEntryRef(const CacheEntryRef&) {}
    CacheEntryRef(CacheEntryRef&& other) noexcept : entry(other.entry) {}
    CacheEntryRef& operator=(const CacheEntryRef& other) {
        if (this != &other) entry = nullptr;
        return *this;
    }
    CacheEntryRef& operator=(CacheEntryRef&& other) noexcept {
        entry = other.entry;
        return *this;
    }
};

// What one primitive index was given last frame, byte for byte, and the cached layer it resolved
// to. A primitive whose source and frame settings are all unchanged resolves to the same identity,
// so it can reuse that layer without preparing or hashing its mesh again.
struct SourceMemo {
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    TextureId texture;
    ClipRect clip;
    std::uint64_t texture_generation = 0;
    std::uint32_t identity_hash = 0;
    std::uint64_t cache_serial = 0;  // 0: nothing remembered
    // The cache entry itself while it stays in the cache (the pipeline forgets it when the entry
    // leaves), so an unchanged primitive finds its layer without a hash lookup; none: look it up
    // by hash and serial.
    CacheEntryRef entry;
};

// The frame settings every SourceMemo was taken under.
struct SourceMemoFrame {
    float pixels_per_point = 0.0f;
    std::array<float, 2> surface_size{};
    std::uint8_t bgra_order = 0;
};

struct RasterRenderer {
    std::vector<std::uint8_t> tile_flags;  // one byte per 64 x 64 tile, row-major
    // One byte per tile, kept between frames: 1 when the tile's canvas pixels are known to be all
    // opaque (it was last rendered from a layer solid over it), so compositing it is a copy.
    std::vector<std::uint8_t> tile_opaque;
    // TILE_COVERED where a layer the last frame kept lists the tile: the flags of a frame that
    // keeps every layer and paints none, without walking the cache.
    std::vector<std::uint8_t> tile_cover;
    Canvas canvas;
    TextureTable textures;
    TextureGenerations texture_generations;
    LayerCache layers;
    LayerPool layer_pool;  // buffers of vanished layers, for the next frame's new ones
    std::uint64_t generation_counter = 0;  // only grows; generation 0 means never uploaded
    std::uint64_t tile_columns = 0;
    std::uint64_t tile_rows = 0;
    std::array<float, 2> surface_size{};
    std::uint64_t jobs_painted = 0;
    std::uint8_t bgra_order = 0;  // 1: pixels are B, G, R, A in memory
    std::uint8_t resized = 0;
    std::uint8_t pair_rectangles = 1;
    std::uint8_t classify_triangles = 1;
    SimdLevel simd_level = SimdLevel::Scalar;
    std::uint64_t skipped = 0;  // frames, sets, meshes and triangles skipped for broken input
    std::vector<SourceMemo> source_memos;  // by primitive index
    SourceMemoFrame source_memo_frame;
    // 1: the caller hands every frame the buffer the last frame was drawn into, untouched since (as
    // both editor roads do), so tiles whose canvas pixels are opaque and unchanged are not copied
    // onto it again. A surface at another address or of another size is drawn in full.
    std::uint8_t surface_kept = 0;
    // Where the last composite wrote (nullptr: no frame, or one that did not composite since).
    const std::uint32_t* composited_pixels = nullptr;
    std::size_t composited_width = 0, composited_height = 0;
    // The surface rows [begin, end) the last render_primitives may have changed (tile rows whose
    // tiles it wrote); both 0 when it wrote nothing. A caller that shows the surface elsewhere
    // need send only these rows on, if it sent the frame before in full.
    std::size_t changed_rows_begin = 0, changed_rows_end = 0;
    // The cache's size when the last frame ended: a cache that a caller emptied or trimmed since
    // has its layers looked up again.
    std::size_t source_memo_cache_size = 0;
    std::uint64_t cache_serial_counter = 0;  // only grows
    std::uint64_t frame_serial = 0;          // one more every frame the pipeline runs
};

// bgra_order 1 for a Windows-style B, G, R, A bitmap, 0 for R, G, B, A. The SIMD level is picked
// here, once, from the processor (detect_simd_level).
RasterRenderer new_raster_renderer(std::uint8_t bgra_order);

// Renders one frame into the surface: the tiled pipeline brings the canvas up to date (texture
// sets first, frees after painting), then the covered tiles of the canvas are blended over the
// surface. A frame whose size, scale or surface is broken draws nothing and
// counts one skip; its texture delta is still applied, so no upload is lost.
void render_primitives(RasterRenderer& renderer, PixelSurface& surface,
                       std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                       float pixels_per_point);

}  // namespace raster
