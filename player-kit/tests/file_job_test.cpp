// The file job as the model drives it: outcomes become notices, a body that throws reads as
// "failed", the thread's name, a failed send frees what it carried, and closing the program while
// a dialog or a render is under way returns at once and leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include <sys/stat.h>

#include "app_fixture.hpp"
#include "file_test_support.hpp"
#include "player/session/performance_file.hpp"
#include "player/testing/default_takes.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/file/take_export.hpp"
#include "player_kit/file/zenity_dialogs.hpp"

namespace player_kit {
namespace {

using namespace std::chrono_literals;
using namespace file_testing;
using testing_support::Fixture;
using HeldDialogs = player_kit::testing::HeldFileDialogs;

std::set<std::string> thread_names() {
    std::set<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = read_bytes(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.insert(name);
    }
    return names;
}

TEST(FileJob, OutcomesBecomeNotices) {
    ScratchDir dir;
    const auto document = player::session::new_document_from_preset(kAppChartPreset);
    auto opened_document = document;
    opened_document.level = 0.25f;
    write_bytes(dir.path / "opened.vantle",
                *player::session::write_performance_file(opened_document, std::nullopt, kAppChartPreset));
    struct Case {
        AppAction action;
        FileDialogResult answer;
        std::optional<std::string_view> notice;
        ExportOutcomeTag tag;
    };
    const Case cases[] = {
        {AppAction::OpenFile, std::optional(dir.path / "opened.vantle"), std::nullopt, ExportOutcomeTag::Opened},
        {AppAction::SaveFile, std::optional(dir.path / "saved"), "saved", ExportOutcomeTag::Written},
        {AppAction::SaveFile, std::optional<fs::path>{}, std::nullopt, ExportOutcomeTag::Cancelled},
        {AppAction::ExportMidi, std::unexpected(std::string("no display")), "failed", ExportOutcomeTag::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tag));
        Fixture f;
        f.model->notice = "identical";  // whatever was shown before
        f.model->output->live = 1;
        f.dialogs->answer(c.answer);
        apply_app_action(*f.model, {}, make_action(c.action));
        ASSERT_TRUE(file_job_running(*f.model));
        EXPECT_FALSE(actions_enabled(*f.model));
        EXPECT_FALSE(f.model->notice);  // starting clears it
        f.finish_file_job();
        EXPECT_FALSE(file_job_running(*f.model));
        EXPECT_EQ(f.model->notice, c.notice);
        if (c.tag == ExportOutcomeTag::Opened) {
            EXPECT_EQ(f.model->document, opened_document);
            EXPECT_EQ(f.model->output->live.load(), 0);  // opening stops playback
        }
    }
    EXPECT_EQ(read_bytes(dir.path / "saved.vantle"),
              *player::session::write_performance_file(document, std::nullopt, kAppChartPreset));
}

TEST(FileJob, ABodyThatThrowsReadsAsFailedOnTheNextFrame) {
    auto held = std::make_shared<HeldDialogs>();
    held->throw_instead = true;
    Fixture f;
    f.model->file_dialogs = held;
    apply_app_action(*f.model, {}, make_action(AppAction::ExportWav));
    ASSERT_TRUE(file_job_running(*f.model));
    f.finish_file_job();
    EXPECT_EQ(f.model->notice, std::optional<std::string_view>("failed"));
}

TEST(FileJob, RunsOnItsNamedThreadAndAFailedSendIsSilent) {
    ScratchDir dir;
    write_bytes(dir.path / "x.vantle",
                *player::session::write_performance_file(
                    player::session::new_document_from_preset(kAppChartPreset), std::nullopt, kAppChartPreset));
    auto held = std::make_shared<HeldDialogs>();
    held->answer = std::optional(dir.path / "x.vantle");
    auto repaint = std::make_shared<support::RepaintSlot>();
    std::atomic<int> repaints{0};
    support::install_repaint_notifier(*repaint, [&] { ++repaints; });
    TakeExportRequest request;
    request.action = FileAction::Open;
    auto handle = start_take_export(std::move(request), held, repaint);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(held->wait_open(60s));
    EXPECT_TRUE(thread_names().contains("performance-fil"));
    // The UI lets go of the receiver: the opened record the job then sends has nowhere to go and
    // is freed (the sanitizer build checks that), and nobody is woken.
    handle->receiver.reset();
    held->release();
    handle->thread.join();
    EXPECT_EQ(repaints.load(), 0);

    // The same job with its receiver in place wakes the UI once.
    held = std::make_shared<HeldDialogs>();
    held->release();
    TakeExportRequest again;
    again.action = FileAction::Open;
    auto second = start_take_export(std::move(again), held, repaint);
    ASSERT_TRUE(second);
    auto outcome = second->receiver.recv_timeout(60s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->tag, ExportOutcomeTag::Cancelled);
    second->thread.join();
    EXPECT_EQ(repaints.load(), 1);
}

// Closing the program over an open dialog: the real dialog road, with a `zenity` that never answers.
TEST(FileJob, DroppingTheModelEndsAnOpenDialogAtOnce) {
    ScratchDir dir;
    // The child says it is up through a FIFO, which the test's read waits on.
    const fs::path ready = dir.path / "ready";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    write_bytes(dir.path / "zenity", "#!/bin/sh\necho $$ > " + quoted(ready) + "\nexec sleep 600\n");
    fs::permissions(dir.path / "zenity", fs::perms::owner_all);
    auto dialogs = std::make_shared<ZenityFileDialogs>((dir.path / "zenity").string());
    auto f = std::make_unique<Fixture>();
    f->model->file_dialogs = dialogs;
    apply_app_action(*f->model, {}, make_action(AppAction::SaveFile));
    ASSERT_TRUE(file_job_running(*f->model));
    std::string pid = read_bytes(ready);
    ASSERT_FALSE(pid.empty());
    pid.pop_back();
    const auto start = std::chrono::steady_clock::now();
    f->model.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(fs::exists("/proc/" + pid));  // ended and reaped
    EXPECT_TRUE(dir.temporaries().empty());
}

// Closing the program during a long render: it stops between blocks and removes its temporary.
TEST(FileJob, DroppingTheHandleStopsARenderAndRemovesItsTemporary) {
    ScratchDir dir;
    auto held = std::make_shared<HeldDialogs>();
    held->answer = std::optional(dir.path / "long.wav");
    held->release();
    std::promise<void> rendering;
    TakeExportRequest request;
    request.action = FileAction::ExportWav;
    request.document = player::session::new_document_from_preset(kAppChartPreset);
    request.take = std::make_shared<const player::parts::PreparedScore>(
        player::testing::default_take(player::session::PartRole::Guitar, 400));
    request.insert = [&](std::uint32_t) -> std::expected<std::unique_ptr<player::hosting::InsertProcessor>, std::string> {
        auto insert = std::make_unique<DelayInsert>(0);
        insert->on_first_block = [&] { rendering.set_value(); };
        return insert;
    };
    auto started = start_take_export(std::move(request), held, nullptr);
    ASSERT_TRUE(started);
    std::optional<TakeExportHandle> handle(std::move(*started));
    ASSERT_EQ(rendering.get_future().wait_for(60s), std::future_status::ready);
    const auto start = std::chrono::steady_clock::now();
    handle.reset();  // drops the handle: stop, join
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(fs::exists(dir.path / "long.wav"));
    EXPECT_TRUE(dir.temporaries().empty());
}

}  // namespace
}  // namespace player_kit
