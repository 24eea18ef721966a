// The look shared by the instrument panels: the per-role style, the cabinet with its wooden side
// rails, the section heading, the eight generated finish textures (necks, bodies, cymbals, drum
// head, bass plate) and the two pickups. A finish is generated the first time its kind is painted
// in a context and kept there as one texture.
//
//   InstrumentStyle style = instrument_style(view);
//   gui::Rect inner = paint_instrument_cabinet(ui, rect, view.dark_theme);
//   paint_finish(ui.painter(), body_rect, FinishKind::GuitarBody);
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dravo_studio/surfaces/textures.hpp"
#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/painter.hpp"
#include "gui/texture.hpp"
#include "gui/ui.hpp"
#include "player/session/part_role.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

inline constexpr gui::Color32 kCream = gui::Color32::from_rgb(0xF4, 0xE6, 0xC7);
inline constexpr gui::Color32 kAmber = gui::Color32::from_rgb(0xFF, 0xB4, 0x4B);
inline constexpr gui::Color32 kMint = gui::Color32::from_rgb(0x7C, 0xF4, 0xBE);

struct InstrumentStyle {
    std::string_view font_family = "barlow";
    gui::Color32 panel_colour;
    gui::Color32 cream = kCream;
    gui::Color32 amber = kAmber;
    gui::Color32 accent;
    dravo_studio::CapStyle knob_style = 0;
    bool operator==(const InstrumentStyle&) const = default;
};

gui::Color32 role_panel_colour(player::session::PartRole role);
InstrumentStyle instrument_style(const PlayerView& view);

enum class FinishKind : std::uint8_t {
    GuitarNeck = 0,
    BassNeck = 1,
    GuitarBody = 2,
    BassBody = 3,
    CrashCymbal = 4,
    Cymbal = 5,
    DrumHead = 6,
    BassPlate = 7,
};
inline constexpr int kFinishKindCount = 8;
inline constexpr std::string_view kFinishTextureName = "Instrument finish";

// 720 × 192 for necks, bodies and the plate; 256 × 256 for the discs.
gui::ColorImage generate_finish_image(FinishKind kind);
// Where the kind's texture handle is kept in the context's temporary memory.
gui::Id finish_texture_id(FinishKind kind);
// Stretches the kind's texture over the rect; nothing for a kind outside the eight.
void paint_finish(const gui::Painter& painter, gui::Rect rect, FinishKind kind);

gui::Color32 wood_finish_colour(FinishKind kind, double x, double y, double noise);
// Red, green and blue times the factor, clamped to 0..255 and truncated (NaN gives 0); opaque.
gui::Color32 scale_rgb(gui::Color32 colour, double factor);

// Returns the inner rect left for the contents.
gui::Rect paint_instrument_cabinet(gui::Ui& ui, gui::Rect rect, bool dark);
void paint_section_heading(gui::Ui& ui, gui::Rect rect, std::string_view text, gui::Color32 dot, bool dark);

void paint_bass_pickup(const gui::Painter& painter, gui::Rect rect, std::span<const float> strings);
void paint_guitar_pickup(const gui::Painter& painter, gui::Rect rect, std::span<const float> strings, bool lit_coil);
// A chrome stud: the pickups' mounting studs and the drums' lugs.
void paint_chrome_lug(const gui::Painter& painter, gui::Vec2 centre, float radius);

}  // namespace player_kit
