/*
 * Checks how nested UI regions look things up, hand out space and record what they draw. Each test
 * builds its regions inside a harness run, because a region lives only within a pass. Children
 * keep a link to their parent: tags are searched upward along it, and kind, style and the enabled
 * flag come down from it. Layout tests follow the cursor that allocation moves, and the last test
 * reads the shape log and the primitives once the pass is over.
 */
#include "gui/ui.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"

namespace {

using gui::testing::UiHarness;

struct Theme {
    std::string name;
};

TEST(Regions, NearestAncestorTagWinsAndWrongTypesArePassedOver) {
    UiHarness h;
    h.run([](gui::Ui& root) {
        root.set_tag<Theme>("dravo-scoped-theme", std::make_shared<const Theme>(Theme{"outer"}));
        gui::Ui menu = root.child({{0, 0}, {200, 200}});
        gui::Ui inner = menu.child({{0, 0}, {100, 100}});
        EXPECT_EQ(inner.find_tag<Theme>("dravo-scoped-theme")->name, "outer");

        // Set after inner was created and still found by it, so the search walks the live parents
        // and does not use a copy taken at creation.
        menu.set_tag<Theme>("dravo-scoped-theme", std::make_shared<const Theme>(Theme{"menu"}));
        EXPECT_EQ(inner.find_tag<Theme>("dravo-scoped-theme")->name, "menu");

        // A tag of another type, or one without a value, on the nearer region is skipped.
        inner.set_tag<int>("dravo-scoped-theme", std::make_shared<const int>(3));
        EXPECT_EQ(inner.find_tag<Theme>("dravo-scoped-theme")->name, "menu");
        EXPECT_EQ(*inner.find_tag<int>("dravo-scoped-theme"), 3);
        // A null value uncovers the root's tag again, so this is how a nearer tag is taken out of
        // the way.
        menu.set_tag<Theme>("dravo-scoped-theme", nullptr);
        EXPECT_EQ(inner.find_tag<Theme>("dravo-scoped-theme")->name, "outer");

        EXPECT_EQ(root.find_tag<Theme>("unknown"), nullptr);
        EXPECT_EQ(root.find_tag<int>("dravo-scoped-theme"), nullptr);  // ancestors only, not children
    });
}

TEST(Regions, ChildrenInheritKindEnabledAndStyle) {
    UiHarness h;
    h.run([](gui::Ui& root) {
        gui::Ui popup = root.child({{10, 10}, {300, 300}}, "popup");
        popup.set_kind(gui::UiKind::Popup);
        // A copy is edited, since the original is shared with the context; the check on root below
        // shows that it was left alone.
        auto style = std::make_shared<gui::Style>(*root.style());
        style->spacing.item_spacing = {2, 2};
        popup.set_style(style);
        popup.set_enabled(false);
        gui::Ui row = popup.child({{10, 10}, {300, 40}});
        EXPECT_EQ(row.kind(), gui::UiKind::Popup);
        EXPECT_FALSE(row.is_enabled());
        row.set_enabled(true);  // a disabled ancestor cannot be overruled
        EXPECT_FALSE(row.is_enabled());
        // Compares pointers: the child shares the parent's style object and does not clone it.
        EXPECT_EQ(row.style().get(), style.get());
        EXPECT_EQ(row.spacing(), (gui::Vec2{2, 2}));
        EXPECT_EQ(root.style().get(), root.ctx().style().get());
        // The child refers to the parent by address, so a parent region must not move or end while
        // its children are in use.
        EXPECT_EQ(row.parent(), &popup);
    });
}

TEST(Regions, AllocationAdvancesTheCursorInTheLayoutDirection) {
    UiHarness h;
    h.run([](gui::Ui& root) {
        gui::Ui col = root.child({{100, 100}, {400, 400}});
        // A column uses the second number: 120 + 4 starts the next item at y = 124, and 144 + 4
        // leaves the free area starting at 148. The gap is thus already taken off after the last
        // item.
        col.set_spacing({5, 4});
        EXPECT_EQ(col.allocate_space({50, 20}), (gui::Rect{{100, 100}, {150, 120}}));
        EXPECT_EQ(col.allocate_space({50, 20}), (gui::Rect{{100, 124}, {150, 144}}));
        EXPECT_EQ(col.available_rect(), (gui::Rect{{100, 148}, {400, 400}}));

        // Covers the same rectangle as col but has its own cursor, so col's allocations do not
        // shift it.
        gui::Ui row = root.child({{100, 100}, {400, 400}});
        row.set_direction(gui::Direction::RightToLeft);
        row.set_spacing({5, 4});
        // Items grow from the right edge: 400 - 50 = 350, then the horizontal gap of 5 gives 345,
        // and 345 - 30 = 315.
        EXPECT_EQ(row.allocate_space({50, 20}), (gui::Rect{{350, 100}, {400, 120}}));
        EXPECT_EQ(row.allocate_space({30, 20}), (gui::Rect{{315, 100}, {345, 120}}));

        // Bad sizes take nothing and leave the cursor where it was.
        gui::Vec2 before = col.cursor();
        EXPECT_EQ(col.allocate_space({-5, 10}).size(), (gui::Vec2{0, 0}));
        // NaN fails every ordered comparison, so a test for negative sizes alone would not catch
        // it.
        EXPECT_EQ(col.allocate_space({NAN, 10}).size(), (gui::Vec2{0, 0}));
        EXPECT_EQ(col.cursor(), before);
    });
}

TEST(Regions, AutoIdsRepeatFromFrameToFrame) {
    UiHarness h;
    std::vector<gui::Id> first;
    std::vector<gui::Id> second;
    // The returned callback writes into the caller's vector by reference, so that vector has to
    // outlive the run.
    auto draw = [](std::vector<gui::Id>& out) {
        return [&out](gui::Ui& root) {
            gui::Ui a = root.child({{0, 0}, {10, 10}});
            out.push_back(a.id());
            out.push_back(a.next_auto_id());
            out.push_back(a.next_auto_id());
        };
    };
    h.run(draw(first));
    h.run(draw(second));
    EXPECT_EQ(first, second);
    // Two ids taken in a row must differ, or two unnamed widgets in one region would share their
    // state.
    EXPECT_NE(first[1], first[2]);
}

TEST(Regions, SeparatorAndImage) {
    UiHarness h;
    h.run([](gui::Ui& root) {
        gui::Ui col = root.child({{0, 0}, {200, 200}});
        col.separator();
        col.image(gui::TextureId::user(9), {32, 16});
    });
    ASSERT_TRUE(h.problems().empty());
    const auto& shapes = h.log().shapes();
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].kind, gui::ShapeKind::LineSegment);
    EXPECT_EQ(shapes[0].stroke, h.ctx().style()->visuals.widgets.noninteractive.bg_stroke);
    EXPECT_EQ(shapes[0].rect.width(), 200.0f);
    EXPECT_EQ(shapes[1].kind, gui::ShapeKind::Image);
    EXPECT_EQ(shapes[1].texture, gui::TextureId::user(9));
    EXPECT_EQ(shapes[1].rect.size(), (gui::Vec2{32, 16}));
    // The log holds the shapes as requested; this looks for the texture in the primitives a
    // renderer would receive.
    bool textured = false;
    for (const gui::ClippedPrimitive& p : h.output().primitives) textured |= p.texture == gui::TextureId::user(9);
    EXPECT_TRUE(textured);
}

}  // namespace
