#include "rack/modules/phaser.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rack/filter_stage.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// 220 Hz at the bottom; at full depth the sweep spans about 331.7 Hz to 3400 Hz.
float sweep(float depth, float u) { return 220.0f * std::exp(2.737903f * (0.15f + 0.85f * depth * u)); }

float allpass_coefficient(float frequency, float band_limit, float rate) {
    const float t = std::tan(std::min(band_limit, std::max(40.0f, frequency)) * std::numbers::pi_v<float> / rate);
    return (t - 1.0f) / (t + 1.0f);
}

}  // namespace

float phaser_division_beats(int index) {
    constexpr float kBeats[] = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    return kBeats[std::clamp(index, 0, 7)];
}

PhaserModule::PhaserModule(float sample_rate)
    : studio_(fx::build_single_effect_graph(module_sample_rate(sample_rate), fx::NodeKind::make(fx::NodeKindCode::StereoPhaser))),
      rate_(module_sample_rate(sample_rate)),
      step_(1.0f / (0.024f * module_sample_rate(sample_rate))) {}

void PhaserModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    speed_ = detail::read_clamped(values, row, "rate", 0.05f, 8.0f);
    depth_ = detail::read_clamped(values, row, "depth", 0.0f, 1.0f);
    feedback_ = std::min(std::max(detail::read_number(values, row, "feedback"), 0.0f), 0.88f);
    mix_ = detail::read_clamped(values, row, "mix", 0.0f, 1.0f);
    const float stages = control_value(values, row, "stages");
    const int r = round_choice(stages);
    stage_count_ = (r >= 0 && r <= 2) ? 2 * r + 4 : 12;

    const auto value = [&](std::string_view id) { return control_value(values, row, id); };
    const bool negative = switch_on(value("polarity"));
    const std::array<float, fx::kSingleEffectControls> studio{
        speed_,
        depth_,
        negative ? -feedback_ : feedback_,
        mix_,
        stages,
        value("center"),
        value("wave"),
        phaser_division_beats(std::min(round_choice(value("cycle")), 7)),
        value("spread"),
        value("phase"),
        value("offset"),
        value("damping"),
        value("bass"),
        value("trim"),
        value("touch"),
        value("recovery"),
    };
    fx::apply_single_effect_controls(studio_, studio);

    target_ = switch_on(value("engine")) ? 1.0f : 0.0f;
    if (started_ && (target_ == 0.0f || current_ != 0.0f)) return;
    // Fading in from a pure classic state: the studio engine starts from silence, not from
    // whatever it held when it was last heard.
    reset_studio();
    if (!started_) current_ = target_;
}

void PhaserModule::reset_studio() {
    fx::reset_graph_runtime(studio_.runtime, false);
    studio_.started = false;
}

void PhaserModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    const double omega = kTwoPi * speed_ / rate_;
    const float band_limit = 0.42f * rate_;
    const auto run = [&](std::array<Section, kMaxStages>& sections, float c, float in) {
        for (int s = 0; s < stage_count_; ++s) {
            Section& section = sections[static_cast<std::size_t>(s)];
            const float out = c * (in - section.out) + section.in;
            if (!std::isfinite(out)) {
                section = {};
                in = 0.0f;
                continue;
            }
            section.in = in;
            section.out = out;
            in = out;
        }
        return in;
    };
    for (std::size_t i = 0; i < n; ++i) {
        started_ = true;
        const double phi = phase_;
        phase_ = std::fmod(phi + omega, kTwoPi);
        // A non-finite sample counts as silence, so it can reach neither the feedback nor the dry path.
        const float x = std::isfinite(left[i]) ? left[i] : 0.0f, y = std::isfinite(right[i]) ? right[i] : 0.0f;
        const float fl = sweep(depth_, 0.5f + 0.5f * static_cast<float>(std::sin(phi)));
        const float fr = sweep(depth_, 0.5f + 0.5f * static_cast<float>(std::sin(phi + 1.1)));
        const float cl = allpass_coefficient(fl, band_limit, rate_);
        const float cr = allpass_coefficient(fr, band_limit, rate_);
        const float u = std::clamp(x + feedback_left_ * feedback_, -1.8f, 1.8f);
        const float v = std::clamp(y + feedback_right_ * feedback_, -1.8f, 1.8f);
        feedback_left_ = run(stages_left_, cl, u);
        feedback_right_ = run(stages_right_, cr, v);
        const float dry_keep = 1.0f - mix_ * 0.5f;
        float out_l = std::clamp(feedback_left_ * mix_ * 0.5f + x * dry_keep, -1.8f, 1.8f);
        float out_r = std::clamp(feedback_right_ * mix_ * 0.5f + y * dry_keep, -1.8f, 1.8f);

        current_ += std::clamp(target_ - current_, -step_, step_);
        if (current_ != 0.0f) {
            const fx::GraphFrame wet = fx::process_graph_frame(studio_.runtime, x, y);
            studio_.started = true;
            if (current_ == 1.0f) {
                out_l = wet[0];
                out_r = wet[1];
            } else {
                out_l += (wet[0] - out_l) * current_;
                out_r += (wet[1] - out_r) * current_;
            }
        }
        left[i] = out_l;
        right[i] = out_r;
    }
}

void PhaserModule::reset() {
    phase_ = 0.0;
    feedback_left_ = feedback_right_ = 0.0f;
    stages_left_ = {};
    stages_right_ = {};
    reset_studio();
    started_ = false;
    current_ = target_;
}

}  // namespace rack
