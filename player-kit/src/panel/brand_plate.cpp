/*
 * Paints the player's brand plate: a logo print that fades into the panel, the model name with a
 * shadow, the maker mark above it and the model code below between double lines. The role picks
 * the panel colour, the font and the letter case of the name, while the view supplies the accent
 * colour. Most positions are fractions of the plate's height, so the layout scales with it.
 * Painting order matters, as the text overlaps the faded part of the logo.
 */
#include "player_kit/panel/brand_plate.hpp"

#include <array>

#include "dravo/fonts/glyph_text.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "dravo/images/print.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "player_kit/panel/finish.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using player::session::PartRole;

constexpr Color32 kNameShadow = Color32::from_rgb(0x10, 0x13, 0x12);

// Decoded once per process; each context uploads its own texture of it.
dravo::Atlas& logo_atlas() {
    static dravo::Atlas atlas{dravo::player_print_source(), 1, 1, {}, false};
    return atlas;
}

// The negated test also rejects a NaN width, and it guards the division: a logo 166 wide gives a
// density of about 4.63.
void paint_logo(const gui::Painter& p, Rect logo, Color32 panel) {
    if (!(logo.width() > 0.0f)) return;
    const float density = 768.0f / logo.width();
    // If no texture cell is available the print is skipped, but the shading below is still
    // painted.
    if (auto cell = dravo::atlas_cell_uv(logo_atlas(), p.ctx(), 0, 2.0f, density))
        p.image(cell->texture, logo, cell->uv, Color32::white());
    // The last stop is the panel colour itself, so the print has no visible edge where it meets
    // the panel.
    const std::array<dravo_studio::GradientStop, 4> shade{{{0.0f, Color32::black_alpha(22)},
                                                           {0.49f, Color32::transparent()},
                                                           {0.72f, dravo_studio::at_opacity(panel, 0.5f)},
                                                           {1.0f, panel}}};
    dravo_studio::paint_gradient_rect(p, logo, true, shade);
}

}  // namespace

// Roles not listed share the "serif" family.
std::string_view brand_font_family(PartRole role) {
    switch (role) {
        case PartRole::Bass: return "script";
        case PartRole::Drums: return "digital";
        case PartRole::Guitar: return "barlow";
        default: return "serif";
    }
}

// Changes a copy, so the view keeps its spelling. For drums "Kit a1" becomes "KIT A1"; for other
// roles it is returned as written.
std::string brand_model_name(const PlayerView& view) {
    std::string name = view.identity.display_name;
    // Only ASCII letters change case; other scripts are drawn as written.
    if (view.preset.role == PartRole::Drums)
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

void paint_brand_plate(gui::Ui& ui, gui::Rect rect, const PlayerView& view) {
    const gui::Painter& p = ui.painter();
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x;
    const float h = rect.height();
    // Nothing is painted for an empty, negative or NaN height, which would spoil all the sizes
    // derived from h.
    if (!(h > 0.0f) || !rect.is_sane()) return;
    const Color32 accent = Color32::from_rgb(view.accent.r, view.accent.g, view.accent.b);
    paint_logo(p, {{x0, y0}, {x0 + 1.66f * h, rect.max.y}}, role_panel_colour(view.preset.role));

    // Text starts at 71% of the logo's width, where the shading is about half panel colour. With
    // x0 = 0 and h = 100 the logo is 166 wide and the text begins at about 118.
    const float xl = x0 + 0.71f * 1.66f * h;
    const float right = x1 - 4.0f;
    const float yt = y0 + 0.224f * h;
    const std::string name = brand_model_name(view);
    const std::string_view family = brand_font_family(view.preset.role);
    const Rect name_rect{{xl, yt}, {right, yt + 0.52f * h}};
    // The shadow is the same text moved by 1 and 2 units, and it must be drawn before the name to
    // lie beneath it.
    dravo::paint_glyph_text(p, family, name, 0.47f * h, {name_rect.min + gui::Vec2{1, 2}, name_rect.max + gui::Vec2{1, 2}},
                            kNameShadow);
    dravo::paint_glyph_text(p, family, name, 0.47f * h, name_rect, kCream);

    const float ym = y0 + 0.065f * h;
    dravo::paint_glyph_text(p, "barlow", kMakerMark, 11.0f, {{xl, ym}, {right, ym + 0.149f * h}}, accent);

    const float ys = y0 + 0.77f * h;
    // Its height is a fixed 13 units, unlike the rows above, which scale with h.
    const Rect subtitle{{xl, ys}, {right, ys + 13.0f}};
    dravo_studio::paint_fitted_label(p, subtitle, view.identity.model_code,
                                     dravo::studio_label_font(ui, "barlow", view.identity.model_code, 10.0f, false), kCream);
    const float xc = (xl + right) / 2.0f;
    const float mid = subtitle.center().y;
    // Leaves a gap of 64 units around the centre for the model code. With xl = 118 and right = 396
    // the centre is 257, so the lines run from 118 to 225 and from 289 to 396. On a narrow plate a
    // side of 5 units or less, or a negative one, is dropped.
    for (const auto& [a, b] : {std::pair{xl, xc - 32.0f}, std::pair{xc + 32.0f, right}}) {
        if (!(b - a > 5.0f)) continue;
        for (const float dy : {-1.5f, 1.5f}) p.line_segment({a, mid + dy}, {b, mid + dy}, {1.0f, accent});
    }
}

}  // namespace player_kit
