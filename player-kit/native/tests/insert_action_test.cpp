/*
 * Sends player actions through insert_action against a scripted slot and scripted dialogs, then
 * compares the resulting status, slot calls and started file jobs with exact expected values. A
 * Harness ties this together: run() builds a new context for each action, while the pending bundle
 * choice stays in the harness. A command that opens a dialog returns at once and leaves that
 * choice behind; poll_bundle_choice later turns the answer into a load or a status. The slot's
 * call log is ordered, so an extra, missing or swapped call fails a test.
 */
#include "player_kit/native/insert_action.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scripted_file_dialogs.hpp"

namespace player_kit {
namespace {

using namespace std::chrono_literals;
using player::session::InsertState;

// The insert slot as a script: what it reports and every call it receives, in order.
class FakeCommands final : public InsertCommands {
public:
    bool is_live = false;
    bool is_idle = true;
    InsertStatus load_status = InsertStatus::Ok;
    // Holds one of three outcomes: a state to save, success with nothing to save (the default), or
    // the status of a refusal.
    std::expected<std::optional<InsertState>, InsertStatus> snapshot = std::optional<InsertState>{};
    bool renderer_fails = false;
    bool renders = false;  // an insert plays: the export gets a factory
    std::vector<std::string> calls;

    bool live() const override { return is_live; }
    bool idle() const override { return is_idle; }
    InsertStatus open_editor(float scale) override {
        calls.push_back("editor@" + std::to_string(static_cast<int>(scale * 10)));
        return InsertStatus::Window;
    }
    InsertStatus start_load(const std::optional<std::filesystem::path>& bundle) override {
        calls.push_back("load:" + (bundle ? bundle->string() : std::string("companion")));
        return load_status;
    }
    void toggle_bypass() override { calls.push_back("bypass"); }
    InsertStatus close(audio_out::OutputWorker* output) override {
        calls.push_back(output ? "close+output" : "close");
        return InsertStatus::Ok;
    }
    std::expected<std::optional<InsertState>, InsertStatus> state_snapshot() override {
        calls.push_back("snapshot");
        return snapshot;
    }
    std::expected<InsertFactory, InsertStatus> offline_renderer() override {
        calls.push_back("renderer");
        if (renderer_fails) return std::unexpected(InsertStatus::Incompatible);
        if (!renders) return InsertFactory{};
        // The harness only tests the factory as a bool and does not call it, so it has to be
        // non-empty but may produce a null processor.
        return InsertFactory([](std::uint32_t) -> std::expected<std::unique_ptr<player::hosting::InsertProcessor>,
                                                                std::string> { return nullptr; });
    }
};

struct Harness {
    FakeCommands slot;
    std::shared_ptr<testing::ScriptedFileDialogs> dialogs = std::make_shared<testing::ScriptedFileDialogs>();
    // A second pointer of the base type, so a test can swap in other dialogs before run() while
    // `dialogs` keeps the scripted type. It must be declared after `dialogs`, which initialises
    // it.
    std::shared_ptr<FileDialogs> as_dialogs = dialogs;
    std::optional<BundleChoice> pending;
    std::vector<std::string> files;  // the file jobs started, with what the insert gave them

    InsertStatus run(const PlayerAction& action) {
        InsertActionContext context{slot, as_dialogs, "Tessaly", nullptr, 2.0f, pending,
                                    [this](FileAction file, std::optional<InsertState> state, InsertFactory insert) {
                                        files.push_back(std::to_string(static_cast<int>(file)) +
                                                        (state ? ":" + state->name : ":none") +
                                                        (insert ? "+insert" : ""));
                                    }};
        return insert_action(context, action);
    }

    // Polls the dialog until its thread has answered; a deadline, never a pause.
    InsertStatus finish_dialog() {
        // Each poll overwrites this, so the caller gets the status of the poll that emptied
        // `pending`. With nothing pending the result is Ok and the slot is not polled.
        InsertStatus status = InsertStatus::Ok;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (pending && std::chrono::steady_clock::now() < deadline) {
            status = poll_bundle_choice(pending, slot);
            std::this_thread::yield();
        }
        EXPECT_FALSE(pending) << "the dialog never answered";
        return status;
    }
};

PlayerAction command(std::uint8_t sub) { return make_action(AppAction::InsertCommand, {sub}); }

// A live slot decides whether the editor opens or bypass toggles; an idle one decides whether a
// load or dialog may start. A command that does not apply is dropped quietly, with Ok and no slot
// call. The companion loads even over a live plug-in, as long as the slot is idle.
TEST(InsertAction, CommandsFollowTheSlotsState) {
    struct Case {
        const char* name;
        PlayerAction action;
        bool live;
        bool idle;
        InsertStatus status;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"editor of a live plug-in", command(0), true, true, InsertStatus::Window, {"editor@20"}},
        {"editor without a plug-in loads the companion", command(0), false, true, InsertStatus::Ok,
         {"load:companion"}},
        {"editor without a plug-in while busy", command(0), false, false, InsertStatus::Ok, {}},
        {"bypass of a live plug-in", command(3), true, false, InsertStatus::Ok, {"bypass"}},
        {"bypass with nothing loaded", command(3), false, true, InsertStatus::Ok, {}},
        {"unload", command(4), true, true, InsertStatus::Ok, {"close"}},
        {"companion while idle", command(5), true, true, InsertStatus::Ok, {"load:companion"}},
        {"companion while busy", command(5), false, false, InsertStatus::Ok, {}},
        {"bundle dialog while busy", command(1), false, false, InsertStatus::Ok, {}},
        {"unknown sub-command", command(9), true, true, InsertStatus::Ok, {}},
        {"not an insert action", make_action(AppAction::Undo), true, true, InsertStatus::Ok, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.slot.is_live = c.live;
        h.slot.is_idle = c.idle;
        EXPECT_EQ(h.run(c.action), c.status);
        EXPECT_EQ(h.slot.calls, c.calls);
        EXPECT_FALSE(h.pending);
        EXPECT_TRUE(h.dialogs->calls().empty());
    }
}

TEST(InsertAction, AnyCodeAndPayloadEndsInAStatus) {
    std::uint32_t seed = 2024;
    // Unsigned arithmetic wraps, and the fixed seed repeats the same payloads on each run. The
    // callers take the high bits because the low bits of such a generator repeat after short
    // periods.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        Harness h;
        h.slot.is_live = (next() >> 30) & 1;
        PlayerAction action;
        action.tag = static_cast<std::uint8_t>(code);
        for (auto& byte : action.payload) byte = static_cast<std::uint8_t>(next() >> 24);
        // Maps the byte into 6 to 255 (0 becomes 6, 249 becomes 255, 250 becomes 6 again).
        // Sub-commands 0 to 5 can reach the slot or a dialog and would break the no-calls check
        // below.
        if (code == 26) action.payload[0] = static_cast<std::uint8_t>(6 + action.payload[0] % 250);
        const InsertStatus status = h.run(action);
        EXPECT_LE(static_cast<int>(status), static_cast<int>(InsertStatus::Ok));
        // Save and export, 21 and 22, are left out because they ask the slot for a snapshot or a
        // renderer even when nothing is loaded.
        if (code != 21 && code != 22) {
            EXPECT_EQ(status, InsertStatus::Ok);
            EXPECT_TRUE(h.slot.calls.empty());
        }
    }
}

TEST(InsertAction, CompanionLoadStatusIsReported) {
    Harness h;
    h.slot.load_status = InsertStatus::Missing;
    EXPECT_EQ(h.run(command(5)), InsertStatus::Missing);
}

// The command itself returns Ok; each row's status comes from the poll that takes the answer. The
// same "/plugins" is an error without a load for sub-command 1 and a load for sub-command 2.
// Dismissing the dialog is no error, but failing to show it is.
TEST(InsertAction, BundleDialogsRunOffTheWindowAndLoadTheChoice) {
    struct Case {
        const char* name;
        std::uint8_t sub;
        FileDialogResult answer;
        InsertStatus status;
        std::vector<std::string> calls;
    };
    // Both commands pick a folder (a bundle is one); choosing a bundle takes only one named so.
    const Case cases[] = {
        {"bundle chosen", 1, std::optional<std::filesystem::path>("/plugins/Amp.vst3"), InsertStatus::Ok,
         {"load:/plugins/Amp.vst3"}},
        {"a folder that is no bundle", 1, std::optional<std::filesystem::path>("/plugins"), InsertStatus::Error, {}},
        {"folder chosen", 2, std::optional<std::filesystem::path>("/plugins"), InsertStatus::Ok, {"load:/plugins"}},
        {"dismissed", 1, std::optional<std::filesystem::path>{}, InsertStatus::Ok, {}},
        {"dialog cannot be shown", 2, std::unexpected(std::string("no zenity")), InsertStatus::Error, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Scripted before the command runs, since the dialog's thread may ask for the answer
        // straight away.
        h.dialogs->answer(c.answer);
        EXPECT_EQ(h.run(command(c.sub)), InsertStatus::Ok);
        ASSERT_TRUE(h.pending);
        // A second request while the dialog is open asks for nothing more.
        EXPECT_EQ(h.run(command(c.sub)), InsertStatus::Ok);
        EXPECT_EQ(h.finish_dialog(), c.status);
        EXPECT_EQ(h.slot.calls, c.calls);
        EXPECT_EQ(h.dialogs->calls(), (std::vector<testing::DialogCall>{{"folder", "Tessaly", {}, {}}}));
    }
}

// Idleness is checked again when the answer arrives, not just when the dialog opens. The choice is
// then given up: `pending` empties with Ok and start_load is not called, so nothing is kept for a
// later poll.
TEST(InsertAction, ChosenBundleWaitsForALoadAlreadyRunning) {
    Harness h;
    h.dialogs->answer(std::optional<std::filesystem::path>("/plugins/Amp.vst3"));
    h.run(command(1));
    h.slot.is_idle = false;  // the companion search started while the dialog was open
    EXPECT_EQ(h.finish_dialog(), InsertStatus::Ok);
    EXPECT_TRUE(h.slot.calls.empty());
}

// Save asks only for the state and export only for the renderer, which is why the export entries
// read "none" although the snapshot holds Amp. An export without an insert still starts its job,
// with an empty factory.
TEST(InsertAction, SaveAndExportAskTheInsertFirst) {
    Harness h;
    InsertState amp;
    amp.name = "Amp";
    h.slot.snapshot = std::optional<InsertState>(amp);
    EXPECT_EQ(h.run(make_action(AppAction::SaveFile)), InsertStatus::Ok);
    EXPECT_EQ(h.run(make_action(AppAction::ExportWav)), InsertStatus::Ok);
    h.slot.renders = true;
    EXPECT_EQ(h.run(make_action(AppAction::ExportWav)), InsertStatus::Ok);
    EXPECT_EQ(h.files, (std::vector<std::string>{"21:Amp", "22:none", "22:none+insert"}));

    // A refusal is the insert's status, and no job starts.
    h.files.clear();
    h.slot.snapshot = std::unexpected(InsertStatus::Error);
    h.slot.renderer_fails = true;
    EXPECT_EQ(h.run(make_action(AppAction::SaveFile)), InsertStatus::Error);
    EXPECT_EQ(h.run(make_action(AppAction::ExportWav)), InsertStatus::Incompatible);
    EXPECT_TRUE(h.files.empty());
    // The log was not cleared between the halves, so it has one entry for each of the five
    // actions, the two refused ones included.
    EXPECT_EQ(h.slot.calls,
              (std::vector<std::string>{"snapshot", "renderer", "renderer", "snapshot", "renderer"}));
}

TEST(InsertAction, DroppingAnOpenDialogEndsIt) {
    // A dialog that waits for its stop request: dropping the choice must not hang.
    Harness h;
    auto held = std::make_shared<testing::HeldFileDialogs>();
    h.as_dialogs = held;
    h.run(command(1));
    ASSERT_TRUE(h.pending);
    // The dialog has to be open before the poll and the reset, or the test could end without a
    // running dialog to stop.
    ASSERT_TRUE(held->wait_open(30s));
    // An unanswered dialog also polls as Ok, so only `pending` tells whether it is finished;
    // finish_dialog loops on that for the same reason.
    EXPECT_EQ(poll_bundle_choice(h.pending, h.slot), InsertStatus::Ok);
    EXPECT_TRUE(h.pending);
    h.pending.reset();
    EXPECT_TRUE(h.slot.calls.empty());
}

}  // namespace
}  // namespace player_kit
