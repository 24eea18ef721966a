// The window trace's line: fields in their order, texts quoted and escaped, lists or "none",
// and the environment's choice of traces.
#include "player_kit/native/window_trace.hpp"

#include <gtest/gtest.h>

namespace {

// Only the two free texts are quoted, with inner quotes and backslashes escaped. The other fields
// are written bare, the playing flag as 1 or 0 and the theme flag as dark or light.
TEST(WindowTrace, FieldsInOrderWithTextsQuotedAndEscaped) {
    player_kit::WindowTrace t;
    t.status_key = "live";
    t.chart = "Am | F | C | G";
    t.chart_edit = "say \"hi\" \\ there";
    t.style = "pop_rock";
    t.playing = true;
    t.panels = {"menu", "sound"};
    t.focus = "chart";
    t.language = "de";
    t.dark_theme = false;
    t.bpm = 96;
    EXPECT_EQ(player_kit::format_window_trace(t),
              "window status=live chart=\"Am | F | C | G\" edit=\"say \\\"hi\\\" \\\\ there\" style=pop_rock "
              "playing=1 panels=menu,sound focus=chart language=de theme=light bpm=96");
    // Flips both flags and empties the list, so the other form of each is covered while the
    // remaining fields keep their values.
    t.panels.clear();
    t.playing = false;
    t.dark_theme = true;
    const std::string line = player_kit::format_window_trace(t);
    EXPECT_NE(line.find(" playing=0 panels=none focus="), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" theme=dark bpm=96")) << line;
}

// An item counts only as a whole, so "windows" is refused, its place in the list does not matter,
// and a null or empty list asks for nothing.
TEST(WindowTrace, AskedForByNameInTheCommaList) {
    struct Case {
        const char* value;
        bool asked;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"window", true}, Case{"view,window", true},
                          Case{"window,view", true}, Case{"windows", false}, Case{"view", false}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(player_kit::window_trace_requested(c.value), c.asked);
    }
}

}  // namespace
