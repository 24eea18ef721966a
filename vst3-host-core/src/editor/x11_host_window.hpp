// The editor window's X11 layer: a top-level window on a connection of its own, used only by the
// thread that made it. Decorations belong to the window manager; closing comes as the
// WM_DELETE_WINDOW message or the window's destruction.
//
//   auto window = X11HostWindow::create("Test Double", 960, 600);   // none without a display
//   window->show();
//   poll(window->descriptor(), ...);
//   auto events = window->drain_events();   // new client size, close asked
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vst3_host {

class X11HostWindow {
public:
    struct Events {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> client_size;  // the latest
        bool close = false;  // WM_DELETE_WINDOW, destruction, or a broken connection
    };

    // Connects to $DISPLAY and creates (without mapping) a window with this client size and
    // title (_NET_WM_NAME, UTF-8); none when either fails.
    static std::unique_ptr<X11HostWindow> create(const std::string& title, std::uint32_t width,
                                                 std::uint32_t height);
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    std::uint32_t id() const { return window_; }
    int descriptor() const;
    void show();
    void set_client_size(std::uint32_t width, std::uint32_t height);
    // Reads every event the connection holds, without waiting.
    Events drain_events();

private:
    struct Connection;
    X11HostWindow(std::unique_ptr<Connection> connection, std::uint32_t window);

    std::unique_ptr<Connection> connection_;
    std::uint32_t window_ = 0;
    bool destroyed_ = false;
};

}  // namespace vst3_host
