// The editor window on the test double's X11 view, in a private Xvfb: the window's size from the
// view, the scale, resizes both ways, the colour the view paints into it, the view's timer and
// descriptor running on the editor thread, and the ways the window ends.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "editor_double.hpp"
#include "virtual_display.hpp"
#include "vst3_host/editor/editor_window.hpp"

namespace {

using namespace vst3_host;
using namespace editor_double;

// A second connection, as a window manager or a screenshot tool would have.
class Observer {
public:
    // A null display name makes xcb use DISPLAY, so the observer reaches the same server as the
    // editor. Window ids are valid across the whole server, which lets this connection query
    // windows it did not create.
    Observer() : xcb_(xcb_connect(nullptr, nullptr)) {}
    ~Observer() { xcb_disconnect(xcb_); }

    // Asks the server for the real geometry instead of trusting the editor's own record. A window
    // that no longer exists gives a null reply, so the tests read nullopt as "destroyed". Replies
    // are allocated by xcb and must be freed by the caller.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size(std::uint32_t window) {
        auto* reply = xcb_get_geometry_reply(xcb_, xcb_get_geometry(xcb_, window), nullptr);
        if (reply == nullptr) return std::nullopt;
        std::pair<std::uint32_t, std::uint32_t> size{reply->width, reply->height};
        std::free(reply);
        return size;
    }

    // Fetches a 1 by 1 image with all planes and drops the top byte, which carries no colour, so
    // the result compares directly with an RGB value. With fewer than 4 bytes of data the value
    // stays 0; with no reply at all it is nullopt.
    std::optional<std::uint32_t> pixel(std::uint32_t window, std::int16_t x, std::int16_t y) {
        auto* reply = xcb_get_image_reply(
            xcb_, xcb_get_image(xcb_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u),
            nullptr);
        if (reply == nullptr) return std::nullopt;
        std::uint32_t value = 0;
        if (xcb_get_image_data_length(reply) >= 4)
            std::memcpy(&value, xcb_get_image_data(reply), 4);
        std::free(reply);
        return value & 0x00FFFFFF;
    }

    // The length 64 counts 32-bit units, so up to 256 bytes of title are read. The value has no
    // terminating zero, hence the explicit length when the string is built.
    std::string title(std::uint32_t window) {
        auto* reply = xcb_get_property_reply(
            xcb_, xcb_get_property(xcb_, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 64),
            nullptr);
        if (reply == nullptr) return {};
        std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                         xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }

    // What a window manager sends when the user clicks the close button.
    void ask_to_close(std::uint32_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, which is the editor. No reply is awaited here, so without the flush the request
        // could stay in the output buffer.
        xcb_send_event(xcb_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(xcb_);
    }

private:
    // The 0 asks the server to create the atom when it does not exist yet. On a failed request the
    // result is XCB_ATOM_NONE, and freeing the null reply does nothing.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        xcb_atom_t value = XCB_ATOM_NONE;
        if (reply != nullptr) value = reply->atom;
        std::free(reply);
        return value;
    }

    xcb_connection_t* xcb_;
};

// Records a failure with its message and returns null, so each test follows up with
// ASSERT_TRUE(window) before using the pointer.
std::unique_ptr<EditorWindow> open_on(const HostedInsert& insert, float scale = 1.0f) {
    auto window = open_editor_window(insert, {.title = "Test Double \u00e9", .content_scale = scale});
    EXPECT_TRUE(window) << window.error().message;
    return window ? std::move(*window) : nullptr;
}

int count(const Calls& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

TEST(EditorWindow, ClientSizeComesFromTheViewClamped) {
    REQUIRE_VIRTUAL_DISPLAY();
    struct Case {
        std::optional<std::pair<std::int32_t, std::int32_t>> size;
        std::pair<std::uint32_t, std::uint32_t> window;
    };
    // Width and height are clamped separately: in the second case 100 is raised to 320 while 5000
    // is cut to 2160. The third lies inside the limits and passes unchanged, and a view that gives
    // no size gets 960 by 600.
    const Case cases[] = {
        {std::nullopt, {960, 600}},  // getSize fails
        {{{100, 5000}}, {320, 2160}},
        {{{700, 500}}, {700, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.first);
        auto insert = insert_with_view({.run_loop_users = false, .size = c.size});
        auto window = open_on(insert);
        ASSERT_TRUE(window);
        Observer observer;
        EXPECT_EQ(observer.size(window->window_id()), c.window);
        EXPECT_EQ(observer.title(window->window_id()), "Test Double \u00e9");
    }
}

TEST(EditorWindow, ScaleIsClampedAndOnlySentToViewsThatTakeIt) {
    REQUIRE_VIRTUAL_DISPLAY();
    {
        // The requested 6 is cut to 4 and sent exactly once. The inner block ends the first
        // window, and then its insert, before the second pair is made.
        auto insert = insert_with_view({.run_loop_users = false});
        auto window = open_on(insert, 6.0f);
        ASSERT_TRUE(window);
        EXPECT_EQ(count(view_calls(), "view setContentScaleFactor(4)"), 1);
    }
    auto insert = insert_with_view({.content_scale = false, .run_loop_users = false});
    auto window = open_on(insert, 2.0f);
    ASSERT_TRUE(window);
    // Checks the name's prefix and not one full call, so a scale sent with any value would fail.
    for (const auto& call : view_calls()) EXPECT_FALSE(call.starts_with("view setContentScale"));
}

TEST(EditorWindow, ShowsTheViewsColourAndRunsItsRunLoopOnTheEditorThread) {
    REQUIRE_VIRTUAL_DISPLAY();
    auto insert = insert_with_view({.colour = 0x00336699});
    auto window = open_on(insert);
    ASSERT_TRUE(window);
    Observer observer;
    // Painting happens on another thread, after the window has been opened, so the pixel is polled
    // until the colour arrives.
    EXPECT_TRUE(eventually([&] { return observer.pixel(window->window_id(), 10, 10) == 0x336699u; }));
    EXPECT_TRUE(eventually([&] {
        const auto seen = recorder::view_observations();
        return seen.timer_calls >= 3 && seen.descriptor_calls >= 1;
    }));
    // The window goes first, then the observations are read again for the checks below. Each
    // thread list must hold just "vst3-editor", so a single callback recorded under another thread
    // name fails the test.
    window.reset();
    const auto seen = recorder::view_observations();
    EXPECT_EQ(seen.timer_threads, (std::vector<std::string>{"vst3-editor"}));
    EXPECT_EQ(seen.descriptor_threads, (std::vector<std::string>{"vst3-editor"}));
    EXPECT_FALSE(seen.attached_without_run_loop);
}

TEST(EditorWindow, TheViewsResizeRequestResizesTheWindowAndComesBackAsOnSize) {
    REQUIRE_VIRTUAL_DISPLAY();
    auto insert = insert_with_view({});
    auto window = open_on(insert);
    ASSERT_TRUE(window);
    Observer observer;
    // Makes the view itself ask for a new size, as opposed to the host resizing it. The window's
    // geometry and the onSize record can change at different moments, so each is polled on its
    // own.
    recorder::cue_view_resize(500, 400);
    EXPECT_TRUE(eventually([&] { return observer.size(window->window_id()) == std::pair(500u, 400u); }));
    EXPECT_TRUE(eventually([&] { return count(view_calls(), "view onSize(0, 0, 500, 400)") == 2; }));
}

TEST(EditorWindow, AWindowManagersCloseTearsDownWithoutTheOwner) {
    REQUIRE_VIRTUAL_DISPLAY();
    auto insert = insert_with_view({});
    auto window = open_on(insert);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->alive());
    Observer observer;
    observer.ask_to_close(window->window_id());
    ASSERT_TRUE(eventually([&] { return !window->alive(); }));
    Calls calls = view_calls();
    ASSERT_GE(calls.size(), 3u);
    // Compares only the end of the transcript, since opening the window recorded calls too. The
    // view is removed, loses its frame and is released, in that order.
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{"view removed", "view setFrame(null)", "view release"}));
    EXPECT_FALSE(observer.size(window->window_id()));  // destroyed
    close_editor_window(*window);  // the thread already ended: returns after the join
    // Closing again, when the window has already been closed, must also return.
    close_editor_window(*window);
}

TEST(EditorWindow, ClosingByTheOwnerRemovesTheViewBeforeTheWindowGoes) {
    REQUIRE_VIRTUAL_DISPLAY();
    auto insert = insert_with_view({});
    auto window = open_on(insert);
    ASSERT_TRUE(window);
    // The id is kept from before the close, because the last check asks the server about that
    // window afterwards.
    const auto id = window->window_id();
    // Discards the calls made while opening, so the teardown can be compared as the complete
    // transcript.
    clear_calls();
    close_editor_window(*window);
    EXPECT_FALSE(window->alive());
    EXPECT_EQ(view_calls(), (Calls{"view removed", "view setFrame(null)", "view release"}));
    EXPECT_FALSE(Observer().size(id));
}

TEST(EditorWindow, RefusalsNameWhatFailed) {
    REQUIRE_VIRTUAL_DISPLAY();
    struct Case {
        recorder::ViewSwitches view;
        std::map<std::string, std::int32_t> results;
        std::string message;
    };
    // Each case stops the opening at a later step: no view, a view without X11 support, then a
    // view that refuses to attach. The status 1 in the last message is kResultFalse.
    const Case cases[] = {
        {{}, {{"createView", vst3_abi::kResultFalse}},
         "plugin editor unavailable: plugin does not provide a native editor view"},
        {{.x11 = false}, {},
         "plugin editor unavailable: plugin view does not support X11EmbedWindowID"},
        {{}, {{"attached", vst3_abi::kResultFalse}},
         "VST3 ABI call `IPlugView::attached` failed with status 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto insert = insert_with_view(c.view, {.results = c.results});
        auto window = open_editor_window(insert, {.title = "x"});
        ASSERT_FALSE(window);
        EXPECT_EQ(window.error().message, c.message);
        // When createView fails there is no view to give back. In the other cases a view was
        // obtained, and its release must be the last call even though no window came of it.
        if (!c.results.contains("createView")) {
            EXPECT_EQ(view_calls().back(), "view release");
        }
    }
}

TEST(EditorWindow, WithoutADisplayTheWindowCannotBeCreated) {
    REQUIRE_VIRTUAL_DISPLAY();
    auto insert = insert_with_view({});
    // Copies the value into a string, because setenv() may overwrite the storage that getenv()
    // points to.
    const std::string display = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ":99999", 1);
    auto window = open_editor_window(insert, {.title = "x"});
    ::setenv("DISPLAY", display.c_str(), 1);
    // DISPLAY is restored before this check: a failed ASSERT returns at once and would otherwise
    // leave the later tests without a usable display.
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message,
              "plugin editor unavailable: could not create X11 host window");
    // With no window there is no parent to embed into, so the view must never be attached.
    EXPECT_EQ(count(view_calls(), "view attached(X11EmbedWindowID)"), 0);
}

}  // namespace
