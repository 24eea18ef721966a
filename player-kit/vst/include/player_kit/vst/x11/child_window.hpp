// The editor's X11 child window inside a host's window: its own xcb connection (never Xlib,
// whose error handling ends the process and whose set-up is process-wide), the window created as
// a child of the host's window id with the parent's depth and visual, frames uploaded as
// ZPixmap strips, and the window's events decoded into toolkit input.
//
//   auto window = ChildWindow::open(parent_xid, 1080, 670);     // on the host's UI thread
//   if (!window) return kResultFalse;                           // window.error().message
//   run_loop->registerEventHandler(handler, (*window)->connection_fd());
//   ... fd readable:  (*window)->drain_events();
//   ... 16 ms timer:  auto raw = (*window)->gather_input(scale); render; (*window)->present(px);
//
// Every operation must run on the thread that opened the window and is refused elsewhere. When
// the X server goes away the window reports it gone and stops drawing; nothing ends the process.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gui/input.hpp"
#include "player_kit/vst/input_collector.hpp"

namespace player_kit::vst::x11 {

enum class ChildWindowErrorKind : std::uint8_t {
    NoDisplay,
    WrongThread,
    InvalidParent,
    InvalidSize,
    UnsupportedVisual,
    FrameSizeMismatch,
    WindowGone,
    InvalidScale,
};

struct ChildWindowError {
    ChildWindowErrorKind kind = ChildWindowErrorKind::WindowGone;
    std::string message;
    bool operator==(const ChildWindowError&) const = default;
};

inline constexpr std::uint32_t kMaxWindowSide = 8192;
inline constexpr std::uint64_t kMaxWindowPixels = 16'777'216;

// Sides of at most 8192 and at most 16,777,216 pixels (0 allowed: the window is then one pixel).
bool window_size_allowed(std::uint32_t width, std::uint32_t height);

// Rows of a frame `width` pixels wide that one image request of at most `max_request_bytes`
// carries (0 when not even one row fits).
std::uint32_t rows_per_upload(std::size_t max_request_bytes, std::uint32_t width);

// The toolkit key of a keysym: the editing and navigation keys, digits (keypad ones too),
// letters of either case, the punctuation keys and F1 to F24; none for every other keysym.
std::optional<gui::Key> translate_keysym(std::uint32_t keysym);

// A keyboard map (xkb keymap and state). Keys look up the unshifted keysym, keypad keys the
// keysym of the event's modifiers (NumLock decides between KP_0 and KP_Insert).
class KeyboardMap {
public:
    struct Lookup {
        std::uint32_t keysym = 0;  // 0 when the key has none
        std::string text;          // what the key types under the event's modifiers
    };

    // A map compiled from the evdev rules for a layout, without an X server.
    static std::unique_ptr<KeyboardMap> from_layout(const char* layout);
    ~KeyboardMap();
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    Lookup look_up(std::uint8_t keycode, std::uint16_t state);
    // The keycode carrying a key name of the map ("AC01", "KP7", "FK24"), or 0.
    std::uint8_t keycode_of(const char* key_name) const;

    struct Parts;
    explicit KeyboardMap(std::unique_ptr<Parts> parts);

private:
    std::unique_ptr<Parts> parts_;
};

// What the window must do after an event the decoder read.
enum class DecodedEvent : std::uint8_t { None, TakeFocus, Exposed, Resized, Destroyed };

// Turns the xcb events of one window into collector pushes. Repeats are detected: a press of a
// key already down is a repeat (the window asks the server for detectable auto-repeat).
class X11InputDecoder {
public:
    explicit X11InputDecoder(KeyboardMap* keyboard) : keyboard_(keyboard) {}
    void set_keyboard(KeyboardMap* keyboard) { keyboard_ = keyboard; }

    // `event` is an xcb event (32 bytes). Positions go to the collector in window pixels.
    DecodedEvent decode(const void* event, InputCollector& input);
    // The size a ConfigureNotify reported, after decode answered Resized.
    std::pair<std::uint32_t, std::uint32_t> configured_size() const { return configured_; }

private:
    KeyboardMap* keyboard_;
    bool keys_down_[256] = {};
    std::pair<std::uint32_t, std::uint32_t> configured_{0, 0};
};

class ChildWindow {
public:
    // Connects to $DISPLAY (or `display`), checks the parent and its visual, creates the child at
    // 0, 0 with max(w, 1) x max(h, 1), marks it for XEMBED and maps it.
    static std::expected<std::unique_ptr<ChildWindow>, ChildWindowError> open(
        std::uintptr_t parent, std::uint32_t width, std::uint32_t height,
        const char* display = nullptr);
    ~ChildWindow();  // destroys the window and disconnects
    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;

    std::uint32_t window_id() const;
    // The connection's descriptor for the host's run loop.
    int connection_fd() const;
    bool connected() const;
    std::pair<std::uint32_t, std::uint32_t> size() const;
    std::thread::id owner() const;

    std::expected<void, ChildWindowError> resize(std::uint32_t width, std::uint32_t height);
    // Uploads a frame of exactly the window's size (BGRA, rows top to bottom); it is kept to be
    // shown again when the window is exposed.
    std::expected<void, ChildWindowError> present(std::span<const std::uint32_t> pixels);
    // present for a frame that differs from the one presented before only in the rows
    // [first_row, end_row): only they are uploaded, when that frame was presented whole and at
    // this size; otherwise the whole frame is.
    std::expected<void, ChildWindowError> present_rows(std::span<const std::uint32_t> pixels, std::uint32_t first_row,
                                                       std::uint32_t end_row);
    // Reads every queued event into the input and repaints exposed windows from the last frame.
    // False once the connection has failed.
    std::expected<bool, ChildWindowError> drain_events();
    // The input collected since the last call as one frame's raw input (time: seconds since
    // the window opened).
    std::expected<gui::RawInput, ChildWindowError> gather_input(float scale);
    InputCollector& input();

    // The frame shown now (empty before the first).
    std::span<const std::uint32_t> last_frame() const;
    // Frames uploaded by present (not counting repaints after an exposure).
    std::uint64_t frames_uploaded() const;
    std::uint64_t repaints() const;

    struct Parts;
    explicit ChildWindow(std::unique_ptr<Parts> parts);

private:
    std::expected<void, ChildWindowError> check() const;
    void upload_last_frame(std::uint32_t first_row = 0, std::uint32_t end_row = UINT32_MAX);

    std::unique_ptr<Parts> parts_;
};

}  // namespace player_kit::vst::x11
