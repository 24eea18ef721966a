// The insert panel over the real insert slot, the VST3 host and its test double: a plug-in whose
// output is not finite leaves its frames dry, and the panel shows the insert's error notice.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player_kit/native/insert_panel.hpp"
#include "runtime_double.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace player_kit {
namespace {

using runtime_double::double_descriptor;
namespace recorder = runtime_double::recorder;
using audio_out::InsertStatus;

struct StreamOutput final : audio_out::InsertOutput {
    std::unique_ptr<player::hosting::InsertProcessor> processor;
    std::optional<std::uint32_t> stream_rate() const override { return 48000; }
    std::expected<void, std::string> set_insert(std::unique_ptr<player::hosting::InsertProcessor> p) override {
        processor = std::move(p);
        return {};
    }
};

TEST(InsertPanelOnHost, APlugInsNonFiniteOutputShowsTheErrorNotice) {
    recorder::reset();
    // The double writes NaN into the first frame of every call.
    recorder::set_switches({.component = {.process_gain = 0.5f, .process_nan = true}});
    InsertPanel panel = new_insert_panel("Tessaly", vst3_host::new_insert_host(),
                                         std::make_shared<support::RepaintSlot>());
    audio_out::InsertSlot* slot = panel.slot->insert_slot();
    ASSERT_NE(slot, nullptr);
    StreamOutput output;
    ASSERT_EQ(audio_out::complete_insert_load(*slot, double_descriptor(), &output), InsertStatus::Ok);
    ASSERT_TRUE(output.processor);
    EXPECT_EQ(service_insert_panel(panel, nullptr, 1.0f).notice_key, std::nullopt);

    player::stream::InsertEventList events;
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    EXPECT_EQ(output.processor->process(events, {}, left, right), std::nullopt);
    EXPECT_EQ(left[0], 0.5f);  // dry, not the silence the host wrote for the plug-in
    EXPECT_EQ(left[1], 0.25f);
    EXPECT_EQ(service_insert_panel(panel, nullptr, 1.0f).notice_key, "vstError");
}

}  // namespace
}  // namespace player_kit
