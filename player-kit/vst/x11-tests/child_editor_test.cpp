// The plug-in's editor view on the X11 road inside a mini-host: a top-level window, a plug frame
// and a run loop that polls the descriptors and fires the timers the view registers, all on the
// test's thread as a host's UI thread would.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor_fakes.hpp"
#include "fake_handler.hpp"
#include "host_fakes.hpp"
#include "host_window.hpp"
#include "player_kit/vst/editor_view.hpp"
#include "player_kit/vst/host_link.hpp"
#include "player_kit/vst/x11/child_editor.hpp"
#include "virtual_display.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst::x11 {
namespace {

// A point's whole window pixel at scale 1.
std::int16_t px(float v) { return static_cast<std::int16_t>(std::lround(v)); }

using namespace vst3_abi;
using testing_support::StripPoints;
using testing_support::strip_points;
using x11_host::Clock;
using x11_host::HostWindow;
using x11_host::owned;

// Runs the plug-in's editor against a virtual X display and checks what a host would see: the
// child window, its pixels, the edits reported and the registrations left behind. MiniHostFrame
// stands for the host's frame and run loop, and callbacks for descriptors and timers happen only
// inside its turn(). EditorHost ties a running instance, a host window and such a frame to one
// view. A typical test attaches the view, injects pointer input or calls the view, and then turns
// the loop until the effect shows. Such effects are waited for because the server handles the two
// connections independently.
class MiniHostFrame final : public IPlugFrame, public IRunLoop {
public:
    // With false the object still answers as a plug frame but denies having a run loop, which
    // AttachRefusals needs.
    explicit MiniHostFrame(bool offers_run_loop = true) : offers_run_loop_(offers_run_loop) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        *obj = nullptr;
        // Both base interfaces bring their own FUnknown, so a request for it has to be answered
        // through one fixed base, here IPlugFrame. A refused request leaves a null pointer and
        // takes no reference.
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPlugFrame::iid))
            *obj = static_cast<IPlugFrame*>(this);
        else if (offers_run_loop_ && uid_equals(iid, IRunLoop::iid))
            *obj = static_cast<IRunLoop*>(this);
        if (*obj == nullptr) return kNoInterface;
        ++references;
        return kResultOk;
    }
    std::uint32_t addRef() override { return static_cast<std::uint32_t>(++references); }
    std::uint32_t release() override { return static_cast<std::uint32_t>(--references); }

    // A host answers a resize request by resizing its window and telling the view.
    tresult resizeView(IPlugView* view, ViewRect* rect) override {
        resizes.push_back(*rect);
        // The view is told before this call returns, so onSize runs nested inside the plug-in's
        // own resize request.
        return view->onSize(rect);
    }
    tresult registerEventHandler(IEventHandler* handler, std::int32_t fd) override {
        if (handler == nullptr || fd < 0) return kInvalidArgument;
        // The list holds one reference for each entry, and unregistering gives it back. A handler
        // that the plug-in has already let go of therefore stays alive while the loop may still
        // call it.
        handler->addRef();
        watches.push_back({handler, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override {
        // Removes every entry of this handler, releasing one reference for each. A handler that is
        // not in the list changes nothing and still gets kResultOk.
        std::erase_if(watches, [&](const Watch& w) {
            if (w.handler != handler) return false;
            w.handler->release();
            return true;
        });
        return kResultOk;
    }
    tresult registerTimer(ITimerHandler* handler, std::uint64_t ms) override {
        // A period of 0 would be due again on every turn, so it is refused. An accepted timer
        // first fires one whole period after it is registered.
        if (handler == nullptr || ms == 0) return kInvalidArgument;
        handler->addRef();
        timers.push_back({handler, ms, Clock::now() + std::chrono::milliseconds(ms)});
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override {
        std::erase_if(timers, [&](const Timer& t) {
            if (t.handler != handler) return false;
            t.handler->release();
            return true;
        });
        return kResultOk;
    }

    // One turn of the loop: waits for a descriptor or the next timer, then calls what is due.
    // Handlers may unregister themselves while being called.
    void turn() {
        // The descriptors are copied out first, because a handler called below may add or remove
        // watches while this list is being walked.
        std::vector<pollfd> fds;
        for (const Watch& w : watches) fds.push_back({w.fd, POLLIN, 0});
        // A turn waits 16 ms at most, so the caller's condition is looked at again even when
        // nothing is registered. A timer due sooner shortens the wait, and one that is overdue
        // makes it 0 rather than negative, which poll would take as waiting for ever.
        int wait = 16;
        for (const Timer& t : timers)
            wait = std::min<int>(wait, std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              t.due - Clock::now()).count()));
        ::poll(fds.data(), fds.size(), wait);
        for (const pollfd& p : fds) {
            // poll reports errors and hang-ups without being asked, so any flag counts here and a
            // lost connection reaches its handler too.
            if (p.revents == 0) continue;
            // Looked up again by descriptor: an earlier handler in this same pass may have removed
            // the watch.
            const auto it = std::find_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.fd == p.fd; });
            if (it != watches.end()) it->handler->onFDIsSet(p.fd);
        }
        const auto now = Clock::now();
        // Due handlers are gathered before any is called, since onTimer may change the timer list
        // and so invalidate a loop over it.
        std::vector<ITimerHandler*> due;
        for (Timer& t : timers)
            if (t.due <= now) {
                due.push_back(t.handler);
                // The next time counts from now and not from the missed one, so a slow turn is not
                // followed by a burst of late calls.
                t.due = now + std::chrono::milliseconds(t.ms);
            }
        // A callback may remove another handler's timer, so each one is called only if it is still
        // registered.
        for (ITimerHandler* handler : due)
            if (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; }))
                handler->onTimer();
    }
    // The condition is tested once more after the deadline, so a result that arrives with the last
    // turn still counts.
    bool turn_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + limit;
        while (!done() && Clock::now() < deadline) turn();
        return done();
    }

    struct Watch {
        IEventHandler* handler;
        std::int32_t fd;
    };
    struct Timer {
        ITimerHandler* handler;
        std::uint64_t ms;
        Clock::time_point due;
    };
    // Starts at 1 for the test's own hold. release() deletes nothing, as the frame is a member or
    // a local, so the number serves as a balance: back at 1, the plug-in holds no reference to it.
    int references = 1;
    std::vector<Watch> watches;
    std::vector<Timer> timers;
    std::vector<ViewRect> resizes;

private:
    bool offers_run_loop_;
};

// An X window id is a number, while attached() takes a pointer: the id travels as the pointer's
// value and must not be dereferenced.
void* xid(std::uint32_t window) { return reinterpret_cast<void*>(std::uintptr_t{window}); }

// A running instance's view with its handler, inside a host window.
struct EditorHost {
    // The destructor's body removes and releases the view first. The members then go in reverse
    // order, so the frame, the window and the handler are all still there for the view's last
    // calls, and the instance goes last.
    testing_support::RunningFixture instance;
    testing_support::FakeHandler handler;
    HostWindow window{1200, 800};
    MiniHostFrame frame;
    IPlugView* view = nullptr;

    EditorHost() {
        instance.controller()->setComponentHandler(&handler);
        view = instance.controller()->createView("editor");
    }
    ~EditorHost() {
        // A test that gives up the view's reference itself sets the pointer to null, or this would
        // release it twice.
        if (view) {
            view->removed();
            view->release();
        }
    }
    PluginEditorView& editor() { return *static_cast<PluginEditorView*>(view); }
    std::uint32_t child() {
        auto tree = owned(xcb_query_tree_reply(window.connection(), xcb_query_tree(window.connection(), window.id()),
                                               nullptr));
        // Gives the id only when there is exactly one child. A second, left-over window reads as 0
        // as well, instead of being passed over.
        if (!tree || xcb_query_tree_children_length(tree.get()) != 1) return 0;
        return xcb_query_tree_children(tree.get())[0];
    }
    std::pair<std::uint16_t, std::uint16_t> child_size() {
        // Without a child this asks about window 0; the server answers with an error, the reply is
        // null and the size comes back as 0 by 0.
        auto g = owned(xcb_get_geometry_reply(window.connection(), xcb_get_geometry(window.connection(), child()),
                                              nullptr));
        return g ? std::pair<std::uint16_t, std::uint16_t>{g->width, g->height} : std::pair<std::uint16_t, std::uint16_t>{};
    }
    // The frame has to be set first, because the view gets its run loop from it and refuses to
    // attach without one.
    bool attach() {
        return view->setFrame(&frame) == kResultOk && view->attached(xid(window.id()), kPlatformTypeX11EmbedWindowID) == kResultOk;
    }
};

TEST(ChildEditor, ShowsTheRenderedFrameInAChildOfTheHostWindow) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    ASSERT_TRUE(host.attach());
    // One descriptor and one timer are registered by attached() itself, before the loop has turned
    // even once.
    ASSERT_EQ(host.frame.watches.size(), 1u);
    ASSERT_EQ(host.frame.timers.size(), 1u);
    EXPECT_EQ(host.frame.timers[0].ms, 16u);

    const std::uint32_t child = host.child();
    ASSERT_NE(child, 0u);
    char hex[16];
    // xwininfo prints window ids in hex, so the child's id is written the same way before it is
    // searched for in the output.
    std::snprintf(hex, sizeof hex, "0x%x", child);
    EXPECT_NE(x11_host::run("xwininfo -children -id " + std::to_string(host.window.id())).find(hex), std::string::npos);
    EXPECT_EQ(host.child_size(), (std::pair<std::uint16_t, std::uint16_t>{1080, 670}));

    std::vector<std::uint32_t> frame;
    ASSERT_TRUE(host.frame.turn_until([&] {
        auto* session = dynamic_cast<ChildEditorSession*>(host.editor().shared().session_for_tests());
        // The pixels are copied inside the condition, so they belong to the turn that ended the
        // wait.
        if (session && session->frames() > 0) frame = session->last_frame();
        return !frame.empty();
    }));
    ASSERT_EQ(frame.size(), 1080u * 670u);
    // The high byte carries no colour, so it is cleared before the comparison with the image read
    // from the server.
    for (auto& p : frame) p &= 0xFFFFFF;
    // Read back on the host's own connection, as a second client sees it.
    EXPECT_TRUE(x11_host::wait_for_image(host.window, child, 1080, 670, frame));
}

TEST(ChildEditor, TheFrameSurfaceRoadDrawsTheSamePixelsWithRedAndBlueSwapped) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    host.window.fake(XCB_MOTION_NOTIFY, 0, 1190, 790);  // the pointer rests outside both editors
    ASSERT_TRUE(host.attach());
    testing_support::SurfaceHostFixture surface;
    // A second view of the same controller, open beside the first, so both draw the state of one
    // instance.
    IPlugView* second = host.instance.controller()->createView("editor");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->attached(surface.parent(), kFrameSurfacePlatformType), kResultOk);

    auto* session = dynamic_cast<ChildEditorSession*>(host.editor().shared().session_for_tests());
    ASSERT_TRUE(host.frame.turn_until([&] { return session->frames() > 0; }));
    ASSERT_TRUE(surface_host_wait_frames(surface.host, 1, 10000));
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> rgba = surface.last_frame(w, h);
    ASSERT_EQ(w, 1080u);
    ASSERT_EQ(h, 670u);
    // Alpha and green stay in place while the lowest byte and the third one change places:
    // 0xFF112233 becomes 0xFF332211.
    for (auto& p : rgba) p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    EXPECT_EQ(session->last_frame(), rgba);
    // EditorHost knows just its own view, so the second one is removed and released here.
    second->removed();
    second->release();
}

TEST(ChildEditor, RemovedLeavesTheRunLoopEmptyEvenAfterTheFrameWasTakenBack) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    ASSERT_TRUE(host.attach());
    host.frame.turn_until([&] { return host.frame.references > 3; }, std::chrono::seconds(1));
    ASSERT_EQ(host.view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(host.frame.watches.size(), 1u);  // the session's registrations are not the view's timer
    EXPECT_EQ(host.frame.timers.size(), 1u);
    // The view no longer has a frame to ask at this point, so the session must unregister through
    // the run loop it kept for itself.
    ASSERT_EQ(host.view->removed(), kResultOk);
    EXPECT_TRUE(host.frame.watches.empty());
    EXPECT_TRUE(host.frame.timers.empty());
    EXPECT_EQ(host.frame.references, 1);  // every reference the plug-in took is back
    // The child is destroyed over the plug-in's connection and looked for over the host's, so its
    // end is waited for.
    EXPECT_TRUE(host.frame.turn_until([&] { return host.child() == 0; }));
}

TEST(ChildEditor, TheLastReleaseAndTerminateCloseTheSessionToo) {
    REQUIRE_VIRTUAL_DISPLAY();
    // Two ways to end an open editor without calling removed() first: giving back the view's last
    // reference, and terminating the component while the view still exists.
    for (bool by_terminate : {false, true}) {
        SCOPED_TRACE(by_terminate ? "terminate" : "last release");
        EditorHost host;
        ASSERT_TRUE(host.attach());
        host.frame.turn_until([&] { return false; }, std::chrono::seconds(0));
        if (by_terminate) {
            ASSERT_EQ(host.instance.component()->terminate(), kResultOk);
        } else {
            host.view->release();
            host.view = nullptr;
        }
        EXPECT_TRUE(host.frame.watches.empty());
        EXPECT_TRUE(host.frame.timers.empty());
        EXPECT_TRUE(host.frame.turn_until([&] { return host.child() == 0; }));
        // After terminate() the view is still alive and may go on holding the frame, so the
        // balance is checked just for the last release.
        if (!by_terminate) {
            EXPECT_EQ(host.frame.references, 1);
        }
    }
}

TEST(ChildEditor, AttachRefusals) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    MiniHostFrame without_loop(false);
    struct Case {
        const char* what;
        IPlugFrame* frame;
        void* parent;
    };
    const Case cases[] = {
        {"no frame", nullptr, xid(host.window.id())},
        {"a frame without a run loop", &without_loop, xid(host.window.id())},
        {"a null parent", &host.frame, nullptr},
        {"a bogus window id", &host.frame, xid(0x1FFFFF0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(host.view->setFrame(c.frame), kResultOk);
        EXPECT_EQ(host.view->attached(c.parent, kPlatformTypeX11EmbedWindowID), kResultFalse);
        // A refused attach must take back whatever it had registered, or the loop would go on
        // calling a handler without an editor.
        EXPECT_TRUE(host.frame.watches.empty());
        EXPECT_TRUE(host.frame.timers.empty());
    }
    ASSERT_TRUE(host.attach());
    EXPECT_EQ(host.view->attached(xid(host.window.id()), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(host.frame.timers.size(), 1u);
    EXPECT_NE(host.child(), 0u);  // the first editor keeps running

    // Bigger than 8192 pixels once scaled: refused before any window exists.
    ASSERT_EQ(host.view->removed(), kResultOk);
    void* out = nullptr;
    ASSERT_EQ(host.view->queryInterface(IPlugViewContentScaleSupport::iid, &out), kResultOk);
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(out);
    // 8000 is below the limit by itself, but a scale of 4 makes it 32000 pixels, so the refusal
    // must come from the scaled size.
    ViewRect wide{0, 0, 8000, 670};
    ASSERT_EQ(host.view->onSize(&wide), kResultOk);
    ASSERT_EQ(scale->setContentScaleFactor(4.0f), kResultOk);
    // Gives back the reference that queryInterface took; the factor stays set in the view.
    scale->release();
    EXPECT_EQ(host.view->attached(xid(host.window.id()), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(host.frame.timers.empty());
}

TEST(ChildEditor, ResizesFollowTheViewAndABadResizeLeavesTheNextOne) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    ASSERT_TRUE(host.attach());
    ViewRect rect{0, 0, 900, 600};
    ASSERT_EQ(host.view->onSize(&rect), kResultOk);
    EXPECT_TRUE(host.frame.turn_until(
        [&] { return host.child_size() == std::pair<std::uint16_t, std::uint16_t>{900, 600}; }));

    // Sent straight to the session, past the view's own onSize: first a width of 0, then one of
    // 9000, above the limit of 8192. Neither may change the child's size.
    host.editor().shared().send(ResizeMessage{0, 600});
    host.editor().shared().send(ResizeMessage{9000, 600});
    host.window.sync();
    EXPECT_EQ(host.child_size(), (std::pair<std::uint16_t, std::uint16_t>{900, 600}));
    host.editor().shared().send(ResizeMessage{800, 560});
    // The child's connection sends the change; the host's sees it once the server has taken it.
    EXPECT_TRUE(host.frame.turn_until(
        [&] { return host.child_size() == std::pair<std::uint16_t, std::uint16_t>{800, 560}; }));

    std::vector<std::uint32_t> frame;
    EXPECT_TRUE(host.frame.turn_until([&] {
        auto* session = dynamic_cast<ChildEditorSession*>(host.editor().shared().session_for_tests());
        frame = session ? session->last_frame() : std::vector<std::uint32_t>{};
        // The window has its new size before a frame has been drawn for it, so the frame is waited
        // for separately: 800 x 560 = 448000 pixels.
        return frame.size() == 800u * 560u;
    }));
}

TEST(ChildEditor, AClickOnPlayStartsThePlayerAndALevelDragReachesTheHost) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    ASSERT_TRUE(host.attach());
    auto* session = dynamic_cast<ChildEditorSession*>(host.editor().shared().session_for_tests());
    ASSERT_TRUE(host.frame.turn_until([&] { return session->frames() > 0; }));

    const auto& live = host.instance.instance->app_handle().output->live;
    // Any change from this value counts as the player having started, so the test does not depend
    // on the number itself.
    const auto before = live.load();
    // The transport strip's play button and level knob, in points at scale 1 (the window is at 0, 0).
    const StripPoints strip = strip_points(kEditorWidth, kEditorHeight);
    host.window.fake(XCB_MOTION_NOTIFY, 0, px(strip.play.x), px(strip.play.y));
    host.frame.turn_until([&] { return false; }, std::chrono::seconds(0));
    host.window.fake(XCB_BUTTON_PRESS, 1);
    host.window.fake(XCB_BUTTON_RELEASE, 1);
    EXPECT_TRUE(host.frame.turn_until([&] { return live.load() != before; }));

    // The handler's log may already hold earlier calls, so the drag is judged from this index on.
    const std::size_t before_drag = host.handler.taken().size();
    host.window.fake(XCB_MOTION_NOTIFY, 0, px(strip.level.x), px(strip.level.y));
    host.window.fake(XCB_BUTTON_PRESS, 1);
    for (std::int16_t step = 1; step <= 5; ++step) {
        host.window.fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(px(strip.level.x) + 8 * step),
                         static_cast<std::int16_t>(px(strip.level.y) - 4 * step));
        // A frame is awaited after each move, so the editor sees the drag as several steps and not
        // as one jump. The steps end 40 pixels right of and 20 above the knob.
        const auto frames = session->frames();
        host.frame.turn_until([&] { return session->frames() > frames; }, std::chrono::seconds(2));
    }
    host.window.fake(XCB_BUTTON_RELEASE, 1);
    auto ended = [&] {
        const auto calls = host.handler.taken();
        // rfind with position 0 can match only at the start, so this finds the calls whose text
        // begins with "end".
        return std::any_of(calls.begin() + before_drag, calls.end(), [](const std::string& c) { return c.rfind("end", 0) == 0; });
    };
    ASSERT_TRUE(host.frame.turn_until(ended));
    std::vector<std::string> kinds;
    const auto calls = host.handler.taken();
    for (auto call = calls.begin() + before_drag; call != calls.end(); ++call) {
        const std::string kind = call->substr(0, call->find(' '));
        if (kind == "restart") continue;
        // A run of performs is folded into one, as their number depends on timing. Begin and end
        // are not folded, so a doubled one would fail the comparison.
        if (kinds.empty() || kinds.back() != kind || kind != "perform") kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"begin", "perform", "end"}));
}

// The status display's position column in the editor's frame at scale 1: the display is the
// bottom 26 points of the cabinet's inner rect (x 14..1066, bottom at 669), its third column
// starts two thirds of the way from x 42.
struct PixelRect {
    // x1 and y1 lie just past the last column and row.
    std::uint32_t x0, y0, x1, y1;
};
// Drawn in a little from the edges: the display covers rows 643 to 669 (669 - 26 = 643), and the
// crop takes 645 up to 668.
constexpr PixelRect kPositionColumn{708, 645, 1036, 668};

std::vector<std::uint32_t> crop(const std::vector<std::uint32_t>& frame, PixelRect r) {
    std::vector<std::uint32_t> out;
    // A frame of another size gives an empty crop. Two empty crops compare equal, so a caller has
    // to check for emptiness before comparing.
    if (frame.size() != std::size_t{kEditorWidth} * kEditorHeight) return out;
    for (std::uint32_t y = r.y0; y < r.y1; ++y)
        for (std::uint32_t x = r.x0; x < r.x1; ++x)
            out.push_back(frame[std::size_t{y} * kEditorWidth + x] & 0xFFFFFF);
    return out;
}

// The host's transport at 120 BPM over the 16-beat take, the editor on its run loop: the status
// display shows the bar the engine mapped the host's position to, the same for quarter note 36
// as for quarter note 4 (one loop apart) and another for quarter note 8; frames keep coming while
// the transport plays.
TEST(ChildEditor, TheStatusDisplayShowsTheBarOfTheHostsPosition) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    ASSERT_TRUE(host.attach());
    auto* session = dynamic_cast<ChildEditorSession*>(host.editor().shared().session_for_tests());
    ASSERT_TRUE(host.frame.turn_until([&] { return session->frames() > 0; }));
    const AppModel& model = *plugin_app_model(*host.instance.instance->app_handle().app);

    // Ten blocks from `ppq`, then the frames drawn after them.
    const auto play_from = [&](double ppq, bool playing = true) {
        for (int b = 0; b < 10; ++b) {
            testing_support::Block block(512);
            // At 120 BPM and 48 kHz a quarter note lasts 24000 samples, so each block of 512
            // begins 512 / 24000 of a quarter note after the one before.
            block.play(ppq + b * 512 / 24000.0, 120.0, playing);
            EXPECT_EQ(host.instance.processor()->process(&block.data), kResultOk);
        }
        // Read after the last block, so the two frames awaited below are drawn once the engine has
        // the new position.
        const std::uint64_t drawn = session->frames();
        EXPECT_TRUE(host.frame.turn_until([&] { return session->frames() >= drawn + 2; }));
        return crop(session->last_frame(), kPositionColumn);
    };
    const auto stored = [&] { return model.session.engine->audition->position_beats.load(); };
    // Ten blocks are 5120 samples, or about 0.2133 quarter notes. The stored position is where the
    // last block ends, so play_from(4.0) leaves about 4.2133.
    constexpr double kTenBlocks = 10 * 512 / 24000.0;

    const auto at36 = play_from(36.0);
    EXPECT_NEAR(stored(), 4.0 + kTenBlocks, 1e-6);
    // Guards the comparisons below, which two empty crops would satisfy without showing anything.
    ASSERT_FALSE(at36.empty());
    const auto at4 = play_from(4.0);
    EXPECT_NEAR(stored(), 4.0 + kTenBlocks, 1e-6);
    const auto at8 = play_from(8.0);
    EXPECT_NEAR(stored(), 8.0 + kTenBlocks, 1e-6);
    EXPECT_EQ(at36, at4) << "bar 02 both times";
    EXPECT_NE(at8, at36) << "bar 03 is drawn differently";

    // While the transport plays the editor keeps drawing on its 16 ms tick, not only on the idle
    // refresh: five frames come sooner than the four idle periods the refresh alone would need,
    // even in a build whose frames take most of a period to draw.
    const std::uint64_t before = session->frames();
    const auto started = Clock::now();
    ASSERT_TRUE(host.frame.turn_until([&] { return session->frames() >= before + 5; }));
    EXPECT_LT(Clock::now() - started, 4 * kIdleFramePeriod);

    // Stopped: the engine rewinds and the display shows bar 01.
    const auto stopped = play_from(8.0, false);
    EXPECT_EQ(stored(), 0.0);
    EXPECT_NE(stopped, at36);
    EXPECT_NE(stopped, at8);

    // Stopped, only the idle refresh draws: a pass every 300 ms at most.
    const auto settle = Clock::now() + std::chrono::milliseconds(400);
    host.frame.turn_until([&] { return Clock::now() >= settle; });
    const std::uint64_t idle = session->frames();
    const auto second = Clock::now() + std::chrono::seconds(1);
    host.frame.turn_until([&] { return Clock::now() >= second; });
    // One second holds at most four passes spaced 300 ms apart, at 0, 300, 600 and 900 ms.
    EXPECT_LE(session->frames(), idle + 4);
}

TEST(ChildEditor, TheServerGoingAwayStopsTheEditorButNotTheHost) {
    REQUIRE_VIRTUAL_DISPLAY();
    // Copied into a string because the second server changes the variable for the whole process;
    // it is put back for the tests that follow.
    const std::string ours = std::getenv("DISPLAY");
    auto server = std::make_unique<x11_tests::VirtualDisplay>();  // sets $DISPLAY to itself
    ASSERT_TRUE(server->ready());
    {
        // Built while $DISPLAY names the second server, so the host's window and the editor's
        // child both live there. The variable is set back once their connections are open.
        EditorHost host;
        ASSERT_TRUE(host.attach());
        ::setenv("DISPLAY", ours.c_str(), 1);
        auto* session = dynamic_cast<ChildEditorSession*>(host.editor().shared().session_for_tests());
        ASSERT_TRUE(host.frame.turn_until([&] { return session->frames() > 0; }));

        server.reset();
        // The descriptor would stay readable for ever: its handler lets go of it.
        EXPECT_TRUE(host.frame.turn_until([&] { return host.frame.watches.empty(); }));
        const auto frames = session->frames();
        // The timer may still fire during these turns, but without a server no further frame may
        // be drawn.
        for (int i = 0; i < 10; ++i) host.frame.turn();
        EXPECT_EQ(session->frames(), frames);
        EXPECT_EQ(host.view->removed(), kResultOk);
        EXPECT_TRUE(host.frame.timers.empty());
    }
    ::setenv("DISPLAY", ours.c_str(), 1);
}

// A host that answers the editor's edits with view calls on the same thread, inside the tick.
class ReentrantHandler final : public IComponentHandler {
public:
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The object lives on the test's stack, so the counts are fixed numbers and nothing is ever
    // deleted.
    std::uint32_t addRef() override { return 2; }
    std::uint32_t release() override { return 1; }
    tresult beginEdit(std::uint32_t) override {
        ViewRect rect{0, 0, 900, 600};
        resized = view->onSize(&rect) == kResultOk;
        return kResultOk;
    }
    tresult performEdit(std::uint32_t, double) override { return kResultOk; }
    tresult endEdit(std::uint32_t) override {
        // The editor is closed while its own call to endEdit is still on the stack, so the code it
        // returns to has to cope with a session that is already closed.
        removed = view->removed() == kResultOk;
        return kResultOk;
    }
    tresult restartComponent(std::int32_t) override { return kResultOk; }
    // Borrowed without taking a reference; EditorHost keeps the view alive for as long as this
    // handler is installed.
    IPlugView* view = nullptr;
    bool resized = false;
    bool removed = false;
};

TEST(ChildEditor, AHostMayResizeAndRemoveTheViewFromInsideAnEdit) {
    REQUIRE_VIRTUAL_DISPLAY();
    EditorHost host;
    ReentrantHandler reentrant;
    reentrant.view = host.view;
    // Replaces the recording handler that EditorHost installed, so this drag's edits come here.
    host.instance.controller()->setComponentHandler(&reentrant);
    ASSERT_TRUE(host.attach());
    auto* session = dynamic_cast<ChildEditorSession*>(host.editor().shared().session_for_tests());
    ASSERT_TRUE(host.frame.turn_until([&] { return session->frames() > 0; }));
    const StripPoints strip = strip_points(kEditorWidth, kEditorHeight);
    host.window.fake(XCB_MOTION_NOTIFY, 0, px(strip.level.x), px(strip.level.y));
    host.window.fake(XCB_BUTTON_PRESS, 1);
    // The knob's first reported edit triggers the resize; the steps go on to keep the drag moving,
    // and stop early should the view already be removed.
    for (std::int16_t step = 1; step <= 3 && !reentrant.removed; ++step) {
        host.window.fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(px(strip.level.x) + 8 * step),
                         static_cast<std::int16_t>(px(strip.level.y) - 4 * step));
        host.frame.turn_until([&] { return reentrant.resized; }, std::chrono::seconds(2));
    }
    // Letting go of the button ends the edit, and the handler answers that by removing the view.
    host.window.fake(XCB_BUTTON_RELEASE, 1);
    EXPECT_TRUE(host.frame.turn_until([&] { return reentrant.removed; }));
    EXPECT_TRUE(reentrant.resized);
    EXPECT_TRUE(host.frame.watches.empty());
    EXPECT_TRUE(host.frame.timers.empty());
    EXPECT_TRUE(host.frame.turn_until([&] { return host.child() == 0; }));
    // The local handler is destroyed before the host, whose destructor still calls the view, so
    // the controller is first pointed back at a handler that lives long enough.
    host.instance.controller()->setComponentHandler(&host.handler);
}

}  // namespace
}  // namespace player_kit::vst::x11
