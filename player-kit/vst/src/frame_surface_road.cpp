/*
 * Runs the editor on its own thread against a table of host callbacks for showing pixels, reading
 * input, waiting and setting the cursor. Starting it builds a message channel, a stop flag and a
 * one-shot reply, then blocks until the thread says its frame state is built. From then on the
 * thread takes queued messages, reads a batch of host input, runs a frame and waits for more
 * input. The view talks to it through the channel and the stop flag, and an edit still open is
 * finished when the thread ends.
 */
#include "player_kit/vst/frame_surface_road.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "dravo/i18n/language.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "player_kit/vst/input_collector.hpp"
#include "support/named_thread.hpp"
#include "support/unicode_text.hpp"

namespace player_kit::vst {

using Clock = std::chrono::steady_clock;
using vst3_abi::FrameSurfaceDescriptor;
using vst3_abi::SurfaceInputEvent;
using vst3_abi::SurfaceInputKind;

// Returns a private copy or nothing. Checking the copy rather than the host's memory means the
// callbacks tested are the ones called later.
std::optional<FrameSurfaceDescriptor> copy_frame_surface_descriptor(const FrameSurfaceDescriptor* descriptor) {
    if (descriptor == nullptr) return std::nullopt;
    const FrameSurfaceDescriptor copy = *descriptor;
    // The version must match exactly, but a larger size is accepted: a longer host structure still
    // begins with the fields copied here.
    if (copy.version != vst3_abi::kFrameSurfaceVersion || copy.size < sizeof(FrameSurfaceDescriptor)) return std::nullopt;
    if (!copy.present_frame || !copy.read_input_events || !copy.wait_for_input || !copy.set_hint) return std::nullopt;
    return copy;
}

// Icons without a code of their own fall back to 0, so a new CursorIcon needs no change here to
// stay valid.
std::int32_t surface_hint(gui::CursorIcon icon) {
    switch (icon) {
        case gui::CursorIcon::PointingHand: return 1;
        case gui::CursorIcon::Text: return 2;
        case gui::CursorIcon::ResizeVertical: return 3;
        case gui::CursorIcon::ResizeHorizontal: return 4;
        case gui::CursorIcon::Grab: return 5;
        case gui::CursorIcon::Grabbing: return 6;
        default: return 0;
    }
}

// Maps the host's key numbers in three runs: 1 to 19 through a table, 20 to 29 as digits, 30 to 35
// as letters. For example 5 is Escape, 23 is the digit 3 and 31 is C. Other values, 0 and
// negatives included, give no key.
std::optional<gui::Key> surface_key(std::int32_t value) {
    using gui::Key;
    // The position is the host's number minus one, so reordering or inserting entries changes what
    // the host's keys mean.
    static constexpr std::array<Key, 19> kFirst{
        Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight, Key::ArrowUp, Key::Escape,   Key::Tab,    Key::Backspace,
        Key::Enter,     Key::Space,     Key::Insert,     Key::Delete,  Key::Home,     Key::End,    Key::PageUp,
        Key::PageDown,  Key::Minus,     Key::Equals,     Key::Period,  Key::Comma};
    static constexpr std::array<Key, 6> kLetters{Key::A, Key::C, Key::V, Key::X, Key::Y, Key::Z};
    if (value >= 1 && value <= 19) return kFirst[static_cast<std::size_t>(value - 1)];
    // Relies on the ten digit keys following one another in gui::Key.
    if (value >= 20 && value <= 29) return static_cast<Key>(static_cast<int>(Key::Num0) + (value - 20));
    if (value >= 30 && value <= 35) return kLetters[static_cast<std::size_t>(value - 30)];
    return std::nullopt;
}

// Whole milliseconds from 1 to 100: 0.4 ms becomes 1, 16.7 ms becomes 16 and 250 ms becomes 100. A
// wait of 0 is never passed on.
std::uint32_t surface_wait_ms(std::chrono::nanoseconds wait) {
    if (wait.count() <= 0) return 1;
    const auto ms = wait.count() / 1'000'000;
    if (ms == 0) return 1;
    return ms > 100 ? 100u : static_cast<std::uint32_t>(ms);
}

namespace {

gui::Modifiers modifiers_of(std::uint32_t bits) {
    gui::Modifiers m;
    m.shift = (bits & vst3_abi::kSurfaceModifierShift) != 0;
    // Command counts as Ctrl, so shortcuts need to test one modifier only.
    m.ctrl = (bits & (vst3_abi::kSurfaceModifierCtrl | vst3_abi::kSurfaceModifierCommand)) != 0;
    m.alt = (bits & vst3_abi::kSurfaceModifierAlt) != 0;
    return m;
}

// Frame pixels to points; a position that is not finite is no position.
std::optional<gui::Vec2> point_of(const SurfaceInputEvent& e, float scale) {
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return std::nullopt;
    return gui::Vec2{e.x / scale, e.y / scale};
}

// A wheel beyond any screen is clamped rather than passed on to scroll to infinity.
constexpr float kLargestWheel = 1.0e5f;

}  // namespace

// Reads one batch and turns it into toolkit events, with positions divided by the scale. Events
// that make no sense are dropped one by one without losing the rest of the batch.
FrameSurfaceClient::Input FrameSurfaceClient::read_input(gui::Context& ctx, float scale) {
    std::array<SurfaceInputEvent, kSurfaceEventBatch> records{};
    std::uint32_t count = descriptor_.read_input_events(descriptor_.context, records.data(), kSurfaceEventBatch);
    // The count comes from the host, so it is capped at the array's length before the loop trusts
    // it as a bound.
    if (count > kSurfaceEventBatch) count = kSurfaceEventBatch;

    Input input;
    gui::RawInput& raw = input.raw;
    for (std::uint32_t i = 0; i < count; ++i) {
        const SurfaceInputEvent& e = records[i];
        // Kept in the client beyond this call, so a read without events still reports the last
        // known modifiers.
        modifiers_ = modifiers_of(e.modifiers);
        switch (static_cast<SurfaceInputKind>(e.kind)) {
            case SurfaceInputKind::PointerMoved:
                if (auto p = point_of(e, scale)) add_input_event(raw.events, gui::PointerMoved{*p});
                break;
            case SurfaceInputKind::PointerPressed:
            case SurfaceInputKind::PointerReleased: {
                // Checked before the cast, which would otherwise produce a PointerButton that
                // doesn't exist.
                if (e.arg < 0 || e.arg > 2) break;
                auto p = point_of(e, scale);
                if (!p) break;
                add_input_event(raw.events,
                                gui::PointerButtonEvent{*p, static_cast<gui::PointerButton>(e.arg),
                                                        e.kind == static_cast<std::int32_t>(SurfaceInputKind::PointerPressed),
                                                        modifiers_});
                break;
            }
            case SurfaceInputKind::PointerLeft: add_input_event(raw.events, gui::PointerGone{}); break;
            case SurfaceInputKind::Wheel: {
                // Clamping does not remove NaN, so values that are not finite must be stopped
                // first.
                if (!std::isfinite(e.x) || !std::isfinite(e.y)) break;
                const gui::Vec2 delta{std::clamp(e.x / scale, -kLargestWheel, kLargestWheel),
                                      std::clamp(e.y / scale, -kLargestWheel, kLargestWheel)};
                add_input_event(raw.events, gui::WheelEvent{gui::WheelUnit::Point, delta, modifiers_});
                break;
            }
            case SurfaceInputKind::KeyPressed:
            case SurfaceInputKind::KeyReleased:
                if (auto key = surface_key(e.value))
                    add_input_event(raw.events, gui::KeyEvent{
                        *key, e.kind == static_cast<std::int32_t>(SurfaceInputKind::KeyPressed), false, modifiers_});
                break;
            case SurfaceInputKind::Text: {
                const auto scalar = static_cast<std::uint32_t>(e.value);
                // The cast to unsigned makes one test enough for negatives: -1 becomes 0xFFFFFFFF
                // and is refused with the other values above 0x10FFFF. Surrogates are not
                // characters and have no valid UTF-8 form.
                if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) break;
                std::string text;
                support::append_utf8(text, static_cast<char32_t>(scalar));
                add_input_event(raw.events, gui::TextEvent{std::move(text)});
                break;
            }
            // Only noted here and applied after the loop, so the last of several changes in one
            // batch wins.
            case SurfaceInputKind::HostAppearance: pending_finish_ = e.arg != 0 ? kThemeDark : kThemeLight; break;
            case SurfaceInputKind::HostLanguage:
                pending_language_ = e.arg >= 1 && e.arg <= 9 ? static_cast<std::uint8_t>(e.arg) : 0;
                break;
            default: break;
        }
    }
    // The value 10 marks that no language is pending; the event case above stores 0 to 9 only.
    if (pending_language_ != 10) {
        dravo::store_language_selection(ctx, dravo::language_from_byte(pending_language_));
        ctx.request_repaint();
        pending_language_ = 10;
        input.host_request = true;
    }
    if (pending_finish_ != kThemeKeep) {
        // Left in the context's temporary memory under a shared id, where
        // EditorHostLink::prepare_frame picks it up and removes it.
        ctx.memory().insert_temp<std::uint8_t>(host_finish_request_id(), pending_finish_);
        pending_finish_ = kThemeKeep;
        input.host_request = true;
    }
    raw.modifiers = modifiers_;
    return input;
}

void FrameSurfaceClient::present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
    // The product is 64-bit because 65536 by 65536 would wrap to 0 in 32. An empty frame, or one
    // larger than its buffer, is not shown, so the host can't be made to read past the pixels.
    if (area < 1 || area > pixels.size()) return;
    descriptor_.present_frame(descriptor_.context, pixels.data(), width, height);
}

void FrameSurfaceClient::cursor(gui::CursorIcon icon) {
    const std::int32_t hint = surface_hint(icon);
    // The host is called on a change of hint, not on each frame.
    if (hint == last_hint_) return;
    descriptor_.set_hint(descriptor_.context, hint);
    last_hint_ = hint;
}

void FrameSurfaceClient::wait(std::chrono::nanoseconds duration) {
    (void)descriptor_.wait_for_input(descriptor_.context, surface_wait_ms(duration));
}

namespace {

// Holds what the editor thread needs. The thread's callable shares ownership of it, so it lives
// until the thread is done; the link inside moves on to the frame state in run.
struct EditorThread {
    support::Receiver<SessionMessage> messages;
    support::Sender<bool> reply;
    FrameSurfaceClient client;
    std::unique_ptr<EditorHostLink> link;
    std::shared_ptr<std::atomic<bool>> stop;
    std::uint32_t width;
    std::uint32_t height;
    float scale;

    bool stopping() const { return stop->load(std::memory_order_acquire); }

    // False: leave the loop.
    bool drain(EditorFrameState& state) {
        for (;;) {
            if (stopping()) return false;
            auto message = messages.try_recv();
            // An empty queue means carry on with the frame. Any other channel error ends the loop,
            // as a close message does.
            if (!message) return message.error().kind == support::ChannelErrorKind::Empty;
            if (std::holds_alternative<CloseMessage>(*message)) return false;
            if (const auto* resize = std::get_if<ResizeMessage>(&*message)) {
                state.width = std::max<std::uint32_t>(resize->width, 1);
                state.height = std::max<std::uint32_t>(resize->height, 1);
            } else if (const auto* s = std::get_if<ScaleMessage>(&*message)) {
                state.scale = clamp_editor_scale(s->scale);
            } else if (const auto* focus = std::get_if<FocusMessage>(&*message)) {
                state.focused = focus->focused;
            }
            // Each applied message makes a repaint due at once, so a new size or scale does not
            // wait for the next scheduled frame.
            state.next_repaint = Clock::now();
        }
    }

    // One turn is messages, input, frame, wait. The stop flag is tested between these steps so
    // that closing does not have to sit through a whole turn.
    void loop(EditorFrameState& state) {
        while (!stopping()) {
            const Clock::time_point turn = Clock::now();
            if (!drain(state) || stopping()) return;
            FrameSurfaceClient::Input input = client.read_input(*state.context, state.scale);
            const FrameStep step = run_editor_frame(state, std::move(input.raw), input.host_request, client, true);
            if (stopping()) return;
            const Clock::time_point now = Clock::now();
            Clock::duration wait{};
            if (step == FrameStep::Made) {
                // The budget counts from the start of the turn. If it were 16 ms and the turn took
                // 5, the wait would be 11; a repaint due in 40 ms would stretch it to 40, before
                // the cap below.
                const Clock::time_point budget_end = turn + kEditorFrameBudget;
                wait = budget_end > now ? budget_end - now : Clock::duration::zero();
                if (state.next_repaint && *state.next_repaint - now > wait) wait = *state.next_repaint - now;
            } else if (state.next_repaint) {
                // No frame was made, so the budget does not apply. A repaint already due gives a
                // zero wait and the next turn starts immediately.
                wait = *state.next_repaint > now ? *state.next_repaint - now : Clock::duration::zero();
            } else {
                wait = kEditorLongestWait;
            }
            // The wait is for host input, so this cap limits how long a queued message can go
            // unnoticed.
            wait = std::min<Clock::duration>(wait, kEditorLongestWait);
            if (wait > Clock::duration::zero()) client.wait(wait);
        }
    }

    void run() {
        // Stopped before it began: no reply is sent, and the starter learns of it when the reply
        // channel closes.
        if (stopping()) {
            link->finish_pending_edit();
            return;
        }
        try {
            // The link moves into the state here. The outer handler therefore tests its own
            // pointer before using it.
            EditorFrameState state(std::move(link), width, height, scale, /*bgra_order=*/0);
            (void)reply.send(true);
            reply.reset();
            try {
                loop(state);
            } catch (...) {
            }
            // Reached after a normal end and after an exception in the loop, so the host is not
            // left with an edit that began and never ended.
            state.link->finish_pending_edit();
        } catch (...) {
            // The state could not be built, or the pending edit could not be sent.
            if (link) link->finish_pending_edit();
        }
    }
};

}  // namespace

std::unique_ptr<FrameSurfaceSession> start_frame_surface_editor(std::unique_ptr<EditorHostLink> link,
                                                                FrameSurfaceClient client, std::uint32_t width,
                                                                std::uint32_t height, float scale) {
    if (!link || !editor_size_fits(width, height) || !std::isfinite(scale)) return nullptr;
    auto [tx, rx] = support::make_channel<SessionMessage>(kSessionChannelCapacity);
    // Room for one value lets the thread leave its answer and go on without waiting for the
    // reader.
    auto [reply_tx, reply_rx] = support::make_channel<bool>(1);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto body = std::make_shared<EditorThread>(
        EditorThread{std::move(rx), std::move(reply_tx), client, std::move(link), stop, width, height, scale});
    auto thread = support::spawn_named_thread("dravo-editor", [body] { body->run(); });
    if (!thread) return nullptr;
    // Gives up this function's share, so the reply sender dies with the thread. If it were kept, a
    // thread that ended without answering would leave recv below waiting forever.
    body.reset();
    auto started = reply_rx.recv();
    if (!started || !*started) {
        // The thread is joined before returning, so a failed start leaves nothing running behind
        // the caller.
        stop->store(true);
        if (thread->joinable()) thread->join();
        return nullptr;
    }
    return std::make_unique<FrameSurfaceSession>(std::move(tx), std::move(stop), std::move(*thread));
}

}  // namespace player_kit::vst
