/*
 * Converts one frame of toolkit output into the renderer's own types by copying, so the result
 * holds its own vertices, indices and pixels. build_frame drives the work: it converts each
 * primitive with the frame's display origin, then the texture changes, and both paths share the
 * same texture id mapping. Order is kept throughout, and no state is held between calls.
 */
#include "raster/adapter/frame.hpp"

#include <algorithm>

namespace raster::adapter {
namespace {

TextureFilter build_filter(gui::TextureFilter filter) {
    return filter == gui::TextureFilter::Nearest ? TextureFilter::Nearest : TextureFilter::Linear;
}

TextureWrapMode build_wrap(gui::TextureWrapMode mode) {
    // There is no default, so a compiler can warn when the toolkit gains a mode; a value outside
    // the enum still ends at ClampToEdge.
    switch (mode) {
        case gui::TextureWrapMode::Repeat: return TextureWrapMode::Repeat;
        case gui::TextureWrapMode::MirroredRepeat: return TextureWrapMode::MirroredRepeat;
        case gui::TextureWrapMode::ClampToEdge: break;
    }
    return TextureWrapMode::ClampToEdge;
}

}  // namespace

TextureId build_texture_id(gui::TextureId id) {
    // Every kind other than User becomes Managed, with its number unchanged.
    return TextureId{id.kind == gui::TextureKind::User ? TextureKind::User : TextureKind::Managed, id.value};
}

TextureOptions build_texture_options(const gui::TextureOptions& options) {
    return TextureOptions{build_filter(options.magnification), build_filter(options.minification),
                          build_wrap(options.wrap_mode), options.mipmap_mode};
}

TexturesDelta build_textures_delta(const gui::TexturesDelta& delta) {
    TexturesDelta out;
    out.set.reserve(delta.set.size());
    for (const gui::ImageSet& set : delta.set) {
        const gui::ImageDelta& d = set.delta;
        out.set.push_back(ImageSet{build_texture_id(set.id),
                                   ImageDelta{ColorImage{d.image.width, d.image.height, d.image.pixels},
                                              build_texture_options(d.options), d.pos}});
    }
    out.free.reserve(delta.free.size());
    for (gui::TextureId id : delta.free) out.free.push_back(build_texture_id(id));
    return out;
}

ClippedPrimitive build_clipped_primitive(const gui::ClippedPrimitive& primitive, gui::Vec2 display_pos) {
    Mesh mesh;
    mesh.texture = build_texture_id(primitive.texture);
    std::size_t base = 0, end = 0;
    // minmax needs a non-empty range. Without indices, base and end stay 0 and the mesh gets no
    // vertices.
    if (!primitive.indices.empty()) {
        const auto [lo, hi] = std::ranges::minmax(primitive.indices);
        // Indices 3, 5, 4, 4, 5, 6 over seven vertices give base 3 and end 7, so four vertices are
        // copied. If the highest index is out of range, base stays 0 and all vertices are kept.
        if (hi < primitive.vertices.size()) base = lo, end = std::size_t{hi} + 1;
        else end = primitive.vertices.size();
    }
    mesh.indices.reserve(primitive.indices.size());
    // Cannot wrap below zero, as base is either the lowest index or 0.
    for (std::uint16_t i : primitive.indices) mesh.indices.push_back(static_cast<std::uint32_t>(i - base));
    mesh.vertices.reserve(end - base);
    for (std::size_t v = base; v < end; ++v) {
        const gui::Vertex& g = primitive.vertices[v];
        mesh.vertices.push_back(Vertex{g.pos.x - display_pos.x, g.pos.y - display_pos.y, g.uv.x, g.uv.y, g.color});
    }
    const gui::Rect& c = primitive.clip;
    // The clip moves by the same offset as the vertices, so it still cuts the mesh at the same
    // place.
    return ClippedPrimitive{ClipRect{c.min.x - display_pos.x, c.min.y - display_pos.y, c.max.x - display_pos.x,
                                     c.max.y - display_pos.y},
                            std::move(mesh)};
}

Frame build_frame(const gui::FrameOutput& output) {
    Frame frame;
    frame.pixels_per_point = output.pixels_per_point;
    frame.primitives.reserve(output.primitives.size());
    for (const gui::ClippedPrimitive& p : output.primitives)
        frame.primitives.push_back(build_clipped_primitive(p, output.display_pos));
    frame.textures_delta = build_textures_delta(output.textures_delta);
    return frame;
}

}  // namespace raster::adapter
