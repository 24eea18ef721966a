// The toolkit's colour: 8-bit sRGB (gamma-encoded) red, green, blue and alpha with the colour
// channels premultiplied by alpha, from the painter's call down to every vertex.
//
//   auto scrim = gui::Color32::from_unmultiplied(12, 12, 12, 180);  // stored (8, 8, 8, 180)
//   painter.rect_filled(r, {}, scrim.gamma_multiply(0.5f));        // at half opacity
#pragma once

#include <cstdint>

namespace gui {

struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    bool operator==(const Color32&) const = default;

    static constexpr Color32 transparent() { return {0, 0, 0, 0}; }
    static constexpr Color32 black() { return {0, 0, 0, 255}; }
    static constexpr Color32 white() { return {255, 255, 255, 255}; }
    // Opaque colour from #RRGGBB channels.
    static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {r, g, b, 255};
    }
    static constexpr Color32 from_gray(std::uint8_t l) { return {l, l, l, 255}; }
    // Channels taken as already premultiplied.
    static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                     std::uint8_t a) {
        return {r, g, b, a};
    }
    // The toolkit's conversion: alpha 255 keeps the channels, alpha 0 gives (0, 0, 0, 0), any other
    // alpha premultiplies each channel as (c·a + 127) / 255.
    static Color32 from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    // Black at alpha a is (0, 0, 0, a); white at alpha a is (a, a, a, a).
    static constexpr Color32 black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
    static constexpr Color32 white_alpha(std::uint8_t a) { return {a, a, a, a}; }

    // Back to unmultiplied channels: c·255/a + 0.5, limited to 255; alpha 0 gives (0, 0, 0, 0).
    // Returned as {r, g, b, a} in a Color32 that is *not* premultiplied.
    Color32 to_unmultiplied() const;

    // Opacity: all four stored channels times f (0..1), rounded.
    Color32 gamma_multiply(float f) const;
    // Fade in linear light: decode the premultiplied channels to linear, multiply all four by f
    // and encode again. A non-finite or negative f gives transparent.
    Color32 linear_multiply(float f) const;

    bool is_opaque() const { return a == 255; }
    bool is_transparent() const { return a == 0 && r == 0 && g == 0 && b == 0; }
    // The 32-bit vertex form (red in the low byte), as the vertex buffers carry it.
    constexpr std::uint32_t to_u32() const {
        return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
    }
    static constexpr Color32 from_u32(std::uint32_t v) {
        return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    }
};

// sRGB transfer curve, used by linear_multiply.
float linear_from_gamma_u8(std::uint8_t v);
std::uint8_t gamma_u8_from_linear(float linear);

}  // namespace gui
