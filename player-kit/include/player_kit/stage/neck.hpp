// The bass or guitar neck on the stage: the fretboard with real fret spacing (fret k at
// 1 − 2^(−k/12) of the way to the board's end, scaled so fret F ends it), the take's notes lit at
// the cursor, the guitar's chord shape marked, and the note under the pointer selected for the
// stage to audition. The neck sends nothing itself.
//
//   const NeckGeometry g = build_neck_geometry(rect, frame);
//   const StageNote n = neck_hit(g, frame, {x, y});
//   paint_stage_neck(ui.painter(), rect, frame, contact);
#pragma once

#include <array>
#include <cstdint>

#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/stage/contact.hpp"
#include "player_kit/stage/event_search.hpp"

namespace player_kit {

inline constexpr std::array<std::uint8_t, 6> kStandardGuitarTuning{40, 45, 50, 55, 59, 64};
inline constexpr std::array<std::uint8_t, 4> kBassTuning{28, 33, 38, 43};
inline constexpr std::uint16_t kBassHoldMs = 540;
inline constexpr std::uint16_t kGuitarHoldMs = 740;

// A string's fret in the take at the cursor, or in the chord shape, as the neck draws it (any
// string count, fret 0 when open); the voicing's muted/open/fretted state is fret::StringFret.
struct NeckFret {
    bool sounding = false;
    std::uint8_t fret = 0;
    bool operator==(const NeckFret&) const = default;
};

struct NeckGeometry {
    gui::Rect rect;
    bool bass = false;
    int strings = 6;
    float band = 0.0f;   // neck band height
    float pitch = 0.0f;  // string spacing
    float centre_y = 0.0f;
    int frets = 12;
    float nut_x = 0.0f;
    float board_end_x = 0.0f;
    std::array<std::uint8_t, 6> tuning{};  // open notes, lowest string first

    float string_y(int string) const;
    float fret_x(int fret) const;
};

// The highest fret the take's positioned notes use, held to 12..24; 12 without any.
int neck_fret_count(const player::parts::PreparedScore* score);
// The open notes: the bass's four, or the six of the chord shape at the cursor, else standard.
std::array<std::uint8_t, 6> neck_tuning(const StageFrame& frame);
// The guitar's chord shape at the cursor (all silent without one, and on bass).
std::array<NeckFret, 6> neck_chord_shape(const StageFrame& frame);
// The fret the take sounds on a string at the cursor.
NeckFret neck_sounding_fret(const StageFrame& frame, int string, std::uint8_t open_note);

NeckGeometry build_neck_geometry(gui::Rect rect, const StageFrame& frame);
// The note a press at `p` selects; has_note 0 when it selects none.
StageNote neck_hit(const NeckGeometry& neck, const StageFrame& frame, gui::Vec2 p);
std::uint8_t neck_velocity(const NeckGeometry& neck, float effort, float x);

void paint_stage_neck(const gui::Painter& painter, gui::Rect rect, const StageFrame& frame, StageContact& contact);

}  // namespace player_kit
