/*
 * Compares rendered stages with stored images. Each test builds a StageFrame from a score fixture
 * at a fixed cursor, and the neck and keyboard tests add a hand-made contact with a strike. Those
 * tests call a painter directly through paint(), while the drum test goes through the stage
 * handler. Positions are taken from the same geometry builders as the drawing, so the pointer
 * stays on its string or key when the layout changes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gui/testing/golden.hpp"
#include "panel_fixture.hpp"
#include "panel_render.hpp"
#include "player_kit/stage/contact.hpp"
#include "player_kit/stage/keyboard.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace {

using player::parts::PreparedScore;
using player::session::PartRole;
using player_kit::StageContact;
using player_kit::StageFrame;
namespace pt = player_kit::testing;
namespace panel = player_kit::panel_testing;

constexpr gui::Vec2 kSize{720, 190};
// Fills the whole image. The painters get this rectangle as it is, without the one-point inset the
// stage handler applies, so the geometry below is built from it unshrunk too.
constexpr gui::Rect kStage{{0, 0}, kSize};

// Effort and the playing flag are the same for each image, so the goldens differ by role, score,
// cursor and contact alone.
StageFrame frame_of(PartRole role, PreparedScore score, double position) {
    StageFrame frame;
    frame.role = role;
    frame.score = std::make_shared<const PreparedScore>(std::move(score));
    frame.position = position;
    frame.effort = 0.6f;
    frame.playing = true;
    return frame;
}

// Takes any painter with the common signature, so the neck and the keyboard share one rendering
// path. Each call has its own harness, and no UI state carries over from one image to the next.
gui::ColorImage paint(const StageFrame& frame, StageContact contact,
                      void (*painter)(const gui::Painter&, gui::Rect, const StageFrame&, StageContact&)) {
    gui::testing::UiHarness h;
    panel::install_fonts(h);
    return panel::render_frame(h, kSize, [&](gui::Ui& ui) {
        // Painters take the contact by reference and may write the selected note into it, so each
        // pass starts from a fresh copy of the caller's.
        StageContact c = contact;
        painter(ui.painter(), kStage, frame, c);
    });
}

TEST(StageGolden, GuitarNeckWithTheShapeAStrikeAndThePointer) {
    // Bar 2, the C shape; the G string struck at fret 2 a moment ago; the pointer on the B string.
    const StageFrame frame = frame_of(PartRole::Guitar, pt::guitar_grips(), 4.5);
    const auto g = player_kit::build_neck_geometry(kStage, frame);
    // The strike is note 57 on string 3: open G is 55 and fret 2 adds 2. The pointer lies between
    // wires 4 and 5 on string 4, so the two marks fall on different strings.
    const StageContact contact{.pressed = 1,
                               .x = (g.fret_x(4) + g.fret_x(5)) / 2,
                               .y = g.string_y(4),
                               .sounding = {1, 740, 57, 3, 100},
                               .strike = 0.6f};
    gui::testing::expect_golden(paint(frame, contact, player_kit::paint_stage_neck), "stage-neck-guitar");
}

TEST(StageGolden, BassNeckWithTheTakesNoteAndAStrike) {
    const StageFrame frame = frame_of(PartRole::Bass, pt::bass_with_frets(), 1.5);
    // 43 is the open note of bass string 3, so this strike is on an open string. No pointer
    // position is given, which leaves the strike and the score's note to be drawn.
    const StageContact contact{.sounding = {1, 540, 43, 3, 100}, .strike = 0.8f};
    gui::testing::expect_golden(paint(frame, contact, player_kit::paint_stage_neck), "stage-neck-bass");
}

TEST(StageGolden, KeyboardWithTheTakesKeysAStrikeAndAHeldKey) {
    StageFrame frame = frame_of(PartRole::Keys, pt::keys_with_pedal(), 0.5);
    frame.accent = gui::Color32::from_rgb(92, 200, 255);
    const auto g = player_kit::build_keyboard_geometry(kStage);
    // White key 20 is two octaves and six keys up, note 71. The strike below is on 75, a black
    // key, so the held key and the struck key are drawn apart.
    const gui::Rect key = g.white_key(20);
    const StageContact contact{.pressed = 1,
                               .x = key.center().x,
                               .y = key.max.y - 10,
                               .sounding = {1, 620, 75, 0, 100},
                               .strike = 0.7f};
    gui::testing::expect_golden(paint(frame, contact, player_kit::paint_stage_keyboard), "stage-keyboard-marks");
}

TEST(StageGolden, DrumKitThroughTheStageHandler) {
    const StageFrame frame = frame_of(PartRole::Drums, pt::drum_beat(), 0.0);
    const dravo::TextCatalog catalog = player_kit::app_catalogue(dravo::Language::English);
    gui::testing::UiHarness h;
    panel::install_fonts(h);
    const gui::ColorImage image = panel::render_frame(h, {900, 220}, [&](gui::Ui& ui) {
        // The returned audition is ignored: no pointer is pressed here, and only the drawing
        // counts.
        player_kit::show_stage_action(ui, {{0, 0}, {900, 220}}, frame, catalog, ui.id().with("player-contact"));
    });
    gui::testing::expect_golden(image, "stage-drum-kit");
}

}  // namespace
