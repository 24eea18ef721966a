/*
 * Filters a mono signal through a high-pass and eight bands in series, with a choice of three
 * voicings that add their own gain offsets. Controls are compared with the values of the last
 * design, and the filters are designed again only when one has moved far enough. Processing then
 * works from the stored coefficients and carries each filter's state from block to block.
 */
#include "rack/modules/eq.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "biquad_cascade.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

// The offsets are decibels added to the user's band gains. With the third row, b640 set to 0 plays
// at -1.6 dB.
struct Voicing {
    std::array<double, kEqBandCount> offsets;
    double q;  // of the six middle bands
};

constexpr std::array<Voicing, 3> kVoicings{{
    {{0, 0, 0, 0, 0, 0, 0, 0}, 1.15},
    {{0.6, 0.4, 0, 0.4, 0.3, 0, -0.5, -1.0}, 0.85},
    {{1.2, 0.4, -0.8, -1.6, 0.2, 1.0, 0.6, -0.8}, 1.45},
}};

// The order must match the band centres and the voicing offsets, since one index serves all three.
constexpr std::array<std::string_view, kEqBandCount> kBandIds{"b80", "b160", "b320", "b640", "b1k2", "b2k5", "b5k", "b10k"};

constexpr double kQ = 0.707;
constexpr double kShelfQ = 0.75;

}  // namespace

EqModule::EqModule(float sample_rate) {
    EqState& s = state_;
    s.rate = module_sample_rate(sample_rate);
    s.high_pass_coefficients = fft::to_f32(fft::design_highpass_biquad(capped_frequency(72.0, s.rate), s.rate, kQ));
    ++designs_;
    // NaN never counts as unchanged, so the first apply_controls designs all the filters.
    s.cached.fill(std::numeric_limits<float>::quiet_NaN());
}

void EqModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    EqState& s = state_;
    // Slots 0 to 7 hold the band gains, 8 the high-pass frequency and 9 the curve.
    std::array<float, 10> next{};
    for (std::size_t j = 0; j < kEqBandCount; ++j) next[j] = detail::read_clamped(values, row, kBandIds[j], -12.0f, 12.0f);
    next[8] = detail::read_clamped(values, row, "hpf", 24.0f, 220.0f);
    next[9] = control_value(values, row, "curve");
    bool same = true;
    // Compares with the last designed values, not the last received ones, so slow moves add up:
    // from 0, 0.015 is skipped and 0.03 triggers a redesign.
    for (std::size_t i = 0; i < next.size(); ++i) same = same && !std::isnan(s.cached[i]) && std::abs(next[i] - s.cached[i]) <= 0.02f;
    if (same) return;

    const double fs = s.rate;
    s.high_pass_coefficients = fft::to_f32(fft::design_highpass_biquad(capped_frequency(next[8], fs), fs, kQ));
    ++designs_;
    const int curve = round_choice(next[9]);
    // An unknown curve falls back to the first voicing.
    const Voicing& voicing = kVoicings[curve == 1 || curve == 2 ? static_cast<std::size_t>(curve) : 0];
    for (std::size_t j = 0; j < kEqBandCount; ++j) {
        const double centre = kEqBandCentres[j];
        // At a rate of 16000 Hz the limit is 7200 Hz.
        if (centre > 0.45 * fs) {
            // A band the rate cannot carry passes through.
            s.band_coefficients[j] = {};
            s.band_db[j] = 0.0;
            continue;
        }
        // The extreme sums are 12 + 1.2 = 13.2 and -12 - 1.6 = -13.6, so the offsets fit inside
        // the clamp.
        const double db = std::clamp(next[j] + voicing.offsets[j], -14.0, 14.0);
        const double hz = capped_frequency(centre, fs);
        fft::BiquadCoefficients c;
        if (j == 0) c = fft::design_low_shelf_biquad(hz, db, fs, kShelfQ);
        else if (j == kEqBandCount - 1) c = fft::design_high_shelf_biquad(hz, db, fs, kShelfQ);
        else c = fft::design_peaking_biquad(hz, db, fs, voicing.q);
        s.band_coefficients[j] = fft::to_f32(c);
        s.band_db[j] = db;
        ++designs_;
    }
    s.cached = next;
}

void EqModule::process_mono(std::span<float> buffer) {
    EqState& s = state_;
    // The nine stages in series run as cascades, side by side in vector lanes: the high-pass with
    // the first three bands, then the next four; the last band runs alone on the way out.
    const std::array<BiquadState, 4> head_states{s.high_pass, s.bands[0], s.bands[1], s.bands[2]};
    const std::array<fft::BiquadCoefficientsF32, 4> head_coefficients{s.high_pass_coefficients, s.band_coefficients[0],
                                                                      s.band_coefficients[1], s.band_coefficients[2]};
    detail::BiquadCascade<4> head(head_states.data(), head_coefficients.data());
    // This cascade reads bands 3 to 6 straight from the arrays, while the head needs gathered
    // copies because the high-pass is stored apart from the bands.
    detail::BiquadCascade<4> middle(&s.bands[3], &s.band_coefficients[3]);
    BiquadState last = s.bands[kEqBandCount - 1];
    const fft::BiquadCoefficientsF32 last_coefficients = s.band_coefficients[kEqBandCount - 1];
    float* data = buffer.data();
    const std::size_t n = buffer.size();
    // A non-finite input counts as silence; every value after the high-pass is finite.
    head.run(
        n, [data](std::size_t i) { return std::isfinite(data[i]) ? data[i] : 0.0f; },
        [data](std::size_t i, float y) { data[i] = y; });
    middle.run(
        n, [data](std::size_t i) { return data[i]; },
        [&](std::size_t i, float y) {
            // Only the output is limited; the clamped value is not fed back into the filter.
            data[i] = std::clamp(process_biquad_finite(last, y, last_coefficients), -2.0f, 2.0f);
        });
    std::array<BiquadState, 4> head_after;
    head.store_to(head_after.data());
    // Slot 0 is the high-pass and slots 1 to 3 are the first three bands. Every state must be
    // written back, or the next block would resume from an old one.
    s.high_pass = head_after[0];
    std::copy_n(head_after.begin() + 1, 3, s.bands.begin());
    middle.store_to(&s.bands[3]);
    s.bands[kEqBandCount - 1] = last;
}

// Clears only the filter histories. Coefficients and cached controls stay, so unchanged controls
// need no redesign.
void EqModule::reset() {
    state_.bands.fill({});
    state_.high_pass = {};
}

}  // namespace rack
