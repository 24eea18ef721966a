/*
 * Checks how the app model becomes the view that the panels draw from. One test walks the order in
 * which competing states claim the status line, asking player_status_key directly and then reading
 * the same key from build_player_view. The other fills a model and checks what the built view
 * carries. Model state and per-frame inputs (language, position) enter separately, so a change to
 * either can show up here.
 */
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
    busy_insert.problem = "Crystal";
    InsertView relink_insert;
    relink_insert.problem = "Crystal";
    relink_insert.notice_key = "vstMissing";
    InsertView noticed_insert;
    noticed_insert.notice_key = "vstError";
    struct Case {
        const char* name;
        std::optional<InsertView> insert;
        std::optional<std::string_view> notice;
        bool pending;
        bool device_failed;
        bool live;
        std::string_view key;
    };
    // Rows go from the strongest claim to the weakest, and the states below the winner mostly stay
    // set, so a swapped order fails. With pending, device_failed and live all true and no notice,
    // the key must be "thinking".
    const Case cases[] = {
        {"searching insert beats everything", busy_insert, "failed", true, true, true, "vstFind"},
        {"relink beats the insert's notice", relink_insert, "failed", true, true, true, "vstRelink"},
        {"insert notice", noticed_insert, "failed", true, true, true, "vstError"},
        {"insert without a word falls through", InsertView{}, "saved", true, true, true, "saved"},
        {"model notice", std::nullopt, "identical", true, true, true, "identical"},
        {"busy", std::nullopt, std::nullopt, true, true, true, "thinking"},
        {"device", std::nullopt, std::nullopt, false, true, true, "device"},
        {"live", std::nullopt, std::nullopt, false, false, true, "live"},
        {"idle", std::nullopt, std::nullopt, false, false, false, "idle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one model, so the five fields are all rewritten; one left over from an
        // earlier row could decide the key.
        model.notice = c.notice;
        model.session.pending = c.pending;
        model.device_failed = c.device_failed;
        model.output->live = c.live ? 1 : 0;
        model.insert = c.insert;
        EXPECT_EQ(player_status_key(model), c.key);
        EXPECT_EQ(build_player_view(model, {}).status_key, c.key);
    }
    model.session.pending = false;
    model.insert.reset();
}

TEST(PlayerView, CarriesTheModelsStateForThePanels) {
    Fixture f;
    AppModel& model = *f.model;
    model.output->live = 1;
    model.output->peak = 0.25f;
    model.device_failed = true;
    model.insert = InsertView{};
    model.insert->name = "Crystal";
    const PlayerView view = build_player_view(model, {dravo::Language::German, false, 7.5});
    EXPECT_EQ(view.accent, gui::Color32::from_rgb(0xFD, 0xA9, 0x4A));  // bytes red, green, blue from the low end
    EXPECT_EQ(view.identity.display_name, "Tessaly");
    EXPECT_EQ(view.insert, model.insert);
    EXPECT_EQ(view.position_beats, 7.5);
    // The text is looked up for the key passed in, not for the view's own state: this model is
    // live, yet "idle" gives the German idle word.
    EXPECT_EQ(view_text(view, "idle"), "Bereit");
    EXPECT_EQ(view.preset.role, kAppChartPreset.role);
    EXPECT_EQ(view.language, dravo::Language::German);
    EXPECT_EQ(view.surface_mode, kStandaloneSurfaceMode);
    EXPECT_FALSE(view.plugin_mode);
    EXPECT_FALSE(view.host_tempo);
    EXPECT_TRUE(view.score);  // the opening take was prepared
    // These are shared pointers, so equality means the view holds the very same score object, not
    // an equal copy.
    EXPECT_EQ(view.score, model.session.prepared);
    EXPECT_TRUE(view.live);
    EXPECT_TRUE(view.device_failed);
    EXPECT_FALSE(view.dark_theme);
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(view.output_peak, 0.25f);

    // No language set reads as English.
    EXPECT_EQ(build_player_view(model, {dravo::Language::None, true, 0.0}).language,
              dravo::Language::English);
}

}  // namespace
}  // namespace player_kit
