// The application interface: state round trips and refusals that leave the model alone, the
// renderer's rates, the editor's theme requests and a quiet editor frame.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "dravo/theme/theme.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player/session/document.hpp"
#include "player_kit/vst/plugin_app.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst {
namespace {

using player::session::Document;
using testing_support::quick_app;

// The members are initialised in declaration order, and both references are read out of the
// handle, so the handle has to stay first. It also has to live as long as they are used.
struct AppFixture {
    PluginAppHandle handle = quick_app();
    PluginAppCallbacks& app = *handle.app->callbacks;
    AppModel& model = *plugin_app_model(*handle.app);

    // The span borrows the string. A temporary such as the result of encode lasts until the end of
    // the full expression, which covers a load_state call but not a span kept for later.
    std::span<const std::uint8_t> bytes(const std::string& text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    // Throwing turns a document that cannot be encoded into a test failure, where dereferencing
    // the empty result would be undefined.
    std::string encode(const Document& document) {
        auto encoded = player::session::serialize_document(document, kAppChartPreset);
        if (!encoded) throw std::runtime_error(encoded.error().message);
        return *encoded;
    }
};

TEST(PluginApp, StateSavedLoadsBackWithoutChangingTheDocument) {
    AppFixture f;
    auto saved = f.app.save_state();
    ASSERT_TRUE(saved);
    // Copied after the save, so the comparison below judges the load alone. The second save must
    // then match the first byte for byte.
    const Document before = f.model.document;
    EXPECT_TRUE(f.app.load_state(f.bytes(*saved)));
    EXPECT_EQ(f.model.document, before);
    EXPECT_EQ(f.app.save_state(), saved);
}

TEST(PluginApp, RefusedStateLeavesTheModelUntouched) {
    AppFixture f;
    ASSERT_TRUE(f.app.save_state());
    const Document before = f.model.document;
    // The session is compared as well as the document, since a refused load must not have reached
    // it either.
    const auto status = player::session::session_status(f.model.session);
    std::string other_role = *f.app.save_state();
    const auto at = other_role.find("\"guitar\"");
    // Without this stop, replace would be called with npos and throw std::out_of_range.
    ASSERT_NE(at, std::string::npos) << other_role;
    // The eight characters are the word guitar with its two quotes, so nothing but the role
    // changes.
    other_role.replace(at, 8, "\"bass\"");
    // The cut document differs from the model by 10 bpm. If a load applied what it had read before
    // it met the missing last byte, the comparison with `before` would show it.
    Document changed_take = f.model.document;
    changed_take.takes[0].bpm = static_cast<std::uint16_t>(changed_take.takes[0].bpm + 10);
    std::string valid_but_cut = f.encode(changed_take);
    valid_but_cut.pop_back();
    for (const std::string& bytes : {other_role, valid_but_cut, std::string(), std::string("\xFF\xFE"),
                                     std::string(40000, ' ')}) {
        // Only the first 60 bytes go into the trace, which keeps the 40,000 spaces out of a
        // failure message.
        SCOPED_TRACE(bytes.substr(0, 60));
        EXPECT_FALSE(f.app.load_state(f.bytes(bytes)));
        EXPECT_EQ(f.model.document, before);
        EXPECT_EQ(player::session::session_status(f.model.session), status);
    }
}

TEST(PluginApp, ALevelOnlyDocumentCommitsTheLevel) {
    AppFixture f;
    for (float level : {0.25f, 1.0f, 0.0f}) {
        SCOPED_TRACE(level);
        // Each round starts from the document the previous round left, so the level is the one
        // difference. It has to arrive both in the model and in the atomic level word.
        Document document = f.model.document;
        document.level = level;
        EXPECT_TRUE(f.app.load_state(f.bytes(f.encode(document))));
        EXPECT_EQ(f.model.document.level, level);
        EXPECT_EQ(f.handle.output->level.load(), level);
    }
}

// Automation writing the level word while a state loads does not make the load report failure.
TEST(PluginApp, ALevelWrittenDuringTheLoadDoesNotRefuseIt) {
    AppFixture f;
    Document document = f.model.document;
    document.level = 0.4f;
    const std::string text = f.encode(document);
    std::atomic<bool> stop{false};
    // The thread stores 0.6 without a pause while the loads commit 0.4, so the word can change
    // between a load's own write and any later read of it.
    std::thread automation([&] {
        while (!stop.load()) f.handle.output->level.store(0.6f);
    });
    bool all = true;
    // The load stands to the left of &&, so it still runs after an earlier one has failed.
    for (int i = 0; i < 50; ++i) all = f.app.load_state(f.bytes(text)) && all;
    // Must come before the join, because the thread's loop ends only on this flag.
    stop = true;
    automation.join();
    // Only the answers are checked, since which of the two levels was written last depends on
    // timing.
    EXPECT_TRUE(all);
}

TEST(PluginApp, OpensRenderersAtSupportedRatesOnly) {
    AppFixture f;
    EXPECT_TRUE(f.app.open_renderer(44100));
    // Taken once the 44100 Hz renderer is open, so the refusals are shown to leave that session as
    // it was. 192001 is one above the highest rate accepted here.
    const auto status = player::session::session_status(f.model.session);
    EXPECT_FALSE(f.app.open_renderer(8000));
    EXPECT_FALSE(f.app.open_renderer(192001));
    EXPECT_EQ(player::session::session_status(f.model.session), status);
    EXPECT_TRUE(f.app.open_renderer(192000));
}

TEST(PluginApp, ThemeRequestsSwitchOrKeepThePalette) {
    AppFixture f;
    gui::testing::UiHarness h;
    // Keeping the theme on the first frame still installs a palette in the context: the model
    // starts dark, and the context has to follow it.
    f.app.prepare_editor_frame(h.ctx(), /*first=*/true, kThemeKeep);
    EXPECT_TRUE(f.model.dark_theme);
    EXPECT_EQ(dravo::context_theme(h.ctx()), dravo::dark_theme());
    EXPECT_TRUE(f.model.repaint->has_notifier());  // worker results now repaint the editor

    f.app.prepare_editor_frame(h.ctx(), false, kThemeLight);
    EXPECT_FALSE(f.model.dark_theme);
    EXPECT_EQ(dravo::context_theme(h.ctx()), dravo::light_theme());
    f.app.prepare_editor_frame(h.ctx(), false, kThemeKeep);  // later frames keep the choice
    EXPECT_EQ(dravo::context_theme(h.ctx()), dravo::light_theme());
    f.app.prepare_editor_frame(h.ctx(), false, kThemeDark);
    EXPECT_TRUE(f.model.dark_theme);
    EXPECT_EQ(dravo::context_theme(h.ctx()), dravo::dark_theme());
}

TEST(PluginApp, AQuietEditorFrameReportsNoChange) {
    AppFixture f;
    gui::testing::UiHarness h;
    f.app.prepare_editor_frame(h.ctx(), true, kThemeKeep);
    // The starting values are the opposite of a quiet frame's, so the check fails if the callback
    // never runs or leaves a field unset.
    EditorFrameResult result{true, true, -1.0f};
    h.run([&](gui::Ui& ui) { result = f.app.run_editor_ui(ui); });
    EXPECT_EQ(result, (EditorFrameResult{false, false, f.model.document.level}));
    // A level the host set shows up in the next frame's document, not as the editor's edit.
    f.handle.output->level.store(0.5f);
    h.run([&](gui::Ui& ui) { result = f.app.run_editor_ui(ui); });
    EXPECT_EQ(result, (EditorFrameResult{false, false, 0.5f}));
}

}  // namespace
}  // namespace player_kit::vst
