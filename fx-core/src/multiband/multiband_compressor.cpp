/*
 * Compresses a stereo signal in three bands and sums them again. The splitter feeds one compressor
 * engine per band; the gains it returns are limited by a floor, blended with unity for the
 * parallel mix, and weighted by a smoothed solo weight. Updates compare parameter blocks first and
 * touch only what has to change, so they can be called each frame. The node keeps the last
 * sanitised block as the reference for that comparison.
 */
#include "fx/multiband/multiband_compressor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "fx/library_float.hpp"

namespace fx {
namespace {

// Five shared values come first, then nine per band in BandSlot order: the threshold of band 1 is
// at 5 + 9 = 14.
enum Slot { LowPoint, HighPoint, ParallelMix, Link, Solo, FirstBand };
constexpr std::size_t kBandValues = 9;
enum BandSlot { Threshold, Ratio, Attack, Release, Knee, Cap, Makeup, RmsBlend, RmsTime };

const double* band_values(const ParameterBlock<kMultibandCompressorParameters>& v, std::size_t band) {
    return v.data() + FirstBand + band * kBandValues;
}

// Fractions are cut and the ends held: 2.9 selects 2, -1 selects 0 and 7 selects 3.
std::size_t solo_of(double value) { return std::min(static_cast<std::size_t>(std::max(std::trunc(value), 0.0)), std::size_t{3}); }

// Solo 0 opens all three bands, 1 to 3 a single one. Only targets move here, so the bands fade
// while frames are processed.
void aim_solo(MultibandCompressor& node) {
    for (std::size_t b = 0; b < 3; ++b) node.solo_weights[b].target = node.solo == 0 || node.solo == b + 1 ? 1.0 : 0.0;
}

// Detector and key settings; a cap of 0 dB turns the band's compression off (ratio 1).
void apply_band_settings(CompressorBand& band, const double* v, double link) {
    const auto f = [&](std::size_t i) { return static_cast<float>(v[i]); };
    set_compressor_curve(band.engine, {f(Threshold), v[Cap] == 0.0 ? 1.0f : f(Ratio), f(Attack), f(Release), f(Knee), f(Makeup)});
    set_compressor_parameters(band.engine, {0.0f, 0.0f, f(RmsTime), f(RmsBlend), f(Cap), 0.0f, 0.0f,
                                            static_cast<float>(link), 0});
    // The decibel conversion runs only when cap or makeup has moved.
    if (f(Cap) != band.cap_db || f(Makeup) != band.makeup_db) {
        band.cap_db = f(Cap);
        band.makeup_db = f(Makeup);
        // The floor lies cap decibels below the makeup gain: 3 dB of makeup with a cap of 12 dB
        // gives -9 dB, a gain of about 0.355.
        band.floor_gain = db_gain_float(v[Makeup] - v[Cap]);
    }
}

CompressorBand new_compressor_band(float fs, const double* v, double link) {
    // NaN cap and makeup: the first settings always compute the floor.
    constexpr float kNever = std::numeric_limits<float>::quiet_NaN();
    CompressorBand band{new_compressor(fs, CompressorCurve{-20.0f, 4.0f, 10.0f, 120.0f, 6.0f, 0.0f}), 1.0f, kNever, kNever};
    // Replaces the starting curve passed above before any audio runs.
    apply_band_settings(band, v, link);
    return band;
}

}  // namespace

MultibandCompressor new_multiband_compressor(float sample_rate, std::span<const double> values) {
    MultibandCompressor node;
    node.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    node.values = initial_parameter_block<kMultibandCompressorParameters>(NodeKindCode::MultibandCompressor, values, "multiband");
    const auto& v = node.values;
    node.splitter = new_stereo_splitter(node.sample_rate, v[LowPoint], v[HighPoint]);
    for (std::size_t b = 0; b < 3; ++b) node.bands[b] = new_compressor_band(node.sample_rate, band_values(v, b), v[Link]);
    node.solo = solo_of(v[Solo]);
    for (auto& w : node.solo_weights) w = new_smoothed_value(0.0, 4.0, node.sample_rate);
    aim_solo(node);
    // The weights are created at 0; without the snap a new node would fade in.
    snap_weights(node.solo_weights);
    node.parallel_mix = static_cast<float>(v[ParallelMix]);
    return node;
}

void update_multiband_compressor(MultibandCompressor& node, const ParameterBlock<kMultibandCompressorParameters>& incoming) {
    if (same_parameter_block(incoming, node.values)) return;  // the common frame: nothing moved, nothing to sanitise
    const auto v = sanitize_parameter_block(NodeKindCode::MultibandCompressor, incoming, node.values);
    const auto& old = node.values;
    // Sanitising can lead back to the stored values, for instance when an out-of-range input is
    // clamped to a limit already in use.
    if (same_parameter_block(v, old)) return;
    retune_stereo_splitter(node.splitter, v[LowPoint], v[HighPoint]);
    node.parallel_mix = static_cast<float>(v[ParallelMix]);
    if (const std::size_t solo = solo_of(v[Solo]); solo != node.solo) {
        node.solo = solo;
        aim_solo(node);
    }
    for (std::size_t b = 0; b < 3; ++b) {
        const double* now = band_values(v, b);
        // Link goes into all three engines, so a change of it reapplies each band even if the
        // band's own nine values are equal.
        if (v[Link] == old[Link] && std::equal(now, now + kBandValues, band_values(old, b))) continue;
        apply_band_settings(node.bands[b], now, v[Link]);
    }
    // Stored last because old refers to node.values; assigning earlier would make the comparisons
    // above see no change.
    node.values = v;
}

std::pair<float, float> process_multiband_compressor_frame(MultibandCompressor& node, float left, float right) {
    const auto [l, r] = split_stereo(node.splitter, left, right);
    const std::array<std::array<float, 2>, 3> split = {{{static_cast<float>(l.low), static_cast<float>(r.low)},
                                                        {static_cast<float>(l.mid), static_cast<float>(r.mid)},
                                                        {static_cast<float>(l.high), static_cast<float>(r.high)}}};
    const float mix = node.parallel_mix;
    float out_left = 0.0f, out_right = 0.0f;
    for (std::size_t b = 0; b < 3; ++b) {
        CompressorBand& band = node.bands[b];
        // The engine runs even for a band whose solo weight is 0, so its detector is up to date
        // when the band returns.
        const CompressorFrameResult result = process_compressor_frame(band.engine, split[b][0], split[b][1]);
        const float w = step_smoothed_value(node.solo_weights[b]);
        // A NaN gain counts as the floor (std::max keeps its first argument when the second is NaN).
        const auto floored = [&](float gain) { return std::isnan(gain) ? band.floor_gain : std::max(gain, band.floor_gain); };
        // The gains are read one by one: the engine stored them separately, and a paired load
        // would wait for both stores to drain.
        const float gain_left = floored(result.gain_left);
        // Blending the gain with 1 equals mixing dry and compressed signal: gain 0.5 at mix 0.5
        // gives 0.75. The solo weight multiplies the whole, so a muted band loses its dry part
        // too.
        out_left += split[b][0] * ((gain_left - 1.0f) * mix + 1.0f) * w;
        const float gain_right = floored(result.gain_right);
        out_right += split[b][1] * ((gain_right - 1.0f) * mix + 1.0f) * w;
    }
    return {out_left, out_right};
}

// Clears the signal state and ends solo fades at their targets; parameters and tuning stay.
void reset_multiband_compressor(MultibandCompressor& node) {
    reset_stereo_splitter(node.splitter);
    for (auto& band : node.bands) reset_compressor(band.engine);
    snap_weights(node.solo_weights);
}

}  // namespace fx
