#include "raster/renderer/pipeline.hpp"

#include <algorithm>
#include <vector>

#include "raster/renderer/paint_job.hpp"

namespace raster {
namespace {

// A new size starts from a transparent canvas and an empty cache: tile lists belong to a grid.
void follow_size(RasterRenderer& r, std::size_t width, std::size_t height) {
    r.resized = (r.canvas.width == width && r.canvas.height == height) ? 0 : 1;
    if (r.resized != 0) {
        r.canvas.pixels.assign(width * height, 0);
        r.canvas.width = width;
        r.canvas.height = height;
        r.canvas.max_x = width - 1;
        r.canvas.max_y = height - 1;
        r.layers.clear();
    }
    for (auto& entry : r.layers) entry.second.seen = 0;
    r.surface_size = {static_cast<float>(width), static_cast<float>(height)};
    r.tile_columns = (width + kTileSize - 1) / kTileSize;
    r.tile_rows = (height + kTileSize - 1) / kTileSize;
}

void apply_outcome(RasterRenderer& r, PaintOutcome& outcome) {
    if (auto* skip = std::get_if<PaintSkip>(&outcome)) {
        if (skip->broken) ++r.skipped;
    } else if (auto* reuse = std::get_if<PaintReuse>(&outcome)) {
        const auto found = r.layers.find(reuse->identity);
        if (found == r.layers.end()) return;  // cannot happen: the cache does not change before this
        found->second.seen = 1;
        found->second.dirty = 0;
        found->second.primitive_index = reuse->primitive_index;
        found->second.x0 = reuse->x0;
        found->second.y0 = reuse->y0;
    } else {
        auto& paint = std::get<PaintNew>(outcome);
        ++r.jobs_painted;
        r.layers.insert_or_assign(std::move(paint.identity), std::move(paint.layer));
    }
}

// Flags the tiles every cached layer lists, then drops the layers of vanished primitives.
bool mark_tiles(RasterRenderer& r) {
    r.tile_flags.assign(r.tile_columns * r.tile_rows, 0);
    bool any_dirty = false;
    for (const auto& [identity, layer] : r.layers) {
        const bool dirty = layer.seen == 0 || layer.dirty == 1;
        any_dirty = any_dirty || (dirty && !layer.tiles.empty());
        for (std::uint32_t tile : layer.tiles) {
            const std::uint64_t tx = tile & 0xFFFFu, ty = tile >> 16;
            if (tx >= r.tile_columns || ty >= r.tile_rows) continue;
            r.tile_flags[ty * r.tile_columns + tx] |= TILE_COVERED | (dirty ? TILE_DIRTY : 0);
        }
    }
    std::erase_if(r.layers, [](const auto& entry) { return entry.second.seen == 0; });
    return any_dirty;
}

void render_dirty_tiles(RasterRenderer& r) {
    std::vector<const Layer*> sorted;
    sorted.reserve(r.layers.size());
    for (const auto& entry : r.layers) sorted.push_back(&entry.second);
    std::ranges::sort(sorted, {}, &Layer::primitive_index);
    for (std::uint64_t i = 0; i < r.tile_flags.size(); ++i)
        if ((r.tile_flags[i] & TILE_DIRTY) != 0)
            r.skipped += render_tile(r.simd_level, sorted, r.canvas, i % r.tile_columns, i / r.tile_columns);
}

}  // namespace

bool run_tiled_frame(RasterRenderer& renderer, std::size_t width, std::size_t height,
                     std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                     float pixels_per_point) {
    if (width == 0 || height == 0 || !(pixels_per_point > 0.0f)) return false;
    renderer.jobs_painted = 0;
    follow_size(renderer, width, height);
    apply_texture_sets(renderer, delta.set);

    const PaintContext context{renderer.tile_columns,  renderer.tile_rows,        renderer.surface_size,
                               &renderer.textures,     &renderer.texture_generations, &renderer.layers,
                               renderer.simd_level,    renderer.bgra_order != 0,  renderer.pair_rectangles != 0,
                               renderer.classify_triangles != 0};
    std::vector<PaintOutcome> outcomes;
    outcomes.reserve(primitives.size());
    for (std::size_t i = 0; i < primitives.size(); ++i)
        outcomes.push_back(build_paint_job(context, i, primitives[i], pixels_per_point));
    for (PaintOutcome& outcome : outcomes) apply_outcome(renderer, outcome);
    outcomes.clear();

    const bool any_dirty = mark_tiles(renderer);
    if (renderer.resized != 0 || renderer.jobs_painted != 0 || any_dirty) render_dirty_tiles(renderer);
    free_textures(renderer, delta.free);
    return true;
}

}  // namespace raster
