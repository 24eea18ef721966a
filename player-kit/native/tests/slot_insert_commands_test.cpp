/*
 * Drives an insert slot first through its command interface and then through the companion editor
 * window, over a scripted host. Each test builds one Rig, starts a load and calls finish_load,
 * which waits for the repaint notifier and then polls the slot on the test's own thread, so a load
 * must be under way before that call. The first test goes on through bypass, state, closing and a
 * late export. The second moves the slot into a panel and steps the window frame by frame.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_insert_host.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/native/insert_action.hpp"
#include "player_kit/native/insert_panel.hpp"
#include "support/internal_error.hpp"

namespace player_kit {
namespace {

namespace fs = std::filesystem;
using audio_out::testing::FakeInsertHost;

// The program's insert slot over the scripted host, with the companion plug-in in its folder.
struct Rig {
    // The process id keeps test processes running side by side out of each other's folder. Two
    // Rigs in one process would share it, and the first destroyed would delete it for both. The
    // member order matters too, as the bundle path is built from this one.
    fs::path folder = fs::temp_directory_path() / ("slot-commands-" + std::to_string(::getpid()));
    fs::path bundle = folder / "plugins" / "Pelmora.vst3";
    std::shared_ptr<FakeInsertHost> host = std::make_shared<FakeInsertHost>();
    std::shared_ptr<support::RepaintSlot> repaint = std::make_shared<support::RepaintSlot>();
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m and never reset, so finish_load waits only for the first wake; a second load on
    // the same Rig would not wait at all.
    int wakes = 0;
    audio_out::InsertSlot slot;

    Rig() {
        fs::create_directories(bundle);
        host->plugins_folder = folder / "plugins";
        host->bundles[bundle] = {audio_out::testing::pelmora_descriptor(bundle)};
        // The notifier is in place before the slot exists, so no wake from a load can be missed.
        // It captures this, so the Rig must outlive whatever may still request a repaint.
        support::install_repaint_notifier(*repaint, [this] {
            std::lock_guard guard(m);
            ++wakes;
            cv.notify_all();
        });
        slot = audio_out::new_insert_slot(host, "Tessaly", repaint);
    }
    ~Rig() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The discovery thread wakes the window once its answer is queued; then the window polls.
    InsertStatus finish_load() {
        std::unique_lock guard(m);
        // Testing the count, not the bare notification, also accepts a wake that came before the
        // wait began. A timeout is recorded as a failure, and the poll below still runs.
        EXPECT_TRUE(cv.wait_for(guard, std::chrono::seconds(30), [&] { return wakes >= 1; }));
        // The notifier locks m, so a repaint requested during the poll on this thread would
        // deadlock if the lock were still held.
        guard.unlock();
        return audio_out::poll_insert_slot(slot, nullptr, 1.0f);
    }
};

TEST(SlotInsertCommands, DriveTheProgramsInsertSlot) {
    Rig rig;
    SlotInsertCommands commands(rig.slot, player::session::PartRole::Guitar);
    EXPECT_FALSE(commands.live());
    EXPECT_TRUE(commands.idle());
    // The outer value tells whether the call succeeded, the inner one whether there is a renderer
    // at all.
    auto nothing = commands.offline_renderer();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing) << "no insert plays: the export renders dry";

    ASSERT_EQ(commands.start_load(std::nullopt), InsertStatus::Ok);
    EXPECT_FALSE(commands.idle());
    ASSERT_EQ(rig.finish_load(), InsertStatus::Ok);
    ASSERT_TRUE(commands.live());
    EXPECT_TRUE(commands.idle());

    // Bypass flips the flag the audio thread reads, both ways.
    commands.toggle_bypass();
    EXPECT_EQ(rig.slot.live->flags->bypass.load(), 1);
    commands.toggle_bypass();
    EXPECT_EQ(rig.slot.live->flags->bypass.load(), 0);

    auto state = commands.state_snapshot();
    ASSERT_TRUE(state);
    ASSERT_TRUE(*state);
    EXPECT_EQ((*state)->name, audio_out::testing::pelmora_descriptor(rig.bundle).name);
    auto renderer = commands.offline_renderer();
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(*renderer) << "a playing insert renders the export too";
    EXPECT_TRUE(rig.host->replacement_rates.empty()) << "nothing is built on the window's thread";

    EXPECT_EQ(commands.close(nullptr), InsertStatus::Ok);
    EXPECT_FALSE(commands.live());

    // The export thread builds its instance later, at its own rate, after the slot has let go
    // of the insert and of the host.
    std::weak_ptr<FakeInsertHost> host = rig.host;
    // The slot and the Rig each hold a strong reference. With both dropped, the host can live on
    // only through what the renderer holds.
    rig.slot.host.reset();
    rig.host.reset();
    ASSERT_FALSE(host.expired()) << "the factory keeps the host";
    std::expected<std::unique_ptr<player::hosting::InsertProcessor>, std::string> built;
    std::thread export_thread([&] { built = (*renderer)(44100); });
    export_thread.join();
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(*built);
    // The list was empty before the slot was closed, so a single 44100 shows that this call built
    // the one instance, at the rate it was given.
    EXPECT_EQ(host.lock()->replacement_rates, std::vector<double>{44100});
    EXPECT_THROW((void)(*renderer)(44100), support::InternalError) << "one instance per export";
}

// The companion window over the program's slot: closing it closes the embedded editor and
// leaves the plug-in loaded; a reopened editor is a new one to the window.
TEST(SlotInsertCommands, TheCompanionWindowClosesTheEditorsAndKeepsThePlugin) {
    Rig rig;
    ASSERT_EQ(audio_out::start_insert_load(rig.slot, player::session::PartRole::Guitar, std::nullopt, false),
              InsertStatus::Ok);
    ASSERT_EQ(rig.finish_load(), InsertStatus::Ok);
    ASSERT_EQ(audio_out::open_insert_editor(rig.slot, 1.0f), InsertStatus::Ok);
    // The slot is moved out of the Rig here, so from now on it is reached through the panel;
    // finish_load would poll the moved-from one.
    std::unique_ptr<InsertPanelSlot> panel_slot = wrap_insert_slot(std::move(rig.slot));
    audio_out::InsertSlot& slot = *panel_slot->insert_slot();
    // Kept as a copy, since its serial is compared with that of the editor opened later.
    const CompanionInsert first = panel_slot->companion_insert();
    ASSERT_TRUE(first.editor);
    EXPECT_EQ(first.name, slot.live->instance->descriptor().name);

    gui::testing::UiHarness h;
    CompanionEditorWindow window;
    h.set_ui([&](gui::Ui& ui) { show_companion_editor(window, ui, *panel_slot); });
    h.frame();
    ASSERT_TRUE(window.bound);
    // The request is up for one frame and cleared for the next, and the results are checked after
    // both.
    h.input().viewport.close_requested = true;
    h.frame();
    h.input().viewport.close_requested = false;
    h.frame();
    EXPECT_EQ(*rig.host->embedded_closes, 1);
    EXPECT_FALSE(window.bound);
    ASSERT_TRUE(slot.live) << "the plug-in stays loaded";
    EXPECT_FALSE(slot.live->embedded);

    ASSERT_EQ(audio_out::open_insert_editor(slot, 1.0f), InsertStatus::Ok);
    EXPECT_NE(panel_slot->companion_insert().editor_serial, first.editor_serial);
    h.frame();
    EXPECT_TRUE(window.bound);
    EXPECT_EQ(window.bound_editor, panel_slot->companion_insert().editor_serial);
}

}  // namespace
}  // namespace player_kit
