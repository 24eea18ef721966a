/*
 * Colour arithmetic on 8-bit channels for the theme code. Channels are widened to double, mixed by
 * mix_channel and brought back to 0..255 by limit or round_limit; blend_over instead works in
 * integers on premultiplied colours. The mixes differ in how they treat alpha and factors outside
 * 0..1, so they are not interchangeable.
 */
#include "dravo/theme/color_mix.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dravo {
namespace {

// b·t + a·(1 − t) in double; an infinite t gives the limit the mix runs toward, so extreme
// factors saturate instead of turning into NaN.
double mix_channel(double a, double b, double t) {
    if (std::isnan(t)) t = 0.0;
    // With t = +inf, a = 10 and b = 200 give 1.0e9, which limit turns into 255; a = 200 and b = 10
    // end at 0. Equal channels stay put, where the formula would give NaN.
    if (std::isinf(t)) {
        if (a == b) return a;
        return ((b > a) == (t > 0.0)) ? 1.0e9 : -1.0e9;
    }
    return b * t + a * (1.0 - t);
}

std::uint8_t limit(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }
std::uint8_t round_limit(double v) { return limit(std::round(v)); }

// The translucent case of mix_color and shade_color: the mixed channels are read as unmultiplied
// and premultiplied with the result's alpha.
gui::Color32 with_alpha(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return gui::Color32::transparent();
    if (a == 255) return {r, g, b, 255};
    auto pre = [a](std::uint8_t c) { return round_limit(double(c) * double(a) / 255.0); };
    return {pre(r), pre(g), pre(b), a};
}

float clamp_unit(float t) {
    if (std::isnan(t)) return 0.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

// t is not clamped, so values beyond 0..1 extrapolate up to the channel limits; alpha is mixed
// like the rest. Adding 0.5 makes the truncation in limit round.
gui::Color32 lerp_color32(gui::Color32 a, gui::Color32 b, float t) {
    auto ch = [t](std::uint8_t x, std::uint8_t y) { return limit(mix_channel(x, y, t) + 0.5); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

// Ignores both alphas: the result is opaque whatever goes in.
gui::Color32 mix_rgb(gui::Color32 a, gui::Color32 b, float t) {
    auto ch = [t](std::uint8_t x, std::uint8_t y) { return round_limit(mix_channel(x, y, t)); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

// The bottom is scaled by what top leaves uncovered, rounded, then top is added. Under 100, over
// 60, top alpha 128: (100 * 127 + 127) / 255 = 50, plus 60 is 110. The min catches colours whose
// channels exceed their alpha.
gui::Color32 blend_over(gui::Color32 bottom, gui::Color32 top) {
    const unsigned keep = 255u - top.a;
    auto ch = [keep](std::uint8_t under, std::uint8_t over) {
        const unsigned scaled = (unsigned(under) * keep + 127u) / 255u;
        return static_cast<std::uint8_t>(std::min(255u, scaled + over));
    };
    return {ch(bottom.r, top.r), ch(bottom.g, top.g), ch(bottom.b, top.b), ch(bottom.a, top.a)};
}

gui::Color32 mix_color(gui::Color32 a, gui::Color32 b, float t) {
    const double f = clamp_unit(t);
    auto ch = [f](std::uint8_t x, std::uint8_t y) { return round_limit(mix_channel(x, y, f)); };
    return with_alpha(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a));
}

// amount is not clamped, unlike the t of mix_color: 2 toward black gives -c, limited to 0. Alpha
// is kept from c.
gui::Color32 shade_color(gui::Color32 c, bool toward_black, float amount) {
    const double target = toward_black ? 0.0 : 255.0;
    auto ch = [&](std::uint8_t x) { return round_limit(mix_channel(x, target, amount)); };
    return with_alpha(ch(c.r), ch(c.g), ch(c.b), c.a);
}

}  // namespace dravo
