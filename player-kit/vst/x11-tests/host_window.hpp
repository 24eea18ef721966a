// The host's side of the editor window tests: a top-level window on the host's own connection,
// as any Linux host makes one, and the checks a test makes of what the server shows.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace x11_host {

using Clock = std::chrono::steady_clock;

// Takes ownership of a reply that XCB allocated with malloc, so it is freed with free and not
// delete. A null reply makes an empty pointer, which callers can test.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* value) {
    return {value, &std::free};
}

// Returns what the command wrote to standard output. The exit status is dropped, and a pipe that
// cannot be opened gives an empty string.
inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // A line longer than 511 characters arrives in several pieces, which the appending joins
        // again.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class HostWindow {
public:
    explicit HostWindow(std::uint16_t width = 320, std::uint16_t height = 240) {
        connection_ = xcb_connect(nullptr, nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen_->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, width,
                          height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection_, window_);
        // The round trip makes sure the server has handled the create and map requests before a
        // test uses the window id.
        sync();
    }
    ~HostWindow() {
        xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    // Synthetic input through XTEST, at root coordinates (the host window sits at 0, 0).
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, screen_->root, x, y, 0);
        sync();
    }
    // A server handles one connection's requests in order, so once this reply arrives every
    // earlier request has been processed. The reply itself is of no interest and is only freed.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t id() const { return window_; }
    const xcb_screen_t* screen() const { return screen_; }

    // Reads the top-left w by h pixels as the server holds them, row by row. An error reply, as
    // for an unmapped window, gives an empty vector.
    std::vector<std::uint32_t> image(xcb_window_t window, std::uint16_t w, std::uint16_t h) {
        auto reply = owned(xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u),
            nullptr));
        if (!reply) return {};
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
        // Counts on four bytes per pixel, which leaves no padding between rows: 320 by 240 gives
        // 76800 values.
        std::vector<std::uint32_t> pixels(data, data + std::size_t{w} * h);
        for (auto& p : pixels) p &= 0xFFFFFF;  // depth 24: the fourth byte is padding
        return pixels;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
};

// Reads the window again until it matches exactly or five seconds pass. The expected pixels need a
// clear top byte, since image() masks it off.
inline bool wait_for_image(HostWindow& host, xcb_window_t window, std::uint16_t w, std::uint16_t h,
                    const std::vector<std::uint32_t>& expected) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (host.image(window, w, h) == expected) return true;
        // poll ignores a negative descriptor, so this is just a 10 ms pause between reads.
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 10);
    }
    return false;
}

}  // namespace x11_host
