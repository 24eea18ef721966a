// Tessaly's editor in the program's own X11 editor window, in a private Xvfb: the module draws
// into a child of the host's window, a second client reads the same pixels the frame-surface
// road delivers (red and blue swapped), and a window manager's resize reaches the child.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "tessaly_insert.hpp"
#include "virtual_display.hpp"
#include "vst3_host/editor/editor_window.hpp"
#include "vst3_host/editor/embedded_editor.hpp"

namespace {

using namespace vst3_host;
using Clock = std::chrono::steady_clock;

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* value) {
    return {value, &std::free};
}

struct Instance {
    ModuleRegistry registry;
    std::optional<HostedInsert> insert{tessaly_tests::load_tessaly_insert(registry)};
};

// A second client of the server, as a screenshot tool or a window manager is.
struct Observer {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ~Observer() { xcb_disconnect(c); }
    std::uint32_t only_child(std::uint32_t window) {
        auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || xcb_query_tree_children_length(tree.get()) != 1) return 0;
        return xcb_query_tree_children(tree.get())[0];
    }
    std::pair<std::uint16_t, std::uint16_t> size(std::uint32_t window) {
        auto g = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        return g ? std::pair<std::uint16_t, std::uint16_t>{g->width, g->height} : std::pair<std::uint16_t, std::uint16_t>{};
    }
    std::vector<std::uint32_t> image(std::uint32_t window, std::uint16_t w, std::uint16_t h) {
        auto reply = owned(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr));
        if (!reply) return {};
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
        std::vector<std::uint32_t> pixels(data, data + std::size_t{w} * h);
        for (auto& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
};

template <typename Done>
bool within(std::chrono::seconds limit, Done done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(TessalyEditorWindow, ShowsTheEditorInTheHostsWindowAndFollowsItsSize) {
    REQUIRE_VIRTUAL_DISPLAY();
    Instance embedded_instance;
    auto embedded = open_embedded_editor(*embedded_instance.insert, 1.0f, {});
    ASSERT_TRUE(embedded) << embedded.error().message;
    std::uint64_t seen = 0;
    std::optional<EmbeddedFrame> reference;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
        if (auto frame = poll_embedded_frame(**embedded, seen)) reference = std::move(frame);
        return reference.has_value();
    }));
    ASSERT_EQ(reference->width, 1080u);
    ASSERT_EQ(reference->height, 670u);
    std::vector<std::uint32_t> expected(1080u * 670u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint8_t* rgba = &reference->pixels[i * 4];
        expected[i] = (std::uint32_t{rgba[0]} << 16) | (std::uint32_t{rgba[1]} << 8) | rgba[2];
    }
    close_embedded_editor(**embedded);

    Instance instance;
    auto window = open_editor_window(*instance.insert, {.title = "Tessaly"});
    ASSERT_TRUE(window) << window.error().message;
    Observer observer;
    std::uint32_t child = 0;
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return (child = observer.only_child((*window)->window_id())) != 0; }));
    EXPECT_EQ(observer.size(child), (std::pair<std::uint16_t, std::uint16_t>{1080, 670}));
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return observer.image(child, 1080, 670) == expected; }));

    // What a window manager does to a top-level window the user drags larger.
    const std::uint32_t size[] = {1200, 760};
    xcb_configure_window(observer.c, (*window)->window_id(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(observer.c);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        return observer.size(child) == std::pair<std::uint16_t, std::uint16_t>{1200, 760};
    }));
    // The next frame fills the new size: the corner the old frame did not cover (the window's
    // black until then) is drawn.
    const std::uint32_t black = 0;
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        const auto corner = observer.image(child, 1200, 760);
        return !corner.empty() && corner.back() != black;
    }));
    EXPECT_TRUE((*window)->alive());
}

}  // namespace
