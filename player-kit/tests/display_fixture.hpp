// What the display, roll, rhythm and tablature tests share: small finished scores at 960 ticks a
// beat, a view over one of them, a harness with the kit's fonts, and shape-log queries.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dravo/fonts/fonts.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/display/display_view.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit::display_testing {

inline constexpr std::uint16_t kBeat = 960;

class ScoreBuilder {
public:
    ScoreBuilder(player::session::PartRole role, std::uint64_t beats) {
        score_.role = role;
        score_.ticks_per_quarter = kBeat;
        score_.length_ticks = beats * kBeat;
    }
    ScoreBuilder& length_ticks(std::uint64_t ticks) {
        score_.length_ticks = ticks;
        return *this;
    }
    ScoreBuilder& chord(std::string label, std::uint64_t start, std::uint64_t end) {
        score_.chords.push_back({std::move(label), start, end});
        return *this;
    }
    // lane: the hand for keys, the string for bass and guitar; fret only for the bass.
    ScoreBuilder& note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity = 100,
                       std::uint8_t lane = 0, int fret = -1) {
        player::parts::ScoreNote n;
        n.start = start;
        n.end = end;
        n.key = key;
        n.velocity = velocity;
        n.lane = lane;
        if (fret >= 0) {
            n.positioned = 1;
            n.fret = std::uint8_t(fret);
        }
        score_.notes.push_back(n);
        return *this;
    }
    player::parts::PreparedScore build() {
        player::parts::PreparedScore score = score_;
        if (!player::parts::finalize_score(score)) throw std::logic_error("fixture score does not finalise");
        return score;
    }
    player::parts::SharedScore shared() { return std::make_shared<const player::parts::PreparedScore>(build()); }

private:
    player::parts::PreparedScore score_;
};

inline PlayerView view_of(player::parts::SharedScore score, player::session::PartRole role = player::session::PartRole::Keys) {
    PlayerView view;
    view.preset.role = score ? score->role : role;
    view.identity.display_name = "Tessaly";
    view.accent = {92, 200, 255};
    view.status_key = "idle";
    view.catalogue = app_catalogue(dravo::Language::English);
    view.score = std::move(score);
    return view;
}

inline void install_fonts(gui::testing::UiHarness& h) { dravo::install_kit_fonts(h.ctx()); }

inline std::vector<gui::ShapeRecord> shapes_where(const gui::testing::UiHarness& h,
                                                  const std::function<bool(const gui::ShapeRecord&)>& keep) {
    std::vector<gui::ShapeRecord> out;
    for (const auto& s : h.log().shapes())
        if (keep(s)) out.push_back(s);
    return out;
}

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
