/*
 * Limits a stereo pair to a ceiling with one gain shared by both channels, so the balance between
 * them holds. Controls become a ceiling, a drive and a per-sample release factor, which the sample
 * loop reads. The gain carries over from block to block, and each block leaves its deepest
 * reduction in the meter.
 */
#include "rack/modules/peak_guard.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/decibels.hpp"
#include "dsp/smoothing.hpp"
#include "rack/filter_stage.hpp"

namespace rack {

PeakGuardModule::PeakGuardModule(float sample_rate) {
    state_.rate = module_sample_rate(sample_rate);
    state_.release = dsp::decay_factor_seconds(0.08f, state_.rate);
}

void PeakGuardModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    PeakGuardState& s = state_;
    const float ceiling = control_value(values, row, "ceiling");
    // A non-finite ceiling falls back to unity gain, whereas a non-finite punch keeps its previous
    // value.
    s.ceiling = std::isfinite(ceiling) ? decibels_to_gain(std::clamp(ceiling, -12.0f, -0.1f)) : 1.0f;
    const float punch = control_value(values, row, "punch");
    if (std::isfinite(punch)) s.punch = std::clamp(punch, 0.0f, 1.0f);
    float release_ms = control_value(values, row, "release");
    if (!std::isfinite(release_ms)) release_ms = 75.0f;
    release_ms = std::clamp(release_ms, 20.0f, 300.0f);
    const int style = round_choice(control_value(values, row, "style"));
    // The floor matters for short settings: 20 ms scales to 9 and is held at 12, while 75 gives
    // 33.75.
    if (style == 2) release_ms = std::max(0.45f * release_ms, 12.0f);       // Loud
    else if (style == 1) release_ms = std::max(0.65f * release_ms, 15.0f);  // Tight
    s.release = dsp::decay_factor_seconds(release_ms * 0.001f, s.rate);
}

void PeakGuardModule::process_stereo(std::span<float> left, std::span<float> right) {
    PeakGuardState& s = state_;
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) {
        s.meter = 0.0f;
        return;
    }
    const float k = 1.0f + 0.14f * s.punch;
    const float c = std::max(s.ceiling, 0.05f);
    // In locals: the compiler cannot keep members in registers while it must assume the
    // buffers' stores may change them.
    const float release = s.release;
    float g = s.gain;
    float smallest = 1.0f;  // the gain never rises above unity
    for (std::size_t i = 0; i < n; ++i) {
        // A non-finite sample plays as silence: the gain only follows real peaks.
        const float l = (std::isfinite(left[i]) ? left[i] : 0.0f) * k;
        const float r = (std::isfinite(right[i]) ? right[i] : 0.0f) * k;
        const float p = std::max(std::abs(l), std::abs(r));
        const float t = p > c ? c / p : 1.0f;
        // Drops at once, recovers gradually: with c = 0.5, a peak of 1 sets g to 0.5; silence
        // next, at release 0.999, gives 0.5005.
        g = t < g ? t : (g - t) * release + t;
        smallest = std::min(smallest, g);
        left[i] = std::clamp(l * g, -c, c);
        right[i] = std::clamp(r * g, -c, c);
    }
    s.gain = g;
    // Reduction as positive decibels: a smallest gain of 0.5 reads about 6.
    s.meter = smallest < 0.999f ? std::clamp(-dsp::gain_to_db(std::max(smallest, 0.00001f)), 0.0f, 24.0f) : 0.0f;
}

}  // namespace rack
