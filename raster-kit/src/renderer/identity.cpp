/*
 * Prepares meshes for drawing and gives each primitive an identity by which an already painted
 * layer can be found again. prepare_mesh_into scales positions to pixels, adjusts the colour order
 * and triangle winding, and widens the caller's running bounds. primitive_identity then hashes the
 * prepared mesh with its bounds, index and texture generation, and takes ownership of it.
 */
#include "raster/renderer/identity.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "raster/color/pixel.hpp"
#include "support/fnv1a.hpp"

namespace raster {
namespace {

// fmin / fmax without the library call: a NaN candidate is passed over.
float lower(float bound, float candidate) { return candidate < bound ? candidate : bound; }
float higher(float bound, float candidate) { return candidate > bound ? candidate : bound; }

// FNV-1a over whole words, each mixed first so nearby floats spread.
struct Fnv {
    support::Fnv1a32Words h;
    void word(std::uint32_t w) { h.add(mix32(w)); }
    void word(float f) { word(std::bit_cast<std::uint32_t>(f)); }
    void word64(std::uint64_t w) {
        word(static_cast<std::uint32_t>(w));
        word(static_cast<std::uint32_t>(w >> 32));
    }
};

}  // namespace

// Compares the data itself and leaves identity_hash out, so two primitives with colliding hashes
// still differ. The vertices, potentially the longest comparison, come last.
bool PrimitiveIdentity::operator==(const PrimitiveIdentity& o) const {
    return primitive_index == o.primitive_index && texture_generation == o.texture_generation &&
           std::ranges::equal(bounds, o.bounds, same_bits) && mesh.texture == o.mesh.texture &&
           mesh.indices == o.mesh.indices && same_bytes(mesh.vertices, o.mesh.vertices);
}

PreparedMesh prepare_mesh(bool bgra_order, float pixels_per_point, const Mesh& mesh, Point2& running_min,
                          Point2& running_max) {
    PreparedMesh out;
    prepare_mesh_into(out, bgra_order, pixels_per_point, mesh, running_min, running_max);
    return out;
}

// Replaces what out held but can reuse its capacity, which is why build_paint_job passes in pooled
// buffers. The caller must set the running bounds first, as they are only widened.
void prepare_mesh_into(PreparedMesh& out, bool bgra_order, float pixels_per_point, const Mesh& mesh,
                       Point2& running_min, Point2& running_max) {
    out.texture = mesh.texture;
    out.indices.assign(mesh.indices.begin(), mesh.indices.end());
    out.vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
    for (Vertex& v : out.vertices) {
        v.x *= pixels_per_point;
        v.y *= pixels_per_point;
        if (bgra_order) v.colour = swap_red_blue(v.colour);
        running_min = {lower(running_min.x, v.x), lower(running_min.y, v.y)};
        running_max = {higher(running_max.x, v.x), higher(running_max.y, v.y)};
    }
    // Indices are used unchecked, so they must already be below the vertex count; build_paint_job
    // tests this. A trailing partial triangle is left as it is.
    for (std::size_t k = 0; k + 2 < out.indices.size(); k += 3) {
        const Vertex& a = out.vertices[out.indices[k]];
        const Vertex& b = out.vertices[out.indices[k + 1]];
        const Vertex& c = out.vertices[out.indices[k + 2]];
        // Gives triangles one winding: a(0,0), b(0,1), c(1,0) compares 1 > 0 and swaps b with c,
        // after which 0 > 1 fails. Degenerate triangles stay unchanged.
        if ((c.x - a.x) * (b.y - a.y) > (c.y - a.y) * (b.x - a.x)) std::swap(out.indices[k + 1], out.indices[k + 2]);
    }
}

PrimitiveIdentity primitive_identity(std::uint64_t primitive_index, const std::array<float, 4>& bounds,
                                     PreparedMesh mesh, const TextureGenerations& generations) {
    PrimitiveIdentity id;
    const auto found = generations.find(mesh.texture);
    // A texture without an entry counts as generation 0.
    id.texture_generation = found == generations.end() ? 0 : found->second;
    Fnv fnv;
    for (float b : bounds) fnv.word(b);
    fnv.word64(primitive_index);
    fnv.word(static_cast<std::uint32_t>(mesh.texture.kind));
    fnv.word64(mesh.texture.value);
    fnv.word64(id.texture_generation);
    // Hashes vertices in drawing order, so a shared vertex enters once per use and an unreferenced
    // one not at all.
    for (std::uint32_t index : mesh.indices) {
        const Vertex& v = mesh.vertices[index];
        fnv.word(v.x);
        fnv.word(v.y);
        fnv.word(v.u);
        fnv.word(v.v);
        fnv.word(v.colour);
    }
    fnv.word(static_cast<std::uint32_t>(mesh.indices.size()));
    id.identity_hash = fnv.h.value;
    // Moved only after hashing, which reads the mesh.
    id.mesh = std::move(mesh);
    id.bounds = bounds;
    id.primitive_index = primitive_index;
    return id;
}

}  // namespace raster
