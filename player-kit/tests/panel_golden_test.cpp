// The panels as pixels through the CPU renderer, against committed goldens: the transport strip
// of each role playing and stopped, the eight finishes and the brand plate of each role
// (TESSALY_UPDATE_GOLDENS=1 rewrites them; look at a rewritten image before committing it).
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "gui/testing/golden.hpp"
#include "panel_fixture.hpp"
#include "panel_render.hpp"
#include "player_kit/panel/brand_plate.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/transport.hpp"
#include "raster/testing/render_png.hpp"

namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::session::PartRole;
namespace pt = player_kit::panel_testing;

// A fresh harness for each image keeps widget state and memory from one golden out of the next.
// The fonts must be installed before the first frame, because text is laid out with them.
gui::ColorImage render(Vec2 size, const std::function<void(gui::Ui&)>& draw) {
    gui::testing::UiHarness h;
    pt::install_fonts(h);
    return player_kit::panel_testing::render_frame(h, size, draw);
}

// Gives each role a score of its own kind, so its strip has something to show. Keys takes the
// default branch, and so would a role added later.
player::parts::PreparedScore score_of(PartRole role) {
    switch (role) {
        case PartRole::Bass: return player_kit::testing::bass_with_frets();
        case PartRole::Drums: return player_kit::testing::drum_beat();
        case PartRole::Guitar: return player_kit::testing::guitar_grips();
        default: return player_kit::testing::keys_with_pedal();
    }
}

TEST(PanelGoldens, TransportStripOfEachRolePlayingAndStopped) {
    const std::pair<PartRole, const char*> roles[] = {
        {PartRole::Keys, "keys"}, {PartRole::Bass, "bass"}, {PartRole::Drums, "drums"}, {PartRole::Guitar, "guitar"}};
    for (const auto& [role, name] : roles) {
        SCOPED_TRACE(name);
        // The init-capture is needed because C++17 does not let a lambda capture a structured
        // binding by name.
        const gui::ColorImage image = render({960, 200}, [role = role](gui::Ui& ui) {
            ui.painter().rect_filled({{0, 0}, {960, 200}}, {}, Color32::from_rgb(14, 15, 16));
            // Both states share one image: the playing strip covers y 4 to 98 and the stopped one
            // 102 to 196. The two also differ in take, position and output peak, so one golden
            // covers both sets of values.
            for (const bool playing : {true, false}) {
                player_kit::PlayerView view = pt::view_of(role, score_of(role));
                view.live = playing;
                view.position_beats = playing ? 9.6 : 0.0;
                view.output_peak = playing ? 0.42f : 0.0f;
                player_kit::PartViewState part;
                part.settings.bpm = 96;
                part.take = playing ? 1 : 0;
                player_kit::PlayerAction action;
                // The same controls are drawn twice in one frame, so each strip gets a child Ui
                // with its own name to keep their ids apart.
                gui::Ui strip = ui.child({{0, 0}, {960, 200}}, playing ? "playing" : "stopped");
                player_kit::show_transport_strip(strip, {{4, playing ? 4.0f : 102.0f}, {956, playing ? 98.0f : 196.0f}},
                                                 view, part, action);
            }
        });
        gui::testing::expect_golden(image, std::string("transport-") + name);
    }
}

TEST(PanelGoldens, TheEightFinishes) {
    const gui::ColorImage image = render({760, 400}, [](gui::Ui& ui) {
        const gui::Painter& p = ui.painter();
        p.rect_filled({{0, 0}, {760, 400}}, {}, Color32::from_gray(128));
        const player_kit::FinishKind wide[] = {player_kit::FinishKind::GuitarNeck, player_kit::FinishKind::BassNeck,
                                               player_kit::FinishKind::GuitarBody, player_kit::FinishKind::BassBody,
                                               player_kit::FinishKind::BassPlate};
        // Two columns, 372 points apart, with rows 100 apart. For i = 3 the corner is 8 + 372 =
        // 380 across and 8 + 100 = 108 down. The fifth finish stands alone in the left column of
        // the third row.
        for (int i = 0; i < 5; ++i) {
            const Vec2 at{8.0f + float(i % 2) * 372.0f, 8.0f + float(i / 2) * 100.0f};
            player_kit::paint_finish(p, {at, at + Vec2{360, 96}}, wide[i]);
        }
        // The three squares fill the free space to the right of the fifth wide finish; the last
        // runs from 636 to 756 in an image 760 wide.
        for (int i = 0; i < 3; ++i) {
            const Vec2 at{388.0f + float(i) * 124.0f, 212.0f};
            // The cast relies on the enumerators with values 4, 5 and 6 being the three finishes
            // that the wide list leaves out. Reordering FinishKind would change what is painted
            // here.
            player_kit::paint_finish(p, {at, at + Vec2{120, 120}}, player_kit::FinishKind(4 + i));
        }
    });
    gui::testing::expect_golden(image, "finishes");
}

// The cabinet in both themes with a heading, the two pickups (the guitar's with each coil lit)
// and a row of lugs.
TEST(PanelGoldens, CabinetHeadingsPickupsAndLugs) {
    const gui::ColorImage image = render({640, 300}, [](gui::Ui& ui) {
        const gui::Painter& p = ui.painter();
        p.rect_filled({{0, 0}, {640, 300}}, {}, Color32::from_gray(60));
        for (const bool dark : {true, false}) {
            // The two cabinets lie side by side, 308 points wide each: dark from 8 to 316, light
            // from 324 to 632.
            const float x = dark ? 8.0f : 324.0f;
            // The headings are placed from the returned inner rectangle, so they follow any change
            // in the cabinet's frame.
            const Rect inner = player_kit::paint_instrument_cabinet(ui, {{x, 8}, {x + 308, 140}}, dark);
            player_kit::paint_section_heading(ui, {{inner.min.x + 6, inner.min.y + 6}, {inner.max.x - 6, inner.min.y + 26}},
                                              "Drum mixer", Color32::from_rgb(92, 200, 255), dark);
            // Only 30 points wide, this heading shows what happens when the text does not fit.
            player_kit::paint_section_heading(ui, {{inner.min.x + 100, inner.min.y + 40}, {inner.min.x + 130, inner.min.y + 60}},
                                              "Too narrow", Color32::from_rgb(92, 200, 255), dark);
        }
        // The string positions are heights in the image, and must lie inside the pickup's
        // rectangle, here 160 to 216.
        const float strings[] = {170.0f, 182.0f, 194.0f, 206.0f};
        player_kit::paint_bass_pickup(p, {{20, 160}, {60, 216}}, strings);
        const float six[] = {166.0f, 176.0f, 186.0f, 196.0f, 206.0f, 216.0f};
        // The two calls differ only in their place and the last flag, so the golden shows both
        // coil states.
        player_kit::paint_guitar_pickup(p, {{100, 150}, {170, 232}}, six, true);
        player_kit::paint_guitar_pickup(p, {{200, 150}, {270, 232}}, six, false);
        // Sizes run from 3 to 13 in steps of 2, with centres 40 points apart.
        for (int i = 0; i < 6; ++i)
            player_kit::paint_chrome_lug(p, {320.0f + float(i) * 40.0f, 190.0f}, 3.0f + 2.0f * float(i));
    });
    gui::testing::expect_golden(image, "instrument-pieces");
}

TEST(PanelGoldens, BrandPlateOfEachRole) {
    const gui::ColorImage image = render({720, 200}, [](gui::Ui& ui) {
        ui.painter().rect_filled({{0, 0}, {720, 200}}, {}, Color32::from_rgb(14, 15, 16));
        const PartRole roles[] = {PartRole::Keys, PartRole::Bass, PartRole::Drums, PartRole::Guitar};
        for (int i = 0; i < 4; ++i) {
            // No score is passed, so the plate is drawn from the role and identity alone.
            player_kit::PlayerView view = pt::view_of(roles[i]);
            view.identity.display_name = "Vantle Band";
            // A two by two grid: the fourth plate starts at 8 + 356 = 364 across and 8 + 96 = 104
            // down.
            const Vec2 at{8.0f + float(i % 2) * 356.0f, 8.0f + float(i / 2) * 96.0f};
            const Rect plate{at, at + Vec2{340, 86}};
            // The role's colour goes down first, since the plate is painted over it.
            ui.painter().rect_filled(plate, {}, player_kit::role_panel_colour(roles[i]));
            player_kit::paint_brand_plate(ui, plate, view);
        }
    });
    gui::testing::expect_golden(image, "brand-plates");
}

}  // namespace
