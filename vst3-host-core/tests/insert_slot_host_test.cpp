// The player's insert slot and hosted insert processor over the host's real ports and the test
// double's bundle: a load published to a stream, blocks processed through the plug-in, the
// saved state restored into it (also into a plug-in that applies it only when processing), an
// offline rebuild that sounds like the live insert, non-finite output kept dry and reported, an
// instrument's notes and transport, and a busy runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "audio_out/insert/insert_slot.hpp"
#include "runtime_double.hpp"
#include "support/testing/allocation_counter.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace {

using namespace runtime_double;
using audio_out::InsertStatus;
using player::stream::kInsertNoteOff;
using player::stream::kInsertNoteOn;
using Samples = std::vector<float>;

class CapturingOutput final : public audio_out::InsertOutput {
public:
    std::optional<std::uint32_t> rate = 44100;
    std::unique_ptr<player::hosting::InsertProcessor> processor;
    std::optional<std::uint32_t> stream_rate() const override { return rate; }
    std::expected<void, std::string> set_insert(std::unique_ptr<player::hosting::InsertProcessor> p) override {
        processor = std::move(p);
        return {};
    }
};

struct HostSlot {
    audio_out::InsertSlot slot;
    CapturingOutput output;
    explicit HostSlot(const recorder::ComponentSwitches& switches) {
        recorder::reset();
        recorder::set_switches({.component = switches});
        slot = audio_out::new_insert_slot(vst3_host::new_insert_host(), "Tessaly",
                                          std::make_shared<support::RepaintSlot>());
    }
};

recorder::ComponentSwitches halving() {
    return {.controller = recorder::ControllerKind::Separate,
            .component_state = std::vector<std::uint8_t>{1, 2, 3},
            .controller_state = std::vector<std::uint8_t>{4, 5},
            .process_gain = 0.5f};
}

TEST(InsertSlotOnHost, LoadsPublishesAndProcessesThroughThePlugin) {
    HostSlot rig(halving());
    ASSERT_EQ(audio_out::complete_insert_load(rig.slot, double_descriptor(), &rig.output), InsertStatus::Ok);
    ASSERT_TRUE(rig.output.processor);
    player::stream::InsertEventList events;
    Samples left(512, 0.5f), right(512, -0.5f);
    EXPECT_EQ(rig.output.processor->process(events, {}, left, right), std::nullopt);
    EXPECT_EQ(left[0], 0.25f);
    EXPECT_EQ(right[511], -0.25f);
    Samples empty;
    EXPECT_EQ(rig.output.processor->process(events, {}, empty, empty),
              std::optional<std::string_view>("Unexpected insert block length"));

    // Bypass fades to dry over 5 ms (240 frames at 48 kHz: the instance was made at 44.1 kHz, so
    // 220.5 frames here) and leaves the plug-in alone after.
    audio_out::set_insert_bypass(rig.slot, true);
    Samples fade(512, 1.0f), fade_r(512, 1.0f);
    EXPECT_EQ(rig.output.processor->process(events, {}, fade, fade_r), std::nullopt);
    EXPECT_LT(fade[0], 0.51f);
    EXPECT_EQ(fade[300], 1.0f);
    EXPECT_FALSE(audio_out::take_insert_failure(rig.slot));
}

TEST(InsertSlotOnHost, SnapshotsAndRestoresTheSameClassWithoutDiscovery) {
    HostSlot rig(halving());
    ASSERT_EQ(audio_out::complete_insert_load(rig.slot, double_descriptor(), nullptr), InsertStatus::Ok);
    auto snapshot = audio_out::insert_state_snapshot(rig.slot);
    ASSERT_TRUE(snapshot && *snapshot);
    EXPECT_EQ((*snapshot)->component_base64, "AQID");
    EXPECT_EQ((*snapshot)->controller_base64, "BAU=");
    EXPECT_EQ(audio_out::apply_insert_state(rig.slot, player::session::PartRole::Guitar, *snapshot, nullptr),
              InsertStatus::Ok);
    EXPECT_FALSE(rig.slot.load);
    ASSERT_TRUE(rig.slot.live);
    auto again = audio_out::insert_state_snapshot(rig.slot);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, **snapshot);
}

// The insert loaded and published to a 48 kHz stream with `mix`, and its offline rebuild.
std::unique_ptr<player::hosting::InsertProcessor> load_with_offline_rebuild(HostSlot& rig, float mix) {
    rig.output.rate = 48000;
    EXPECT_EQ(audio_out::complete_insert_load(rig.slot, double_descriptor(), &rig.output), InsertStatus::Ok);
    if (!rig.slot.live) return nullptr;
    rig.slot.live->instance->set_mix(mix);
    auto source = audio_out::export_insert_source(rig.slot);
    if (!source || !*source) {
        ADD_FAILURE() << "the live insert gave no source";
        return nullptr;
    }
    auto offline = audio_out::build_offline_insert_processor(*rig.slot.host, std::move(*source), 48000);
    if (!offline) {
        ADD_FAILURE() << offline.error();
        return nullptr;
    }
    return std::move(*offline);
}

TEST(InsertSlotOnHost, AnOfflineRebuildSoundsLikeTheLiveInsert) {
    // The double halves its input; at a mix m the insert gives x · (1 − m / 2).
    for (const float mix : {1.0f, 0.5f}) {
        SCOPED_TRACE(mix);
        HostSlot rig(halving());
        auto offline = load_with_offline_rebuild(rig, mix);
        ASSERT_TRUE(offline && rig.output.processor);
        player::stream::InsertEventList events;
        Samples a(512);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
        const Samples input = a;
        Samples a_r = a, b_l = a, b_r = a;
        ASSERT_EQ(rig.output.processor->process(events, {}, a, a_r), std::nullopt);
        ASSERT_EQ(offline->process(events, {}, b_l, b_r), std::nullopt);
        EXPECT_EQ(std::memcmp(a.data(), b_l.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a_r.data(), b_r.data(), a_r.size() * sizeof(float)), 0);
        EXPECT_FLOAT_EQ(a[3], (1.0f - mix / 2.0f) * input[3]);
    }
}

// A plug-in that, as many do, takes a state given to setState in only at its next process call,
// and whose own state differs from the file's.
recorder::ComponentSwitches late_state() {
    auto switches = halving();
    switches.component_state = std::vector<std::uint8_t>{9};
    switches.state_at_process = true;
    return switches;
}

// A file's insert: component bytes 1 2 3, controller bytes 4 5.
player::session::InsertState file_state(bool bypassed) {
    return {kDoubleUid, "Test Double", "", bypassed, "AQID", "BAU="};
}

// The late plug-in loaded, then the file's state restored into it in place.
void restore_file_state(HostSlot& rig, bool bypassed, audio_out::InsertOutput* output) {
    ASSERT_EQ(audio_out::complete_insert_load(rig.slot, double_descriptor(), output), InsertStatus::Ok);
    ASSERT_EQ(audio_out::apply_insert_state(rig.slot, player::session::PartRole::Guitar, file_state(bypassed), output),
              InsertStatus::Ok);
    ASSERT_TRUE(rig.slot.live);
}

TEST(InsertSlotOnHost, ARestoredStateIsSavedAgainAtOnceAndAfterABypassedRun) {
    for (const bool bypassed : {false, true}) {
        SCOPED_TRACE(bypassed ? "bypassed, its blocks never reaching the plug-in" : "saved at once");
        HostSlot rig(late_state());
        restore_file_state(rig, bypassed, bypassed ? &rig.output : nullptr);
        if (bypassed) {
            ASSERT_TRUE(rig.output.processor);
            clear_calls();
            player::stream::InsertEventList events;
            Samples left(512, 0.5f), right(512, 0.5f);
            for (int block = 0; block < 4; ++block)
                ASSERT_EQ(rig.output.processor->process(events, {}, left, right), std::nullopt);
            EXPECT_EQ(left, Samples(512, 0.5f));
            EXPECT_EQ(calls_starting({"process("}), Calls{});
        }
        auto snapshot = audio_out::insert_state_snapshot(rig.slot);
        ASSERT_TRUE(snapshot && *snapshot);
        EXPECT_EQ(**snapshot, file_state(bypassed));
    }
}

TEST(InsertSlotOnHost, AnExportRightAfterARestoreCarriesTheRestoredState) {
    HostSlot rig(late_state());
    restore_file_state(rig, false, nullptr);
    auto source = audio_out::export_insert_source(rig.slot);
    ASSERT_TRUE(source && *source);
    auto offline = rig.slot.host->instantiate_replacement(std::move(*source), 48000, audio_out::kInsertMaxBlock);
    ASSERT_TRUE(offline) << offline.error();
    EXPECT_EQ(rig.slot.host->save_state(**offline), (vst3_host::SavedPluginState{kDoubleUid, "AQID", "BAU="}));
}

// The double writes NaN into the first frame of each call. The host writes it as 0 and marks the
// frame; the insert keeps that frame dry, live and offline, and the live one tells the UI.
TEST(InsertSlotOnHost, NonFiniteOutputKeepsItsFrameDryAndIsReported) {
    for (const float mix : {1.0f, 0.5f}) {
        SCOPED_TRACE(mix);
        auto switches = halving();
        switches.process_nan = true;
        HostSlot rig(switches);
        auto offline = load_with_offline_rebuild(rig, mix);
        ASSERT_TRUE(offline && rig.output.processor);
        player::stream::InsertEventList events;
        for (auto* processor : {rig.output.processor.get(), offline.get()}) {
            Samples left(512, 0.5f), right(512, -0.5f);
            ASSERT_EQ(processor->process(events, {}, left, right), std::nullopt);
            EXPECT_EQ(left[0], 0.5f);
            EXPECT_EQ(right[0], -0.5f);
            EXPECT_FLOAT_EQ(left[1], 0.5f * (1.0f - mix / 2.0f));
            EXPECT_FLOAT_EQ(right[511], -0.5f * (1.0f - mix / 2.0f));
        }
        EXPECT_TRUE(audio_out::take_insert_failure(rig.slot));
        EXPECT_FALSE(audio_out::take_insert_failure(rig.slot));
    }
}

recorder::ComponentSwitches instrument_switches(bool record) {
    return {.event_inputs = {recorder::BusSwitches{.channel_count = 16, .name = "Notes",
                                                   .arrangement = std::nullopt}},
            .record_process = record,
            .record_events = record};
}

vst3_host::PluginDescriptor instrument_descriptor() {
    auto descriptor = double_descriptor();
    descriptor.sub_categories = "Instrument|Synth";
    return descriptor;
}

TEST(InsertSlotOnHost, AnInstrumentHearsTheScoresNotesInOrderAt120BpmWithoutATempo) {
    HostSlot rig(instrument_switches(true));
    rig.output.rate = 48000;
    ASSERT_EQ(audio_out::complete_insert_load(rig.slot, instrument_descriptor(), &rig.output), InsertStatus::Ok);
    clear_calls();
    player::stream::InsertEventList events;
    push_insert_event(events, {10, 1, kInsertNoteOn, 40, 127});
    push_insert_event(events, {20, 2, kInsertNoteOn, 45, 127});
    push_insert_event(events, {30, 1, kInsertNoteOff, 40, 0});
    Samples left(64, 0.5f), right(64, 0.5f);
    ASSERT_EQ(rig.output.processor->process(events, {}, left, right), std::nullopt);
    clear_insert_events(events);
    push_insert_event(events, {5, 2, kInsertNoteOff, 45, 0});
    ASSERT_EQ(rig.output.processor->process(events, {.position = 1.0, .playing = true}, left, right),
              std::nullopt);

    // The two channels' notes merge into the plug-in's one channel; the second block starts
    // half a second in at the default tempo.
    EXPECT_EQ(calls_starting({"context(", "event "}),
              (Calls{
                  "context(state 0x2600, tempo 120, 4/4, sample 0)",
                  "event bus 0 at 10 ppq 0 flags 1 type 0 note 0/40 tuning 0 velocity 1 length 0 id 40",
                  "event bus 0 at 20 ppq 0 flags 1 type 0 note 0/45 tuning 0 velocity 1 length 0 id 45",
                  "event bus 0 at 30 ppq 0 flags 1 type 1 note 0/40 velocity 0 id 40 tuning 0",
                  "context(state 0x2602, tempo 120, 4/4, sample 24000)",
                  "event bus 0 at 5 ppq 0 flags 1 type 1 note 0/45 velocity 0 id 45 tuning 0",
              }));
    // An instrument is given silence and its own output replaces the block: the double's is
    // silence too.
    EXPECT_EQ(left, Samples(64, 0.0f));
}

TEST(InsertSlotOnHost, ABusyRuntimeLeavesTheBlockDryAndProcessingAllocatesNothing) {
    recorder::reset();
    recorder::set_switches({.component = instrument_switches(false)});
    auto module = vst3_host::load_module_handle(double_module_path());
    ASSERT_TRUE(module);
    auto runtime = vst3_host::instantiate_plugin(*module, instrument_descriptor(), "Tessaly", 48000, 512);
    ASSERT_TRUE(runtime) << runtime.error().message;
    const vst3_host::HostedInsert insert = vst3_host::new_hosted_insert(std::move(*runtime));
    auto flags = std::make_shared<audio_out::InsertFlags>();
    auto processor = audio_out::new_hosted_insert_processor(vst3_host::new_insert_port(insert), flags, 48000, false);
    player::stream::InsertEventList events;
    push_insert_event(events, {3, 7, kInsertNoteOn, 60, 100});

    Samples left(512, 0.5f), right(512, 0.5f);
    std::latch held(1), done(1);
    std::thread ui([&] {
        auto locked = vst3_host::lock_runtime(insert);
        EXPECT_TRUE(locked);
        held.count_down();
        done.wait();
    });
    held.wait();
    EXPECT_EQ(processor->process(events, {}, left, right), std::nullopt);
    done.count_down();
    ui.join();
    EXPECT_EQ(left, Samples(512, 0.5f));
    EXPECT_FALSE(flags->failed.load());

    support::testing::AllocationScope scope;
    for (int block = 0; block < 8; ++block) {
        flags->bypass = block % 3 == 2 ? 1 : 0;
        (void)processor->process(events, {.position = block * 0.5, .tempo = 96.0, .playing = true}, left, right);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_FALSE(flags->failed.load());
}

}  // namespace
