// The child window's decoder over synthetic xcb events and a US keymap compiled without a server.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <vector>

#include "player_kit/vst/x11/child_window.hpp"

namespace player_kit::vst::x11 {
namespace {

using gui::Event;
using gui::Key;

// Feeds hand-made xcb events to the X11 decoder and checks both of its results: the gui events
// added to an input collector, and the return value that tells the window to redraw, resize, take
// focus or close. The decoder and collector keep state between events, such as keys and buttons
// held, modifiers and focus, so the order of the feeds matters. Positions stay in window pixels
// until build_window_raw_input divides them by the scale. Keys are looked up by their xkb names in
// the keymap, so no keycode of a letter is written down here.
constexpr std::uint16_t kShift = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t kCtrl = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t kAlt = XCB_MOD_MASK_1;
// Num Lock sits on Mod2 in this keymap; the bit decides whether a keypad key gives its digit or
// its navigation key.
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;

// xcb lays out button and motion events alike, so the tests also use this for XCB_MOTION_NOTIFY,
// with a detail of 0.
xcb_button_press_event_t button(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y,
                                std::uint16_t state = 0) {
    xcb_button_press_event_t e{};
    e.response_type = type;
    e.detail = detail;
    e.event_x = x;
    e.event_y = y;
    e.state = state;
    return e;
}

// Presses and releases share one layout in xcb, and the type byte tells them apart. In X the state
// holds the modifiers as they were just before the event.
xcb_key_press_event_t key(std::uint8_t type, std::uint8_t keycode, std::uint16_t state = 0) {
    xcb_key_press_event_t e{};
    e.response_type = type;
    e.detail = keycode;
    e.state = state;
    return e;
}

class X11Decoder : public ::testing::Test {
protected:
    void SetUp() override {
        // The keymap is compiled from the xkb data installed on the machine. If that fails, the
        // fatal assertion in SetUp keeps the test body from running with a null keymap.
        keyboard_ = KeyboardMap::from_layout("us");
        ASSERT_NE(keyboard_, nullptr) << "no xkb data (xkb-data)";
        decoder_.emplace(keyboard_.get());
    }
    // A check that returns early cannot be used in a function with a result, so an unknown name is
    // reported here and the 0 is passed on.
    std::uint8_t code(const char* name) {
        const std::uint8_t c = keyboard_->keycode_of(name);
        EXPECT_NE(c, 0) << name;
        return c;
    }
    // Every xcb event starts with its response_type byte, so the decoder can tell from the address
    // alone which event it was given.
    template <typename E>
    DecodedEvent feed(const E& e) {
        return decoder_->decode(&e, input_);
    }
    // The events one press and release of a key give.
    std::vector<Event> tap(const char* name, std::uint16_t state) {
        // Drops what earlier steps left in the collector, so the result holds this tap alone.
        input_.take_events();
        feed(key(XCB_KEY_PRESS, code(name), state));
        feed(key(XCB_KEY_RELEASE, code(name), state));
        return input_.take_events();
    }

    // Declared before the decoder, which keeps a plain pointer to it: members are destroyed in
    // reverse order, so the keymap outlives its user.
    std::unique_ptr<KeyboardMap> keyboard_;
    std::optional<X11InputDecoder> decoder_;
    InputCollector input_;
};

TEST_F(X11Decoder, ButtonsOneToNine) {
    const gui::Modifiers none;
    struct Case {
        std::uint8_t button;
        std::vector<Event> press;
    };
    // Buttons 1 to 9 first move the pointer to where the press happened. Then 1 to 3 add a button
    // press and 4 to 7 a wheel step of one line, while 8 and 9 add no event and are just recorded
    // as held. Button 10 is ignored altogether and does not ask for focus either.
    const Case cases[] = {
        {1, {gui::PointerMoved{{7, 9}}, gui::PointerButtonEvent{{7, 9}, gui::PointerButton::Primary, true, none}}},
        {2, {gui::PointerMoved{{7, 9}}, gui::PointerButtonEvent{{7, 9}, gui::PointerButton::Middle, true, none}}},
        {3, {gui::PointerMoved{{7, 9}}, gui::PointerButtonEvent{{7, 9}, gui::PointerButton::Secondary, true, none}}},
        {4, {gui::PointerMoved{{7, 9}}, gui::WheelEvent{gui::WheelUnit::Line, {0, 1}, none}}},
        {5, {gui::PointerMoved{{7, 9}}, gui::WheelEvent{gui::WheelUnit::Line, {0, -1}, none}}},
        {6, {gui::PointerMoved{{7, 9}}, gui::WheelEvent{gui::WheelUnit::Line, {1, 0}, none}}},
        {7, {gui::PointerMoved{{7, 9}}, gui::WheelEvent{gui::WheelUnit::Line, {-1, 0}, none}}},
        {8, {gui::PointerMoved{{7, 9}}}},
        {9, {gui::PointerMoved{{7, 9}}}},
        {10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.button});
        // A fresh collector and decoder for each row, so a button held in one row cannot change
        // the next.
        InputCollector input;
        X11InputDecoder decoder(keyboard_.get());
        const auto press = button(XCB_BUTTON_PRESS, c.button, 7, 9);
        EXPECT_EQ(decoder.decode(&press, input),
                  c.press.empty() ? DecodedEvent::None : DecodedEvent::TakeFocus);
        EXPECT_EQ(input.events(), c.press);
        const bool tracked = c.button <= 3 || c.button == 8 || c.button == 9;
        // The 0 is a filler: the index is used just for the two extra buttons.
        const int index = c.button == 8 ? kButtonExtra1 : c.button == 9 ? kButtonExtra2 : 0;
        if (c.button == 8 || c.button == 9) {
            EXPECT_TRUE(input.held(index));
        }
        input.take_events();
        const auto release = button(XCB_BUTTON_RELEASE, c.button, 7, 9);
        decoder.decode(&release, input);
        // Wheel notches only press; a tracked button's release moves the pointer and releases.
        EXPECT_EQ(input.events().size(), c.button <= 3 ? 2u : tracked ? 1u : 0u);
    }
}

TEST_F(X11Decoder, SixHundredMovesOverflowAndAClickAtScaleTwoArrivesInPoints) {
    // Gives the window focus before the flood, so that the overflow has a focus to restore, then
    // empties the collector so that the moves are counted from zero.
    xcb_focus_in_event_t focus{};
    focus.response_type = XCB_FOCUS_IN;
    focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    feed(focus);
    input_.take_events();
    for (std::int16_t i = 1; i <= 600; ++i) feed(button(XCB_MOTION_NOTIFY, 0, i, 0));
    // Moves 1 to 512 fill the queue. Move 513 makes the collector drop them all and start again
    // with a pointer leave, a focus loss and the focus regained, which ends anything the lost
    // events had begun. Moves 513 to 600 follow, and 600 - 512 = 88.
    ASSERT_EQ(input_.events().size(), 3u + 88u);
    EXPECT_EQ(input_.events()[0], Event(gui::PointerGone{}));
    EXPECT_EQ(input_.events()[1], Event(gui::WindowFocused{false}));
    EXPECT_EQ(input_.events()[2], Event(gui::WindowFocused{true}));
    EXPECT_EQ(input_.events()[3], Event(gui::PointerMoved{{513, 0}}));
    input_.take_events();

    feed(button(XCB_BUTTON_PRESS, 1, 200, 100));
    // The click at pixel (200, 100) is divided by the scale of 2 and arrives at point (100, 50).
    // It is the second event, after the move that a press brings with it.
    auto raw = build_window_raw_input(input_, 1080, 670, 2.0f, 0.0);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->events.size(), 2u);
    EXPECT_EQ(raw->events[1], Event(gui::PointerButtonEvent{{100, 50}, gui::PointerButton::Primary, true, {}}));
}

TEST_F(X11Decoder, MotionEnterLeaveAndFocus) {
    // A negative x is a position left of the window and is passed on as it is. Alt and Shift are
    // learned from this event's state and stay set through the leave and focus events below.
    feed(button(XCB_MOTION_NOTIFY, 0, -3, 40, kShift | kAlt));
    xcb_leave_notify_event_t leave{};
    leave.response_type = XCB_LEAVE_NOTIFY;
    leave.mode = XCB_NOTIFY_MODE_GRAB;
    feed(leave);  // the implicit grab's crossing: not a leave
    leave.mode = XCB_NOTIFY_MODE_NORMAL;
    feed(leave);
    xcb_focus_in_event_t focus{};
    focus.response_type = XCB_FOCUS_IN;
    focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    feed(focus);
    focus.detail = XCB_NOTIFY_DETAIL_POINTER;
    focus.response_type = XCB_FOCUS_OUT;
    // If this focus loss were believed, a WindowFocused{false} would follow and focused() would be
    // false at the end.
    feed(focus);  // pointer-root noise
    EXPECT_EQ(input_.events(), (std::vector<Event>{
                                   gui::PointerMoved{{-3, 40}},
                                   gui::PointerGone{},
                                   gui::WindowFocused{true},
                               }));
    EXPECT_EQ(input_.modifiers(), (gui::Modifiers{.alt = true, .shift = true}));
    EXPECT_TRUE(input_.focused());
}

TEST_F(X11Decoder, FocusLossWithAHeldButtonReleasesItFirst) {
    feed(button(XCB_BUTTON_PRESS, 1, 12, 34));
    input_.take_events();
    xcb_focus_out_event_t out{};
    out.response_type = XCB_FOCUS_OUT;
    out.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    feed(out);
    // The release is given at the last known position, (12, 34), and comes before the pointer
    // leaves, so whatever the press began ends while there still is a pointer.
    EXPECT_EQ(input_.events(), (std::vector<Event>{
                                   gui::PointerButtonEvent{{12, 34}, gui::PointerButton::Primary, false, {}},
                                   gui::PointerGone{},
                                   gui::WindowFocused{false},
                               }));
}

TEST_F(X11Decoder, KeysMapByTheirUnshiftedKeysymAndKeypadKeysByNumLock) {
    struct Case {
        const char* name;
        std::uint16_t state;
        std::optional<Key> key;
        std::string text;
    };
    // A key is reported by its unshifted symbol and the text by what is typed, so AE01 with Shift
    // gives Num1 and "!". KP0 gives Num0 with Num Lock and Insert without it. Some keys have no
    // Key value: KPAD still types its "+", while LFSH gives nothing at all.
    const Case cases[] = {
        {"AC01", 0, Key::A, "a"},
        {"AC01", kShift, Key::A, "A"},
        {"AB01", kCtrl | kShift, Key::Z, ""},  // Ctrl+Shift+Z arrives as Z; its control text is dropped
        {"AE01", kShift, Key::Num1, "!"},
        {"AE10", 0, Key::Num0, "0"},
        {"AE11", kShift, Key::Minus, "_"},
        {"AE12", 0, Key::Equals, "="},
        {"AD11", 0, Key::OpenBracket, "["},
        {"AD12", kShift, Key::CloseBracket, "}"},
        {"BKSL", 0, Key::Backslash, "\\"},
        {"AC10", 0, Key::Semicolon, ";"},
        {"AC11", 0, Key::Quote, "'"},
        {"TLDE", 0, Key::Backtick, "`"},
        {"AB08", 0, Key::Comma, ","},
        {"AB09", 0, Key::Period, "."},
        {"AB10", 0, Key::Slash, "/"},
        {"SPCE", 0, Key::Space, " "},
        {"RTRN", 0, Key::Enter, ""},
        {"TAB", 0, Key::Tab, ""},
        {"TAB", kShift, Key::Tab, ""},
        {"ESC", 0, Key::Escape, ""},
        {"BKSP", 0, Key::Backspace, ""},
        {"DELE", 0, Key::Delete, ""},
        {"INS", 0, Key::Insert, ""},
        {"HOME", 0, Key::Home, ""},
        {"END", 0, Key::End, ""},
        {"PGUP", 0, Key::PageUp, ""},
        {"PGDN", 0, Key::PageDown, ""},
        {"LEFT", 0, Key::ArrowLeft, ""},
        {"UP", 0, Key::ArrowUp, ""},
        {"RGHT", 0, Key::ArrowRight, ""},
        {"DOWN", 0, Key::ArrowDown, ""},
        {"FK01", 0, Key::F1, ""},
        {"FK12", 0, Key::F12, ""},
        {"KP0", kNumLock, Key::Num0, "0"},
        {"KP0", 0, Key::Insert, ""},
        {"KP7", kNumLock, Key::Num7, "7"},
        {"KP7", 0, Key::Home, ""},
        {"KPDL", kNumLock, Key::Period, "."},
        {"KPDL", 0, Key::Delete, ""},
        {"KPSU", 0, Key::Minus, "-"},
        {"KPDV", 0, Key::Slash, "/"},
        {"KPEN", 0, Key::Enter, ""},
        {"KPAD", 0, std::nullopt, "+"},
        {"KPMU", 0, std::nullopt, "*"},
        {"KP5", 0, std::nullopt, ""},
        {"LFSH", 0, std::nullopt, ""},
        {"AC01", kAlt, Key::A, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " state " + std::to_string(c.state));
        // Num Lock is left out of the expected modifiers: it changes which key arrives, not the
        // flags that come with it.
        const gui::Modifiers mods{.alt = (c.state & kAlt) != 0, .ctrl = (c.state & kCtrl) != 0,
                                  .shift = (c.state & kShift) != 0};
        std::vector<gui::KeyEvent> expected_keys;
        // A press and a release, neither marked as a repeat; a row without a key expects no key
        // event at all.
        if (c.key) expected_keys = {{*c.key, true, false, mods}, {*c.key, false, false, mods}};
        const std::vector<Event> events = tap(c.name, c.state);
        std::vector<gui::KeyEvent> keys;
        std::string text;
        // Keys and text are collected apart, so a row without a key can still be checked for its
        // text.
        for (const Event& e : events) {
            if (auto* k = std::get_if<gui::KeyEvent>(&e)) keys.push_back(*k);
            if (auto* t = std::get_if<gui::TextEvent>(&e)) text += t->text;
        }
        EXPECT_EQ(keys, expected_keys);
        EXPECT_EQ(text, c.text);
        // The text follows the press it was typed by.
        if (c.key && !c.text.empty()) {
            // Event 0 is the press. at() throws if the text event is missing, where [] would read
            // past the end.
            EXPECT_TRUE(std::holds_alternative<gui::TextEvent>(events.at(1)));
        }
    }
}

TEST_F(X11Decoder, KeysymTableCoversF24AndBothLetterCases) {
    // F13-F24 have no key on a US keyboard: their keysyms are checked directly.
    EXPECT_EQ(translate_keysym(0xFFD5), Key::F24);  // XK_F24
    // F13 to F24 are twelve keysyms in a row: 0xFFCA + 11 = 0xFFD5, so the two checks cover both
    // ends of the run.
    EXPECT_EQ(translate_keysym(0xFFCA), Key::F13);
    EXPECT_EQ(translate_keysym('z'), Key::Z);
    EXPECT_EQ(translate_keysym('Z'), Key::Z);
    EXPECT_EQ(translate_keysym(0xFFB0), Key::Num0);  // XK_KP_0
    EXPECT_EQ(translate_keysym(0), std::nullopt);
    EXPECT_EQ(translate_keysym(0xFFAB), std::nullopt);  // XK_KP_Add
    EXPECT_EQ(translate_keysym(0x1000041), std::nullopt);  // a Unicode keysym
}

TEST_F(X11Decoder, APressOfAKeyAlreadyDownIsARepeat) {
    const std::uint8_t a = code("AC01");
    feed(key(XCB_KEY_PRESS, a));
    feed(key(XCB_KEY_PRESS, a));
    feed(key(XCB_KEY_PRESS, a));
    feed(key(XCB_KEY_RELEASE, a));
    feed(key(XCB_KEY_PRESS, a));
    // Only presses are collected. The second and third come with no release between them and count
    // as repeats; the release forgets the key, so the press after it is a first one again.
    std::vector<bool> repeats;
    for (const Event& e : input_.events())
        if (auto* k = std::get_if<gui::KeyEvent>(&e); k && k->pressed) repeats.push_back(k->repeat);
    EXPECT_EQ(repeats, (std::vector<bool>{false, true, true, false}));
}

TEST_F(X11Decoder, AKeycodeWithoutKeysymAndUnknownEventsAddNothing) {
    feed(key(XCB_KEY_PRESS, 255));
    // A release without an earlier press must not produce a key event.
    feed(key(XCB_KEY_RELEASE, 8));
    xcb_generic_event_t odd{};
    odd.response_type = 200;
    EXPECT_EQ(feed(odd), DecodedEvent::None);
    EXPECT_TRUE(input_.events().empty());
}

TEST_F(X11Decoder, WindowEventsTellTheWindowWhatToDo) {
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    // The count says how many expose events are still to come, so a series is answered with one
    // redraw, at its last event.
    expose.count = 2;
    EXPECT_EQ(feed(expose), DecodedEvent::None);
    expose.count = 0;
    EXPECT_EQ(feed(expose), DecodedEvent::Exposed);
    xcb_configure_notify_event_t configure{};
    configure.response_type = XCB_CONFIGURE_NOTIFY;
    // The two ids are equal when a window is told about itself; they differ when a parent hears
    // about a child.
    configure.event = configure.window = 7;
    configure.width = 640;
    configure.height = 400;
    EXPECT_EQ(feed(configure), DecodedEvent::Resized);
    // The return value just says that there is a new size; the window asks the decoder for the
    // numbers.
    EXPECT_EQ(decoder_->configured_size(), (std::pair<std::uint32_t, std::uint32_t>{640, 400}));
    xcb_destroy_notify_event_t destroyed{};
    destroyed.response_type = XCB_DESTROY_NOTIFY | 0x80;  // sent by another client: not believed
    destroyed.event = destroyed.window = 7;
    EXPECT_EQ(feed(destroyed), DecodedEvent::None);
    // X sets the high bit on events that a client sends with SendEvent. Without it the notice
    // comes from the server, so the window really is gone.
    destroyed.response_type = XCB_DESTROY_NOTIFY;
    EXPECT_EQ(feed(destroyed), DecodedEvent::Destroyed);
}

}  // namespace
}  // namespace player_kit::vst::x11
