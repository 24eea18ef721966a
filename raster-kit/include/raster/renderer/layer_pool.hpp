// The buffers of cache entries that left the cache (a layer's pixels and tile list, its
// identity's index and vertex copies), kept for the entries of the next frame: a frame in which
// many primitives change (a scroll, an animation) would otherwise allocate, fault in and free
// megabytes every frame. A buffer serves a request of the element count it has room for, which a
// moving page keeps, or of a little less, which a resized surface gives its panels; a surface that
// shrinks a row and grows back finds its first buffers again. What a frame leaves
// unused is released at its end, so the pool never holds more than one frame's worth of
// vanished entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "raster/renderer/canvas.hpp"
#include "raster/renderer/frame_input.hpp"

namespace raster {

template <class T>
struct BufferPool {
    using Buffers = std::map<std::size_t, std::vector<std::vector<T>>>;
    Buffers available;  // given back before this frame: taken by this frame's new entries
    Buffers incoming;   // given back during this frame: available from the next
    std::size_t available_bytes = 0;
    std::size_t incoming_bytes = 0;

    // A buffer with room for `count` elements: an available one filed under that count, or
    // under the smallest count up to an eighth more, as it was given back (its size at most its
    // room, its elements unspecified), when there is one; else a new empty allocation with that
    // capacity (std::bad_alloc when it cannot be had).
    std::vector<T> take(std::size_t count) {
        const std::size_t most = count + count / 8;
        for (auto found = available.lower_bound(count); found != available.end() && found->first <= most; ++found) {
            if (found->second.empty()) continue;
            std::vector<T> buffer = std::move(found->second.back());
            found->second.pop_back();
            available_bytes -= buffer.capacity() * sizeof(T);
            return buffer;
        }
        std::vector<T> fresh;
        fresh.reserve(count);
        return fresh;
    }

    // Keeps a buffer, filed under the element count it has room for.
    void give_back(std::vector<T>&& buffer) {
        const std::size_t count = buffer.capacity();
        if (count == 0) return;
        incoming_bytes += buffer.capacity() * sizeof(T);
        incoming[count].push_back(std::move(buffer));
    }

    // What was not taken is released; what came back becomes available. The maps keep their
    // nodes, so a steady frame allocates nothing here.
    void turn() {
        for (auto& entry : available) entry.second.clear();
        available.swap(incoming);
        available_bytes = incoming_bytes;
        incoming_bytes = 0;
    }

    std::size_t bytes() const { return available_bytes + incoming_bytes; }
};

struct LayerPool {
    BufferPool<std::uint32_t> pixels;
    BufferPool<std::uint32_t> tiles;
    BufferPool<TileInk> ink;
    BufferPool<std::uint32_t> indices;
    BufferPool<Vertex> vertices;
};

// A buffer of `count` pixels from the pool: zeroed, or with `zeroed` false as it was left when
// the pool has one (for a painter that writes or clears every pixel itself).
std::vector<std::uint32_t> take_layer_pixels(LayerPool& pool, std::size_t count, bool zeroed = true);

// Keeps the buffers of a vanished entry (its identity's mesh copies, its layer's pixels and
// tiles) for the next frame; the entry is left empty.
struct PrimitiveIdentity;
struct Layer;
void give_back_entry(LayerPool& pool, PrimitiveIdentity& identity, Layer& layer);

// Ends a frame for every buffer kind.
void turn_layer_pool(LayerPool& pool);

// All the buffers the pool holds, in bytes.
std::size_t layer_pool_bytes(const LayerPool& pool);

}  // namespace raster
