// The title bar's window controls and the window's resize edges, read through the painter's shape
// log, the accessibility tree and the viewport commands a frame sends.
#include "dravo/shell/window_controls.hpp"
#include "dravo/shell/window_edges.hpp"

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Color32;
using gui::ShapeKind;
using Kind = gui::ViewportCommand::Kind;

// The group's top-left corner: the three discs are centred at x 1006.5, 1027.5 and 1048.5, y 22.
constexpr gui::Vec2 kGroup{1000.0f, 9.0f};
// The middle of the group's height: it runs from y 9 to 35, and (9 + 35) / 2 = 22.
constexpr float kDiscY = 22.0f;
// The discs are 13 wide and 21 apart, so the first covers x 1000 to 1013 and the next starts at
// 1021, leaving gaps of 8. Tests use the index as the control's number.
constexpr float kDiscX[3] = {1006.5f, 1027.5f, 1048.5f};  // minimize, maximize or restore, close

// Runs the controls and then the resize edges in every frame. `language` is read anew each frame,
// so a test can change it between frames, while `closed` holds the latest frame's answer only. The
// callback captures `this`, so the object must stay where it was built.
struct TitleBar {
    gui::testing::UiHarness h;
    bool closed = false;
    dravo::Language language = dravo::Language::English;

    TitleBar() {
        h.ctx().interaction().set_accessibility_sink(true);
        h.set_ui([this](gui::Ui& ui) {
            gui::Ui bar = ui.child({kGroup, {1080.0f, 35.0f}});
            auto& ctx = ui.ctx();
            closed = dravo::show_window_control_button(bar, dravo::window_control_style(ctx),
                                                       dravo::viewport_maximized_flag(ctx),
                                                       dravo::read_current_viewport_flag(ctx),
                                                       dravo::window_control_labels(language));
            // Runs after the controls so that the group rect they store is already this frame's
            // when the edges look for it.
            dravo::handle_window_resize_edges(ctx);
        });
    }
    // Keeps the log's order, which lets tests tell shapes of one kind apart by index.
    std::vector<gui::ShapeRecord> shapes(ShapeKind kind) const {
        std::vector<gui::ShapeRecord> out;
        for (const auto& s : h.log().shapes())
            if (s.kind == kind) out.push_back(s);
        return out;
    }
    // Holds what the latest frame sent, so a test must look right after the frame that matters;
    // the next frame replaces it.
    const std::vector<gui::ViewportCommand>& commands() const { return h.output().platform.viewport_commands; }
};

TEST(WindowControls, DiscColoursFollowFocusAndPress) {
    struct Case {
        const char* what;
        bool active;
        bool press_close;
        std::array<Color32, 3> fills;
        // Follows the focus alone: 36 when active and 24 when not, pressed or not.
        std::uint8_t outline_alpha;
    };
    const Color32 grey = Color32::from_rgb(0x55, 0x55, 0x5C);
    const Case cases[] = {
        {"active", true, false,
         {Color32::from_rgb(0xFE, 0xBC, 0x2E), Color32::from_rgb(0x28, 0xC8, 0x40), Color32::from_rgb(0xFF, 0x5F, 0x57)},
         36},
        {"inactive", false, false, {grey, grey, grey}, 24},
        // 0x55 x 0.8 + 0.5 = 68.5 -> 68, 0x5C x 0.8 + 0.5 = 74.1 -> 74.
        {"inactive, close pressed", false, true, {grey, grey, Color32{68, 68, 74, 204}}, 24},
        // 0xFF -> 204.5 -> 204, 0x5F -> 76.5 -> 76, 0x57 -> 70.1 -> 70.
        {"active, close pressed", true, true,
         {Color32::from_rgb(0xFE, 0xBC, 0x2E), Color32::from_rgb(0x28, 0xC8, 0x40), Color32{204, 76, 70, 204}}, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitleBar t;
        t.h.focus_window(c.active);
        t.h.frame();
        if (c.press_close) {
            // The pointer arrives in one frame and presses in the next, so the disc is already
            // hovered when the press comes.
            t.h.move(kDiscX[2], kDiscY).frame();
            t.h.press().frame();
        }
        const auto discs = t.shapes(ShapeKind::Circle);
        // Must stop the test on a mismatch, because the loop below indexes three discs.
        ASSERT_EQ(discs.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(discs[i].rect.center(), (gui::Vec2{kDiscX[i], kDiscY}));
            EXPECT_FLOAT_EQ(discs[i].rect.width(), 13.0f);
            EXPECT_EQ(discs[i].fill, c.fills[i]) << i;
            EXPECT_EQ(discs[i].stroke, (gui::Stroke{0.75f, Color32::black_alpha(c.outline_alpha)}));
        }
    }
}

TEST(WindowControls, SymbolsShowForAllThreeWhileThePointerIsOverTheGroup) {
    TitleBar t;
    t.h.frame();
    EXPECT_TRUE(t.shapes(ShapeKind::LineSegment).empty());
    EXPECT_TRUE(t.shapes(ShapeKind::Path).empty());
    t.h.move(kDiscX[0], kDiscY).frame();
    // Close: two crossing lines; minimize: one; maximize: two triangles.
    const auto lines = t.shapes(ShapeKind::LineSegment);
    // One line for minimize and two for close. The discs are drawn from left to right, so lines[0]
    // is minimize's bar, 5.3 long from x 1003.85 to 1009.15, and the other two are the cross.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].stroke, (gui::Stroke{1.2f, Color32::black_alpha(145)}));
    EXPECT_EQ(lines[0].rect, (gui::Rect{{kDiscX[0] - 2.65f, kDiscY}, {kDiscX[0] + 2.65f, kDiscY}}));
    EXPECT_EQ(lines[1].stroke.width, 1.1f);
    EXPECT_EQ(lines[2].stroke.width, 1.1f);
    EXPECT_EQ(t.shapes(ShapeKind::Path).size(), 2u);
    // Between the discs still counts as over the group.
    t.h.move(1017.0f, 12.0f).frame();
    // x 1017 lies in the gap between the first disc, which ends at 1013, and the second, which
    // starts at 1021. The symbols must stay, or they would flicker as the pointer crosses the
    // group.
    EXPECT_EQ(t.shapes(ShapeKind::LineSegment).size(), 3u);
    t.h.move(500.0f, 300.0f).frame();
    EXPECT_TRUE(t.shapes(ShapeKind::LineSegment).empty());
}

TEST(WindowControls, MaximizePointsOutAndRestorePointsIn) {
    // Inside maximize's upper-left triangle only, and inside restore's only.
    const gui::Vec2 outer{kDiscX[1] - 1.9f, kDiscY - 1.9f};
    const gui::Vec2 inner{kDiscX[1] - 1.1f, kDiscY - 1.1f};
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized);
        TitleBar t;
        t.h.input().viewport.maximized = maximized;
        t.h.move(kDiscX[1], kDiscY).frame();
        const float g_outer = t.h.sample(outer).g;
        const float g_inner = t.h.sample(inner).g;
        // The symbol darkens the green disc where it lies.
        if (maximized) {
            EXPECT_LT(g_inner, g_outer);
        } else {
            EXPECT_LT(g_outer, g_inner);
        }
    }
}

TEST(WindowControls, ClicksMinimizeMaximizeRestoreOrAskToClose) {
    struct Case {
        std::size_t control;
        bool maximized;
        std::vector<gui::ViewportCommand> commands;
        bool closed;
    };
    // Close sends no viewport command; it only makes the call return true, and the caller decides
    // what closing means.
    const Case cases[] = {
        {0, false, {{Kind::Minimize}}, false},
        {1, false, {{Kind::Maximize}}, false},
        {1, true, {{Kind::Restore}}, false},
        {2, false, {}, true},
    };
    for (const Case& c : cases) {
        // Packs the case into one number: 11 is the middle control in a maximized window, 10 the
        // same control otherwise.
        SCOPED_TRACE(c.control * 10 + c.maximized);
        TitleBar t;
        t.h.input().viewport.maximized = c.maximized;
        t.h.move(kDiscX[c.control], kDiscY).frame();
        t.h.press().frame();
        // The click counts on release, and both results are those of the latest frame, so nothing
        // may run between this frame and the checks.
        t.h.release().frame();
        EXPECT_EQ(t.commands(), c.commands);
        EXPECT_EQ(t.closed, c.closed);
    }
}

TEST(WindowControls, ControlsAreLabelledButtonsInTheActiveLanguage) {
    TitleBar t;
    t.h.frame();
    for (const char* label : {"Minimize", "Maximize", "Close"})
        EXPECT_TRUE(t.h.a11y().find(gui::Role::Button, label)) << label;
    // The same harness goes on with a new language and window state, so this also shows that
    // labels are not kept from the first frame.
    t.language = dravo::Language::German;
    t.h.input().viewport.maximized = true;
    t.h.frame();
    for (const char* label : {"Minimieren", "Wiederherstellen", "Schließen"})
        EXPECT_TRUE(t.h.a11y().find(gui::Role::Button, label)) << label;
    // A language of None falls back to the English labels.
    EXPECT_EQ(dravo::window_control_labels(dravo::Language::None), dravo::window_control_labels(dravo::Language::English));
}

TEST(WindowControls, TheGroupRectIsStoredForTheEdges) {
    TitleBar t;
    t.h.frame();
    const auto* stored = t.h.ctx().memory().find<dravo::WindowControlsRect>(dravo::window_controls_rect_id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->viewport, t.h.ctx().viewport_id());
    // The stored rect is wider than the discs: x 996.5 to 1058.5, against 1000 to 1055 for the
    // discs themselves, so 3.5 points on either side also belong to the controls.
    EXPECT_EQ(stored->rect, (gui::Rect{{kDiscX[0] - 10.0f, 9.0f}, {kDiscX[2] + 10.0f, 35.0f}}));
}

// Corners reach 12 points in from both sides and bands 7, limits included: x 7 still hits the west
// band and x 7.5 misses. In a window 1080 wide the east band starts at 1073 and the east corners
// at 1068.
TEST(WindowEdges, ZonesCornersFirstThenBands) {
    const gui::Rect w{{0, 0}, {1080, 694}};
    struct Case {
        gui::Vec2 p;
        std::optional<int> code;
        // Stays at the default for points that hit nothing, where it is not compared.
        gui::CursorIcon cursor = gui::CursorIcon::Default;
    };
    using C = gui::CursorIcon;
    const Case cases[] = {
        {{12, 12}, 13, C::ResizeNwSe},      {{2, 682}, 16, C::ResizeNeSw},  {{1068, 0}, 14, C::ResizeNeSw},
        {{1080, 694}, 17, C::ResizeNwSe},   {{7, 300}, 10, C::ResizeHorizontal}, {{1073, 300}, 11, C::ResizeHorizontal},
        {{500, 7}, 12, C::ResizeVertical},  {{500, 687}, 15, C::ResizeVertical},
        {{12.5f, 7}, 12, C::ResizeVertical},  // past the corner zone: the top band
        {{10, 347}, {}},                       // within corner width, outside the band, no corner
        {{7.5f, 300}, {}},
        {{540, 347}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        const auto hit = dravo::window_edge_at(w, c.p);
        // Once this holds, a hit implies that the case has a code, so reading `*c.code` below is
        // valid.
        ASSERT_EQ(hit.has_value(), c.code.has_value());
        if (hit) {
            EXPECT_EQ(*hit, (dravo::EdgeHit{*c.code, c.cursor}));
        }
    }
}

TEST(WindowEdges, APressOnAnEdgeStartsTheNativeResize) {
    TitleBar t;
    t.h.move(3.0f, 300.0f).frame();
    EXPECT_EQ(t.h.output().platform.cursor, gui::CursorIcon::ResizeHorizontal);
    // Hovering only changes the cursor; the command waits for the press.
    EXPECT_TRUE(t.commands().empty());
    t.h.press().frame();
    // x 3 lies in the west band and y 300 is clear of the corners, so the edge is West.
    EXPECT_EQ(t.commands(), (std::vector<gui::ViewportCommand>{{Kind::BeginResize, gui::ResizeEdge::West}}));
    // Held and moving: no second hand-over, no cursor change from the edges.
    t.h.move(4.0f, 300.0f).frame();
    EXPECT_TRUE(t.commands().empty());
    EXPECT_EQ(t.h.output().platform.cursor, gui::CursorIcon::Default);
}

TEST(WindowEdges, MaximizedFullscreenAndTheControlsLeaveThePointerAlone) {
    struct Case {
        const char* what;
        bool maximized, fullscreen;
        gui::Vec2 p;
    };
    const Case cases[] = {
        {"maximized", true, false, {3, 300}},
        {"fullscreen", false, true, {1079, 693}},
        // Within the north-east corner zone, but over the close control.
        {"over the controls", false, false, {kDiscX[2] + 9.0f, 10.0f}},
        {"inside", false, false, {540, 347}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitleBar t;
        t.h.input().viewport.maximized = c.maximized;
        t.h.input().viewport.fullscreen = c.fullscreen;
        // Runs with the pointer still elsewhere, so the controls' rect is already stored when the
        // pointer arrives.
        t.h.frame();
        t.h.move(c.p.x, c.p.y).frame();
        EXPECT_NE(t.h.output().platform.cursor, gui::CursorIcon::ResizeNeSw);
        EXPECT_NE(t.h.output().platform.cursor, gui::CursorIcon::ResizeHorizontal);
        EXPECT_NE(t.h.output().platform.cursor, gui::CursorIcon::ResizeNwSe);
        t.h.press().frame();
        // Other commands would pass; only a resize hand-over fails the case.
        for (const auto& cmd : t.commands()) EXPECT_NE(cmd.kind, Kind::BeginResize);
    }
}

// The window may start a drag when it has the focus or the pointer; one of the two is enough. Code
// 2 moves the window, and 12 and 17 resize it with the same numbers window_edge_at returns. Codes
// 3 and 18 send nothing, even with both focus and pointer.
TEST(WindowEdges, NativeDragsOnlyForKnownCodesAndOurOwnWindow) {
    struct Case {
        int code;
        bool focused, pointer;
        std::vector<gui::ViewportCommand> expected;
    };
    const Case cases[] = {
        {2, true, true, {{Kind::BeginMove}}},
        {17, false, true, {{Kind::BeginResize, gui::ResizeEdge::SouthEast}}},  // under the pointer
        {12, true, false, {{Kind::BeginResize, gui::ResizeEdge::North}}},      // in front
        {2, false, false, {}},                                                  // another window's turn
        {3, true, true, {}},
        {18, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        gui::testing::UiHarness h;
        h.focus_window(c.focused);
        if (c.pointer) {
            h.move(500, 300);
        } else {
            h.pointer_gone();
        }
        // An empty pass takes in the focus and pointer state first; the commands checked below
        // come from the second pass.
        h.run([](gui::Ui&) {});
        h.run([&](gui::Ui& ui) { dravo::begin_native_window_drag(ui.ctx(), c.code); });
        EXPECT_EQ(h.output().platform.viewport_commands, c.expected);
    }
}

}  // namespace
