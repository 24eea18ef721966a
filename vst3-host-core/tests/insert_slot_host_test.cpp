// The player's insert slot and hosted insert processor over the host's real ports and the test
// double's bundle: a load published to a stream, blocks processed through the plug-in, the
// saved state restored into it, and an offline rebuild that sounds like the live insert.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_out/insert/insert_slot.hpp"
#include "runtime_double.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace {

using namespace runtime_double;
using audio_out::InsertStatus;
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

TEST(InsertSlotOnHost, AnOfflineRebuildSoundsLikeTheLiveInsert) {
    // The double halves its input; at a mix m the insert gives x · (1 − m / 2).
    for (const float mix : {1.0f, 0.5f}) {
        SCOPED_TRACE(mix);
        HostSlot rig(halving());
        rig.output.rate = 48000;
        ASSERT_EQ(audio_out::complete_insert_load(rig.slot, double_descriptor(), &rig.output), InsertStatus::Ok);
        rig.slot.live->instance->set_mix(mix);
        auto source = audio_out::export_insert_source(rig.slot);
        ASSERT_TRUE(source && *source);
        auto offline = audio_out::build_offline_insert_processor(*rig.slot.host, std::move(*source), 48000);
        ASSERT_TRUE(offline) << offline.error();
        player::stream::InsertEventList events;
        Samples a(512);
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
        const Samples input = a;
        Samples a_r = a, b_l = a, b_r = a;
        ASSERT_EQ(rig.output.processor->process(events, {}, a, a_r), std::nullopt);
        ASSERT_EQ((*offline)->process(events, {}, b_l, b_r), std::nullopt);
        EXPECT_EQ(std::memcmp(a.data(), b_l.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a_r.data(), b_r.data(), a_r.size() * sizeof(float)), 0);
        EXPECT_FLOAT_EQ(a[3], (1.0f - mix / 2.0f) * input[3]);
    }
}

}  // namespace
