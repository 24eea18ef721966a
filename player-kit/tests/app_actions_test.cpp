// The dispatcher over a real session: undo and redo (a refused restore loses nothing), play
// presses, shortcuts, file-action refusals, the per-frame dispatch slots and routing.
#include <gtest/gtest.h>

#include <vector>

#include "app_fixture.hpp"
#include "player_kit/app/app_actions.hpp"

namespace player_kit {
namespace {

using player::session::Document;
using player::session::Settings;
using testing_support::Fixture;

struct Frame {
    ActionFrame frame;
};

// Does what an edit in the view does: writes the view's settings first, then dispatches
// SettingsEdited, which reads them from there. The settle at the end lets the session answer, so a
// caller finds the document already moved and one more undo entry for an accepted tempo.
void edit_bpm(Fixture& f, const ActionFrame& frame, std::uint16_t bpm) {
    f.model->view.settings.bpm = bpm;
    apply_app_action(*f.model, frame, make_action(AppAction::SettingsEdited));
    f.settle();
}

TEST(AppActions, UndoAndRedoWalkTheDocumentBackAndForth) {
    Fixture f;
    Frame fr;
    const Document start = f.model->document;
    edit_bpm(f, fr.frame, 96);
    edit_bpm(f, fr.frame, 97);
    // The two accepted edits left two snapshots, the starting document and the one at 96, so the
    // first undo below must land on 96 and the second on the start.
    ASSERT_EQ(f.model->history.undo.size(), 2u);
    const Document latest = f.model->document;

    apply_app_action(*f.model, fr.frame, make_action(AppAction::Undo));
    f.settle();
    EXPECT_EQ(f.model->document.takes[0].bpm, 96);
    apply_app_action(*f.model, fr.frame, make_action(AppAction::Undo));
    f.settle();
    EXPECT_EQ(f.model->document, start);
    // The view has to follow the restored document, because the next edit is built from the view's
    // settings.
    EXPECT_EQ(f.model->view.settings, start.takes[0]);
    EXPECT_TRUE(f.model->history.undo.empty());  // the restores pushed nothing of their own
    EXPECT_EQ(f.model->history.redo.size(), 2u);

    apply_app_action(*f.model, fr.frame, make_action(AppAction::Redo));
    f.settle();
    apply_app_action(*f.model, fr.frame, make_action(AppAction::Redo));
    f.settle();
    EXPECT_EQ(f.model->document, latest);
    EXPECT_FALSE(f.model->notice);
}

TEST(AppActions, RefusedRestoreKeepsBothListsAndSaysFailed) {
    for (const bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "redo" : "undo");
        Fixture f;
        Frame fr;
        Document broken = f.model->document;
        broken.version = 99;  // no longer a valid document
        if (redo) f.model->history.redo.push_back(broken);
        else f.model->history.undo.push_back(broken);
        // Both copies are taken after the broken entry went in. Equality afterwards therefore
        // shows that the entry is still on its own list and that the current document was not
        // pushed onto the opposite one.
        const auto undo_before = f.model->history.undo;
        const auto redo_before = f.model->history.redo;
        const Document current = f.model->document;
        // No settle follows, since the refusal is expected by the time the call returns, with the
        // notice already set.
        apply_app_action(*f.model, fr.frame, make_action(redo ? AppAction::Redo : AppAction::Undo));
        EXPECT_EQ(f.model->history.undo, undo_before);
        EXPECT_EQ(f.model->history.redo, redo_before);
        EXPECT_EQ(f.model->document, current);
        EXPECT_EQ(f.model->notice, std::optional<std::string_view>("failed"));
    }
}

TEST(AppActions, SecondPlayPressCancelsTheWaitingStart) {
    Fixture f;
    Frame fr;
    f.model->view.chart_text = "  C | F | G | C  ";
    // The chart text differs from the applied chart, so this press submits an edit and waits
    // instead of starting. The outer spaces are trimmed on the way into the settings.
    apply_app_action(*f.model, fr.frame, make_action(AppAction::PlayStop));
    EXPECT_TRUE(f.model->play_when_ready);
    EXPECT_EQ(f.model->view.settings.chart, "C | F | G | C");
    // The second press withdraws the wish to play but not the edit: after settling the output is
    // still silent, while the document has taken the new chart. The test runs no tick between the
    // presses, so the start is still waiting here.
    apply_app_action(*f.model, fr.frame, make_action(AppAction::PlayStop));
    EXPECT_FALSE(f.model->play_when_ready);
    f.settle();
    EXPECT_EQ(f.model->output->live.load(), 0);
    EXPECT_EQ(f.model->document.takes[0].chart, "C | F | G | C");

    // With nothing to regenerate a press starts at once, and the next one stops.
    apply_app_action(*f.model, fr.frame, make_action(AppAction::PlayStop));
    EXPECT_EQ(f.model->output->live.load(), 1);
    apply_app_action(*f.model, fr.frame, make_action(AppAction::PlayStop));
    EXPECT_EQ(f.model->output->live.load(), 0);
}

TEST(AppActions, PlayWithAFailedDeviceSaysSo) {
    Fixture f;
    Frame fr;
    f.model->device_failed = true;
    apply_app_action(*f.model, fr.frame, make_action(AppAction::PlayStop));
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("device"));
    EXPECT_EQ(f.model->output->live.load(), 0);
    // Cleared so that Audition has to raise the notice itself; the one left by PlayStop would
    // otherwise satisfy the last check.
    f.model->notice.reset();
    apply_app_action(*f.model, fr.frame, make_action(AppAction::Audition));
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("device"));
}

TEST(AppActions, Shortcuts) {
    Fixture f;
    Frame fr;
    edit_bpm(f, fr.frame, 96);
    edit_bpm(f, fr.frame, 97);
    // Two edits and one undo leave an entry on each list, so neither Undo nor Redo is ruled out
    // below for want of history.
    apply_app_action(*f.model, fr.frame, make_action(AppAction::Undo));
    f.settle();
    ASSERT_FALSE(f.model->history.undo.empty());
    ASSERT_FALSE(f.model->history.redo.empty());
    struct Case {
        // Going by the expected actions, the flags stand in order for Ctrl, Shift, Z, S and O. The
        // third case holds Z without Ctrl and yields nothing.
        ShortcutKeys keys;
        AppAction expected;
    };
    const Case cases[] = {
        {{true, true, true, false, false}, AppAction::Redo},
        {{true, false, true, false, false}, AppAction::Undo},
        {{false, false, true, false, false}, AppAction::None},
        {{true, false, false, true, false}, AppAction::SaveFile},
        {{true, false, false, false, true}, AppAction::OpenFile},
        {{true, true, true, false, true}, AppAction::OpenFile},  // a later match replaces an earlier one
    };
    // The loop compares the returned codes and applies none of them, so both history lists keep
    // their entries for the later cases.
    for (const Case& c : cases) EXPECT_EQ(shortcut_action(*f.model, c.keys).code(), c.expected);

    // While busy only open remains.
    f.model->view.settings.bpm = 120;
    // Submitted without settling, because a tick could take the worker's answer and end the busy
    // state that the next checks depend on.
    submit_view_settings(*f.model);
    ASSERT_TRUE(app_model_busy(*f.model));
    EXPECT_EQ(shortcut_action(*f.model, {true, true, true, false, false}).code(), AppAction::None);
    EXPECT_EQ(shortcut_action(*f.model, {true, false, false, true, false}).code(), AppAction::None);
    EXPECT_EQ(shortcut_action(*f.model, {true, false, false, false, true}).code(), AppAction::OpenFile);
    f.settle();
}

TEST(AppActions, FileActionsWhileBusyOnlyOpenStarts) {
    Fixture f;
    Frame fr;
    f.model->view.settings.bpm = 121;
    submit_view_settings(*f.model);
    ASSERT_TRUE(app_model_busy(*f.model));
    // OpenFile comes last on purpose: had one of the three before it started a job, that job would
    // be the one running and its dialog would be first in the list.
    for (const AppAction code : {AppAction::SaveFile, AppAction::ExportWav, AppAction::ExportMidi, AppAction::OpenFile})
        apply_app_action(*f.model, fr.frame, make_action(code));
    EXPECT_TRUE(file_job_running(*f.model));
    // A second start while the job runs is refused.
    apply_app_action(*f.model, fr.frame, make_action(AppAction::OpenFile));
    f.finish_file_job();
    // Read once the job's thread has been joined. Five requests were made, and a single dialog was
    // shown.
    EXPECT_EQ(f.dialogs->calls().size(), 1u);
    EXPECT_EQ(f.dialogs->calls().front().kind, "open");
    // Brings the session to rest, so the save below is stopped by the failing thread start and not
    // by the busy check.
    f.settle();

    // A job that cannot start says "failed".
    f.model->file_seams.fail_thread_spawn = true;
    apply_app_action(*f.model, fr.frame, make_action(AppAction::SaveFile));
    EXPECT_FALSE(file_job_running(*f.model));
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("failed"));
}

TEST(AppActions, FrameDispatchSlots) {
    Fixture f;
    Frame fr;
    // A choice offered in a discarded pass runs in the next pass of the same frame, once.
    EXPECT_TRUE(dispatch_frame_action(*f.model, fr.frame, true, true, make_action(AppAction::OpenFile)).none());
    // dialogs_shown joins a running job and ticks before counting, so zero means that the
    // discarded pass started nothing, not that a dialog is still on its way.
    EXPECT_EQ(f.dialogs_shown(), 0u);
    // The first flag marks the first pass of a frame and the second a pass that will be discarded.
    // This later pass offers nothing itself and runs the choice held over from the pass before.
    EXPECT_TRUE(dispatch_frame_action(*f.model, fr.frame, false, false, {}).none());
    EXPECT_EQ(f.dialogs_shown(), 1u);
    EXPECT_TRUE(dispatch_frame_action(*f.model, fr.frame, true, false, {}).none());
    EXPECT_EQ(f.dialogs_shown(), 1u);

    // A queued action wins over the offered one.
    f.model->queued_action = make_action(AppAction::OpenGuide);
    // The guide opens and the dialog count stays at one, so the offered export was dropped rather
    // than run second.
    dispatch_frame_action(*f.model, fr.frame, true, false, make_action(AppAction::ExportMidi));
    EXPECT_TRUE(f.model->guide_open);
    EXPECT_EQ(f.dialogs_shown(), 1u);

    // The application object's codes are handed back; save and export go there with an insert.
    struct Case {
        AppAction code;
        bool insert_summary;
        bool returned;
    };
    // ExportMidi is the contrast row: it is handled here even with an insert, whereas SaveFile and
    // ExportWav are handed back once there is one.
    const Case cases[] = {
        {AppAction::Reconnect, false, true},  {AppAction::InsertCommand, false, true},
        {AppAction::SaveFile, true, true},    {AppAction::ExportWav, true, true},
        {AppAction::SaveFile, false, false},  {AppAction::ExportWav, false, false},
        {AppAction::ExportMidi, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        f.model->insert = c.insert_summary ? std::optional<InsertView>(InsertView{}) : std::nullopt;
        const auto out = dispatch_frame_action(*f.model, fr.frame, true, false, make_action(c.code));
        EXPECT_EQ(out.code(), c.returned ? c.code : AppAction::None);
        // Rows handled here start a file job. It has to end before the next row, which would
        // otherwise be refused as a second start.
        f.finish_file_job();
    }
    f.model->insert.reset();

    // While an opened file awaits the engine every action is dropped.
    Document other = f.model->document;
    // The active take must differ from the session's, since a document with the same take is
    // committed at once and would never be pending.
    other.takes[0].bpm = 133;
    // Counted before the open, because dialogs_shown ticks and a tick might commit the pending
    // document.
    const auto before = f.dialogs_shown();
    ASSERT_TRUE(open_document(*f.model, other, InsertRequest{}));
    ASSERT_TRUE(f.model->pending_open);
    // Fills the queued slot while the call below also offers an action, so both sources are shown
    // to be dropped. The queued one is cleared, not kept for later.
    f.model->queued_action = make_action(AppAction::OpenGuide);
    f.model->guide_open = false;
    EXPECT_TRUE(dispatch_frame_action(*f.model, fr.frame, true, false, make_action(AppAction::OpenFile)).none());
    EXPECT_FALSE(file_job_running(*f.model));  // no tick here: the open must still be pending below
    EXPECT_EQ(f.dialogs->calls().size(), before);
    EXPECT_FALSE(f.model->guide_open);
    EXPECT_TRUE(f.model->queued_action.none());
    f.settle();
}

TEST(AppActions, CopyTakeAndCommitLevelPushHistory) {
    Fixture f;
    Frame fr;
    edit_bpm(f, fr.frame, 99);
    // Taken after the edit, so the two counts below measure what the copy and the level commit
    // add.
    const std::size_t before = f.model->history.undo.size();
    apply_app_action(*f.model, fr.frame, make_action(AppAction::CopyTake));
    EXPECT_EQ(f.model->document.takes[1], f.model->document.takes[0]);
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("saved"));
    EXPECT_EQ(f.model->history.undo.size(), before + 1);

    f.model->view.level = 2.0f;
    apply_app_action(*f.model, fr.frame, make_action(AppAction::CommitLevel));
    EXPECT_EQ(f.model->document.level, 2.0f);
    // The document keeps the 2.0 it was given, while the output receives no more than 1.0.
    EXPECT_EQ(f.model->output->level.load(), 1.0f);
    EXPECT_EQ(f.model->history.undo.size(), before + 2);
}

// One model lives through the whole loop, so each code meets whatever state the earlier ones left
// behind.
TEST(AppActions, ArbitraryCodesAndPayloadsAreHarmless) {
    Fixture f;
    Frame fr;
    std::uint32_t seed = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps at 32 bits. The fixed seed
    // repeats the same bytes in each run, so a failure can be reproduced. Callers take the top
    // eight bits, as the low bits of such a generator repeat after short periods; the first draw
    // is 87628868, which gives the byte 5.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < 256; ++code) {
        if (code == 2 || code == 15 || (code >= 20 && code <= 23)) continue;  // covered elsewhere
        PlayerAction action;
        action.tag = static_cast<std::uint8_t>(code);
        for (auto& byte : action.payload) byte = static_cast<std::uint8_t>(next() >> 24);
        apply_app_action(*f.model, fr.frame, action);
        f.settle();
    }
    // No particular state is expected. The test passes if nothing crashes and settle finds the
    // model idle after each code.
    SUCCEED();
}

}  // namespace
}  // namespace player_kit
