/*
 * Lays out and runs the player panel for one pass: a transport strip, a split body with the phrase
 * display and the contact pane, and a status strip when embedded. show_instrument_area chooses
 * between drawing straight into the free space and drawing inside a scroll area, and both ways end
 * in show_player_panel. One PlayerAction slot is handed down through the sections, so a later
 * write replaces an earlier one. Several sections are reached through PlayerPanelSeams, whose
 * entries are tested for empty before the call.
 */
#include "player_kit/panel/player_panel.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/containers.hpp"
#include "gui/interaction.hpp"
#include "player_kit/chrome/text_labels.hpp"
#include "player_kit/display/display_panel.hpp"
#include "player_kit/panel/drum_mixer.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/gestures.hpp"
#include "player_kit/panel/sound.hpp"
#include "player_kit/panel/split_layout.hpp"
#include "player_kit/panel/status_display.hpp"
#include "player_kit/panel/technique.hpp"
#include "player_kit/panel/transport.hpp"
#include "player_kit/stage/contact.hpp"

namespace player_kit {
namespace {

using gui::Rect;

constexpr gui::Color32 kColumnRule = gui::Color32::from_rgb(0x33, 0x3C, 0x4D);
constexpr std::array<std::string_view, 4> kInstrumentKeys = {"piano", "bass", "drums", "guitar"};

// The stage: a hit it reports becomes the panel's audition action.
void show_stage(gui::Ui& ui, Rect rect, const StageInputs& in, PlayerAction& slot) {
    StageFrame frame;
    frame.group_labels = in.drum_labels;
    frame.instrument_label = in.part_label;
    frame.press_hint = in.press_text;
    frame.score = in.score;
    frame.position = in.position_beats;
    frame.accent = in.accent;
    frame.effort = in.effort;
    frame.role = in.role;
    frame.playing = in.live;
    // The empty catalogue gives the call something to refer to when the inputs carry none; being
    // static, it is built once.
    static const dravo::TextCatalog kNoCatalogue;
    const auto event =
        show_stage_action(ui, rect, frame, in.catalogue ? *in.catalogue : kNoCatalogue, ui.id());
    // Without a hit the slot keeps whatever an earlier section put there.
    if (event) slot = make_audition_action(stage_audition_note(*event));
}

PlayerPanelSeams make_default_seams() {
    PlayerPanelSeams seams;
    seams.phrase_display = show_display_panel;
    seams.sound_page_open = voice_panel_open;
    seams.sound_page = show_sound_panel;
    seams.drum_mixer = show_drum_mixer;
    seams.stage = show_stage;
    return seams;
}

StageInputs stage_inputs(const PlayerView& view, const player::session::Settings& settings) {
    StageInputs in;
    in.drum_labels = translate_labels4({"snare", "bassDrum", "hats", "cymbals"}, view);
    in.part_label = instrument_label(view);
    in.press_text = view_text(view, "press");
    in.score = view.score;
    in.position_beats = view.position_beats;
    in.accent = gui::Color32::from_rgb(view.accent.r, view.accent.g, view.accent.b);
    in.role = view.preset.role;
    in.live = view.live;
    in.effort = settings.effort;
    // This points into the view, so the inputs must not outlive it.
    in.catalogue = &view.catalogue;
    return in;
}

// Fills the lower band with either the open sound page for this role or the four contact columns.
// An open page takes the whole band, and if its seam is empty the band stays blank instead of
// falling back to the columns.
void show_band(gui::Ui& ui, Rect band, const PlayerView& view, PartViewState& part, PlayerAction& slot,
               const PlayerPanelSeams& seams) {
    const player::session::PartRole role = view.preset.role;
    if (seams.sound_page_open && seams.sound_page_open(ui.ctx(), role)) {
        const BandPanel& page = role == player::session::PartRole::Drums ? seams.drum_mixer : seams.sound_page;
        if (page) page(ui, band, view, part.settings, slot);
        return;
    }
    const float x0 = band.min.x, x1 = band.max.x;
    // These are the three inner boundaries; together with x0 and x1 they bound the four columns.
    const std::array<float, 3> s = contact_column_splits(x0, x1);
    const auto column = [&](float a, float b) { return Rect{{a, band.min.y}, {b, band.max.y}}; };
    const InstrumentStyle style = instrument_style(view);
    dravo_studio::paint_hardware_panel({style.panel_colour, dravo_studio::SurfaceMaterial::Fine}, ui.painter(),
                                       column(x0, s[0]));
    show_mood_dial(ui, column(x0, s[0]), view, part.settings, slot);
    show_touch_pad(ui, column(s[0], s[1]), view, part.settings, slot);
    show_phrasing_sliders(ui, column(s[1], s[2]), view, part.settings, slot);
    show_technique_panel(ui, column(s[2], x1), view, part.settings, slot);
    // The rules come after the columns so that the column surfaces do not cover them.
    for (const float x : s)
        ui.painter().line_segment({x, band.min.y + 6.0f}, {x, band.max.y - 6.0f}, {1.0f, kColumnRule});
}

void show_panel_directly(gui::Ui& ui, const PlayerView& view, PartViewState& part, const PlayerPanelSeams& seams,
                         Rect rect, PlayerAction& out) {
    gui::Ui panel = ui.child(rect, "player-panel");
    out = show_player_panel(panel, rect, view, part, seams);
}

}  // namespace

float instrument_area_min_height(bool embedded) { return embedded ? 506.0f : 480.0f; }

// Decides whether the panel fits as it is or has to scroll. A non-finite height counts as 0, which
// is below either minimum and so leads to scrolling. When embedded, a height of 505 also scrolls,
// whatever the width, and the size returned is raised to 506.
InstrumentAreaLayout instrument_area_layout(gui::Vec2 available, bool embedded) {
    const float min_height = instrument_area_min_height(embedded);
    const float w = std::isfinite(available.x) ? available.x : 0.0f;
    const float h = std::isfinite(available.y) ? available.y : 0.0f;
    if (w >= kDirectPanelWidth && h >= min_height) return {false, {w, h}};
    return {true, {std::max(kScrolledPanelWidth, w), std::max(min_height, h)}};
}

float player_header_height(float inner_height) { return std::min(101.0f, std::max(79.0f, 0.156f * inner_height)); }

// Takes 47.3 % of the pane, held between 140 and 235: 400 gives 189.2, while 500 gives 236.5 and
// is cut to 235.
float contact_band_height(float pane_height) { return std::min(235.0f, std::max(140.0f, 0.473f * pane_height)); }

// Returns absolute x positions, not widths: for x0 = 100 and x1 = 1100 they are 325, 614 and 865.
std::array<float, 3> contact_column_splits(float x0, float x1) {
    const float w = x1 - x0;
    return {x0 + 0.225f * w, x0 + 0.514f * w, x0 + 0.765f * w};
}

std::string_view instrument_label(const PlayerView& view) {
    const auto i = static_cast<std::size_t>(view.preset.role);
    // The index is capped, so a role value beyond the table reads the last key instead of running
    // past the end.
    return view_text(view, kInstrumentKeys[std::min<std::size_t>(i, kInstrumentKeys.size() - 1)]);
}

const PlayerPanelSeams& player_panel_seams() {
    static const PlayerPanelSeams seams = make_default_seams();
    return seams;
}

bool take_play_space(gui::Ui& ui) {
    gui::InteractionHub& hub = ui.ctx().interaction();
    if (!hub.key_pressed(gui::Key::Space)) return false;
    bool plain = false;
    // The events are scanned because each carries the modifiers of the press itself, while
    // hub.modifiers() gives those held now. Both must be empty, so Space pressed with Shift is
    // left unconsumed even if Shift has been let go since.
    for (const gui::Event& e : hub.events())
        if (const auto* k = std::get_if<gui::KeyEvent>(&e))
            plain = plain || (k->pressed && k->key == gui::Key::Space && k->modifiers.is_none());
    if (!plain || !hub.modifiers().is_none()) return false;
    return hub.consume_key(gui::Modifiers::none(), gui::Key::Space);
}

PlayerAction show_instrument_area(gui::Ui& ui, const PlayerView& view, PartViewState& part) {
    return show_instrument_area(ui, view, part, player_panel_seams());
}

PlayerAction show_instrument_area(gui::Ui& ui, const PlayerView& view, PartViewState& part,
                                  const PlayerPanelSeams& seams) {
    // What the title bar and the status strip left of the window.
    const Rect avail = gui::free_rect(ui.ctx()).intersect(ui.max_rect());
    const InstrumentAreaLayout layout = instrument_area_layout(avail.size(), view.embedded);
    PlayerAction out;
    if (!layout.scrolled) {
        show_panel_directly(ui, view, part, seams, avail, out);
        return out;
    }
    gui::Ui area = ui.child(avail, "instrument-area");
    gui::ScrollAreaOptions options;
    options.size = {std::max(kScrollMinVisible, avail.width()), std::max(kScrollMinVisible, avail.height())};
    options.horizontal = true;
    options.vertical = true;
    gui::scroll_area(area, area.id().with("instrument-scroll"), options, [&](gui::Ui& content) {
        const Rect visible = content.max_rect();
        // Scrolling may be needed on one axis only. Taking the larger of minimum and visible size
        // on each axis lets the panel fill the spare room on the other one.
        const gui::Vec2 size{std::max(kScrolledPanelWidth, visible.width()),
                             std::max(instrument_area_min_height(view.embedded), visible.height())};
        const Rect rect = content.allocate_space(size);
        show_panel_directly(content, view, part, seams, rect, out);
    });
    return out;
}

PlayerAction show_player_panel(gui::Ui& ui, gui::Rect rect, const PlayerView& view, PartViewState& part,
                               const PlayerPanelSeams& seams) {
    PlayerAction slot;
    if (!rect.is_sane()) return slot;
    const Rect inner = paint_instrument_cabinet(ui, rect, view.dark_theme);
    const float x0 = inner.min.x, y0 = inner.min.y, x1 = inner.max.x, y1 = inner.max.y;
    const float header = player_header_height(y1 - y0);
    show_transport_strip(ui, {{x0, y0}, {x1, y0 + header}}, view, part, slot);

    const float foot = view.embedded ? kStatusDisplayHeight : 0.0f;
    // The body starts one unit below the header and stops above the status strip, whose height is
    // taken off only when embedded.
    const Rect body_rect{{x0, y0 + header + 1.0f}, {x1, y1 - foot}};
    if (body_rect.is_sane()) {
        gui::Ui body = ui.child(body_rect, "performance");
        // Intersecting with the parent's clip keeps the split's content off the header and status
        // strip without letting it out of a surrounding scroll area.
        body.set_clip_rect(ui.clip_rect().intersect(body_rect));
        show_stored_split(
            body, player_split_settings(body_rect.height()),
            [&](gui::Ui& lower) {
                if (seams.phrase_display) seams.phrase_display(lower, view, part, slot);
            },
            [&](gui::Ui& upper) { show_player_contact_panel(upper, view, part, slot, seams); });
    }
    if (view.embedded) show_status_display(ui, {{x0, y1 - kStatusDisplayHeight}, {x1, y1}}, view);
    // This runs last so that the controls above get the first chance to consume Space. A press
    // that is still there replaces any action already in the slot.
    if (take_play_space(ui)) slot = make_action(AppAction::PlayStop);
    return slot;
}

// Divides the pane into the stage above and the band below. The band gets its height first and the
// stage what remains after margins: a pane 400 high gives a band of 189.2 and a stage of 194.8. If
// nothing remains, the stage is left out and the band is still shown.
void show_player_contact_panel(gui::Ui& ui, const PlayerView& view, PartViewState& part, PlayerAction& slot,
                               const PlayerPanelSeams& seams) {
    const Rect pane = ui.available_rect();
    if (!pane.is_sane()) return;
    const float x0 = pane.min.x, y0 = pane.min.y, x1 = pane.max.x, y1 = pane.max.y;
    const float b = contact_band_height(y1 - y0);
    const Rect stage{{x0 + 12.0f, y0 + 8.0f}, {x1 - 12.0f, y1 - b - 8.0f}};
    if (stage.is_sane()) {
        dravo_studio::paint_label_plate(ui.painter(), stage.expand(2.0f));
        if (seams.stage) {
            gui::Ui stage_ui = ui.child(stage, "player-contact");
            seams.stage(stage_ui, stage, stage_inputs(view, part.settings), slot);
        }
    }
    show_band(ui, {{x0, y1 - b}, {x1, y1}}, view, part, slot, seams);
    // The parts above were placed by explicit rectangles, so the pane is claimed as a whole here.
    ui.allocate_space(pane.size());
}

}  // namespace player_kit
