/*
 * Recycles the pixel, tile, ink, index and vertex buffers of discarded layers, so that new layers
 * can avoid allocating.
 */
#include "raster/renderer/layer_pool.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "raster/renderer/canvas.hpp"
#include "raster/renderer/identity.hpp"

namespace raster {

// With zeroed false, a recycled buffer keeps old pixels, which the caller must clear or overwrite
// before reading.
std::vector<std::uint32_t> take_layer_pixels(LayerPool& pool, std::size_t count, bool zeroed) {
    std::vector<std::uint32_t> buffer = pool.pixels.take(count);
    if (buffer.empty()) {  // a new allocation, its room reserved
        buffer.assign(count, 0u);
        return buffer;
    }
    const std::size_t kept = std::min(buffer.size(), count);
    buffer.resize(count);  // what it grows by starts at 0
    // Growing from 100 to 150 pixels needs only the first 100 wiped, as resize zeroes the other
    // 50.
    if (zeroed) std::memset(buffer.data(), 0, kept * sizeof(std::uint32_t));
    return buffer;
}

// Moves the buffers out of identity and layer, so neither may serve as a cached entry afterwards.
void give_back_entry(LayerPool& pool, PrimitiveIdentity& identity, Layer& layer) {
    pool.indices.give_back(std::move(identity.mesh.indices));
    pool.vertices.give_back(std::move(identity.mesh.vertices));
    pool.pixels.give_back(std::move(layer.pixels));
    layer.tiles.clear();
    pool.tiles.give_back(std::move(layer.tiles));
    layer.ink.clear();
    pool.ink.give_back(std::move(layer.ink));
}

void turn_layer_pool(LayerPool& pool) {
    pool.pixels.turn();
    pool.tiles.turn();
    pool.ink.turn();
    pool.indices.turn();
    pool.vertices.turn();
}

std::size_t layer_pool_bytes(const LayerPool& pool) {
    return pool.pixels.bytes() + pool.tiles.bytes() + pool.ink.bytes() + pool.indices.bytes() + pool.vertices.bytes();
}

}  // namespace raster
