// What the panel tests share: a harness with the kit's and the studio fonts installed, a view of
// one role over a fixture score, and shape-log queries.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "dravo/fonts/fonts.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace player_kit::panel_testing {

inline void install_fonts(gui::testing::UiHarness& h) {
    dravo::install_kit_fonts(h.ctx());
    dravo::install_studio_fonts(h.ctx());
}

inline PlayerView view_of(player::session::PartRole role, std::optional<player::parts::PreparedScore> score = {}) {
    PlayerView view;
    view.preset.role = role;
    view.identity.display_name = "Tessaly";
    view.identity.model_code = "TS-1 Practice Band";
    if (score) view.score = std::make_shared<const player::parts::PreparedScore>(std::move(*score));
    return view;
}

inline std::vector<gui::ShapeRecord> shapes_where(const gui::testing::UiHarness& h,
                                                  const std::function<bool(const gui::ShapeRecord&)>& keep) {
    std::vector<gui::ShapeRecord> out;
    for (const auto& s : h.log().shapes())
        if (keep(s)) out.push_back(s);
    return out;
}

// The shapes one frame of `draw` leaves in a fresh harness.
inline std::vector<gui::ShapeRecord> shapes_of(const std::function<void(gui::Ui&)>& draw) {
    gui::testing::UiHarness h;
    install_fonts(h);
    h.run(draw);
    return h.log().shapes();
}

}  // namespace player_kit::panel_testing
