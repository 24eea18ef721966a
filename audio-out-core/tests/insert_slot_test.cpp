/*
 * Runs the insert slot through loading, preparing, state restore, editors, export and closing,
 * with a fake plug-in host and a fake output. SlotRig sets up a temporary plug-in folder, a host
 * that knows one bundle and a notifier that counts wake-ups. A load begins with start_insert_load,
 * searches on its own thread and takes effect when the test thread calls poll_insert_slot.
 * FakeOutput receives the processor the slot publishes, so a test can run it as the audio side
 * would. Tests change host and output fields between calls to choose the failing step, then check
 * both the returned status and what the slot still holds.
 */
#include "audio_out/insert/insert_slot.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "fake_insert_host.hpp"

namespace audio_out {
namespace {

namespace fs = std::filesystem;
using player::session::InsertState;
using player::session::PartRole;
using testing::FakeInsertHost;
using testing::FakeInstance;
using testing::pelmora_descriptor;

// Stands in for the output worker: a running stream's rate and the published processor.
class FakeOutput final : public InsertOutput {
public:
    // Empty stands for no running stream: a load still succeeds then, while
    // prepare_insert_processing answers with Device.
    std::optional<std::uint32_t> rate;
    bool offline = false;
    // Guards processor against the audio thread in the last test, which holds the lock for a whole
    // process call. The single-threaded tests read processor without it.
    std::mutex lock;
    std::unique_ptr<player::hosting::InsertProcessor> processor;
    int publications = 0;

    std::optional<std::uint32_t> stream_rate() const override { return rate; }
    std::expected<void, std::string> set_insert(std::unique_ptr<player::hosting::InsertProcessor> p) override {
        // Refuses before touching processor, so the output keeps running the previous one and the
        // count of publications stays as it was.
        if (offline) return std::unexpected(std::string("Device offline"));
        std::lock_guard guard(lock);
        // Destroys the previous processor on the calling thread while the lock is held, so the
        // audio loop cannot be inside it at that moment. A null p clears the output and still
        // counts as a publication.
        processor = std::move(p);
        ++publications;
        return {};
    }
};

struct SlotRig {
    // The process id separates test programs running in parallel, and the rig's address separates
    // rigs alive at the same time in one test.
    fs::path folder = fs::temp_directory_path() /
                      ("insert-slot-" + std::to_string(::getpid()) + "-" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::path bundle = folder / "plugins" / "Pelmora.vst3";
    std::shared_ptr<FakeInsertHost> host = std::make_shared<FakeInsertHost>();
    std::shared_ptr<support::RepaintSlot> repaint = std::make_shared<support::RepaintSlot>();
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    // Counts the loads waited for so far. Neither this nor wakes is ever reset, so a wake-up that
    // comes early is not lost: the second load waits for wakes to reach 2, which may already be
    // true when the wait begins.
    int loads_waited = 0;
    // Declared last and so destroyed first, while the mutex, condition variable and counter used
    // by the notifier still exist.
    InsertSlot slot;

    SlotRig() {
        // An empty directory is enough for the search to find a bundle; the classes in it come
        // from the host's bundles map.
        fs::create_directories(bundle);
        host->plugins_folder = folder / "plugins";
        host->bundles[bundle] = {pelmora_descriptor(bundle)};
        // Runs on the discovery thread, hence the lock around wakes. It captures this, so the rig
        // has to stay at one address, which the mutex member ensures by making it impossible to
        // copy or move.
        support::install_repaint_notifier(*repaint, [this] {
            std::lock_guard guard(m);
            ++wakes;
            cv.notify_all();
        });
        slot = new_insert_slot(host, "Tessaly", repaint);
    }
    ~SlotRig() {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        // The folder may already be gone, as one of the failure cases removes it.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Waits for the discovery thread's wake-up, then polls as the UI would.
    InsertStatus finish_load(InsertOutput* output, float scale = 1.0f) {
        // Each discovery thread wakes the UI once, after its result is queued.
        const int wanted = ++loads_waited;
        {
            // Held for the wait alone: m is not recursive, so a notifier called from within the
            // poll would deadlock if the lock were still held.
            std::unique_lock guard(m);
            // The time limit turns a missing wake-up into a failed expectation instead of a test
            // that hangs.
            EXPECT_TRUE(cv.wait_for(guard, std::chrono::seconds(20), [&] { return wakes >= wanted; }));
        }
        return poll_insert_slot(slot, output, scale);
    }
    // Returns the status of the poll, since the start is expected to succeed even where the load
    // later fails. The last argument, false, leaves the editor closed after the load.
    InsertStatus load(InsertOutput* output) {
        EXPECT_EQ(start_insert_load(slot, PartRole::Guitar, std::nullopt, false), InsertStatus::Ok);
        return finish_load(output);
    }
    // Requires a live insert. A successful load or restore replaces the instance, so a reference
    // must not be kept across one.
    FakeInstance& instance() { return static_cast<FakeInstance&>(*slot.live->instance); }
};

TEST(InsertSlot, LoadsWithoutAStreamAt48kThenPreparesAtTheStreamRate) {
    SlotRig rig;
    FakeOutput output;  // no stream yet
    ASSERT_EQ(rig.load(&output), InsertStatus::Ok);
    ASSERT_TRUE(rig.slot.live);
    EXPECT_EQ(rig.instance().rate, 48000);
    EXPECT_EQ(output.publications, 0);

    output.rate = 44100;
    EXPECT_EQ(prepare_insert_processing(rig.slot, output), InsertStatus::Ok);
    // The 48000 used by the load is not in this list, which shows that changing to the stream's
    // rate took exactly one preparation.
    EXPECT_EQ(rig.host->prepared_rates, (std::vector<std::uint64_t>{44100}));
    EXPECT_EQ(rig.slot.live->sample_rate, 44100u);
    ASSERT_TRUE(output.processor);
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    player::stream::InsertEventList events;
    EXPECT_EQ(output.processor->process(events, {}, left, right), std::nullopt);
    // The fake plug-in doubles its input, so 0.5 becoming 1.0 proves that the published processor
    // really ran.
    EXPECT_EQ(left[0], 1.0f);

    // Same rate again: republished without preparing.
    EXPECT_EQ(prepare_insert_processing(rig.slot, output), InsertStatus::Ok);
    EXPECT_EQ(rig.host->prepared_rates.size(), 1u);
    EXPECT_EQ(output.publications, 2);
}

TEST(InsertSlot, PreparingForAStreamEndsInItsStatus) {
    struct Case {
        std::string name;
        bool loaded;
        std::function<void(SlotRig&, FakeOutput&)> setup;
        InsertStatus status;
    };
    // With nothing loaded there is nothing to prepare, so that case ends in Ok even though a
    // stream is running.
    const std::vector<Case> cases = {
        {"nothing loaded", false, [](SlotRig&, FakeOutput& o) { o.rate = 44100; }, InsertStatus::Ok},
        {"no running stream", true, [](SlotRig&, FakeOutput&) {}, InsertStatus::Device},
        {"the plug-in cannot be prepared",
         true,
         [](SlotRig& r, FakeOutput& o) {
             o.rate = 44100;
             r.host->fail_prepare = true;
         },
         InsertStatus::Error},
        {"the device went offline",
         true,
         [](SlotRig&, FakeOutput& o) {
             o.rate = 44100;
             o.offline = true;
         },
         InsertStatus::Device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotRig rig;
        FakeOutput output;
        if (c.loaded) {
            // Loading without an output keeps the load from publishing, so the count checked below
            // belongs to the preparation alone.
            ASSERT_EQ(rig.load(nullptr), InsertStatus::Ok);
        }
        c.setup(rig, output);
        EXPECT_EQ(prepare_insert_processing(rig.slot, output), c.status);
        EXPECT_EQ(output.publications, 0);
        // A failed preparation keeps the rate the plug-in still runs at.
        if (c.loaded && c.status == InsertStatus::Error) {
            EXPECT_EQ(rig.slot.live->sample_rate, 48000u);
        }
    }
}

TEST(InsertSlot, ALoadWithARunningStreamPublishesAtItsRate) {
    SlotRig rig;
    FakeOutput output;
    output.rate = 96000;
    ASSERT_EQ(rig.load(&output), InsertStatus::Ok);
    EXPECT_EQ(rig.instance().rate, 96000);
    // The poll that completes the load also hands over the processor; no separate
    // prepare_insert_processing call is needed.
    EXPECT_EQ(output.publications, 1);
}

TEST(InsertSlot, EveryFailingStepEndsInItsStatus) {
    struct Case {
        std::string name;
        std::function<void(SlotRig&, FakeOutput&)> setup;
        InsertStatus status;
    };
    // The offline case needs a rate as well, because a load without a stream publishes nothing and
    // would not notice the refusal. The two empty searches differ: a bundle on disk without a
    // usable class is Incompatible, while no bundle on disk is Missing.
    const std::vector<Case> cases = {
        {"module fails", [](SlotRig& r, FakeOutput&) { r.host->fail_module = true; }, InsertStatus::Error},
        {"instantiation fails", [](SlotRig& r, FakeOutput&) { r.host->fail_instantiate = true; }, InsertStatus::Error},
        {"device offline", [](SlotRig&, FakeOutput& o) { o.rate = 48000, o.offline = true; }, InsertStatus::Device},
        {"nothing found", [](SlotRig& r, FakeOutput&) { r.host->bundles.clear(); }, InsertStatus::Incompatible},
        {"no bundle at all",
         [](SlotRig& r, FakeOutput&) {
             std::error_code ignored;
             fs::remove_all(r.folder, ignored);
         },
         InsertStatus::Missing},
        {"program path unknown", [](SlotRig& r, FakeOutput&) { r.host->program.reset(); }, InsertStatus::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotRig rig;
        FakeOutput output;
        // Comes before the load starts, so the changes are in place when the discovery thread
        // runs.
        c.setup(rig, output);
        EXPECT_EQ(rig.load(&output), c.status);
        EXPECT_FALSE(rig.slot.live);
        // A failed load must not stay pending.
        EXPECT_FALSE(rig.slot.load);
    }
    SlotRig rig;
    // An unsupported role is refused by the start call itself, so there is no wake-up to wait for.
    EXPECT_EQ(start_insert_load(rig.slot, PartRole::Drums, std::nullopt, false), InsertStatus::Incompatible);
}

TEST(InsertSlot, ADeviceGoneOfflineKeepsTheCurrentInsert) {
    SlotRig rig;
    FakeOutput output;
    output.rate = 48000;
    ASSERT_EQ(rig.load(&output), InsertStatus::Ok);
    // The address is compared later to show that the very same instance survives, not just an
    // equal one.
    FakeInstance* first = &rig.instance();
    output.offline = true;
    EXPECT_EQ(rig.load(&output), InsertStatus::Device);
    EXPECT_EQ(&rig.instance(), first);
    // The output still holds the insert's processor when it refuses to let go, so the slot has to
    // keep the insert live as well.
    EXPECT_EQ(close_insert(rig.slot, &output), InsertStatus::Device);
    EXPECT_TRUE(rig.slot.live);
    // Applying no state means closing, so it meets the same refusal.
    EXPECT_EQ(apply_insert_state(rig.slot, PartRole::Guitar, std::nullopt, &output), InsertStatus::Device);
    EXPECT_EQ(&rig.instance(), first);
    output.offline = false;
    EXPECT_EQ(close_insert(rig.slot, &output), InsertStatus::Ok);
    EXPECT_FALSE(rig.slot.live);
    EXPECT_FALSE(output.processor);
}

TEST(InsertSlot, SavedStatesMatchByUidAndTrimmedVendorIgnoringCase) {
    SlotRig rig;
    const auto d = pelmora_descriptor(rig.bundle);
    // Differs from the descriptor's vendor in case and in outer spaces, both of which the
    // comparison ignores.
    InsertState loose{d.uid, d.name, "  morvek SOFTWARE ", true, "Y29tcA==", "Y3RybA=="};
    rig.slot.saved_state = loose;
    // Called directly with a descriptor, which skips the search and its thread.
    EXPECT_EQ(complete_insert_load(rig.slot, d, nullptr), InsertStatus::Ok);
    ASSERT_TRUE(rig.instance().restored);
    EXPECT_EQ(*rig.instance().restored, (SavedPluginState{d.uid, "Y29tcA==", "Y3RybA=="}));
    EXPECT_EQ(rig.slot.live->flags->bypass.load(), 1);
    // A successful load uses up the saved state; a refused one, below, leaves it in the slot
    // unchanged.
    EXPECT_FALSE(rig.slot.saved_state);

    InsertState wrong_uid = loose;
    wrong_uid.uid = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    InsertState other_vendor = loose;
    // One extra letter at the end shows that the whole name is compared and not just a prefix.
    other_vendor.vendor = "Morvek Softwares";
    for (const InsertState& refused : {wrong_uid, other_vendor}) {
        SCOPED_TRACE(refused.uid + " / " + refused.vendor);
        SlotRig other;
        other.slot.saved_state = refused;
        EXPECT_EQ(complete_insert_load(other.slot, d, nullptr), InsertStatus::Incompatible);
        EXPECT_FALSE(other.slot.live);
        EXPECT_EQ(other.slot.saved_state, refused);
    }
}

TEST(InsertSlot, RestoringTheLoadedClassDoesNotSearchAgain) {
    SlotRig rig;
    ASSERT_EQ(rig.load(nullptr), InsertStatus::Ok);
    const std::size_t probes = rig.host->scanned.size();
    auto snapshot = insert_state_snapshot(rig.slot);
    // The outer check is for a failed snapshot, the inner one for a slot without an insert.
    ASSERT_TRUE(snapshot && *snapshot);
    InsertState state = **snapshot;
    state.vendor = " Morvek Software";
    EXPECT_EQ(apply_insert_state(rig.slot, PartRole::Guitar, state, nullptr), InsertStatus::Ok);
    EXPECT_EQ(rig.host->scanned.size(), probes);
    EXPECT_FALSE(rig.slot.load);
    // One instantiation from the load and one from the restore: the state goes into a fresh
    // instance, although the search is skipped.
    EXPECT_EQ(rig.host->instantiations, 2);
    ASSERT_TRUE(rig.instance().restored);
    EXPECT_EQ(rig.instance().restored->component_state, "Y29tcA==");

    // No state: the insert is closed and nothing is loaded.
    EXPECT_EQ(apply_insert_state(rig.slot, PartRole::Guitar, std::nullopt, nullptr), InsertStatus::Ok);
    EXPECT_FALSE(rig.slot.live);
    EXPECT_FALSE(rig.slot.load);
}

TEST(InsertSlot, SnapshotsReportTheirFailures) {
    SlotRig rig;
    auto empty = insert_state_snapshot(rig.slot);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::nullopt);
    ASSERT_EQ(start_insert_load(rig.slot, PartRole::Guitar, std::nullopt, false), InsertStatus::Ok);
    InsertState waiting{"A", "Pelmora", "Morvek Software", false, "", ""};
    // With a load pending and a state waiting for it, a snapshot must fail; reporting an empty
    // slot would lose the waiting state.
    rig.slot.saved_state = waiting;
    auto pending = insert_state_snapshot(rig.slot);
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error(), InsertStatus::Error);
    EXPECT_TRUE(rig.slot.load);
    EXPECT_EQ(rig.slot.saved_state, waiting);
    // The uid "A" does not match the fake plug-in, so leaving this state in place would make the
    // load end in Incompatible.
    rig.slot.saved_state.reset();
    ASSERT_EQ(rig.finish_load(nullptr), InsertStatus::Ok);

    set_insert_bypass(rig.slot, true);
    auto good = insert_state_snapshot(rig.slot);
    ASSERT_TRUE(good && *good);
    const auto d = pelmora_descriptor(rig.bundle);
    EXPECT_EQ(**good, (InsertState{d.uid, d.name, d.vendor, true, "Y29tcA==", ""}));

    rig.host->saved_uid_override = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    EXPECT_EQ(insert_state_snapshot(rig.slot).error(), InsertStatus::Incompatible);
    // The uid override is still set, so this also shows that a failed save is reported ahead of a
    // uid mismatch.
    rig.host->fail_save = true;
    EXPECT_EQ(insert_state_snapshot(rig.slot).error(), InsertStatus::Error);
}

TEST(InsertSlot, EditorsOpenEmbeddedFirstThenInAWindow) {
    SlotRig rig;
    EXPECT_EQ(open_insert_editor(rig.slot, 1.0f), InsertStatus::Missing);
    ASSERT_EQ(rig.load(nullptr), InsertStatus::Ok);

    EXPECT_EQ(open_insert_editor(rig.slot, 2.0f), InsertStatus::Ok);
    EXPECT_TRUE(rig.slot.live->embedded);
    EXPECT_FALSE(rig.slot.live->editor_window);
    EXPECT_EQ(open_insert_editor(rig.slot, 2.0f), InsertStatus::Ok);  // already open
    // Set while the editor is open: the preset name is read on closing, and index 1 gives
    // "Crunch".
    rig.host->presets = {{"Clean", "", 0, 1, false}, {"Crunch", "Drive", 1, 1, false}};
    rig.host->active_preset = 1;
    close_insert_editors(rig.slot);
    EXPECT_EQ(*rig.host->embedded_closes, 1);
    EXPECT_EQ(rig.slot.live->active_preset_name, std::optional<std::string>("Crunch"));

    rig.host->can_embed = false;
    EXPECT_EQ(open_insert_editor(rig.slot, 5.0f), InsertStatus::Ok);
    ASSERT_TRUE(rig.slot.live->editor_window);
    // The requested scale of 5 is limited to 3.
    EXPECT_EQ(rig.host->window_scale, 3.0f);
    EXPECT_EQ(rig.host->window_title, "Pelmora");

    // The user closes the window: the next poll tears it down.
    auto& window = static_cast<testing::FakeWindow&>(*rig.slot.live->editor_window);
    *window.open = false;
    rig.host->active_preset = 7;  // no such entry
    EXPECT_EQ(poll_insert_slot(rig.slot, nullptr, 1.0f), InsertStatus::Ok);
    EXPECT_FALSE(rig.slot.live->editor_window);
    // Index 7 matches neither preset, so the name is cleared rather than left at "Crunch".
    EXPECT_EQ(rig.slot.live->active_preset_name, std::nullopt);

    rig.host->can_window = false;
    EXPECT_EQ(open_insert_editor(rig.slot, 0.5f), InsertStatus::Window);
}

TEST(InsertSlot, AnEmbeddedEditorThatEndedElsewhereIsTornDownAndCanOpenAgain) {
    SlotRig rig;
    ASSERT_EQ(rig.load(nullptr), InsertStatus::Ok);
    ASSERT_EQ(open_insert_editor(rig.slot, 1.0f), InsertStatus::Ok);
    ASSERT_TRUE(rig.slot.live->embedded);

    // The editor's own holder (the UI's editor pane) closes it: the slot still keeps the session.
    rig.slot.live->embedded->close();
    rig.host->presets = {{"Clean", "", 0, 1, false}};
    rig.host->active_preset = 0;
    EXPECT_EQ(poll_insert_slot(rig.slot, nullptr, 1.0f), InsertStatus::Ok);
    EXPECT_FALSE(rig.slot.live->embedded);
    EXPECT_EQ(rig.slot.live->active_preset_name, std::optional<std::string>("Clean"));
    // Still one close: tearing down a session that has already ended does not close it a second
    // time.
    EXPECT_EQ(*rig.host->embedded_closes, 1);

    EXPECT_EQ(open_insert_editor(rig.slot, 1.0f), InsertStatus::Ok);
    ASSERT_TRUE(rig.slot.live->embedded);
    EXPECT_TRUE(rig.slot.live->embedded->alive());

    // Ended again, and this time only a window can open: the ended session must not outlive the
    // open, or the next poll would take the new window down with it.
    rig.slot.live->embedded->close();
    rig.host->can_embed = false;
    EXPECT_EQ(open_insert_editor(rig.slot, 1.0f), InsertStatus::Ok);
    EXPECT_FALSE(rig.slot.live->embedded);
    EXPECT_EQ(poll_insert_slot(rig.slot, nullptr, 1.0f), InsertStatus::Ok);
    EXPECT_TRUE(rig.slot.live->editor_window);
}

TEST(InsertSlot, AReopenedEditorFollowsTheLoad) {
    SlotRig rig;
    ASSERT_EQ(start_insert_load(rig.slot, PartRole::Guitar, std::nullopt, true), InsertStatus::Ok);
    rig.host->can_embed = false;
    rig.host->can_window = false;
    // The load itself succeeded, so the editor's failure is reported while the insert stays live.
    EXPECT_EQ(rig.finish_load(nullptr), InsertStatus::Window);
    EXPECT_TRUE(rig.slot.live);
}

TEST(InsertSlot, ExportsRebuildTheInsertOffline) {
    SlotRig rig;
    ASSERT_EQ(start_insert_load(rig.slot, PartRole::Guitar, std::nullopt, false), InsertStatus::Ok);
    EXPECT_EQ(export_insert_source(rig.slot).error(), InsertStatus::Missing);
    ASSERT_EQ(rig.finish_load(nullptr), InsertStatus::Ok);

    auto source = export_insert_source(rig.slot);
    ASSERT_TRUE(source && *source);
    // Takes over the source and builds a separate processor at its own rate, without the slot or
    // an output.
    auto offline = build_offline_insert_processor(*rig.host, std::move(*source), 44100);
    ASSERT_TRUE(offline);
    std::vector<float> left(32, 0.25f), right(32, 0.25f);
    player::stream::InsertEventList events;
    EXPECT_EQ((*offline)->process(events, {}, left, right), std::nullopt);
    EXPECT_EQ(left[31], 0.5f);

    set_insert_bypass(rig.slot, true);
    auto none = export_insert_source(rig.slot);
    ASSERT_TRUE(none);
    // A bypassed insert is a successful export with nothing in it, not an error.
    EXPECT_FALSE(*none);

    ASSERT_EQ(close_insert(rig.slot, nullptr), InsertStatus::Ok);
    rig.slot.saved_state = InsertState{"A", "Pelmora", "Morvek Software", false, "", ""};
    // A saved state whose plug-in is not loaded fails the export, unless it is bypassed and would
    // not be heard anyway.
    EXPECT_EQ(export_insert_source(rig.slot).error(), InsertStatus::Missing);
    rig.slot.saved_state->bypassed = true;
    EXPECT_FALSE(*export_insert_source(rig.slot));
}

TEST(InsertSlot, FailuresOnTheAudioThreadAreReportedOnce) {
    SlotRig rig;
    FakeOutput output;
    output.rate = 48000;
    ASSERT_EQ(rig.load(&output), InsertStatus::Ok);
    rig.instance().plugin->fail_next = true;
    std::vector<float> left(16, 0.5f), right(16, 0.5f);
    player::stream::InsertEventList events;
    EXPECT_TRUE(output.processor->process(events, {}, left, right));
    // Taking the failure also clears it, so the second call finds nothing.
    EXPECT_TRUE(take_insert_failure(rig.slot));
    EXPECT_FALSE(take_insert_failure(rig.slot));
}

TEST(InsertSlot, TheUiLoadsBypassesAndClosesWhileAudioProcesses) {
    SlotRig rig;
    FakeOutput output;
    output.rate = 48000;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(128, 0.5f), right(128, 0.5f);
        player::stream::InsertEventList events;
        while (!stop) {
            // Held through process, so a load or close on the main thread waits for the current
            // block before it swaps the processor.
            std::lock_guard guard(output.lock);
            if (output.processor) (void)output.processor->process(events, {}, left, right);
        }
    });
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(rig.load(&output), InsertStatus::Ok);
        // Rounds 0, 2 and 4 turn bypass on, rounds 1 and 3 turn it off, while the audio thread may
        // be processing.
        set_insert_bypass(rig.slot, round % 2 == 0);
        (void)take_insert_failure(rig.slot);
        ASSERT_EQ(close_insert(rig.slot, &output), InsertStatus::Ok);
    }
    stop = true;
    audio.join();
}

}  // namespace
}  // namespace audio_out
