// The display as pixels through the CPU renderer, against committed goldens under
// tests/data/display: per role, one 16-beat page in the rhythm view and the same page in note
// detail, playing with a pending selection (TESSALY_UPDATE_GOLDENS=1 rewrites them; look at a
// rewritten image before committing it).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>

#include "display_fixture.hpp"
#include "panel_render.hpp"
#include "gui/testing/golden.hpp"
#include "player_kit/display/display_panel.hpp"
#include "player_kit/display/note_detail.hpp"
#include "raster/testing/render_png.hpp"

namespace {

using namespace player_kit;
using display_testing::kBeat;
using display_testing::ScoreBuilder;
using gui::Vec2;
using player::session::PartRole;

// The beat is a quarter note here, so half of it is an eighth and a bar of four beats holds eight
// of them.
constexpr std::uint64_t kEighth = kBeat / 2;

// Four bars "G | D/F# | Em7 | Cadd9" with a part of each role's own character.
player::parts::SharedScore golden_score(PartRole role) {
    // Four bars of four beats make the 16-beat page. Changing the number of bars also means
    // changing the chord tables, the bar loop and the loop length passed to shared() below.
    ScoreBuilder b(role, 4);
    const std::array<const char*, 4> chords = {"G", "D/F#", "Em7", "Cadd9"};
    // MIDI keys, lowest first. The first entry doubles as the bass note of the chord, so D/F#
    // starts with 54, an F sharp, and not with its root D.
    const std::array<std::array<std::uint8_t, 3>, 4> triads = {{{55, 59, 62}, {54, 57, 62}, {52, 55, 59}, {48, 55, 62}}};
    for (std::uint64_t bar = 0; bar < 4; ++bar) {
        const std::uint64_t at = bar * 4 * kBeat;
        b.chord(chords[bar], at, at + 4 * kBeat);
        switch (role) {
            case PartRole::Keys:
                // The left-hand part is two half notes an octave below the lowest chord key: 43 in
                // the first bar and 42 in the second. Its last argument is 0 where the chords pass
                // 1, which keeps the two layers apart.
                b.note(at, at + 2 * kBeat, triads[bar][0] - 12, 70, 0);
                b.note(at + 2 * kBeat, at + 4 * kBeat, triads[bar][0] - 12, 60, 0);
                for (std::uint64_t e = 0; e < 8; ++e) {
                    if (e == 5) continue;  // a rest makes one unbeamed eighth per bar
                    for (const auto key : triads[bar])
                        b.note(at + e * kEighth, at + e * kEighth + kEighth - 40, key, e % 2 ? 64 : 110, 1);
                }
                break;
            case PartRole::Bass: {
                // Pairs of string and fret, one per bar. The key follows as 28 + 5 × string +
                // fret, so the bars start on 31, 30, 28 and 36, the notes G, F sharp, E and C.
                const std::array<std::pair<std::uint8_t, std::uint8_t>, 4> roots = {{{0, 3}, {0, 2}, {0, 0}, {1, 3}}};
                for (std::uint64_t q = 0; q < 4; ++q) {
                    const auto [string, fret] = roots[bar];
                    // The last beat of each bar moves two frets up on the same string, so the
                    // first bar plays fret 3 three times and then fret 5.
                    const std::uint8_t f = std::uint8_t(fret + (q == 3 ? 2 : 0));
                    // The key is computed from the same fret that is passed along, so pitch and
                    // tablature position agree. Velocities run 112, 62, 74, 86 over the four
                    // beats, which gives the display clearly different strengths to draw.
                    b.note(at + q * kBeat, at + q * kBeat + kBeat - 120, std::uint8_t(28 + 5 * string + f),
                           q == 0 ? 112 : 50 + 12 * std::uint8_t(q), string, f);
                }
                if (bar == 3) b.note(at + 3 * kBeat + kEighth, at + 4 * kBeat, 45, 90, 2, 12);
                break;
            }
            case PartRole::Drums:
                // The keys are General MIDI drums: 42 is the closed hi-hat on every eighth, 36 the
                // bass drum on beats 1 and 3, and 38 the snare on beats 2 and 4.
                for (std::uint64_t e = 0; e < 8; ++e) b.note(at + e * kEighth, at + e * kEighth + 120, 42, e % 2 ? 60 : 90);
                for (const std::uint64_t q : {0u, 2u}) b.note(at + q * kBeat, at + q * kBeat + 120, 36, 110);
                for (const std::uint64_t q : {1u, 3u}) b.note(at + q * kBeat, at + q * kBeat + 120, 38, 100);
                // The first and last bars each get one note the others lack, so the four bars are
                // not all alike on the page.
                if (bar == 3) b.note(at + 3 * kBeat + kEighth + 240, at + 4 * kBeat, 45, 95);
                if (bar == 0) b.note(at, at + kBeat, 49, 120);
                break;
            case PartRole::Guitar:
                // Eight strums per bar, alternating down and up. A down stroke runs over strings 0
                // to 3, an up stroke over 5 to 2, and each string starts 12 ticks after the one
                // before, so the last sounds 36 ticks late. All notes of a strum end together at
                // the next eighth.
                for (std::uint64_t e = 0; e < 8; ++e) {
                    const bool up = e % 2 == 1;
                    for (std::uint8_t s = 0; s < 4; ++s) {
                        const std::uint8_t string = up ? std::uint8_t(5 - s) : std::uint8_t(s);
                        // Pitch is 40 + 5 × string + bar, so the shape rises one semitone with
                        // each bar: string 2 gives 50 in the first bar and 51 in the second.
                        b.note(at + e * kEighth + s * 12, at + e * kEighth + kEighth, std::uint8_t(40 + 5 * string + bar),
                               up ? 70 : 108, string);
                    }
                }
                break;
        }
    }
    return display_testing::shared(b, 16 * kBeat);
}

// Every image starts from a new harness, and the fonts have to be installed before the frame is
// rendered, or the text would not be set in the product's faces.
gui::ColorImage render(Vec2 size, const std::function<void(gui::Ui&)>& draw) {
    gui::testing::UiHarness h;
    display_testing::install_fonts(h);
    return player_kit::panel_testing::render_frame(h, size, draw);
}

TEST(DisplayGoldens, APageOfEachRoleInRhythmAndInNoteDetail) {
    const std::pair<PartRole, const char*> roles[] = {
        {PartRole::Keys, "keys"}, {PartRole::Bass, "bass"}, {PartRole::Drums, "drums"}, {PartRole::Guitar, "guitar"}};
    for (const auto& [role, name] : roles) {
        SCOPED_TRACE(name);
        const auto score = golden_score(role);
        // Role is a structured binding, and the capture role = role turns it into an ordinary
        // variable that the lambda can hold.
        const gui::ColorImage image = render({900, 330}, [&, role = role](gui::Ui& ui) {
            ui.painter().rect_filled({{0, 0}, {900, 330}}, {}, gui::Color32::from_rgb(20, 22, 24));
            for (const bool detail : {false, true}) {
                PlayerView view = display_testing::view_of(score);
                view.preset.role = role;
                view.accent = gui::Color32::from_rgb(74, 169, 253);
                view.live = true;
                // Beat 9.3 falls in the third bar, past the selection that starts at beat 4, so
                // the playhead and the selection can be told apart in the image.
                view.position_beats = 9.3;
                PartViewState state;
                state.settings.chart = "G | D/F# | Em7 | Cadd9";
                // The edited text equals the chart in the settings, so the panel is drawn without
                // a difference between the two.
                state.chart_text = state.settings.chart;
                state.selection = {true, 4, 7};
                // Takes whatever action the panel reports; no input is sent, and the test does not
                // read it.
                PlayerAction slot;
                // The rhythm view fills y 0 to 165 and note detail 165 to 330, which together make
                // up the full height of the image.
                const float top = detail ? 165.0f : 0.0f;
                gui::Ui panel = ui.child({{0, top}, {900, top + 165}}, detail ? "detail" : "rhythm");
                // The stored mode has to be right before the panel is shown, and it is written
                // only if it differs from the one wanted. Inside this branch the mode just read is
                // !detail, and that is the value passed on.
                if ((read_note_detail(panel, view) == 1) != detail) store_note_detail(panel, view, !detail);
                show_display_panel(panel, view, state, slot);
            }
        });
        // An EXPECT, so a mismatch in one role still lets the others be compared. Goldens are read
        // from the test data, while the output of a failure goes under the build directory and
        // leaves the source tree untouched.
        EXPECT_TRUE(gui::testing::check_golden(image, std::string("display-") + name, TESSALY_TEST_DATA_DIR "/display",
                                               std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
    }
}

}  // namespace
