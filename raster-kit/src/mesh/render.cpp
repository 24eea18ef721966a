/*
 * Draws an indexed triangle mesh into a pixel surface, giving each triangle the simplest fill its
 * texture coordinates and colours allow. render_mesh checks its inputs, then refills one
 * TrianglePaint per triangle and passes it to draw_classified, which may take two neighbouring
 * triangles as one rectangle. A surface that starts Unset holds no usable pixels, so it is either
 * cleared or wholly covered by a leading rectangle before anything blends onto it, and the early
 * exits clear it too.
 */
#include "raster/mesh/render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "raster/color/pixel.hpp"
#include "raster/raster/rect.hpp"
#include "raster/surface/buffer.hpp"

namespace raster {
namespace {

std::array<float, 4> colour_channels(std::uint32_t packed) {
    return {kByteFractions[channel(packed, 0)], kByteFractions[channel(packed, 1)], kByteFractions[channel(packed, 2)],
            kByteFractions[channel(packed, 3)]};
}

// The texel times the colour, each channel through f32 on the 0..1 scale.
std::uint32_t solid_colour_of(std::uint32_t texel, std::uint32_t colour) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const float t = kByteFractions[channel(texel, c)];
        const float k = kByteFractions[channel(colour, c)];
        // Adding 0.5 before the truncating cast rounds to nearest: bytes 128 and 128 give about
        // 0.252, then 64.25, then 64.75, stored as 64.
        float v = std::min(std::max(t * k, 0.0f), 1.0f) * 255.0f + 0.5f;
        v = std::clamp(v, 0.0f, 255.0f);
        out |= static_cast<std::uint32_t>(v) << (8 * c);
    }
    return out;
}

// Needs k + 2 to be a valid position in the index list. The translation is added exactly as
// render_mesh adds it, so the results can be compared with the bounding box by equality.
std::array<QuadVertex, 3> quad_vertices(const PreparedMesh& mesh, std::size_t k, Point2 t) {
    std::array<QuadVertex, 3> out;
    for (std::size_t i = 0; i < 3; ++i) {
        const Vertex& v = mesh.vertices[mesh.indices[k + i]];
        out[i] = {{v.x + t.x, v.y + t.y}, {v.u, v.v}, v.colour};
    }
    return out;
}

// Bit 0 means right and bit 1 means bottom, so 0 is top left, 1 top right, 2 bottom left and 3
// bottom right. Whatever is not on the maximum counts as left or top, so the caller must first
// know that the vertex lies on a corner.
int corner_of(const QuadVertex& v, Point2 bbox_max) {
    return 2 * (v.position.y == bbox_max.y ? 1 : 0) + (v.position.x == bbox_max.x ? 1 : 0);
}

// The corners a triangle's vertices sit on, as a bit set; 0 unless they are three different ones.
unsigned corner_set(const std::array<QuadVertex, 3>& tri, Point2 bbox_max) {
    unsigned set = 0;
    for (const QuadVertex& v : tri) set |= 1u << corner_of(v, bbox_max);
    // The sets of exactly three corners are 7, 11, 13 and 14; a bit mask says so without a
    // popcount, which the baseline build turns into a library call.
    constexpr unsigned kThreeCorners = 1u << 7 | 1u << 11 | 1u << 13 | 1u << 14;
    // Corners 0, 1 and 3 give set 2 + 1 + 8 = 11, whose bit is in the mask. A repeated corner, as
    // in 0, 1, 1, gives 3, which is not, so the result is 0. The set never exceeds 15, which keeps
    // the shift in range.
    return (kThreeCorners >> set) & 1u ? set : 0;
}

// What stays the same for all triangles of one render_mesh call. It mostly holds references to
// that call's arguments, so it must not outlive the call.
struct MeshWalk {
    SimdLevel level;
    const TriangleFills& fills;
    const TextureEntry& texture;
    PixelSurface& surface;
    const PreparedMesh& mesh;
    Point2 translation;
    bool classify;
    bool pair;
};

// The vertex colours as f32 channels, which only the colour-interpolating fills read: most
// triangles of a page have one colour, and skip the twelve conversions.
void fill_colours(TrianglePaint& paint, const std::array<const Vertex*, 3>& v) {
    for (int i = 0; i < 3; ++i) paint.colours[i] = colour_channels(v[i]->colour);
}

// The last texture coordinate sampled and the last texel times colour, per mesh: the triangles
// of one shape share the white texel's coordinate and their colour, and both results are pure.
struct TexelMemo {
    std::uint64_t uv_key = 0;
    // A separate flag is needed because key 0 is a real coordinate, (0, 0).
    bool uv_known = false;
    std::uint32_t texel = 0;
    std::uint32_t solid_texel = 0, solid_colour = 0, solid = 0;
    bool solid_known = false;

    std::uint32_t sample(const TextureEntry& texture, float u, float v) {
        // Comparing bit patterns lets a NaN coordinate match itself; 0.0 and -0.0 merely count as
        // different keys and cost one more sample.
        const std::uint64_t key = std::uint64_t{std::bit_cast<std::uint32_t>(u)} << 32 | std::bit_cast<std::uint32_t>(v);
        if (!uv_known || key != uv_key) {
            texel = sample_texture(texture, u, v);
            uv_key = key;
            uv_known = true;
        }
        return texel;
    }
    std::uint32_t solid_of(std::uint32_t t, std::uint32_t colour) {
        if (!solid_known || t != solid_texel || colour != solid_colour) {
            solid = solid_colour_of(t, colour);
            solid_texel = t;
            solid_colour = colour;
            solid_known = true;
        }
        return solid;
    }
};

// Draws the rectangle when the triangles at k and k + 3 form one; false leaves the pixels alone.
bool try_rectangle(const MeshWalk& w, const TrianglePaint& paint, std::size_t k, bool textured) {
    // The second triangle's indices are read below, so six must remain from k on.
    if (!w.pair || k + 6 > w.mesh.indices.size()) return false;
    // Most triangles of a page are not half of a rectangle: one of their corners lies off the
    // box, which the positions at hand already show.
    const auto on_box = [&](Point2 p) {
        return (p.x == paint.bbox_min.x || p.x == paint.bbox_max.x) && (p.y == paint.bbox_min.y || p.y == paint.bbox_max.y);
    };
    if (!std::ranges::all_of(paint.positions, on_box)) return false;
    // Three corners already span the whole rectangle, so the first triangle's bounding box in
    // paint serves for both halves.
    if (!is_axis_aligned_quad(paint.bbox_min, paint.bbox_max, quad_vertices(w.mesh, k, w.translation),
                              quad_vertices(w.mesh, k + 3, w.translation)))
        return false;
    if (textured) fill_rect_textured(w.level, w.surface, paint, w.texture);
    else if ((paint.solid_colour >> 24) != 255) fill_rect_blend(w.level, w.surface, paint);
    else fill_rect_opaque(w.level, w.surface, paint);
    // True makes the caller step over six indices, so the second triangle is not drawn again,
    // which would blend it twice.
    return true;
}

// Draws the triangle at k (or the rectangle at k, k + 3); returns how many indices it used.
std::size_t draw_classified(const MeshWalk& w, TrianglePaint& paint, std::size_t k,
                            const std::array<const Vertex*, 3>& v, TexelMemo& memo) {
    const bool uv_vary = v[1]->u != v[0]->u || v[1]->v != v[0]->v || v[2]->u != v[0]->u || v[2]->v != v[0]->v;
    const bool colours_equal = v[1]->colour == v[0]->colour && v[2]->colour == v[0]->colour;
    if (!uv_vary) {
        // With one coordinate for all three vertices, a single sample stands in for sampling at
        // each pixel.
        paint.sampled_texel = memo.sample(w.texture, v[0]->u, v[0]->v);
        if (!colours_equal) {
            // Storing without a blend is right only if no alpha can fall below 255, so the texel
            // and all three vertices are tested.
            const bool opaque = (paint.sampled_texel >> 24) == 255 && (v[0]->colour >> 24) == 255 &&
                                (v[1]->colour >> 24) == 255 && (v[2]->colour >> 24) == 255;
            fill_colours(paint, v);
            (opaque ? w.fills.fill_gouraud_opaque : w.fills.fill_gouraud_blend)(w.surface, paint);
            return 3;
        }
        // Must be set before try_rectangle, which picks the blending or the opaque rectangle fill
        // by this colour's alpha.
        paint.solid_colour = memo.solid_of(paint.sampled_texel, v[0]->colour);
        if (try_rectangle(w, paint, k, false)) return 6;
        const bool translucent = (paint.solid_colour >> 24) != 255;
        (translucent ? w.fills.fill_solid_blend : w.fills.fill_solid_opaque)(w.surface, paint);
        return 3;
    }
    if (!colours_equal) {
        fill_colours(paint, v);
        w.fills.fill_textured_gouraud(w.surface, paint, w.texture);
        return 3;
    }
    // One colour over varying coordinates: the texture is still sampled per pixel, but the tint is
    // constant and no colour plane is needed.
    paint.vertex_colour = v[0]->colour;
    if (try_rectangle(w, paint, k, true)) return 6;
    w.fills.fill_textured_tint(w.surface, paint, w.texture);
    return 3;
}

// The mesh's first two triangles drawn as over transparent pixels when they form a one-colour
// rectangle covering every pixel of the surface (what draw_classified would draw there, with a
// blend over 0 being the source itself); false, drawing nothing, otherwise. `opaque`: the
// rectangle was opaque.
bool draw_leading_cover(const MeshWalk& w, TrianglePaint& paint, const std::array<const Vertex*, 3>& v,
                        bool& opaque) {
    // With classify off, render_mesh sends its triangles through the textured,
    // colour-interpolating fill, so this shortcut stays out of the way.
    if (!w.classify || !w.pair || w.mesh.indices.size() < 6) return false;
    const bool uv_vary = v[1]->u != v[0]->u || v[1]->v != v[0]->v || v[2]->u != v[0]->u || v[2]->v != v[0]->v;
    if (v[1]->colour != v[0]->colour || v[2]->colour != v[0]->colour) return false;
    if (!is_axis_aligned_quad(paint.bbox_min, paint.bbox_max, quad_vertices(w.mesh, 0, w.translation),
                              quad_vertices(w.mesh, 3, w.translation)))
        return false;
    const auto covered = covered_rect(paint);
    // The clear is skipped when this function succeeds, so a rectangle even one pixel short of the
    // surface would leave unset pixels behind.
    if (!covered || covered->c0 != 0 || covered->r0 != 0 || covered->c1 != static_cast<std::int64_t>(w.surface.width) ||
        covered->r1 != static_cast<std::int64_t>(w.surface.height))
        return false;
    FillResult drawn;
    if (!uv_vary) {
        paint.sampled_texel = sample_texture(w.texture, v[0]->u, v[0]->v);
        paint.solid_colour = solid_colour_of(paint.sampled_texel, v[0]->colour);
        // The opaque fill also serves a translucent colour here, because blending over a zero
        // pixel gives the source itself.
        drawn = fill_rect_opaque(w.level, w.surface, paint);
        opaque = (paint.solid_colour >> 24) == 255;
    } else {
        // The textured branch leaves `opaque` as the caller set it, since texel alphas are not
        // examined; render_mesh starts it at false.
        paint.vertex_colour = v[0]->colour;
        drawn = fill_rect_textured(w.level, w.surface, paint, w.texture, true);
    }
    if (drawn == FillResult::Skipped) {  // cannot happen for a covered rectangle; cleared as drawn otherwise
        std::ranges::fill(w.surface.pixels, 0u);
        opaque = false;
    }
    return true;
}

}  // namespace

// Tells whether two triangles make up one rectangle that a single fill can draw. The texture range
// comes from the first triangle alone, and every vertex of both must have the matching extreme for
// its corner and the same colour. The low u must sit on the left and the low v at the top, so a
// mirrored image is refused and drawn as triangles.
bool is_axis_aligned_quad(Point2 bbox_min, Point2 bbox_max, const std::array<QuadVertex, 3>& first,
                          const std::array<QuadVertex, 3>& second) {
    float u_lo = first[0].uv.x, u_hi = u_lo, v_lo = first[0].uv.y, v_hi = v_lo;
    for (const QuadVertex& q : first) {
        u_lo = std::min(u_lo, q.uv.x);
        u_hi = std::max(u_hi, q.uv.x);
        v_lo = std::min(v_lo, q.uv.y);
        v_hi = std::max(v_hi, q.uv.y);
    }
    const auto on_corner = [&](const QuadVertex& q) {
        const bool right = q.position.x == bbox_max.x, bottom = q.position.y == bbox_max.y;
        return (right || q.position.x == bbox_min.x) && (bottom || q.position.y == bbox_min.y) &&
               q.uv.x == (right ? u_hi : u_lo) && q.uv.y == (bottom ? v_hi : v_lo) &&
               q.colour == first[0].colour;
    };
    if (!std::ranges::all_of(first, on_corner) || !std::ranges::all_of(second, on_corner)) return false;
    const unsigned a = corner_set(first, bbox_max), b = corner_set(second, bbox_max);
    const unsigned shared = a & b;
    // The halves must share a diagonal: corners {0, 1, 2} and {1, 2, 3} are 7 and 14, sharing
    // 0b0110. Sets 7 and 11 also reach all four corners, but share the top edge (0b0011), so those
    // triangles overlap and are refused.
    return a != 0 && b != 0 && (a | b) == 0xFu && (shared == 0b1001u || shared == 0b0110u);
}

// Once this holds, the loop in render_mesh can read indices k to k + 2 and their vertices without
// further checks.
bool mesh_indices_are_sound(const PreparedMesh& mesh) {
    if (mesh.indices.size() % 3 != 0) return false;
    const std::size_t count = mesh.vertices.size();
    return std::ranges::all_of(mesh.indices, [count](std::uint32_t i) { return i < count; });
}

// Returns true only when a leading rectangle of one opaque colour covered the whole surface; false
// does not mean that drawing failed.
bool render_mesh(SimdLevel level, SubpixelPrecision precision, const TextureTable& textures,
                 PixelSurface& surface, const ClipRect& clip, const PreparedMesh& mesh,
                 Point2 translation, bool classify_triangles, bool pair_rectangles, SurfaceStart start) {
    bool unset = start == SurfaceStart::Unset;
    // Clears an Unset surface to zero at most once; later calls do nothing, so pixels already
    // drawn survive.
    const auto settle = [&] {
        if (unset) std::ranges::fill(surface.pixels, 0u);
        unset = false;
    };
    if (mesh.vertices.empty() || mesh.indices.empty() || textures.empty()) return settle(), false;
    const auto found = textures.find(mesh.texture);
    // Even when nothing can be drawn, the caller gets a cleared surface instead of leftover
    // contents.
    if (found == textures.end() || !texture_is_consistent(found->second)) return settle(), false;
    if (!surface_is_whole(surface) || !mesh_indices_are_sound(mesh)) return settle(), false;

    TrianglePaint paint;
    // The clip widens outward to whole pixels: 10.25 to 20.5 becomes 10 to 21, end exclusive.
    // Limiting it to the surface gives the fills a clip that lies inside their target.
    paint.clip_x0 = std::min<std::uint64_t>(truncate_to_u64(clip.min_x), surface.width);
    paint.clip_y0 = std::min<std::uint64_t>(truncate_to_u64(clip.min_y), surface.height);
    paint.clip_x1 = std::min<std::uint64_t>(truncate_to_u64(std::ceil(clip.max_x)), surface.width);
    paint.clip_y1 = std::min<std::uint64_t>(truncate_to_u64(std::ceil(clip.max_y)), surface.height);
    if (paint.clip_x1 <= paint.clip_x0 || paint.clip_y1 <= paint.clip_y0) return settle(), false;

    const MeshWalk walk{level,       triangle_fills(level, precision), found->second, surface, mesh,
                        translation, classify_triangles,               pair_rectangles};
    bool opaque_cover = false;
    TexelMemo memo;
    std::size_t k = 0;
    while (k < mesh.indices.size()) {
        const std::array<const Vertex*, 3> v{&mesh.vertices[mesh.indices[k]], &mesh.vertices[mesh.indices[k + 1]],
                                             &mesh.vertices[mesh.indices[k + 2]]};
        // The record is reused, so positions and texture coordinates are rewritten for each
        // triangle; the colour fields are set later, by the path that reads them.
        for (int i = 0; i < 3; ++i) {
            paint.positions[i] = {v[i]->x + translation.x, v[i]->y + translation.y};
            paint.uvs[i] = {v[i]->u, v[i]->v};
        }
        const bool finite = std::ranges::all_of(paint.positions, [](Point2 p) {
            return std::isfinite(p.x) && std::isfinite(p.y);
        });
        // Adding the translation can overflow too, so the sums are tested, not the mesh's own
        // coordinates.
        if (!finite) {
            settle();
            k += 3;
            continue;
        }
        paint.bbox_min = {std::min({paint.positions[0].x, paint.positions[1].x, paint.positions[2].x}),
                          std::min({paint.positions[0].y, paint.positions[1].y, paint.positions[2].y})};
        paint.bbox_max = {std::max({paint.positions[0].x, paint.positions[1].x, paint.positions[2].x}),
                          std::max({paint.positions[0].y, paint.positions[1].y, paint.positions[2].y})};
        if (!(paint.bbox_min.x < paint.bbox_max.x && paint.bbox_min.y < paint.bbox_max.y)) {
            // Settling on a skipped triangle also rules out the leading-cover attempt for the ones
            // after it.
            settle();
            k += 3;
            continue;
        }
        // Reached with unset still true only at k = 0, since skipped triangles settle first.
        // draw_leading_cover depends on this, as it reads the triangles at 0 and 3.
        if (unset) {
            unset = false;
            if (draw_leading_cover(walk, paint, v, opaque_cover)) {
                k += 6;
                continue;
            }
            // No leading cover was drawn, so the surface must be zeroed before the first fill,
            // which may blend with what is there.
            std::ranges::fill(surface.pixels, 0u);
        }
        if (!classify_triangles) {
            fill_colours(paint, v);
            walk.fills.fill_textured_gouraud(surface, paint, found->second);
            k += 3;
            continue;
        }
        // Advances by 3 for a triangle or 6 for a rectangle, so k stays on a triangle boundary.
        k += draw_classified(walk, paint, k, v, memo);
    }
    settle();
    return opaque_cover;
}

}  // namespace raster
