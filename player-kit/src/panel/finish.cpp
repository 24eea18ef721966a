/*
 * Produces the instruments' look: role colours, generated wood, plate, drum and cymbal images, and
 * painted cabinets, headings and pickups. paint_finish is the entry for images; it looks in the
 * context's memory and, on a miss, has generate_finish_image compute every pixel and loads the
 * result as a texture. The generator sends each pixel to the wood, disc or outlined function, with
 * column and row terms worked out beforehand to save repeated maths. Noise comes from a fixed
 * seed, so a kind gives the same image each time. The remaining paint functions draw directly and
 * keep no state.
 */
#include "player_kit/panel/finish.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/context.hpp"
#include "gui/font_set.hpp"
#include "gui/memory.hpp"

namespace player_kit {
namespace {

using dravo_studio::GradientStop;
using gui::Color32;
using gui::Rect;
using gui::Vec2;

// Reads the colour as 0xRRGGBB; bits above the low 24 are dropped by the narrowing casts.
constexpr Color32 rgb(std::uint32_t hex) {
    return Color32::from_rgb(std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex));
}

// lerp_color32's arithmetic for a finite fraction, inlined: the generators call it for most of
// their pixels, and the kit's version also handles non-finite fractions.
Color32 toward(Color32 from, Color32 to, double t) {
    const double f = static_cast<float>(t);
    auto ch = [f](std::uint8_t a, std::uint8_t b) {
        // Adding 0.5 before the cast rounds to nearest: halfway from 0 to 255 gives 127.5 + 0.5 =
        // 128. The clamp keeps fractions outside 0 to 1 from overflowing the byte.
        return static_cast<std::uint8_t>(std::clamp(double(b) * f + double(a) * (1.0 - f) + 0.5, 0.0, 255.0));
    };
    return {ch(from.r, to.r), ch(from.g, to.g), ch(from.b, to.b), ch(from.a, to.a)};
}

// exp(−s) for s ≥ 0; beyond 746 the result is exactly 0, without the library's underflow path.
double exp_neg(double s) { return s > 746.0 ? 0.0 : std::exp(-s); }

double square(double v) { return v * v; }

struct FinishShape {
    std::size_t width;
    std::size_t height;
};

// The square shape also tells generate_finish_image to use disc_pixel, so a new kind that is not a
// disc must not be given equal sides.
FinishShape finish_shape(FinishKind kind) {
    switch (kind) {
        case FinishKind::CrashCymbal:
        case FinishKind::Cymbal:
        case FinishKind::DrumHead: return {256, 256};
        default: return {720, 192};
    }
}

// The outline position of a body or plate at row offset w from the middle.
double outline_at(FinishKind kind, double w) {
    switch (kind) {
        case FinishKind::GuitarBody: {
            // A shallow curve on both sides of the middle, with a bulge on the positive side only,
            // peaking at w = 0.346 where d is about 0.405. Just above w = 0 the bulge is around
            // 1e-7, so the one-sided test leaves no visible step.
            double d = 0.143 + 0.31 * w * w;
            if (w > 0.0) d += 0.225 * std::exp(-square(11.0 * (w - 0.346)));
            return d;
        }
        case FinishKind::BassBody: {
            // The edge notch is deeper on the negative side. Switching depth at w = 0 does not
            // show, because the term it scales is almost nothing there.
            const double k = w < 0.0 ? 0.265 : 0.174;
            const double aw = std::abs(w);
            return 0.225 + 0.17 * std::exp(-square(14.0 * (aw - 0.328))) - k * std::exp(-square(10.0 * (aw - 0.538)));
        }
        default: return 0.06 + 0.12 * w * w + 0.019 * std::cos(10.0 * w);
    }
}

Color32 binding_of(FinishKind kind) { return kind == FinishKind::BassBody ? rgb(0x9FD8C7) : rgb(0xF5DEAE); }

// What a pixel of an outlined kind needs of its column and of its row, computed once each.
struct Column {
    double x = 0.0;
    double plate_x = 0.0;    // ((x − 0.54) / 0.45)⁸
    double plate_sin = 0.0;  // sin(6.1 x − 0.74)
};
struct Row {
    double v = 0.0;
    double w = 0.0;
    double outline = 0.0;  // d(w)
    double norm = 1.0;     // √(e² + 1) of the outline's slope e
    double plate_w = 0.0;  // (w / 0.51)⁶
};

Column column_at(std::size_t xi, std::size_t width) {
    Column c;
    c.x = double(xi) / double(width);
    // Columns run from 0 up to, but not including, 1. The plate terms are filled in for every
    // kind, though only the bass plate reads them.
    c.plate_x = std::pow((c.x - 0.54) / 0.45, 8.0);
    c.plate_sin = std::sin(6.1 * c.x - 0.74);
    return c;
}

// Works from a distance to the outline, as a fraction of the image width and positive inside.
// Negative values give shadow or nothing, the first 0.012 gives the edge lines, and the rest is
// surface colour with shading and highlights on top.
Color32 outlined_pixel(FinishKind kind, const Column& col, const Row& row, double n) {
    const double x = col.x, v = row.v, w = row.w;
    // The horizontal gap overstates the distance where the outline slants, so it is divided by the
    // slope's norm: a slope of 0 leaves it alone, a slope of 1 scales it by about 0.71.
    double dist = (x - row.outline) / row.norm;
    if (kind == FinishKind::BassPlate) {
        // The plate is the overlap of three shapes, so the smallest distance decides. q passes 1
        // on a rounded box centred at x = 0.54; at q = 1.32 the distance is -0.016, where the
        // shadow ends. Capping q at 3 holds the result at -0.1, still fully outside.
        const double q = col.plate_x + row.plate_w;
        dist = std::min(dist, 0.05 * (1.0 - std::min(q, 3.0)));
        // Gives the plate wavy upper and lower edges: the limit for |w| moves between 0.366 and
        // 0.476 along x.
        dist = std::min(dist, 0.39 * (0.421 - 0.055 * col.plate_sin - std::abs(w)));
    }
    if (dist < -0.016) return Color32::transparent();
    if (dist < 0.0) {
        // The shadow fades outwards from alpha 191 at the edge to 0 at -0.016; halfway, at -0.008,
        // it is 95.
        const double a = std::clamp(191.0 * (dist / 0.016 + 1.0), 0.0, 255.0);
        return Color32::black_alpha(static_cast<std::uint8_t>(a));
    }
    // These tests rely on their rising order. At 720 pixels across and no slope, the dark line,
    // binding and inner dark line are about 2, 4 and 2 pixels wide.
    if (dist < 0.003) return rgb(0x301D17);
    if (dist < 0.009) return binding_of(kind);
    if (dist < 0.012) return rgb(0x1C191A);
    Color32 base;
    double g = 0.67;
    if (kind == FinishKind::BassPlate) {
        const double p = 2.8 * std::sin(16.0 * x + 5.0 * v);
        const double q = 3.7 * std::cos(11.0 * v - 2.0 * x) + p;
        const double grain = std::sin(4.0 * q + 101.0 * v) + std::cos(5.0 * q + 68.0 * x - 14.0 * v) + n;
        // Only the positive half of the grain brightens the plate; negative values are cut to 0
        // and leave a dark ground showing between the figures.
        base = scale_rgb(rgb(0x562A1C), 0.45 + 0.68 * std::max(grain, 0.0) + 0.21 * n);
        g = 0.25;
    } else {
        base = wood_finish_colour(kind, x, v, n);
        if (kind == FinishKind::GuitarBody) {
            // Blends towards dark red with distance from x = 0.64, w = 0. At the same x and w =
            // 0.5, m is 0.8 and the blend 0.91 * 0.64, or about 0.58; the cap on m keeps it from
            // passing 0.91.
            const double m = std::min(0.65 * std::abs(x - 0.64) + 1.6 * std::abs(w), 1.0);
            base = toward(base, rgb(0x711828), 0.91 * m * m);
        }
    }
    // Runs from -1 to 1 across the diagonal 0.26x + v = 0.13. The sign shades the two sides
    // slightly differently, and the highlight below peaks where it crosses 0.
    const double o = std::tanh(21.0 * (0.26 * x + v - 0.13));
    // Edge darkening: strongest at the outline and gone once dist reaches about 0.18. Squared
    // below, so it falls off quickly.
    const double k = std::max(1.0 - 5.5 * dist, 0.0);
    const Color32 lit = scale_rgb(base, 1.05 - 0.27 * v - g * k * k - 0.06 * o);
    // Adds three highlights: a soft diagonal band, a thin bright line just inside the edge at dist
    // = 0.018, and the stripe where o is 0. Their peaks add up to 0.68, so the surface colour is
    // never fully replaced.
    const double h = 0.11 * std::exp(-square(10.0 * (x - 0.37 - 0.3 * v))) +
                     0.42 * exp_neg(square(208.0 * (dist - 0.018))) + 0.15 * std::max(1.0 - 3.0 * std::abs(o), 0.0);
    return toward(lit, rgb(0xFFEFDA), h);
}

Color32 disc_pixel(FinishKind kind, double x, double j, double n) {
    // Moves x from 0..1 to -1..1 to match j, which arrives already scaled, so that r = 1 is the
    // circle touching the image sides.
    const double px = 2.0 * x - 1.0;
    const double py = j;
    const double r = std::sqrt(px * px + py * py);
    if (r > 1.0) return Color32::transparent();
    if (kind == FinishKind::DrumHead) {
        // The last term keeps the darkening near the rim: r to the 14th is about 0.23 at r = 0.9
        // and 1 at the edge. The term before it shades a small centre spot that ends at r = 1/3.
        const double f = 0.94 - 0.11 * j + 0.1 * n - 0.065 * std::max(1.0 - 3.0 * r, 0.0) - 0.31 * std::pow(r, 14.0);
        return scale_rgb(rgb(0xE3DBCA), f);
    }
    const Color32 base = kind == FinishKind::CrashCymbal ? rgb(0xC48A40) : rgb(0xD5A954);
    const double a = std::atan2(py, px);
    // The raised centre: 1 in the middle, falling to 0 at r = 0.23. It also shifts the phase of c,
    // which bends the light streaks there.
    const double b = std::max(1.0 - square(r / 0.23), 0.0);
    const double c = std::cos(2.0 * a + 0.89 + 0.96 * b);
    // The high power of |c| narrows the reflections to thin streaks; the cosine and sine of r add
    // fine and coarse rings.
    const double f = 0.86 + 0.48 * std::pow(std::abs(c), 13.0) + 0.19 * c + 0.11 * std::sin(4.1 * a + 0.4 * r) +
                     0.07 * std::cos(462.0 * r) + 0.07 * std::sin(80.0 * r) + 0.12 * n + 0.18 * b - 0.12 * j;
    Color32 out = scale_rgb(base, f);
    // Warms only the brightest streaks. As c cannot exceed 1, the blend stops at 0.42.
    if (c > 0.65) out = toward(out, rgb(0xFFF4CB), 1.2 * (c - 0.65));
    return out;
}

// A shared handle (a reference-counted texture) kept per kind in the context's memory.
struct FinishTexture {
    gui::TextureHandle handle;
};

}  // namespace

gui::Color32 role_panel_colour(player::session::PartRole role) {
    switch (role) {
        case player::session::PartRole::Bass: return rgb(0x183F59);
        case player::session::PartRole::Drums: return rgb(0x713527);
        case player::session::PartRole::Guitar: return rgb(0x572D3D);
        default: return rgb(0x154E4A);
    }
}

// Sets the panel colour and knob from the part's role and the accent from the view; all other
// style fields keep their defaults. Roles without a case share the last knob and the default
// colour.
InstrumentStyle instrument_style(const PlayerView& view) {
    InstrumentStyle style;
    style.panel_colour = role_panel_colour(view.preset.role);
    style.accent = Color32::from_rgb(view.accent.r, view.accent.g, view.accent.b);
    switch (view.preset.role) {
        case player::session::PartRole::Bass: style.knob_style = 7; break;
        case player::session::PartRole::Drums: style.knob_style = 3; break;
        case player::session::PartRole::Guitar: style.knob_style = 15; break;
        default: style.knob_style = 14; break;
    }
    return style;
}

// Does not carry over the input's alpha, so use it on opaque colours. Channels are cut to whole
// numbers, not rounded: 101 at factor 0.5 gives 50.
gui::Color32 scale_rgb(gui::Color32 colour, double factor) {
    auto ch = [factor](std::uint8_t c) -> std::uint8_t {
        const double v = double(c) * factor;
        // NaN passes through clamp unchanged and has no valid conversion to a byte, so it is
        // turned into 0 first.
        if (std::isnan(v)) return 0;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return Color32::from_rgb(ch(colour.r), ch(colour.g), ch(colour.b));
}

// Serves the necks for the whole image and the bodies as the base under outlined_pixel's shading.
// y counts rows from 0 to 1, not from the middle.
gui::Color32 wood_finish_colour(FinishKind kind, double x, double y, double n) {
    const double g = 0.033 * std::sin(3.4 * x + 1.3 * y) + 0.009 * std::sin(10.8 * x + 11.0 * y);
    // g bends the grain a little so the lines are not straight. Over the full height o advances by
    // about 58 radians, or roughly nine bands.
    const double o = 58.0 * (y + g);
    const double t = std::sin(o + std::sin(0.86 * x + 2.2 * y));
    // The brightness shared by all woods. With n between -0.5 and 0.5 it stays between about 0.705
    // and 1.095 before each kind adds its own figure.
    const double u = 0.9 + 0.055 * t + 0.075 * std::sin(6.7 * o + 7.3 * t) + 0.13 * n;
    switch (kind) {
        case FinishKind::GuitarNeck: return scale_rgb(rgb(0x694432), u + 0.1 * std::sin(8.0 * x + 19.0 * o));
        case FinishKind::BassNeck: return scale_rgb(rgb(0xE5B769), u + 0.04 * std::cos(4.0 * x + 39.0 * y));
        case FinishKind::GuitarBody: {
            const double c = std::sin(8.0 * std::sin(3.0 * x + 2.3 * y) + 89.0 * x + 8.0 * g);
            return scale_rgb(rgb(0xD17329), u + 0.15 * c + 0.08 * std::cos(2.9 * c));
        }
        default: return scale_rgb(rgb(0x219687), u + 0.08 * std::sin(88.0 * x + 12.0 * g));
    }
}

gui::ColorImage generate_finish_image(FinishKind kind) {
    const FinishShape shape = finish_shape(kind);
    gui::ColorImage image;
    image.width = shape.width;
    image.height = shape.height;
    image.pixels.reserve(shape.width * shape.height);
    const bool disc = shape.width == shape.height;
    const bool wood = kind == FinishKind::GuitarNeck || kind == FinishKind::BassNeck;
    std::vector<Column> columns(shape.width);
    for (std::size_t xi = 0; xi < shape.width; ++xi) columns[xi] = column_at(xi, shape.width);
    // A fixed seed and one draw per pixel in row order make the image repeatable. Transparent
    // pixels draw as well, so skipping them or swapping the loops would change the noise in
    // everything that follows.
    std::uint32_t state = 19;
    for (std::size_t yi = 0; yi < shape.height; ++yi) {
        Row row;
        row.v = double(yi) / double(shape.height);
        row.w = row.v - 0.5;
        const double j = 2.0 * row.v - 1.0;
        // Only outlined kinds read these row terms; for discs and necks they stay at their
        // defaults.
        if (!disc && !wood) {
            row.outline = outline_at(kind, row.w);
            // Slope from a forward difference of 0.002, scaled by 2.45. The last of 192 rows has w
            // = 0.4948, so the limit of 0.5 is not reached; with a much taller image it would
            // shorten the step while the divisor stayed the same.
            const double e = 2.45 * (outline_at(kind, std::min(row.w + 0.002, 0.5)) - row.outline) / 0.002;
            row.norm = std::sqrt(e * e + 1.0);
            row.plate_w = std::pow(row.w / 0.51, 6.0);
        }
        for (std::size_t xi = 0; xi < shape.width; ++xi) {
            // Unsigned arithmetic wraps at 32 bits, which the generator depends on; a signed type
            // would not do.
            state = state * 1664525u + 1013904223u;
            // Takes the upper 16 bits, as the low bits of such a generator repeat quickly. The
            // result lies in -0.5 up to just under 0.5; the first draw gives 15953 / 65536 - 0.5,
            // about -0.257.
            const double n = double(state >> 16) / 65536.0 - 0.5;
            Color32 px;
            if (wood)
                px = wood_finish_colour(kind, columns[xi].x, row.v, n);
            else if (disc)
                px = disc_pixel(kind, columns[xi].x, j, n);
            else
                px = outlined_pixel(kind, columns[xi], row, n);
            image.pixels.push_back(px.to_u32());
        }
    }
    return image;
}

// The id differs by kind, while the texture name passed on loading is the same for all, so the
// cache must be searched by this id.
gui::Id finish_texture_id(FinishKind kind) {
    return gui::Id::from("vantle-finish").with(std::uint64_t{static_cast<std::uint8_t>(kind)});
}

// The first call for a kind pays for generating the whole image; later calls only draw while the
// entry remains in memory.
void paint_finish(const gui::Painter& painter, gui::Rect rect, FinishKind kind) {
    if (static_cast<int>(kind) >= kFinishKindCount) return;
    gui::Context& ctx = painter.ctx();
    const gui::Id id = finish_texture_id(kind);
    const FinishTexture* cached = ctx.memory().find<FinishTexture>(id);
    if (!cached) {
        auto handle = ctx.textures().load(std::string(kFinishTextureName), generate_finish_image(kind),
                                          gui::TextureOptions{});
        // Nothing is stored when loading fails, so the finish is left out this time and the next
        // call tries again.
        if (!handle) return;
        ctx.memory().insert_temp(id, FinishTexture{*handle});
        // Looked up again because the first search returned null; the drawing below needs the
        // stored entry.
        cached = ctx.memory().find<FinishTexture>(id);
    }
    painter.image(cached->handle.id(), rect, {{0, 0}, {1, 1}}, Color32::white());
}

// Returns the area between the rails, so the caller can lay out its content there.
gui::Rect paint_instrument_cabinet(gui::Ui& ui, gui::Rect r, bool dark) {
    const gui::Painter& p = ui.painter();
    p.rect_filled(r, {}, rgb(0x080A09));
    static constexpr std::array<GradientStop, 5> kRail{{{0.0f, Color32::black_alpha(64)},
                                                        {0.14f, Color32::white_alpha(68)},
                                                        {0.38f, Color32::transparent()},
                                                        {0.75f, Color32::black_alpha(32)},
                                                        {1.0f, Color32::black_alpha(138)}}};
    // Both rails are 11 wide and one unit in from the sides. The inner panel starts 14 in, which
    // leaves a strip of 2 where the dark ground shows. Colour, texture and gradient go on in that
    // order, so the shading covers the grain.
    for (const float left : {r.min.x + 1.0f, r.max.x - 12.0f}) {
        const Rect rail{{left, r.min.y + 1.0f}, {left + 11.0f, r.max.y - 1.0f}};
        p.rect_filled(rail, gui::CornerRadius::same(1.0f), rgb(0x653A21));
        dravo_studio::paint_hardware_texture(dravo_studio::SurfaceMaterial::Wavy, p, rail);
        dravo_studio::paint_gradient_rect(p, rail, true, kRail);
    }
    const Rect inner{{r.min.x + 14.0f, r.min.y + 1.0f}, {r.max.x - 14.0f, r.max.y - 1.0f}};
    dravo_studio::paint_hardware_panel({dark ? rgb(0x303433) : rgb(0xCAC2AC), dravo_studio::SurfaceMaterial::Brushed}, p,
                                       inner);
    return inner;
}

void paint_section_heading(gui::Ui& ui, gui::Rect r, std::string_view text, gui::Color32 dot, bool dark) {
    const gui::Painter& p = ui.painter();
    const Color32 colour = dark ? kCream : rgb(0x232925);
    const gui::FontId font = dravo::studio_label_font(ui, "barlow", text, 14.0f, false);
    const float width = text.empty() ? 0.0f : ui.ctx().fonts().layout(text, font)->size.x;
    // Half the label's width. Holding back 35 keeps each side rule at least 9.5 long: with a width
    // of 200 a long text stops at t = 82.5, and the rule ends 90.5 from the centre.
    const float t = std::min(width, r.width() - 35.0f) / 2.0f;
    const float cx = r.center().x;
    const float cy = r.center().y;
    if (t > 0.0f) dravo_studio::paint_fitted_label(p, {{cx - t, r.min.y}, {cx + t, r.max.y}}, text, font, colour);
    const Color32 rule = colour.gamma_multiply(0.4f);
    // The caller's dot colour counts only on dark panels; light ones use the text colour.
    const Color32 dot_colour = dark ? dot : rgb(0x232925);
    for (const auto& [a, b] : {std::pair{r.min.x, cx - t - 8.0f}, std::pair{cx + t + 8.0f, r.max.x}}) {
        p.line_segment({a, cy}, {b, cy}, {1.0f, rule});
        p.circle({(a + b) / 2.0f, cy}, 1.5f, dot_colour, {});
    }
}

// Built from back to front with sizes tied to the radius: shadow, rim, dark body, highlight moved
// up and left, and a dark hole. The order has to stay, as each disc partly covers the one before.
void paint_chrome_lug(const gui::Painter& p, gui::Vec2 c, float radius) {
    p.circle({c.x, c.y + 0.4f * radius}, 1.1f * radius, Color32::black_alpha(180), {});
    p.circle(c, radius, rgb(0xB8AC99), {});
    p.circle({c.x, c.y + 0.08f * radius}, 0.84f * radius, rgb(0x494946), {});
    p.circle({c.x - 0.16f * radius, c.y - 0.23f * radius}, 0.64f * radius, rgb(0xE1DCCC), {});
    p.circle(c, 0.35f * radius, rgb(0x171818), {});
}

// strings holds absolute y positions, one per string, and each gets a pair of poles 5 either side
// of the centre. They are not checked against r, and an empty span draws the body alone.
void paint_bass_pickup(const gui::Painter& p, gui::Rect r, std::span<const float> strings) {
    p.rect_filled({{r.min.x - 1.0f, r.min.y + 2.0f}, {r.max.x + 5.0f, r.max.y + 8.0f}}, gui::CornerRadius::same(7.0f),
                  Color32::black_alpha(104));
    p.rect_filled(r.expand(1.0f), gui::CornerRadius::same(6.0f), rgb(0x0B0C0C));
    p.rect_stroke(r, gui::CornerRadius::same(5.0f), {1.0f, rgb(0x6E6B61)});
    static constexpr std::array<GradientStop, 4> kFace{{{0.0f, rgb(0x292E30)},
                                                        {0.19f, rgb(0x434341)},
                                                        {0.75f, rgb(0x1E1F21)},
                                                        {1.0f, rgb(0x0B0D0D)}}};
    dravo_studio::paint_gradient_rect(p, r.shrink(3.0f), true, kFace);
    const float cx = r.center().x;
    for (const float y : strings)
        for (const float x : {cx - 5.0f, cx + 5.0f}) {
            p.circle({x, y}, 4.0f, rgb(0x0D1012), {});
            p.circle({x, y}, 3.125f, rgb(0x999488), {});
            p.circle({x - 0.9f, y - 0.7f}, 2.0f, rgb(0xD2CBBB), {});
        }
}

// Uses the same absolute string positions as the bass pickup, but draws two coils, one of them
// lit: the right one when lit_coil is true, otherwise the left.
void paint_guitar_pickup(const gui::Painter& p, gui::Rect r, std::span<const float> strings, bool lit_coil) {
    p.rect_filled({{r.min.x - 1.2f, r.min.y}, {r.max.x + 4.8f, r.max.y + 6.0f}}, gui::CornerRadius::same(6.0f),
                  Color32::black_alpha(123));
    p.rect_filled(r.expand(1.5f), gui::CornerRadius::same(5.0f), rgb(0x251E18));
    p.rect_filled(r, gui::CornerRadius::same(4.0f), rgb(0xE8D3A5));
    p.rect_stroke(r.shrink(1.0f), gui::CornerRadius::same(3.0f), {1.0f, rgb(0xFFF8E3)});
    const Rect well{{r.min.x + 3.5f, r.min.y + 9.0f}, {r.max.x - 3.5f, r.max.y - 9.0f}};
    p.rect_filled(well, gui::CornerRadius::same(4.0f), rgb(0x14110D));
    static constexpr std::array<GradientStop, 3> kCoil{
        {{0.0f, Color32::white_alpha(58)}, {0.45f, Color32::transparent()}, {1.0f, Color32::black_alpha(95)}}};
    const float cx = r.center().x;
    const float cy = r.center().y;
    const float half_well = well.width() / 2.0f;
    // Poles scale with the coil width within limits: a well 40 wide gives 0.245 * 18.5, about 4.5.
    const float pole = std::clamp(0.245f * (half_well - 1.5f), 2.75f, 4.8f);
    for (const float side : {-1.0f, 1.0f}) {
        const float stud_y = cy + side * (r.height() / 2.0f - 4.8f);
        paint_chrome_lug(p, {r.min.x + 4.0f, stud_y}, 1.7f);
        paint_chrome_lug(p, {cx, stud_y}, 2.65f);
        paint_chrome_lug(p, {r.max.x - 4.0f, stud_y}, 1.7f);
        // For a well 40 wide the coil centres lie 9.76 from the middle with a half width of 9.25,
        // leaving a gap of about 1 between the coils.
        const float e = cx + side * 0.244f * well.width();
        const float d = (half_well - 1.5f) / 2.0f;
        const float h = (well.height() - 3.0f) / 2.0f;
        const Rect coil{{e - d, well.center().y - h}, {e + d, well.center().y + h}};
        // True for exactly one of the two passes, because side changes sign between them.
        const bool lit = lit_coil == (side > 0.0f);
        p.rect(coil, gui::CornerRadius::same(4.0f), lit ? rgb(0xF9E4B5) : rgb(0x282522),
               {1.0f, lit ? rgb(0xB8956E) : rgb(0x5B5451)});
        dravo_studio::paint_gradient_rect(p, coil.shrink(2.0f), true, kCoil);
        for (const float y : strings) {
            p.circle({e, y + 0.6f}, pole + 0.6f, Color32::black_alpha(173), {});
            if (lit) {
                p.circle({e, y}, pole, rgb(0x6B6761), {});
                p.circle({e - 0.3f, y - 0.7f}, 0.86f * pole, rgb(0xE6E4D6), {});
                p.circle({e - 0.5f, y - 1.1f}, 0.54f * pole, rgb(0xFFF9E4), {});
            } else {
                paint_chrome_lug(p, {e, y}, pole);
            }
        }
    }
}

}  // namespace player_kit
