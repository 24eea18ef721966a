// The gesture columns under scripted input: the mood dial's click and detent drag (small moves add
// up), the inert current label, the pad's travel edges, arrow steps and limits, double-click
// restores that write only on a change, and the short pad's smaller bands.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "panel_fixture.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "player_kit/panel/gestures.hpp"

namespace {

using gui::Rect;
using gui::Vec2;
using player::session::PartRole;
using player_kit::PlayerAction;
namespace pt = player_kit::panel_testing;

// The three columns stand side by side, each 240 wide and 235 tall. The dial centre in knob() is
// worked out for this height, so a change here moves the point the dial tests press.
constexpr Rect kDial{{0, 0}, {240, 235}};
constexpr Rect kPad{{240, 0}, {480, 235}};
constexpr Rect kPhrasing{{480, 0}, {720, 235}};

// Each pass draws all three columns on one view and one settings object, and hands them one action
// slot. A test therefore sees the writes of every column in the same place, and a stray write from
// a neighbouring column shows up in tags too.
struct Gestures : ::testing::Test {
    gui::testing::UiHarness h;
    player_kit::PlayerView view = pt::view_of(PartRole::Guitar);
    player::session::Settings settings = player::session::default_settings_from_preset(view.preset);
    std::vector<std::uint8_t> tags;
    // Taken from the pass itself, because the tests derive the ids of the dial, the pad and the
    // rows from it.
    gui::Id root;
    player_kit::TouchPadLayout pad;
    // Read anew on each pass: a test that changes it has to run a frame before it looks at pad.
    Rect pad_rect = kPad;

    // Fonts go in before the first pass lays out text, and the closing frame fills root and pad,
    // which the test bodies use at once.
    void SetUp() override {
        pt::install_fonts(h);
        h.set_ui([this](gui::Ui& ui) {
            root = ui.id();
            // The slot starts empty on each pass, so tags gains at most one entry per frame and
            // its length counts the passes that wrote.
            PlayerAction slot;
            player_kit::show_mood_dial(ui, kDial, view, settings, slot);
            player_kit::show_touch_pad(ui, pad_rect, view, settings, slot);
            pad = player_kit::touch_pad_layout(ui, pad_rect, view);
            player_kit::show_phrasing_sliders(ui, kPhrasing, view, settings, slot);
            if (!slot.none()) tags.push_back(slot.tag);
        });
        h.frame();
    }
    void click(Vec2 p) {
        h.move(p.x, p.y).press().release();
        h.run_until_idle();
    }
    void double_click(Vec2 p) {
        // A second goes by first, so that the presses of an earlier click do not join this pair
        // and change the click count.
        h.advance(1.0);
        h.move(p.x, p.y).press().release().press().release();
        h.run_until_idle();
    }
    void focus(gui::Id id) {
        // The request is made between passes; the two frames let it take effect before a test
        // sends its first key.
        h.ctx().interaction().request_focus(id);
        h.frame();
        h.frame();
    }
    // Dial centre of the 240 × 235 column: X = 120, J = Yc + 0.13 D.
    Vec2 knob() const { return {120.0f, 103.0f + 0.13f * 196.0f}; }
    // Checks the index together with density and effort, so a change of scene that forgot to load
    // the preset's values fails here.
    void expect_scene(std::uint8_t k) {
        EXPECT_EQ(settings.scene, k);
        EXPECT_FLOAT_EQ(settings.density, view.preset.scenes[k].density);
        EXPECT_FLOAT_EQ(settings.effort, view.preset.scenes[k].effort);
    }
};

TEST_F(Gestures, KnobClickOnTheLastSceneWrapsToTheFirstWithItsPreset) {
    // Only the index is set, to the last of the three scenes; the click has to go from 2 round to
    // 0 and not on to 3.
    settings.scene = 2;
    click(knob());
    expect_scene(0);
    EXPECT_EQ(tags, std::vector<std::uint8_t>{0});
}

// One detent is 20 points. Thirty points make 30 / 20 = 1.5 detents, which rounds to scene 2 while
// the stored sum stays 1.5. Thirty moves of one point are 0.05 detents each: rounded singly they
// would all be lost, so the unrounded sum has to survive from frame to frame.
TEST_F(Gestures, KnobDragMovesByDetentsAndKeepsTheUnroundedAccumulator) {
    struct Case {
        const char* name;
        std::vector<float> moves;  // pointer x steps, one per frame
        std::uint8_t scene;
        // In detents, not points. It is compared only when the scene has changed.
        float accumulator;
    };
    const Case cases[] = {
        {"thirty points right", {30.0f}, 2, 1.5f},
        {"ten points left", {-10.0f}, 0, 0.0f},
        {"thirty one-point moves", std::vector<float>(30, 1.0f), 2, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left scene 2 behind, and each drag is meant to start from scene
        // 0 with its preset.
        player_kit::apply_scene(settings, view, 0);
        tags.clear();
        h.advance(1.0);
        Vec2 at = knob();
        h.move(at.x, at.y).press();
        // The press gets a pass of its own at the start point, so the first step counts as motion
        // with the button held.
        h.frame();
        for (const float dx : c.moves) {
            at.x += dx;
            h.move(at.x, at.y);
            h.frame();
        }
        // Looked up while the button is still down, since the sum belongs to the drag in progress.
        const float* kept = h.ctx().memory().find<float>(player_kit::detent_id(root.with("mood-dial")));
        h.release();
        h.run_until_idle();
        // This also shows that letting go after a drag is not taken for a click: that would
        // advance the scene once more, from 2 to 0 or from 0 to 1.
        expect_scene(c.scene);
        // The drag to the left stays clamped at scene 0, so it changes nothing and must not report
        // an action.
        EXPECT_EQ(tags.empty(), c.scene == 0);
        if (c.scene != 0) {
            ASSERT_NE(kept, nullptr);
            EXPECT_NEAR(*kept / player_kit::kDetentPoints, c.accumulator, 1e-5);
        }
    }
}

TEST_F(Gestures, TheCurrentScenesLabelIsInertAndAnotherAppliesItsPreset) {
    settings.scene = 1;
    // A hand-set density that acts as a marker: if a click on the current label loaded the preset
    // again, this value would be overwritten.
    settings.density = 0.11f;
    const gui::AccessNode* sway = h.a11y().find(gui::Role::RadioButton, "Sway");
    const gui::AccessNode* warm = h.a11y().find(gui::Role::RadioButton, "Warm");
    ASSERT_NE(sway, nullptr);
    ASSERT_NE(warm, nullptr);
    // The nodes live until the next frame rebuilds the tree: keep where Warm was.
    const gui::Vec2 warm_centre = warm->rect.center();
    click(sway->rect.center());
    EXPECT_EQ(settings.scene, 1);
    EXPECT_FLOAT_EQ(settings.density, 0.11f);
    EXPECT_TRUE(tags.empty());
    click(warm_centre);
    expect_scene(0);
    EXPECT_EQ(tags, std::vector<std::uint8_t>{0});
}

TEST_F(Gestures, PadEdgesGiveZeroAndStayClampedBeyond) {
    // The corner itself, then a point 6 to the left and 6 below it. Screen y grows downwards, so
    // effort 0 lies at max.y.
    for (const Vec2 d : {Vec2{0, 0}, Vec2{-6, 6}}) {
        // Back to the middle before each click, so that the second one cannot pass on the zeros
        // left by the first.
        settings.density = settings.effort = 0.5f;
        click({pad.travel.min.x + d.x, pad.travel.max.y + d.y});
        EXPECT_FLOAT_EQ(settings.density, 0.0f);
        EXPECT_FLOAT_EQ(settings.effort, 0.0f);
    }
    click({pad.travel.max.x + 4.0f, pad.travel.min.y - 4.0f});
    EXPECT_FLOAT_EQ(settings.density, 1.0f);
    EXPECT_FLOAT_EQ(settings.effort, 1.0f);
}

TEST_F(Gestures, ArrowStepsUseShiftForFineStepsAndStopAtTheLimit) {
    focus(root.with("touch"));
    settings.density = 0.5f;
    settings.effort = 1.0f;
    tags.clear();
    h.key(gui::Key::ArrowRight, gui::Modifiers::shift_only());
    h.run_until_idle();
    EXPECT_NEAR(settings.density, 0.51f, 1e-6);
    EXPECT_EQ(tags, std::vector<std::uint8_t>{0});
    tags.clear();
    // Effort is already 1, so the clamped step yields the same value, and an unchanged value
    // writes no action.
    h.key(gui::Key::ArrowUp);
    h.run_until_idle();
    EXPECT_FLOAT_EQ(settings.effort, 1.0f);
    EXPECT_TRUE(tags.empty()) << "a press at the limit changes nothing";

    focus(player_kit::phrasing_row_id(root, 1));
    // Nearer to the limit than one plain step: the row must land exactly on 1 and neither
    // overshoot nor refuse the step.
    settings.shaping.ring = 0.98f;
    h.key(gui::Key::ArrowRight);
    h.run_until_idle();
    EXPECT_FLOAT_EQ(settings.shaping.ring, 1.0f);
}

TEST_F(Gestures, DoubleClickRestoresTheDefaultAndWritesOnlyOnAChange) {
    const player_kit::PhrasingRow balance = player_kit::phrasing_row(kPhrasing, 0);
    const player_kit::PhrasingRow ring = player_kit::phrasing_row(kPhrasing, 1);
    settings.shaping.balance = 0.5f;
    tags.clear();
    // Halfway along the row stands for 0.5, the value already held, so neither the presses nor the
    // restore to the default 0.5 changes anything.
    double_click({balance.gx + 0.5f * balance.len, balance.v + 20.0f});
    EXPECT_FLOAT_EQ(settings.shaping.balance, 0.5f);
    EXPECT_TRUE(tags.empty());

    settings.shaping.ring = 0.25f;
    // Pressed at the spot that matches the current 0.25, so the jump to 1 can only come from the
    // restore.
    double_click({ring.gx + 0.25f * ring.len, ring.v + 20.0f});
    EXPECT_FLOAT_EQ(settings.shaping.ring, 1.0f);
    EXPECT_FALSE(tags.empty());

    // A NaN written over by the default is a change too.
    settings.shaping.ring = std::numeric_limits<float>::quiet_NaN();
    tags.clear();
    // The right end stands for 1, the default as well. NaN compares unequal to every number, so a
    // check for a change sees one here.
    double_click({ring.gx + ring.len, ring.v + 20.0f});
    EXPECT_FLOAT_EQ(settings.shaping.ring, 1.0f);
    EXPECT_FALSE(tags.empty());
}

TEST_F(Gestures, UntouchedNaNsNeitherWriteNorPaintOutsideThePad) {
    settings.density = settings.effort = std::numeric_limits<float>::quiet_NaN();
    settings.shaping.balance = std::numeric_limits<float>::quiet_NaN();
    h.frame();
    h.frame();
    EXPECT_TRUE(tags.empty());
    EXPECT_TRUE(h.problems().empty());
}

TEST_F(Gestures, AShortPadUsesTheSmallerFontAndBands) {
    // The limit for a short pad lies between the two heights tried: 103 points get 18-point bands,
    // 113 points get 22-point ones.
    pad_rect = {{240, 0}, {480, 150}};  // 150 − 9 − 38 = 103 points of pad
    h.frame();
    EXPECT_TRUE(pad.small);
    EXPECT_FLOAT_EQ(pad.label_size, 11.5f);
    EXPECT_FLOAT_EQ(pad.frame.min.y, pad.top + 18.0f);
    pad_rect = {{240, 0}, {480, 160}};  // 113: not short
    h.frame();
    EXPECT_FALSE(pad.small);
    EXPECT_FLOAT_EQ(pad.frame.min.y, pad.top + 22.0f);
}

TEST_F(Gestures, ThePadsFourEndsShareOneSizeInChinese) {
    // "空间" alone has a display face of its own; drawn in it, it stood out from its neighbours.
    view.language = dravo::Language::SimplifiedChinese;
    view.catalogue = player_kit::app_catalogue(view.language);
    h.frame();
    h.frame();
    // Height of the tallest text centred in the area, or 0 if there is none, which is why the
    // results are asserted to be positive before two heights are compared.
    const auto text_height_in = [&](Rect area) {
        float height = 0.0f;
        for (const gui::ShapeRecord& s : pt::shapes_where(h, [&](const gui::ShapeRecord& s) {
                 return s.kind == gui::ShapeKind::Text && area.contains(s.rect.center());
             }))
            height = std::max(height, s.rect.height());
        return height;
    };
    const float l = kPad.min.x + 11.0f, r = kPad.max.x - 11.0f;
    // The areas are the strips left and right of the frame and the band above it, where the pad's
    // end labels stand.
    const float space = text_height_in({{l, pad.top}, {pad.frame.min.x, pad.bottom}});
    const float busy = text_height_in({{pad.frame.max.x, pad.top}, {r, pad.bottom}});
    const float strong = text_height_in({{pad.frame.min.x, pad.top}, {pad.frame.max.x, pad.top + pad.band}});
    ASSERT_GT(space, 0.0f);
    ASSERT_GT(busy, 0.0f);
    EXPECT_NEAR(space, busy, 1.0f);
    EXPECT_NEAR(space, strong, 1.0f);
}

TEST(MoodDetent, RoundsHalvesAwayFromZeroWithinTheThreeScenes) {
    struct Case {
        float acc;
        std::uint8_t scene;
    };
    for (const Case c : {Case{0.49f, 0}, Case{0.5f, 1}, Case{1.5f, 2}, Case{2.0f, 2}, Case{NAN, 0}}) {
        SCOPED_TRACE(c.acc);
        EXPECT_EQ(player_kit::detent_scene(c.acc * player_kit::kDetentPoints), c.scene);
    }
    EXPECT_FLOAT_EQ(player_kit::advance_detent(0.0f, {0.0f, -10.0f}), 10.0f);  // up advances too
    // 38 + 40 = 78 is cut to 40, two detents of 20, and 5 − 10 is cut to 0. With no overshoot
    // stored, a drag that turns back takes effect at once.
    EXPECT_FLOAT_EQ(player_kit::advance_detent(38.0f, {40.0f, 0.0f}), 40.0f);
    EXPECT_FLOAT_EQ(player_kit::advance_detent(5.0f, {-10.0f, 0.0f}), 0.0f);
}

}  // namespace
