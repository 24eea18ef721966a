#include "rack/modules/studio_reverb.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "dsp/smoothing.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "rack/filter_stage.hpp"

namespace rack {
namespace {

struct SpaceRow {
    float base;
    float per_size;
};
// Room, Plate, Hall, and Shimmer for every index from 3 up.
constexpr std::array<SpaceRow, 4> kSpaces{{{0.35f, 0.42f}, {0.48f, 0.44f}, {0.58f, 0.38f}, {0.68f, 0.29f}}};
constexpr int kShimmerSpace = 3;

}  // namespace

StudioReverbModule::StudioReverbModule(float sample_rate)
    : shimmer_shifter_(fx::new_pitch_shifter(module_sample_rate(sample_rate))),
      engine_(fx::new_dattorro_reverb(module_sample_rate(sample_rate))),
      mix_coefficient_(dsp::smoothing_coefficient_seconds(0.015f, module_sample_rate(sample_rate))) {
    fx::set_pitch_shift_semitones(shimmer_shifter_, 12.0f);
}

void StudioReverbModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    freeze_ = switch_on(control_value(values, row, "freeze"));
    const int index = round_choice(control_value(values, row, "space"));
    shimmer_ = index == kShimmerSpace;
    const SpaceRow& space = kSpaces[static_cast<std::size_t>(std::clamp(index, 0, kShimmerSpace))];

    float damping = 0.0f;
    float decay = 1.0f;
    if (!freeze_) {
        damping = std::clamp(control_value(values, row, "damping"), 0.0f, 1.0f);
        decay = std::clamp(std::clamp(control_value(values, row, "size"), 0.0f, 1.0f) * space.per_size + space.base, 0.2f,
                           0.985f);
    }
    if (std::isfinite(decay)) engine_.decay = std::min(decay, 0.999f);
    if (std::isfinite(damping)) fx::set_reverb_damping(engine_, damping);

    const float predelay = std::clamp(control_value(values, row, "predelay"), 0.0f, 120.0f);
    if (std::isfinite(predelay)) engine_.predelay_ms = std::min(predelay, 200.0f);
    engine_.mix = 1.0f;  // the engine returns the wet signal only; the module mixes
    fx::set_reverb_diffusion(engine_, control_value(values, row, "diffusion"), control_value(values, row, "density"));
    // Cuts at their catalogue defaults arrive as 0 and are off.
    fx::set_wet_tone_stage(engine_.post, control_value(values, row, "lowcut"), control_value(values, row, "highcut"), 1.0);

    const float width = std::clamp(std::clamp(control_value(values, row, "width"), 0.0f, 1.0f) * 1.3f + 0.2f, 0.0f, 2.0f);
    if (std::isfinite(width)) width_ = width;
    const float mix = control_value(values, row, "mix");
    if (std::isfinite(mix)) mix_target_ = std::clamp(mix, 0.0f, 1.0f);
}

void StudioReverbModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    // A mix that has landed on its target costs nothing per frame.
    if (glide_settled(mix_, mix_target_, mix_coefficient_)) {
        run_frames<false>(left.first(n), right.first(n));
    } else {
        run_frames<true>(left.first(n), right.first(n));
    }
}

template <bool kGliding>
void StudioReverbModule::run_frames(std::span<float> left, std::span<float> right) {
    // Without the shimmer's feedback no frame's engine input waits on the frame before, so the
    // engine runs each chunk as a block.
    const bool shimmer = shimmer_ && !freeze_;
    for (std::size_t start = 0; start < left.size(); start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, left.size() - start);
        mix_chunk<kGliding>(left.subspan(start, n), right.subspan(start, n), shimmer);
    }
}

template <bool kGliding>
void StudioReverbModule::mix_chunk(std::span<float> left, std::span<float> right, bool shimmer) {
    // Settings and the mix in locals: the compiler cannot keep members in registers while it
    // must assume the buffers' stores may change them.
    const bool freeze = freeze_;
    const float width = width_, mix_target = mix_target_, mix_coefficient = mix_coefficient_;
    float mix = mix_, previous_wet = previous_wet_;
    float dry = std::clamp(2.0f * (1.0f - mix), 0.0f, 1.0f);
    std::array<float, kChunkFrames> wet_left, wet_right;
    const std::size_t n = left.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A non-finite sample plays as silence rather than filling the tank for seconds.
        const float l = std::isfinite(left[i]) ? left[i] : 0.0f;
        const float r = std::isfinite(right[i]) ? right[i] : 0.0f;
        left[i] = l;
        right[i] = r;
        // Plus 0, as the shimmer path adds its (here silent) feedback: -0 enters as +0.
        if (!shimmer) wet_left[i] = freeze ? 0.0f : std::clamp((l + r) / 2.0f + 0.0f, -1.5f, 1.5f);
    }
    if (!shimmer) {
        std::copy_n(wet_left.begin(), n, wet_right.begin());
        fx::process_dattorro_block(engine_, std::span(wet_left).first(n), std::span(wet_right).first(n));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float l = left[i], r = right[i];
        float wl, wr;
        if (shimmer) {
            const float c = 0.28f * fx::process_pitch_shifter_sample(shimmer_shifter_, previous_wet);
            const float e = std::clamp((l + r) / 2.0f + c, -1.5f, 1.5f);
            std::tie(wl, wr) = fx::process_dattorro_frame(engine_, e, e);
        } else {
            wl = wet_left[i];
            wr = wet_right[i];
        }
        const float mid = (wl + wr) / 2.0f;
        previous_wet = mid;
        const float side = (wl - wr) / 2.0f * width;
        if constexpr (kGliding) {
            mix = dsp::one_pole_step(mix, mix_target, mix_coefficient);
            dry = std::clamp(2.0f * (1.0f - mix), 0.0f, 1.0f);
        }
        left[i] = std::clamp((mid + side) * mix + l * dry, -1.8f, 1.8f);
        right[i] = std::clamp((mid - side) * mix + r * dry, -1.8f, 1.8f);
    }
    mix_ = mix;
    previous_wet_ = previous_wet;
}

void StudioReverbModule::reset() {
    fx::reset_dattorro_reverb(engine_);
    fx::reset_pitch_shifter(shimmer_shifter_);
    previous_wet_ = 0.0f;
    mix_ = mix_target_;
}

}  // namespace rack
