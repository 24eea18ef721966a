/*
 * Forces piano parameters and sample rates into fixed ranges; a parameter that is not finite takes
 * its PianoParams default instead.
 */
#include "dsp/sample_rate.hpp"
#include "synth/piano_params.hpp"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {
// The finite test comes first because std::clamp would hand a NaN straight back. Infinity also
// becomes the fallback, not the bound: release_ms of 6000 gives 5000, but infinity gives the
// default.
float sanitize(float value, float fallback, float low, float high) {
    return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}
}  // namespace

PianoParams sanitize_piano_params(const PianoParams& params) {
    const PianoParams d;
    return PianoParams{
        .brightness = sanitize(params.brightness, d.brightness, 0.0f, 1.0f),
        .hardness = sanitize(params.hardness, d.hardness, 0.0f, 1.0f),
        .decay = sanitize(params.decay, d.decay, 0.0f, 1.0f),
        .spread = sanitize(params.spread, d.spread, 0.0f, 1.0f),
        .release_ms = sanitize(params.release_ms, d.release_ms, 20.0f, 5000.0f),
        .tuning_cents = sanitize(params.tuning_cents, d.tuning_cents, -100.0f, 100.0f),
        .gain = sanitize(params.gain, d.gain, 0.0f, 4.0f),
    };
}

float sanitize_piano_sample_rate(float sample_rate) {
    return dsp::sanitize_sample_rate_at_least(sample_rate, 8000.0f);
}

}  // namespace synth
