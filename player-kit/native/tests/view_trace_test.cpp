// The window's per-frame view trace: what a line says, when the environment asks for it, and that
// a window writes one line per frame from the view its panels drew.
#include "player_kit/native/view_trace.hpp"

#include <gtest/gtest.h>

#include "player_kit/testing/score_fixtures.hpp"

namespace player_kit {
namespace {

// Positions carry four decimals, so 5.35714 prints as 5.3571. A missing bar prints as a bare none,
// which quoted text can't be mistaken for, and an empty window state adds no fields to the line.
TEST(ViewTrace, LineCarriesPositionBarCounterAndPlaying) {
    struct Case {
        ViewTrace trace;
        const char* line;
    };
    const Case cases[] = {
        {{0.0, "01  /  04", false, {}}, "view position=0.0000 bar=\"01  /  04\" playing=0"},
        {{5.35714, "02  /  04", true, {}}, "view position=5.3571 bar=\"02  /  04\" playing=1"},
        {{0.0, std::nullopt, false, {}}, "view position=0.0000 bar=none playing=0"},
        {{1.0, "a \"b\" \\", true, {}}, "view position=1.0000 bar=\"a \\\"b\\\" \\\\\" playing=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(format_view_trace(c.trace), c.line);
    }
}

// The fixture's 16 beats make the 4 bars of the counter, so 8.5 beats lie past two full bars of
// four and give bar 03. Without a score there is no counter, yet the position stays.
TEST(ViewTrace, BuiltFromTheViewTheStripDrawsFrom) {
    PlayerView view;
    view.score = testing::empty_score(16 * testing::kFixtureTicksPerBeat);
    view.position_beats = 8.5;
    view.live = true;
    EXPECT_EQ(build_view_trace(view), (ViewTrace{8.5, "03  /  04", true, {}}));
    view.score = nullptr;
    view.live = false;
    EXPECT_EQ(build_view_trace(view), (ViewTrace{8.5, std::nullopt, false, {}}));
}

TEST(ViewTrace, TheWindowsStateFollowsInOrderWithTextsQuoted) {
    WindowState w;
    w.status_key = "live";
    w.chart = "Am | F | C | G";
    w.chart_edit = "say \"hi\" \\ there";
    w.style = "hard_rock";
    w.panels = {"menu", "sound"};
    w.focus = "chart";
    w.language = "de";
    w.dark_theme = false;
    w.bpm = 96;
    EXPECT_EQ(format_view_trace(ViewTrace{2.0, "01  /  04", true, w}),
              "view position=2.0000 bar=\"01  /  04\" playing=1 status=live chart=\"Am | F | C | G\" "
              "edit=\"say \\\"hi\\\" \\\\ there\" style=hard_rock panels=menu,sound focus=chart language=de "
              "theme=light bpm=96");
    // The same state is reused with two fields changed, which shows an empty panel list printing
    // none instead of leaving the field blank.
    w.panels.clear();
    w.dark_theme = true;
    const std::string line = format_view_trace(ViewTrace{0.0, std::nullopt, false, w});
    EXPECT_NE(line.find(" panels=none focus="), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" theme=dark bpm=96")) << line;
}

// Items must match whole and in the same case: "preview" and "views" contain the word but do not
// count, while the empty items in ",view," do no harm.
TEST(ViewTrace, RequestedOnlyWhenTheListNamesView) {
    struct Case {
        const char* value;
        bool requested;
    };
    const Case cases[] = {
        {nullptr, false}, {"", false},          {"view", true},   {"audio,view", true},
        {"view,audio", true}, {"views", false}, {"preview", false}, {"VIEW", false}, {",view,", true},
    };
    for (const Case& c : cases) {
        // Gives the null case a readable name in failure messages.
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(view_trace_requested(c.value), c.requested);
    }
}

}  // namespace
}  // namespace player_kit
