/*
 * Talks to the X server over the connection SDL already holds for a window. x11_of guards that
 * path: for a null window or a video driver other than X11 it yields nothing, and its callers turn
 * that into 0, false or nullopt before any Xlib call. ewmh_direction supplies the number that
 * begin_window_manager_drag puts into its message. read_xft_dpi stands apart: it opens and closes
 * a connection of its own, so it needs no window.
 */
#include "x11_window.hpp"

#include <cstring>

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace gui::sdl {
namespace {

struct X11Window {
    Display* display = nullptr;
    Window window = 0;
};

std::optional<X11Window> x11_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own before filling the struct, so it has to be set before
    // the call below.
    SDL_VERSION(&info.version);
    // The subsystem is tested last because info.info is a union: its x11 member means something
    // only under X11.
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return X11Window{info.info.x11.display, info.info.x11.window};
}

}  // namespace

std::uint64_t x11_window_id(SDL_Window* window) {
    const auto x = x11_of(window);
    return x ? std::uint64_t{x->window} : 0;
}

// The numbers run clockwise from the top left corner, so East is 3 and West is 7; a command that
// is not a resize gives 8 whatever its edge holds.
int ewmh_direction(const ViewportCommand& command) {
    if (command.kind != ViewportCommand::Kind::BeginResize) return 8;  // _NET_WM_MOVERESIZE_MOVE
    switch (command.edge) {
        case ResizeEdge::NorthWest: return 0;
        case ResizeEdge::North: return 1;
        case ResizeEdge::NorthEast: return 2;
        case ResizeEdge::East: return 3;
        case ResizeEdge::SouthEast: return 4;
        case ResizeEdge::South: return 5;
        case ResizeEdge::SouthWest: return 6;
        case ResizeEdge::West: return 7;
    }
    return 8;
}

bool window_manager_moves_windows(SDL_Window* window) {
    auto x = x11_of(window);
    if (!x) return false;
    // True asks only for atoms that already exist. None means no client has ever interned the
    // name, so no window manager can have listed it.
    Atom supported = XInternAtom(x->display, "_NET_SUPPORTED", True);
    Atom moveresize = XInternAtom(x->display, "_NET_WM_MOVERESIZE", True);
    if (supported == None || moveresize == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // The length counts 32-bit units, so up to 4096 atoms are read. Xlib hands format 32 data back
    // as an array of longs, even where a long has 64 bits, which is why the cast to Atom fits.
    if (XGetWindowProperty(x->display, DefaultRootWindow(x->display), supported, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == moveresize;
    }
    // Freed outside the branch above, since Xlib may also return a buffer of another format.
    if (data) XFree(data);
    return found;
}

bool begin_window_manager_drag(SDL_Window* window, int x_root, int y_root, int direction) {
    auto x = x11_of(window);
    if (!x) return false;
    // The window manager grabs the pointer itself: ours must be gone first.
    SDL_CaptureMouse(SDL_FALSE);
    XUngrabPointer(x->display, CurrentTime);
    XFlush(x->display);
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x->window;
    ev.xclient.message_type = XInternAtom(x->display, "_NET_WM_MOVERESIZE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = x_root;
    ev.xclient.data.l[1] = y_root;
    ev.xclient.data.l[2] = direction;
    ev.xclient.data.l[3] = 1;  // button 1
    ev.xclient.data.l[4] = 1;  // from a normal application
    // Window managers select these masks on the root window, so the message goes there and not to
    // our own window. A nonzero status means only that the event was sent, not that a move began.
    Status ok = XSendEvent(x->display, DefaultRootWindow(x->display), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    // The real release goes to the window manager; SDL would keep the button held and swallow
    // the next press as a repeat. A release of our own tells it the button is up.
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(x->display, x->window, &root, &child, &rx, &ry, &wx, &wy, &mask);
    XEvent up;
    std::memset(&up, 0, sizeof up);
    up.xbutton.type = ButtonRelease;
    up.xbutton.display = x->display;
    up.xbutton.window = x->window;
    up.xbutton.root = DefaultRootWindow(x->display);
    up.xbutton.time = CurrentTime;
    up.xbutton.x = wx;
    up.xbutton.y = wy;
    up.xbutton.x_root = rx;
    up.xbutton.y_root = ry;
    // X reports the buttons as they were just before the event, so a release of button 1 still
    // carries its mask.
    up.xbutton.state = Button1Mask;
    up.xbutton.button = Button1;
    up.xbutton.same_screen = True;
    XSendEvent(x->display, x->window, False, ButtonReleaseMask, &up);
    XFlush(x->display);
    return ok != 0;
}

std::optional<GlobalPointer> query_global_pointer(SDL_Window* window) {
    auto x = x11_of(window);
    if (!x) return std::nullopt;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // False means the pointer is on another screen than the window.
    if (!XQueryPointer(x->display, x->window, &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return GlobalPointer{rx, ry, (mask & Button1Mask) != 0};
}

std::optional<std::string> read_xft_dpi() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<std::string> dpi;
    if (const char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value;
        // The value points into the database, so it is copied before the database is destroyed.
        // Its size counts the closing NUL: "96" has size 3 and gives two characters.
        if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
            dpi = std::string(value.addr, value.size > 0 ? value.size - 1 : 0);
        if (db) XrmDestroyDatabase(db);
    }
    XCloseDisplay(display);
    return dpi;
}

}  // namespace gui::sdl
