// Speaker cabinet (rack kind 8, mono): the signal convolved with one of seven built-in cabinet
// responses or an installed custom one, then four filters (low cut, high cut, resonance peak,
// air shelf) and a dry/wet mix at a smoothed level.
//
// Model 7 ("Custom WAV") plays the installed custom response and falls back to model 0 while
// none is installed; `has_custom_ir` lets the chain report that fallback. A response is built
// off the audio thread and handed over with `swap_custom_ir`, which only exchanges pointers:
//
//   rack::CustomIr ir = std::make_unique<fx::PartitionedConvolver>(fx::build_partitioned_convolver(samples, 128));
//   rack::CustomIr old = cab.swap_custom_ir(std::move(ir));   // audio thread; release `old` elsewhere
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "fft/biquad.hpp"
#include "fx/convolution/partitioned_convolver.hpp"
#include "rack/filter_stage.hpp"
#include "rack/module.hpp"

namespace rack {

inline constexpr int kCustomCabinetModel = 7;

class CabinetModule final : public RackModuleProcessor {
public:
    CabinetModule(float sample_rate, std::size_t max_block);

    ChannelMode channel_mode() const override { return ChannelMode::Mono; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_mono(std::span<float> buffer) override;
    void reset() override;
    // Builds a convolver from `samples` (non-finite samples count as 0) and installs it; an
    // empty response installs nothing. Allocates: not for the audio thread.
    void load_custom_ir(std::span<const float> samples) override;
    CustomIr swap_custom_ir(CustomIr ir) override;

    bool has_custom_ir() const { return custom_ != nullptr; }
    int model() const { return model_; }
    std::size_t chunk_length() const { return scratch_.size(); }

private:
    enum Filter { LowCut, HighCut, Resonance, Air };

    std::vector<fx::PartitionedConvolver> builtin_;
    std::vector<float> scratch_;
    CustomIr custom_;
    int model_ = 0;
    std::array<BiquadState, 4> filters_{};
    float low_cut_ = 72.0f;
    float high_cut_ = 6600.0f;
    float resonance_ = 1.0f;
    float air_ = 1.0f;
    float fs_ = 48000.0f;
    float mix_ = 1.0f, mix_target_ = 1.0f, mix_coefficient_ = 1.0f;
    float level_ = 1.0f, level_target_ = 1.0f, level_coefficient_ = 1.0f;
    std::array<fft::BiquadCoefficientsF32, 4> coefficients_{};
};

}  // namespace rack
