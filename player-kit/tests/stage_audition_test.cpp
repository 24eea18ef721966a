// A tap on the stage reaches a real session's audition ring, queued as the application queues
// it, and the audio side's audition renderer plays it into a block that is not silent. (The
// offline render drops auditions on purpose: an export never carries what the user tried out.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/testing/ui_harness.hpp"
#include "panel_fixture.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/session/session.hpp"
#include "player/session/sound.hpp"
#include "player/stream/audition_stream.hpp"
#include "player/stream/engine_bundle.hpp"
#include "player/stream/stream_render.hpp"
#include "player_kit/stage/contact.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace {

using player::session::PartRole;

// Follows one tap through the whole chain: pointer, stage event, the engine's ring, then rendered
// samples. The ASSERT steps guard values that later lines dereference.
TEST(StageAudition, ATapOnTheNeckReachesTheSessionsRingAndSounds) {
    player::chart::ChartPreset preset = player::chart::kChartPreset;
    preset.role = PartRole::Guitar;
    auto session = player::session::open_session(preset, nullptr);
    ASSERT_TRUE(session.has_value()) << session.error().message;
    auto context = player::session::open_audio_engine(*session, 48000);
    ASSERT_TRUE(context.has_value()) << context.error().message;
    // Queueing the note below dereferences the engine, so the test ends here if opening the audio
    // left it empty.
    ASSERT_TRUE(session->engine.has_value());

    gui::testing::UiHarness h;
    player_kit::panel_testing::install_fonts(h);
    const dravo::TextCatalog catalog = player_kit::app_catalogue(dravo::Language::English);
    const gui::Rect stage{{0, 0}, {700, 180}};
    player_kit::StageFrame frame;
    frame.role = PartRole::Guitar;
    // Collects the events of all three frames, so a size of one also proves that hovering and
    // releasing add none.
    std::vector<sync_core::AuditionEvent> heard;
    h.set_ui([&](gui::Ui& ui) {
        if (auto e = player_kit::show_stage_action(ui, stage, frame, catalog, ui.id().with("player-contact")))
            heard.push_back(*e);
    });
    // The stage handler draws one point inside its rectangle; the geometry is built from the same
    // shrunk area so that the pointer lands where the neck is.
    const player_kit::NeckGeometry g = player_kit::build_neck_geometry(stage.shrink(1.0f), frame);
    // Midway between wires 2 and 3 is a press at fret 3, here on string 1, the A string.
    h.move((g.fret_x(2) + g.fret_x(3)) / 2, g.string_y(1));
    // A frame with the pointer resting on the stage comes before the press, since the stage has to
    // be registered before it can take one.
    h.frame();
    h.press();
    h.frame();
    h.release();
    h.frame();
    ASSERT_EQ(heard.size(), 1u);
    const player::stream::AuditionNote note = player_kit::stage_audition_note(heard[0]);
    // The A string's open note is 45, and fret 3 raises it to 48.
    EXPECT_EQ(note.key, 48);
    EXPECT_EQ(note.duration_ms, 740);

    ASSERT_TRUE(player::session::queue_audition_note(*session->engine, sync_core::join_audition_note(heard[0])));
    // The note was queued through the session's engine but is counted through the audio context,
    // which shows that both reach the same ring.
    sync_core::AuditionRing& ring = context->audition->ring;
    EXPECT_EQ(ring.waiting(), 1u);

    auto audition = player::stream::new_audition_stream(PartRole::Guitar, 48000, player::session::Sound{});
    ASSERT_TRUE(audition.has_value());
    // 1024 samples at 48000 Hz are about 21 ms, so the note has to become audible within its first
    // block.
    std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
    player::stream::render_audition_block(*audition, ring, left, right, nullptr);
    float peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    EXPECT_GT(peak, 1e-4f);
    // Rendering took the event out of the ring, so a later block would not start the same note
    // again.
    EXPECT_EQ(ring.waiting(), 0u);
}

}  // namespace
