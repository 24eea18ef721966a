// Primitive identity: everything that decides a cached layer's pixels (the prepared mesh, its
// bounds, its paint position and its texture's generation), with a 32-bit content hash that
// indexes the layer cache. A primitive whose identity is unchanged is never rasterised again.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "raster/mesh/render.hpp"
#include "raster/renderer/canvas.hpp"
#include "raster/renderer/textures.hpp"

namespace raster {

struct PrimitiveIdentity {
    PreparedMesh mesh;
    std::array<float, 4> bounds{};  // lo.x, lo.y, hi.x, hi.y in device pixels
    std::uint64_t primitive_index = 0;
    std::uint64_t texture_generation = 0;  // 0: the texture had none
    std::uint32_t identity_hash = 0;
    // Given by the pipeline when the layer enters the cache, unique within one renderer (0: none).
    // It lets a primitive whose source is unchanged find its layer again without the mesh.
    std::uint64_t cache_serial = 0;
    // Floats compare as bit patterns; the hash and the serial are left out.
    bool operator==(const PrimitiveIdentity& other) const;
};

struct PrimitiveIdentityHash {
    std::size_t operator()(const PrimitiveIdentity& id) const noexcept { return id.identity_hash; }
};

// The layer cache: every cached layer keyed by the identity of the primitive it was painted from.
using LayerCache = std::unordered_map<PrimitiveIdentity, Layer, PrimitiveIdentityHash>;

// Floats compared as bit patterns: NaNs with equal bits match, 0 and -0 do not.
inline bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Vertex and index lists compared byte for byte. A Vertex is five 32-bit words without padding,
// so this compares its floats as bit patterns.
template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    static_assert(sizeof(Vertex) == 20);
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The word mixer of the identity hash; each word is mixed before the FNV-1a style fold.
constexpr std::uint32_t mix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Copies the mesh, scales its positions to device pixels, swaps red and blue for B, G, R, A output,
// widens the running bounds by every scaled position (NaN coordinates are passed over) and turns
// every triangle clockwise. The indices must be sound (mesh_indices_are_sound).
PreparedMesh prepare_mesh(bool bgra_order, float pixels_per_point, const Mesh& mesh, Point2& running_min,
                          Point2& running_max);

// prepare_mesh into an existing record, whose buffers are reused where they have room.
void prepare_mesh_into(PreparedMesh& out, bool bgra_order, float pixels_per_point, const Mesh& mesh,
                       Point2& running_min, Point2& running_max);

// Takes over the prepared mesh and computes the hash.
PrimitiveIdentity primitive_identity(std::uint64_t primitive_index, const std::array<float, 4>& bounds,
                                     PreparedMesh mesh, const TextureGenerations& generations);

}  // namespace raster
