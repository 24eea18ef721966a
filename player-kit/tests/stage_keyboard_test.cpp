/*
 * Checks the stage keyboard from its key numbering to its painting. The layout functions turn key
 * indices into notes, the geometry places those keys inside a rectangle, and the hit test turns a
 * point and an effort into a note with a velocity. The tests take their points from the geometry
 * itself, so they follow the layout, while one test pins the layout to plain numbers. The last one
 * paints with the pointer off the keys and checks that the contact's selection survives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "gui/testing/ui_harness.hpp"
#include "panel_fixture.hpp"
#include "player_kit/stage/keyboard.hpp"
#include "player_kit/stage/note_names.hpp"

namespace {

using player_kit::KeyboardGeometry;
using player_kit::StageNote;

// The width of 870 leaves 842 after two margins of 14, or about 29.03 points for each of the 29
// white keys.
constexpr gui::Rect kStage{{0, 0}, {870, 160}};

// 29 white keys and 20 black ones make 49 notes, which is exactly the span from 36 to 84. With no
// duplicates and the right ends, the set can have no gaps.
TEST(StageKeyboard, FourOctavesFromC2ToC6) {
    std::set<int> notes;
    for (int k = 0; k < player_kit::kWhiteKeys; ++k) notes.insert(player_kit::white_key_note(k));
    int black = 0;
    // There are more slots than black keys: a slot between E and F or between B and C has none and
    // yields an empty result.
    for (int s = 0; s < player_kit::kBlackKeySlots; ++s)
        if (const auto n = player_kit::black_key_note(s)) {
            // Every black key is a sharp or flat by name, every white key a plain letter.
            EXPECT_EQ(player_kit::note_name(*n).size(), 5u) << int(*n);  // letter, a three-byte sign, octave
            notes.insert(*n);
            ++black;
        }
    // Five black keys in each of four octaves.
    EXPECT_EQ(black, 20);
    EXPECT_EQ(notes.size(), 49u);  // no note twice
    EXPECT_EQ(*notes.begin(), 36);
    EXPECT_EQ(*notes.rbegin(), 84);
    EXPECT_EQ(player_kit::white_key_note(28), 84);
    EXPECT_FALSE(player_kit::black_key_note(28));  // nothing after the top C
    EXPECT_FALSE(player_kit::black_key_note(-1));
    for (int k = 0; k < player_kit::kWhiteKeys; ++k)
        EXPECT_EQ(player_kit::note_name(player_kit::white_key_note(k)).size(), 2u);
}

TEST(StageKeyboard, HitsPreferBlackKeysAndCarryStringZeroAndHold620) {
    const KeyboardGeometry g = player_kit::build_keyboard_geometry(kStage);
    const gui::Rect d_sharp = g.black_key(1);
    const gui::Rect e = g.white_key(2), f = g.white_key(3);
    // A fifth of the way down lies well within the black keys, which reach 0.638 of the key
    // height.
    const float upper = g.keys_top + 0.2f * g.key_height();
    struct Case {
        const char* what;
        gui::Vec2 at;
        std::optional<std::uint8_t> note;
    };
    // The points sit on edges, where a wrong comparison shows. Black keys include their left and
    // front edges and win over the white key beneath. D sharp leans right, so one point below its
    // front edge the same x falls on E, note 40, and not on D.
    const Case cases[] = {
        {"the lowest key", {g.white_key(0).min.x + 1, g.keys_bottom - 2}, 36},
        {"the highest key", {g.white_key(28).max.x - 1, g.keys_bottom - 2}, 84},
        {"the right edge of the top C, high up", {g.white_key(28).max.x, upper}, 84},
        {"the shared edge of D and D sharp", {d_sharp.min.x, upper}, 39},
        {"the front edge of D sharp", {d_sharp.center().x, d_sharp.max.y}, 39},
        {"just below D sharp", {d_sharp.center().x, d_sharp.max.y + 1}, 40},
        {"E by the E-F gap, high up", {e.max.x, upper}, 40},
        {"F by the E-F gap, high up", {f.min.x, upper}, 41},
        {"the gutter between E and F", {(e.max.x + f.min.x) / 2, g.keys_bottom - 2}, std::nullopt},
        {"on the key cover", {e.center().x, g.cover_bottom}, std::nullopt},
        {"outside the stage", {-5, -5}, std::nullopt},
        {"a NaN pointer", {std::numeric_limits<float>::quiet_NaN(), upper}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto hit = player_kit::keyboard_hit(g, 0.5f, c.at);
        // A fatal check, because the lines after it dereference the hit; once it passes, an empty
        // hit means that the case expected none.
        ASSERT_EQ(hit.has_value(), c.note.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->note, *c.note);
        EXPECT_EQ(hit->string, 0);
        EXPECT_EQ(hit->hold_ms, 620);
        EXPECT_EQ(hit->has_note, 1);
    }
}

// Effort and the height on the key both raise the velocity, from 28 to 126. Half effort at half
// height gives the midpoint, (28 + 126) / 2 = 77.
TEST(StageKeyboard, VelocityRisesTowardTheFrontEdge) {
    const KeyboardGeometry g = player_kit::build_keyboard_geometry(kStage);
    const float x = g.white_key(10).center().x;
    // The hit is dereferenced unchecked, so the test also relies on the top edge of the keys
    // counting as a hit, as the next line does for the bottom edge.
    EXPECT_EQ(player_kit::keyboard_hit(g, 0.0f, {x, g.keys_top})->velocity, 28);
    EXPECT_EQ(player_kit::keyboard_hit(g, 1.0f, {x, g.keys_bottom})->velocity, 126);
    EXPECT_EQ(player_kit::keyboard_hit(g, 0.5f, {x, g.keys_top + g.key_height() / 2})->velocity, 77);
    // A NaN effort counts as none, which gives the same 28 as effort 0.
    EXPECT_EQ(player_kit::keyboard_hit(g, std::numeric_limits<float>::quiet_NaN(), {x, g.keys_top})->velocity, 28);
}

// Pins the layout to numbers, so a changed proportion fails here and not only in the images.
TEST(StageKeyboard, GeometryFromTheInnerArea) {
    const KeyboardGeometry g = player_kit::build_keyboard_geometry(kStage);
    EXPECT_FLOAT_EQ(g.pitch, (870.0f - 28.0f) / 29.0f);
    // The inner area is the height less 7 at top and bottom, 160 - 14 = 146. The keys start at 7 +
    // 13.14 + 5 = 25.14, below the cover and a gap.
    EXPECT_FLOAT_EQ(g.keys_top, 7.0f + 0.09f * 146.0f + 5.0f);
    EXPECT_FLOAT_EQ(g.keys_bottom, 148.0f);
    // The first slot starts at 14, and the key is drawn 0.6 inside it; such insets form the
    // gutters between white keys.
    EXPECT_FLOAT_EQ(g.white_key(0).min.x, 14.6f);
    // C sharp leans left of its slot, D sharp right.
    EXPECT_FLOAT_EQ(g.black_key(0).min.x, 14.0f + 0.62f * g.pitch);
    // That is about 65.7, against 72.1 for the line between D and E, so the key covers a strip of
    // D before crossing over to E.
    EXPECT_FLOAT_EQ(g.black_key(1).min.x, 14.0f + 1.78f * g.pitch);
    EXPECT_FLOAT_EQ(g.black_key(0).height(), 0.638f * g.key_height());
}

TEST(StageKeyboard, LeavesTheSelectionAloneWithoutAHitAndPaintsOnTinyStages) {
    gui::testing::UiHarness h;
    player_kit::panel_testing::install_fonts(h);
    player_kit::StageFrame frame;
    frame.role = player::session::PartRole::Keys;
    for (const gui::Rect rect : {gui::Rect{{0, 0}, {1, 1}}, kStage}) {
        // A filled-in note, so that a painter which cleared or overwrote the selection would be
        // noticed. The neck painter differs here: without a hit it leaves an empty note.
        const StageNote before{1, 620, 70, 0, 80};
        player_kit::StageContact contact{.pressed = 1, .x = -3, .y = -3, .selected = before};
        // The 1 by 1 stage is smaller than the margins, so the key sizes worked out from it cannot
        // be ordinary ones; painting must still raise no problem in the harness.
        h.run([&](gui::Ui& ui) { player_kit::paint_stage_keyboard(ui.painter(), rect, frame, contact); });
        EXPECT_EQ(contact.selected, before);
        EXPECT_TRUE(h.problems().empty());
    }
}

}  // namespace
