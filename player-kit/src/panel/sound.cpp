/*
 * Draws the sound page of one instrument: a titled plate on the left and, on the right, a program
 * rack in plugin mode or an insert block otherwise. The rack looks up the current patch in the
 * scanned program list; its popup and encoder share one pending choice, which apply_choice writes
 * to the settings after the controls have run. The scan lives in context memory under an id made
 * from viewport and role, is started by the first pass that needs it and is dropped when the page
 * is set closed.
 */
#include "player_kit/panel/sound.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "dravo/components/control_style.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/font.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/popup.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/panel/finish.hpp"

namespace player_kit {
namespace {

namespace cp = companion_programs;
using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::session::PartRole;
using player::session::SoundPatch;

// Rows are picked by the numeric value of PartRole, so their order must follow it. The row with
// std::nullopt has no programs to scan and therefore gets no rack; its true flag marks the title
// as a catalogue key instead of literal text.
constexpr std::array<SoundRole, 4> kRoles{{
    {"TN\u201301", "Sorvane", false, "serif", cp::CompanionProduct::Sorvane},
    {"TL\u201301", "Brandeck", false, "script", cp::CompanionProduct::Brandeck},
    {"TM\u201301", "kitMix", true, "script", std::nullopt},
    {"TS\u201301", "Pelmora", false, "script", cp::CompanionProduct::Pelmora},
}};

constexpr Color32 kOuterFace = Color32::from_rgb(0x1B, 0x1C, 0x1D);
constexpr Color32 kRackFace = Color32::from_rgb(0x34, 0x37, 0x37);
constexpr Color32 kTitleShadow = Color32::from_rgb(0x16, 0x18, 0x1A);

void fitted(const gui::Painter& p, Rect r, std::string_view text, float size, Color32 colour) {
    dravo_studio::paint_fitted_label(p, r, text, gui::FontId{size}, colour);
}

// The panel's inner plate and where its left part ends.
struct Frame {
    Rect inner;
    float m = 0.0f;
};

Frame paint_frame(gui::Ui& ui, Rect rect, const PlayerView& view, const InstrumentStyle& style) {
    const gui::Painter& p = ui.painter();
    dravo_studio::paint_hardware_panel({kOuterFace, dravo_studio::SurfaceMaterial::Brushed}, p, rect);
    const Rect inner{{rect.min.x + 15.0f, rect.min.y + 8.0f}, {rect.max.x - 15.0f, rect.max.y - 8.0f}};
    dravo_studio::paint_label_plate(p, inner.expand(2.0f));
    const float m = inner.min.x + 0.25f * inner.width();
    dravo_studio::paint_hardware_panel({style.panel_colour, dravo_studio::SurfaceMaterial::Fine}, p,
                                       {inner.min, {m, inner.max.y}});
    dravo_studio::paint_hardware_panel({kRackFace, dravo_studio::SurfaceMaterial::Brushed}, p,
                                       {{m, inner.min.y}, inner.max});
    for (const float x : {inner.min.x + 11.0f, inner.max.x - 11.0f})
        for (const float y : {inner.min.y + 11.0f, inner.max.y - 11.0f}) dravo_studio::paint_screw(p, {x, y}, 0.5f);

    const float cy = inner.center().y;
    // The title sits 8 above the middle, so its box ends at cy + 14.5, just above the source line
    // that show_sound_panel starts at cy + 17.
    const Vec2 title_centre{(inner.min.x + m) / 2.0f, cy - 8.0f};
    const float title_w = m - inner.min.x - 24.0f;
    const Rect title{{title_centre.x - title_w / 2.0f, title_centre.y - 22.5f},
                     {title_centre.x + title_w / 2.0f, title_centre.y + 22.5f}};
    const std::string_view text = instrument_title(view.preset.role, view.catalogue);
    const gui::FontId font = dravo::studio_label_font(ui, sound_role(view.preset.role).title_family, text, 32.0f, false);
    // The dark copy goes first, shifted by 1 and 2, so that the title drawn over it leaves only a
    // shadow showing.
    dravo_studio::paint_fitted_label(p, title.translate({1.0f, 2.0f}), text, font, kTitleShadow);
    dravo_studio::paint_fitted_label(p, title, text, font, style.cream);
    return {inner, m};
}

std::string_view patch_source_key(const SoundPatch& patch) {
    if (std::holds_alternative<cp::FactoryProgram>(patch)) return "factorySounds";
    if (std::holds_alternative<cp::UserProgram>(patch)) return "yourSounds";
    return "dry";
}

// Working state for one pass over the rack. It holds references to the caller's objects and a span
// over the scan's list, so it must not outlive either.
struct Rack {
    gui::Ui& ui;
    const PlayerView& view;
    const InstrumentStyle& style;
    player::session::Sound& sound;
    PlayerAction& action;
    std::span<const cp::ProgramEntry> list;
    std::int64_t current = 0;  // S: 0 for the direct patch or a program not listed
    bool found = false;
    bool running = false;
    // The index in here counts from 0 into list, one less than current; -1 stands for the direct
    // patch.
    ProgramChoice choice;

    std::int64_t count() const { return std::int64_t(list.size()); }
    gui::InteractionHub& hub() const { return ui.ctx().interaction(); }
    std::string_view text(std::string_view key) const { return view_text(view, key); }
};

// A listed patch shows its label. A program that is not listed shows the "thinking" text while the
// scan runs, since it may still turn up, and "unavailableTone" once the scan is over. Only the
// direct patch shows the direct name.
std::string_view shown_name(const Rack& rack) {
    if (rack.found) return rack.list[std::size_t(rack.current - 1)].label;
    if (!std::holds_alternative<cp::DirectProgram>(rack.sound.patch))
        return rack.text(rack.running ? "thinking" : "unavailableTone");
    return direct_sound_name(rack.view);
}

void show_display(Rack& rack, Rect d) {
    const gui::Painter& p = rack.ui.painter();
    dravo_studio::paint_display_window(p, d.expand(4.0f), rack.view.accent);
    const std::string_view name = shown_name(rack);
    const ControlFacts facts{.texts = {name}};
    const gui::Id id = sound_control_id(rack.ui.id(), "sound-library");
    const gui::Response r =
        interact_control(rack.ui, d, id, gui::Sense::click_only(), PlayerControl::SoundLibrary, facts);
    fitted(p, {{d.min.x + 9.0f, d.min.y + 6.0f}, {d.max.x - 9.0f, d.min.y + 22.0f}}, rack.text("chooseVoice"), 11.0f,
           rack.style.cream);
    const Rect name_rect{{d.min.x + 20.0f, d.min.y + 27.0f}, {d.max.x - 20.0f, d.max.y - 5.0f}};
    fitted(p, name_rect, name, 21.0f, r.hovered || r.has_focus ? rack.style.amber : kMint);
    const float c = name_rect.center().y;
    const gui::Stroke chevron{1.4f, rack.style.cream};
    p.line_segment({d.max.x - 18.0f, c - 2.0f}, {d.max.x - 14.0f, c + 2.0f}, chevron);
    p.line_segment({d.max.x - 10.0f, c - 2.0f}, {d.max.x - 14.0f, c + 2.0f}, chevron);
    publish_description(rack.ui, r, PlayerControl::SoundLibrary, rack.view.catalogue, facts);
    const gui::Id popup = program_popup_id(rack.ui.id());
    if (r.clicked_primary()) {
        // A click raised without a real pointer press uses up its activation keys, so that the
        // same key press is not acted on again later in the pass.
        if (r.fake_primary_click) dravo::consume_activation_keys(rack.ui.ctx(), r);
        gui::open_popup(rack.ui.ctx(), popup);
    }
    // This is called on every pass and not just on the click, which only opens the popup.
    show_program_popup(rack.ui, popup, d, rack.view, rack.sound.patch, rack.choice, rack.list);
}

// Moves through positions 0 to n, where 0 is the direct patch and 1 to n are the list entries. A
// click steps forward and wraps, a double click returns to 0, a drag counts from the position
// where it began, and keyboard steps stop at the ends.
void show_encoder(Rack& rack, Rect e, float cy, float height) {
    const std::int64_t n = rack.count();
    const std::int64_t s = rack.current;
    const gui::Id id = sound_control_id(rack.ui.id(), "program-encoder");
    const ControlFacts facts{.value = double(s)};
    gui::Response r =
        interact_control(rack.ui, e, id, gui::Sense::click_and_drag(), PlayerControl::ProgramEncoder, facts);
    const gui::Id start_id = id.with("starting-value");
    gui::Memory& memory = rack.ui.ctx().memory();
    std::int64_t next = s;
    if (r.clicked_primary()) {
        // The modulus is n + 1 because the direct patch has a position too: with n = 3, clicks run
        // 0, 1, 2, 3, 0.
        next = r.double_clicked_by(gui::PointerButton::Primary) ? 0 : (s + 1) % (n + 1);
    } else if (r.dragged) {
        const std::int64_t* kept = memory.find<std::int64_t>(start_id);
        // The starting position is kept across passes because current follows the choices made
        // during the drag. Adding the whole offset to that moving value would count the same
        // distance again on every pass.
        const std::int64_t start = kept && !r.drag_started ? *kept : s;
        if (!kept || r.drag_started) memory.insert_temp(start_id, start);
        if (r.press_pos && r.interact_pointer_pos) {
            const Vec2 offset = *r.interact_pointer_pos - *r.press_pos;
            // Right and up both count forward, 9 units to a step: 20 right and 7 up give 27 / 9 =
            // 3 steps.
            const double steps = std::round(double(offset.x - offset.y) / 9.0);
            // The bound of 1e15 keeps the conversion to a 64-bit integer in range before the sum
            // is held to 0 to n.
            next = std::clamp<std::int64_t>(start + std::int64_t(std::clamp(steps, -1e15, 1e15)), 0, n);
        }
    }
    // Forgetting the start once the drag is over makes the next drag begin from the position
    // current at that time.
    if (!r.dragged) memory.remove<std::int64_t>(start_id);
    const float step = dravo_studio::keyboard_adjust_step(rack.ui, r);
    // Only the sign of the step counts, so a finer or coarser keyboard step still moves by one
    // program.
    if (step != 0.0f) next = std::clamp<std::int64_t>(next + (step > 0.0f ? 1 : -1), 0, n);
    if (next != s) {
        // Position 0 becomes index -1, which apply_choice turns into the direct patch.
        rack.choice = {true, next - 1};
        r.mark_changed();
    }

    // The knob takes the smaller side less 28, held between 32 and 68: a cell 90 wide and 80 high
    // gives 52.
    const float k = std::clamp(std::min(height, e.width()) - 28.0f, 32.0f, 68.0f);
    const float value = n > 0 ? float(double(s) / double(n)) : 0.0f;
    // The knob is drawn from the position at the start of the pass, so a new choice shows on the
    // next one, while the description below already carries the new value.
    dravo_studio::paint_knob_scale(rack.ui.painter(), e, k, value, 7, rack.style.cream, rack.style.accent, true);
    if (r.has_focus)
        rack.ui.painter().circle({e.center().x, cy}, k / 2.0f + 2.0f, Color32::transparent(), {1.0f, rack.style.amber});
    publish_description(rack.ui, r, PlayerControl::ProgramEncoder, rack.view.catalogue, {.value = double(next)});
}

void show_rack_bypass(Rack& rack, Rect l, float cy) {
    bool& bypass = rack.sound.bypass;
    const gui::Id id = sound_control_id(rack.ui.id(), "bypass-program");
    gui::Response r =
        interact_control(rack.ui, l, id, gui::Sense::click_only(), PlayerControl::ProgramBypass, {.on = bypass});
    if (r.clicked_primary()) {
        if (r.fake_primary_click) dravo::consume_activation_keys(rack.ui.ctx(), r);
        // Bypass is written to the settings at once, unlike a program choice, which waits for
        // apply_choice.
        bypass = !bypass;
        rack.action = make_action(AppAction::SettingsEdited);
        r.mark_changed();
    }
    const gui::Painter& p = rack.ui.painter();
    const float cx = l.center().x;
    dravo_studio::paint_toggle_lever(p, {cx, cy}, !bypass, r.pointer_down_on);
    // The lamp needs a listed program as well as bypass off, so it stays dark for the direct patch
    // and for a program not found.
    dravo_studio::paint_led(p, {cx, cy - 29.0f}, 3.6f, kMint, !bypass && rack.found);
    const bool lit = r.hovered || r.has_focus || bypass;
    fitted(p, {{l.min.x, cy + 24.0f}, {l.max.x, cy + 42.0f}}, rack.text("fxBypass"), 12.0f,
           lit ? rack.style.amber : rack.style.cream);
    publish_description(rack.ui, r, PlayerControl::ProgramBypass, rack.view.catalogue, {.on = bypass});
}

// Writes the pending choice, if there is one, to the settings. It must follow the controls that
// fill it, and as it also clears bypass, a choice wins over a bypass click from the same pass. An
// index outside the list selects the direct patch.
void apply_choice(Rack& rack) {
    if (!rack.choice.present) return;
    const std::int64_t index = rack.choice.index;
    if (index >= 0 && index < rack.count())
        rack.sound.patch = rack.list[std::size_t(index)].ref;
    else
        rack.sound.patch = cp::DirectProgram{};
    rack.sound.bypass = false;
    rack.action = make_action(AppAction::SettingsEdited);
}

void show_program_rack(gui::Ui& ui, const Frame& f, const PlayerView& view, const InstrumentStyle& style,
                       player::session::Settings& settings, PlayerAction& action) {
    // Holding the shared pointer for the whole function keeps the scan alive while the rack uses
    // its list.
    const SharedProgramScan scan = program_scan_for(ui.ctx(), view.preset.role);
    if (!scan) return;
    Rack rack{ui, view, style, settings.sound, action, scan->current(), 0, false, false, {}};
    rack.running = program_scan_running(*scan);
    // A scan can finish without any user input, so repaints are requested every 0.04 s while it
    // runs to pick up the result.
    if (rack.running) ui.ctx().request_repaint_after(0.04, "program scan");
    // Positions count from 1, so a match at i = 0 gives current = 1. The first match wins, and
    // without one current stays 0.
    for (std::size_t i = 0; i < rack.list.size(); ++i)
        if (rack.list[i].ref == settings.sound.patch) {
            rack.current = std::int64_t(i) + 1;
            rack.found = true;
            break;
        }

    const Rect r{{f.m + 20.0f, f.inner.min.y + 6.0f}, {f.inner.max.x - 20.0f, f.inner.max.y - 6.0f}};
    const float w = r.width();
    const float cy = r.center().y;
    // Both boundaries are measured from the right edge: in a rack 500 wide the display ends 180
    // before it and the encoder 76.5 before it.
    const float fx = r.max.x - 0.36f * w;
    const float gx = r.max.x - 0.153f * w;
    const float dh = std::min(0.56f * r.height(), 95.0f);
    show_display(rack, {{r.min.x, cy - dh / 2.0f}, {fx, cy + dh / 2.0f}});
    if (!rack.list.empty()) show_encoder(rack, {{fx + 9.0f, r.min.y}, {gx, r.max.y}}, cy, r.height());
    show_rack_bypass(rack, {{gx + 7.0f, r.min.y}, {r.max.x, r.max.y}}, cy);
    apply_choice(rack);
}

}  // namespace

// The remainder keeps the index inside the table for any role value.
const SoundRole& sound_role(PartRole role) { return kRoles[std::size_t(role) % kRoles.size()]; }

// Viewport and model code are both part of the id, so the open flag and the scan are kept apart
// for each window and role.
gui::Id voice_panel_id(const gui::Context& ctx, PartRole role) {
    return gui::Id::from("voice-panel").with(ctx.viewport_id().value()).with(sound_role(role).model_code);
}

gui::Id program_scan_id(const gui::Context& ctx, PartRole role) { return voice_panel_id(ctx, role).with("presets"); }

bool voice_panel_open(const gui::Context& ctx, PartRole role) {
    const bool* open = ctx.memory().find<bool>(voice_panel_id(ctx, role));
    // A flag that was never stored counts as closed.
    return open && *open;
}

void set_voice_panel_open(gui::Context& ctx, PartRole role, bool open) {
    ctx.memory().insert_temp(voice_panel_id(ctx, role), open);
    // Dropping the last holder stops the scan and joins its thread here.
    if (!open) ctx.memory().remove<SharedProgramScan>(program_scan_id(ctx, role));
    ctx.request_repaint();
}

// Returns the scan already held for this role or starts one and stores it, so that later passes
// share it instead of starting another. The result is null for a role without a product, and
// callers must check for that.
SharedProgramScan program_scan_for(gui::Context& ctx, PartRole role) {
    const gui::Id id = program_scan_id(ctx, role);
    if (const SharedProgramScan* held = ctx.memory().find<SharedProgramScan>(id)) return *held;
    const auto product = sound_role(role).product;
    if (!product) return nullptr;
    auto scan = std::make_shared<cp::ProgramScan>(cp::start_program_scan(*product));
    ctx.memory().insert_temp(id, scan);
    return scan;
}

// A scan counts as running while it has a thread and its result slot still holds null. Without a
// thread it is not running, so the rack neither asks for repaints nor shows the "thinking" text.
bool program_scan_running(const cp::ProgramScan& scan) {
    return scan.thread.has_value() && scan.result && scan.result->get() == nullptr;
}

std::string_view instrument_title(PartRole role, const dravo::TextCatalog& catalog) {
    const SoundRole& row = sound_role(role);
    return row.title_key ? dravo::translate(catalog, row.title) : row.title;
}

std::string_view direct_sound_name(const PlayerView& view) { return view_text(view, "dry"); }

gui::Id sound_control_id(gui::Id parent, std::string_view salt) { return parent.with(salt); }
// This builds on the same "sound-library" id that show_display gives its control; changing the
// salt in one place only would part the popup from it.
gui::Id program_popup_id(gui::Id parent) { return sound_control_id(parent, "sound-library").with("programs"); }

PlayerAction make_insert_action(InsertCode code) {
    return make_action(AppAction::InsertCommand, {static_cast<std::uint8_t>(code)});
}

void show_sound_panel(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                      PlayerAction& action) {
    if (!rect.is_sane()) return;
    const InstrumentStyle style = instrument_style(view);
    const Frame f = paint_frame(ui, rect, view, style);
    const float cy = f.inner.center().y;
    const Rect source{{f.inner.min.x + 12.0f, cy + 17.0f}, {f.m - 12.0f, cy + 34.0f}};
    if (view.plugin_mode) {
        fitted(ui.painter(), source, view_text(view, patch_source_key(settings.sound.patch)), 12.0f, view.accent);
        show_program_rack(ui, f, view, style, settings, action);
    } else {
        // Outside plugin mode the settings are not passed on, so the insert block can only report
        // through the action.
        fitted(ui.painter(), source, "VST3", 12.0f, kMint);
        show_insert_block(ui, {{f.m + 4.0f, f.inner.min.y}, f.inner.max}, view, action);
    }
}

}  // namespace player_kit
