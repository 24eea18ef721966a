/*
 * Computes material and knob-cap textures texel by texel and hands them out as prints cached in
 * the context's memory. A material is filled row by row from one pseudo-random stream; nearly
 * every result becomes white or black whose alpha is the strength of the effect, so it lightens or
 * darkens the face below it. A cap uses no random numbers: each texel is shaded from its polar
 * position and one row of a style table. The print functions first reduce an out-of-range index,
 * then build an id from it, and generate pixels only when memory holds nothing under that id.
 */
#include "dravo_studio/surfaces/textures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "gui/color.hpp"

namespace dravo_studio {
namespace {

// The generator every texture starts from; one seed so every run shows the same grain.
class Lcg {
public:
    // A value in [-1, 1) from the top byte of the next state.
    double draw() {
        // Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on. The top byte maps
        // 0 to -1, 128 to 0 and 255 to 0.9921875, so 1 is never reached.
        state_ = state_ * 1664525u + 1013904223u;
        return double(state_ >> 24) / 128.0 - 1.0;
    }

private:
    std::uint32_t state_ = 654313u;
};

// The sign picks white or black and the size becomes the alpha: -130.0 gives black at alpha 130.
// Fractions are cut off, and the cap at 255 comes before the cast because converting a larger
// double to a byte is undefined.
gui::Color32 signed_texel(double v) {
    if (v > 0.0) {
        const auto c = static_cast<std::uint8_t>(std::min(v, 255.0));
        return gui::Color32::white_alpha(c);
    }
    return gui::Color32::black_alpha(static_cast<std::uint8_t>(std::min(-v, 255.0)));
}

gui::Color32 perforated_texel(std::size_t x, std::size_t y) {
    // Offsets from the middle of a 6 by 6 cell run from -2.5 to 2.5. The hole takes the twelve
    // texels with a squared distance below 4: (1.5, 0.5) gives 2.5 and is inside, (1.5, 1.5) gives
    // 4.5 and is not. It must be tested before the highlight, whose condition also matches (0.5,
    // 1.5).
    const double dx = double(x % 6) - 2.5;
    const double dy = double(y % 6) - 2.5;
    if (dx * dx + dy * dy < 4.0) return gui::Color32::from_rgb(8, 9, 10);
    if (dy > 1.0 && std::fabs(dx) < 1.8) return gui::Color32::white_alpha(24);
    return gui::Color32::black_alpha(45);
}

// Radii are fractions of the cap's outer radius. The bias is read only by the Plain finish, and
// zero ridges make the edge a constant 0.997.
struct CapSpec {
    double face_radius;
    int ridges;
    gui::Color32 face;
    gui::Color32 rim;
    enum Finish : std::uint8_t { Plain, Strong, Mild, Special } finish;
    double bias;
};

constexpr gui::Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
constexpr gui::Color32 kRim = rgb(32, 33, 35);

const std::array<CapSpec, kCapStyleCount>& cap_specs() {
    // A row's position is its style number, so reordering rows changes what existing styles look
    // like.
    static const std::array<CapSpec, kCapStyleCount> specs{{
        {0.74, 29, rgb(35, 36, 38), kRim, CapSpec::Plain, -0.065},
        {0.89, 29, rgb(35, 36, 38), kRim, CapSpec::Plain, -0.065},
        {0.62, 11, rgb(244, 224, 174), kRim, CapSpec::Plain, -0.12},
        {0.82, 52, rgb(236, 189, 116), kRim, CapSpec::Strong, 0.0},
        {0.82, 52, rgb(199, 203, 208), rgb(199, 203, 208), CapSpec::Strong, 0.0},
        {0.74, 29, rgb(255, 237, 209), rgb(255, 237, 209), CapSpec::Plain, -0.12},
        {0.74, 52, rgb(56, 65, 80), kRim, CapSpec::Mild, 0.0},
        {0.62, 52, rgb(178, 182, 181), kRim, CapSpec::Strong, 0.0},
        {0.89, 52, rgb(220, 81, 51), rgb(220, 81, 51), CapSpec::Plain, -0.12},
        {0.89, 0, rgb(191, 196, 197), rgb(173, 179, 182), CapSpec::Special, 0.0},
        {0.89, 11, rgb(35, 36, 38), kRim, CapSpec::Plain, -0.065},
        {0.77, 15, rgb(37, 126, 116), rgb(37, 126, 116), CapSpec::Plain, -0.065},
        {0.77, 15, rgb(133, 44, 70), rgb(133, 44, 70), CapSpec::Plain, -0.065},
        {0.89, 52, rgb(237, 155, 39), rgb(237, 155, 39), CapSpec::Plain, -0.12},
        {0.68, 21, rgb(238, 226, 220), rgb(238, 226, 220), CapSpec::Plain, -0.12},
        {0.68, 52, rgb(205, 141, 101), kRim, CapSpec::Strong, 0.0},
    }};
    return specs;
}

// lerp_color32's rounding, in double like the rest of the generator.
gui::Color32 mix_double(gui::Color32 a, gui::Color32 b, double t) {
    auto ch = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::clamp(double(y) * t + double(x) * (1.0 - t) + 0.5, 0.0, 255.0));
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

gui::Color32 cap_texel(const CapSpec& s, bool style9, std::size_t i, std::size_t j) {
    // Samples sit at texel centres: i = 0 gives -0.9926 and i = 135 gives 0.9926. The divisor 68
    // has to stay half the texture's side for the cap to be centred.
    const double x = (double(i) + 0.5) / 68.0 - 1.0;
    const double y = (double(j) + 0.5) / 68.0 - 1.0;
    const double rho = std::hypot(x, y);
    const double theta = std::atan2(y, x);
    const double k = s.ridges;
    // The outline is a cosine wave: 0.922 to 0.998 for eleven ridges, 0.973 to 0.997 for the other
    // ridged caps.
    const double edge = s.ridges == 11 ? 0.96 + 0.038 * std::cos(11.0 * theta) : 0.985 + 0.012 * std::cos(k * theta);
    if (rho >= edge) return gui::Color32::transparent();
    // The shading is brightest towards the upper left: m is 0.9 at (0, -1) and -0.9 at (0, 1). The
    // even powers taken of kk and jj below make each highlight appear twice, on opposite sides.
    const double m = -0.42 * x - 0.9 * y;
    const double kk = std::cos(theta + 0.7);
    const double jj = std::cos(theta - 0.9);
    const double f = s.face_radius;
    double c = 0.0;
    gui::Color32 base = s.face;
    // The bands are tested from the outside in and the first match wins. With a face radius of
    // 0.74, they are the lip, the ridged skirt down to 0.74, a bevel down to 0.695, and then the
    // face.
    if (rho > edge - 0.035) {
        c = 0.48 * m - 0.2;
        base = s.rim;
    } else if (style9 && rho >= 0.89 && rho < 0.93) {
        // This groove has to come before the skirt test, which would otherwise claim it, because
        // the face of style 9 also ends at 0.89.
        c = -0.7;
        base = s.rim;
    } else if (rho > f) {
        c = 0.19 * std::cos(k * theta) + 0.44 * m + 0.11 * std::pow(kk, 12.0) - 0.2;
        base = s.rim;
    } else if (rho > f - 0.045) {
        c = 0.65 * m + 0.07;
    } else {
        switch (s.finish) {
            case CapSpec::Plain: c = 0.15 * m + 0.11 * (1.0 - rho) + s.bias; break;
            case CapSpec::Strong:
                c = 0.037 * std::cos(95.0 * rho) + 0.13 * m +
                    (0.49 * std::pow(kk, 12.0) + 0.19 * std::pow(jj, 6.0) - 0.19);
                break;
            case CapSpec::Mild:
                c = 0.037 * std::cos(95.0 * rho) + 0.13 * m +
                    (0.18 * std::pow(kk, 12.0) + 0.09 * std::pow(jj, 6.0) - 0.19);
                break;
            case CapSpec::Special:
                c = 0.037 * std::cos(95.0 * rho) + 0.13 * m +
                    (-0.26 * std::sin(4.0 * theta + 0.35) + 0.46 * std::pow(kk, 12.0) + 0.11);
                break;
        }
    }
    // A contrast of -0.2 mixes in 20 % black, turning a channel of 255 into 204.
    const gui::Color32 toward = c >= 0.0 ? gui::Color32::white() : gui::Color32::black();
    return mix_double(base, toward, std::min(std::fabs(c), 1.0));
}

// The print lives on the heap behind its memory entry, so the reference handed out stays valid
// when later inserts move the entries around.
template <typename Make>
dravo::Print& cached_print(gui::Context& ctx, gui::Id id, Make make) {
    if (const auto* cached = ctx.memory().find<std::shared_ptr<dravo::Print>>(id)) return **cached;
    auto print = std::make_shared<dravo::Print>(dravo::new_print(kRackMaterialName, id.value(), make()));
    ctx.memory().insert_temp(id, print);
    return *print;
}

}  // namespace

// The patterned materials repeat every 6 or 4 texels, so a width of 96 holds whole periods.
std::size_t surface_texture_width(SurfaceMaterial material) {
    switch (material) {
        case SurfaceMaterial::Basket:
        case SurfaceMaterial::Knurled:
        case SurfaceMaterial::Perforated: return 96;
        default: return 256;
    }
}

gui::ColorImage generate_surface_texture(SurfaceMaterial material) {
    constexpr double kBasket[3] = {54.0, -44.0, -130.0};
    constexpr double kKnurlX[4] = {26.0, 2.0, -56.0, -82.0};
    constexpr double kKnurlY[3] = {32.0, -9.0, -66.0};
    const std::size_t w = surface_texture_width(material);
    gui::ColorImage image{w, kSurfaceTextureHeight, std::vector<std::uint32_t>(w * kSurfaceTextureHeight, 0u)};
    Lcg lcg;
    for (std::size_t y = 0; y < kSurfaceTextureHeight; ++y) {
        // One value is drawn per row and one per texel, even for materials that ignore them.
        // Adding, dropping or reordering a draw changes all the grain after it.
        const double r = lcg.draw();
        double m = r;
        for (std::size_t x = 0; x < w; ++x) {
            const double n = lcg.draw();
            // This running average starts from the row's value and changes slowly along x, which
            // stretches the grain into horizontal streaks.
            m = 0.91 * m + 0.09 * n;
            double v = 0.0;
            gui::Color32 texel;
            switch (material) {
                case SurfaceMaterial::Fine: v = 11.0 * n; break;
                case SurfaceMaterial::Brushed: v = 24.0 * m + 6.0 * n + 8.0 * r; break;
                case SurfaceMaterial::Basket: {
                    // Blocks of 3 by 3 alternate between vertical and horizontal strands. At (4,
                    // 2) the block sum is 1, so y is used and the offset is -130.
                    const std::size_t c = (x / 3 + y / 3) % 2 == 0 ? x : y;
                    v = 26.0 * n + kBasket[c % 3];
                    break;
                }
                case SurfaceMaterial::Knurled: v = 12.0 * n + kKnurlX[x % 4] + kKnurlY[y % 3]; break;
                case SurfaceMaterial::Wavy:
                    // The inner cosine makes one full turn across the width, so the wave meets
                    // itself at the left and right edges.
                    v = 16.0 * std::sin(2.4 * std::cos(2.0 * std::numbers::pi * double(x) / double(w)) +
                                        1.76 * double(y) + 0.43 * n) +
                        12.0 * n + 60.0 * m + 12.0 * r;
                    break;
                case SurfaceMaterial::Perforated: break;
                case SurfaceMaterial::Mottled: v = std::clamp(36.0 * m + 19.0 * n, -32.0, 21.0); break;
            }
            texel = material == SurfaceMaterial::Perforated ? perforated_texel(x, y) : signed_texel(v);
            image.pixels[y * w + x] = texel.to_u32();
        }
    }
    return image;
}

gui::ColorImage generate_cap_texture(CapStyle style) {
    if (style >= kCapStyleCount) style = 0;
    const CapSpec& spec = cap_specs()[style];
    gui::ColorImage image{kCapTextureSide, kCapTextureSide, std::vector<std::uint32_t>(kCapTextureSide * kCapTextureSide)};
    for (std::size_t j = 0; j < kCapTextureSide; ++j)
        for (std::size_t i = 0; i < kCapTextureSide; ++i)
            image.pixels[j * kCapTextureSide + i] = cap_texel(spec, style == 9, i, j).to_u32();
    return image;
}

gui::Id surface_print_id(SurfaceMaterial material) {
    return gui::Id::from("studio-hardware", "surface").with(std::uint64_t{static_cast<std::uint8_t>(material)});
}

gui::Id cap_print_id(CapStyle style) { return gui::Id::from("studio-hardware", "cap").with(std::uint64_t{style}); }

dravo::Print& surface_print(gui::Context& ctx, SurfaceMaterial material) {
    // The fallback comes before the id is built, so an invalid material shares the entry of Fine
    // instead of caching a second copy.
    if (static_cast<int>(material) >= kSurfaceMaterialCount) material = SurfaceMaterial::Fine;
    return cached_print(ctx, surface_print_id(material), [&] { return generate_surface_texture(material); });
}

dravo::Print& cap_print(gui::Context& ctx, CapStyle style) {
    if (style >= kCapStyleCount) style = 0;
    return cached_print(ctx, cap_print_id(style), [&] { return generate_cap_texture(style); });
}

}  // namespace dravo_studio
