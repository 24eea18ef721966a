// The child window over its own xcb connection. Requests whose failure matters (the parent's
// attributes, the window's creation) are checked; the rest are sent unchecked and their errors
// read and dropped with the events, so an error never reaches anything that could end the host.
#include "player_kit/vst/x11/child_window.hpp"

#include <xcb/xcb.h>
// The protocol header names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "keyboard_parts.hpp"

namespace player_kit::vst::x11 {

namespace {

// The server sends only the events selected here, so a new case in X11InputDecoder needs its bit
// in this mask. STRUCTURE_NOTIFY brings both ConfigureNotify and DestroyNotify for the window
// itself; without it neither a resize from outside nor the window's end would be noticed.
constexpr std::uint32_t kEventMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_POINTER_MOTION |
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
    XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW |
    XCB_EVENT_MASK_LEAVE_WINDOW;

constexpr std::uint32_t kXembedMapped = 1;
constexpr std::size_t kPutImageHeaderBytes = 24;

ChildWindowError error(ChildWindowErrorKind kind, std::string message) {
    return {kind, std::move(message)};
}

// xcb hands out replies, errors and events as malloc memory that the caller must free, and this
// frees them on every way out of a scope. A failed reply is held as null, which free accepts. Do
// not copy one: both copies would free the same pointer.
template <typename T>
struct Freed {
    T* value = nullptr;
    ~Freed() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

// X refuses a window with a zero side, so the server's window is at least 1 by 1 while Parts keeps
// the size that was asked for. Callers run window_size_allowed before this narrows to 16 bits.
std::uint16_t side(std::uint32_t value) { return static_cast<std::uint16_t>(std::max<std::uint32_t>(value, 1)); }

struct VisualFound {
    const xcb_visualtype_t* visual = nullptr;
    const xcb_screen_t* screen = nullptr;
};

// Looks only at the screen whose root the parent lives under, and returns that screen as well
// because open() needs its black pixel. Both pointers lead into the setup data owned by the
// connection, so they are valid until it is disconnected. Both are null when nothing matches.
VisualFound find_visual(const xcb_setup_t* setup, xcb_window_t root, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        if (screens.data->root != root) continue;
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id) return {visuals.data, screens.data};
    }
    return {};
}

// Our frames are little-endian 0xAARRGGBB words: the server must take them as they are.
bool pixels_upload_as_is(const xcb_setup_t* setup, const xcb_visualtype_t& visual, std::uint8_t depth) {
    if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR || (depth != 24 && depth != 32)) return false;
    if (visual.red_mask != 0xFF0000 || visual.green_mask != 0xFF00 || visual.blue_mask != 0xFF)
        return false;
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    // A depth of 24 does not promise 4 bytes per pixel, so the server's format for that depth is
    // looked up. Padding up to 32 bits adds nothing to a row of whole words: 3 pixels are 12 bytes
    // either way, while a 64-bit pad would make the row 16 and break the plain copy.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad <= 32;
    return false;
}

// The server's keymap, and (first time) the extension's event base and the notifications of a
// keymap that changes while the window is open.
std::unique_ptr<KeyboardMap> server_keyboard(xcb_connection_t* connection, std::uint8_t* event_base = nullptr) {
    std::uint8_t base = 0;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                     &base, nullptr))
        return nullptr;
    // This comes before the steps that can still fail, so a window that opens without a usable
    // keymap is told of later changes and can load one then. Reloads pass no event_base and leave
    // the selection alone.
    if (event_base) {
        *event_base = base;
        constexpr std::uint16_t kNotifications =
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        constexpr std::uint16_t kAllMapParts = 0xFF;
        xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, kNotifications, 0, kNotifications,
                              kAllMapParts, kAllMapParts, nullptr);
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return nullptr;
    // From here each early return releases whatever was already made, through the destructor of
    // Parts.
    auto parts = std::make_unique<KeyboardMap::Parts>();
    parts->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!parts->context) return nullptr;
    parts->keymap = xkb_x11_keymap_new_from_device(parts->context, connection, device,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!parts->keymap) return nullptr;
    parts->state = xkb_x11_state_new_from_device(parts->keymap, connection, device);
    if (!parts->state) return nullptr;
    // Held keys then repeat as presses without releases in between, so a repeat can be told.
    constexpr std::uint32_t kDetectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // Only the setting matters, so the reply is freed unread. If the server refuses, the reply is
    // null and the keyboard is still used.
    std::free(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, kDetectable, kDetectable,
                                 0, 0, 0),
        nullptr));
    return std::make_unique<KeyboardMap>(std::move(parts));
}

// Zero for only_if_exists makes the server create a missing atom, so NONE comes back only when the
// request itself failed.
xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr)};
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

// Zero sides pass, since a host may collapse the editor. The product is taken in 64 bits so that
// two large sides cannot wrap round to a small pixel count.
bool window_size_allowed(std::uint32_t width, std::uint32_t height) {
    return width <= kMaxWindowSide && height <= kMaxWindowSide &&
           std::uint64_t{width} * height <= kMaxWindowPixels;
}

// Counts the whole rows that fit in one PutImage request after its header. With a limit of 262140
// bytes and a width of 640, a row takes 2560 bytes and 262116 / 2560 gives 102 rows. Zero means
// that not even one row fits.
std::uint32_t rows_per_upload(std::size_t max_request_bytes, std::uint32_t width) {
    const std::size_t row_bytes = std::size_t{std::max<std::uint32_t>(width, 1)} * 4;
    if (max_request_bytes < kPutImageHeaderBytes + row_bytes) return 0;
    return static_cast<std::uint32_t>(std::min<std::size_t>(
        (max_request_bytes - kPutImageHeaderBytes) / row_bytes, kMaxWindowSide));
}

struct ChildWindow::Parts {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;  // none once the server destroyed it
    xcb_gcontext_t gc = 0;
    std::uint8_t depth = 24;
    // The thread that runs open() becomes the owner, and check() and drain_events() refuse any
    // other.
    std::thread::id owner = std::this_thread::get_id();
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool zero_size = false;
    std::vector<std::uint32_t> last_frame;
    // The shape of last_frame, which differs from width and height between a resize and the next
    // full frame.
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::uint64_t uploads = 0;
    std::uint64_t repaints = 0;
    std::unique_ptr<KeyboardMap> keyboard;
    std::uint8_t xkb_event_base = 0;  // 0 without the keyboard extension
    InputCollector input;
    // Keeps a plain pointer to the map owned by keyboard, so the two must be replaced together.
    X11InputDecoder decoder{nullptr};

    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() {
        if (!connection) return;
        // On a broken connection the requests are pointless, but the disconnect still has to run:
        // xcb_connect returns an object to release even when it fails. The flush pushes the
        // buffered requests out before the socket closes.
        if (!xcb_connection_has_error(connection)) {
            if (gc) xcb_free_gc(connection, gc);
            if (window != XCB_WINDOW_NONE) xcb_destroy_window(connection, window);
            xcb_flush(connection);
        }
        xcb_disconnect(connection);
    }
};

ChildWindow::ChildWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ChildWindow::~ChildWindow() = default;

std::expected<std::unique_ptr<ChildWindow>, ChildWindowError> ChildWindow::open(
    std::uintptr_t parent, std::uint32_t width, std::uint32_t height, const char* display) {
    if (!window_size_allowed(width, height))
        return std::unexpected(error(ChildWindowErrorKind::InvalidSize, "Invalid child window size"));
    // X resource ids use 29 bits, so a larger value cannot name a window and is refused before the
    // cast could cut it down to a different id.
    if (parent == 0 || parent > 0x1FFFFFFF)
        return std::unexpected(error(ChildWindowErrorKind::InvalidParent, "Invalid parent window"));
    const auto parent_id = static_cast<xcb_window_t>(parent);

    auto parts = std::make_unique<Parts>();
    parts->connection = xcb_connect(display, nullptr);
    xcb_connection_t* c = parts->connection;
    if (xcb_connection_has_error(c))
        return std::unexpected(error(ChildWindowErrorKind::NoDisplay, "No X display"));

    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two.
    const auto attributes_cookie = xcb_get_window_attributes(c, parent_id);
    const auto geometry_cookie = xcb_get_geometry(c, parent_id);
    Freed<xcb_generic_error_t> attributes_error, geometry_error;
    Freed<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, attributes_cookie, &attributes_error.value)};
    Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, geometry_cookie, &geometry_error.value)};
    if (!attributes || !geometry)
        return std::unexpected(error(ChildWindowErrorKind::InvalidParent, "Invalid parent window"));

    const xcb_setup_t* setup = xcb_get_setup(c);
    // The child takes the parent's depth and visual, so the colormap it inherits by default fits
    // them. That leaves no room for converting pixels, and a parent with another layout is
    // refused.
    const VisualFound found = find_visual(setup, geometry->root, attributes->visual);
    if (!found.visual || !pixels_upload_as_is(setup, *found.visual, geometry->depth))
        return std::unexpected(error(ChildWindowErrorKind::UnsupportedVisual,
                                     "Unsupported parent visual"));
    parts->depth = geometry->depth;

    parts->window = xcb_generate_id(c);
    // The window clears to black until the first frame arrives.
    const std::uint32_t values[] = {found.screen->black_pixel, 0, std::uint32_t{kEventMask}};
    const auto created = xcb_create_window_checked(
        c, geometry->depth, parts->window, parent_id, 0, 0, side(width), side(height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, attributes->visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
    // Waits for the server's verdict. On failure the id names no window, so it is cleared to keep
    // the destructor from destroying it.
    if (Freed<xcb_generic_error_t> failed{xcb_request_check(c, created)}) {
        parts->window = XCB_WINDOW_NONE;
        return std::unexpected(error(ChildWindowErrorKind::InvalidParent, "Invalid parent window"));
    }
    parts->gc = xcb_generate_id(c);
    xcb_create_gc(c, parts->gc, parts->window, 0, nullptr);

    const xcb_atom_t xembed_info = intern(c, "_XEMBED_INFO");
    // The property holds two 32-bit words, the XEMBED protocol version and the flags. It is set
    // before mapping so that an embedder finds it once the window shows.
    const std::uint32_t info[] = {0, kXembedMapped};
    if (xembed_info != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, parts->window, xembed_info, xembed_info, 32, 2, info);
    xcb_map_window(c, parts->window);

    parts->width = width;
    parts->height = height;
    parts->zero_size = width == 0 || height == 0;
    // A null keyboard does not fail the open: pointer, focus and paint events still work, and the
    // decoder skips key input.
    parts->keyboard = server_keyboard(c, &parts->xkb_event_base);
    parts->decoder = X11InputDecoder(parts->keyboard.get());
    xcb_flush(c);
    // Catches a connection lost during any of the unchecked requests above.
    if (xcb_connection_has_error(c))
        return std::unexpected(error(ChildWindowErrorKind::WindowGone, "X connection lost"));
    return std::make_unique<ChildWindow>(std::move(parts));
}

// The thread is compared first because the rest of Parts has no lock and belongs to the owner.
// WindowGone covers both a window destroyed by the server and a dead connection.
std::expected<void, ChildWindowError> ChildWindow::check() const {
    if (std::this_thread::get_id() != parts_->owner)
        return std::unexpected(error(ChildWindowErrorKind::WrongThread, "Wrong thread"));
    if (parts_->window == XCB_WINDOW_NONE || xcb_connection_has_error(parts_->connection))
        return std::unexpected(error(ChildWindowErrorKind::WindowGone, "Child window gone"));
    return {};
}

std::uint32_t ChildWindow::window_id() const { return parts_->window; }
int ChildWindow::connection_fd() const { return xcb_get_file_descriptor(parts_->connection); }
bool ChildWindow::connected() const { return !xcb_connection_has_error(parts_->connection); }
std::pair<std::uint32_t, std::uint32_t> ChildWindow::size() const { return {parts_->width, parts_->height}; }
std::thread::id ChildWindow::owner() const { return parts_->owner; }
InputCollector& ChildWindow::input() { return parts_->input; }
// The span points into the stored frame and may dangle after the next present(), which can
// reallocate it.
std::span<const std::uint32_t> ChildWindow::last_frame() const { return parts_->last_frame; }
std::uint64_t ChildWindow::frames_uploaded() const { return parts_->uploads; }
std::uint64_t ChildWindow::repaints() const { return parts_->repaints; }

std::expected<void, ChildWindowError> ChildWindow::resize(std::uint32_t width, std::uint32_t height) {
    if (auto checked = check(); !checked) return checked;
    if (!window_size_allowed(width, height))
        return std::unexpected(error(ChildWindowErrorKind::InvalidSize, "Invalid child window size"));
    // The new size counts at once, without waiting for ConfigureNotify, so the next present() must
    // already bring a frame of this size.
    parts_->width = width;
    parts_->height = height;
    parts_->zero_size = width == 0 || height == 0;
    const std::uint32_t values[] = {side(width), side(height)};
    xcb_configure_window(parts_->connection, parts_->window,
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(parts_->connection);
    return {};
}

std::expected<void, ChildWindowError> ChildWindow::present(std::span<const std::uint32_t> pixels) {
    if (auto checked = check(); !checked) return checked;
    const std::uint64_t expected = std::uint64_t{parts_->width} * parts_->height;
    // An empty frame is right only for a window with a zero side. It returns below without
    // touching last_frame or the upload count.
    if (pixels.size() != expected)
        return std::unexpected(error(ChildWindowErrorKind::FrameSizeMismatch,
                                     "Frame of " + std::to_string(pixels.size()) + " pixels, " +
                                         std::to_string(expected) + " expected"));
    if (pixels.empty()) return {};
    // The copy lets drain_events() repaint after an Expose without asking the caller for the
    // pixels again.
    parts_->last_frame.assign(pixels.begin(), pixels.end());
    parts_->frame_width = parts_->width;
    parts_->frame_height = parts_->height;
    upload_last_frame();
    ++parts_->uploads;
    return {};
}

// pixels is the whole frame, not just the changed rows. Rows outside the range are not copied, so
// the range must cover every change since the last call or later repaints show stale rows.
std::expected<void, ChildWindowError> ChildWindow::present_rows(std::span<const std::uint32_t> pixels,
                                                                std::uint32_t first_row, std::uint32_t end_row) {
    if (auto checked = check(); !checked) return checked;
    Parts& p = *parts_;
    const bool same_shape = !p.last_frame.empty() && p.frame_width == p.width && p.frame_height == p.height &&
                            pixels.size() == p.last_frame.size();
    // With no earlier frame, a changed size or a wrong pixel count, the whole frame goes through
    // present(), which also reports the mismatch.
    if (!same_shape) return present(pixels);
    end_row = std::min(end_row, p.frame_height);
    if (first_row < end_row) {
        // At a width of 100, rows 10 to 20 are the pixels from 1000 up to 2000, at the same
        // offsets in both buffers.
        const std::size_t from = std::size_t{first_row} * p.frame_width, to = std::size_t{end_row} * p.frame_width;
        std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(from), pixels.begin() + static_cast<std::ptrdiff_t>(to),
                  p.last_frame.begin() + static_cast<std::ptrdiff_t>(from));
        upload_last_frame(first_row, end_row);
    }
    // Counts accepted frames, so an empty row range adds one although nothing was sent.
    ++p.uploads;
    return {};
}

// A frame taller than one request allows goes up in strips of whole rows. After a resize the
// frame shows at its own size, unscaled, until the next one arrives.
void ChildWindow::upload_last_frame(std::uint32_t first_row, std::uint32_t end_row) {
    Parts& p = *parts_;
    if (p.last_frame.empty()) return;
    end_row = std::min(end_row, p.frame_height);
    const std::size_t row_bytes = std::size_t{p.frame_width} * 4;
    // xcb gives the limit in units of 4 bytes.
    const std::size_t strip_rows = rows_per_upload(
        std::size_t{xcb_get_maximum_request_length(p.connection)} * 4, p.frame_width);
    // Besides having nothing it could send, a step of zero would keep the loop below from ending.
    if (strip_rows == 0) return;
    // A frame of 250 rows with 102 per strip goes up at rows 0, 102 and 204, the last strip
    // holding 46.
    for (std::uint32_t row = first_row; row < end_row; row += strip_rows) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::size_t>(strip_rows, end_row - row));
        const auto* data = reinterpret_cast<const std::uint8_t*>(p.last_frame.data() + std::size_t{row} * p.frame_width);
        xcb_put_image(p.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, p.window, p.gc,
                      static_cast<std::uint16_t>(p.frame_width), static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(row), 0, p.depth,
                      static_cast<std::uint32_t>(row_bytes * rows), data);
    }
    xcb_flush(p.connection);
}

// Unlike the other calls this one does not fail once the window is gone, so the queue can still be
// emptied. Exposes and keymap changes are only noted in the loop and handled once after it,
// however many arrived.
std::expected<bool, ChildWindowError> ChildWindow::drain_events() {
    if (std::this_thread::get_id() != parts_->owner)
        return std::unexpected(error(ChildWindowErrorKind::WrongThread, "Wrong thread"));
    Parts& p = *parts_;
    bool exposed = false;
    bool keymap_changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(p.connection)) {
        Freed<xcb_generic_event_t> owned{event};
        if (event->response_type == 0 || p.window == XCB_WINDOW_NONE) continue;  // errors: dropped
        // All events of the keyboard extension share one event code, and the second byte tells
        // which kind it is. They must be caught here, since the decoder knows only core events.
        if (p.xkb_event_base != 0 && event->response_type == p.xkb_event_base) {
            const std::uint8_t xkb_type = reinterpret_cast<const std::uint8_t*>(event)[1];
            keymap_changed |= xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY;
            continue;
        }
        switch (p.decoder.decode(event, p.input)) {
            case DecodedEvent::TakeFocus:
                // If this window later goes away, the focus falls back to its parent. A refusal
                // arrives as an error event and is dropped above.
                xcb_set_input_focus(p.connection, XCB_INPUT_FOCUS_PARENT, p.window, XCB_CURRENT_TIME);
                break;
            case DecodedEvent::Exposed: exposed = true; break;
            case DecodedEvent::Resized: {
                const auto [w, h] = p.decoder.configured_size();
                // After resize(0, 300) the server reports 1 by 300. Taking that over would make
                // present() expect 300 pixels instead of none, so reports are ignored while a zero
                // size is in force.
                if (!p.zero_size && window_size_allowed(w, h)) {
                    p.width = w;
                    p.height = h;
                }
                break;
            }
            // From now on check() reports WindowGone, later events are skipped and the destructor
            // leaves the id alone.
            case DecodedEvent::Destroyed: p.window = XCB_WINDOW_NONE; break;
            case DecodedEvent::None: break;
        }
    }
    if (keymap_changed && !xcb_connection_has_error(p.connection)) {
        // Another layout chosen while the editor is open (setxkbmap, the desktop's switcher).
        if (auto keyboard = server_keyboard(p.connection)) {
            // The decoder is switched first because the assignment below frees the map it was
            // pointing to.
            p.decoder.set_keyboard(keyboard.get());
            p.keyboard = std::move(keyboard);
        }
    }
    if (exposed && p.window != XCB_WINDOW_NONE && !xcb_connection_has_error(p.connection)) {
        upload_last_frame();
        ++p.repaints;
    }
    xcb_flush(p.connection);
    // False means the connection is lost. A destroyed window alone still gives true.
    return !xcb_connection_has_error(p.connection);
}

std::expected<gui::RawInput, ChildWindowError> ChildWindow::gather_input(float scale) {
    if (auto checked = check(); !checked) return std::unexpected(checked.error());
    // Time since the window opened, from a clock that never runs backwards even when the system
    // time is changed.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - parts_->created).count();
    // A collapsed window is passed on as 1 by 1, so no zero side reaches the input.
    auto raw = build_window_raw_input(parts_->input, std::max<std::uint32_t>(parts_->width, 1),
                                      std::max<std::uint32_t>(parts_->height, 1), scale, seconds);
    if (!raw) return std::unexpected(error(ChildWindowErrorKind::InvalidScale, "Invalid scale"));
    return std::move(*raw);
}

}  // namespace player_kit::vst::x11
