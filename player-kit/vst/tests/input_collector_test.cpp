/*
 * Pushes window input into a collector and compares the queued gui events exactly, in order. The
 * collector keeps two kinds of state: the queue, which take_events empties, and the held buttons,
 * modifiers and last position, which outlive the queue. Several tests rely on that split by
 * queuing a setup, taking it, and then checking what the next push adds. The last two tests pass
 * the collector to build_window_raw_input, which empties the queue when it succeeds and must leave
 * it alone when it refuses.
 */
#include "player_kit/vst/input_collector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace player_kit::vst {
namespace {

using gui::Event;

TEST(InputCollector, OverflowKeepsTheReleaseTheFocusPairAndTheMovesAfterIt) {
    for (bool focused : {true, false}) {
        SCOPED_TRACE(focused);
        InputCollector input;
        input.push_focus_change(focused);
        input.take_events();
        // The first 512 moves are given up by the overflow and moves 513 to 600 survive it, which
        // makes 600 - 512 = 88 events behind the head.
        for (int i = 1; i <= 600; ++i) input.push_pointer_move({float(i), 0}, {});
        const auto& events = input.events();
        // The head stands in for what was dropped. It ends in the window's real focus state, so a
        // focused window gets a loss followed by a gain and an unfocused one only the loss.
        const std::vector<Event> head =
            focused ? std::vector<Event>{gui::PointerGone{}, gui::WindowFocused{false}, gui::WindowFocused{true}}
                    : std::vector<Event>{gui::PointerGone{}, gui::WindowFocused{false}};
        // This one is fatal because the checks below index into the queue.
        ASSERT_EQ(events.size(), head.size() + 88);
        for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(events[i], head[i]) << i;
        EXPECT_EQ(events[head.size()], Event(gui::PointerMoved{{513, 0}}));
        EXPECT_EQ(events.back(), Event(gui::PointerMoved{{600, 0}}));
    }
}

TEST(InputCollector, TenThousandEventsBetweenFramesStayWithinTheCapacity) {
    InputCollector input;
    // No release is pushed in this test, so only an overflow can clear the held button.
    input.push_pointer_button(kButtonPrimary, true, {5, 5}, {});
    for (int i = 0; i < 10'000; ++i) {
        input.push_wheel({1, 1}, {0, 1}, {});
        input.push_text("ab");
        // Checked in each round, since an overflow shortens the queue and the final size alone
        // could hide an earlier excess.
        ASSERT_LE(input.events().size(), kInputCapacity);
    }
    EXPECT_FALSE(input.held(kButtonPrimary));  // released by the first overflow
}

TEST(InputCollector, LosingFocusReleasesHeldButtonsAtTheLastPositionFirst) {
    InputCollector input;
    const gui::Modifiers shift = gui::Modifiers::shift_only();
    input.push_pointer_button(kButtonPrimary, true, {10, 20}, shift);
    input.push_pointer_button(kButtonExtra1, true, {30, 40}, shift);
    input.take_events();
    input.push_focus_change(false);
    // The release lands at {30, 40}, the latest position, not where Primary went down, and it
    // still carries shift although the modifiers are cleared afterwards. Extra1 is held too but
    // adds no event; only its held state is dropped.
    EXPECT_EQ(input.events(), (std::vector<Event>{
                                  gui::PointerButtonEvent{{30, 40}, gui::PointerButton::Primary, false, shift},
                                  gui::PointerGone{},
                                  gui::WindowFocused{false},
                              }));
    EXPECT_FALSE(input.held(kButtonExtra1));
    EXPECT_TRUE(input.modifiers().is_none());
}

TEST(InputCollector, CharactersDropControlsAndMendSurrogates) {
    struct Case {
        char32_t in;
        std::vector<Event> out;
    };
    // The C0 and C1 controls and 0x7F give no event, and 0xA0 is the first code after the C1
    // range. A lone low surrogate (0xDE00) and a value past the last code point, 0x10FFFF, become
    // U+FFFD.
    const Case cases[] = {
        {U'A', {gui::TextEvent{"A"}}},       {0x09, {}},  {0x1B, {}}, {0x7F, {}}, {0x85, {}},
        {0x9F, {}},                          {0xA0, {gui::TextEvent{"\u00A0"}}},
        {0xDE00, {gui::TextEvent{"\uFFFD"}}}, {0x110000, {gui::TextEvent{"\uFFFD"}}},
        {0x1F600, {gui::TextEvent{"\U0001F600"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.in));
        InputCollector input;
        input.push_unichar(c.in);
        EXPECT_EQ(input.events(), c.out);
    }
    InputCollector text;
    // The control byte vanishes, and the two bytes C3 A9 decode to the single character U+00E9.
    // Each character becomes its own event.
    text.push_text("a\x01\xC3\xA9");
    EXPECT_EQ(text.events(), (std::vector<Event>{gui::TextEvent{"a"}, gui::TextEvent{"\u00E9"}}));
}

TEST(WindowRawInput, PositionsArePointsAndTheEventsAreTakenOnce) {
    InputCollector input;
    input.push_focus_change(true);
    input.push_pointer_button(kButtonSecondary, true, {200, 100}, {});
    input.push_wheel({40, 60}, {-1, 0}, {});
    // Pixels are divided by the scale: 1080 x 670 at 2.0 gives 540 x 335, and {200, 100} gives
    // {100, 50}. The wheel delta counts lines, so it is not scaled.
    auto raw = build_window_raw_input(input, 1080, 670, 2.0f, 1.5);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->events, (std::vector<Event>{
                               gui::WindowFocused{true},
                               gui::PointerMoved{{100, 50}},
                               gui::PointerButtonEvent{{100, 50}, gui::PointerButton::Secondary, true, {}},
                               gui::PointerMoved{{20, 30}},
                               gui::WheelEvent{gui::WheelUnit::Line, {-1, 0}, {}},
                           }));
    EXPECT_EQ(raw->screen_rect, (gui::Rect{{0, 0}, {540, 335}}));
    EXPECT_EQ(raw->viewport.inner_rect, raw->screen_rect);
    EXPECT_EQ(raw->viewport.pixels_per_point, 2.0f);
    EXPECT_TRUE(raw->viewport.focused);
    EXPECT_EQ(raw->time, 1.5);
    EXPECT_TRUE(input.events().empty());
}

TEST(WindowRawInput, AnUnusableScaleLeavesTheEventsForLater) {
    // NaN fails every ordered comparison, so a plain "scale <= 0" check would let it pass. 1e-45f
    // is positive and finite, yet 100 divided by it overflows a float to infinity.
    for (float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(), 1e-45f}) {
        SCOPED_TRACE(scale);
        InputCollector input;
        input.push_pointer_leave();
        EXPECT_FALSE(build_window_raw_input(input, 100, 100, scale, 0.0));
        EXPECT_EQ(input.events().size(), 1u);
    }
}

}  // namespace
}  // namespace player_kit::vst
