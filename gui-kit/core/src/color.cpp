/*
 * Converts and scales colours whose channels are stored already multiplied by alpha. Gamma bytes
 * become linear light through a table built once, while the way back is computed for each value.
 * Results are rounded to the nearest byte.
 */
#include "gui/color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace gui {
namespace {

// Adding 127 before the division rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101,
// where plain truncation would give 100.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((unsigned(c) * a + 127u) / 255u);
}

// The cast truncates, so the added half does the rounding; the clamp keeps large values from
// leaving the byte range.
std::uint8_t round_channel(float v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

const std::array<float, 256>& linear_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double s = i / 255.0;
            t[i] = static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

}  // namespace

Color32 Color32::from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 255) return {r, g, b, 255};
    if (a == 0) return transparent();
    return {premultiply(r, a), premultiply(g, a), premultiply(b, a), a};
}

// Precision lost at low alpha does not come back: 200 at alpha 128 is stored as 100 and returns as
// 199.
Color32 Color32::to_unmultiplied() const {
    if (a == 255) return *this;
    if (a == 0) return transparent();
    auto un = [this](std::uint8_t c) { return round_channel(float(c) * 255.0f / float(a)); };
    return {un(r), un(g), un(b), a};
}

Color32 Color32::gamma_multiply(float f) const {
    if (!(f > 0.0f)) return transparent();  // also NaN
    if (f >= 1.0f) return *this;
    return {round_channel(r * f), round_channel(g * f), round_channel(b * f), round_channel(a * f)};
}

// Scales the colour in linear light but alpha directly. A factor above 1 brightens until the
// channels reach 255.
Color32 Color32::linear_multiply(float f) const {
    if (!(f >= 0.0f) || !std::isfinite(f)) return transparent();
    auto lin = [f](std::uint8_t c) { return gamma_u8_from_linear(linear_from_gamma_u8(c) * f); };
    return {lin(r), lin(g), lin(b), round_channel(a * f)};
}

float linear_from_gamma_u8(std::uint8_t v) { return linear_table()[v]; }

std::uint8_t gamma_u8_from_linear(float linear) {
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return 255;
    double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(double(linear), 1.0 / 2.4) - 0.055;
    return round_channel(static_cast<float>(s * 255.0));
}

}  // namespace gui
