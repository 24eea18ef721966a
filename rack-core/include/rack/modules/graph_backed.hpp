// The rack modules that are thin shells around a one-node effect graph: the graph takes the
// stereo pair, runs its one effect node and hands the pair back. Controls reach the node through
// the graph's appliers, which forward only the values whose bits changed, so every other
// parameter keeps gliding undisturbed.
//
//   rack::RotaryModule rotary(48000.0f);
//   rotary.apply_controls(state.module(rack::RackModuleKind::Rotary).values, rack::rack_module(rack::RackModuleKind::Rotary));
//   rotary.process_stereo(left, right);
#pragma once

#include <array>
#include <cstddef>

#include "fx/graph/single.hpp"
#include "rack/module.hpp"

namespace rack {

// What every graph-backed module shares: block processing, reset and the tempo input.
template <std::size_t N>
class GraphBackedModule : public RackModuleProcessor {
public:
    void process_stereo(std::span<float> left, std::span<float> right) override {
        fx::process_graph_block(graph_, left, right);
    }
    // Every glide lands on its target before the node state is cleared, so a change made just
    // before the reset is fully in force on the next frame.
    void reset() override {
        fx::reset_graph_runtime(graph_.runtime, false);
        graph_.started = false;
    }

    const fx::SingleEffectGraph<N>& graph() const { return graph_; }

protected:
    explicit GraphBackedModule(fx::SingleEffectGraph<N> graph) : graph_(std::move(graph)) {}

    // Non-finite or non-positive tempos are ignored by the runtime.
    void graph_tempo(double bpm) { fx::set_graph_tempo(graph_.runtime, bpm); }
    // Each sample becomes the left output of the graph fed the same sample on both channels.
    void process_graph_mono(std::span<float> buffer);
    // The first N stored values, in catalogue order.
    static std::array<float, N> leading_values(const ModuleValues& values) {
        std::array<float, N> out{};
        std::copy_n(values.begin(), N, out.begin());
        return out;
    }

    fx::SingleEffectGraph<N> graph_;
    std::array<float, 1024> scratch_{};
};

class DynamicEqModule final : public GraphBackedModule<fx::kDynamicEqControls> {
public:
    explicit DynamicEqModule(float sample_rate);
    ChannelMode channel_mode() const override { return ChannelMode::Either; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override { process_graph_mono(buffer); }
    float reduction_meter() const override;
};

class ExpanderModule final : public GraphBackedModule<fx::kSingleEffectControls> {
public:
    explicit ExpanderModule(float sample_rate);
    ChannelMode channel_mode() const override { return ChannelMode::Either; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override { process_graph_mono(buffer); }
    // The larger of the two channel attenuations (dB).
    float reduction_meter() const override;
};

class RotaryModule final : public GraphBackedModule<fx::kRotaryControls> {
public:
    explicit RotaryModule(float sample_rate);
    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
};

class PatternDelayModule final : public GraphBackedModule<fx::kPatternDelayControls> {
public:
    explicit PatternDelayModule(float sample_rate);
    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void set_tempo(double bpm) override { graph_tempo(bpm); }
};

class HarmonicTremoloModule final : public GraphBackedModule<fx::kHarmonicTremoloControls> {
public:
    explicit HarmonicTremoloModule(float sample_rate);
    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    // Settings made before the first block apply without gliding from the defaults.
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void set_tempo(double bpm) override { graph_tempo(bpm); }
    // A running transport at a non-finite position is refused.
    void sync_transport(bool running, double position) override;
};

}  // namespace rack
