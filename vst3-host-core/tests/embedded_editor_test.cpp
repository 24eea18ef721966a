// The embedded editor on the test double's frame-surface view: opening in order and its
// refusals, frames reaching the UI, every input kind reaching the plug-in, resizing, focus,
// timers fired from the UI's poll, and a close that removes the view and leaves no thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor_double.hpp"
#include "vst3_host/editor/embedded_editor.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;
using namespace editor_double;

// Each test opens an editor on an insert backed by the test double, drives it through the editor
// functions, and checks the double's transcript or the shared state. `Opened` owns the editor and
// counts its repaints; `editor` is declared last so that it is destroyed before the counter its
// callback writes to. A failed open leaves `editor` empty, which is why tests assert it before
// use. Tests that inspect the input queue or exact view calls turn off `reads_input`, since the
// double's reads would take events and add transcript lines.
struct Opened {
    // Atomic because the editor's timer thread can request a repaint while the test reads the
    // count.
    std::atomic<int> repaints{0};
    EmbeddedEditorBox editor{nullptr, nullptr};

    explicit Opened(const HostedInsert& insert, float scale = 1.0f) {
        auto made = open_embedded_editor(insert, scale, [this] { ++repaints; });
        EXPECT_TRUE(made) << made.error().message;
        if (made) editor = std::move(*made);
    }
};

TEST(OpenEmbeddedEditor, AttachesInOrderWithTheScaleClamped) {
    auto insert = insert_with_view({.reads_input = false});
    Opened opened(insert, 6.0f);
    ASSERT_TRUE(opened.editor);
    // The order matters to a plug-in: scale and frame are in place before `attached`, so the view
    // can already use both while it attaches. The requested scale of 6 arrives as 4, and the
    // stored scale must agree.
    EXPECT_EQ(view_calls(), (Calls{"createView(editor)",
                                   "view isPlatformTypeSupported(MorvekFrameSurface)",
                                   "view setContentScaleFactor(4)", "view setFrame",
                                   "view attached(MorvekFrameSurface)"}));
    EXPECT_EQ(embedded_editor_shared(*opened.editor).content_scale.load(), 4.0f);
}

TEST(OpenEmbeddedEditor, LogicalSizeComesFromGetSize) {
    struct Case {
        std::optional<std::pair<std::int32_t, std::int32_t>> size;
        float scale;
        std::uint32_t width, height;
    };
    // The view's physical size is divided by the scale and then limited: 1600 x 1200 at scale 2
    // gives 800 x 600, while 3000 x 2000 is cut to 1400 x 960. These upper limits are lower than
    // those for a resize the view requests later.
    const Case cases[] = {
        {std::nullopt, 1.0f, 980, 620},     // getSize fails
        {{{100, 5000}}, 1.0f, 360, 960},
        {{{1600, 1200}}, 2.0f, 800, 600},
        {{{3000, 2000}}, 1.0f, 1400, 960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto insert = insert_with_view({.size = c.size, .reads_input = false});
        Opened opened(insert, c.scale);
        ASSERT_TRUE(opened.editor);
        EXPECT_EQ(embedded_editor_size(*opened.editor), std::pair(c.width, c.height));
    }
}

TEST(OpenEmbeddedEditor, RefusalsNameWhatFailedAndReleaseTheView) {
    struct Case {
        recorder::ViewSwitches view;
        std::map<std::string, std::int32_t> results;
        std::string message;
        Calls tail;
    };
    // Each row fails one step further into opening, so more has to be undone: nothing when no view
    // was made, a release when the platform type is refused, and a cleared frame before the
    // release when attaching fails.
    const Case cases[] = {
        {{}, {{"createView", kResultFalse}},
         "plugin editor unavailable: plugin does not provide an editor view", {}},
        {{.frame_surface = false}, {},
         "plugin editor unavailable: plugin does not support in-app MorvekFrameSurface embedding",
         {"view isPlatformTypeSupported(MorvekFrameSurface)"}},
        {{}, {{"attached", kResultFalse}},
         "VST3 ABI call `IPlugView::attached(embedded)` failed with status 1",
         {"view attached(MorvekFrameSurface)", "view setFrame(null)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto insert = insert_with_view(c.view, {.results = c.results});
        auto made = open_embedded_editor(insert, 1.0f, {});
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().kind, c.results.contains("attached") ? HostErrorKind::AbiCall
                                                                    : HostErrorKind::EditorUnavailable);
        EXPECT_EQ(made.error().message, c.message);
        Calls calls = recorder::transcript();
        // Takes one line more than the row lists, for the `view release` or `createView(editor)`
        // added below; the minimum keeps a short transcript from being read before its beginning.
        Calls tail(calls.end() - std::min(calls.size(), c.tail.size() + 1), calls.end());
        Calls want = c.tail;
        // With no view created there is nothing to release, so the `createView` call itself must
        // be the last line.
        if (!c.results.contains("createView")) want.push_back("view release");
        else want.insert(want.begin(), "createView(editor)");
        EXPECT_EQ(tail, want);
    }
}

TEST(EmbeddedEditor, FramesReachThePollOnceEach) {
    auto insert = insert_with_view({.size = {{4, 2}}, .colour = 0x00336699});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    // The poll compares this with the newest frame's number and moves it forward when it returns a
    // frame, so each caller keeps its own position.
    std::uint64_t last = 0;
    std::optional<EmbeddedFrame> frame;
    ASSERT_TRUE(eventually([&] { return (frame = poll_embedded_frame(*opened.editor, last)).has_value(); }));
    EXPECT_GT(opened.repaints.load(), 0);
    EXPECT_EQ(frame->width, 4u);
    EXPECT_EQ(frame->height, 2u);
    // 4 · 2 pixels of four bytes each.
    ASSERT_EQ(frame->pixels.size(), 32u);
    EXPECT_EQ(frame->pixels[0], 0x99);  // 0xFF336699 little-endian
    EXPECT_EQ(frame->pixels[2], 0x33);
    EXPECT_EQ(frame->pixels[3], 0xFF);
    close_embedded_editor(*opened.editor);
    // Closed: the last frame still answers once more only if it is new.
    std::uint64_t seen = last;
    while (poll_embedded_frame(*opened.editor, seen)) {
    }
    EXPECT_FALSE(poll_embedded_frame(*opened.editor, seen));
}

TEST(EmbeddedEditor, TwoPollsWithoutANewFrameGiveItOnce) {
    auto insert = insert_with_view({.presents = false, .reads_input = false});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    std::uint64_t last = 0;
    EXPECT_FALSE(poll_embedded_frame(*opened.editor, last));  // nothing presented yet
    const std::uint32_t pixels[2] = {0x01020304, 0x05060708};
    // The double presents nothing here, so this is frame 1 and `last` must end at exactly 1. The
    // top byte, 0x01, comes through unchanged.
    present_surface_frame(&embedded_editor_shared(*opened.editor), pixels, 2, 1);
    auto first = poll_embedded_frame(*opened.editor, last);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixels, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(last, 1u);
    EXPECT_FALSE(poll_embedded_frame(*opened.editor, last));
}

TEST(EmbeddedEditor, EveryInputKindReachesThePlugIn) {
    auto insert = insert_with_view({});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    // The modifiers are bits: shift 1, ctrl 2, alt 4 and command 8, so all four give 15.
    const InputModifiers all{true, true, true, true};
    // The numbers in a line are kind, code, modifiers, value, x and y. A button travels as the
    // code, while a key or character travels as the value: U+00E9 is 233. Characters beyond 16
    // bits stay whole, so U+1F3B8 is 127928. The appearance fills both code and x, the language
    // both code and value.
    const std::pair<EditorInputEvent, std::string> cases[] = {
        {PointerMoved{1.5f, 2.0f, {.shift = true}}, "view read 1 0 1 0 1.5 2"},
        {PointerButton{1, true, 3.0f, 4.0f, {.ctrl = true}}, "view read 2 1 2 0 3 4"},
        {PointerButton{2, false, 5.0f, 6.0f, {.alt = true}}, "view read 3 2 4 0 5 6"},
        {PointerLeft{}, "view read 4 0 0 0 0 0"},
        {Wheel{-1.0f, 2.5f, {.command = true}}, "view read 5 0 8 0 -1 2.5"},
        {Key{SurfaceKey::ArrowDown, true, all}, "view read 6 0 15 1 0 0"},
        {Key{SurfaceKey::Z, false, {}}, "view read 7 0 0 35 0 0"},
        {Text{U'\u00e9', {}}, "view read 8 0 0 233 0 0"},
        {Text{U'\U0001F3B8', {}}, "view read 8 0 0 127928 0 0"},
        {DarkAppearance{true}, "view read 10 1 0 0 1 0"},
        {DarkAppearance{false}, "view read 10 0 0 0 0 0"},
        {LanguageChange{9}, "view read 12 9 0 9 0 0"},
    };
    Calls want;
    for (const auto& [event, line] : cases) {
        forward_editor_input(*opened.editor, event);
        want.push_back(line);
        // One at a time, so no move is coalesced with the next.
        ASSERT_TRUE(eventually([&] {
            // Counted afresh on each try, because other view calls may land in the transcript
            // between the reads.
            Calls read;
            for (const auto& call : recorder::transcript())
                if (call.starts_with("view read")) read.push_back(call);
            return read.size() == want.size();
        })) << line;
    }
    // The waits above compare counts alone; this checks the content and order of all the lines.
    Calls read;
    for (const auto& call : recorder::transcript())
        if (call.starts_with("view read")) read.push_back(call);
    EXPECT_EQ(read, want);
}

TEST(EmbeddedEditor, PointerMovesCoalesceAndTheQueueKeepsTheNewest256) {
    auto insert = insert_with_view({.reads_input = false});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    auto& shared = embedded_editor_shared(*opened.editor);
    forward_editor_input(*opened.editor, PointerMoved{1, 1});
    forward_editor_input(*opened.editor, PointerMoved{2, 2});
    SurfaceInputEvent out[300]{};
    // The second move replaces the first while both are unread, so one event is left, at the newer
    // position.
    ASSERT_EQ(read_surface_input_events(&shared, out, 300), 1u);
    EXPECT_EQ(out[0].x, 2.0f);

    forward_editor_input(*opened.editor, PointerMoved{1, 1});
    // A click between two moves keeps them apart; merging across it would change where the pointer
    // was when the button went down.
    forward_editor_input(*opened.editor, PointerButton{0, true, 1, 1});
    forward_editor_input(*opened.editor, PointerMoved{3, 3});
    EXPECT_EQ(read_surface_input_events(&shared, out, 300), 3u);

    // One more than the queue holds: 0x41 is dropped, leaving 0x42 up to 0x41 + 256. The output
    // array has room for 300, so the limit seen is the queue's.
    for (int i = 0; i < 257; ++i) forward_editor_input(*opened.editor, Text{char32_t(0x41 + i)});
    ASSERT_EQ(read_surface_input_events(&shared, out, 300), 256u);
    EXPECT_EQ(out[0].value, 0x42);  // the first was dropped
    EXPECT_EQ(out[255].value, 0x41 + 256);
}

TEST(EmbeddedEditor, ResizeSendsTheClampedPhysicalSize) {
    struct Case {
        std::uint32_t width, height;
        float scale;
        Calls calls;
        float stored;
    };
    // The size given is logical and is multiplied by the clamped scale: 800 x 600 at 0.1 uses 0.5
    // and gives 400 x 300. At scale 3, 2000 x 1000 would be 6000 x 3000 and is cut to 3840 x 2160.
    const Case cases[] = {
        {100, 100, 1.0f,
         {"view setContentScaleFactor(1)", "view checkSizeConstraint(0, 0, 320, 220)",
          "view onSize(0, 0, 320, 220)"},
         1.0f},
        {2000, 1000, 3.0f,
         {"view setContentScaleFactor(3)", "view checkSizeConstraint(0, 0, 3840, 2160)",
          "view onSize(0, 0, 3840, 2160)"},
         3.0f},
        {800, 600, 0.1f,
         {"view setContentScaleFactor(0.5)", "view checkSizeConstraint(0, 0, 400, 300)",
          "view onSize(0, 0, 400, 300)"},
         0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        auto insert = insert_with_view({.reads_input = false});
        Opened opened(insert);
        ASSERT_TRUE(opened.editor);
        clear_calls();
        resize_embedded_editor(*opened.editor, c.width, c.height, c.scale);
        EXPECT_EQ(view_calls(), c.calls);
        EXPECT_EQ(embedded_editor_shared(*opened.editor).content_scale.load(), c.stored);
        // A resize from the host leaves the logical size at what the view reported on opening; a
        // resize requested by the view is what changes it.
        EXPECT_EQ(embedded_editor_size(*opened.editor), std::pair(640u, 400u));  // unchanged
    }
}

TEST(EmbeddedEditor, TheViewsOwnResizeSetsTheLogicalSize) {
    auto insert = insert_with_view({});
    Opened opened(insert, 2.0f);
    ASSERT_TRUE(opened.editor);
    recorder::cue_view_resize(1000, 800);
    // 1000 x 800 physical pixels at scale 2. The cue does not say when the view acts on it, so the
    // size is polled.
    EXPECT_TRUE(eventually([&] {
        return embedded_editor_size(*opened.editor) == std::pair(500u, 400u);
    }));
}

TEST(EmbeddedEditor, FocusGoesToTheView) {
    auto insert = insert_with_view({.reads_input = false});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    clear_calls();
    set_embedded_focus(*opened.editor, true);
    set_embedded_focus(*opened.editor, false);
    EXPECT_EQ(view_calls(), (Calls{"view onFocus(1)", "view onFocus(0)"}));
}

TEST(EmbeddedEditor, TimersFireOnThePollingThreadUntilClose) {
    auto insert = insert_with_view({.reads_input = false, .surface_timer = true});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    std::uint64_t last = 0;
    // Each poll fires the registered timer once, so three polls make three calls, all on this
    // thread, as the single thread name shows.
    for (int i = 0; i < 3; ++i) poll_embedded_frame(*opened.editor, last);
    auto seen = recorder::view_observations();
    EXPECT_EQ(seen.timer_calls, 3);
    EXPECT_EQ(seen.timer_threads, (std::vector<std::string>{this_thread_name()}));
    close_embedded_editor(*opened.editor);
    poll_embedded_frame(*opened.editor, last);
    EXPECT_EQ(recorder::view_observations().timer_calls, 3);
}

TEST(EmbeddedEditor, TheTimerThreadWakesTheUiOnlyWhileTimersAreRegistered) {
    {
        auto insert = insert_with_view({.presents = false, .reads_input = false});
        Opened opened(insert);
        ASSERT_TRUE(opened.editor);
        // Nothing can signal a repaint that must not happen: give the thread two of its idle
        // 100 ms waits to get it wrong.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(opened.repaints.load(), 0);
    }
    auto insert = insert_with_view({.presents = false, .reads_input = false, .surface_timer = true});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    // The double presents no frames here, so these repaints come from the timer thread asking the
    // UI to poll.
    EXPECT_TRUE(eventually([&] { return opened.repaints.load() >= 5; }));
    close_embedded_editor(*opened.editor);
    // Close has ended the timer thread by now, so the count is final and can be compared exactly.
    const int after_close = opened.repaints.load();
    std::uint64_t last = 0;
    poll_embedded_frame(*opened.editor, last);
    EXPECT_EQ(opened.repaints.load(), after_close);
}

TEST(EmbeddedEditor, CloseRemovesTheViewLeavesNoThreadAndThenDoesNothing) {
    auto insert = insert_with_view({});
    // Both baselines are taken before opening, so the insert's own objects and any thread still
    // listed from an earlier test do not distort the comparison.
    const int before = threads_named("vst3-emb-timer");
    const int live = recorder::live_objects();
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    EXPECT_EQ(threads_named("vst3-emb-timer"), before + 1);
    close_embedded_editor(*opened.editor);
    EXPECT_EQ(threads_named_once("vst3-emb-timer", before), before);
    Calls calls = view_calls();
    ASSERT_GE(calls.size(), 3u);
    // The view is detached first, then loses its frame, and is released last, so it can still use
    // the frame while it is being removed.
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{"view removed", "view setFrame(null)", "view release"}));

    clear_calls();
    close_embedded_editor(*opened.editor);  // returns at once
    // After a close, every one of these calls must return without reaching the view or queueing an
    // event, since the view has already been released.
    forward_editor_input(*opened.editor, PointerLeft{});
    resize_embedded_editor(*opened.editor, 500, 500, 1.0f);
    set_embedded_focus(*opened.editor, true);
    EXPECT_TRUE(recorder::transcript().empty());
    auto& shared = embedded_editor_shared(*opened.editor);
    EXPECT_TRUE(shared.input.queue.empty());
    // The context stays valid until the editor is dropped, and waits answer at once.
    EXPECT_EQ(wait_surface_input(&shared, 5000), 1u);
    // Dropping a closed editor must not remove or release the view again; the live count returns
    // to its value from before opening.
    opened.editor.reset();
    EXPECT_EQ(recorder::live_objects(), live);  // the view is gone
}

TEST(EmbeddedEditor, InputResizeAndCloseRaceCleanly) {
    auto insert = insert_with_view({.surface_timer = true});
    Opened opened(insert);
    ASSERT_TRUE(opened.editor);
    std::atomic<bool> go{true};
    // Plays the UI thread: it sends input, resizes with widths from 400 to 449 and scales from 1
    // to 3, and polls without pause, so close meets calls in progress.
    std::thread ui([&] {
        std::uint64_t last = 0;
        for (int i = 0; go.load(); ++i) {
            forward_editor_input(*opened.editor, PointerMoved{float(i), 0});
            forward_editor_input(*opened.editor, Key{SurfaceKey::A, i % 2 == 0});
            resize_embedded_editor(*opened.editor, 400 + i % 50, 300, 1.0f + (i % 3));
            poll_embedded_frame(*opened.editor, last);
        }
    });
    // Waits until the plug-in is really presenting, so close interrupts a running view. This must
    // not be an ASSERT: returning early would destroy a joinable thread and end the process.
    EXPECT_TRUE(eventually([&] { return recorder::view_observations().frames_presented > 5; }));
    // Cued just before the close so that the view's own resize request may overlap with it.
    recorder::cue_view_resize(700, 500);
    close_embedded_editor(*opened.editor);
    // The editor outlives the close until the UI thread has been joined, because that thread still
    // dereferences it. Resetting before the join would leave it calling into a destroyed editor.
    go = false;
    ui.join();
    opened.editor.reset();
}

}  // namespace
