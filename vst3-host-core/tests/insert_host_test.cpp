// The host as the insert slot drives it through audio_out::InsertHost, over the test double's
// bundle: a module opened through the slot's registry, an instance saved and made again from its
// state, its programs, an offline replacement, and failures as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime_double.hpp"
#include "support/internal_error.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using audio_out::InsertOutcome;
using recorder::ComponentSwitches;
using Samples = std::vector<float>;

struct Slot {
    std::unique_ptr<audio_out::InsertHost> host = new_insert_host();
    std::unique_ptr<audio_out::InsertModules> modules = host->new_module_registry();
    std::shared_ptr<audio_out::InsertModule> module;

    explicit Slot(const ComponentSwitches& switches) {
        recorder::reset();
        recorder::set_switches({.component = switches});
        auto opened = host->open_shared_module(*modules, TESSALY_TEST_DOUBLE_BUNDLE);
        EXPECT_TRUE(opened) << opened.error();
        if (opened) module = *opened;
    }

    std::unique_ptr<audio_out::InsertInstance> instance(
        const std::optional<SavedPluginState>& saved = std::nullopt, double rate = 48000) {
        auto made = host->instantiate(*module, double_descriptor(), "Tessaly", rate, 512, saved);
        EXPECT_TRUE(made) << made.error();
        return made ? std::move(*made) : nullptr;
    }
};

ComponentSwitches stateful() {
    return {.controller = recorder::ControllerKind::Separate,
            .component_state = std::vector<std::uint8_t>{1, 2, 3},
            .controller_state = std::vector<std::uint8_t>{4, 5},
            .process_gain = 0.5f};
}

TEST(InsertHost, SavesAndMakesAnInstanceAgainFromItsState) {
    Slot slot(stateful());
    auto live = slot.instance();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->descriptor(), double_descriptor());
    auto saved = slot.host->save_state(*live);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (SavedPluginState{kDoubleUid, "AQID", "BAU="}));

    // Another double starts with other bytes: only the saved ones can make the text come back.
    auto other = stateful();
    other.component_state = std::vector<std::uint8_t>{9};
    recorder::set_switches({.component = other});
    auto again = slot.instance(*saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(slot.host->save_state(*again), *saved);

    auto port = slot.host->insert_port(*again);
    Samples left{0.5f, -1.0f}, right = left, none;
    EXPECT_EQ(port->process(left, right, none, none, {}, {}, false), InsertOutcome::Processed);
    EXPECT_EQ(left, (Samples{0.25f, -0.5f}));
    again->set_bypass(true);
    EXPECT_EQ(port->process(left, right, none, none, {}, {}, false), InsertOutcome::Bypassed);
}

TEST(InsertHost, PreparesAndReplacesOffline) {
    Slot slot(stateful());
    auto live = slot.instance();
    ASSERT_TRUE(live);
    ASSERT_TRUE(slot.host->prepare(*live, 44100, 512));
    auto source = slot.host->capture_replacement_source(*live);
    ASSERT_TRUE(source) << source.error();
    clear_calls();
    auto offline = slot.host->instantiate_replacement(std::move(*source), 96000, 512);
    ASSERT_TRUE(offline) << offline.error();
    EXPECT_TRUE(std::ranges::count(plugin_calls(), "setupProcessing(offline, 32, 512, 96000)"));
    EXPECT_EQ(slot.host->save_state(**offline), slot.host->save_state(*live));
}

TEST(InsertHost, ReadsTheProgramsAndTheActiveOne) {
    Slot slot({.controller = recorder::ControllerKind::Separate,
               .program_lists = {.on_controller = true, .program_count = 2, .active_preset = "1"}});
    auto live = slot.instance();
    ASSERT_TRUE(live);
    EXPECT_EQ(slot.host->active_preset_index(*live), 1u);
    const auto presets = slot.host->list_presets(*live);
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[1].name, "controller 1");
}

TEST(InsertHost, FailuresAreTheirTextAndForeignHandlesAreRefused) {
    Slot slot({});
    EXPECT_EQ(slot.host->open_shared_module(*slot.modules, "/nowhere/None.vst3").error(),
              "VST3 bundle not found at /nowhere/None.vst3");
    SavedPluginState foreign{"00000000000000000000000000000001", "", ""};
    auto refused =
        slot.host->instantiate(*slot.module, double_descriptor(), "Tessaly", 48000, 512, foreign);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string("VST3 state belongs to class ") +
                                   "00000000000000000000000000000001, expected " + kDoubleUid);

    struct Stranger final : audio_out::InsertModules {};
    Stranger stranger;
    EXPECT_THROW((void)slot.host->open_shared_module(stranger, TESSALY_TEST_DOUBLE_BUNDLE),
                 support::InternalError);
}

}  // namespace
