#include "raster/renderer/layer_pool.hpp"

#include <algorithm>
#include <utility>

namespace raster {

std::vector<std::uint32_t> take_layer_pixels(LayerPool& pool, std::size_t pixels) {
    const auto found = pool.available.find(pixels);
    if (found == pool.available.end() || found->second.empty()) return std::vector<std::uint32_t>(pixels, 0);
    std::vector<std::uint32_t> buffer = std::move(found->second.back());
    found->second.pop_back();
    pool.available_bytes -= buffer.capacity() * sizeof(std::uint32_t);
    std::ranges::fill(buffer, 0u);
    return buffer;
}

void give_back_layer_pixels(LayerPool& pool, std::vector<std::uint32_t>&& pixels) {
    if (pixels.empty()) return;
    pool.incoming_bytes += pixels.capacity() * sizeof(std::uint32_t);
    pool.incoming[pixels.size()].push_back(std::move(pixels));
}

void turn_layer_pool(LayerPool& pool) {
    pool.available = std::exchange(pool.incoming, {});
    pool.available_bytes = std::exchange(pool.incoming_bytes, 0);
}

std::size_t layer_pool_bytes(const LayerPool& pool) { return pool.available_bytes + pool.incoming_bytes; }

}  // namespace raster
