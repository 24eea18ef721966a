// The kit's colour arithmetic on the toolkit's premultiplied 8-bit colours: linear mixes for
// panels and studio widgets (lerp_color32, mix_rgb), the mixes and shades the kit's widgets use
// (mix_color, shade_color) and the toolkit's own top-over-bottom composition (blend_over).
//
//   gui::Color32 tint = dravo::mix_rgb(theme.surface, theme.accent, 0.14f);
//   gui::Color32 pressed = dravo::shade_color(fill, true, 0.12f);
//
// Every result channel is limited to 0..255. A NaN factor counts as 0; an infinite one pulls
// each channel all the way toward its end of the range (for the clamped mixes, toward 0 or 1).
#pragma once

#include "gui/color.hpp"

namespace dravo {

// Per channel, alpha included: b·t + a·(1 − t) + 0.5, truncated.
gui::Color32 lerp_color32(gui::Color32 a, gui::Color32 b, float t);
// Red, green and blue: b·t + a·(1 − t), rounded half away from zero; alpha always 255.
gui::Color32 mix_rgb(gui::Color32 a, gui::Color32 b, float t);
// Premultiplied top over bottom; each bottom channel × (255 − top alpha) / 255, rounded to
// nearest, plus the top channel, saturating.
gui::Color32 blend_over(gui::Color32 bottom, gui::Color32 top);
// All four stored channels mixed with t clamped to 0..1, halves away from zero; a translucent
// result takes the mixed channels as unmultiplied and premultiplies them with its alpha.
gui::Color32 mix_color(gui::Color32 a, gui::Color32 b, float t);
// Red, green and blue moved toward black or white by `amount`; alpha kept, premultiplied as in
// mix_color.
gui::Color32 shade_color(gui::Color32 c, bool toward_black, float amount);

}  // namespace dravo
