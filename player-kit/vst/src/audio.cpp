// setupProcessing and process: the renderer for the host's rate and the audio thread's block.
#include <cmath>
#include <utility>

#include "player_kit/vst/plugin_instance.hpp"
#include "player_kit/vst/plugin_renderer.hpp"
#include "vst3_abi/process_data.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

std::optional<PluginRenderer> setup_app_renderer(const PluginAppHandle& handle, double sample_rate) {
    if (!(sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate)) return std::nullopt;
    const auto whole = static_cast<std::uint32_t>(std::lround(sample_rate));
    std::optional<player::stream::RenderContext> engine;
    {
        auto guard = handle.app->mutex.lock();
        if (!guard) return std::nullopt;
        engine = handle.app->callbacks->open_renderer(whole);
    }
    if (!engine) return std::nullopt;
    PluginRenderer renderer{std::move(*engine), handle.output, handle.follow, handle.reset, whole,
                            handle.output->level.load(std::memory_order_relaxed)};
    return renderer;
}

tresult PluginInstance::setupProcessing(ProcessSetup* setup) noexcept {
    return guard_result(probe_, "setupProcessing", [&] { return setup_processing(setup); });
}

tresult PluginInstance::setup_processing(const ProcessSetup* setup) {
    if (setup == nullptr) return kInvalidArgument;
    if (active_.load(std::memory_order_relaxed) != 0 || setup->symbolic_sample_size != kSample32)
        return kInvalidArgument;
    if (setup->max_samples_per_block < 1 || setup->max_samples_per_block > kMaxBlockSamples) return kInvalidArgument;
    auto renderer = setup_app_renderer(handle_, setup->sample_rate);
    if (!renderer) return kResultFalse;
    auto guard = renderer_lock_.lock();
    if (!guard) return kResultFalse;
    sample_rate_.store(renderer->sample_rate, std::memory_order_relaxed);
    renderer_ = std::move(renderer);
    max_block_.store(static_cast<std::uint32_t>(setup->max_samples_per_block), std::memory_order_relaxed);
    return kResultOk;
}

tresult PluginInstance::process(ProcessData* data) noexcept {
    if (data == nullptr) return kInvalidArgument;
    return process_block(*data);
}

tresult PluginInstance::process_block(ProcessData&) noexcept { return kNotImplemented; }

}  // namespace player_kit::vst
