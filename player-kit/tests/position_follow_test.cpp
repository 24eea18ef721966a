// The playing position on its one road: stored in the session's audition record as the audio
// thread stores it, read into the view as every frame reads it, and followed by each panel that
// draws from it (the strip's bar counter, the roll's page and playhead, the stage's neck and
// keyboard, the indicator block's drum wheel and chord).
#include <gtest/gtest.h>

#include <set>

#include "app_fixture.hpp"
#include "gui/testing/ui_harness.hpp"
#include "panel_fixture.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/display/rhythm.hpp"
#include "player_kit/display/score_roll.hpp"
#include "player_kit/panel/indicators.hpp"
#include "player_kit/panel/player_panel.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/stage/stage_lookups.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace player_kit {
namespace {

using player::session::PartRole;
using player_kit::testing::kFixtureBar;
using player_kit::testing::kFixtureTicksPerBeat;
using player_kit::testing::kMuted;
using player_kit::testing::ScoreBuilder;

using Grip = std::array<int, 6>;
constexpr std::array<std::pair<const char*, Grip>, 4> kGrips{{
    {"G", {3, 2, 0, 0, 0, 3}},
    {"C", {kMuted, 3, 2, 0, 1, 0}},
    {"D", {kMuted, 5, 7, 7, 7, 5}},
    {"Em", {0, 2, 2, 0, 0, 0}},
}};
constexpr std::array<std::uint8_t, 4> kKeysRoots{48, 53, 55, 48};  // C F G C
constexpr std::uint64_t kBars = 8;  // 32 beats: two pages of the roll

player::parts::SharedScore shared(player::parts::PreparedScore score) {
    return std::make_shared<const player::parts::PreparedScore>(std::move(score));
}

// Eight bars of the four grips, twice.
player::parts::SharedScore guitar_score() {
    ScoreBuilder b(PartRole::Guitar, kBars);
    for (std::uint64_t bar = 0; bar < kBars; ++bar) {
        const std::uint64_t at = bar * kFixtureBar;
        b.chord(kGrips[bar % 4].first, at, at + kFixtureBar);
        b.grip(at, at + kFixtureBar, kGrips[bar % 4].second);
        b.note(at, at + kFixtureTicksPerBeat, 52, 90, 0, 0);
    }
    return shared(b.build());
}

// The left hand holds the root for the bar, the right hand plays root + 16 on beats 1 and 3.
player::parts::SharedScore keys_score() {
    ScoreBuilder b(PartRole::Keys, kBars);
    for (std::uint64_t bar = 0; bar < kBars; ++bar) {
        const std::uint64_t at = bar * kFixtureBar;
        const std::uint8_t root = kKeysRoots[bar % 4];
        b.note(at, at + kFixtureBar, root, 80, 0);
        for (std::uint64_t beat : {0u, 2u})
            b.note(at + beat * kFixtureTicksPerBeat, at + (beat + 1) * kFixtureTicksPerBeat, std::uint8_t(root + 16),
                   90, 1);
    }
    return shared(b.build());
}

std::array<StringFret, 6> shape_of(const Grip& grip) {
    std::array<StringFret, 6> shape{};
    for (std::size_t s = 0; s < 6; ++s) shape[s] = {grip[s] != kMuted, std::uint8_t(grip[s] == kMuted ? 0 : grip[s])};
    return shape;
}

// A model whose session has a render side open, so its record is the one a stream writes.
struct PlayingModel : testing_support::Fixture {
    std::optional<player::stream::RenderContext> render;
    gui::testing::UiHarness h;

    PlayingModel() {
        auto opened = player::session::open_audio_engine(model->session, 48000);
        if (!opened) throw std::runtime_error(opened.error().message);
        render.emplace(std::move(*opened));
        settle();
        model->output->live = 1;
        panel_testing::install_fonts(h);
    }

    // The frame's view with the audio thread's latest position and the given score.
    PlayerView view_at(double position, const player::parts::SharedScore& score, PartRole role) {
        model->session.engine->audition->position_beats.store(position);
        model->session.prepared = score;
        PlayerView view = build_player_view(*model, player_view_inputs(h.ctx(), *model));
        view.preset.role = role;
        return view;
    }

    // The page the roll shows and where its playhead stands.
    std::pair<std::optional<std::uint16_t>, std::optional<float>> roll(const PlayerView& view) {
        h.run([&](gui::Ui& ui) {
            PlayerAction slot;
            show_score_roll(ui, {{100, 100}, {740, 180}}, view, *view.score, 0, slot);
        });
        std::optional<float> playhead;
        for (const gui::ShapeRecord& s : h.log().shapes())
            if (s.kind == gui::ShapeKind::LineSegment && s.stroke.width == 1.6f && s.stroke.color == kRhythmRed)
                playhead = s.rect.min.x;
        return {read_roll_page(h.ctx().memory(), view.score->length_ticks), playhead};
    }

    // What the stage is handed, made into the frame its painters read.
    StageFrame stage(const PlayerView& view) {
        std::optional<StageInputs> seen;
        PlayerPanelSeams seams;
        seams.stage = [&seen](gui::Ui&, gui::Rect, const StageInputs& in, PlayerAction&) { seen = in; };
        h.run([&](gui::Ui& ui) {
            PlayerAction slot;
            show_player_contact_panel(ui, view, model->view, slot, seams);
        });
        EXPECT_TRUE(seen);
        StageFrame frame;
        if (!seen) return frame;
        frame.score = seen->score;
        frame.position = seen->position_beats;
        frame.role = seen->role;
        frame.playing = seen->live;
        return frame;
    }
};

TEST(PositionFollow, EveryPanelFollowsThePositionTheRecordHolds) {
    struct Case {
        double position;
        const char* counter;
        std::uint16_t page;
        float playhead_x;  // the roll's arrows leave 124..716 for 16 beats: 37 points a beat
        std::size_t grip;  // into kGrips
        std::set<std::uint8_t> keys;
        std::uint32_t drum_step;
    };
    const Case cases[] = {
        {0.5, "01  /  08", 0, 124.0f + 0.5f * 37.0f, 0, {48, 64}, 2},
        {5.5, "02  /  08", 0, 124.0f + 5.5f * 37.0f, 1, {53}, 6},
        {17.25, "05  /  08", 1, 124.0f + 1.25f * 37.0f, 0, {48}, 5},
        {30.5, "08  /  08", 1, 124.0f + 14.5f * 37.0f, 3, {48, 64}, 10},
    };
    PlayingModel m;
    const auto guitar = guitar_score();
    const auto keys = keys_score();
    const auto drums = shared(player_kit::testing::drum_beat(kBars));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const PlayerView view = m.view_at(c.position, guitar, PartRole::Guitar);
        EXPECT_EQ(view.position_beats, c.position);
        EXPECT_TRUE(view.live);
        EXPECT_EQ(bar_counter_text(view), c.counter);

        const auto [page, playhead] = m.roll(view);
        EXPECT_EQ(page, c.page);
        ASSERT_TRUE(playhead);
        EXPECT_NEAR(*playhead, c.playhead_x, 0.5f);

        const StageFrame neck = m.stage(view);
        EXPECT_EQ(neck.position, c.position);
        EXPECT_EQ(neck_chord_shape(neck), shape_of(kGrips[c.grip].second));
        const std::uint64_t tick = score_tick_at(*guitar, view.position_beats);
        EXPECT_EQ(chord_label_at(*guitar, tick), kGrips[c.grip].first);

        const StageFrame keyboard = m.stage(m.view_at(c.position, keys, PartRole::Keys));
        std::set<std::uint8_t> lit;
        for (int note = 0; note < 128; ++note)
            if (find_bench_event_for_note(keyboard, std::uint8_t(note))) lit.insert(std::uint8_t(note));
        EXPECT_EQ(lit, c.keys);

        const PlayerView drum_view = m.view_at(c.position, drums, PartRole::Drums);
        EXPECT_EQ(drum_bar_at(*drums, score_tick_at(*drums, drum_view.position_beats)).current, c.drum_step);
    }
}

}  // namespace
}  // namespace player_kit
