/*
 * Talks to the X server through xcb to create, show and resize one top-level window and to turn
 * its event stream into a latest size and a close flag. Requests are buffered by xcb, so each
 * operation that must take effect flushes. The owner polls the descriptor and then drains; once
 * the window is reported destroyed, the destructor no longer destroys it.
 */
#include "x11_host_window.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vst3_host {

// Disconnects on destruction, which covers the early returns in create() too: xcb requires even a
// connection in the error state to be disconnected.
struct X11HostWindow::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t delete_window = XCB_ATOM_NONE;
    ~Connection() {
        if (xcb != nullptr) xcb_disconnect(xcb);
    }
};

namespace {

// Waits for the server's reply. The 0 asks for the atom to be created if it does not exist; the
// reply is malloc'd and freed here.
xcb_atom_t intern(xcb_connection_t* xcb, const char* name) {
    auto cookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(xcb, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void set_text(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
    // Format 8 means the length counts bytes, not characters.
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

}  // namespace

std::unique_ptr<X11HostWindow> X11HostWindow::create(const std::string& title,
                                                     std::uint32_t width,
                                                     std::uint32_t height) {
    auto connection = std::make_unique<Connection>();
    connection->xcb = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection->xcb)) return nullptr;
    xcb_connection_t* xcb = connection->xcb;
    const xcb_setup_t* setup = xcb_get_setup(xcb);
    if (setup == nullptr) return nullptr;
    // Points into data owned by the connection, so it is not freed; the first screen is used.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr) return nullptr;

    const xcb_window_t window = xcb_generate_id(xcb);
    // The values must follow the order of the mask bits, back pixel before event mask. Structure
    // events bring the size changes and the destruction that drain_events looks for.
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    auto cookie = xcb_create_window_checked(
        xcb, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // The checked request reports a refusal here, where it would otherwise arrive later among the
    // events.
    if (xcb_generic_error_t* error = xcb_request_check(xcb, cookie)) {
        std::free(error);
        return nullptr;
    }
    set_text(xcb, window, intern(xcb, "_NET_WM_NAME"), intern(xcb, "UTF8_STRING"), title);
    connection->protocols = intern(xcb, "WM_PROTOCOLS");
    connection->delete_window = intern(xcb, "WM_DELETE_WINDOW");
    // Announces WM_DELETE_WINDOW, so the window manager sends a message on close and leaves the
    // decision to the host.
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window, connection->protocols,
                        XCB_ATOM_ATOM, 32, 1, &connection->delete_window);
    xcb_flush(xcb);
    return std::unique_ptr<X11HostWindow>(new X11HostWindow(std::move(connection), window));
}

X11HostWindow::X11HostWindow(std::unique_ptr<Connection> connection, std::uint32_t window)
    : connection_(std::move(connection)), window_(window) {}

// The body runs before `connection_` is released, so the connection is still usable for the last
// request.
X11HostWindow::~X11HostWindow() {
    if (!destroyed_) xcb_destroy_window(connection_->xcb, window_);
    xcb_flush(connection_->xcb);
}

// The connection owns this descriptor; callers may poll it but must not close it.
int X11HostWindow::descriptor() const { return xcb_get_file_descriptor(connection_->xcb); }

void X11HostWindow::show() {
    xcb_map_window(connection_->xcb, window_);
    xcb_flush(connection_->xcb);
}

void X11HostWindow::set_client_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t size[] = {width, height};
    xcb_configure_window(connection_->xcb, window_,
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(connection_->xcb);
}

X11HostWindow::Events X11HostWindow::drain_events() {
    Events events;
    xcb_connection_t* xcb = connection_->xcb;
    while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
        // The mask strips the bit that marks events sent by another client. A client message sent
        // that way arrives as 161 and becomes 33, XCB_CLIENT_MESSAGE.
        switch (event->response_type & 0x7F) {
            case XCB_CONFIGURE_NOTIFY: {
                auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                // Later sizes overwrite earlier ones, so a drag through many sizes yields one
                // resize per drain.
                if (configure->window == window_)
                    events.client_size = std::pair<std::uint32_t, std::uint32_t>{
                        configure->width, configure->height};
                break;
            }
            case XCB_DESTROY_NOTIFY:
                if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window_) {
                    destroyed_ = true;
                    events.close = true;
                }
                break;
            case XCB_CLIENT_MESSAGE: {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == connection_->protocols &&
                    message->data.data32[0] == connection_->delete_window)
                    events.close = true;
                break;
            }
            default:
                break;
        }
        std::free(event);
    }
    // A broken connection yields no more events, so it is turned into a close request here.
    if (xcb_connection_has_error(xcb)) events.close = true;
    return events;
}

}  // namespace vst3_host
