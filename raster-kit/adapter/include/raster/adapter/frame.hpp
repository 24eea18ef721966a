// The toolkit's frame output as the CPU renderer's frame input: clipped meshes with u32 indices
// rebased to the command's own vertices, clips and positions relative to the display origin (still
// in points), and the textures delta with its options. Vertex colours pass through untouched: the
// toolkit already premultiplies them and clears every fringe vertex of alpha 0.
//
//   raster::adapter::Frame f = raster::adapter::build_frame(out);
//   raster::render_primitives(renderer, surface, f.primitives, f.textures_delta, f.pixels_per_point);
#pragma once

#include <vector>

#include "gui/context.hpp"
#include "gui/texture.hpp"
#include "raster/renderer/frame_input.hpp"

namespace raster::adapter {

struct Frame {
    std::vector<ClippedPrimitive> primitives;
    TexturesDelta textures_delta;
    float pixels_per_point = 1.0f;
};

TextureId build_texture_id(gui::TextureId id);
TextureOptions build_texture_options(const gui::TextureOptions& options);

// Image sets and frees, each in call order.
TexturesDelta build_textures_delta(const gui::TexturesDelta& delta);

// One command's mesh: its vertices from the lowest to the highest index it names (so an edit of
// another command of the same draw list leaves this one's identity alone), indices rebased to
// them. An index list naming no vertex of the command keeps its indices and vertices, so the
// renderer sees and skips the broken primitive.
ClippedPrimitive build_clipped_primitive(const gui::ClippedPrimitive& primitive, gui::Vec2 display_pos);

Frame build_frame(const gui::FrameOutput& output);

}  // namespace raster::adapter
