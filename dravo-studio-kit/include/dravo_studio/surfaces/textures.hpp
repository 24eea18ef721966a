// The generated studio textures: seven panel materials and sixteen knob caps, each made once from
// a fixed-seed generator and kept as a Print named "rack material" in the context's memory.
//
//   gui::ColorImage grain = dravo_studio::generate_surface_texture(dravo_studio::SurfaceMaterial::Brushed);
//   dravo::Print& cap = dravo_studio::cap_print(ctx, 14);
//
// Texels are premultiplied: a texel only lightens (white at alpha c) or darkens (black at
// alpha c) what lies below it, except the opaque holes of Perforated and the opaque caps.
#pragma once

#include <cstdint>

#include "dravo/images/print.hpp"
#include "gui/context.hpp"
#include "gui/texture.hpp"

namespace dravo_studio {

enum class SurfaceMaterial : std::uint8_t { Fine, Brushed, Basket, Knurled, Wavy, Perforated, Mottled };
inline constexpr int kSurfaceMaterialCount = 7;
inline constexpr std::size_t kSurfaceTextureHeight = 96;

// A knob cap's texture and pointer, 0..15; larger values are read as style 0.
using CapStyle = std::uint8_t;
inline constexpr int kCapStyleCount = 16;
inline constexpr std::size_t kCapTextureSide = 136;

inline constexpr const char* kRackMaterialName = "rack material";

// 256 or 96 texels wide by material, 96 high.
std::size_t surface_texture_width(SurfaceMaterial material);
gui::ColorImage generate_surface_texture(SurfaceMaterial material);
gui::ColorImage generate_cap_texture(CapStyle style);

// The memory ids the prints are cached under (as std::shared_ptr<dravo::Print>).
gui::Id surface_print_id(SurfaceMaterial material);
gui::Id cap_print_id(CapStyle style);

// The cached print, generated on first use.
dravo::Print& surface_print(gui::Context& ctx, SurfaceMaterial material);
dravo::Print& cap_print(gui::Context& ctx, CapStyle style);

}  // namespace dravo_studio
