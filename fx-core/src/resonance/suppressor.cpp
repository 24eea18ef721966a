/*
 * Removes resonances from a stereo stream with four notch bands that follow the analyzer's peaks.
 * Each frame feeds the analyzer first; when a peak table comes back, assign_peaks matches it to
 * the bands and sets their targets. The frame loop then moves depth and frequency smoothly toward
 * those targets and runs the bands in series. The channels share a band's frequency and depth but
 * have separate filter states, so both get the same cut.
 */
#include "fx/resonance/suppressor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/smoothing.hpp"
#include "fx/one_pole.hpp"

namespace fx {
namespace {

// Descriptor defaults and ranges, for values that were never finite and for clamping.
constexpr std::array<double, kResonanceParameters> kDefaults{1400, 5800, 10, 9, -48, 14, 18, 7, 100, 1, 0};
// Indexed in the order configure_resonance_suppressor reads them: detection low and high, maximum
// cut, prominence, floor, notch Q, persistence, attack, release, mix, listen.
constexpr std::array<double, kResonanceParameters> kLow{90, 300, 0, 3, -75, 3, 0, 1, 8, 0, 0};
constexpr std::array<double, kResonanceParameters> kHigh{10000, 12500, 18, 30, -12, 26, 100, 120, 1200, 1, 1};
constexpr double kSemitone = 1.059463094359;
// Milliseconds; above the largest persistence of 100, so a capped age still passes that test.
constexpr double kMaxAge = 500.0;

double time_coefficient(double ms, double fs) { return dsp::time_constant_coefficient_ms(ms, fs); }

// Gives both filters a valid design before any peak arrives; the 0.45 * fs limit keeps it below
// half the sample rate.
void idle_band(NotchBand& b, double fs) {
    b = NotchBand{};
    for (auto* f : {&b.left, &b.right}) {
        *f = fft::new_svf(static_cast<float>(fs));
        fft::set_svf(*f, std::min(0.45 * fs, 1000.0), 1.0);
    }
}

// The share of the centre frequency to subtract: a 6 dB cut leaves a gain of about 0.5, so the
// depth is about 0.5.
double depth_of(double cut_db) { return 1.0 - dsp::db_to_gain(-cut_db); }

// Bands follow the candidates nearest their own peaks; free bands take the rest, largest cut
// first; with no band free the weakest untracked band is hurried out.
void assign_peaks(ResonanceSuppressor& s, ResonancePeaks candidates) {
    const auto& plan = s.analyzer.plan;
    const double bin_hz = plan.analysis_rate / static_cast<double>(plan.size);
    const double tolerance_min = 1.4 * bin_hz;
    // The analyzer starts a transform every size / 4 decimated frames, hence 1000 / 4. A size of
    // 1024 at 12000 Hz gives 21.3 ms.
    const double hop_ms = 250.0 * static_cast<double>(plan.size) / plan.analysis_rate;
    std::array<bool, 4> assigned{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto& b = s.bands[i];
        const double u = b.target_frequency;
        // A target frequency of 0 marks a band that follows nothing.
        if (u == 0.0) continue;
        // Half the notch's bandwidth, but at least 1.4 bins: 2800 Hz at Q 14 gives 100 Hz.
        const double tolerance = std::max(u / (2.0 * s.settings.notch_q), tolerance_min);
        ResonancePeak* nearest = nullptr;
        for (auto& c : candidates) {
            if (c.cut_db > 0.0 && std::abs(c.frequency - u) <= tolerance &&
                (!nearest || std::abs(c.frequency - u) < std::abs(nearest->frequency - u)))
                nearest = &c;
        }
        // A lost peak releases the band but leaves its frequency until the depth is exactly 0, so
        // a peak that returns during the release can be picked up by the same band.
        if (!nearest) {
            b.tracking = false;
            b.target_depth = 0.0;
            b.age = 0.0;
            if (b.depth == 0.0) b.target_frequency = b.frequency = 0.0;
            continue;
        }
        // Age counts unbroken tracking. With an 18 ms persistence and a 21.3 ms hop, a new peak
        // starts to be cut at the second analysis that finds it.
        b.age = b.tracking ? std::min(b.age + hop_ms, kMaxAge) : 0.0;
        b.tracking = true;
        b.fast_release = false;
        b.target_frequency = nearest->frequency;
        b.target_depth = b.age >= s.persistence ? depth_of(nearest->cut_db) : 0.0;
        // The matched candidate is then emptied, so neither a later band nor the pass over free
        // bands can take it again.
        assigned[i] = true;
        *nearest = {};
    }
    // Four entries: an insertion sort keeps equal cuts in order without the buffer stable_sort takes.
    for (std::size_t i = 1; i < candidates.size(); ++i)
        for (std::size_t j = i; j > 0 && candidates[j].cut_db > candidates[j - 1].cut_db; --j) std::swap(candidates[j], candidates[j - 1]);
    for (const auto& c : candidates) {
        if (!(c.cut_db > 0.0)) continue;
        std::size_t free = 4;
        // Below this depth a band adds almost nothing, so it can be retuned and its filter states
        // cleared without an audible jump.
        for (std::size_t i = 0; i < 4 && free == 4; ++i)
            if (!assigned[i] && s.bands[i].depth < 2e-4) free = i;
        if (free < 4) {
            auto& b = s.bands[free];
            for (auto* f : {&b.left, &b.right}) {
                fft::set_svf(*f, c.frequency, s.settings.notch_q);
                f->s1 = f->s2 = 0.0;
            }
            b.frequency = b.target_frequency = c.frequency;
            b.depth = b.age = 0.0;
            b.tracking = true;
            // With any persistence above 0 the band only waits here, and a later match sets its
            // depth.
            b.target_depth = s.persistence == 0.0 ? depth_of(c.cut_db) : 0.0;
            assigned[free] = true;
            continue;
        }
        // The candidate itself is dropped. Skipping bands already hurried lets several leftover
        // candidates each hurry a different one, to be free for a later analysis.
        NotchBand* weakest = nullptr;
        for (auto& b : s.bands)
            if (!b.tracking && !b.fast_release && (!weakest || b.depth < weakest->depth)) weakest = &b;
        if (weakest) weakest->fast_release = true;
    }
}

// The factor k = 1 / Q offsets the band output's growth with Q, so depth alone sets how much of
// the centre is removed.
double notch(NotchBand& b, fft::SvfState& filter, double x, double k) {
    const double band = fft::step_svf(filter, x).band;
    filter.s1 = flush_subnormal(filter.s1);
    filter.s2 = flush_subnormal(filter.s2);
    return x - b.depth * k * band;
}

}  // namespace

ResonanceSuppressor new_resonance_suppressor(const ResonancePlan& plan, std::span<const double> values) {
    ResonanceSuppressor s;
    s.analyzer = new_resonance_analyzer(plan);
    s.sample_rate = plan.sample_rate;
    const double fs = plan.sample_rate;
    for (auto& b : s.bands) idle_band(b, fs);
    s.fast_release = dsp::time_constant_coefficient_ms(2.5, fs);
    s.glide = dsp::time_constant_coefficient_ms(7.0, fs);
    s.listen.coefficient = time_coefficient(4.0, fs);
    // NaN means never set: it makes the first configuration count as a change and forces the
    // attack and release coefficients to be computed.
    s.stored.fill(std::numeric_limits<double>::quiet_NaN());
    configure_resonance_suppressor(s, values);
    // Starts at the target, so a new instance does not fade into listen mode.
    s.listen.current = s.listen.target;
    return s;
}

ResonanceSuppressor new_resonance_node(float sample_rate, std::span<const double> values) {
    return new_resonance_suppressor(plan_resonance_analysis(sample_rate), values);
}

void configure_resonance_suppressor(ResonanceSuppressor& s, std::span<const double> values) {
    std::array<double, kResonanceParameters> v{};
    bool changed = false;
    for (std::size_t i = 0; i < kResonanceParameters; ++i) {
        const double given = i < values.size() ? values[i] : std::numeric_limits<double>::quiet_NaN();
        // A missing or non-finite value keeps the last accepted one, or the default if there is
        // none.
        v[i] = std::isfinite(given) ? dsp::clamp_ordered(given, kLow[i], kHigh[i]) : std::isfinite(s.stored[i]) ? s.stored[i] : kDefaults[i];
        changed = changed || std::bit_cast<std::uint64_t>(v[i]) != std::bit_cast<std::uint64_t>(s.stored[i]);
    }
    if (!changed) return;
    const double fs = s.sample_rate;
    auto& st = s.settings;
    // The high edge comes first because it limits the low one, which stays at least a semitone
    // beneath: a high edge of 300 Hz caps the low edge near 283 Hz.
    st.detection_high = std::clamp(v[1], 300.0, std::min(0.42 * fs, 12500.0));
    st.detection_low = std::clamp(v[0], 90.0, std::min(st.detection_high / kSemitone, 10000.0));
    st.maximum_cut = v[2];
    st.prominence = v[3];
    st.floor = v[4];
    st.notch_q = v[5];
    s.persistence = v[6];
    if (v[7] != s.stored[7]) s.attack = time_coefficient(v[7], fs);
    if (v[8] != s.stored[8]) s.release = time_coefficient(v[8], fs);
    s.parallel_mix = v[9];
    s.listen.target = v[10];
    s.stored = v;
}

// Clears the signal history and the bands but keeps the settings, so no new configuration is
// needed.
void reset_resonance_suppressor(ResonanceSuppressor& s) {
    reset_resonance_analyzer(s.analyzer);
    for (auto& b : s.bands) idle_band(b, s.sample_rate);
    s.listen.current = s.listen.target;
    s.redesign_counter = 0;
}

std::pair<float, float> process_resonance_frame(ResonanceSuppressor& s, float left, float right) {
    // A NaN or infinity would stay in the recursive filter states, so it enters as silence.
    const double x_left = std::isfinite(left) ? left : 0.0f;
    const double x_right = std::isfinite(right) ? right : 0.0f;
    if (auto peaks = analyze_resonance_frame(s.analyzer, static_cast<float>(x_left), static_cast<float>(x_right), s.settings))
        assign_peaks(s, *peaks);
    // Filters are redesigned on one frame in eight to save work, while the frequency glides on
    // every frame.
    const bool redesign = s.redesign_counter == 0;
    s.redesign_counter = static_cast<std::uint8_t>((s.redesign_counter + 1) % 8);
    const double k = 1.0 / s.settings.notch_q;
    double l = x_left, r = x_right;
    for (auto& b : s.bands) {
        const double rate = b.depth < b.target_depth ? s.attack : b.fast_release ? std::max(s.release, s.fast_release) : s.release;
        b.depth = dsp::one_pole_step(b.depth, b.target_depth, rate);
        // A one-pole decay only creeps toward 0. Snapping it to exactly 0 lets assign_peaks
        // release the band, and a band still waiting out its persistence is skipped here too.
        if (b.target_depth == 0.0 && b.depth < 1e-7) {
            b.depth = 0.0;
            b.left.s1 = b.left.s2 = b.right.s1 = b.right.s2 = 0.0;
            continue;
        }
        b.frequency = dsp::one_pole_step(b.frequency, b.target_frequency, s.glide);
        if (redesign) {
            fft::set_svf(b.left, b.frequency, s.settings.notch_q);
            fft::set_svf(b.right, b.frequency, s.settings.notch_q);
        }
        l = notch(b, b.left, l, k);
        r = notch(b, b.right, r, k);
    }
    s.listen.current = dsp::one_pole_step(s.listen.current, s.listen.target, s.listen.coefficient);
    const double listen = s.listen.current, mix = s.parallel_mix;
    // Returns the input unchanged by rounding; the bands have already run, so their states are
    // current when the mix rises.
    if (listen == 0.0 && mix == 0.0) return {static_cast<float>(x_left), static_cast<float>(x_right)};
    auto out = [&](double x, double p) {
        // Listen fades from the result to the removed part. For x = 1, p = 0.4 and mix 0.5,
        // removed is 0.3 and y is 0.7: listen 0 gives 0.7 and listen 1 gives 0.3.
        const double removed = (x - p) * mix;
        const double y = x - removed;
        return static_cast<float>(y + (removed - y) * listen);
    };
    return {out(x_left, l), out(x_right, r)};
}

}  // namespace fx
