#include "raster/renderer/pipeline.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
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
        // The old layers cannot stay (their tiles belong to the old grid), but their buffers
        // serve this frame's new layers: what a panel needs after a resize is close to what it had.
        r.layer_pool = {};
        clear_layer_cache(r);
    }
    // Every layer counts as unseen until a primitive takes it; mark_tiles, which walks the cache
    // anyway, sets the seen bytes from the serials.
    ++r.frame_serial;
    r.surface_size = {static_cast<float>(width), static_cast<float>(height)};
    r.tile_columns = (width + kTileSize - 1) / kTileSize;
    r.tile_rows = (height + kTileSize - 1) / kTileSize;
    if (r.resized != 0) r.tile_opaque.assign(r.tile_columns * r.tile_rows, 0);
}

void mark_reused(Layer& layer, std::uint64_t frame_serial, std::uint64_t primitive_index, std::uint64_t x0,
                 std::uint64_t y0) {
    layer.seen = 1;
    layer.seen_in_frame = frame_serial;
    layer.dirty = 0;
    layer.primitive_index = primitive_index;
    layer.x0 = x0;
    layer.y0 = y0;
}

// Returns the cache entry the outcome resolved to, or nullptr for a skip.
LayerCache::value_type* apply_outcome(RasterRenderer& r, PaintOutcome& outcome) {
    if (auto* skip = std::get_if<PaintSkip>(&outcome)) {
        if (skip->broken) ++r.skipped;
        return nullptr;
    }
    if (auto* reuse = std::get_if<PaintReuse>(&outcome)) {
        const auto found = r.layers.find(reuse->identity);
        if (found == r.layers.end()) return nullptr;  // cannot happen: the cache does not change before this
        mark_reused(found->second, r.frame_serial, reuse->primitive_index, reuse->x0, reuse->y0);
        return &*found;
    }
    auto& paint = std::get<PaintNew>(outcome);
    ++r.jobs_painted;
    paint.identity.cache_serial = ++r.cache_serial_counter;
    paint.layer.seen = 1;
    paint.layer.seen_in_frame = r.frame_serial;
    return &*r.layers.insert_or_assign(std::move(paint.identity), std::move(paint.layer)).first;
}

// A memo names only the entry whose key carries its own primitive index (the identity of
// primitive i holds i), so an entry leaving the cache can be forgotten by that one memo.
void forget_entry(RasterRenderer& r, const LayerCache::value_type& entry) {
    const std::uint64_t index = entry.first.primitive_index;
    if (index < r.source_memos.size() && r.source_memos[index].entry.entry == &entry)
        r.source_memos[index].entry = nullptr;
}

bool same_clip(const ClipRect& a, const ClipRect& b) {
    return same_bits(a.min_x, b.min_x) && same_bits(a.min_y, b.min_y) && same_bits(a.max_x, b.max_x) &&
           same_bits(a.max_y, b.max_y);
}

std::uint64_t generation_of(const RasterRenderer& r, const TextureId& texture) {
    const auto found = r.texture_generations.find(texture);
    return found == r.texture_generations.end() ? 0 : found->second;
}

// The generation of the texture asked for last, kept for the next question: nearly every
// primitive of a frame draws from the font atlas. Textures change only before the primitives are
// looked at and after they are painted, so one lookup serves the whole loop.
struct GenerationLookup {
    const RasterRenderer& r;
    TextureId texture{};
    std::uint64_t generation = 0;
    bool known = false;
    std::uint64_t operator()(const TextureId& wanted) {
        if (!known || !(wanted == texture)) {
            texture = wanted;
            generation = generation_of(r, wanted);
            known = true;
        }
        return generation;
    }
};

// Asks the memory system for what checking primitive i against its memo reads first, so the
// reads of several primitives overlap instead of each waiting for its own.
void prefetch_check(const RasterRenderer& r, std::span<const ClippedPrimitive> primitives, std::size_t i) {
    if (i >= primitives.size() || i >= r.source_memos.size()) return;
    const SourceMemo& memo = r.source_memos[i];
    __builtin_prefetch(memo.vertices.data());
    __builtin_prefetch(memo.indices.data());
    if (const Mesh* mesh = std::get_if<Mesh>(&primitives[i].primitive)) {
        __builtin_prefetch(mesh->vertices.data());
        __builtin_prefetch(mesh->indices.data());
    }
}

// Memos taken under other frame settings say nothing about this frame.
void follow_memo_frame(RasterRenderer& r, std::size_t primitive_count, float pixels_per_point) {
    const SourceMemoFrame now{pixels_per_point, r.surface_size, r.bgra_order};
    SourceMemoFrame& was = r.source_memo_frame;
    if (!same_bits(was.pixels_per_point, now.pixels_per_point) || !same_bits(was.surface_size[0], now.surface_size[0]) ||
        !same_bits(was.surface_size[1], now.surface_size[1]) || was.bgra_order != now.bgra_order) {
        r.source_memos.clear();
        was = now;
    }
    r.source_memos.resize(primitive_count);
    if (r.source_memo_cache_size != r.layers.size())
        for (SourceMemo& memo : r.source_memos) memo.entry = nullptr;
}

// The cached layer a primitive resolved to last frame, when its source is byte-identical to what
// was remembered and that layer is still cached; nullptr otherwise. The layer is found by its
// serial among the keys sharing the remembered hash, so an evicted layer is never mistaken for
// another.
Layer* unchanged_layer(RasterRenderer& r, GenerationLookup& generation, SourceMemo& memo,
                       const ClippedPrimitive& primitive) {
    if (memo.cache_serial == 0 || r.layers.empty()) return nullptr;
    const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive);
    if (mesh == nullptr || !(mesh->texture == memo.texture) || !same_clip(primitive.clip, memo.clip) ||
        generation(mesh->texture) != memo.texture_generation || !same_bytes(mesh->indices, memo.indices) ||
        !same_bytes(mesh->vertices, memo.vertices))
        return nullptr;
    if (LayerCache::value_type* entry = memo.entry.entry; entry != nullptr && entry->first.cache_serial == memo.cache_serial)
        return &entry->second;
    PrimitiveIdentity probe;
    probe.identity_hash = memo.identity_hash;
    const std::size_t bucket = r.layers.bucket(probe);
    for (auto it = r.layers.begin(bucket); it != r.layers.end(bucket); ++it)
        if (it->first.cache_serial == memo.cache_serial) {
            memo.entry = &*it;
            return &it->second;
        }
    return nullptr;
}

// How far along the list a primitive may have moved since the last frame and still find the
// layer it had: a frame that gains or loses a few primitives moves every later one by as many.
constexpr std::size_t kShiftWindow = 8;

// The cached layer of a byte-identical primitive that stood up to kShiftWindow places away from
// position i last frame; nullptr when there is none.
const Layer* shifted_layer(RasterRenderer& r, GenerationLookup& generation, std::size_t i,
                           const ClippedPrimitive& primitive) {
    if (r.layers.empty()) return nullptr;
    const std::size_t memos = r.source_memos.size();
    for (std::size_t d = 1; d <= kShiftWindow; ++d) {
        if (d <= i)
            if (const Layer* layer = unchanged_layer(r, generation, r.source_memos[i - d], primitive)) return layer;
        if (i + d < memos)
            if (const Layer* layer = unchanged_layer(r, generation, r.source_memos[i + d], primitive)) return layer;
    }
    return nullptr;
}

void remember_source(SourceMemo& memo, const ClippedPrimitive& primitive, LayerCache::value_type* entry) {
    const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive);
    memo.entry = nullptr;
    if (entry == nullptr || entry->first.cache_serial == 0 || mesh == nullptr) {
        memo.cache_serial = 0;
        return;
    }
    const PrimitiveIdentity* key = &entry->first;
    memo.indices.assign(mesh->indices.begin(), mesh->indices.end());
    memo.vertices.assign(mesh->vertices.begin(), mesh->vertices.end());
    memo.texture = mesh->texture;
    memo.clip = primitive.clip;
    memo.texture_generation = key->texture_generation;
    memo.identity_hash = key->identity_hash;
    memo.cache_serial = key->cache_serial;
    memo.entry = entry;
}

// Flags the tiles every cached layer lists and drops the layers of vanished primitives, in one
// pass over the cache; notes what the kept layers cover.
bool mark_tiles(RasterRenderer& r) {
    r.tile_flags.assign(r.tile_columns * r.tile_rows, 0);
    r.tile_cover.assign(r.tile_columns * r.tile_rows, 0);
    bool any_dirty = false;
    for (auto it = r.layers.begin(); it != r.layers.end();) {
        Layer& layer = it->second;
        layer.seen = layer.seen_in_frame == r.frame_serial ? 1 : 0;
        const bool dirty = layer.seen == 0 || layer.dirty == 1;
        any_dirty = any_dirty || (dirty && !layer.tiles.empty());
        for (std::uint32_t tile : layer.tiles) {
            const std::uint64_t tx = tile & 0xFFFFu, ty = tile >> 16;
            if (tx >= r.tile_columns || ty >= r.tile_rows) continue;
            r.tile_flags[ty * r.tile_columns + tx] |= TILE_COVERED | (dirty ? TILE_DIRTY : 0);
            if (layer.seen != 0) r.tile_cover[ty * r.tile_columns + tx] = TILE_COVERED;
        }
        if (layer.seen == 0) {
            forget_entry(r, *it);
            auto node = r.layers.extract(it++);
            give_back_entry(r.layer_pool, node.key(), node.mapped());
        } else {
            ++it;
        }
    }
    return any_dirty;
}

// Layers painted before the first primitive of the frame that kept its layer are blended into
// their tiles as soon as they are painted, while their pixels are still in cache; every tile they
// list is dirty (they are new), and every layer before them is new too, so each such tile already
// holds, in order, what render_tile would have blended first. `started` marks those tiles.
struct EarlyTiles {
    std::vector<std::uint8_t> started;
    std::uint64_t until = 0;  // the primitive index from which layers were not blended early
    bool open = true;
};

// Draws each group of a layer's tiles that share a tile row; `tiles` is in any order, a tile
// named twice is drawn once.
std::size_t draw_by_rows(RasterRenderer& r, const Layer& layer, std::vector<std::pair<std::uint32_t, StripTile>>& tiles) {
    std::ranges::stable_sort(tiles, {}, [](const auto& t) { return t.first; });  // pack_tile: row, then column
    std::size_t skipped = 0;
    std::vector<StripTile> row;
    for (std::size_t i = 0; i < tiles.size();) {
        const std::uint32_t tile_y = tiles[i].first >> 16;
        row.clear();
        for (; i < tiles.size() && (tiles[i].first >> 16) == tile_y; ++i)
            if (row.empty() || row.back().tile_x != tiles[i].second.tile_x) row.push_back(tiles[i].second);
        skipped += render_layer_strip(r.simd_level, layer, row, r.canvas, tile_y);
    }
    return skipped;
}

void blend_early(RasterRenderer& r, EarlyTiles& early, const Layer& layer) {
    std::vector<std::pair<std::uint32_t, StripTile>> tiles;
    tiles.reserve(layer.tiles.size());
    for (std::size_t j = 0; j < layer.tiles.size(); ++j) {
        const std::uint64_t tx = layer.tiles[j] & 0xFFFFu, ty = layer.tiles[j] >> 16;
        if (tx >= r.tile_columns || ty >= r.tile_rows) continue;
        const TileInk ink = ink_at(layer, j);
        const std::size_t index = ty * r.tile_columns + tx;
        std::uint8_t& started = early.started[index];
        if (started == 0 && ink.solid == 0) clear_tile(r.canvas, tx, ty);
        // Blending over an opaque pixel leaves it opaque.
        if (started == 0 || ink.solid != 0) r.tile_opaque[index] = ink.solid;
        started = 1;
        tiles.push_back({layer.tiles[j], StripTile{static_cast<std::uint16_t>(tx), ink, ink.solid != 0}});
    }
    r.skipped += draw_by_rows(r, layer, tiles);
}

// Every dirty tile is drawn from the layers that list it, in ascending primitive index, except
// that a tile started early is given only the layers that were not blended into it then, and a
// tile starts from the last of its layers that is opaque over all of it (copied in, as nothing
// under it can show; other dirty tiles start cleared). A layer that lists a tile twice is drawn
// there once. The layers are drawn one after another across each tile row, so each is read in
// long runs rather than a tile at a time.
void render_dirty_tiles(RasterRenderer& r, const EarlyTiles& early) {
    std::vector<const Layer*> sorted;
    sorted.reserve(r.layers.size());
    for (const auto& entry : r.layers) sorted.push_back(&entry.second);
    std::ranges::sort(sorted, {}, &Layer::primitive_index);

    const std::size_t tiles = r.tile_flags.size();
    // The tile's index when the layer is to be drawn into it.
    const auto drawn_index = [&](const Layer& layer, std::uint32_t tile, std::size_t& index) {
        const std::uint64_t tx = tile & 0xFFFFu, ty = tile >> 16;
        if (tx >= r.tile_columns || ty >= r.tile_rows) return false;
        index = ty * r.tile_columns + tx;
        return (r.tile_flags[index] & TILE_DIRTY) != 0 &&
               !(early.started[index] != 0 && layer.primitive_index < early.until);
    };
    std::vector<std::size_t> solid_from(tiles, 0);  // 1 + the sorted position of the tile's solid start
    for (std::size_t k = 0; k < sorted.size(); ++k)
        for (std::size_t j = 0; j < sorted[k]->tiles.size(); ++j) {
            std::size_t index = 0;
            if (drawn_index(*sorted[k], sorted[k]->tiles[j], index) && ink_at(*sorted[k], j).solid != 0)
                solid_from[index] = k + 1;
        }
    for (std::size_t i = 0; i < tiles; ++i) {
        if ((r.tile_flags[i] & TILE_DIRTY) == 0) continue;
        if (solid_from[i] != 0) r.tile_opaque[i] = 1;
        else if (early.started[i] == 0) r.tile_opaque[i] = 0;
        if (early.started[i] == 0 && solid_from[i] == 0) clear_tile(r.canvas, i % r.tile_columns, i / r.tile_columns);
    }

    // Each layer's tiles, by tile row: drawing goes row by row, every layer of a row in order.
    struct Entry {
        std::size_t layer;  // sorted position
        std::uint32_t tile;
        StripTile strip;
    };
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < sorted.size(); ++k)
        for (std::size_t j = 0; j < sorted[k]->tiles.size(); ++j) {
            std::size_t index = 0;
            if (!drawn_index(*sorted[k], sorted[k]->tiles[j], index) || k + 1 < solid_from[index]) continue;
            const TileInk ink = ink_at(*sorted[k], j);
            entries.push_back({k, sorted[k]->tiles[j],
                               StripTile{static_cast<std::uint16_t>(sorted[k]->tiles[j] & 0xFFFFu), ink,
                                         k + 1 == solid_from[index]}});
        }
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
        const std::uint32_t ra = a.tile >> 16, rb = b.tile >> 16;
        if (ra != rb) return ra < rb;
        if (a.layer != b.layer) return a.layer < b.layer;
        return (a.tile & 0xFFFFu) < (b.tile & 0xFFFFu);
    });
    std::vector<StripTile> row;
    for (std::size_t i = 0; i < entries.size();) {
        const std::size_t k = entries[i].layer;
        const std::uint32_t tile_y = entries[i].tile >> 16;
        row.clear();
        for (; i < entries.size() && entries[i].layer == k && (entries[i].tile >> 16) == tile_y; ++i)
            if (row.empty() || row.back().tile_x != entries[i].strip.tile_x) row.push_back(entries[i].strip);
        r.skipped += render_layer_strip(r.simd_level, *sorted[k], row, r.canvas, tile_y);
    }
}

}  // namespace

void clear_layer_cache(RasterRenderer& renderer) {
    renderer.tile_cover.clear();  // no layer is left to cover anything
    for (SourceMemo& memo : renderer.source_memos) memo.entry = nullptr;
    renderer.source_memo_cache_size = 0;
    while (!renderer.layers.empty()) {
        auto node = renderer.layers.extract(renderer.layers.begin());
        give_back_entry(renderer.layer_pool, node.key(), node.mapped());
    }
    turn_layer_pool(renderer.layer_pool);
}

bool run_tiled_frame(RasterRenderer& renderer, std::size_t width, std::size_t height,
                     std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                     float pixels_per_point) {
    if (width == 0 || height == 0 || !(pixels_per_point > 0.0f)) return false;
    // Tiles change now, and only render_primitives composites them afterwards.
    renderer.composited_pixels = nullptr;
    renderer.jobs_painted = 0;
    follow_size(renderer, width, height);
    apply_texture_sets(renderer, delta.set);

    const PaintContext context{renderer.tile_columns,  renderer.tile_rows,        renderer.surface_size,
                               &renderer.textures,     &renderer.texture_generations, &renderer.layers,
                               renderer.simd_level,    renderer.bgra_order != 0,  renderer.pair_rectangles != 0,
                               renderer.classify_triangles != 0, &renderer.layer_pool};
    // Primitives move along the list when some appear or vanish before them; a frame of as many
    // primitives as the last one does not look for moved ones, so a frame in which everything
    // changed in place (a scroll, an animation) pays nothing for the search.
    const bool count_changed = renderer.source_memos.size() != primitives.size();
    follow_memo_frame(renderer, primitives.size(), pixels_per_point);
    // Marking a cached layer reused changes no key, so the paint jobs still read the cache as it
    // was; new layers enter it only after every job is built.
    std::vector<std::pair<std::size_t, PaintOutcome>> outcomes;
    EarlyTiles early{std::vector<std::uint8_t>(renderer.tile_columns * renderer.tile_rows, 0), primitives.size()};
    const auto close_early = [&](std::size_t i) {
        if (early.open) early.until = i;
        early.open = false;
    };
    std::size_t kept = 0;  // cached layers given to a primitive of this frame (each to one at most)
    GenerationLookup generation{renderer};
    constexpr std::size_t kPrefetchAhead = 4;
    for (std::size_t i = 0; i < kPrefetchAhead; ++i) prefetch_check(renderer, primitives, i);
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        prefetch_check(renderer, primitives, i + kPrefetchAhead);
        if (Layer* layer = unchanged_layer(renderer, generation, renderer.source_memos[i], primitives[i])) {
            mark_reused(*layer, renderer.frame_serial, i, layer->x0, layer->y0);
            close_early(i);
            ++kept;
            continue;
        }
        PaintOutcome outcome =
            build_paint_job(context, i, primitives[i], pixels_per_point,
                            count_changed ? shifted_layer(renderer, generation, i, primitives[i]) : nullptr);
        if (std::holds_alternative<PaintReuse>(outcome)) close_early(i), ++kept;
        if (const auto* paint = std::get_if<PaintNew>(&outcome); paint != nullptr && early.open)
            blend_early(renderer, early, paint->layer);
        outcomes.emplace_back(i, std::move(outcome));
    }
    for (auto& [i, outcome] : outcomes)
        remember_source(renderer.source_memos[i], primitives[i], apply_outcome(renderer, outcome));
    outcomes.clear();

    // A frame that keeps every layer and paints none covers what the last frame's layers did, and
    // dirties nothing.
    const bool unchanged = renderer.resized == 0 && renderer.jobs_painted == 0 && kept == renderer.layers.size() &&
                           renderer.tile_cover.size() == renderer.tile_columns * renderer.tile_rows;
    if (unchanged) renderer.tile_flags = renderer.tile_cover;
    const bool any_dirty = !unchanged && mark_tiles(renderer);
    if (renderer.resized != 0 || renderer.jobs_painted != 0 || any_dirty) render_dirty_tiles(renderer, early);
    renderer.source_memo_cache_size = renderer.layers.size();
    free_textures(renderer, delta.free);
    turn_layer_pool(renderer.layer_pool);
    return true;
}

}  // namespace raster
