#include "rack/modules/phaser.hpp"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
    const float depth = depth_, sweep_top = sweep_top_;
    const auto coefficients = [&](double phi) __attribute__((always_inline)) {
        const fx::TurnPair sine =
            fx::sin_cos_turns(fx::TurnPair{phi * kTurnsPerRadian, (phi + kRightLead) * kTurnsPerRadian}).sin;
        const float ul = 0.5f + 0.5f * static_cast<float>(sine[0]);
        const float ur = 0.5f + 0.5f * static_cast<float>(sine[1]);
        return std::pair{coefficient.eval1(detail::min1(0.15f + 0.85f * depth * ul, sweep_top)),
                         coefficient.eval1(detail::min1(0.15f + 0.85f * depth * ur, sweep_top))};
    };
    // The two channels' sections side by side, left in lane 0 and right in lane 1, in locals:
    // the channels' chains overlap, and the compiler need not assume the buffers' stores change
    // the states.
    using detail::F4;
    const std::size_t stage_count = static_cast<std::size_t>(stage_count_);
    std::array<F4, kMaxStages> section_in{}, section_out{};
    for (std::size_t k = 0; k < stage_count; ++k) {
        section_in[k] = F4{stages_left_[k].in, stages_right_[k].in, 0.0f, 0.0f};
        section_out[k] = F4{stages_left_[k].out, stages_right_[k].out, 0.0f, 0.0f};
    }
    // The number of sections is a constant of each instantiation, so the sections unroll.
    const auto run = [&]<std::size_t kStages>(F4 c, F4 in) __attribute__((always_inline)) {
        // A section fed a NaN or an infinity gives one, so the chain's last output is finite
        // exactly when every section's was: one test for the whole chain, and the sections run
        // again one by one only in the rare frame that fails it.
        std::array<F4, kStages> ins, outs;
        F4 v = in;
        for (std::size_t k = 0; k < kStages; ++k) {
            ins[k] = v;
            outs[k] = c * (v - section_out[k]) + section_in[k];
            v = outs[k];
        }
        const detail::I4 all_finite = detail::abs4(v) <= detail::splat(std::numeric_limits<float>::max());
        if (_mm_movemask_ps(reinterpret_cast<const __m128&>(all_finite)) == 0xf) [[likely]] {
            for (std::size_t k = 0; k < kStages; ++k) {
                section_in[k] = ins[k];
                section_out[k] = outs[k];
            }
            return v;
        }
        for (std::size_t k = 0; k < kStages; ++k) {
            const F4 out = c * (in - section_out[k]) + section_in[k];
            // False for a NaN and for an infinity: that section starts again from silence, and
            // so does the rest of its channel's chain for this frame.
            const detail::I4 finite = detail::abs4(out) <= detail::splat(std::numeric_limits<float>::max());
            const F4 zero = detail::splat(0.0f);
            section_in[k] = finite ? in : zero;
            section_out[k] = finite ? out : zero;
            in = finite ? out : zero;
        }
        return in;
    };
    const float feedback = feedback_, mix = mix_, target = target_, step = step_;
    float feedback_left = feedback_left_, feedback_right = feedback_right_, current = current_;
    double phase = phase_;
    const auto frames = [&]<std::size_t kStages, bool kFading>() {
        for (std::size_t i = 0; i < n; ++i) {
            const double phi = phase;
            // omega is far below a turn, so this is the remainder fmod gives, exactly.
            phase = phi + omega >= kTwoPi ? phi + omega - kTwoPi : phi + omega;
            // A non-finite sample counts as silence, so it can reach neither the feedback nor the dry path.
            const float x = std::isfinite(left[i]) ? left[i] : 0.0f, y = std::isfinite(right[i]) ? right[i] : 0.0f;
            const auto [cl, cr] = coefficients(phi);
            const float u = std::clamp(x + feedback_left * feedback, -1.8f, 1.8f);
            const float v = std::clamp(y + feedback_right * feedback, -1.8f, 1.8f);
            const F4 wet = run.template operator()<kStages>(F4{cl, cr, 0.0f, 0.0f}, F4{u, v, 0.0f, 0.0f});
            feedback_left = wet[0];
            feedback_right = wet[1];
            const float dry_keep = 1.0f - mix * 0.5f;
            float out_l = std::clamp(feedback_left * mix * 0.5f + x * dry_keep, -1.8f, 1.8f);
            float out_r = std::clamp(feedback_right * mix * 0.5f + y * dry_keep, -1.8f, 1.8f);

            if constexpr (kFading) current += std::clamp(target - current, -step, step);
            if (current != 0.0f) {
                const fx::GraphFrame studio = fx::process_graph_frame(studio_.runtime, x, y);
                studio_.started = true;
                if (current == 1.0f) {
                    out_l = studio[0];
                    out_r = studio[1];
                } else {
                    out_l += (studio[0] - out_l) * current;
                    out_r += (studio[1] - out_r) * current;
                }
            }
            left[i] = out_l;
            right[i] = out_r;
        }
    };
    if (n > 0) started_ = true;
    // A crossfade that has reached its end stays there: then it costs nothing per frame.
    const auto with_fade = [&]<std::size_t kStages>() {
        if (current == target) {
            frames.template operator()<kStages, false>();
        } else {
            frames.template operator()<kStages, true>();
        }
    };
    switch (stage_count) {
        case 4: with_fade.template operator()<4>(); break;
        case 6: with_fade.template operator()<6>(); break;
        case 8: with_fade.template operator()<8>(); break;
        default: with_fade.template operator()<kMaxStages>(); break;
    }
    for (std::size_t k = 0; k < stage_count; ++k) {
        stages_left_[k] = {section_in[k][0], section_out[k][0]};
        stages_right_[k] = {section_in[k][1], section_out[k][1]};
    }
    feedback_left_ = feedback_left;
    feedback_right_ = feedback_right;
    current_ = current;
    phase_ = phase;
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
