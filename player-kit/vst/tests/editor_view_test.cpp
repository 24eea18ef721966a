// The editor view's COM side: platform types, creation, sizes and scale, and what the view asks
// of the host frame and its run loop.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "editor_fakes.hpp"
#include "player_kit/vst/host_link.hpp"

namespace player_kit::vst {
namespace {

using namespace testing_support;
using vst3_abi::kInvalidArgument;
using vst3_abi::kResultFalse;
using vst3_abi::kResultOk;
using vst3_abi::kResultTrue;
using vst3_abi::ViewRect;

struct ViewCase {
    const char* name;
    std::function<void(ViewFixture&)> check;
};

// Uses EXPECT since ASSERT needs a function returning void; a failed `getSize` is reported and the
// test goes on with whatever `r` holds.
ViewRect size_of(vst3_abi::IPlugView* view) {
    ViewRect r;
    EXPECT_EQ(view->getSize(&r), kResultOk);
    return r;
}

// Each row of the table runs against a view of its own, so a scale, size or frame set by one case
// cannot leak into the next.
TEST(EditorView, AnswersTheHostAsItsContractSays) {
    const std::vector<ViewCase> cases = {
        {"platform types are compared byte for byte",
         [](ViewFixture& f) {
             EXPECT_EQ(f.view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
             EXPECT_EQ(f.view->isPlatformTypeSupported("MorvekFrameSurface"), kResultTrue);
             // Wrong case and a longer name with the right prefix both fail, which rules out a
             // case-blind or prefix comparison. Null is a bad argument, not an unsupported type.
             EXPECT_EQ(f.view->isPlatformTypeSupported("morvekframesurface"), kResultFalse);
             EXPECT_EQ(f.view->isPlatformTypeSupported("MorvekFrameSurfaceX"), kResultFalse);
             EXPECT_EQ(f.view->isPlatformTypeSupported("HWND"), kResultFalse);
             EXPECT_EQ(f.view->isPlatformTypeSupported(nullptr), kInvalidArgument);
         }},
        {"the size constraint at scale 2 raises a small rect to the minimum and leaves a large one",
         [](ViewFixture& f) {
             ASSERT_EQ(f.scale()->setContentScaleFactor(2.0f), kResultOk);
             ViewRect small{0, 0, 100, 100};
             EXPECT_EQ(f.view->checkSizeConstraint(&small), kResultOk);
             // The minimum is held in points and scaled: 800 x 548 points at scale 2 are 1600 x
             // 1096 pixels.
             EXPECT_EQ(small, (ViewRect{0, 0, 1600, 1096}));
             ViewRect large{0, 0, 2000, 1500};
             EXPECT_EQ(f.view->checkSizeConstraint(&large), kResultOk);
             EXPECT_EQ(large, (ViewRect{0, 0, 2000, 1500}));
             // The rect is 5 wide and starts 10 below the largest int32, so adding the minimum
             // width to `left` would overflow; the right edge has to stop at the maximum instead.
             ViewRect far{std::numeric_limits<std::int32_t>::max() - 10, 0, std::numeric_limits<std::int32_t>::max() - 5, 0};
             EXPECT_EQ(f.view->checkSizeConstraint(&far), kResultOk);
             EXPECT_EQ(far.right, std::numeric_limits<std::int32_t>::max());
             EXPECT_EQ(f.view->checkSizeConstraint(nullptr), kInvalidArgument);
         }},
        {"onSize refuses a side over 8192 and more than 16,777,216 pixels, and keeps the size",
         [](ViewFixture& f) {
             // Each rect probes one limit: `wide` has few pixels but a side of 8193, `huge` has
             // allowed sides but 20,000,000 pixels, and `square` is exactly 16,777,216, which is
             // still accepted.
             ViewRect wide{0, 0, 8193, 10}, huge{0, 0, 5000, 4000}, square{0, 0, 4096, 4096};
             EXPECT_EQ(f.view->onSize(&wide), kInvalidArgument);
             EXPECT_EQ(f.view->onSize(&huge), kInvalidArgument);
             EXPECT_EQ(f.editor().logical_size(), (std::pair<std::uint32_t, std::uint32_t>{1080, 670}));
             EXPECT_EQ(f.view->onSize(&square), kResultOk);
             EXPECT_EQ(f.editor().logical_size(), (std::pair<std::uint32_t, std::uint32_t>{4096, 4096}));
             // Width and height come out as -100 here; they must be raised before they are stored
             // as unsigned numbers.
             ViewRect inverted{100, 100, 0, 0};
             EXPECT_EQ(f.view->onSize(&inverted), kResultOk);  // raised to 1 x 1
             EXPECT_EQ(f.editor().logical_size(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
             EXPECT_EQ(f.view->onSize(nullptr), kInvalidArgument);
         }},
        {"at scale 2 an onSize of 2000 x 1200 is a logical 1000 x 600",
         [](ViewFixture& f) {
             ASSERT_EQ(f.scale()->setContentScaleFactor(2.0f), kResultOk);
             // Hosts speak in pixels while the view keeps points: 2000 / 2 = 1000 and 1200 / 2 =
             // 600, and `getSize` multiplies them back.
             ViewRect r{0, 0, 2000, 1200};
             ASSERT_EQ(f.view->onSize(&r), kResultOk);
             EXPECT_EQ(size_of(f.view), (ViewRect{0, 0, 2000, 1200}));
             EXPECT_EQ(f.editor().logical_size(), (std::pair<std::uint32_t, std::uint32_t>{1000, 600}));
         }},
        {"a scale outside 0.5..4 or not finite is refused and the old one stays",
         [](ViewFixture& f) {
             auto* s = f.scale();
             ASSERT_EQ(s->setContentScaleFactor(1.25f), kResultOk);
             // NaN needs its own probe because every ordered comparison with it is false, so a
             // check for "below 0.5 or above 4" alone would let it pass.
             for (float bad : {4.5f, 0.49f, std::nanf(""), std::numeric_limits<float>::infinity()})
                 EXPECT_EQ(s->setContentScaleFactor(bad), kInvalidArgument) << bad;
             EXPECT_EQ(f.editor().content_scale(), 1.25f);
         }},
        {"before any onSize, scale 1.5 reports 1620 x 1005",
         [](ViewFixture& f) {
             ASSERT_EQ(f.scale()->setContentScaleFactor(1.5f), kResultOk);
             // The default of 1080 x 670 points times 1.5.
             EXPECT_EQ(size_of(f.view), (ViewRect{0, 0, 1620, 1005}));
             EXPECT_EQ(f.view->getSize(nullptr), kInvalidArgument);
         }},
        {"a scale change asks the frame to resize; the same scale again does not",
         [](ViewFixture& f) {
             FakeFrame frame;
             ASSERT_EQ(f.view->setFrame(&frame), kResultOk);
             ASSERT_EQ(f.scale()->setContentScaleFactor(2.0f), kResultOk);
             // The second call repeats the scale, so `resizes` must still hold one entry: 1080 x
             // 670 points doubled.
             ASSERT_EQ(f.scale()->setContentScaleFactor(2.0f), kResultOk);
             ASSERT_EQ(frame.resizes.size(), 1u);
             EXPECT_EQ(frame.resizes[0], (ViewRect{0, 0, 2160, 1340}));
             // The frame is destroyed before the view, so the view has to let go of it here; a
             // count of 1 shows that it did.
             ASSERT_EQ(f.view->setFrame(nullptr), kResultOk);
             EXPECT_EQ(frame.references, 1);
         }},
        {"the keyboard and wheel entries answer false, even attached",
         [](ViewFixture& f) {
             SurfaceHostFixture host;
             ASSERT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultOk);
             EXPECT_EQ(f.view->onWheel(1.0f), kResultFalse);
             EXPECT_EQ(f.view->onKeyDown(u'a', 0, 0), kResultFalse);
             EXPECT_EQ(f.view->onKeyUp(u'a', 0, 0), kResultFalse);
             EXPECT_EQ(f.view->canResize(), kResultTrue);
             // `host` dies at the end of this lambda, before the view, so the editor's thread must
             // have ended by then.
             EXPECT_EQ(f.view->removed(), kResultOk);
         }},
        {"attached refuses null parents and types, HWND, and an X11 window without a run loop",
         [](ViewFixture& f) {
             SurfaceHostFixture host;
             EXPECT_EQ(f.view->attached(nullptr, "MorvekFrameSurface"), kInvalidArgument);
             EXPECT_EQ(f.view->attached(host.parent(), nullptr), kInvalidArgument);
             EXPECT_EQ(f.view->attached(host.parent(), "HWND"), kInvalidArgument);
             int window = 42;
             // The type is supported and the parent is not null, so this is `kResultFalse` and not
             // a bad argument: no frame was set, hence there is no run loop to serve the window.
             // The value of `window` plays no part in the expected answer.
             EXPECT_EQ(f.view->attached(&window, "X11EmbedWindowID"), kResultFalse);
             EXPECT_FALSE(f.editor().shared().session_open());
         }},
        {"the view answers its two interfaces on one count",
         [](ViewFixture& f) {
             void* out = nullptr;
             EXPECT_EQ(f.view->queryInterface(vst3_abi::FUnknown::iid, &out), kResultOk);
             EXPECT_EQ(out, f.view);
             // One reference from `createView` and one from the query; the release below returns
             // the count to 1.
             EXPECT_EQ(f.editor().reference_count().load(), 2);
             f.view->release();
             EXPECT_EQ(f.view->queryInterface(vst3_abi::IRunLoop::iid, &out), vst3_abi::kNoInterface);
             // `out` still held the view from the first query, so null here proves that the failed
             // query cleared it.
             EXPECT_EQ(out, nullptr);
             EXPECT_EQ(f.view->queryInterface(vst3_abi::FUnknown::iid, nullptr), kInvalidArgument);
             EXPECT_EQ(f.view->queryInterface(nullptr, &out), kInvalidArgument);
         }},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        c.check(f);
    }
    // Checked after every fixture is gone: a reference left over in any case above would keep its
    // view alive and show up here.
    EXPECT_EQ(live_editor_view_count(), 0);
}

TEST(EditorView, CreateViewTakesOnlyEditorAndNothingAfterTerminate) {
    InstanceFixture f;
    // The name is matched whole and with its case; null gives no view either.
    EXPECT_EQ(f.controller()->createView("Editor"), nullptr);
    EXPECT_EQ(f.controller()->createView("editor2"), nullptr);
    EXPECT_EQ(f.controller()->createView(nullptr), nullptr);
    vst3_abi::IPlugView* view = f.controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(f.component()->terminate(), kResultOk);
    EXPECT_EQ(f.controller()->createView("editor"), nullptr);
    // A view outlives the terminated instance and still answers.
    EXPECT_EQ(view->isPlatformTypeSupported("MorvekFrameSurface"), kResultTrue);
    SurfaceHostFixture host;
    // The refusal starts no session, so it does no harm that `host` is destroyed before the
    // instance.
    EXPECT_EQ(view->attached(host.parent(), "MorvekFrameSurface"), kResultFalse);
    // No `ViewFixture` owns this view, so the test must drop the reference from `createView`
    // itself.
    view->release();
}

TEST(EditorView, TheTimerFollowsTheFrameOnTheFrameSurfaceRoad) {
    SurfaceHostFixture host;  // outlives the view, whose editor thread calls it
    ViewFixture f;
    FakeFrame frame;
    ASSERT_EQ(f.view->setFrame(&frame), kResultOk);
    EXPECT_TRUE(frame.timers.empty());  // no session, no timer
    ASSERT_EQ(f.view->attached(host.parent(), "MorvekFrameSurface"), kResultOk);
    ASSERT_EQ(frame.timers.size(), 1u);
    // In milliseconds, so queued edits reach the host about 60 times a second.
    EXPECT_EQ(frame.periods[0], 16u);

    // Changing frames during a session must take the timer off the old run loop, even when the new
    // frame has none to move it to.
    FakeFrame other(/*offers_run_loop=*/false);
    ASSERT_EQ(f.view->setFrame(&other), kResultOk);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(frame.unregistered, 1);
    EXPECT_FALSE(f.editor().shared().timer_registered());  // no run loop, no timer

    FakeFrame refusing(true, kResultFalse);
    ASSERT_EQ(f.view->setFrame(&refusing), kResultOk);
    EXPECT_FALSE(f.editor().shared().timer_registered());
    // Neither the handler taken off the first frame nor the one just refused may survive; the
    // refusing frame kept no reference, so the view's release has to free it.
    EXPECT_EQ(live_timer_handler_count(), 0);

    // The session is still open, so a frame with a run loop gets a timer again without a new
    // `attached`.
    ASSERT_EQ(f.view->setFrame(&frame), kResultOk);
    ASSERT_EQ(frame.timers.size(), 1u);
    EXPECT_EQ(f.view->removed(), kResultOk);
    EXPECT_TRUE(frame.timers.empty());
    // `removed` drops the frame as well as the timer, which matters because all three frames are
    // destroyed before the view.
    EXPECT_EQ(frame.references, 1);
    EXPECT_EQ(other.references, 1);
    EXPECT_EQ(refusing.references, 1);
    EXPECT_EQ(live_timer_handler_count(), 0);
}

TEST(EditorTimerHandler, CountsItsReferencesAndFlushesTheLink) {
    auto link = new_controller_link();
    testing_support::FakeHandler handler;
    ASSERT_EQ(store_component_handler(*link, &handler), kResultOk);
    // Starts with one reference, owned by this test; the successful query below adds the second
    // and the failed one adds none, hence exactly two releases at the end.
    auto* timer = new EditorTimerHandler(link);
    void* out = nullptr;
    EXPECT_EQ(timer->queryInterface(vst3_abi::ITimerHandler::iid, &out), kResultOk);
    EXPECT_EQ(timer->reference_count().load(), 2);
    EXPECT_EQ(timer->queryInterface(vst3_abi::IPlugView::iid, &out), vst3_abi::kNoInterface);
    EXPECT_EQ(out, nullptr);
    // Queuing alone does not call the handler; `onTimer` flushes the link, and the edit then
    // arrives as a single "restart 4".
    queue_host_edit(*link, {HostEditKind::ValuesChanged, 0, 0.0});
    timer->onTimer();
    EXPECT_EQ(handler.taken(), std::vector<std::string>{"restart 4"});
    timer->release();
    timer->release();
    EXPECT_EQ(live_timer_handler_count(), 0);
    close_all_editors(*link);
}

}  // namespace
}  // namespace player_kit::vst
