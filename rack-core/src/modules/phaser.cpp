#include "rack/modules/phaser.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fast_math.hpp"
#include "fx/turn_sine.hpp"
#include "rack/filter_stage.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// 220 Hz at the bottom, where the sweep position w = 0.15 + 0.85 depth u is 0; at full depth the
// sweep spans about 331.7 Hz to 3400 Hz. Each section's coefficient is (t - 1) / (t + 1) with
// t = tan(pi f / rate).
constexpr long double kSweepBase = 220.0L;
constexpr long double kSweepExponent = 2.737903L;

long double section_coefficient(long double w, long double rate) {
    constexpr long double kPi = 3.14159265358979323846264338327950288L;
    // Held short of the tangent's pole, far beyond any position the sweep reaches.
    const long double f = std::min(0.49L * rate, kSweepBase * std::exp(kSweepExponent * w));
    const long double t = std::tan(f * kPi / rate);
    return (t - 1.0L) / (t + 1.0L);
}

// The position where the sweep reaches the band limit 0.42 rate, above which it stands still:
// the pieces follow the smooth curve, and the position is held here instead.
float sweep_top(float rate) {
    return static_cast<float>(std::log(0.42L * rate / kSweepBase) / kSweepExponent);
}

constexpr double kTurnsPerRadian = 0.5 / std::numbers::pi;
// The right channel's sweep runs 1.1 radians ahead of the left.
constexpr double kRightLead = 1.1;

}  // namespace

float phaser_division_beats(int index) {
    constexpr float kBeats[] = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    return kBeats[std::clamp(index, 0, 7)];
}

PhaserModule::PhaserModule(float sample_rate)
    : studio_(fx::build_single_effect_graph(module_sample_rate(sample_rate), fx::NodeKind::make(fx::NodeKindCode::StereoPhaser))),
      // Positions 1/8 to 16: the sweep's 0.15 to 1 with room to spare.
      coefficient_(std::make_unique<const detail::CubicPieces>(
          -3, 7, [rate = static_cast<long double>(module_sample_rate(sample_rate))](long double w) {
              return section_coefficient(w, rate);
          })),
      rate_(module_sample_rate(sample_rate)),
      sweep_top_(sweep_top(module_sample_rate(sample_rate))),
      step_(1.0f / (0.024f * module_sample_rate(sample_rate))) {}

PhaserModule::~PhaserModule() = default;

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
    const detail::CubicPieces& coefficient = *coefficient_;
    // The library's sine, exponential and tangent per frame cost more than the sections; the
    // series and the coefficient's pieces follow them to a few millionths.
    const auto coefficients = [&](double phi) {
        const fx::TurnPair sine =
            fx::sin_cos_turns(fx::TurnPair{phi * kTurnsPerRadian, (phi + kRightLead) * kTurnsPerRadian}).sin;
        const float ul = 0.5f + 0.5f * static_cast<float>(sine[0]);
        const float ur = 0.5f + 0.5f * static_cast<float>(sine[1]);
        return std::pair{coefficient.eval1(detail::min1(0.15f + 0.85f * depth_ * ul, sweep_top_)),
                         coefficient.eval1(detail::min1(0.15f + 0.85f * depth_ * ur, sweep_top_))};
    };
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
        // omega is far below a turn, so this is the remainder fmod gives, exactly.
        phase_ = phi + omega >= kTwoPi ? phi + omega - kTwoPi : phi + omega;
        // A non-finite sample counts as silence, so it can reach neither the feedback nor the dry path.
        const float x = std::isfinite(left[i]) ? left[i] : 0.0f, y = std::isfinite(right[i]) ? right[i] : 0.0f;
        const auto [cl, cr] = coefficients(phi);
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
