// Images as textures. A Print is a named premultiplied image with up to three half-size levels;
// the level drawn follows how many texels land on one screen pixel, so a large image stays smooth
// when drawn small. An Atlas is a print decoded from embedded PNG bytes on first use and divided
// into a grid of equal cells. Every failure gives no texture, and the caller draws nothing.
//
//   static dravo::Atlas stage{dravo::player_print_source(), 1, 1};
//   if (auto cell = dravo::atlas_cell_uv(stage, ctx, 0, 2.0f, 768.0f / rect.width()))
//       painter.image(cell->texture, rect, cell->uv, gui::Color32::white());
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/texture.hpp"

namespace dravo {

inline constexpr std::size_t kPrintLevels = 3;
// A level is used once this many texels fall on one physical pixel.
inline constexpr float kPrintLevelThreshold = 1.65f;

struct Print {
    std::string name;  // also the texture name
    gui::Id id;
    std::shared_ptr<const gui::ColorImage> base;
    // Level k + 1 (the base halved k + 1 times), built on first need.
    std::array<std::shared_ptr<const gui::ColorImage>, kPrintLevels> levels;
};

Print new_print(std::string name, std::uint64_t key, gui::ColorImage image);

// Half width and half height, each texel the rounded mean of the 2 × 2 texels under it. An odd
// side loses its last column or row.
gui::ColorImage halve_image(const gui::ColorImage& image);

// The level the density asks for (texels per logical point), built and uploaded on first need.
gui::TextureId print_texture(Print& print, gui::Context& ctx, float density);
// The level print_texture chooses, without building or uploading anything.
std::size_t print_level_for(const gui::ColorImage& base, float texels_per_pixel);

enum class PrintMode : std::uint8_t { Full, Rows };

struct PrintSource {
    PrintMode mode = PrintMode::Full;
    std::uint32_t rows = 0;  // Rows mode: how many of the first rows to take
    std::string_view name;
    std::span<const std::uint8_t> png;
};

// Limits on every PNG the kit decodes: a side, the texel count and the decoder's memory.
inline constexpr std::uint32_t kMaxPngSide = 4096;
inline constexpr std::uint64_t kMaxPngTexels = 4'194'304;
inline constexpr std::size_t kPngMemoryLimit = std::size_t{64} << 20;

// 8-bit RGB (made opaque) or RGBA (premultiplied) PNG, palettes and transparency expanded; nothing
// for anything else, anything damaged or anything past the limits.
std::optional<Print> decode_print_png(const PrintSource& source);

// The stage print "Player print": our mark on a studio plate, a 768 x 512 8-bit RGB PNG compiled
// into the program. The brand plate draws its one cell.
PrintSource player_print_source();

struct Atlas {
    PrintSource source;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::optional<Print> print;  // decoded on first use
    bool decode_tried = false;   // a failed decode is not retried
};

struct AtlasCell {
    gui::TextureId texture;
    gui::Rect uv;
    bool operator==(const AtlasCell&) const = default;
};

// The texture and texture rect of cell `index`, `inset` texels in from its edges so linear
// filtering takes nothing from the neighbours; nothing when the cell, the inset or the image is
// unusable.
std::optional<AtlasCell> atlas_cell_uv(Atlas& atlas, gui::Context& ctx, std::size_t index, float inset,
                                       float density);

// The product mark: an 8-bit RGBA PNG of at most 512 × 512, decoded once per product name (a
// failure is remembered too) and uploaded as a plain texture.
inline constexpr std::uint32_t kMaxProductMarkSide = 512;
std::optional<gui::TextureHandle> load_product_mark(gui::Context& ctx, std::string_view product_name,
                                                    std::span<const std::uint8_t> png);

// The companion editor view's texture and what its painter keeps beside it.
struct TextureSlot {
    std::optional<gui::TextureHandle> texture;
    gui::Rect geometry;
    std::array<std::uint8_t, 4> settings{0, 2, 3, 10};
};
// Releases the texture and puts the slot back to its resting values.
void reset_texture_slot(TextureSlot& slot);

}  // namespace dravo
