/*
 * Distorts a stereo signal in three bands. Each band is oversampled four times, shaped by a
 * weighted mix of three curves, brought back down, freed of DC and expressed as its difference
 * from the dry band. Because the oversampler delays the signal, the dry samples and the transient
 * measure pass through rings of the same length, indexed by one position shared by all bands. The
 * monitor weights then choose between the full sum, the differences alone or a single band.
 */
#include "fx/multiband/multiband_drive.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <xmmintrin.h>

#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/library_float.hpp"
#include "fx/one_pole.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

// Six shared values come first, then five per band in BandSlot order: the level of band 2 is at 6
// + 2 * 5 + 3 = 19.
enum Slot { LowPoint, HighPoint, ParallelMix, OutputGain, Compensation, Monitor, FirstBand };
constexpr std::size_t kBandValues = 5;  // drive, curve, mix, level, protection
enum BandSlot { BandDrive, BandCurve, BandMix, BandLevel, BandProtection };

float db_gain(double db) { return db_gain_float(db); }

// Cuts the fraction and holds the ends: with last = 2, 1.9 selects 1, -3 selects 0 and 5 selects
// 2.
std::size_t choice(double value, std::size_t last) {
    return std::min(static_cast<std::size_t>(std::max(std::trunc(value), 0.0)), last);
}

const double* band_values(const ParameterBlock<kMultibandDriveParameters>& v, std::size_t band) {
    return v.data() + FirstBand + band * kBandValues;
}

// Leaves the curve to the caller, because a curve change has to fade through its weights while
// these values switch at once.
void set_band_values(DriveBand& band, const double* v, double compensation) {
    band.drive_db = static_cast<float>(v[BandDrive]);
    band.drive_gain = db_gain(v[BandDrive]);
    // Compensation is the share of the drive taken back after shaping: 12 dB of drive at 0.5 gives
    // -6 dB.
    band.compensation_gain = db_gain(-v[BandDrive] * compensation);
    band.drive_mix = static_cast<float>(v[BandMix]);
    band.level_gain = db_gain(v[BandLevel]);
    band.protection = static_cast<float>(v[BandProtection]);
}

DriveBand new_drive_band(float fs, const double* v, double compensation) {
    DriveBand band;
    band.curve = choice(v[BandCurve], 2);
    band.curve_weights = new_one_hot_weights<3>(band.curve, fs);
    set_band_values(band, v, compensation);
    band.fast_coeff = static_cast<float>(dsp::time_constant_coefficient_seconds(0.0006, static_cast<double>(fs)));
    band.slow_coeff = static_cast<float>(dsp::time_constant_coefficient_seconds(0.024, static_cast<double>(fs)));
    band.dc_coeff = static_cast<float>(dsp::one_pole_lowpass_coefficient(5.0, static_cast<double>(fs)));
    return band;
}

// The band's transient measure now; returns the one from 42 frames ago, when the attack it saw
// reaches the shaper's output.
float step_transient(DriveBand& band, double left, double right, std::uint32_t position) {
    const float l = static_cast<float>(std::abs(left));
    const float r = static_cast<float>(std::abs(right));
    // A NaN in one channel is passed over in favour of the other: the test handles the left, and
    // std::max keeps l when r is NaN.
    const float v = std::isnan(l) ? r : std::max(l, r);
    // Two followers track the same peak, with time constants of 0.6 ms here and 24 ms below. On a
    // steady level they meet and the measure falls to 0; on an attack the fast one runs ahead.
    // Flushing keeps their decay out of the subnormal range, where arithmetic can be slow.
    band.fast = flush_subnormal(band.fast + (v - band.fast) * band.fast_coeff);
    band.slow = flush_subnormal(band.slow + (v - band.slow) * band.slow_coeff);
    // Stays between 0 and 1: fast 0.5 and slow 0.1 give 0.4 / 0.51, about 0.78. The added 0.01
    // avoids dividing by zero in silence and damps the measure at very low levels.
    const float measure = std::max(band.fast - band.slow, 0.0f) / (band.fast + 0.01f);
    // The slot is read before it is overwritten, so it yields the value stored one full turn of
    // the ring ago.
    const float old = band.transient[position];
    band.transient[position] = std::isfinite(measure) ? measure : 0.0f;
    return old;
}

}  // namespace

// Has slope 1 at zero and approaches -1 and 1 without reaching them; u = 1 gives about 0.707.
float drive_curve_soft(float u) { return u / std::sqrt(u * u + 1.0f); }

// Flattens out at 2/3 for inputs of 1 and above, and likewise below. The slope is already 0 at the
// clamp, so the join has no corner.
float drive_curve_cubic(float u) {
    const float t = std::clamp(u, -1.0f, 1.0f);
    return t - t * t * t / 3.0f;
}

float drive_curve_asymmetric(float u) {
    const float v = u + 0.42f;
    return (v / std::sqrt(v * v + 1.0f) - 0.38723248f) * 1.2759466f;
}

namespace {

// The four oversampled samples in four lanes, each lane the scalar curves' operations in their
// order (square roots and divisions round alike in lanes). A settled band uses one curve: curves
// whose weight is 0 are skipped.
void shape_lanes(std::array<float, 4>& up, float drive_gain, const std::array<float, 3>& w) {
    // The unaligned load and store are needed because a std::array of floats guarantees only float
    // alignment.
    const __m128 u = _mm_mul_ps(_mm_loadu_ps(up.data()), _mm_set1_ps(drive_gain));
    const __m128 one = _mm_set1_ps(1.0f);
    // While a curve change fades, more than one weight is nonzero and the curves add up here in
    // proportion.
    __m128 y = _mm_setzero_ps();
    if (w[0] != 0.0f) {
        const __m128 soft = _mm_div_ps(u, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), one)));
        y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(w[0]), soft));
    }
    if (w[1] != 0.0f) {
        // std::clamp(u, -1, 1): maxps(lo, u) and minps(hi, .) keep u where std::clamp does, NaN included.
        const __m128 t = _mm_min_ps(one, _mm_max_ps(_mm_set1_ps(-1.0f), u));
        const __m128 cubic = _mm_sub_ps(t, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(t, t), t), _mm_set1_ps(3.0f)));
        y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(w[1]), cubic));
    }
    if (w[2] != 0.0f) {
        const __m128 v = _mm_add_ps(u, _mm_set1_ps(0.42f));
        const __m128 soft = _mm_div_ps(v, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(v, v), one)));
        const __m128 asymmetric = _mm_mul_ps(_mm_sub_ps(soft, _mm_set1_ps(0.38723248f)), _mm_set1_ps(1.2759466f));
        y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(w[2]), asymmetric));
    }
    _mm_storeu_ps(up.data(), y);
}

// The shaped sample y of one channel through the DC blocker, compensation, band mix and level,
// minus the delayed dry sample.
float finish_band_channel(float y, const DriveBandStage& stage, float& state, float dry) {
    if (stage.dc_coefficient != 0.0f) {
        // The state is a slow low-pass of y, and subtracting it removes the offset that the
        // asymmetric curve creates. This comes before the gains, so changes of compensation or
        // level do not disturb the state.
        state = flush_subnormal(dsp::one_pole_step(state, y, stage.dc_coefficient));
        y -= state;
    } else {
        // Clearing the state means the blocker starts from zero if it is turned on again.
        state = 0.0f;
    }
    float t = stage.compensation_gain * y - dry;
    t = t * stage.band_mix + dry;
    // Returning the difference lets the caller scale or solo the added part alone. With
    // compensated y = 0.8, dry = 0.5, mix 0.5 and level 1, t becomes 0.65 and the result is 0.15.
    return t * stage.band_level - dry;
}

// Both channels of a band, as process_drive_band_channel gives them one at a time.
std::array<float, 2> process_drive_band_pair(DriveBand& band, const std::array<float, 2>& input,
                                             const DriveBandStage& stage, const std::array<float, 2>& dry) {
    auto up = upsample_four_pair(band.shapers[0], band.shapers[1], input[0], input[1]);
    for (auto& lanes : up) shape_lanes(lanes, stage.drive_gain, stage.weights);
    const auto y = downsample_four_pair(band.shapers[0], band.shapers[1], up);
    return {finish_band_channel(y[0], stage, band.dc_states[0], dry[0]),
            finish_band_channel(y[1], stage, band.dc_states[1], dry[1])};
}

}  // namespace

// Both halves use the filter history in shaper, so each channel needs its own and one call per
// sample, in order.
float shape_drive_band_sample(FirOversampler& shaper, float input, float drive_gain, const std::array<float, 3>& w) {
    auto up = upsample_four(shaper, input);
    shape_lanes(up, drive_gain, w);
    return downsample_four(shaper, up);
}

float process_drive_band_channel(std::array<FirOversampler, 2>& shapers, std::size_t channel, float input,
                                 const DriveBandStage& stage, std::array<float, 2>& dc_states, float dry) {
    if (channel > 1) throw support::InternalError("drive band channel index is 0 or 1");
    const float y = shape_drive_band_sample(shapers[channel], input, stage.drive_gain, stage.weights);
    return finish_band_channel(y, stage, dc_states[channel], dry);
}

MultibandDrive new_multiband_drive(float sample_rate, std::span<const double> values) {
    MultibandDrive node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    node.values = initial_parameter_block<kMultibandDriveParameters>(NodeKindCode::HarmonicDrive, values, "harmonic drive");
    const auto& v = node.values;
    node.splitter = new_stereo_splitter(node.sample_rate, v[LowPoint], v[HighPoint]);
    for (std::size_t b = 0; b < 3; ++b) node.bands[b] = new_drive_band(node.sample_rate, band_values(v, b), v[Compensation]);
    node.monitor_weights = new_one_hot_weights<5>(choice(v[Monitor], 4), node.sample_rate);
    node.output_gain = db_gain(v[OutputGain]);
    node.parallel_mix = static_cast<float>(v[ParallelMix]);
    return node;
}

void update_multiband_drive(MultibandDrive& node, const ParameterBlock<kMultibandDriveParameters>& incoming) {
    if (same_parameter_block(incoming, node.values)) return;  // the common frame: nothing moved, nothing to sanitise
    const auto v = sanitize_parameter_block(NodeKindCode::HarmonicDrive, incoming, node.values);
    const auto& old = node.values;
    if (same_parameter_block(v, old)) return;
    retune_stereo_splitter(node.splitter, v[LowPoint], v[HighPoint]);
    node.parallel_mix = static_cast<float>(v[ParallelMix]);
    // The conversion from decibels is repeated only when the value has moved.
    if (v[OutputGain] != old[OutputGain]) node.output_gain = db_gain(v[OutputGain]);
    if (v[Monitor] != old[Monitor]) aim_one_hot_weights(node.monitor_weights, choice(v[Monitor], 4));
    for (std::size_t b = 0; b < 3; ++b) {
        const double* now = band_values(v, b);
        const double* before = band_values(old, b);
        if (v[Compensation] == old[Compensation] && std::equal(now, now + kBandValues, before)) continue;
        DriveBand& band = node.bands[b];
        const std::size_t curve = choice(now[BandCurve], 2);
        if (curve != band.curve) {
            // The index changes at once, but the weights only get new targets, so the old curve
            // fades into the new one over the following frames.
            band.curve = curve;
            aim_one_hot_weights(band.curve_weights, curve);
        }
        set_band_values(band, now, v[Compensation]);
    }
    // old refers to node.values, so the block is stored only after the last comparison.
    node.values = v;
}

std::pair<float, float> process_multiband_drive_frame(MultibandDrive& node, float left, float right) {
    const auto [l, r] = split_stereo(node.splitter, left, right);
    const std::array<std::array<double, 2>, 3> split = {{{l.low, r.low}, {l.mid, r.mid}, {l.high, r.high}}};
    const auto monitor = step_five_parameters(node.monitor_weights);
    const float full = monitor[0];
    const float harmonics = monitor[1];
    const float mix = node.parallel_mix;
    std::array<float, 2> out{};
    for (std::size_t b = 0; b < 3; ++b) {
        DriveBand& band = node.bands[b];
        const float tau = step_transient(band, split[b][0], split[b][1], node.position);
        auto& dry_slot = band.dry[node.position];
        // This must be a copy: the slot is overwritten on the next line, and the old content is
        // the dry sample that lines up with the shaper's output.
        const std::array<float, 2> dry = dry_slot;
        dry_slot = {static_cast<float>(split[b][0]), static_cast<float>(split[b][1])};
        // A transient lowers the drive mix: tau 0.78 at full protection leaves 22% of it, so
        // attacks stay closer to the dry signal. Building the stage also steps the curve weights,
        // once per band and frame.
        const DriveBandStage stage{band.drive_gain,        step_three_parameters(band.curve_weights), band.dc_coeff,
                                   band.compensation_gain, (1.0f - tau * band.protection) * band.drive_mix,
                                   band.level_gain};
        const float own = monitor[2 + b];
        const auto diffs = process_drive_band_pair(band, dry_slot, stage, dry);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Monitor 0 passes each band's dry signal plus its scaled difference, 1 only the
            // differences, and 2 to 4 one band by itself. During a switch the weights overlap and
            // the choices crossfade.
            out[ch] += (diffs[ch] * mix + dry[ch]) * (own + full) + harmonics * diffs[ch] * mix;
        }
    }
    // Advances once, after all three bands have used the position, and wraps at the oversampler's
    // latency so that the rings delay by exactly that many frames.
    node.position = node.position + 1 == kFirOversamplerLatency ? 0 : node.position + 1;
    return {out[0] * node.output_gain, out[1] * node.output_gain};
}

// Clears the oversamplers together with the dry and transient rings, since they must stay aligned
// in time, and ends weight fades at their targets. Parameters and gains remain.
void reset_multiband_drive(MultibandDrive& node) {
    for (DriveBand& band : node.bands) {
        for (auto& s : band.shapers) reset_fir_oversampler(s);
        band.dry = {};
        band.transient = {};
        band.dc_states = {};
        band.fast = band.slow = 0.0f;
        snap_weights(band.curve_weights);
    }
    reset_stereo_splitter(node.splitter);
    snap_weights(node.monitor_weights);
    node.position = 0;
}

}  // namespace fx
