// The studio kit as pixels: the generated textures and a contact sheet of every surface and
// control drawn by the CPU renderer at one and two pixels per point, compared with committed
// goldens (TESSALY_UPDATE_GOLDENS=1 rewrites them; review a rewritten sheet by eye first).
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "raster/testing/render_png.hpp"

namespace {

using dravo_studio::SurfaceMaterial;
using gui::Color32;
using gui::Rect;
using gui::Vec2;

constexpr Color32 kLegend = dravo_studio::kFinishLegend;
constexpr Color32 kIndicator = dravo_studio::kFinishIndicator;
const Color32 kAccent = Color32::from_rgb(92, 200, 255);

// The screen size and scale are set before the first frame because the font atlas is built for
// them. Both frames pass through the same renderer in order, and only the second picture is
// returned.
gui::ColorImage render(Vec2 size, float ppp, const std::function<void(const gui::Painter&)>& draw) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0, 0}, size};
    h.input().viewport.pixels_per_point = ppp;
    h.set_ui([&](gui::Ui& ui) { draw(ui.painter()); });
    h.frame();  // the first pass builds the font atlas at this scale
    raster::testing::HeadlessRenderer cpu;
    cpu.render(h.output(), ppp);
    return cpu.render(h.frame(), ppp);
}

// The seven materials at one texel per point over mid grey, then the sixteen caps at full size.
void draw_textures(const gui::Painter& p) {
    p.rect_filled({{0, 0}, {1136, 520}}, {}, Color32::from_gray(128));
    for (int m = 0; m < dravo_studio::kSurfaceMaterialCount; ++m) {
        // Four to a row with a pitch of 282, which leaves 26 points beside a 256-wide texture.
        // Material 5 lands in column 1 of row 1, at (290, 112). The width comes from the
        // generator, so the 96-wide materials aren't stretched.
        const Vec2 at{8.0f + float(m % 4) * 282.0f, 8.0f + float(m / 4) * 104.0f};
        const float w = float(dravo_studio::surface_texture_width(SurfaceMaterial(m)));
        dravo_studio::paint_hardware_texture(SurfaceMaterial(m), p, {at, {at.x + w, at.y + 96}});
    }
    gui::Context& ctx = p.ctx();
    for (int s = 0; s < dravo_studio::kCapStyleCount; ++s) {
        // Eight caps to a row, with 4 points between them. Cap 9 lands at (148, 368), and the
        // first row starts below the materials, which end at y = 208.
        const Vec2 at{8.0f + float(s % 8) * 140.0f, 224.0f + float(s / 8) * 144.0f};
        const gui::TextureId t = dravo::print_texture(dravo_studio::cap_print(ctx, std::uint8_t(s)), ctx, 1.0f);
        p.image(t, {at, {at.x + 136, at.y + 136}}, {{0, 0}, {1, 1}}, Color32::white());
    }
}

void draw_sheet(const gui::Painter& p) {
    p.rect_filled({{0, 0}, {960, 700}}, {}, Color32::from_rgb(14, 15, 16));
    // Panels in every material, each with four screws.
    const Color32 faces[] = {Color32::from_rgb(27, 28, 29), Color32::from_rgb(52, 55, 55), Color32::from_rgb(48, 46, 46),
                             Color32::from_rgb(48, 52, 51), Color32::from_rgb(202, 194, 172),
                             Color32::from_rgb(52, 55, 55), Color32::from_rgb(27, 28, 29)};
    // The face colours are indexed by material, so a new material needs a colour here too, or the
    // lookup would run past the end of the array.
    for (int m = 0; m < dravo_studio::kSurfaceMaterialCount; ++m) {
        // With a pitch of 135 and a width of 128, the seventh panel ends at x = 946, inside the
        // 960-wide sheet.
        const Rect r{{8.0f + float(m) * 135.0f, 8}, {8.0f + float(m) * 135.0f + 128, 88}};
        dravo_studio::paint_hardware_panel({faces[m], SurfaceMaterial(m)}, p, r);
        for (const Vec2 c : {r.min + Vec2{8, 8}, Vec2{r.max.x - 8, r.min.y + 8}, Vec2{r.min.x + 8, r.max.y - 8},
                             r.max - Vec2{8, 8}})
            dravo_studio::paint_screw(p, c, 0.35f * float(m));
    }
    // Knobs of all sixteen styles at 0, 0.5 and 1.
    for (int s = 0; s < dravo_studio::kCapStyleCount; ++s)
        for (int k = 0; k < 3; ++k) {
            // One column per style and one row per value: style 15 sits at x = 750, left of the
            // faders that begin at 792. The diameters alternate between 30 and 34, either side of
            // the limit where the plain scale goes from nine to eleven ticks, while the rectangle
            // stays 34 points square.
            const Vec2 c{30.0f + float(s) * 48.0f, 126.0f + float(k) * 52.0f};
            dravo_studio::paint_knob_scale(p, {c - Vec2{17, 17}, c + Vec2{17, 17}}, s % 2 ? 34.0f : 30.0f,
                                           0.5f * float(k), std::uint8_t(s), kLegend, kAccent, true);
        }
    // Push buttons resting and pressed, then levers up, down and pressed.
    for (int i = 0; i < 4; ++i) {
        constexpr std::uint8_t kStyles[] = {0, 3, 7, 9};
        // Each style is shown as a pair 50 points apart, resting on the left and pressed on the
        // right, so the difference in lift can be compared directly.
        const std::uint8_t style = kStyles[i];
        dravo_studio::paint_knob_body(p, {30.0f + float(i) * 100.0f, 300}, 16, false, style);
        dravo_studio::paint_knob_body(p, {80.0f + float(i) * 100.0f, 300}, 16, true, style);
    }
    dravo_studio::paint_toggle_lever(p, {440, 300}, true, false);
    dravo_studio::paint_toggle_lever(p, {480, 300}, false, false);
    dravo_studio::paint_toggle_lever(p, {520, 300}, true, true);
    dravo_studio::paint_toggle_lever(p, {560, 300}, false, true);
    // LEDs lit and unlit.
    const Color32 lamps[] = {Color32::from_rgb(255, 60, 40), Color32::from_rgb(80, 255, 90), kIndicator, kAccent};
    for (int i = 0; i < 4; ++i) {
        dravo_studio::paint_led(p, {610.0f + float(i) * 40.0f, 290}, 5, lamps[i], true);
        dravo_studio::paint_led(p, {610.0f + float(i) * 40.0f, 315}, 5, lamps[i], false);
    }
    // Faders full and compact.
    for (int i = 0; i < 4; ++i) {
        // The index covers every pairing of value and size: odd ones stand at 0.8, even ones at
        // 0.25, and the last two are compact.
        const Rect r{{792.0f + float(i) * 40.0f, 120}, {828.0f + float(i) * 40.0f, 330}};
        dravo_studio::paint_fader(p, r, 170, i % 2 ? 0.8f : 0.25f, i >= 2, kLegend, kIndicator, kAccent);
    }
    // Meters live and dead at three levels.
    const float levels[] = {0.03f, 0.5f, 1.0f};
    // The first three meters are live and the last three repeat the same levels dead, so meter 4
    // gets 0.5 but rests at zero. The level 0.03 is about -30.5 dB, which puts the needle at
    // roughly 0.115, close to the low end.
    for (int i = 0; i < 6; ++i) {
        const Rect r{{8.0f + float(i) * 158.0f, 350}, {158.0f + float(i) * 158.0f, 420}};
        dravo_studio::paint_level_meter(p, r, levels[i % 3], i < 3);
    }
    // Seven-segment digits in a display window.
    dravo_studio::paint_display_window(p, {{8, 440}, {400, 500}}, Color32::from_rgb(60, 255, 120));
    const char32_t text[] = U"0123456789+-.";
    // The loop stops at the terminating zero of the literal. The thirteenth character is centred
    // at 32 + 12 * 28 = 368, still inside the window that ends at 400.
    for (int i = 0; text[i]; ++i)
        dravo_studio::paint_seven_segment_glyph(p, {32.0f + float(i) * 28.0f, 470}, 11, text[i],
                                                Color32::from_rgb(255, 70, 40));
    // Wells, plates with fitted labels, slots lit and unlit.
    dravo_studio::paint_inset_well(p, {{420, 445}, {520, 495}}, Color32::from_rgb(0xFF, 0xEF, 0xC1));
    dravo_studio::paint_inset_well(p, {{540, 445}, {640, 495}}, Color32::from_rgb(20, 24, 30));
    dravo_studio::paint_label_plate(p, {{660, 450}, {760, 470}});
    dravo_studio::paint_fitted_label(p, {{660, 450}, {760, 470}}, "INPUT GAIN", {13.0f}, kLegend);
    dravo_studio::paint_label_plate(p, {{780, 445}, {840, 495}});
    // At 14 points this text is much wider than its 60-point plate, so it shows what the fitting
    // does, while the label before it has more room.
    dravo_studio::paint_fitted_label(p, {{780, 445}, {840, 495}}, "Reverb tail length", {14.0f}, kLegend);
    for (int i = 0; i < 4; ++i) {
        const Rect r{{20.0f + float(i) * 60.0f, 530}, {60.0f + float(i) * 60.0f, 536}};
        dravo_studio::paint_recessed_slot(p, r, lamps[i], i % 2 == 0);
    }
    // A light patch goes down first, because the scrims would be hard to judge against the nearly
    // black sheet.
    p.rect_filled({{290, 515}, {730, 610}}, {}, Color32::from_rgb(200, 190, 170));
    dravo_studio::paint_scrim_fill(p, {{300, 520}, {500, 600}}, 8, true, 0.5f);
    dravo_studio::paint_scrim_fill(p, {{520, 520}, {720, 600}}, 8, false, 1.0f);
}

TEST(StudioGolden, TexturesAndContactSheetLookAsCommitted) {
    struct Sheet {
        const char* name;
        Vec2 size;
        std::function<void(const gui::Painter&)> draw;
    };
    // Each size becomes the screen rectangle for its drawing, so content placed beyond it would be
    // missing from the golden.
    const Sheet sheets[] = {{"studio-textures", {1136, 520}, draw_textures}, {"studio-sheet", {960, 620}, draw_sheet}};
    for (const Sheet& s : sheets)
        for (float ppp : {1.0f, 2.0f}) {
            // The suffix gives each scale its own golden, four in all. At two pixels per point the
            // contact sheet is 1920 by 1240 pixels.
            const std::string name = std::string(s.name) + (ppp == 2.0f ? "-ppp2" : "");
            SCOPED_TRACE(name);
            gui::testing::expect_golden(render(s.size, ppp, s.draw), name);
        }
}

}  // namespace
