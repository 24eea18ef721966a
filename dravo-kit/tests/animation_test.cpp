/*
 * Steps a value transition and a repeating phase cycle through frames under a hand-set clock, then
 * checks the progress bar's text, accessibility and colour functions, which need no frame.
 * Animator and Cycler each own a harness whose context remembers the state stored under kId from
 * one step to the next, so the steps of a test build on each other and can't be reordered. Each
 * step sets the clock first, runs one frame, and leaves that frame's repaint bookings to be read
 * before the next step replaces them.
 */
#include "dravo/animation/animation.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "dravo/animation/progress.hpp"
#include "gui/testing/ui_harness.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// One id serves all the tests because each builds its own harness, so no state passes from one
// test to another.
const gui::Id kId = gui::Id::from("anim-test");

// Runs one frame at `time` that animates kId toward `target`; returns the value and keeps the
// frame's repaint bookings in the harness output.
struct Animator {
    // Lives as long as the Animator: the transition started in one step is continued by the next.
    // A new Animator starts with no stored value.
    gui::testing::UiHarness h;
    dravo::AnimatedValue step(double time, float target, float duration = 0.2f, bool scaled = false,
                              bool snap = false, dravo::Easing easing = dravo::Easing::EaseOutCubic) {
        h.set_time(time);
        dravo::AnimatedValue v;
        // `snap` and `scaled` go in here in the opposite order to step's own parameters. Both are
        // bool, so swapping them would still compile.
        h.run([&](gui::Ui& ui) { v = dravo::animate_value(duration, easing, ui.ctx(), kId, target, snap, scaled); });
        return v;
    }
    // Looks for an exact match of cause and delay in the last frame's bookings. Comparing doubles
    // with == works because the delay asked for is a literal zero, not a computed one.
    bool booked(std::string_view cause, double after) const {
        for (const auto& c : h.output().repaint_causes)
            if (c.cause == cause && c.after == after) return true;
        return false;
    }
};

// The expected numbers come from the formulas: cubic ease-out at 0.25 is 1 - 0.75^3 = 0.578125,
// and smoothstep is 3·0.0625 - 2·0.015625 = 0.15625. Finite input outside 0..1 is clamped, while
// NaN and both infinities give 0, so +infinity doesn't count as finished.
TEST(Ease, CurvesAgainstClosedFormsAndLimits) {
    struct Case {
        float t;
        // A raw number, so that the table can hold 9 as well as the ordinary curves.
        std::uint8_t easing;
        float expected;
    };
    const Case cases[] = {
        {0.25f, 0, 0.25f},      {0.5f, 1, 0.875f},   {0.25f, 1, 0.578125f}, {0.25f, 2, 0.15625f},
        {0.25f, 9, 0.15625f},  // any value past 1 is smoothstep
        {-3.0f, 1, 0.0f},       {7.0f, 2, 1.0f},     {kNaN, 1, 0.0f},       {kInf, 0, 0.0f},
        {-kInf, 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << " easing=" << int(c.easing));
        EXPECT_FLOAT_EQ(dravo::ease(c.t, static_cast<dravo::Easing>(c.easing)), c.expected);
    }
}

TEST(AnimateValue, FirstCallJumpsToTargetAndBooksNothing) {
    Animator a;
    // With no stored value there is nothing to move from, so the target is taken at once and the
    // result is not animating.
    EXPECT_EQ(a.step(1.0, 0.7f), (dravo::AnimatedValue{false, 0.7f}));
    EXPECT_TRUE(a.h.output().repaint_causes.empty());
    // Infinity means that no later repaint is wanted.
    EXPECT_TRUE(std::isinf(a.h.output().repaint_after));
}

TEST(AnimateValue, EasesOutCubicAndRestartsFromCurrentValue) {
    Animator a;
    a.step(1.0, 0.0f);
    // The target changes at the same instant, so no time has passed: the value is still the old 0,
    // but the move already counts as running and asks for an immediate repaint.
    EXPECT_EQ(a.step(1.0, 1.0f), (dravo::AnimatedValue{true, 0.0f}));
    EXPECT_TRUE(a.booked("transition", 0.0));
    const auto mid = a.step(1.1, 1.0f);
    EXPECT_TRUE(mid.animating);
    EXPECT_NEAR(mid.value, 0.875f, 1e-5f);  // 1 - 0.5^3
    // A new target mid-move starts a fresh 0.2 s move from 0.875.
    EXPECT_NEAR(a.step(1.1, 0.0f).value, 0.875f, 1e-5f);
    // Half of the new 0.2 s has passed, so (1 - 0.5)^3 = 0.125 of the distance is left: 0.875 ·
    // 0.125 = 0.109375 above the target 0.
    EXPECT_NEAR(a.step(1.2, 0.0f).value, 0.875f * 0.125f, 1e-5f);
    EXPECT_EQ(a.step(1.3, 0.0f), (dravo::AnimatedValue{false, 0.0f}));
    // Idle again: the finished transition books no repaint.
    EXPECT_EQ(a.step(1.4, 0.0f), (dravo::AnimatedValue{false, 0.0f}));
    EXPECT_TRUE(a.h.output().repaint_causes.empty());
}

// With scaling on, the duration is multiplied by the distance: from 0.8 to 1.0 is 0.2, so 0.1 s
// becomes 0.02 s.
TEST(AnimateValue, DistanceScaledShortMoveFinishesSooner) {
    Animator a;
    a.step(0.0, 0.8f, 0.1f, true);
    a.step(0.0, 1.0f, 0.1f, true);
    const auto half = a.step(0.01, 1.0f, 0.1f, true);  // half of the scaled 0.02 s
    EXPECT_TRUE(half.animating);
    EXPECT_NEAR(half.value, 0.8f + 0.2f * 0.875f, 1e-5f);
    // Just past 0.02 s, so that the rounding of 1.0f - 0.8f can't decide whether the move has
    // ended.
    EXPECT_EQ(a.step(0.0201, 1.0f, 0.1f, true), (dravo::AnimatedValue{false, 1.0f}));
}

TEST(AnimateValue, SnapZeroDurationAndFutureStartJump) {
    Animator a;
    a.step(5.0, 0.0f);
    // Each call in this test asks for a different target from the one before, so an immediate
    // arrival can't be mistaken for a value that was already there.
    EXPECT_EQ(a.step(5.0, 1.0f, 0.2f, false, true), (dravo::AnimatedValue{false, 1.0f}));
    EXPECT_EQ(a.step(5.0, 0.0f, 0.0f), (dravo::AnimatedValue{false, 0.0f}));
    a.step(5.0, 1.0f);  // starts a move at 5 s
    // The clock went back (a new session of the widget): the state from the future is replaced.
    EXPECT_EQ(a.step(2.0, 1.0f), (dravo::AnimatedValue{false, 1.0f}));
}

// Odd input must never reach the stored value as NaN or infinity: a non-finite target becomes 0,
// and a duration that is NaN, negative or infinite still leads to the target.
TEST(AnimateValue, NonFiniteAndNegativeInputsSettleOnFiniteValues) {
    struct Case {
        double time;
        float duration;
        float target;
        float expected;
    };
    const Case cases[] = {
        {1.0, 0.2f, kNaN, 0.0f},  {1.0, 0.2f, kInf, 0.0f}, {1.0, kNaN, 0.5f, 0.5f},
        {1.0, -1.0f, 0.5f, 0.5f}, {1.0, kInf, 0.5f, 0.5f}, {std::numeric_limits<double>::quiet_NaN(), 0.2f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time=" << c.time << " duration=" << c.duration << " target=" << c.target);
        Animator a;
        // Stores an ordinary 0.25 first, so the odd input meets existing state instead of the
        // first-call jump.
        a.step(0.5, 0.25f);
        const auto v = a.step(c.time, c.target, c.duration);
        EXPECT_TRUE(std::isfinite(v.value));
        // The expected value applies only to a settled result. One still reported as running
        // passes with any finite value.
        if (!v.animating) {
            EXPECT_EQ(v.value, c.expected);
        }
        EXPECT_TRUE(a.h.problems().empty());
    }
}

TEST(AnimateValue, RunningTransitionDoesNotAllocate) {
    gui::testing::UiHarness h;
    auto move = [](gui::Ui& ui) {
        return dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ui.ctx(), kId, 1.0f, false, false);
    };
    // Stores 0 as the starting value. Without this frame the first call of `move` would jump to 1
    // and there would be no running transition to measure.
    h.run([](gui::Ui& ui) { dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ui.ctx(), kId, 0.0f, false, false); });
    h.run([&](gui::Ui& ui) {
        // The toolkit's log of repaint causes is handed out with each pass and grows again in the
        // next one until its cap; fill it first so only the transition itself is counted.
        for (int i = 0; i < 64; ++i) move(ui);
        // Opened after the warm-up loop, so its 64 calls stay out of the count.
        support::testing::AllocationScope scope;
        bool animating = true;
        // `move` stands on the left of && so that it runs in all 100 rounds; on the right it would
        // be skipped once `animating` turned false. The result is collected in a bool to keep test
        // assertions out of the measured loop.
        for (int i = 0; i < 100; ++i) animating = move(ui).animating && animating;
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_TRUE(animating);
    });
}

struct Cycler {
    gui::testing::UiHarness h;
    float step(double time, float period, bool paused = false, bool active = true) {
        h.set_time(time);
        // -1 is no valid phase, so a frame that never reached the callback can't pass for phase 0.
        float phase = -1.0f;
        h.run([&](gui::Ui& ui) { phase = dravo::cycle_phase(period, ui.ctx(), kId, paused, active); });
        return phase;
    }
    bool booked_cycle() const {
        for (const auto& c : h.output().repaint_causes)
            if (c.cause == "dravo-cycle" && c.after == dravo::kCycleRepaintDelay) return true;
        return false;
    }
};

// The phase is the elapsed time over the period, without its whole part. With a start at 10 s and
// a 2 s period, 13.5 s gives 3.5 / 2 = 1.75, so 0.75, and 14 s gives 2.0, so 0.
TEST(CyclePhase, RunsFromItsStartAndBooksSixteenMilliseconds) {
    Cycler c;
    EXPECT_EQ(c.step(10.0, 2.0f), 0.0f);
    EXPECT_TRUE(c.booked_cycle());
    EXPECT_NEAR(c.step(10.5, 2.0f), 0.25f, 1e-6f);
    EXPECT_NEAR(c.step(13.5, 2.0f), 0.75f, 1e-6f);
    EXPECT_EQ(c.step(14.0, 2.0f), 0.0f);  // the end of a period is the next one's start
    EXPECT_TRUE(c.booked_cycle());
}

TEST(CyclePhase, StoppedCycleRestartsAtZeroAndBooksNothing) {
    struct Case {
        const char* what;
        float period;
        bool paused;
        bool active;
    };
    const Case cases[] = {
        {"paused (reduced motion)", 2.0f, true, true}, {"inactive", 2.0f, false, false},
        {"zero period", 0.0f, false, true},            {"negative period", -1.0f, false, true},
        {"NaN period", kNaN, false, true},             {"infinite period", kInf, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Cycler c;
        // Starts the cycle at 1 s. If it kept running, the step at 1.5 s would give 0.25, and if
        // only its start survived, the step at 2 s would give 0.5; both must be 0.
        c.step(1.0, 2.0f);
        EXPECT_EQ(c.step(1.5, k.period, k.paused, k.active), 0.0f);
        EXPECT_TRUE(c.h.output().repaint_causes.empty());
        // The start was forgotten: running again begins a new cycle at phase 0.
        EXPECT_EQ(c.step(2.0, 2.0f), 0.0f);
    }
}

TEST(CyclePhase, NonFiniteClockGivesZeroAndKeepsTheStart) {
    Cycler c;
    c.step(1.0, 2.0f);
    EXPECT_EQ(c.step(std::numeric_limits<double>::infinity(), 2.0f), 0.0f);
    // The start at 1 s survived the infinite clock: (2 - 1) / 2 = 0.5.
    EXPECT_NEAR(c.step(2.0, 2.0f), 0.5f, 1e-6f);
    // A clock that went back restarts the cycle instead of giving a negative phase.
    EXPECT_EQ(c.step(0.5, 2.0f), 0.0f);
    // Measured from the new start at 0.5 s: 0.5 / 2 = 0.25. The old start at 1 s would give 0.
    EXPECT_NEAR(c.step(1.0, 2.0f), 0.25f, 1e-6f);
}

// 0.996 would round to 100 but must read 99, so that 100 appears only once the fraction reaches 1.
// Values outside 0..1 are clamped and NaN reads 0; +infinity counts as complete here, unlike in
// `ease`.
TEST(ProgressText, PercentShowsHundredOnlyAtCompletion) {
    struct Case {
        float fraction;
        std::uint32_t percent;
    };
    const Case cases[] = {{0.0f, 0},   {0.004f, 0}, {0.6f, 60},  {0.994f, 99}, {0.996f, 99},
                          {1.0f, 100}, {3.0f, 100}, {-0.5f, 0},  {kNaN, 0},     {kInf, 100},
                          {-kInf, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fraction=" << c.fraction);
        EXPECT_EQ(dravo::progress_percent(c.fraction), c.percent);
    }
}

TEST(ProgressText, ValueTextAndAccessibilityFollowBusyAndCallerTexts) {
    dravo::ProgressBar bar;
    bar.fraction = 0.6f;
    bar.show_percent = true;
    bar.label = "Copying";
    EXPECT_EQ(dravo::progress_value_text(bar, dravo::Language::English), "60%");
    // German puts a no-break space before the sign, so the number and the sign can't be split over
    // two lines.
    EXPECT_EQ(dravo::progress_value_text(bar, dravo::Language::German), "60\u00A0%");
    // With no accessibility label set, the visible label is used; further down the explicit one
    // takes precedence.
    EXPECT_EQ(dravo::progress_accessibility_label(bar), "Copying");
    EXPECT_EQ(dravo::progress_accessibility_value(bar), 60u);

    bar.busy = true;  // indeterminate: no percentage anywhere
    EXPECT_EQ(dravo::progress_value_text(bar, dravo::Language::English), std::nullopt);
    EXPECT_EQ(dravo::progress_accessibility_value(bar), std::nullopt);
    bar.value_text = "3 of 7";  // the caller's own text is still shown
    bar.accessibility_label = "Copying files";
    EXPECT_EQ(dravo::progress_value_text(bar, dravo::Language::English), "3 of 7");
    EXPECT_EQ(dravo::progress_accessibility_label(bar), "Copying files");

    // A fraction alone shows no text; show_percent or value_text has to ask for it.
    dravo::ProgressBar plain;
    plain.fraction = 0.6f;
    EXPECT_EQ(dravo::progress_value_text(plain, dravo::Language::English), std::nullopt);
}

// The expected colours are read from the theme itself, so a palette change doesn't break this
// test, only a tone mapped to another slot.
TEST(ProgressText, ToneSelectsThemeSlot) {
    const dravo::Theme t = dravo::dark_theme();
    EXPECT_EQ(dravo::progress_tone_color(t, dravo::ProgressTone::Neutral), t.text_muted);
    EXPECT_EQ(dravo::progress_tone_color(t, dravo::ProgressTone::Accent), t.accent);
    EXPECT_EQ(dravo::progress_tone_color(t, dravo::ProgressTone::Success), t.success);
    EXPECT_EQ(dravo::progress_tone_color(t, dravo::ProgressTone::Warning), t.warning);
    EXPECT_EQ(dravo::progress_tone_color(t, dravo::ProgressTone::Error), t.error);
}

}  // namespace
