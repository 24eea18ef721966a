// The editor's child window in a host window of a private Xvfb: what the server shows, the input
// XTEST sends through the decoder, and the refusals that must leave the host running.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player_kit/vst/x11/child_window.hpp"
#include "host_window.hpp"
#include "virtual_display.hpp"

namespace player_kit::vst::x11 {
namespace {

using x11_host::Clock;
using x11_host::HostWindow;
using x11_host::owned;
using x11_host::run;
using x11_host::wait_for_image;

// The multiplier is odd, so within a frame of fewer than 2^24 pixels no two pixels share their low
// 24 bits, and a shifted or swapped row shows up. With seed 7, pixel 0 is 0xFF000007 and pixel 1
// is 0xFF3779B8. Two small seeds that differ give different pixels at every index.
std::vector<std::uint32_t> pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint32_t> pixels(std::size_t{w} * h);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | ((i * 2654435761u + seed) & 0xFFFFFF);
    return pixels;
}

// Clears the top byte, so 0xFF3779B8 becomes 0x003779B8; expected images are compared in this
// form. The argument is a copy, and the caller's frame keeps its alpha.
std::vector<std::uint32_t> opaque_bits(std::vector<std::uint32_t> pixels) {
    for (auto& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

// Drains the child's events until `done` holds or five seconds pass.
bool pump_until(ChildWindow& child, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        // Draining comes before the poll because xcb may already hold events in its own queue,
        // which the socket would not report. An error and a plain false both end the wait at once,
        // and done then gets one last say; the test that ends the server relies on this.
        if (!child.drain_events().value_or(false)) return done();
        if (done()) return true;
        // The 20 ms limit lets done run again even when nothing arrives on the socket. Callers use
        // done to collect events as well, so it must bear being called many times.
        pollfd readable{child.connection_fd(), POLLIN, 0};
        ::poll(&readable, 1, 20);
    }
    return done();
}

// EXPECT does not stop the calling test, so a failed open is reported here and returned as null.
// Each caller has to assert the pointer before using it.
std::unique_ptr<ChildWindow> open_child(const HostWindow& host, std::uint32_t w, std::uint32_t h) {
    auto child = ChildWindow::open(host.id(), w, h);
    EXPECT_TRUE(child) << (child ? "" : child.error().message);
    return child ? std::move(*child) : nullptr;
}

TEST(ChildWindow, ShowsUnderTheHostWindowWithTheFramesPixels) {
    REQUIRE_VIRTUAL_DISPLAY();
    HostWindow host;
    auto child = open_child(host, 64, 48);
    ASSERT_TRUE(child);

    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", child->window_id());
    // xwininfo asks the server from a separate process, so this checks the real window tree and
    // not the child's own record. The singular "1 child:" also rules out a second window under the
    // host.
    const std::string tree = run("xwininfo -children -id " + std::to_string(host.id()));
    EXPECT_NE(tree.find("1 child:"), std::string::npos) << tree;
    EXPECT_NE(tree.find(hex), std::string::npos) << tree;

    auto geometry = owned(xcb_get_geometry_reply(host.connection(),
                                                 xcb_get_geometry(host.connection(), child->window_id()), nullptr));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 64);
    EXPECT_EQ(geometry->height, 48);
    EXPECT_EQ(geometry->depth, host.screen()->root_depth);

    // An array rather than a pointer, so sizeof counts the terminator too: 13 - 1 = 12, the length
    // the request needs.
    const char name[] = "_XEMBED_INFO";
    // The 1 means only-if-exists: the test does not create the atom itself, and gets 0 back if
    // nobody has interned the name.
    auto atom = owned(xcb_intern_atom_reply(host.connection(),
                                            xcb_intern_atom(host.connection(), 1, sizeof name - 1, name), nullptr));
    // The length 2 counts 32-bit units, so at most 8 bytes come back. If the property had another
    // type, the server would send no value bytes, so the length check below covers the type as
    // well.
    auto info = owned(xcb_get_property_reply(
        host.connection(), xcb_get_property(host.connection(), 0, child->window_id(), atom->atom, atom->atom, 0, 2),
        nullptr));
    ASSERT_TRUE(info);
    ASSERT_EQ(xcb_get_property_value_length(info.get()), 8);
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(info.get()));
    EXPECT_EQ(words[0], 0u);  // version
    EXPECT_EQ(words[1], 1u);  // mapped

    const auto frame = pattern(64, 48, 7);
    ASSERT_TRUE(child->present(frame));
    EXPECT_TRUE(wait_for_image(host, child->window_id(), 64, 48, opaque_bits(frame)));
    EXPECT_EQ(child->frames_uploaded(), 1u);
}

TEST(ChildWindow, AnExposureShowsTheLastFrameAgain) {
    REQUIRE_VIRTUAL_DISPLAY();
    HostWindow host;
    auto child = open_child(host, 40, 30);
    ASSERT_TRUE(child);
    const auto frame = pattern(40, 30, 3);
    ASSERT_TRUE(child->present(frame));
    ASSERT_TRUE(wait_for_image(host, child->window_id(), 40, 30, opaque_bits(frame)));
    // Taken once the frame is on screen, so repaints from the first mapping are not mistaken for
    // the one caused below.
    const std::uint64_t repaints = child->repaints();
    // Unmapping the host hides the child with it, and mapping it again makes the server ask for
    // the child's contents anew, without any call on the child itself.
    xcb_unmap_window(host.connection(), host.id());
    xcb_map_window(host.connection(), host.id());
    host.sync();
    EXPECT_TRUE(pump_until(*child, [&] { return child->repaints() > repaints; }));
    EXPECT_TRUE(wait_for_image(host, child->window_id(), 40, 30, opaque_bits(frame)));
    // The repaint has to come from the kept frame: the count of frames handed over stays at one.
    EXPECT_EQ(child->frames_uploaded(), 1u);
}

// A frame that differs from the last one in a band of rows goes up as that band: the rows outside
// it keep what the window showed, and the window's kept frame is the frame given. A frame of
// another size, or one before any whole frame, goes up whole.
TEST(ChildWindow, AFrameChangedInABandOfRowsUploadsThatBand) {
    REQUIRE_VIRTUAL_DISPLAY();
    HostWindow host;
    auto child = open_child(host, 40, 30);
    ASSERT_TRUE(child);
    const auto first = pattern(40, 30, 3);
    ASSERT_TRUE(child->present_rows(first, 10, 12));  // nothing shown yet: the whole frame
    ASSERT_TRUE(wait_for_image(host, child->window_id(), 40, 30, opaque_bits(first)));

    const auto second = pattern(40, 30, 9);  // differs everywhere; only rows 10..19 are sent
    ASSERT_TRUE(child->present_rows(second, 10, 20));
    auto shown = first;
    // The end row is exclusive: rows 10 to 19 are pixels 400 to 799 of 1200. The rest of the
    // expected image stays as in the first frame.
    std::copy(second.begin() + 10 * 40, second.begin() + 20 * 40, shown.begin() + 10 * 40);
    EXPECT_TRUE(wait_for_image(host, child->window_id(), 40, 30, opaque_bits(shown)));
    // The kept frame is compared with the merged image and not with the second frame, so rows 0 to
    // 9 and 20 to 29 must still hold the first frame's pixels.
    EXPECT_TRUE(std::ranges::equal(child->last_frame(), shown));
    ASSERT_TRUE(child->present_rows(second, 5, 5));  // nothing changed
    // An empty band succeeds and still counts: the whole frame is 1, the band is 2 and the empty
    // call is 3.
    EXPECT_EQ(child->frames_uploaded(), 3u);

    ASSERT_TRUE(child->resize(20, 30));
    const auto narrow = pattern(20, 30, 4);
    // The band names only row 0, but the last frame was 40 pixels wide and this one is 20, so all
    // 30 rows are expected on screen.
    ASSERT_TRUE(child->present_rows(narrow, 0, 1));
    EXPECT_TRUE(wait_for_image(host, child->window_id(), 20, 30, opaque_bits(narrow)));
}

// A parent of a given depth and visual class, as a compositing host's ARGB window is.
xcb_window_t parent_with_visual(HostWindow& host, std::uint8_t depth, std::uint8_t visual_class) {
    xcb_connection_t* c = host.connection();
    // Takes the first visual that matches both depth and class. If the screen offers none, the
    // result is 0, which is no valid window id, and callers assert against it.
    for (auto d = xcb_screen_allowed_depths_iterator(host.screen()); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->_class != visual_class) continue;
            // A window whose visual differs from its parent's cannot inherit the parent's
            // colormap, and the server would answer the creation with a match error. It therefore
            // gets a colormap made for its own visual.
            const xcb_colormap_t colormap = xcb_generate_id(c);
            xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, host.screen()->root, v.data->visual_id);
            const xcb_window_t window = xcb_generate_id(c);
            // The values must follow the order of the mask bits from low to high: background
            // pixel, border pixel, colormap. The border pixel is given because a border inherited
            // from a parent of another depth is a match error too.
            const std::uint32_t values[] = {0, 0, colormap};
            xcb_create_window(c, depth, window, host.id(), 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              v.data->visual_id, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
            xcb_map_window(c, window);
            // The child opens on a connection of its own, and the server keeps no order between
            // connections, so the new window has to exist before its id is handed out.
            host.sync();
            return window;
        }
    }
    return 0;
}

TEST(ChildWindow, TakesTheParentsArgbVisualAndRefusesADirectColourOne) {
    REQUIRE_VIRTUAL_DISPLAY();
    HostWindow host;
    const xcb_window_t argb = parent_with_visual(host, 32, XCB_VISUAL_CLASS_TRUE_COLOR);
    ASSERT_NE(argb, 0u) << "Xvfb offers a 32-bit TrueColor visual";
    auto child = ChildWindow::open(argb, 32, 16);
    ASSERT_TRUE(child) << child.error().message;
    auto geometry = owned(xcb_get_geometry_reply(host.connection(),
                                                 xcb_get_geometry(host.connection(), (*child)->window_id()), nullptr));
    EXPECT_EQ(geometry->depth, 32);
    const auto frame = pattern(32, 16, 5);
    ASSERT_TRUE((*child)->present(frame));
    EXPECT_TRUE(wait_for_image(host, (*child)->window_id(), 32, 16, opaque_bits(frame)));

    const xcb_window_t direct = parent_with_visual(host, 24, XCB_VISUAL_CLASS_DIRECT_COLOR);
    ASSERT_NE(direct, 0u);
    // The parent is a real window and the size is acceptable, so the visual class is the one thing
    // left to refuse.
    auto refused = ChildWindow::open(direct, 32, 16);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ChildWindowErrorKind::UnsupportedVisual);
}

TEST(ChildWindow, ResizeFollowsAndAFrameOfTheOldSizeIsRefused) {
    REQUIRE_VIRTUAL_DISPLAY();
    HostWindow host;
    auto child = open_child(host, 40, 30);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->resize(100, 80));
    // The frame has 1200 pixels where the window now needs 8000. The refusal must come before
    // anything is sent, which the upload count of 0 confirms.
    const auto stale = child->present(pattern(40, 30, 1));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().kind, ChildWindowErrorKind::FrameSizeMismatch);
    EXPECT_EQ(child->frames_uploaded(), 0u);
    // 9000 is over the largest side, and a refused resize must leave the size from the last good
    // one, 100 by 80.
    EXPECT_EQ(child->resize(9000, 10).error().kind, ChildWindowErrorKind::InvalidSize);
    EXPECT_EQ(child->size(), (std::pair<std::uint32_t, std::uint32_t>{100, 80}));

    ASSERT_TRUE(child->resize(0, 80));  // one pixel wide, and a frame of nothing is no upload
    // An empty frame matches the size exactly, as 0 * 80 is 0 pixels, so it is accepted and not
    // treated as a mismatch.
    EXPECT_TRUE(child->present({}));
    host.sync();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::uint16_t width = 0;
    // The resize travels on the child's connection and the question on the host's, so the first
    // answers may still show the old width; hence the loop. A missing reply counts as width 0 and
    // is asked again.
    while (width != 1 && Clock::now() < deadline) {
        child->drain_events();
        auto g = owned(xcb_get_geometry_reply(host.connection(),
                                              xcb_get_geometry(host.connection(), child->window_id()), nullptr));
        width = g ? g->width : 0;
    }
    EXPECT_EQ(width, 1);
    // X does not allow a window of zero width, so the server holds 1 while the child goes on
    // reporting the size it was asked for.
    EXPECT_EQ(child->size(), (std::pair<std::uint32_t, std::uint32_t>{0, 80}));
}

TEST(ChildWindow, RefusalsLeaveTheProcessRunning) {
    REQUIRE_VIRTUAL_DISPLAY();
    HostWindow host;
    struct Case {
        const char* what;
        std::uintptr_t parent;
        std::uint32_t width, height;
        const char* display;
        ChildWindowErrorKind kind;
    };
    // The rows separate the checks. In the row that is too wide for an XID, the low 32 bits are
    // all zero, so the value has to be judged before narrowing. 5000 by 4000 passes the limit on
    // each side, but its 20,000,000 pixels are refused.
    const Case cases[] = {
        {"null parent", 0, 10, 10, nullptr, ChildWindowErrorKind::InvalidParent},
        {"bogus XID", 0x1FFFFF0, 10, 10, nullptr, ChildWindowErrorKind::InvalidParent},
        {"wider than an XID", std::uintptr_t{1} << 40, 10, 10, nullptr, ChildWindowErrorKind::InvalidParent},
        {"no server", host.id(), 10, 10, ":9999", ChildWindowErrorKind::NoDisplay},
        {"8193 wide", host.id(), 8193, 10, nullptr, ChildWindowErrorKind::InvalidSize},
        {"too many pixels", host.id(), 5000, 4000, nullptr, ChildWindowErrorKind::InvalidSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = ChildWindow::open(c.parent, c.width, c.height, c.display);
        // ASSERT leaves the whole test, so the first row that opens by mistake hides the rows
        // after it; the trace names the row.
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().kind, c.kind);
    }

    // An input-only parent has no visual our pixels could be shown in.
    const xcb_window_t input_only = xcb_generate_id(host.connection());
    // The protocol wants depth 0 and border 0 for an input-only window; with other values the
    // creation itself would fail and the parent would not exist.
    xcb_create_window(host.connection(), 0, input_only, host.id(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    host.sync();
    auto refused = ChildWindow::open(input_only, 10, 10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ChildWindowErrorKind::UnsupportedVisual);

    const char* display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    auto no_display = ChildWindow::open(host.id(), 10, 10);
    ::setenv("DISPLAY", display, 1);
    // Asserted only after DISPLAY is set again, because a failing ASSERT returns at once and would
    // leave later tests without a display.
    ASSERT_FALSE(no_display);
    EXPECT_EQ(no_display.error().kind, ChildWindowErrorKind::NoDisplay);
}

TEST(ChildWindow, EveryOperationRefusesAnotherThread) {
    REQUIRE_VIRTUAL_DISPLAY();
    HostWindow host;
    auto child = open_child(host, 20, 20);
    ASSERT_TRUE(child);
    std::vector<ChildWindowErrorKind> kinds;
    // The thread only records the error kinds, and join comes before they are read, so the vector
    // needs no lock and the checks run on the test's own thread.
    std::thread([&] {
        kinds.push_back(child->present(pattern(20, 20, 0)).error().kind);
        kinds.push_back(child->resize(30, 30).error().kind);
        kinds.push_back(child->drain_events().error().kind);
        kinds.push_back(child->gather_input(1.0f).error().kind);
    }).join();
    EXPECT_EQ(kinds, std::vector<ChildWindowErrorKind>(4, ChildWindowErrorKind::WrongThread));
    // The resize to 30 by 30 was refused on the other thread, so the size seen by the owner is
    // unchanged.
    EXPECT_EQ(child->size(), (std::pair<std::uint32_t, std::uint32_t>{20, 20}));
}

// XTEST drives the server's real pointer and keyboard, so the server's keymap, the implicit grab
// and the focus a press sets all take part.
class ChildWindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_VIRTUAL_DISPLAY();
        host_ = std::make_unique<HostWindow>();
        child_ = open_child(*host_, 200, 100);
        ASSERT_TRUE(child_);
        // The pointer starts outside the child, so entering it is seen.
        fake(XCB_MOTION_NOTIFY, 0, 300, 200);
        // Draining decodes what the setup caused and taking the events throws them away, so a test
        // starts with an empty queue.
        child_->drain_events();
        child_->input().take_events();
    }
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        host_->fake(type, detail, x, y);
    }
    // Gathers over several rounds, since each take yields only the events decoded since the last
    // one. It may return more than count, or fewer if the wait times out, and it reports neither.
    std::vector<gui::Event> events_until(std::size_t count) {
        std::vector<gui::Event> seen;
        pump_until(*child_, [&] {
            auto more = child_->input().take_events();
            seen.insert(seen.end(), more.begin(), more.end());
            return seen.size() >= count;
        });
        return seen;
    }

    // Members are destroyed in reverse order, so the child closes before the host window it lives
    // in. Keep the host declared first.
    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<ChildWindow> child_;
};

TEST_F(ChildWindowInput, AClickMovesPressesReleasesAndTakesFocus) {
    fake(XCB_MOTION_NOTIFY, 0, 50, 40);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    std::vector<gui::Event> events;
    pump_until(*child_, [&] {
        auto more = child_->input().take_events();
        events.insert(events.end(), more.begin(), more.end());
        // Waits for focus to be the latest event instead of for a number of events. The comparison
        // below needs both button events to have come before it.
        return !events.empty() && events.back() == gui::Event(gui::WindowFocused{true});
    });
    const gui::PointerButtonEvent press{{50, 40}, gui::PointerButton::Primary, true, {}};
    const gui::PointerButtonEvent release{{50, 40}, gui::PointerButton::Primary, false, {}};
    // Movement and other events are filtered out, so only the content and order of the button
    // events are compared.
    std::vector<gui::Event> buttons;
    bool focused = false;
    for (const auto& e : events) {
        if (std::holds_alternative<gui::PointerButtonEvent>(e)) buttons.push_back(e);
        if (auto* f = std::get_if<gui::WindowFocused>(&e)) focused = f->focused;
    }
    EXPECT_EQ(buttons, (std::vector<gui::Event>{press, release}));
    EXPECT_TRUE(focused);
    // The decoder's focus event is checked against the server's own answer, read over the host's
    // connection.
    auto focus = owned(xcb_get_input_focus_reply(host_->connection(), xcb_get_input_focus(host_->connection()), nullptr));
    EXPECT_EQ(focus->focus, child_->window_id());

    auto raw = child_->gather_input(2.0f);
    ASSERT_TRUE(raw);
    // The scale divides the window's pixels: 200 by 100 at 2.0 is 100 by 50.
    EXPECT_EQ(raw->screen_rect, (gui::Rect{{0, 0}, {100, 50}}));
}

TEST_F(ChildWindowInput, AKeyboardLayoutChosenWhileOpenIsFollowed) {
    fake(XCB_MOTION_NOTIFY, 0, 20, 20);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    // The click gives the child the keyboard focus. The events are taken and dropped here so that
    // the key search below starts after them.
    events_until(5);
    // Sends one press and release and returns the key named by the release; presses are skipped.
    // If no release is decoded within 500 ms the result is empty, which the caller treats as a key
    // to ask for again.
    auto key_of = [&](std::uint8_t keycode) -> std::optional<gui::Key> {
        fake(XCB_KEY_PRESS, keycode);
        fake(XCB_KEY_RELEASE, keycode);
        std::optional<gui::Key> key;
        const auto deadline = Clock::now() + std::chrono::milliseconds(500);
        while (!key && Clock::now() < deadline) {
            child_->drain_events();
            for (const auto& e : child_->input().take_events())
                if (auto* k = std::get_if<gui::KeyEvent>(&e); k && !k->pressed) key = k->key;
            pollfd readable{child_->connection_fd(), POLLIN, 0};
            ::poll(&readable, 1, 20);
        }
        return key;
    };
    // The server switches the core keyboard to XTEST's own device at its first key, which can
    // cost that key; the keys are asked again until the answer settles.
    auto settled_key = [&](std::uint8_t keycode, gui::Key wanted) {
        std::optional<gui::Key> key;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The loop has no body because the condition does the work. An empty answer also differs
        // from the wanted key, so a lost key is retried. The deadline is checked between tries, so
        // the last one can run up to half a second past it.
        while ((key = key_of(keycode)) != wanted && Clock::now() < deadline) {
        }
        return key;
    };
    // 52 is the key left of X on a PC keyboard: Z in the US layout, Y in the German one.
    ASSERT_EQ(settled_key(52, gui::Key::Z), gui::Key::Z);
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    // The same retries cover the time until the child follows the new layout. This is an EXPECT so
    // that the layout is put back below even when it fails.
    EXPECT_EQ(settled_key(52, gui::Key::Y), gui::Key::Y);
    // The layout belongs to the server and not to this window, so whatever uses the display next
    // would otherwise type in German.
    EXPECT_EQ(std::system("setxkbmap us"), 0);
}

TEST_F(ChildWindowInput, KeysArriveThroughTheServersKeymapAndHeldKeysRepeat) {
    fake(XCB_MOTION_NOTIFY, 0, 20, 20);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    events_until(5);
    // 38 is the evdev keycode of the key labelled A. Held, it repeats after the server's delay;
    // with detectable auto-repeat the repeats are presses without releases in between.
    fake(XCB_KEY_PRESS, 38);
    std::vector<gui::KeyEvent> keys;
    std::string text;
    // Shared by both waits, so keys and text keep growing in order across the release.
    auto collect = [&] {
        for (const auto& e : child_->input().take_events()) {
            if (auto* k = std::get_if<gui::KeyEvent>(&e)) keys.push_back(*k);
            if (auto* t = std::get_if<gui::TextEvent>(&e)) text += t->text;
        }
    };
    // Three key events are the first press and two repeats. The release is sent only after them,
    // since it would end the repeating.
    EXPECT_TRUE(pump_until(*child_, [&] { collect(); return keys.size() >= 3; }));
    fake(XCB_KEY_RELEASE, 38);
    EXPECT_TRUE(pump_until(*child_, [&] { collect(); return !keys.empty() && !keys.back().pressed; }));
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys.front(), (gui::KeyEvent{gui::Key::A, true, false, {}}));
    // Skips the first press and the final release; what lies between must be presses marked as
    // repeats. Writing i + 1 on the left avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < keys.size(); ++i)
        EXPECT_EQ(keys[i], (gui::KeyEvent{gui::Key::A, true, true, {}})) << i;
    EXPECT_EQ(keys.back(), (gui::KeyEvent{gui::Key::A, false, false, {}}));
    // Each press types a letter, repeats included, and the release types none: five key events
    // give "aaaa".
    EXPECT_EQ(text, std::string(keys.size() - 1, 'a'));
}

TEST_F(ChildWindowInput, LeavingTheWindowIsPointerGone) {
    fake(XCB_MOTION_NOTIFY, 0, 20, 20);
    // x = 250 lies past the child's width of 200, after a first move inside it, so the pointer
    // really crosses the edge.
    fake(XCB_MOTION_NOTIFY, 0, 250, 20);
    bool gone = false;
    pump_until(*child_, [&] {
        // The flag is or-ed so that a later event in the same batch cannot clear it.
        for (const auto& e : child_->input().take_events()) gone |= std::holds_alternative<gui::PointerGone>(e);
        return gone;
    });
    EXPECT_TRUE(gone);
}

TEST(ChildWindow, TheServerGoingAwayStopsDrawingWithoutACrash) {
    REQUIRE_VIRTUAL_DISPLAY();
    // Copied into a string because the environment changes below, which could leave a pointer from
    // getenv stale. Starting the second display points DISPLAY at it, so its name is read next and
    // ours is then put back.
    const std::string ours = std::getenv("DISPLAY");
    auto second = std::make_unique<x11_tests::VirtualDisplay>();
    const std::string theirs = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ours.c_str(), 1);
    ASSERT_TRUE(second->ready());

    xcb_connection_t* host = xcb_connect(theirs.c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(host)).data;
    const xcb_window_t parent = xcb_generate_id(host);
    xcb_create_window(host, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(host, parent);
    // The reply is of no interest, but waiting for it means the server has handled the creation
    // and mapping before the child looks up the parent from another connection.
    std::free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr));
    // The display is named outright, as DISPLAY points at the first server again and the parent id
    // means nothing there.
    auto child = ChildWindow::open(parent, 50, 50, theirs.c_str());
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE((*child)->present(pattern(50, 50, 0)));

    second.reset();  // the server ends
    EXPECT_TRUE(pump_until(**child, [&] { return !(*child)->connected(); }));
    // The frame has the right size, so the lost connection is the only reason left to refuse it.
    EXPECT_EQ((*child)->present(pattern(50, 50, 1)).error().kind, ChildWindowErrorKind::WindowGone);
    // Losing the server is reported as the value false and not as an error, unlike in present.
    EXPECT_EQ((*child)->drain_events(), false);
    // This resets the unique_ptr inside the result, so the child is destroyed while its server is
    // already gone, and that must not crash either.
    child->reset();
    // A connection that has failed still has to be disconnected to free its memory.
    xcb_disconnect(host);
}

TEST(ChildWindowUpload, RowsPerRequestStayUnderTheLimit) {
    struct Case {
        std::size_t max_bytes;
        std::uint32_t width;
        std::uint32_t rows;
    };
    // Each limit includes the 24-byte request header, and a pixel takes 4 bytes. For the first
    // row, (262140 - 24) / 4320 is 60.67, rounded down to 60. At width 1 the division gives
    // 4194297, which is capped at 8192. A result of 0 means that no row fits into a request.
    const Case cases[] = {
        {262'140, 1080, 60},          // the core protocol's limit: 24 + 60 rows of 4320 bytes
        {16'777'212, 1080, 3883},     // with big requests
        {16'777'212, 1, 8192},        // never more rows than a window has
        {24 + 32'768, 8192, 1},       // exactly one row of the widest window
        {24 + 32'767, 8192, 0},       // not even one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_bytes);
        EXPECT_EQ(rows_per_upload(c.max_bytes, c.width), c.rows);
    }
}

}  // namespace
}  // namespace player_kit::vst::x11
