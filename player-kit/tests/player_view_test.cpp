#include "player_kit/app/player_view.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace player_kit {
namespace {

using testing_support::Fixture;

TEST(PlayerView, StatusKeyFirstMatchWins) {
    Fixture f;
    AppModel& model = *f.model;
    InsertView busy_insert;
    busy_insert.busy = true;
    InsertView noticed_insert;
    noticed_insert.notice_key = "vstError";
    struct Case {
        const char* name;
        std::optional<InsertView> insert;
        bool relink;
        std::optional<std::string_view> notice;
        bool pending;
        bool device_failed;
        bool live;
        std::string_view key;
    };
    const Case cases[] = {
        {"searching insert beats everything", busy_insert, true, "failed", true, true, true, "vstFind"},
        {"relink", InsertView{}, true, "failed", true, true, true, "vstRelink"},
        {"insert notice", noticed_insert, false, "failed", true, true, true, "vstError"},
        {"insert without a word falls through", InsertView{}, false, "saved", true, true, true, "saved"},
        {"relink needs a summary", std::nullopt, true, "saved", false, false, false, "saved"},
        {"model notice", std::nullopt, false, "identical", true, true, true, "identical"},
        {"busy", std::nullopt, false, std::nullopt, true, true, true, "thinking"},
        {"device", std::nullopt, false, std::nullopt, false, true, true, "device"},
        {"live", std::nullopt, false, std::nullopt, false, false, true, "live"},
        {"idle", std::nullopt, false, std::nullopt, false, false, false, "idle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.notice = c.notice;
        model.session.pending = c.pending;
        model.device_failed = c.device_failed;
        model.output->live = c.live ? 1 : 0;
        const PlayerViewInputs inputs{dravo::Language::English, true, c.insert, c.relink};
        EXPECT_EQ(player_status_key(model, inputs), c.key);
        EXPECT_EQ(build_player_view(model, inputs).status_key, c.key);
    }
    model.session.pending = false;
}

TEST(PlayerView, CarriesTheModelsStateForThePanels) {
    Fixture f;
    AppModel& model = *f.model;
    model.output->live = 1;
    model.output->peak = 0.25f;
    model.device_failed = true;
    const PlayerView view = build_player_view(model, {dravo::Language::German, false, std::nullopt, false});
    EXPECT_EQ(view.accent, (std::array<std::uint8_t, 3>{0xFD, 0xA9, 0x4A}));
    EXPECT_EQ(view.identity.display_name, "Tessaly");
    EXPECT_EQ(view.preset.role, kAppChartPreset.role);
    EXPECT_EQ(view.language, dravo::Language::German);
    EXPECT_EQ(view.surface_mode, kStandaloneSurfaceMode);
    EXPECT_FALSE(view.plugin_mode);
    EXPECT_FALSE(view.host_tempo);
    EXPECT_TRUE(view.score);  // the opening take was prepared
    EXPECT_EQ(view.score, model.session.prepared);
    EXPECT_TRUE(view.live);
    EXPECT_TRUE(view.device_failed);
    EXPECT_FALSE(view.dark_theme);
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(view.output_peak, 0.25f);

    // No language set reads as English.
    EXPECT_EQ(build_player_view(model, {dravo::Language::None, true, std::nullopt, false}).language,
              dravo::Language::English);
}

}  // namespace
}  // namespace player_kit
