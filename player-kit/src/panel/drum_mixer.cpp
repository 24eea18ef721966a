/*
 * Draws the drum mixer and applies its input, one column per channel with a pad, a level fader, a
 * pan knob and solo and mute switches. show_drum_mixer computes the shared layout, then each show
 * function hit-tests its area, edits the channel in place, paints the new state and publishes a
 * description. Pads change no settings; a click stores an audition action instead. Channel edits
 * are found by comparing all channels with a copy taken before the loop, and an edit then replaces
 * whatever action the pads stored in the same pass.
 */
#include "player_kit/panel/drum_mixer.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/components/control_style.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "player_kit/panel/descriptions.hpp"
#include "player_kit/panel/finish.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::session::Channel;

constexpr Color32 kFace = Color32::from_rgb(0x30, 0x2E, 0x2E);
constexpr Color32 kDivider = Color32::from_rgb(0x33, 0x3C, 0x4D);
constexpr Color32 kPadFace = Color32::from_rgb(0xE0, 0xD3, 0xAD);
constexpr Color32 kPadInk = Color32::from_rgb(0x30, 0x25, 0x1C);
constexpr Color32 kPadInkLit = Color32::from_rgb(0x2F, 0x14, 0x0D);
constexpr Color32 kMutedLine = Color32::from_rgb(0xBC, 0x35, 0x1C);
constexpr Color32 kOpenLine = Color32::from_rgb(0x24, 0x24, 0x28);
constexpr Color32 kWell = Color32::from_rgb(0x17, 0x18, 0x19);
constexpr Color32 kRestRing = Color32::from_rgb(0x90, 0x86, 0x73);
constexpr Color32 kMuteLit = Color32::from_rgb(0xFF, 0x64, 0x49);

// One channel strip's columns and bands.
struct Strip {
    // In absolute coordinates: the fader takes u to j, while the knob and switches share j to v.
    float u, v, j;  // column left and right, the fader's right edge
    // y0 and y1 are the panel's top and bottom, g and h bound the knob band, and m is the height
    // of one switch row. These are the same for all channels.
    float y0, y1, g, h, m;
};

// What the strip functions share during a single pass. It holds references to the caller's ui,
// view and action, so it must not outlive show_drum_mixer.
struct Mixer {
    gui::Ui& ui;
    const PlayerView& view;
    InstrumentStyle style;
    PlayerAction& action;

    gui::InteractionHub& hub() const { return ui.ctx().interaction(); }
    void label(Rect r, std::string_view text, float size, Color32 colour) const {
        dravo_studio::paint_fitted_label(ui.painter(), r, text,
                                         dravo::studio_label_font(ui, style.font_family, text, size, false), colour);
    }
    bool lit(const gui::Response& r) const { return r.hovered || r.has_focus; }
    // Uses up the activation keys only when the click is flagged as fake; a real pointer click
    // leaves key input untouched.
    void activated(const gui::Response& r) const {
        if (r.fake_primary_click) dravo::consume_activation_keys(ui.ctx(), r);
    }
};

// Turns the keyboard step into whole units for both fader and knob: a step of 0.01 becomes 2, and
// anything smaller than 0.0025 rounds to 0, which the callers treat as no key press.
int step_by_keys(gui::Ui& ui, const gui::Response& r) {
    return static_cast<int>(std::round(dravo_studio::keyboard_adjust_step(ui, r) * 200.0f));
}

// The face ends at y0 + 29, five units above the fader's top, so the two hit areas do not overlap.
void show_pad(Mixer& mx, const Strip& s, const DrumChannelRow& row, std::string_view name) {
    const Rect area{{s.u + 4.0f, s.y0 + 6.0f}, {s.v - 4.0f, s.y0 + 29.0f}};
    const ControlFacts facts{.texts = {name}};
    const gui::Response r = interact_control(mx.ui, area, drum_pad_id(mx.ui.id(), row.note), gui::Sense::click_only(),
                                             PlayerControl::DrumPad, facts);
    const gui::Painter& p = mx.ui.painter();
    // Painted first and one unit lower, so that only its bottom edge shows under the face as a
    // shadow.
    p.rect_filled(area.translate({0.0f, 1.0f}), gui::CornerRadius::same(2.0f), Color32::black_alpha(120));
    p.rect_filled(area, gui::CornerRadius::same(1.0f), mx.lit(r) ? kAmber : kPadFace);
    mx.label({{s.u + 7.0f, s.y0 + 6.0f}, {s.v - 7.0f, s.y0 + 29.0f}}, name, 13.5f, mx.lit(r) ? kPadInkLit : kPadInk);
    mx.hub().show_hover_text(r, view_text(mx.view, "press"));
    if (r.hovered) mx.hub().set_cursor(gui::CursorIcon::PointingHand);
    publish_description(mx.ui, r, PlayerControl::DrumPad, mx.view.catalogue, facts);
    if (r.clicked_primary()) {
        mx.activated(r);
        // Replaces the shared action, so if several pads were clicked in one pass the last channel
        // would win.
        mx.action = make_audition_action({kPadAuditionMs, row.note, 0, kPadVelocity});
    }
}

// Order matters: pointer input gives a candidate level, keys add to it, the result is stored, and
// only then are the fader, the readout and the description produced, so all three show the new
// level in the same pass.
void show_fader(Mixer& mx, const Strip& s, Channel& channel, std::string_view name) {
    const float top = s.y0 + 34.0f;
    const float travel_end = s.y1 - 23.0f;
    // The travel leaves 12 units free at each end of the painted area. In a panel 138 high with y0
    // = 0, top is 34, travel_end is 115, length is 57 and c is 74.5.
    const float length = travel_end - top - 24.0f;
    const float c = (top + travel_end) / 2.0f;
    // Reaches down over the readout below the travel, so a click on the number also counts; its
    // position lies past the low end and clamps to -60.
    const Rect area{{s.u + 1.0f, top}, {s.j - 1.0f, s.y1 - 6.0f}};
    const gui::Id id = drum_fader_id(mx.ui.id(), name);
    // Empty facts suffice for the hit test, since control_enabled accepts this control without
    // reading them; the description at the end gets the real name and level.
    gui::Response r = interact_control(mx.ui, area, id, gui::Sense::click_and_drag(), PlayerControl::DrumFader, {});
    const std::string described = std::string(name) + std::string(kLabelJoin) + std::string(view_text(mx.view, "gain"));
    mx.hub().show_hover_text(r, described);
    if (r.hovered) mx.hub().set_cursor(gui::CursorIcon::ResizeVertical);
    const std::int8_t before = channel.db;
    int db = channel.db;
    // Tested before the plain click, so a double click ends at 0 dB instead of at the pointer's
    // height.
    if (r.double_clicked_by(gui::PointerButton::Primary)) {
        db = 0;
    } else if (r.clicked_primary() || r.dragged) {
        const std::optional<Vec2> at = r.interact_pointer_pos ? r.interact_pointer_pos : mx.hub().pointer().latest;
        // A panel too short to leave any travel keeps its level here, which also avoids a division
        // by zero.
        if (at && length > 0.0f) {
            // Maps the travel to 72 dB with +12 at the top and -60 at the bottom. With c = 74.5
            // and length = 57, a pointer at y = 55.5 gives (19 / 57 + 0.5) * 72 - 60 = 0 dB, and
            // one at y = 74.5 gives -24 dB.
            const float value = std::round(((c - at->y) / length + 0.5f) * 72.0f - 60.0f);
            db = static_cast<int>(std::clamp(value, -60.0f, 12.0f));
        }
        // Focus follows the pointer, so the keys can carry on from the level just set.
        mx.hub().request_focus(id);
    }
    // A level out of range is only pulled in by an edit, never by being shown.
    if (const int step = step_by_keys(mx.ui, r)) db = std::clamp(db + step, -60, 12);
    channel.db = static_cast<std::int8_t>(db);
    if (channel.db != before) r.mark_changed();

    const gui::Painter& p = mx.ui.painter();
    dravo_studio::paint_fader(p, {{s.u + 1.0f, top}, {s.j - 1.0f, travel_end}}, length, float(db + 60) / 72.0f, false,
                              mx.style.cream, channel.mute ? kMutedLine : kOpenLine, mx.style.accent);
    // Marks 0 dB: that level sits at 60 / 72 of the travel, which is one third of the length above
    // the centre.
    p.circle({(s.u + s.j) / 2.0f - 17.0f, c - length / 3.0f}, 1.8f, kAmber, {});
    mx.label({{s.u + 1.0f, travel_end}, {s.j - 1.0f, s.y1 - 6.0f}}, drum_level_text(db), 11.0f,
             mx.lit(r) ? kAmber : kCream);
    publish_description(mx.ui, r, PlayerControl::DrumFader, mx.view.catalogue, {.texts = {name}, .value = double(db)});
}

// Works in the same order as show_fader, but the pan follows the drag distance and not the
// pointer's position, so pressing the knob does not make it jump.
void show_pan(Mixer& mx, const Strip& s, Channel& channel, std::string_view name) {
    const Rect area{{s.j, s.g}, {s.v, s.h}};
    const gui::Id id = drum_pan_id(mx.ui.id(), name);
    gui::Response r = interact_control(mx.ui, area, id, gui::Sense::click_and_drag(), PlayerControl::DrumPan, {});
    const std::int8_t before = channel.pan;
    int pan = channel.pan;
    if (r.double_clicked_by(gui::PointerButton::Primary)) {
        pan = 0;
    } else if (r.dragged) {
        // Moving right or up raises the value. From 0, ten units to the right give 13.5, which
        // rounds to 14; equal movement right and down cancels out.
        pan = static_cast<int>(std::clamp(std::round(float(pan) + (r.drag_delta.x - r.drag_delta.y) * 1.35f), -100.0f, 100.0f));
    }
    if (const int step = step_by_keys(mx.ui, r)) pan = std::clamp(pan + step, -100, 100);
    channel.pan = static_cast<std::int8_t>(pan);
    if (channel.pan != before) r.mark_changed();
    char value[8];
    std::snprintf(value, sizeof value, "%+d", pan);
    const std::string described = std::string(name) + std::string(kLabelJoin) + std::string(view_text(mx.view, "pan"));
    mx.hub().show_hover_text(r, described + std::string(kGroupGap) + value);
    if (r.hovered) mx.hub().set_cursor(gui::CursorIcon::ResizeHorizontal);

    // The knob follows the smaller side of its area but stays between 22 and 33, even if the area
    // is smaller than that.
    const float diameter = std::clamp(std::min(s.h - s.g, s.v - s.j) - 17.0f, 22.0f, 33.0f);
    // The scale takes a fraction, so -100 becomes 0, centre becomes 0.5 and +100 becomes 1.
    dravo_studio::paint_knob_scale(mx.ui.painter(), area, diameter, float(pan) / 200.0f + 0.5f, mx.style.knob_style,
                                   mx.style.cream, kMint, true);
    if (r.has_focus)
        mx.ui.painter().circle(area.center(), diameter / 2.0f + 1.0f, Color32::transparent(), {1.0f, kCream});
    publish_description(mx.ui, r, PlayerControl::DrumPan, mx.view.catalogue, {.texts = {name}, .value = double(pan)});
}

// Both switches run through one loop and differ only in the table's letter, text key, flag, colour
// and control. Solo and mute are independent, so turning one on leaves the other as it was.
void show_switches(Mixer& mx, const Strip& s, Channel& channel, const DrumChannelRow& row, std::string_view name) {
    struct Switch {
        char letter;
        std::string_view hover;
        bool Channel::*flag;
        Color32 lit;
        PlayerControl control;
    };
    const std::array<Switch, 2> switches{{{'S', "solo", &Channel::solo, kAmber, PlayerControl::DrumSolo},
                                          {'M', "muteChannel", &Channel::mute, kMuteLit, PlayerControl::DrumMute}}};
    const float radius = std::clamp(0.255f * s.m, 5.5f, 7.6f);
    const float led_x = (s.v + s.j) / 2.0f + 8.0f;
    const gui::Painter& p = mx.ui.painter();
    for (std::size_t k = 0; k < switches.size(); ++k) {
        const Switch& sw = switches[k];
        // The two rows start one unit below the knob band and end at y1 - 5, because m is half of
        // exactly that space.
        const Rect area{{s.j, s.h + 1.0f + float(k) * s.m}, {s.v, s.h + 1.0f + float(k + 1) * s.m}};
        // A reference into the channel, so the toggle below changes the settings directly and the
        // letter, lamp and description that follow already show the new state.
        bool& on = channel.*sw.flag;
        gui::Response r = interact_control(mx.ui, area, drum_switch_id(mx.ui.id(), row.note, sw.letter),
                                           gui::Sense::click_only(), sw.control, {.texts = {name}, .on = on});
        if (r.clicked_primary()) {
            mx.activated(r);
            on = !on;
            r.mark_changed();
        }
        const float cy = area.center().y;
        const char letter[2] = {sw.letter, '\0'};
        mx.label({{s.j, area.min.y}, {led_x - 9.0f, area.max.y}}, letter, 12.0f, on ? sw.lit : kCream);
        p.circle({led_x, cy}, radius + 2.0f, kWell, {});
        p.circle({led_x, cy}, radius + 1.0f, Color32::transparent(), {1.0f, mx.lit(r) ? kCream : kRestRing});
        dravo_studio::paint_led(p, {led_x, cy}, radius - 0.7f, sw.lit, on);
        mx.hub().show_hover_text(r, view_text(mx.view, sw.hover));
        if (r.hovered) mx.hub().set_cursor(gui::CursorIcon::PointingHand);
        publish_description(mx.ui, r, sw.control, mx.view.catalogue, {.texts = {name}, .on = on});
    }
}

}  // namespace

// Stores the packed note lowest byte first, whatever the machine's byte order: 0x0102 puts 0x02 in
// payload[0] and 0x01 in payload[1]. A reader has to rebuild it in that order.
PlayerAction make_audition_action(player::stream::AuditionNote note) {
    const std::uint64_t packed = player::stream::pack_audition_note(note);
    PlayerAction action = make_action(AppAction::Audition);
    for (std::size_t i = 0; i < 8; ++i) action.payload[i] = static_cast<std::uint8_t>(packed >> (8 * i));
    return action;
}

// Shows the fader's lowest position as minus infinity instead of -60 dB. Other levels always carry
// a sign, so 3 gives "+3 dB" and 0 gives "+0 dB".
std::string drum_level_text(int db) {
    if (db <= -60) return "\u2212\u221E";
    char text[16];
    std::snprintf(text, sizeof text, "%+d dB", db);
    return text;
}

gui::Id drum_pad_id(gui::Id parent, std::uint8_t note) { return parent.with("hit-channel").with(std::uint64_t{note}); }
// Fader and knob ids depend on the channel's displayed name, unlike pads and switches, which use
// the note. Two channels with the same name would share an id.
gui::Id drum_fader_id(gui::Id parent, std::string_view channel_name) { return parent.with("volume").with(channel_name); }
gui::Id drum_pan_id(gui::Id parent, std::string_view channel_name) { return parent.with("pan").with(channel_name); }
// The letter keeps the solo and mute ids of one note apart.
gui::Id drum_switch_id(gui::Id parent, std::uint8_t note, char letter) {
    return parent.with(std::uint64_t{note}).with(std::string_view(&letter, 1));
}

void show_drum_mixer(gui::Ui& ui, gui::Rect rect, const PlayerView& view, player::session::Settings& settings,
                     PlayerAction& action) {
    // Returns before painting anything, leaving settings and action as they were.
    if (!rect.is_sane()) return;
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    Mixer mx{ui, view, instrument_style(view), action};
    const gui::Painter& p = ui.painter();
    dravo_studio::paint_hardware_panel({kFace, dravo_studio::SurfaceMaterial::Brushed}, p, rect);
    auto& channels = settings.sound.kit.channels;
    // A full copy, not a reference; the comparison after the loop depends on it.
    const auto before = channels;
    // Six columns with 6 between them and 9 at each side. A panel 618 wide gives a pitch of 101
    // and columns of 95, the last ending at 609, which is x1 - 9.
    const float pitch = ((x1 - 9.0f) - (x0 + 9.0f) + 6.0f) / 6.0f;
    const float g = y0 + 33.0f;
    // The knob band gets 48% of the space under y0 + 33 and the switches share the rest. For a
    // height of 138, h is 81 and each switch row is 25.5 high.
    const float h = g + 0.48f * ((y1 - 5.0f) - g);
    const float m = ((y1 - 5.0f) - (h + 1.0f)) / 2.0f;
    for (std::size_t i = 0; i < kDrumChannels.size(); ++i) {
        const float u = x0 + 9.0f + float(i) * pitch;
        const float v = u + pitch - 6.0f;
        if (i > 0) p.line_segment({u - 3.0f, y0 + 6.0f}, {u - 3.0f, y1 - 6.0f}, {1.0f, kDivider});
        const Strip s{u, v, u + 0.562f * (v - u), y0, y1, g, h, m};
        // Table row and settings channel are paired by index alone, so both arrays must keep the
        // same order.
        const std::string_view name = view_text(view, kDrumChannels[i].key);
        show_pad(mx, s, kDrumChannels[i], name);
        show_fader(mx, s, channels[i], name);
        show_pan(mx, s, channels[i], name);
        show_switches(mx, s, channels[i], kDrumChannels[i], name);
    }
    if (channels != before) {
        // Any channel edit also lifts the sound bypass. Since values are compared, a drag that
        // ends the pass on the old level counts as no edit.
        settings.sound.bypass = false;
        action = make_action(AppAction::SettingsEdited);
    }
}

}  // namespace player_kit
