/*
 * Turns raw window events into pointer, key, focus and hover state, and answers each widget with a
 * Response built from it. In a pass, begin_pass queues and applies events and fills ImGui's io,
 * after_new_frame finds the hovered and pressed widgets, interact runs for each widget, and
 * end_pass settles focus and hands over the output. Hit tests use the rectangles registered in the
 * previous pass, since this pass's widgets are not known yet when the pointer has to be resolved.
 * Focus requests likewise wait until the end of the pass.
 */
#include "gui/interaction.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gui/context.hpp"
#include "imgui_bridge.hpp"

namespace gui {
namespace {

// ImGui's wheel counts lines; one line is this many points, a page this many lines.
constexpr float kPointsPerLine = 40.0f;
constexpr float kLinesPerPage = 10.0f;
constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Button and key enumerators index fixed arrays and bitsets below, so they are range-checked
// before use.
bool valid_button(PointerButton b) { return std::size_t(b) < kPointerButtonCount; }
bool valid_key(Key k) { return std::size_t(k) < kKeyCount; }

// Decodes UTF-8, giving U+FFFD for every malformed sequence.
template <typename Sink>
void for_each_code_point(std::string_view s, Sink&& sink) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length, and 0 marks a stray continuation byte or an impossible
        // lead. For the bytes C3 A9 the length is 2, the lead leaves 3, and (3 << 6) | 0x29 gives
        // U+00E9.
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
        bool ok = len > 0 && i + std::size_t(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
            ok = (c & 0xC0u) == 0x80u;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // The smallest code point that needs each length. Anything lower is an overlong form: C0
        // 80 decodes to 0, which is below 0x80, and is refused. Surrogates and values past
        // U+10FFFF are refused too.
        static constexpr std::uint32_t kMinOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMinOfLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        sink(ok ? cp : kReplacementCharacter);
        // After a bad sequence only one byte is skipped, so valid text behind it survives: C3 41
        // gives U+FFFD and then "A". A truncated E2 82 gives U+FFFD twice.
        i += ok ? std::size_t(len) : 1;
    }
}

// Our key for each of ImGui's named keys; Tab is left unmapped so ImGui never tabs on its own.
void install_key_map(ImGuiIO& io) {
    auto k = [](Key key) { return int(key); };
    io.KeyMap[ImGuiKey_Tab] = -1;
    io.KeyMap[ImGuiKey_LeftArrow] = k(Key::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = k(Key::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = k(Key::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = k(Key::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = k(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = k(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = k(Key::Home);
    io.KeyMap[ImGuiKey_End] = k(Key::End);
    io.KeyMap[ImGuiKey_Insert] = k(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = k(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = k(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = k(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = k(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = k(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = k(Key::Enter);
    io.KeyMap[ImGuiKey_A] = k(Key::A);
    io.KeyMap[ImGuiKey_C] = k(Key::C);
    io.KeyMap[ImGuiKey_V] = k(Key::V);
    io.KeyMap[ImGuiKey_X] = k(Key::X);
    io.KeyMap[ImGuiKey_Y] = k(Key::Y);
    io.KeyMap[ImGuiKey_Z] = k(Key::Z);
    // Repeats come from the window system as events; ImGui must not add its own.
    io.KeyRepeatDelay = 1.0e30f;
    // Focus moves in move_focus_at_end; ImGui's own navigation stays off so that the two never
    // compete for the same keys.
    io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
}

// A layer is identified by the address of the root window, so child windows share the layer of the
// window they sit in.
LayerId layer_of(ImGuiWindow* window) {
    return LayerId{reinterpret_cast<std::uintptr_t>(window ? window->RootWindow : nullptr)};
}

// Icons not listed, such as PointingHand, become the arrow for ImGui only; end_pass still reports
// the real icon in the platform output.
ImGuiMouseCursor imgui_cursor(CursorIcon icon) {
    switch (icon) {
        case CursorIcon::Text: return ImGuiMouseCursor_TextInput;
        case CursorIcon::ResizeHorizontal: return ImGuiMouseCursor_ResizeEW;
        case CursorIcon::ResizeVertical: return ImGuiMouseCursor_ResizeNS;
        case CursorIcon::ResizeNwSe: return ImGuiMouseCursor_ResizeNWSE;
        case CursorIcon::ResizeNeSw: return ImGuiMouseCursor_ResizeNESW;
        case CursorIcon::Move: return ImGuiMouseCursor_ResizeAll;
        default: return ImGuiMouseCursor_Arrow;
    }
}

CursorIcon from_imgui_cursor(ImGuiMouseCursor c) {
    switch (c) {
        case ImGuiMouseCursor_None: return CursorIcon::None;
        case ImGuiMouseCursor_TextInput: return CursorIcon::Text;
        case ImGuiMouseCursor_ResizeAll: return CursorIcon::Move;
        case ImGuiMouseCursor_ResizeNS: return CursorIcon::ResizeVertical;
        case ImGuiMouseCursor_ResizeEW: return CursorIcon::ResizeHorizontal;
        case ImGuiMouseCursor_ResizeNESW: return CursorIcon::ResizeNeSw;
        case ImGuiMouseCursor_ResizeNWSE: return CursorIcon::ResizeNwSe;
        case ImGuiMouseCursor_Hand: return CursorIcon::PointingHand;
        case ImGuiMouseCursor_NotAllowed: return CursorIcon::NotAllowed;
        default: return CursorIcon::Default;
    }
}

}  // namespace

InteractionHub::InteractionHub(Context& ctx) : ctx_(&ctx) {}
InteractionHub::~InteractionHub() = default;

// ---------------------------------------------------------------------------------------------
// Taking events

bool InteractionHub::would_change_twice(const Event& event) const {
    // Widgets see one state per pass, so a press and release of the same key applied together
    // would look as if nothing were held. Once a key or button has changed, an event that flips it
    // again must wait. A repeated press flips nothing and passes.
    if (auto* b = std::get_if<PointerButtonEvent>(&event)) {
        auto i = std::size_t(b->button);
        return valid_button(b->button) && buttons_changed_[i] && buttons_[i].down != b->pressed;
    }
    if (auto* k = std::get_if<KeyEvent>(&event)) {
        auto i = std::size_t(k->key);
        return valid_key(k->key) && keys_changed_[i] && keys_down_[i] != k->pressed;
    }
    if (auto* f = std::get_if<WindowFocused>(&event)) {
        // Losing focus releases what is held; a key or button that already changed this pass
        // would change twice.
        if (f->focused || !window_focused_) return false;
        return (keys_changed_ & keys_down_).any() ||
               std::any_of(buttons_.begin(), buttons_.end(), [&](const ButtonTrack& t) {
                   return t.down && buttons_changed_[std::size_t(&t - buttons_.data())];
               });
    }
    return false;
}

// Keeps the farthest distance reached while a button is held, not the current one, so a pointer
// that wanders off and comes back no longer counts as a click.
void InteractionHub::move_pointer(Vec2 pos) {
    pointer_.latest = pos;
    for (ButtonTrack& t : buttons_) {
        if (!t.down) continue;
        t.max_distance = std::max(t.max_distance, distance(t.origin, pos));
    }
}

void InteractionHub::press_button(PointerButton b, Vec2 pos, double time) {
    auto i = std::size_t(b);
    // The run count and the time and place of the last click are left alone here, because
    // release_button needs them to recognise a double click.
    ButtonTrack& t = buttons_[i];
    t.down = true;
    t.origin = pos;
    t.max_distance = 0.0f;
    t.dragging = false;
    t.target.reset();
    t.target_pending = true;  // resolved once ImGui has found the hovered window
    pointer_.pressed[i] = true;
    pointer_.press_origin = pos;
    (void)time;
}

void InteractionHub::resolve_press_targets() {
    for (std::size_t i = 0; i < kPointerButtonCount; ++i) {
        ButtonTrack& t = buttons_[i];
        if (!t.target_pending) continue;
        t.target_pending = false;
        // The hit test uses the place of the press, not the latest position, so moves later in the
        // same pass cannot hand the press to another widget.
        t.target = winner_at(t.origin);
        // Only the first button moves keyboard focus; the others just get their target.
        if (i != 0) continue;
        // A press on a focusable widget focuses it; a press anywhere else drops focus.
        auto hit = std::find_if(previous_.rbegin(), previous_.rend(),
                                [&](const Registered& r) { return t.target && r.id == *t.target; });
        if (hit != previous_.rend() && hit->sense.focusable && hit->enabled)
            request_focus(hit->id);
        else if (focused_)
            surrender_focus(*focused_);
    }
}

void InteractionHub::release_button(PointerButton b, std::optional<Vec2> pos, double time, bool from_focus_loss) {
    auto i = std::size_t(b);
    ButtonTrack& t = buttons_[i];
    t.down = false;
    if (pos) move_pointer(*pos);
    pointer_.released[i] = true;
    // A release without a position, as on focus loss, takes the last known one, which may itself
    // be empty if the pointer has left.
    pointer_.release_pos[i] = pos ? pos : pointer_.latest;
    // Must be read before dragging is cleared on the next line, or the end of a drag would go
    // unreported and could pass as a click.
    t.drag_ended = t.dragging;
    t.dragging = false;
    // begin_pass sets dragging only after all events are applied, so a far move and a release
    // within one pass arrive here with dragging still false. The distance test rejects that click.
    t.click = !from_focus_loss && !t.drag_ended && t.max_distance <= kClickMaxDistance;
    if (t.click) {
        Vec2 at = pointer_.release_pos[i].value_or(t.origin);
        bool continues = time - t.last_click_time <= kMultiClickSeconds &&
                         distance(at, t.last_click_pos) <= kClickMaxDistance;
        // Quick clicks at one spot count 1, 2, 3 and on; a pause or a distant click starts again
        // at 1. The pause is measured from release to release.
        t.run = continues ? t.run + 1 : 1;
        t.last_click_time = time;
        t.last_click_pos = at;
        pointer_.click_count[i] = t.run;
    }
}

void InteractionHub::release_everything() {
    for (std::size_t i = 0; i < kPointerButtonCount; ++i) {
        if (buttons_[i].down) {
            // The last argument marks a focus loss, so the release can never turn into a click.
            release_button(PointerButton(i), std::nullopt, time_, true);
            buttons_changed_[i] = true;
        }
    }
    // Record the held keys before clearing them. In the other order nothing would be marked as
    // changed, and a queued press of the same key would be applied in this very pass, hiding the
    // release.
    keys_changed_ |= keys_down_;
    keys_down_.reset();
    modifiers_ = {};
}

void InteractionHub::apply(const Event& event, double time) {
    if (auto* m = std::get_if<PointerMoved>(&event)) {
        move_pointer(m->pos);
    } else if (auto* b = std::get_if<PointerButtonEvent>(&event)) {
        auto i = std::size_t(b->button);
        modifiers_ = b->modifiers;
        // The modifiers above are taken even when the button state does not change.
        if (b->pressed == buttons_[i].down) return;  // no change: a repeated press or stray release
        buttons_changed_[i] = true;
        // A bad position falls back to the last known one. A press with neither starts at the
        // default Vec2.
        std::optional<Vec2> pos = b->pos.is_sane() ? std::optional(b->pos) : pointer_.latest;
        if (b->pressed) {
            if (pos) move_pointer(*pos);
            press_button(b->button, pos.value_or(Vec2{}), time);
        } else {
            release_button(b->button, pos, time, false);
        }
    } else if (std::holds_alternative<PointerGone>(event)) {
        // Held buttons stay down, so a drag can leave the window and return; it ends with a
        // release event or a focus loss.
        pointer_.latest.reset();
    } else if (auto* w = std::get_if<WheelEvent>(&event)) {
        // Everything is summed in points: three lines add 120, one page adds 400.
        float scale = w->unit == WheelUnit::Point  ? 1.0f
                      : w->unit == WheelUnit::Line ? kPointsPerLine
                                                   : kPointsPerLine * kLinesPerPage;
        pointer_.wheel = pointer_.wheel + w->delta * scale;
        modifiers_ = w->modifiers;
    } else if (auto* k = std::get_if<KeyEvent>(&event)) {
        auto i = std::size_t(k->key);
        modifiers_ = k->modifiers;
        if (k->pressed) {
            // A press of a key that is already down is a repeat. It is not marked as a change, so
            // repeats never hold up the queue, but it still adds an entry to presses_ and is
            // counted like a first press.
            if (!keys_down_[i]) keys_changed_[i] = true;
            else keys_repeated_[i] = true;
            keys_down_[i] = true;
            presses_.push_back(KeyPress{k->key, k->modifiers});
        } else if (keys_down_[i]) {
            keys_changed_[i] = true;
            keys_down_[i] = false;
        }
    } else if (auto* pre = std::get_if<ImePreedit>(&event)) {
        preedit_ = pre->text;
    } else if (auto* t = std::get_if<TextEvent>(&event)) {
        preedit_.clear();  // a commit ends the composition
        texts_.push_back(PassText{t->text});
        // Text belongs to the key press right before it, so consuming the key can drop it.
        const KeyEvent* before =
            pass_events_.size() >= 2 ? std::get_if<KeyEvent>(&pass_events_[pass_events_.size() - 2]) : nullptr;
        // begin_pass has already appended the current event to pass_events_, so the one before it
        // sits at size - 2. A negative index means the press has no text yet; each press is linked
        // to one text at most.
        if (before && before->pressed && !presses_.empty() && presses_.back().text < 0)
            presses_.back().text = int(texts_.size() - 1);
    } else if (auto* f = std::get_if<WindowFocused>(&event)) {
        if (!f->focused && window_focused_) release_everything();
        window_focused_ = f->focused;
    }
}

// Events with a position or delta that is not a finite, in-range number are dropped, as are
// enumerators out of range; a button change keeps its state change but not its position, so
// a button is never left held.
static bool sound_event(const Event& e) {
    if (auto* m = std::get_if<PointerMoved>(&e)) return m->pos.is_sane();
    if (auto* b = std::get_if<PointerButtonEvent>(&e)) return valid_button(b->button);
    if (auto* w = std::get_if<WheelEvent>(&e)) return w->delta.is_sane() && std::uint8_t(w->unit) <= 2;
    if (auto* k = std::get_if<KeyEvent>(&e)) return valid_key(k->key);
    return true;
}

void InteractionHub::begin_pass(const RawInput& raw, double time, ImGuiIO& io) {
    // Runs before ImGui's new frame, which reads the io fields written here. Events that cannot be
    // applied stay queued: with press, release and press of one key, each lands in a pass of its
    // own.
    time_ = time;
    install_key_map(io);
    // ImGui takes plain function pointers, so the lambdas capture nothing and reach the hub
    // through ClipboardUserData.
    io.SetClipboardTextFn = [](void* user, const char* text) {
        auto* self = static_cast<InteractionHub*>(user);
        self->clipboard_ = text;
        self->platform_.copied_text = self->clipboard_;
    };
    io.GetClipboardTextFn = [](void* user) {
        auto* self = static_cast<InteractionHub*>(user);
        // ImGui gets a pointer into clipboard_, so the text is stored there first. Without a
        // source, the text last copied is returned.
        if (self->clipboard_source_) self->clipboard_ = self->clipboard_source_();
        return self->clipboard_.c_str();
    };
    io.ClipboardUserData = this;

    // The queue is emptied only when fully read. Otherwise new events line up behind the leftovers
    // and the order of input is kept.
    if (queue_head_ == queue_.size()) {
        queue_.clear();
        queue_head_ = 0;
    }
    for (const Event& e : raw.events) {
        if (sound_event(e)) queue_.push_back(e);
    }
    // If the window reports a focus change without sending an event for it, one is made up here
    // and queued last, so held keys and buttons are still released.
    if (raw.viewport.focused != window_focused_ &&
        std::none_of(raw.events.begin(), raw.events.end(),
                     [](const Event& e) { return std::holds_alternative<WindowFocused>(e); }))
        queue_.emplace_back(std::in_place_type<WindowFocused>, raw.viewport.focused);

    // Per-pass records.
    previous_latest_ = pointer_.latest;
    pointer_.delta = {};
    pointer_.wheel = {};
    pointer_.pressed = {};
    pointer_.released = {};
    pointer_.release_pos = {};
    pointer_.click_count = {};
    // These flags describe a single pass. The down, dragging and target fields must survive,
    // because a press spans many passes.
    for (ButtonTrack& t : buttons_) t.drag_began = t.drag_ended = t.click = false;
    keys_changed_.reset();
    keys_repeated_.reset();
    buttons_changed_.reset();
    presses_.clear();
    texts_.clear();
    pass_events_.clear();
    // Only a starting value: each event that carries modifiers replaces it as it is applied.
    modifiers_ = raw.modifiers;
    focus_move_cancelled_ = false;
    cursor_set_ = false;
    cursor_ = CursorIcon::Default;
    platform_ = {};
    access_ = {};
    // What was registered in the last pass becomes the list to hit-test against, and interact
    // fills the new one from empty.
    std::swap(previous_, current_);
    current_.clear();
    std::swap(previous_layer_areas_, layer_areas_);
    layer_areas_.clear();
    std::swap(previous_focusables_, focusables_);
    focusables_.clear();

    // Stops at the first event that has to wait, even if later ones could be applied, so input is
    // never reordered.
    while (queue_head_ < queue_.size() && !would_change_twice(queue_[queue_head_])) {
        pass_events_.push_back(queue_[queue_head_]);
        apply(queue_[queue_head_++], time);
    }
    // Without another pass the waiting events would stay unseen until something else caused a
    // repaint.
    if (queue_head_ < queue_.size()) ctx_->repaint_now("queued input");
    // Focus as the previous pass's widgets saw it, for gained and lost.
    focused_before_ = focused_in_pass_;
    // While the window is unfocused no widget has focus, but focused_ keeps its value, so focus
    // comes back with the window.
    focused_in_pass_ = window_focused_ ? focused_ : std::nullopt;

    for (std::size_t i = 0; i < kPointerButtonCount; ++i) {
        ButtonTrack& t = buttons_[i];
        pointer_.down[i] = t.down;
        // The strict comparison is the counterpart of the click test in release_button, so a press
        // that became a drag cannot also click. drag_began is true in this pass only, dragging
        // until the release.
        if (t.down && !t.dragging && t.max_distance > kClickMaxDistance) t.dragging = t.drag_began = true;
    }
    // The press origin stays readable during the pass of the release and is cleared in a later
    // one.
    if (!pointer_.any_down() && !pointer_.released[0] && !pointer_.released[1] && !pointer_.released[2])
        pointer_.press_origin.reset();
    // With no position before or after, the delta stays zero, so a pointer entering the window
    // does not cause a jump.
    if (pointer_.latest && previous_latest_) pointer_.delta = *pointer_.latest - *previous_latest_;
    feed_imgui(io);
}

void InteractionHub::feed_imgui(ImGuiIO& io) {
    // ImGui reads -FLT_MAX as having no mouse position.
    io.MousePos = pointer_.latest ? bridge::im(*pointer_.latest) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (std::size_t i = 0; i < kPointerButtonCount; ++i) io.MouseDown[i] = pointer_.down[i];
    // ImGui wants lines again: 120 points become 3.
    io.MouseWheel = pointer_.wheel.y / kPointsPerLine;
    io.MouseWheelH = pointer_.wheel.x / kPointsPerLine;
    io.KeyCtrl = modifiers_.ctrl;
    io.KeyShift = modifiers_.shift;
    io.KeyAlt = modifiers_.alt;
    io.KeySuper = false;
    // KeysDown is indexed by our own Key values, the same numbers that install_key_map stores in
    // the key map.
    for (std::size_t i = 0; i < kKeyCount; ++i) io.KeysDown[i] = keys_down_[i];
    if (imgui_focused_ != window_focused_) {
        io.AddFocusEvent(window_focused_);
        imgui_focused_ = window_focused_;
    }
    io.InputQueueCharacters.resize(0);
    imgui_text_dirty_ = true;
}

// Must run after ImGui's new frame, which recomputes the key durations and finds the hovered
// window; changes made earlier would be overwritten.
void InteractionHub::after_new_frame(ImGuiIO& io) {
    // ImGui takes a key as pressed only when it just went down; a repeat from the window
    // system is made to look fresh.
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (keys_repeated_[i] && keys_down_[i]) io.KeysDownDuration[i] = 0.0f;
    }
    refill_imgui_text();
    // Focus of the hover winner is decided once ImGui knows which window the pointer is over.
    hovered_layer_ = pointer_.latest ? layer_at(*pointer_.latest) : layer_of(GImGui->HoveredWindow);
    resolve_press_targets();
    hover_winner_ = pointer_.latest ? winner_at(*pointer_.latest) : std::nullopt;
    // The clock for hover texts restarts only when another widget wins, so moving about inside one
    // widget does not delay its text.
    if (hover_winner_ != hover_text_owner_) {
        hover_text_owner_ = hover_winner_;
        hover_since_ = time_;
    }
}

void InteractionHub::refill_imgui_text() {
    ImGuiIO& io = GImGui->IO;
    // Rebuilt from empty because count_and_consume_key calls this again in mid-pass, when some
    // texts have just been dropped.
    io.InputQueueCharacters.resize(0);
    if (!window_focused_) return;
    for (const PassText& t : texts_) {
        if (t.dropped) continue;
        // ImGui's characters are 16 bits wide; beyond the basic plane it gets the replacement
        // character, our own events keep the text whole.
        for_each_code_point(t.text, [&](std::uint32_t cp) {
            // Control characters other than tab and newline are left out. U+1F600 reaches ImGui as
            // U+FFFD.
            if (cp >= 0x20 || cp == '\t' || cp == '\n')
                io.AddInputCharacter(cp > 0xFFFF ? kReplacementCharacter : cp);
        });
    }
}

// The area with the highest order wins, and on a tie the later one. Where no recorded area holds
// the point, ImGui's hovered window decides.
LayerId InteractionHub::layer_at(Vec2 pos) const {
    const LayerArea* top = nullptr;
    for (const LayerArea& a : previous_layer_areas_)
        if (a.area.contains(pos) && (!top || a.order >= top->order)) top = &a;
    return top ? top->layer : layer_of(GImGui->HoveredWindow);
}

std::optional<Id> InteractionHub::winner_at(Vec2 pos) const {
    // The last rectangle registered in the hovered layer wins: a title bar's drag area is
    // registered before the buttons on it, so the buttons keep the pointer.
    LayerId layer = layer_at(pos);
    // The rectangles are already clipped, so a part scrolled out of view cannot win. Disabled
    // widgets are in the list as well and shield whatever lies beneath them.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
        if (it->layer == layer && it->rect.contains(pos)) return it->id;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool InteractionHub::key_pressed(Key key) const {
    // Keys are silent in sizing passes and in passes about to be discarded, so a key press is not
    // acted on in a pass whose result is thrown away.
    if (ctx_->input().is_sizing_pass() || ctx_->input().will_discard()) return false;
    return std::any_of(presses_.begin(), presses_.end(), [&](const KeyPress& p) { return p.key == key && !p.consumed; });
}

// Returns how many presses matched, repeats included: a press and one repeat in the same pass give
// 2, and a second call gives 0.
int InteractionHub::count_and_consume_key(Modifiers mods, Key key) {
    if (ctx_->input().is_sizing_pass() || ctx_->input().will_discard() || !valid_key(key)) return 0;
    int count = 0;
    for (KeyPress& p : presses_) {
        if (p.consumed || p.key != key || !p.modifiers.matches_logically(mods)) continue;
        p.consumed = true;
        ++count;
        // The text typed by this press goes with it, so a consumed shortcut does not also insert
        // its letter.
        if (p.text >= 0) texts_[std::size_t(p.text)].dropped = true;
    }
    if (count > 0 && ctx_->in_pass()) {
        ImGuiIO& io = GImGui->IO;
        // ImGui reads a press as duration 0; nudging it above 0 hides this press from every
        // ImGui widget drawn later, InputText included.
        float& duration = io.KeysDownDuration[std::size_t(key)];
        // Only an exact 0 is touched; a key that is up or has been held longer keeps its duration.
        if (duration == 0.0f) duration = FLT_MIN;
        refill_imgui_text();
    }
    return count;
}

std::string InteractionHub::text() const {
    std::string out;
    for (const PassText& t : texts_) {
        if (!t.dropped) out += t.text;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// InteractionHub

Response InteractionHub::interact(Rect rect, Rect clip, Id id, Sense sense, bool enabled, bool mirror) {
    // Registers the widget for the next pass and answers from state resolved against the last one.
    // An id that was not registered in the previous pass therefore cannot be hovered or receive a
    // new press yet.
    Response r;
    r.id = id;
    r.rect = rect;
    r.sense = sense;
    r.enabled = enabled;
    ImGuiWindow* window = GImGui->CurrentWindow;
    r.layer = layer_of(window);
    Rect hit = rect.is_sane() && clip.is_sane() ? rect.intersect(clip) : Rect{};
    // A widget clipped away entirely has min beyond max and is not registered, so it cannot win
    // the pointer in the next pass.
    if (hit.min.x <= hit.max.x && hit.min.y <= hit.max.y && rect.is_sane())
        current_.push_back(Registered{id, hit, r.layer, sense, enabled});
    // The order of these calls is the Tab order. Widgets clipped out of view are included, so Tab
    // can reach them.
    if (sense.focusable && enabled) focusables_.push_back(id);

    // While a button is held on one widget, no other shows as hovered, even under the pointer. A
    // press that hit no widget blocks nothing.
    bool held_elsewhere = false;
    for (std::size_t i = 0; i < kPointerButtonCount; ++i) {
        const ButtonTrack& t = buttons_[i];
        if (t.down && t.target && *t.target != id) held_elsewhere = true;
    }
    r.hovered = hover_winner_ == id && !held_elsewhere;

    if (enabled) {
        for (std::size_t i = 0; i < kPointerButtonCount; ++i) {
            const ButtonTrack& t = buttons_[i];
            // A button reports only to the widget it was pressed on. The target outlives the
            // release until the next press, hence the checks for down and released below.
            if (!t.target || *t.target != id) continue;
            if (t.down || pointer_.released[i]) r.press_pos = t.origin;
            if (t.down) r.pointer_down_on = true;
            if (pointer_.released[i]) {
                r.release_pos = pointer_.release_pos[i];
                bool on_widget = r.release_pos && hit.contains(*r.release_pos);
                // The release must also land on the visible part of the widget; pressing here and
                // letting go elsewhere is no click.
                if (sense.click && t.click && on_widget) {
                    r.clicked[i] = true;
                    r.double_clicked[i] = pointer_.click_count[i] == 2;
                    r.triple_clicked[i] = pointer_.click_count[i] == 3;
                }
            }
            // Only the first button drags. drag_delta is the motion of this pass alone, so the
            // distance covered before the drag began is not in it; press_pos gives the start.
            if (sense.drag && i == 0) {
                r.drag_started = t.drag_began;
                r.dragged = t.dragging && t.down;
                r.drag_stopped = t.drag_ended && pointer_.released[i];
                if (r.dragged) r.drag_delta = pointer_.delta;
            }
        }
        if (r.pointer_down_on || r.drag_stopped) r.interact_pointer_pos = pointer_.latest;

        r.has_focus = has_focus(id);
        r.gained_focus = r.has_focus && focused_before_ != id;
        if (r.has_focus && sense.click && (key_pressed(Key::Space) || key_pressed(Key::Enter))) {
            // One synthetic click; the key stays unconsumed for the widget to use or pass on.
            r.clicked[0] = true;
            r.fake_primary_click = true;
        }
    }
    // Worked out outside the enabled branch, so a widget that is disabled while it has focus still
    // reports the loss.
    r.lost_focus = focused_before_ == id && !r.has_focus;
    if (mirror) mirror_into_imgui(r);
    return r;
}

void InteractionHub::mirror_into_imgui(const Response& r) {
    // ImGui must see the pointer as taken, or it would move its window under a kit drag.
    if (!r.sense.interactive() && !r.hovered) return;
    // folded never returns 0, which ImGui reads as no item.
    ImGuiID imgui_id = r.id.folded();
    ImGuiContext& g = *GImGui;
    if (r.hovered) ImGui::SetHoveredID(imgui_id);
    if (r.pointer_down_on) {
        if (g.ActiveId != imgui_id) ImGui::SetActiveID(imgui_id, g.CurrentWindow);
        // ImGui drops an active id that nobody claims during a frame, so it is renewed in each
        // pass while the button is held.
        ImGui::KeepAliveID(imgui_id);
        imgui_active_ = imgui_id;
    } else if (imgui_active_ == imgui_id) {
        // Cleared only if still ours; an ImGui widget may have become active in the meantime.
        if (g.ActiveId == imgui_id) ImGui::ClearActiveID();
        imgui_active_.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Focus

void InteractionHub::surrender_focus(Id id) {
    // With a request pending, that request is compared rather than the current focus. If one field
    // has focus and another has asked for it, the first giving up focus does not cancel the
    // second's request. An empty pending_focus_ with focus_requested_ set means that focus is
    // dropped.
    if (focus_requested_ ? pending_focus_ == id : focused_ == id) {
        pending_focus_.reset();
        focus_requested_ = true;
    }
}

void InteractionHub::set_focus_lock_filter(Id id, FocusLockFilter filter) {
    // Only the focused widget can lock keys, and move_focus_at_end removes the lock once focus has
    // moved on.
    if (focused_ != id) return;
    lock_owner_ = id;
    lock_filter_ = filter;
}

void InteractionHub::move_focus_at_end() {
    // Explicit requests come first, then Escape, then Tab, each working on the result of the one
    // before. A request for a widget that is not focusable in this pass is undone by the check
    // further down.
    if (focus_requested_) {
        focused_ = pending_focus_;
        focus_requested_ = false;
        pending_focus_.reset();
    }
    if (!window_focused_) return;
    // The filter counts only while its owner still has focus after the request above.
    bool locked = lock_owner_ && lock_owner_ == focused_;
    FocusLockFilter filter = locked ? lock_filter_ : FocusLockFilter{};
    bool tab = std::any_of(presses_.begin(), presses_.end(), [](const KeyPress& p) {
        return p.key == Key::Tab && !p.consumed && !p.modifiers.ctrl && !p.modifiers.alt;
    });
    bool back = std::any_of(presses_.begin(), presses_.end(), [](const KeyPress& p) {
        return p.key == Key::Tab && !p.consumed && p.modifiers.shift;
    });
    bool escape = key_pressed(Key::Escape);
    if (escape && !filter.escape) focused_.reset();
    if (tab && !filter.tab && !focus_move_cancelled_ && !focusables_.empty()) {
        // Tab wraps around. With three widgets, going back from index 0 gives (0 + 2) % 3 = 2 and
        // going forward from 2 gives 0. With nothing focused, Tab takes the first and Shift+Tab
        // the last.
        auto at = focused_ ? std::find(focusables_.begin(), focusables_.end(), *focused_) : focusables_.end();
        std::size_t n = focusables_.size();
        std::size_t next;
        if (at == focusables_.end())
            next = back ? n - 1 : 0;
        else
            next = (std::size_t(at - focusables_.begin()) + (back ? n - 1 : 1)) % n;
        focused_ = focusables_[next];
    }
    // A focused widget that was not drawn this pass is gone.
    if (focused_ && std::find(focusables_.begin(), focusables_.end(), *focused_) == focusables_.end())
        focused_.reset();
    if (lock_owner_ != focused_) {
        lock_owner_.reset();
        lock_filter_ = {};
    }
}

// ---------------------------------------------------------------------------------------------
// Hover texts and output

bool InteractionHub::show_hover_text(const Response& response, std::string_view text) {
    if (!response.hovered || pointer_.any_down() || text.empty()) return false;
    double delay = ctx_->style()->interaction.tooltip_delay;
    double waited = time_ - hover_since_;
    // The small tolerance keeps rounding from refusing a pass that was scheduled for exactly this
    // moment. With a delay of 0.5 and 0.2 waited, the next pass is asked for in 0.3 seconds.
    if (waited + 1.0e-9 < delay) {
        ctx_->repaint_after(delay - waited, "hover text delay");
        return false;
    }
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
    return true;
}

std::optional<AccessEventKind> InteractionHub::access_event_of(const Response& r) {
    if (r.clicked[0]) return AccessEventKind::Clicked;
    if (r.double_clicked[0]) return AccessEventKind::DoubleClicked;
    if (r.triple_clicked[0]) return AccessEventKind::TripleClicked;
    if (r.gained_focus) return AccessEventKind::FocusGained;
    if (r.changed) return AccessEventKind::ValueChanged;
    return std::nullopt;
}

void InteractionHub::record_description(const Response& r, std::optional<AccessEventKind> event, WidgetInfo info) {
    info.enabled = r.enabled;
    // The event takes a copy because the node below moves info away, so the two lines cannot be
    // swapped. Events are recorded even with the sink off, nodes only with it on.
    if (event) access_.events.push_back(AccessEvent{*event, r.id, info});
    if (sink_on_) access_.nodes.push_back(AccessNode{r.id, r.rect, std::move(info), r.has_focus});
}

void InteractionHub::end_pass(FrameOutput& out) {
    // Has to wait for the last widget, because Tab and the check for vanished widgets need the
    // complete list of focusables.
    move_focus_at_end();
    // ImGui's own cursor, such as the one over a text field, counts only when no widget has set
    // one.
    if (!cursor_set_ && cursor_ == CursorIcon::Default) cursor_ = from_imgui_cursor(ImGui::GetMouseCursor());
    ImGui::SetMouseCursor(imgui_cursor(cursor_));
    platform_.cursor = cursor_;
    out.platform = std::move(platform_);
    out.accessibility = std::move(access_);
    // A moved-from object has no dependable content, so both are reset for whatever is recorded
    // next.
    platform_ = {};
    access_ = {};
    // Widgets were drawn with the focus from the start of the pass, so a change needs one more
    // pass to show.
    if ((window_focused_ ? focused_ : std::nullopt) != focused_in_pass_) ctx_->repaint_now("focus moved");
}

// ---------------------------------------------------------------------------------------------
// Region entry points

Response interact(Ui& ui, Rect rect, Id id, Sense sense) {
    // Clip and enabled state come from the region, so a widget cannot be hit outside its visible
    // part.
    return ui.ctx().interaction().interact(rect, ui.clip_rect(), id, sense, ui.is_enabled());
}

Response allocate_exact_size(Ui& ui, Vec2 size, Sense sense) {
    Rect r = ui.allocate_space(size);
    return interact(ui, r, ui.next_auto_id(), sense);
}

}  // namespace gui
