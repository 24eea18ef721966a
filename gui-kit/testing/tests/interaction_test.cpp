/*
 * Feeds scripted pointer, key, wheel, text and time events to the interaction layer and checks
 * what the widgets and the frame output report. A typical test installs a UI callback that calls
 * interact on fixed rectangles and copies the responses into locals, runs one frame before any
 * input, then queues events and runs passes. Events only take effect once a frame runs, and an
 * input holding both a press and its release is spread over two passes. The output describes the
 * latest pass alone, so one-pass facts such as clicks are either counted inside the callback or
 * read before another frame runs.
 */
#include "gui/interaction.hpp"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Id;
using gui::Key;
using gui::Modifiers;
using gui::Rect;
using gui::Response;
using gui::Sense;
using gui::testing::UiHarness;

// The point (150, 120) used throughout is the centre of kButton. kBarButton lies wholly inside
// kBar, so a pointer at (1030, 20) is over both and the tests can tell which of the two wins.
const Rect kButton{{100, 100}, {200, 140}};
const Rect kBar{{0, 0}, {1080, 44}};
const Rect kBarButton{{1000, 6}, {1070, 38}};

// Responses of the last pass, by widget, and every click counted over all passes.
struct Probe {
    Response last;
    // A click is reported for a single pass, and run_until_idle may run more passes after it, so
    // last alone could already have lost it. The counters keep it.
    int clicks = 0;
    int fake_clicks = 0;
    void take(const Response& r) {
        last = r;
        // The bool adds 0 or 1. Synthetic keyboard clicks raise this counter as well as
        // fake_clicks, so the two agree when a widget was clicked by keys alone.
        clicks += r.clicked_primary();
        fake_clicks += r.fake_primary_click;
    }
};

TEST(Interaction, PressAndReleaseInOneInputTakeTwoPassesAndClickOnce) {
    UiHarness h;
    Probe button;
    h.set_ui([&](gui::Ui& ui) { button.take(gui::interact(ui, kButton, Id::from("b"), Sense::click_only())); });
    h.frame();
    // All three events are queued before one frame. That pass takes the move and the press and
    // holds the release back, so the widget is seen held down for a pass instead of missing the
    // press.
    h.move(150, 120).press().release();
    h.frame();
    EXPECT_EQ(button.clicks, 0);
    EXPECT_TRUE(button.last.pointer_down_on);
    EXPECT_EQ(h.output().repaint_after, 0.0) << "the deferred release books the next pass at once";
    EXPECT_EQ(h.ctx().interaction().queued_events(), 1u);
    // The return value is the number of passes run: one, for the single release still queued.
    EXPECT_EQ(h.run_until_idle(), 1);
    EXPECT_EQ(button.clicks, 1);
    EXPECT_EQ(button.last.release_pos, (gui::Vec2{150, 120}));
}

TEST(Interaction, ReleaseOutsideIsNoClickButReportsWhereItCameUp) {
    UiHarness h;
    Probe button;
    h.set_ui([&](gui::Ui& ui) { button.take(gui::interact(ui, kButton, Id::from("b"), Sense::click_only())); });
    h.frame();
    h.move(150, 120).press().frame();
    // The release comes up 250 pixels right of the press and outside kButton. press_pos keeps the
    // old point while release_pos takes the new one, so a caller can still tell where the gesture
    // began and ended.
    h.move(400, 300).release().run_until_idle();
    EXPECT_EQ(button.clicks, 0);
    EXPECT_FALSE(button.last.pointer_down_on);
    EXPECT_EQ(button.last.release_pos, (gui::Vec2{400, 300}));
    EXPECT_EQ(button.last.press_pos, (gui::Vec2{150, 120}));
}

TEST(Interaction, ButtonOverDragAreaWinsTheClickAndTheAreaDragsOutsideIt) {
    UiHarness h;
    Probe bar, button;
    h.set_ui([&](gui::Ui& ui) {
        // The bar is submitted first and the button after it, so the button lies on top where the
        // two overlap.
        bar.take(gui::interact(ui, kBar, Id::from("title-drag"), Sense::drag_only()));
        button.take(gui::interact(ui, kBarButton, Id::from("close"), Sense::click_only()));
    });
    h.frame();
    h.move(1030, 20).frame();
    EXPECT_TRUE(button.last.hovered);
    EXPECT_FALSE(bar.last.hovered);
    // There is no movement between press and release, so the bar underneath has nothing to drag,
    // although it senses drags over the same point.
    h.press().release().run_until_idle();
    EXPECT_EQ(button.clicks, 1);
    EXPECT_FALSE(bar.last.drag_started);

    // Dragging from the bar away from the button moves the bar only.
    h.move(300, 20).press().frame();
    EXPECT_TRUE(bar.last.pointer_down_on);
    // The press had its own frame at (300, 20), so this pass sees the whole move as its delta: 340
    // - 300 = 40 across and 30 - 20 = 10 down.
    h.move(340, 30).frame();
    EXPECT_TRUE(bar.last.drag_started);
    EXPECT_TRUE(bar.last.dragged);
    EXPECT_EQ(bar.last.drag_delta, (gui::Vec2{40, 10}));
    // The pointer is now over the button with the press still owned by the bar. The release that
    // follows must not count as a click there, so the total stays at the 1 from before.
    h.move(1030, 20).frame();
    EXPECT_FALSE(button.last.hovered) << "the held drag keeps the pointer";
    h.release().run_until_idle();
    EXPECT_TRUE(bar.last.drag_stopped);
    EXPECT_EQ(button.clicks, 1);
}

TEST(Interaction, KitDragLeavesTheImGuiWindowStill) {
    UiHarness h;
    Probe area;
    ImVec2 window_pos;
    h.set_ui([&](gui::Ui& ui) {
        // The position is applied on first use only. Setting it in every pass would put the window
        // back each time and hide the movement this test looks for.
        ImGui::SetNextWindowPos({200, 200}, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize({300, 200}, ImGuiCond_FirstUseEver);
        ImGui::Begin("floating", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // The area covers part of the window's body, below the title bar. ImGui by default moves a
        // window dragged by its empty body, so the kit has to claim the press for itself.
        area.take(gui::interact(ui, {{220, 240}, {480, 380}}, Id::from("area"), Sense::drag_only()));
        window_pos = ImGui::GetWindowPos();
        ImGui::End();
    });
    h.frame();
    h.frame();
    h.move(300, 300).press().frame();
    // Five passes of 20 pixels each take the pointer from x = 300 to 400. A window that followed
    // the drag would end well away from x = 200.
    for (int i = 1; i <= 5; ++i) h.move(300.0f + 20.0f * float(i), 300).frame();
    EXPECT_TRUE(area.last.dragged);
    h.release().run_until_idle();
    EXPECT_EQ(window_pos.x, 200.0f);
    EXPECT_EQ(window_pos.y, 200.0f);
}

TEST(Interaction, ConsumedKeyIsUnseenByLaterWidgetsAndLaterInputText) {
    UiHarness h;
    char buffer[64] = "";
    bool first_consumed = false, later_saw = true;
    h.set_ui([&](gui::Ui& ui) {
        auto& in = ui.ctx().interaction();
        // The call stands left of the || so that it runs in every pass. The other way round, it
        // would be skipped once first_consumed is true, and later presses of A would get through
        // to the field.
        first_consumed = in.consume_key({}, Key::A) || first_consumed;
        later_saw = in.key_pressed(Key::A);
        ImGui::SetCursorScreenPos({10, 200});
        // Focus is asked for in the first pass only, and two frames run before any typing so that
        // the request can take effect.
        if (ImGui::GetFrameCount() == 1) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", buffer, sizeof buffer);
    });
    h.frame();
    h.frame();
    // Typed "b" reaches the field; the consumed "a" (key and its character) does not.
    h.key_down(Key::B).text("b").key_up(Key::B).run_until_idle();
    h.key_down(Key::A).text("a").key_up(Key::A).run_until_idle();
    EXPECT_TRUE(first_consumed);
    EXPECT_FALSE(later_saw);
    EXPECT_STREQ(buffer, "b");
}

TEST(Interaction, CtrlShiftZMatchesCtrlZSoRedoIsTestedFirst) {
    const Modifiers ctrl_shift{false, true, true};
    // The match is one-way: the left side is what is held, the right side what is asked for.
    // Holding Ctrl+Shift satisfies a request for Ctrl, but holding Ctrl alone does not satisfy
    // Ctrl+Shift.
    EXPECT_TRUE(ctrl_shift.matches_logically(Modifiers::ctrl_only()));
    // ctrl_only is a static function, so calling it through none() gives the same value as
    // Modifiers::ctrl_only().
    EXPECT_FALSE(Modifiers::shift_only().matches_logically(Modifiers::none().ctrl_only()));
    EXPECT_FALSE(Modifiers::ctrl_only().matches_logically(ctrl_shift));
    EXPECT_EQ(gui::format_shortcut({ctrl_shift, Key::Z}), "Ctrl+Shift+Z");

    UiHarness h;
    std::vector<std::string> actions;
    h.set_ui([&](gui::Ui& ui) {
        auto& in = ui.ctx().interaction();
        // The more specific shortcut must be consumed first. With the order swapped, Ctrl+Shift+Z
        // would match the plain Ctrl+Z request and be recorded as an undo.
        if (in.consume_shortcut({ctrl_shift, Key::Z})) actions.push_back("redo");
        if (in.consume_shortcut({Modifiers::ctrl_only(), Key::Z})) actions.push_back("undo");
    });
    h.frame();
    h.key(Key::Z, ctrl_shift).run_until_idle();
    h.key(Key::Z, Modifiers::ctrl_only()).run_until_idle();
    // Z without Ctrl satisfies neither shortcut, so the list stays at two entries.
    h.key(Key::Z).run_until_idle();
    EXPECT_EQ(actions, (std::vector<std::string>{"redo", "undo"}));
}

// Three clickable widgets in a row, with one frame already run. The callback captures this and
// reads w and lock through it, so a rig must stay at the address where it was built.
struct FocusRig {
    UiHarness h;
    Probe w[3];
    // Read by the callback in each pass, so a test can set it between frames and the next pass
    // applies it.
    std::optional<gui::FocusLockFilter> lock;
    FocusRig() {
        h.set_ui([this](gui::Ui& ui) {
            for (int i = 0; i < 3; ++i) {
                // The rectangles are 80 wide with gaps of 20: x runs 10 to 90, 110 to 190 and 210
                // to 290, so they never overlap and index order is also left to right.
                Rect r{{10.0f + 100.0f * float(i), 10}, {90.0f + 100.0f * float(i), 40}};
                w[i].take(gui::interact(ui, r, Id::from("w").with(std::uint64_t(i)), Sense::click_only()));
                // The filter needs the id and focus state of the current response, so it is set
                // after interact, and again in each pass while the widget keeps the focus.
                if (lock && w[i].last.has_focus) ui.ctx().interaction().set_focus_lock_filter(w[i].last.id, *lock);
            }
        });
        h.frame();
    }
    // Gives the index of the focused widget as of the last pass, or -1 when none has the focus.
    int focused() const {
        for (int i = 0; i < 3; ++i)
            if (w[i].last.has_focus) return i;
        return -1;
    }
};

TEST(Focus, TabWalksDrawOrderAndEscapeSurrenders) {
    FocusRig f;
    std::vector<int> order;
    // Four presses for three widgets: the first focuses widget 0, and the fourth wraps from 2 back
    // to 0.
    for (int i = 0; i < 4; ++i) {
        f.h.key(Key::Tab).run_until_idle();
        order.push_back(f.focused());
    }
    // Going backwards from widget 0 wraps to widget 2.
    f.h.key(Key::Tab, Modifiers::shift_only()).run_until_idle();
    order.push_back(f.focused());
    // Widget 2 is the rightmost, so the arrow finds nothing further right and the focus stays.
    // Unlike Tab, it does not wrap.
    f.h.key(Key::ArrowRight).run_until_idle();
    order.push_back(f.focused());
    f.h.key(Key::Escape).run_until_idle();
    order.push_back(f.focused());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 2, 2, -1}));
}

TEST(Focus, LockFilterKeepsTabAndEscapeForTheFocusedWidget) {
    FocusRig f;
    f.h.key(Key::Tab).run_until_idle();
    f.lock = gui::FocusLockFilter{.tab = true, .escape = true};
    // The lock takes hold only when the callback runs with widget 0 focused, so one pass must go
    // by before the keys arrive.
    f.h.frame();
    // Without the filter this Tab would move the focus to widget 1 and the Escape after it would
    // drop it to -1.
    f.h.key(Key::Tab).run_until_idle();
    f.h.key(Key::Escape).run_until_idle();
    EXPECT_EQ(f.focused(), 0);
}

TEST(Focus, SpaceOrEnterGiveTheFocusedWidgetOneSyntheticClickEach) {
    FocusRig f;
    f.h.key(Key::Tab).run_until_idle();
    f.h.key(Key::Space).run_until_idle();
    f.h.key(Key::Enter).run_until_idle();
    // A held key's repeats are presses too, one click each; two taps in one input are two passes.
    f.h.key(Key::Space).key(Key::Space).run_until_idle();
    // One click for Space, one for Enter and two for the double tap make 4. Each is also a primary
    // click, hence the same number in clicks.
    EXPECT_EQ(f.w[0].fake_clicks, 4);
    EXPECT_EQ(f.w[0].clicks, 4);
    EXPECT_EQ(f.w[1].clicks + f.w[2].clicks, 0);
}

TEST(Focus, UnfocusedWindowHasNoKeyboardFocus) {
    FocusRig f;
    f.h.key(Key::Tab).run_until_idle();
    ASSERT_EQ(f.focused(), 0);
    f.h.focus_window(false).run_until_idle();
    EXPECT_EQ(f.focused(), -1);
    // Keys sent while the window is unfocused must leave no trace. If this Tab still moved the
    // remembered focus, the window would come back with widget 1 focused instead of 0.
    f.h.key(Key::Tab).key(Key::Space).run_until_idle();
    EXPECT_EQ(f.focused(), -1);
    EXPECT_EQ(f.w[0].clicks + f.w[1].clicks + f.w[2].clicks, 0);
    f.h.focus_window(true).run_until_idle();
    EXPECT_EQ(f.focused(), 0) << "focus comes back with the window";
}

TEST(HoverText, ShowsAfterTheStyleDelayAndBooksARepaintForIt) {
    UiHarness h;
    bool shown = false;
    h.set_ui([&](gui::Ui& ui) {
        Response r = gui::interact(ui, kButton, Id::from("b"), Sense::click_only());
        // The return value tells whether the text is on screen in this pass, so shown always
        // reflects the latest one.
        shown = ui.ctx().interaction().show_hover_text(r, "Tap tempo");
    });
    h.set_time(10.0);
    h.frame();
    h.set_time(11.0);
    h.move(150, 120).frame();  // hover starts at 11.0
    EXPECT_FALSE(shown);
    // Hover began in this very pass, so the whole delay of 0.45 s is still to run, and the loop
    // must wake by then even if the pointer stays still.
    EXPECT_NEAR(h.output().repaint_after, 0.45, 1e-6);
    // 0.44 s into the hover is 0.01 s short. At 11.45 the delay has just been reached, and that
    // already counts as shown.
    h.set_time(11.44);
    h.frame();
    EXPECT_FALSE(shown);
    h.set_time(11.45);
    h.frame();
    EXPECT_TRUE(shown);
}

TEST(Repaint, IdleBooksNothingAndRepaintAfterSetsTheDeadline) {
    UiHarness h;
    h.set_ui([](gui::Ui& ui) { gui::interact(ui, kButton, Id::from("b"), Sense::click_only()); });
    h.frame();
    h.frame();
    // Infinity is the value for no repaint booked, as opposed to 0.0, which asks for the next pass
    // at once.
    EXPECT_TRUE(std::isinf(h.output().repaint_after));
    EXPECT_TRUE(h.output().repaint_causes.empty());
    h.run([](gui::Ui& ui) {
        // The soonest request wins whatever the order of calls, so 0.016 replaces 0.5. Both causes
        // stay listed in call order, which puts "animation" at index 1.
        ui.ctx().repaint_after(0.5, "slow");
        ui.ctx().repaint_after(0.016, "animation");
    });
    EXPECT_DOUBLE_EQ(h.output().repaint_after, 0.016);
    ASSERT_EQ(h.output().repaint_causes.size(), 2u);
    EXPECT_EQ(h.output().repaint_causes[1].cause, "animation");
}

TEST(Repaint, HandleFromAnotherThreadWakesTheLoop) {
    gui::Context ctx;
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    // The waker may run on the worker thread, so the flag is written under the mutex that the
    // waiting test also holds when it reads it.
    ctx.set_repaint_waker([&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
    });
    gui::RepaintHandle handle = ctx.repaint_handle();
    // The handle is captured by value, so the thread works on its own copy.
    std::thread worker([handle] { handle.request(); });
    {
        std::unique_lock lock(m);
        // The predicate covers a wake that came before the wait began, as well as spurious
        // wake-ups. The ten-second limit turns a lost wake into a failure instead of a hang.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return woken; }));
    }
    // The lock's scope has ended by now. Joining while still holding it could deadlock with a
    // waker waiting for the mutex.
    worker.join();
    // Taking the request also clears it, so the second call finds nothing.
    EXPECT_TRUE(ctx.take_pending_repaint());
    EXPECT_FALSE(ctx.take_pending_repaint());
}

TEST(Accessibility, EventsFollowClickDoubleTripleFocusChangeOrder) {
    UiHarness h;
    bool change = false;
    int built = 0;
    h.set_ui([&](gui::Ui& ui) {
        Response r = gui::interact(ui, kButton, Id::from("b"), Sense::click_only());
        // The response must be marked before describe gets it, since describe derives the event
        // from the response.
        if (change) r.mark_changed();
        gui::describe(ui, r, [&] {
            ++built;
            gui::WidgetInfo info;
            info.role = gui::Role::Button;
            info.label = "Play";
            return info;
        });
    });
    h.frame();
    // The node is read only up to the click, which runs further passes.
    const gui::AccessNode* node = h.a11y().find(gui::Role::Button, "Play");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->rect, kButton);
    EXPECT_EQ(gui::role_name(node->info.role), "button");
    h.click(*node);
    // The press focused the button, so the release pass has both a click and a gained focus:
    // the click is reported.
    ASSERT_EQ(h.output().accessibility.events.size(), 1u);
    EXPECT_EQ(h.output().accessibility.events[0].kind, gui::AccessEventKind::Clicked);
    EXPECT_EQ(h.output().accessibility.events[0].info.label, "Play");
    h.key(Key::Escape).run_until_idle();  // the click focused the button; start unfocused

    std::vector<gui::AccessEventKind> kinds;
    auto collect = [&] {
        for (const auto& e : h.output().accessibility.events) kinds.push_back(e.kind);
    };
    h.key(Key::Tab).frame();
    collect();  // focus moves at the end of this pass...
    h.frame();
    collect();  // ...and is gained in the next
    change = true;
    // change is true for exactly one pass, so a single ValueChanged is collected.
    h.frame();
    collect();
    change = false;
    // Press and release need two passes, and the click belongs to the second, so collect runs
    // after that one. Tab has already focused the button, so no second FocusGained appears.
    h.move(150, 120).press().release().frame();
    h.frame();
    collect();
    EXPECT_EQ(kinds, (std::vector<gui::AccessEventKind>{gui::AccessEventKind::FocusGained,
                                                        gui::AccessEventKind::ValueChanged,
                                                        gui::AccessEventKind::Clicked}));

    // Without the sink, nothing is built unless there is an event.
    h.ctx().interaction().set_accessibility_sink(false);
    built = 0;
    h.frame();
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(h.a11y().nodes.empty());
}

TEST(BadInput, NonFiniteEventsAreDroppedAndButtonsNeverStick) {
    UiHarness h;
    Probe button;
    h.set_ui([&](gui::Ui& ui) { button.take(gui::interact(ui, kButton, Id::from("b"), Sense::click_only())); });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    h.frame();
    h.move(150, 120).frame();
    // One bad component drops the whole event: the finite 5 does not move the pointer, and the
    // finite 1 does not scroll.
    h.move(nan, 5).wheel({INFINITY, 1}).wheel({0, nan}, gui::WheelUnit::Page).frame();
    EXPECT_EQ(h.ctx().input().pointer, (gui::Vec2{150, 120}));
    EXPECT_EQ(h.ctx().interaction().pointer().wheel, (gui::Vec2{}));
    h.press().frame();
    // A button event is treated differently from a move: only its position is discarded. Dropping
    // all of it would leave the button held for good. The last good point, (150, 120), is inside
    // kButton, so the release completes a click.
    h.event(gui::PointerButtonEvent{{nan, nan}, gui::PointerButton::Primary, false, {}}).frame();
    EXPECT_FALSE(h.ctx().interaction().pointer().any_down());
    EXPECT_EQ(button.clicks, 1) << "the release kept its state change at the last good position";
    // These key and button values are cast from raw numbers, and such events must pass without the
    // harness noting a problem.
    h.event(gui::KeyEvent{Key(250), true, false, {}}).event(gui::PointerButtonEvent{{1, 1}, gui::PointerButton(9), true, {}});
    h.frame();
    EXPECT_TRUE(h.problems().empty());
}

TEST(BadInput, RandomStreamsNeverAssertAndFocusLossReleasesEverything) {
    UiHarness h;
    char buffer[32] = "";
    h.set_ui([&](gui::Ui& ui) {
        gui::interact(ui, kBar, Id::from("bar"), Sense::drag_only());
        gui::interact(ui, kBarButton, Id::from("x"), Sense::click_only());
        Response r = gui::interact(ui, kButton, Id::from("b"), Sense::click_and_drag());
        ui.ctx().interaction().show_hover_text(r, "hint");
        ui.ctx().interaction().consume_key({}, Key::Q);
        ImGui::SetCursorScreenPos({10, 300});
        ImGui::InputText("##t", buffer, sizeof buffer);
    });
    // The fixed seed repeats the same sequence of numbers in each run, so a failing stream number
    // can be run again.
    std::mt19937 rng(60);
    // Gives a value from 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Plain ASCII, two valid multi-byte UTF-8 strings, bytes that are not valid UTF-8, an empty
    // string and a control character. The pick(6) below must match the number of entries.
    const char* texts[] = {"a", "é", "😀", "\xff\xfe", "", "\t"};
    for (int stream = 0; stream < 10000; ++stream) {
        int n = 1 + pick(6);
        for (int e = 0; e < n; ++e) {
            // x runs from -60 to 1139 and y from -50 to 749, so some points have negative
            // coordinates.
            gui::Vec2 p{float(pick(1200)) - 60.0f, float(pick(800)) - 50.0f};
            switch (pick(8)) {
                case 0: h.move(p.x, p.y); break;
                case 1: h.event(gui::PointerButtonEvent{p, gui::PointerButton(pick(3)), pick(2) == 0, {}}); break;
                case 2: h.pointer_gone(); break;
                case 3: h.wheel({float(pick(5)) - 2.0f, 1}, gui::WheelUnit(pick(3))); break;
                case 4: h.key_down(Key(pick(int(gui::kKeyCount))), {pick(2) == 0, pick(2) == 0, pick(2) == 0}, pick(4) == 0); break;
                case 5: h.key_up(Key(pick(int(gui::kKeyCount)))); break;
                case 6: h.text(texts[pick(6)]); break;
                default: h.advance(pick(2) * 0.2); break;
            }
        }
        h.frame();
        ASSERT_TRUE(h.problems().empty()) << "stream " << stream;
    }
    // Nothing in the streams pairs presses with releases, so keys and buttons may well be held
    // here. Losing the window's focus must let go of them all and leave no event queued.
    h.focus_window(false).run_until_idle(100);
    const auto& in = h.ctx().interaction();
    EXPECT_EQ(in.queued_events(), 0u);
    EXPECT_FALSE(in.pointer().any_down());
    for (std::size_t k = 0; k < gui::kKeyCount; ++k) EXPECT_FALSE(in.key_down(Key(k))) << k;
}

}  // namespace

namespace {

TEST(Interaction, ClicksWithinAThirdOfASecondCountAsDoubleAndTriple) {
    UiHarness h;
    Probe b;
    int doubles = 0, triples = 0;
    h.set_ui([&](gui::Ui& ui) {
        b.take(gui::interact(ui, kButton, Id::from("b"), Sense::click_only()));
        // Added up in every pass, so a flag that stayed set for two passes would show as a count
        // that is too high.
        doubles += b.last.double_clicked[0];
        triples += b.last.triple_clicked[0];
    });
    h.frame();
    h.move(150, 120);
    // The clicks are 0.1 s apart, inside the limit of a third of a second: the second is the
    // double and the third the triple. The third does not count as another double.
    for (int i = 0; i < 3; ++i) {
        h.press().release().run_until_idle();
        h.advance(0.1);
    }
    // With the 0.1 s from the loop, 0.5 s have passed since the third click, so the fourth starts
    // a new run as a single click.
    h.advance(0.4);  // the run breaks
    h.press().release().run_until_idle();
    EXPECT_EQ(b.clicks, 4);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(triples, 1);
}

TEST(Interaction, CursorAndPlatformRequestsReachTheFrameOutput) {
    UiHarness h;
    h.set_ui([](gui::Ui& ui) {
        Response r = gui::interact(ui, kButton, Id::from("b"), Sense::click_only());
        auto& in = ui.ctx().interaction();
        if (r.hovered) in.set_cursor(gui::CursorIcon::PointingHand);
        if (r.clicked_primary()) {
            in.open_url("https://example.org/help");
            in.copy_text("120 BPM");
            in.send_viewport_command({gui::ViewportCommand::Kind::BeginResize, gui::ResizeEdge::East});
        }
    });
    h.frame();
    EXPECT_EQ(h.frame().platform.cursor, gui::CursorIcon::Default);
    h.move(150, 120).frame();
    EXPECT_EQ(h.output().platform.cursor, gui::CursorIcon::PointingHand);
    h.press().release().run_until_idle();
    // This refers to the output of the pass that held the click, so it is read in full before the
    // next frame below.
    const gui::PlatformOutput& p = h.output().platform;
    EXPECT_EQ(p.open_url, "https://example.org/help");
    EXPECT_EQ(p.copied_text, "120 BPM");
    ASSERT_EQ(p.viewport_commands.size(), 1u);
    EXPECT_EQ(p.viewport_commands[0].edge, gui::ResizeEdge::East);
    EXPECT_FALSE(h.frame().platform.open_url.has_value()) << "requests last one pass";
}

}  // namespace
