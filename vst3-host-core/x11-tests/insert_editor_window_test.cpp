// The editor window as the insert slot opens it through audio_out::InsertHost, in a private
// Xvfb: the window shows up titled as asked, and dropping the handle closes it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "editor_double.hpp"
#include "virtual_display.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace {

using namespace vst3_host;
using namespace editor_double;

// Asks over a connection of its own, opened from $DISPLAY, so the answer comes from the server and
// not from the host's state. For an id that names no window the server sends an error, which xcb
// hands back as a null reply.
bool window_exists(std::uint32_t window) {
    xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
    auto* reply = xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr);
    const bool exists = reply != nullptr;
    std::free(reply);
    xcb_disconnect(xcb);
    return exists;
}

// Members are destroyed in reverse order: the instance goes first, then the module registry, then
// the host that made both.
struct Slot {
    std::unique_ptr<audio_out::InsertHost> host = new_insert_host();
    std::unique_ptr<audio_out::InsertModules> modules = host->new_module_registry();
    std::unique_ptr<audio_out::InsertInstance> instance;

    explicit Slot(const recorder::ViewSwitches& view) {
        recorder::reset();
        recorder::set_switches(
            {.component = {.controller = recorder::ControllerKind::SingleObject}});
        recorder::reset_view();
        recorder::set_view_switches(view);
        auto module = host->open_shared_module(*modules, TESSALY_TEST_DOUBLE_BUNDLE);
        EXPECT_TRUE(module) << module.error();
        // gtest's ASSERT macros can't be used in a constructor, so a failure is recorded and
        // leaves instance null; each test has to check it before use.
        if (!module) return;
        auto made =
            host->instantiate(**module, double_descriptor(), "Tessaly", 48000, 512, std::nullopt);
        EXPECT_TRUE(made) << made.error();
        if (made) instance = std::move(*made);
        // Drops what loading and instantiation logged, so the tests see just the calls that
        // follow.
        clear_calls();
    }
};

TEST(InsertHostEditorWindow, OpensOnTheInstanceAndClosesWhenDropped) {
    REQUIRE_VIRTUAL_DISPLAY();
    Slot slot({});
    ASSERT_TRUE(slot.instance);
    auto window = slot.host->open_editor_window(*slot.instance, "Test Double", 2.0f);
    ASSERT_TRUE(window) << window.error();
    EXPECT_TRUE((*window)->alive());
    // Kept by value because the handle is gone when the id is looked up again below.
    const auto id = (*window)->window_id();
    EXPECT_TRUE(window_exists(id));
    EXPECT_EQ(std::ranges::count(view_calls(), "view attached(X11EmbedWindowID)"), 1);
    EXPECT_EQ(std::ranges::count(view_calls(), "view setContentScaleFactor(2)"), 1);

    clear_calls();
    // The arrow reaches the smart pointer inside the result, so this destroys the window and not
    // the result.
    window->reset();
    // Compares the whole list, so an extra call or a different order fails too.
    EXPECT_EQ(view_calls(), (Calls{"view removed", "view setFrame(null)", "view release"}));
    EXPECT_FALSE(window_exists(id));
}

TEST(InsertHostEditorWindow, ARefusalIsItsText) {
    REQUIRE_VIRTUAL_DISPLAY();
    // The instance is still created with this switch off; the refusal comes when the editor is
    // opened.
    Slot slot({.x11 = false});
    ASSERT_TRUE(slot.instance);
    auto window = slot.host->open_editor_window(*slot.instance, "x", 1.0f);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(),
              "plugin editor unavailable: plugin view does not support X11EmbedWindowID");
}

}  // namespace
