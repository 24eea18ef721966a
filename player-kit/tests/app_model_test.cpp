// The model over a real session on hand-built takes: the document moves only when the engine
// accepts an edit, the view falls back when it does not, and a pending open is committed or
// dropped by the result that follows it.
#include <gtest/gtest.h>

#include <chrono>

#include "app_fixture.hpp"

namespace player_kit {
namespace {

using player::session::Document;
using player::session::Settings;
using testing_support::Fixture;

TEST(AppModel, StartsWithTheProgramsChartAndDefaults) {
    Fixture f;
    EXPECT_EQ(f.model->view.chart_text, "G | D/F# | Em7 | Cadd9");
    EXPECT_EQ(f.model->view.level, 0.85f);
    EXPECT_EQ(f.model->output->level.load(), 0.85f);
    EXPECT_EQ(f.model->output->live.load(), 0);
    EXPECT_EQ(f.model->follow->load(), 0);
    EXPECT_TRUE(f.model->dark_theme);
    EXPECT_TRUE(f.model->session.prepared);
}

TEST(AppModel, EditOutcomesMoveTheDocumentOrRevertTheView) {
    struct Case {
        const char* name;
        int failures;
        std::uint16_t bpm;
        bool accepted;
        std::optional<std::string_view> notice;
    };
    const Case cases[] = {
        {"accepted", 0, 96, true, std::nullopt},
        {"refused by the session", 0, 2, false, "invalid"},
        {"failed in the worker", 1, 96, false, "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const Document before = f.model->document;
        f.takes->fail_next = c.failures;
        Settings edited = f.model->view.settings;
        edited.bpm = c.bpm;
        f.model->play_when_ready = true;
        set_view_settings(*f.model, edited);
        f.settle();
        EXPECT_EQ(f.model->notice, c.notice);
        EXPECT_EQ(f.model->view.settings, f.model->session.applied);
        EXPECT_EQ(f.model->output->live.load(), c.accepted ? 1 : 0);
        EXPECT_FALSE(f.model->play_when_ready);
        if (c.accepted) {
            EXPECT_EQ(f.model->document.takes[0].bpm, c.bpm);
            ASSERT_EQ(f.model->history.undo.size(), 1u);
            EXPECT_EQ(f.model->history.undo.back(), before);
        } else {
            EXPECT_EQ(f.model->document, before);
            EXPECT_TRUE(f.model->history.undo.empty());
        }
    }
}

TEST(AppModel, ReRollThatChangesNothingIsIdenticalAndKeepsTheDocument) {
    Fixture f;
    f.takes->same_notes = true;
    const Document before = f.model->document;
    f.model->view.take = 1;  // a take switch that the answer must undo as well
    ASSERT_TRUE(player::session::apply_session_command(f.model->session, player::session::SelectBeats{0, 4}));
    f.settle();
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("identical"));
    EXPECT_EQ(f.model->document, before);
    EXPECT_EQ(f.model->view.take, 0);
    EXPECT_EQ(f.model->view.settings, f.model->session.applied);
    EXPECT_TRUE(f.model->history.undo.empty());
}

TEST(AppModel, OpeningADocumentCommitsWhenTheEngineAgreesAndResetsHistory) {
    Fixture f;
    Settings edited = f.model->view.settings;
    edited.bpm = 100;
    set_view_settings(*f.model, edited);
    f.settle();
    ASSERT_EQ(f.model->history.undo.size(), 1u);

    // Same active take as the session: committed at once.
    Document same = f.model->document;
    same.level = 0.5f;
    ASSERT_TRUE(open_document(*f.model, same, InsertRequest{}));
    EXPECT_FALSE(f.model->pending_open);
    EXPECT_EQ(f.model->document, same);
    EXPECT_EQ(f.model->output->level.load(), 0.5f);
    EXPECT_TRUE(f.model->history.undo.empty());

    // Another take: pending until the worker confirms.
    Document other = f.model->document;
    other.takes[0].bpm = 130;
    ASSERT_TRUE(open_document(*f.model, other, InsertRequest{player::session::InsertState{}}));
    EXPECT_TRUE(f.model->pending_open);
    f.settle();
    EXPECT_FALSE(f.model->pending_open);
    EXPECT_EQ(f.model->document, other);
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("standaloneTone"));
    EXPECT_TRUE(f.model->history.undo.empty());
}

TEST(AppModel, OpenOvertakenByAnotherResultIsDroppedWithANotice) {
    Fixture f;
    Document other = f.model->document;
    other.takes[0].bpm = 130;
    // The worker fails the open's take: the document stays, and the user hears of it. The failure
    // is armed before the open is posted, so a fast worker cannot prepare the take first.
    f.takes->fail_next = 10;
    const Document before = f.model->document;
    ASSERT_TRUE(open_document(*f.model, other, InsertRequest{}));
    ASSERT_TRUE(f.model->pending_open);
    f.settle();
    EXPECT_FALSE(f.model->pending_open);
    EXPECT_EQ(f.model->document, before);
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("failed"));
}

TEST(AppModel, InvalidDocumentIsRefusedBeforeTheSession) {
    Fixture f;
    Document bad = f.model->document;
    bad.version = 99;
    const auto revision = f.model->session.revision;
    const auto opened = open_document(*f.model, bad, InsertRequest{});
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
    EXPECT_EQ(f.model->session.revision, revision);
    EXPECT_FALSE(f.model->pending_open);
}

}  // namespace
}  // namespace player_kit
