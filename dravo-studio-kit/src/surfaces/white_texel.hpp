// A one-texel white texture for the kit's gradient meshes: the toolkit's painter keeps the font
// atlas's white texel to itself, so gradients carry their own (uploaded once per context).
#pragma once

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/texture.hpp"

namespace dravo_studio::detail {

gui::TextureId white_texel(gui::Context& ctx);
inline constexpr gui::Vec2 kWhiteUv{0.5f, 0.5f};

}  // namespace dravo_studio::detail
