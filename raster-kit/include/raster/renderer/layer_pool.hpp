// The pixel buffers of layers that left the cache, kept for the layers of the next frame: a frame
// in which many primitives change (a scroll, an animation) would otherwise allocate, fault in and
// free megabytes every frame. Buffers are matched by exact pixel count, which a moving page keeps.
// What a frame leaves unused is released at its end, so the pool never holds more than one frame's
// worth of vanished layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace raster {

struct LayerPool {
    using Buffers = std::unordered_map<std::size_t, std::vector<std::vector<std::uint32_t>>>;
    Buffers available;  // given back before this frame: taken by this frame's new layers
    Buffers incoming;   // given back during this frame: available from the next
    std::size_t available_bytes = 0;
    std::size_t incoming_bytes = 0;
};

// A zeroed buffer of `pixels` pixels: an available one of that size when there is one, else a new
// allocation (std::bad_alloc when it cannot be had).
std::vector<std::uint32_t> take_layer_pixels(LayerPool& pool, std::size_t pixels);

// Keeps a vanished layer's buffer for the next frame.
void give_back_layer_pixels(LayerPool& pool, std::vector<std::uint32_t>&& pixels);

// Ends a frame: what was not taken is released, and what came back becomes available.
void turn_layer_pool(LayerPool& pool);

// All the buffers the pool holds, in bytes.
std::size_t layer_pool_bytes(const LayerPool& pool);

}  // namespace raster
