/*
 * Turns peak guard settings into the ceiling, release coefficients and hold count that the
 * per-sample code uses. Configuring changes these while a running gain carries on, and clearing
 * the state does the reverse.
 */
#include "fx/outputdynamics/peak_guard.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"

namespace fx {
namespace {

float ceiling_from_db(float db) {
    // The default setting maps to exactly 0.95, without going through the decibel conversion.
    if (db == kDefaultCeilingDb) return 0.95f;
    const float linear = dsp::db_to_gain(db);
    return std::isfinite(linear) ? dsp::clamp_ordered(linear, 0.01f, 1.0f) : 0.95f;
}

float release_coefficient(float release_ms, float sample_rate, float stretch) {
    // The time constant in samples is stretch * ms * rate / 1000. For 60 ms at 48000 that is 2880
    // samples, or 17280 with the slow stretch of 6.
    return 1.0f - std::exp(-1.0f / (stretch * release_ms * sample_rate / 1000.0f));
}

void set_release(PeakGuard& guard, float release_ms) {
    const float ms = dsp::sanitize_clamp(release_ms, 60.0f, 1.0f, 5000.0f);
    guard.release_coeff = release_coefficient(ms, guard.sample_rate, 1.0f);
    guard.slow_release_coeff = release_coefficient(ms, guard.sample_rate, 6.0f);
}

std::uint32_t hold_samples_for(float hold_ms, float sample_rate) {
    const double samples = std::round(static_cast<double>(hold_ms) * sample_rate / 1000.0);
    // Written as a negation so that NaN also ends up as no hold.
    if (!(samples > 0.0)) return 0;
    // Converting a double beyond the 32-bit range is undefined, so large counts saturate before
    // the cast.
    return samples >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(samples);
}

}  // namespace

void sanitize_peak_guard_settings(PeakGuardSettings& s) {
    s.ceiling_db = dsp::sanitize_clamp(s.ceiling_db, kDefaultCeilingDb, -18.0f, 0.0f);
    s.release_ms = dsp::sanitize_clamp(s.release_ms, 60.0f, 5.0f, 1000.0f);
    s.hold_ms = dsp::sanitize_clamp(s.hold_ms, 0.0f, 0.0f, 100.0f);
    s.adaptive_percent = dsp::sanitize_clamp(s.adaptive_percent, 0.0f, 0.0f, 100.0f);
}

PeakGuard new_peak_guard(float sample_rate, const PeakGuardSettings& settings) {
    PeakGuard guard;
    guard.sample_rate = dsp::sanitize_wide_sample_rate(sample_rate);
    // The sample rate has to be stored first, since this and configure_peak_guard both derive
    // their values from it.
    guard.adaptive_coeff = dsp::time_constant_coefficient_seconds(0.12f, guard.sample_rate);
    configure_peak_guard(guard, settings);
    return guard;
}

void configure_peak_guard(PeakGuard& guard, const PeakGuardSettings& settings) {
    guard.ceiling = ceiling_from_db(settings.ceiling_db);
    set_release(guard, settings.release_ms);
    guard.hold_samples = hold_samples_for(std::isfinite(settings.hold_ms) ? settings.hold_ms : 0.0f, guard.sample_rate);
    // A hold already under way may not outlast a newly shortened one.
    guard.hold_counter = std::min(guard.hold_counter, guard.hold_samples);
    guard.adaptive = dsp::sanitize_clamp(settings.adaptive_percent * 0.01f, 0.0f, 0.0f, 1.0f);
    // With adaptation off, the envelope is emptied so that turning it on later starts from
    // nothing.
    if (guard.adaptive == 0.0f) guard.adaptive_env = 0.0f;
}

void set_peak_guard_ceiling_release(PeakGuard& guard, float ceiling, float release_ms) {
    guard.ceiling = dsp::sanitize_clamp(ceiling, 0.95f, 0.01f, 1.0f);
    set_release(guard, release_ms);
}

void clear_peak_guard_state(PeakGuard& guard) {
    guard.gain = 1.0f;
    guard.adaptive_env = 0.0f;
    guard.hold_counter = 0;
}

}  // namespace fx
