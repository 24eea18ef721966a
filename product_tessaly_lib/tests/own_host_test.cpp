// Tessaly in the program's own VST3 host: loaded from its bundle, prepared at 48 kHz, played for
// four seconds of a running transport (no input notes: it takes none), its notes back through the
// host's output capture, and its state saved, restored into a new instance and saved again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/com/output_event_list.hpp"
#include "vst3_host/discovery/factory_inspection.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/output_capture.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/plugin_state.hpp"

namespace {

using namespace vst3_host;

// One registry serves two plug-in instances that are alive together: the first is played and
// saved, the second starts from that saved state. Both come from the same helper, so they share
// one configuration and differ only in the state passed in. Saving both through one helper lets
// the last check compare the two results directly.
const std::filesystem::path kBundle = TESSALY_PLUGIN_BUNDLE;
const std::filesystem::path kModule = kBundle / "Contents/x86_64-linux/Tessaly.so";

// An empty state gives a fresh instance. Failure to open the module or inspect the bundle goes
// back to the caller as the error, so the test can stop with its message.
std::expected<PluginRuntime, HostError> instantiate(ModuleRegistry& registry,
                                                    const std::optional<SavedPluginState>& state) {
    auto module = open_shared_module(registry, kBundle);
    if (!module) return std::unexpected(module.error());
    auto descriptors = load_and_inspect_bundle(kBundle, kModule);
    if (!descriptors) return std::unexpected(descriptors.error());
    EXPECT_EQ(descriptors->size(), 1u);
    return instantiate_with_state(
        *module, descriptors->front(), "Tessaly", StereoLayoutRequest{}, ProcessConfig{.sample_rate = 48000, .max_block = 512},
        EventConfig{.output_capture = {.event_output_buses = {0}, .event_capacity = 1024}}, state);
}

// A failed read is recorded without ending the test, since a fatal assertion cannot be used in a
// function that returns a value. The caller then gets an empty state.
SavedPluginState save(PluginRuntime& runtime) {
    auto saved = read_runtime_state(runtime.descriptor().uid, runtime.component(),
                                    runtime.has_separate_controller() ? runtime.controller() : nullptr);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return saved ? *saved : SavedPluginState{};
}

TEST(TessalyInOurHost, PlaysInTheTransportAndSavesTheSameStateAgain) {
    ModuleRegistry registry;
    auto runtime = instantiate(registry, std::nullopt);
    ASSERT_TRUE(runtime) << runtime.error().message;
    EXPECT_FALSE(runtime->has_separate_controller());

    constexpr std::size_t kFrames = 512;
    // 192000 / 512 is exactly 375, so no part block is left over. The block size equals the
    // max_block given at preparation.
    constexpr std::size_t kBlocks = 48000 * 4 / kFrames;
    bool finite = true, heard = false;
    std::size_t notes_on = 0;
    std::vector<float> left(kFrames), right(kFrames);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        BlockContext context;
        context.transport = FixedTransport{.sample_rate = 48000,
                                           .tempo = 120,
                                           .sample_position = static_cast<std::int64_t>(b * kFrames),
                                           .musical_position = static_cast<double>(b * kFrames) / 24000.0,
                                           .playing = true};
        // The block is processed in place. Clearing it first means a non-zero sample afterwards
        // cannot be left from the previous block.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        auto done = process_stereo_block(*runtime, left, right, context);
        ASSERT_TRUE(done) << done.error().message;
        for (std::size_t i = 0; i < kFrames; ++i) {
            // One non-finite sample keeps this false for the rest of the run.
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            heard = heard || left[i] != 0.0f || right[i] != 0.0f;
        }
        for (const auto& captured : captured_output_events(*runtime->output_capture()->events))
            if (captured.event.type == vst3_abi::kNoteOnEvent) ++notes_on;
    }
    EXPECT_TRUE(finite);
    EXPECT_TRUE(heard);
    EXPECT_GT(notes_on, 0u);

    const SavedPluginState first = save(*runtime);
    EXPECT_EQ(first.class_identity, "4d72766b54736c79417564696f303031");
    EXPECT_FALSE(first.component_state.empty());
    // With no separate controller, save passes a null one, so only component state is expected.
    EXPECT_TRUE(first.controller_state.empty());
    auto restored = instantiate(registry, first);
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(save(*restored), first);
}

}  // namespace
