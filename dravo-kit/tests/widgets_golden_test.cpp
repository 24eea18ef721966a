// The generic widgets drawn by the CPU renderer in the kit's fonts, both themes, at one and two
// pixels per point, compared with committed goldens (TESSALY_UPDATE_GOLDENS=1 rewrites them;
// review a rewritten image by eye before committing it).
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "dravo/components/button.hpp"
#include "dravo/components/containers.hpp"
#include "dravo/components/notice_row.hpp"
#include "dravo/components/split_pane.hpp"
#include "dravo/components/text_field.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "raster/testing/render_png.hpp"

namespace {

using dravo::ButtonVariant;
using dravo::ControlSize;

// Canvas size in points; the image is this times the pixels per point, so 760 becomes 1520 pixels
// wide at two.
constexpr float kWidth = 760.0f;
constexpr float kHeight = 560.0f;

// A stand-in for the studio kit's scrim (which sits above this kit): a plain dim fill.
void dim_fill(const gui::Painter& p, gui::Rect r, std::uint8_t, bool dark, float opacity) {
    // The alpha is truncated to a byte: at full opacity 128 in the dark theme and 52 in the light
    // one. The corner radius argument is ignored, so the fill has square corners.
    p.rect_filled(r, {}, gui::Color32::black_alpha(std::uint8_t((dark ? 128 : 52) * opacity)));
}

// Each row is its own child with a 12-point margin, x 12 to 748, so a wide row cannot push the
// next one down; the caller advances y itself.
gui::Ui row_at(gui::Ui& ui, float y, float h = 36) {
    gui::Ui r = ui.child({{12, y}, {kWidth - 12, y + h}});
    r.set_direction(gui::Direction::LeftToRight);
    return r;
}

// Lays the scene out at fixed heights: button rows at y 10, 50, 90 and 130, icons and badges at
// 170, then fields on the left and the split pane and cards on the right from 214. `texts` must
// point to six strings that outlive the frame, one per field.
void draw_scene(gui::Ui& ui, const dravo::Theme& t, std::string* texts) {
    ui.painter().rect_filled({{0, 0}, {kWidth, kHeight}}, {}, t.background);
    const ButtonVariant variants[] = {ButtonVariant::Accent, ButtonVariant::Neutral, ButtonVariant::Quiet,
                                      ButtonVariant::Danger, ButtonVariant::DangerSolid};
    const char* names[] = {"Accent", "Neutral", "Quiet", "Danger", "Delete"};
    float y = 10;
    for (const ControlSize size : {ControlSize::Small, ControlSize::Medium, ControlSize::Large}) {
        gui::Ui r = row_at(ui, y);
        for (int i = 0; i < 5; ++i) dravo::show_button(r, {.label = names[i], .variant = variants[i], .size = size});
        // The disabled button gets a child over what is left of the row, so switching that child
        // off leaves the row's other buttons enabled.
        gui::Ui off = r.child(r.available_rect());
        off.set_direction(gui::Direction::LeftToRight);
        off.set_enabled(false);
        dravo::show_button(off, {.label = "Off", .variant = ButtonVariant::Accent, .size = size});
        y += 40;
    }
    {
        gui::Ui r = row_at(ui, y);
        dravo::show_button(r, {.label = "Selected", .selected = true, .toggle = true});
        // The id is fixed because render_scene asks for the focus by the same string; change both
        // together.
        dravo::show_button(r, {.label = "Focused", .id = gui::Id::from("golden-focused")});
        dravo::show_button(r, {.label = "Keyed", .accent = gui::Color32::from_rgb(232, 140, 38)});
        dravo::show_button(r, {.label = "Keyed on", .selected = true, .accent = gui::Color32::from_rgb(232, 140, 38)});
        dravo::show_button(r, {.label = "Export", .leading_icon = 131, .dot = dravo::Tone::Success,
                               .shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::E}});
        dravo::show_button(r, {.label = "A label far too long for it", .max_width = 110});
        y += 40;
    }
    {
        gui::Ui r = row_at(ui, y);
        const dravo::Tone tones[] = {dravo::Tone::None, dravo::Tone::Neutral, dravo::Tone::Accent, dravo::Tone::Success,
                                     dravo::Tone::Warning, dravo::Tone::Danger};
        for (const dravo::Tone tone : tones) dravo::show_icon_button(r, {.icon = 132, .label = "Info", .size = ControlSize::Medium, .dot = tone});
        dravo::show_icon_button(r, {.icon = 76, .label = "Close", .variant = ButtonVariant::Neutral, .size = ControlSize::ExtraLarge});
        const char* labels[] = {"Draft", "New", "Saved", "Unsaved", "Failed"};
        // The tone is cast from the index, so each label is tied to the enumerator of that value.
        // Reordering Tone would change the badge colours without a compile error.
        for (int i = 0; i < 5; ++i) dravo::show_badge(r, labels[i], dravo::Tone(i));
        y += 44;
    }
    {
        using dravo::FieldStatusKind;
        gui::Ui col = ui.child({{12, y}, {372, kHeight}});
        dravo::show_text_field(col, {.id_salt = 1, .text = &texts[0], .hint = "Tempo", .prefix = "#", .suffix = "BPM",
                                     .status = {FieldStatusKind::Valid, std::nullopt}});
        dravo::show_text_field(col, {.id_salt = 2, .text = &texts[1], .hint = "Name",
                                     .status = {FieldStatusKind::Warning, "A take of that name exists"}});
        dravo::show_text_field(col, {.id_salt = 3, .text = &texts[2], .hint = "Port", .icon = 132,
                                     .status = {FieldStatusKind::Error, "Port must be 1..65535"}});
        // This field and the next have the same hint and text, so only the salt tells them apart;
        // render_scene reveals one and leaves the other masked.
        dravo::show_text_field(col, {.id_salt = 4, .text = &texts[3], .hint = "Token", .secret = true});
        dravo::show_text_field(col, {.id_salt = 5, .text = &texts[4], .hint = "Token", .secret = true});
        gui::Ui off = col.child(col.available_rect());
        off.set_enabled(false);
        dravo::show_text_field(off, {.id_salt = 6, .text = &texts[5], .hint = "Disabled"});
    }
    {
        gui::Ui area = ui.child({{392, y}, {kWidth - 12, y + 120}}, "split");
        dravo::show_split_pane(area, {gui::Id::from("golden-split"), 120, 60, 60, dravo::SplitPlacement::Left, false},
                               [&](gui::Ui& p) { p.painter().rect_filled(p.max_rect(), {}, t.surface); }, [](gui::Ui&) {});
        gui::Ui cards = row_at(ui, y + 130, 70);
        cards.set_direction(gui::Direction::LeftToRight);
        for (int i = 0; i < 3; ++i) {
            gui::Rect c = cards.allocate_space({100, 60});
            // The row starts at x 12, so the shift by 380 puts the first card at 392, level with
            // the split pane's left edge. Only the painted rect moves; the allocated space stays
            // where it was.
            c = c.translate({380, 0});
            // The three cards differ by index: card 1 sets the flag shared by colours and decor,
            // card 2 sets one for the colours alone, and card 0 sets one for the decor alone.
            const auto colors = dravo::card_colors(t, i == 1, true, i == 2, 0.0f);
            const auto radius = gui::CornerRadius::same(10);
            cards.painter().rect(c, radius, colors.fill, {1, colors.stroke}, gui::StrokeKind::Inside);
            dravo::paint_card_decor(cards.painter(), c, radius, t, i == 1, i == 0, std::nullopt);
        }
    }
    // The modal over the lower part: backdrop, shadow, panel, notice frame and row, outline.
    {
        // Starts at y 430, below the cards, which end by 414, but over the lower end of the field
        // column. It is drawn after both, so it dims whatever reaches that far.
        const gui::Rect region{{0, 430}, {kWidth, kHeight}};
        gui::Ui low = ui.child(region);
        dim_fill(low.painter(), region, 0, t.dark, 1.0f);
        const gui::Rect panel{{200, 445}, {640, 530}};
        if (auto s = dravo::modal_panel_shadow(panel, 12, t.dark, 1.0f)) dravo::paint_modal_shadow(low.painter(), *s);
        low.painter().rect_filled(panel, gui::CornerRadius::same(12), t.surface_raised);
        gui::Ui body = low.child(panel);
        // Only gives the close button something to write to; the scene does not read it back.
        bool dismiss = false;
        dravo::show_notice_frame(body, t, panel.width(), [&](gui::Ui& inner, float w) {
            dravo::show_notice_row(inner, w, {dravo::IconId::Warning, dravo::NoticeTone::Warning, true, "Plug-in not found",
                                              "Install it, then look again."},
                                   t, [&](gui::Ui& a) { dravo::show_close_button(a, "Close", dismiss); });
        });
        // Comes after the notice so that the row's frame cannot paint over the panel's edge.
        dravo::paint_modal_outline(low.painter(), panel, 12, t, 1.0f);
    }
    dravo::show_card_frame(ui, gui::Id::from("tessaly-status"), [&](gui::Ui& strip) {
        strip.painter().text(strip.max_rect().min + gui::Vec2{0, 8}, "Ready", {11.5f}, t.text_muted);
    });
}

gui::ColorImage render_scene(bool dark, float ppp) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0, 0}, {kWidth, kHeight}};
    h.input().viewport.pixels_per_point = ppp;
    dravo::install_kit_fonts(h.ctx());
    const dravo::Theme theme = dark ? dravo::dark_theme() : dravo::light_theme();
    dravo::apply_theme(theme, h.ctx(), false);
    // Declared outside the frame callback, so all frames work on the same strings. Their order
    // follows the salts: texts[0] belongs to salt 1, texts[5] to salt 6.
    std::string texts[6] = {"120", "Take A", "99999", "hunter2", "hunter2", "Locked"};
    h.set_ui([&](gui::Ui& ui) { draw_scene(ui, theme, texts); });
    raster::testing::HeadlessRenderer cpu;  // every frame through it, so it has every texture
    const auto step = [&] { return cpu.render(h.frame(), ppp); };
    // The first frame has to run before the search below, which reads the accessibility nodes that
    // a frame produces.
    step();
    // Reveal the second secret field and focus a button; let the transitions settle.
    std::optional<gui::Vec2> eye;
    // Later matches overwrite earlier ones, so of the two secret fields the last one in the tree
    // is clicked.
    for (const auto& n : h.a11y().nodes)
        if (n.info.label == "Show password") eye = n.rect.center();
    if (eye) {
        // Press and release each get their own frame, so the button sees a full click.
        h.move(eye->x, eye->y).press();
        step();
        h.release();
        step();
    }
    // Follows the click, since a click can move the focus itself.
    h.ctx().interaction().request_focus(gui::Id::from("golden-focused"));
    // Outside the canvas, so that no widget is drawn hovered.
    h.move(-10, -10);
    step();
    // A transition may only start in the frame that first sees the new focus and pointer, so time
    // moves on after that frame, and a frame follows each step to take it in.
    h.advance(1.0);
    step();
    h.advance(1.0);
    step();
    return cpu.render(h.frame(), ppp);
}

TEST(WidgetsGolden, ControlsLookAsCommitted) {
    for (const bool dark : {true, false}) {
        for (const float ppp : {1.0f, 2.0f}) {
            // Gives four names, from "widgets-dark" to "widgets-light-ppp2".
            const std::string name = std::string("widgets-") + (dark ? "dark" : "light") + (ppp > 1 ? "-ppp2" : "");
            SCOPED_TRACE(name);
            const gui::ColorImage image = render_scene(dark, ppp);
            // A wrong width ends the test here, before the image is compared.
            ASSERT_EQ(image.width, std::size_t(kWidth * ppp));
            EXPECT_TRUE(gui::testing::check_golden(image, name, TESSALY_SOURCE_DIR "/dravo-kit/tests/golden",
                                                   std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
        }
    }
}

}  // namespace
