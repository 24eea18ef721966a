// Input, interaction, keyboard focus, hover texts, cursors and accessibility of one context.
// Widgets reach it through their region (`gui::interact(ui, rect, id, sense)`) or through
// `ctx.interaction()`.
//
// Events trickle: a pass takes queued events only until a button or key would change state twice,
// so ImGui's state-based input agrees with ours and a quick tap is never lost; the rest waits for
// the next pass, which is booked at once. Keys are consumed in drawing order, and a consumed
// press also drops the text it typed. The pointer belongs to the topmost layer under it and, in
// that layer, to the last rectangle registered in the previous pass.
//
//   gui::Response r = gui::interact(ui, rect, id, gui::Sense::click_only());
//   if (r.clicked_primary()) ...;
//   if (ui.ctx().interaction().consume_shortcut({gui::Modifiers::ctrl_only(), gui::Key::Z})) undo();
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/accessibility.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/input.hpp"
#include "gui/platform_output.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

struct ImGuiIO;

namespace gui {

// A press and release count as a click while the pointer stays within this many points of where
// it went down; beyond it a drag begins.
inline constexpr float kClickMaxDistance = 6.0f;
// Clicks this close in time make a double or triple click.
inline constexpr double kMultiClickSeconds = 0.3;

// Keys the focused widget keeps for itself instead of letting them move or drop focus.
struct FocusLockFilter {
    bool tab = false;
    bool escape = false;
    bool horizontal_arrows = false;  // arrows never move focus; kept so widgets can declare them
    bool vertical_arrows = false;
    bool operator==(const FocusLockFilter&) const = default;
};

// The pointer as this pass sees it.
struct PointerState {
    std::optional<Vec2> latest;
    std::optional<Vec2> press_origin;  // where the last press went down, while any button is held
    Vec2 delta;                        // movement since the previous pass
    Vec2 wheel;                        // points scrolled this pass (lines and pages converted)
    std::array<bool, kPointerButtonCount> down{};
    std::array<bool, kPointerButtonCount> pressed{};
    std::array<bool, kPointerButtonCount> released{};
    std::array<std::optional<Vec2>, kPointerButtonCount> release_pos{};
    std::array<int, kPointerButtonCount> click_count{};  // 1, 2, 3... when this pass's release was a click

    bool any_down() const { return down[0] || down[1] || down[2]; }
    bool button_pressed(PointerButton b) const { return pressed[std::size_t(b)]; }
    bool button_released(PointerButton b) const { return released[std::size_t(b)]; }
    bool button_down(PointerButton b) const { return down[std::size_t(b)]; }
    bool button_clicked(PointerButton b) const { return click_count[std::size_t(b)] >= 1; }
    bool button_double_clicked(PointerButton b) const { return click_count[std::size_t(b)] == 2; }
};

class InteractionHub {
public:
    explicit InteractionHub(Context& ctx);
    ~InteractionHub();
    InteractionHub(const InteractionHub&) = delete;
    InteractionHub& operator=(const InteractionHub&) = delete;

    // --- input of the pass ---
    const PointerState& pointer() const { return pointer_; }
    Modifiers modifiers() const { return modifiers_; }
    std::span<const Event> events() const { return pass_events_; }
    bool window_focused() const { return window_focused_; }
    // Events still waiting for a later pass.
    std::size_t queued_events() const { return queue_.size() - queue_head_; }

    bool key_down(Key key) const { return keys_down_[std::size_t(key)]; }
    // A press (or repeat) of `key` this pass that no widget consumed yet, whatever the modifiers.
    bool key_pressed(Key key) const;
    // Consumes every unconsumed press of `key` whose modifiers match `mods` logically; returns
    // how many there were. Skipped in sizing and discarded passes.
    int count_and_consume_key(Modifiers mods, Key key);
    bool consume_key(Modifiers mods, Key key) { return count_and_consume_key(mods, key) > 0; }
    bool consume_shortcut(const KeyboardShortcut& shortcut) {
        return consume_key(shortcut.modifiers, shortcut.key);
    }
    // This pass's typed text that no consumed key dropped.
    std::string text() const;
    // The input method's composition in progress; empty when none.
    const std::string& ime_preedit() const { return preedit_; }

    // --- interaction ---
    // `mirror` off leaves ImGui's hovered and active ids alone, for ImGui widgets that track
    // their own (the single-line editor).
    Response interact(Rect rect, Rect clip, Id id, Sense sense, bool enabled, bool mirror = true);
    // The widget that owns the pointer this pass (from the previous pass's registrations).
    std::optional<Id> hovered_id() const { return hover_winner_; }
    // Claims `area` for a kit layer (`order` its place, higher on top) from the next pass on.
    void add_layer_area(LayerId layer, int order, Rect area) { layer_areas_.push_back({layer, order, area}); }
    // The layer that owns the pointer this pass.
    LayerId hovered_layer() const { return hovered_layer_; }

    // --- keyboard focus (ImGui's navigation stays off) ---
    std::optional<Id> focused() const { return focused_; }
    bool has_focus(Id id) const { return window_focused_ && focused_ == id; }
    // Focus moves at the end of the pass, in request order; the last request wins.
    void request_focus(Id id) { pending_focus_ = id; focus_requested_ = true; }
    void surrender_focus(Id id);
    void set_focus_lock_filter(Id id, FocusLockFilter filter);
    // Arrow keys never move focus; a widget may still veto this pass's Tab move.
    void cancel_pending_focus_move() { focus_move_cancelled_ = true; }
    // Focusable widgets of the previous pass, in drawing order.
    const std::vector<Id>& focus_order() const { return previous_focusables_; }

    // --- hover texts, cursor, platform output ---
    // Shows `text` next to the pointer once the widget has been hovered for the style's hover
    // delay, booking a repaint for the moment the delay runs out; true when it shows.
    bool show_hover_text(const Response& response, std::string_view text);
    void set_cursor(CursorIcon icon) { cursor_ = icon; }
    void open_url(std::string url) { platform_.open_url = std::move(url); }
    void copy_text(std::string text) { platform_.copied_text = std::move(text); }
    // Where a paste reads the system clipboard (the shell's); unset, pastes see our last copy.
    void set_clipboard_source(std::function<std::string()> source) { clipboard_source_ = std::move(source); }
    void set_ime_rect(Rect rect) { platform_.ime_rect = rect; }
    void send_viewport_command(ViewportCommand command) { platform_.viewport_commands.push_back(command); }

    // --- accessibility ---
    void set_accessibility_sink(bool on) { sink_on_ = on; }
    bool accessibility_sink() const { return sink_on_; }
    // Runs `make` (returning WidgetInfo) only when the sink is on or the response has an event.
    template <typename MakeInfo>
    void describe(const Response& response, MakeInfo&& make) {
        std::optional<AccessEventKind> event = access_event_of(response);
        if (!sink_on_ && !event) return;
        record_description(response, event, make());
    }

private:
    friend class Context;
    struct Registered {
        Id id;
        Rect rect;
        LayerId layer;
        Sense sense;
        bool enabled = true;
    };
    struct ButtonTrack {
        bool down = false;
        std::optional<Id> target;
        bool target_pending = false;
        Vec2 origin;
        float max_distance = 0.0f;
        bool dragging = false;
        // this pass
        bool drag_began = false;
        bool drag_ended = false;
        bool click = false;
        // click runs
        double last_click_time = -1.0e9;
        Vec2 last_click_pos;
        int run = 0;
    };
    struct KeyPress {
        Key key;
        Modifiers modifiers;
        bool consumed = false;
        int text = -1;  // index into texts_ of the text this press typed
    };
    struct LayerArea {
        LayerId layer;
        int order = 0;
        Rect area;
    };
    struct PassText {
        std::string text;
        bool dropped = false;
    };

    // Called by the context around ImGui's NewFrame and at the end of the pass.
    void begin_pass(const RawInput& raw, double time, ImGuiIO& io);
    void after_new_frame(ImGuiIO& io);
    void end_pass(FrameOutput& out);

    bool would_change_twice(const Event& event) const;
    void apply(const Event& event, double time);
    void release_everything();
    void press_button(PointerButton b, Vec2 pos, double time);
    void release_button(PointerButton b, std::optional<Vec2> pos, double time, bool from_focus_loss);
    void move_pointer(Vec2 pos);
    std::optional<Id> winner_at(Vec2 pos) const;
    LayerId layer_at(Vec2 pos) const;
    void resolve_press_targets();
    void feed_imgui(ImGuiIO& io);
    void refill_imgui_text();
    void mirror_into_imgui(const Response& r);
    void move_focus_at_end();
    static std::optional<AccessEventKind> access_event_of(const Response& r);
    void record_description(const Response& r, std::optional<AccessEventKind> event, WidgetInfo info);

    Context* ctx_;
    std::vector<Event> queue_;
    std::size_t queue_head_ = 0;
    std::vector<Event> pass_events_;
    bool pass_open_ = false;

    PointerState pointer_;
    std::optional<Vec2> previous_latest_;
    std::array<ButtonTrack, kPointerButtonCount> buttons_;
    std::bitset<kKeyCount> keys_down_;
    std::bitset<kKeyCount> keys_changed_;
    std::bitset<kPointerButtonCount> buttons_changed_;
    std::bitset<kKeyCount> keys_repeated_;
    std::vector<KeyPress> presses_;
    std::vector<PassText> texts_;
    bool imgui_text_dirty_ = false;
    Modifiers modifiers_;
    bool window_focused_ = true;
    std::optional<bool> imgui_focused_;

    std::vector<LayerArea> layer_areas_;
    std::vector<LayerArea> previous_layer_areas_;
    std::string preedit_;
    std::function<std::string()> clipboard_source_;
    std::vector<Registered> previous_;
    std::vector<Registered> current_;
    std::optional<Id> hover_winner_;
    LayerId hovered_layer_;
    std::optional<Id> hover_text_owner_;
    double hover_since_ = 0.0;
    std::optional<std::uint32_t> imgui_active_;

    std::optional<Id> focused_;
    std::optional<Id> focused_before_;    // as the previous pass saw it
    std::optional<Id> focused_in_pass_;   // as this pass sees it
    std::optional<Id> pending_focus_;
    bool focus_requested_ = false;
    bool focus_move_cancelled_ = false;
    FocusLockFilter lock_filter_;
    std::optional<Id> lock_owner_;
    std::vector<Id> focusables_;
    std::vector<Id> previous_focusables_;

    CursorIcon cursor_ = CursorIcon::Default;
    bool cursor_set_ = false;
    PlatformOutput platform_;
    std::string clipboard_;

    bool sink_on_ = false;
    AccessibilityOutput access_;
    double time_ = 0.0;
};

// Registers `rect` under `id` in the region's layer and reports what the pointer, the keyboard
// and focus did to it. A disabled region's widgets hover but never click, drag or take focus.
Response interact(Ui& ui, Rect rect, Id id, Sense sense);
// Takes exactly `size` at the region's cursor and interacts with it under a fresh id.
Response allocate_exact_size(Ui& ui, Vec2 size, Sense sense);
// Describes the widget for accessibility; see InteractionHub::describe.
template <typename MakeInfo>
void describe(Ui& ui, const Response& response, MakeInfo&& make) {
    ui.ctx().interaction().describe(response, std::forward<MakeInfo>(make));
}

}  // namespace gui
