// What the display, roll, rhythm and tablature tests add to the panel fixture: scores of any
// number of beats from the shared builder, a view over one of them, and action and fill queries.
#pragma once

#include <memory>

#include "panel_fixture.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/display/display_view.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace player_kit::display_testing {

inline constexpr std::uint16_t kBeat = player_kit::testing::kFixtureTicksPerBeat;

using player_kit::testing::ScoreBuilder;

// Whole bars for the builder to hold `beats` beats.
constexpr std::uint32_t bars(std::uint64_t beats) { return std::uint32_t((beats + 3) / 4); }

// The builder's score with its loop cut to `loop_ticks`, so a loop need not be whole bars.
inline player::parts::PreparedScore built(ScoreBuilder& builder, std::uint64_t loop_ticks) {
    player::parts::PreparedScore score = builder.build();
    score.length_ticks = loop_ticks;
    return score;
}
inline player::parts::PreparedScore built(ScoreBuilder&& builder, std::uint64_t loop_ticks) {
    return built(builder, loop_ticks);
}
inline player::parts::SharedScore shared(ScoreBuilder& builder, std::uint64_t loop_ticks) {
    return std::make_shared<const player::parts::PreparedScore>(built(builder, loop_ticks));
}
inline player::parts::SharedScore shared(ScoreBuilder&& builder, std::uint64_t loop_ticks) {
    return shared(builder, loop_ticks);
}

inline PlayerView view_of(player::parts::SharedScore score, player::session::PartRole role = player::session::PartRole::Keys) {
    PlayerView view;
    view.preset.role = score ? score->role : role;
    view.identity.display_name = "Tessaly";
    view.score = std::move(score);
    return view;
}

using panel_testing::install_fonts;
using panel_testing::shapes_where;

inline auto filled_with(gui::Color32 colour) {
    return [colour](const gui::ShapeRecord& s) { return s.kind == gui::ShapeKind::Rect && s.fill == colour; };
}

// The selection a tag-9 action carries.
inline BeatSelection selection_of(const PlayerAction& a) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{a.payload[i]} << (8 * i);
    return unpack_selection(word);
}

}  // namespace player_kit::display_testing
