/*
 * Adjusts stereo width by splitting the input into mid and side, shaping the side and joining the
 * two again. The side passes a high-pass that narrows the bass, then a high shelf, then the width
 * factor; monitor gains choose between the stereo result, mid alone and side alone. Configuring
 * compares the sanitized settings with the stored ones and updates what changed, with short ramps
 * for the bass filter, its slope and the monitor choice. When the settings are neutral apart from
 * width, a frame takes a shorter float path.
 */
#include "fx/spatial/imager.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"

namespace fx {
namespace {

constexpr double kTinyState = 0x1p-126;

double value_at(std::span<const double> v, std::size_t i, double fallback) { return i < v.size() ? v[i] : fallback; }

// Rounded half away from zero, non-finite -> 0, clamped to 0..hi.
double choice(std::span<const double> v, std::size_t i, double hi) {
    const double x = value_at(v, i, 0.0);
    return std::isfinite(x) ? std::clamp(std::round(x), 0.0, hi) : 0.0;
}

// Tiny and non-finite values become exactly 0, which lets the callers test for "no change" by
// equality.
double trim(std::span<const double> v, std::size_t i, double lo, double hi) {
    const double x = value_at(v, i, 0.0);
    if (!std::isfinite(x) || std::abs(x) < 1e-9) return 0.0;
    return std::clamp(x, lo, hi);
}

// g is the prewarped cut-off tan(pi f / fs) and k the damping, which must be set beforehand. With
// g = 1 and k = sqrt 2, a1 is 1 / 3.414 = 0.293.
void design(ImagerSection& s, double g) {
    s.a1 = 1.0 / (1.0 + g * (g + s.k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
}

struct SectionOut {
    double band;
    double high;
};

// Band and low both need the old states, so the states are updated only after both are known.
SectionOut step(ImagerSection& s, double x) {
    const double band = s.a1 * s.ic1 + s.a2 * (x - s.ic2);
    const double low = s.ic2 + s.a2 * s.ic1 + s.a3 * (x - s.ic2);
    s.ic1 = 2.0 * band - s.ic1;
    s.ic2 = 2.0 * low - s.ic2;
    if (std::abs(s.ic1) < kTinyState) s.ic1 = 0.0;
    if (std::abs(s.ic2) < kTinyState) s.ic2 = 0.0;
    return {band, x - s.k * band - low};
}

void clear(ImagerSection& s) { s.ic1 = s.ic2 = 0.0; }

// Leaves current alone, so a ramp restarted halfway continues from where it is without a jump.
void restart(ImagerRamp& ramp, double target, std::uint32_t steps) {
    ramp.target = target;
    ramp.steps = steps;
}

// Each step covers an equal share of what remains: from 0 to 1 in 4 steps gives 0.25, 0.5, 0.75,
// 1. The last step assigns the target, because the frame code compares ramp values with 0 and 1
// exactly.
double advance(ImagerRamp& ramp) {
    if (ramp.steps == 1) {
        ramp.current = ramp.target;
    } else if (ramp.steps > 1) {
        ramp.current += (ramp.target - ramp.current) / ramp.steps;
    }
    if (ramp.steps > 0) --ramp.steps;
    return ramp.current;
}

void snap(ImagerRamp& ramp) {
    ramp.current = ramp.target;
    ramp.steps = 0;
}

bool differs(double a, double b) { return !(a == b); }

// Clamping first keeps a double beyond the float range from becoming infinite.
float to_f32(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(x, -kMax, kMax));
}

}  // namespace

ImagerSettings sanitize_imager_settings(float sample_rate, std::span<const double> v) {
    ImagerSettings s;
    const double width = value_at(v, 0, 1.0);
    s.width = std::isfinite(width) ? std::clamp(width, 0.0, 2.0) : 1.0;
    const double cutoff = value_at(v, 1, 0.0);
    // 0 means the bass filter is off; anything from 1e-6 up is raised to at least 0.25 Hz.
    s.cutoff = !std::isfinite(cutoff) || cutoff < 1e-6 ? 0.0 : std::clamp(cutoff, 0.25, 600.0);
    s.slope = choice(v, 2, 1.0);
    s.mid_trim_db = trim(v, 3, -24.0, 12.0);
    // The upper limit stays below Nyquist, where the tangent in the filter design would blow up:
    // 3600 Hz at 8 kHz.
    s.shelf_hz = dsp::sanitize_clamp(value_at(v, 4, 3500.0), 3500.0, 500.0, std::min(0.45 * sample_rate, 12000.0));
    s.shelf_db = trim(v, 5, -12.0, 12.0);
    const double monitor = choice(v, 6, 2.0);
    // Monitor 0 is stereo, 2 is side alone; 1 sets both gains to 0, which leaves mid alone.
    s.direct_gain = monitor == 0.0 ? 1.0 : 0.0;
    s.side_gain = monitor == 2.0 ? 1.0 : 0.0;
    s.output_trim_db = trim(v, 7, -24.0, 12.0);
    return s;
}

StereoImager new_stereo_imager(float sample_rate, std::span<const double> values) {
    StereoImager imager;
    imager.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    const double defaults[] = {1, 0, 0, 0, 3500, 0, 0, 0};
    // Configuring acts on differences, so the stored settings need a valid starting point to be
    // compared with.
    imager.settings = sanitize_imager_settings(imager.sample_rate, defaults);
    imager.ramp_length = static_cast<std::uint32_t>(std::lround(0.008 * imager.sample_rate));
    imager.bass[0].k = std::numbers::sqrt2;
    // Dampings of the two halves of a fourth-order Butterworth filter, about 1.848 and 0.765;
    // section 0 is a second-order one by itself.
    imager.bass[1].k = 2.0 * std::cos(std::numbers::pi / 8.0);
    imager.bass[2].k = 2.0 * std::cos(3.0 * std::numbers::pi / 8.0);
    imager.shelf.k = std::numbers::sqrt2;
    // Matches the default monitor setting, for which configuring sees no difference and starts no
    // ramp.
    imager.monitor_direct = {1.0, 1.0, 0};
    configure_stereo_imager(imager, values);
    reset_stereo_imager(imager);
    return imager;
}

void configure_stereo_imager(StereoImager& imager, std::span<const double> values) {
    const ImagerSettings s = sanitize_imager_settings(imager.sample_rate, values);
    ImagerSettings& old = imager.settings;
    const double fs = imager.sample_rate;
    const std::uint32_t steps = imager.ramp_length;
    if (differs(s.width, old.width)) imager.fast_width = std::clamp(static_cast<float>(s.width), 0.0f, 2.0f);
    if (differs(s.cutoff, old.cutoff)) {
        double target = 0.0;
        // On switching off, the old coefficients are kept, so the filter still works while it
        // fades out.
        if (s.cutoff > 0.0) {
            const double g = std::tan(std::numbers::pi * s.cutoff / fs);
            for (auto& section : imager.bass) design(section, g);
            target = 1.0;
        }
        // Moving from one cut-off to another changes the coefficients but restarts no fade; only
        // on and off do.
        if (target != imager.bass_amount.target) restart(imager.bass_amount, target, steps);
    }
    if (differs(s.shelf_hz, old.shelf_hz) || differs(s.shelf_db, old.shelf_db)) {
        // The factor is the square root of the shelf's gain: +6 dB gives 1.413, whose square is
        // 1.995. At 0 dB it is exactly 1, and the frame code skips the shelf.
        imager.shelf_factor = std::pow(10.0, 0.025 * s.shelf_db);
        if (s.shelf_db != 0.0) {
            design(imager.shelf, std::tan(std::numbers::pi * s.shelf_hz / fs) * std::sqrt(imager.shelf_factor));
        } else {
            clear(imager.shelf);
        }
    }
    if (differs(s.mid_trim_db, old.mid_trim_db)) imager.mid_gain = dsp::db_to_gain_product(s.mid_trim_db);
    if (differs(s.output_trim_db, old.output_trim_db)) imager.output_gain = dsp::db_to_gain_product(s.output_trim_db);
    if (differs(s.slope, old.slope)) restart(imager.slope, s.slope, steps);
    if (differs(s.direct_gain, old.direct_gain) || differs(s.side_gain, old.side_gain)) {
        // Both ramps restart together, even if one target is unchanged, so they end on the same
        // frame.
        restart(imager.monitor_direct, s.direct_gain, steps);
        restart(imager.monitor_side, s.side_gain, steps);
    }
    old = s;
}

std::pair<float, float> process_stereo_imager_frame(StereoImager& imager, float left, float right) {
    const float l = std::isfinite(left) ? left : 0.0f;
    const float r = std::isfinite(right) ? right : 0.0f;
    const double before = imager.bass_amount.current;
    const double e = advance(imager.bass_amount);
    const double g = advance(imager.slope);
    const double dg = advance(imager.monitor_direct);
    const double sg = advance(imager.monitor_side);
    // True only on the frame where the fade-out ends; the filters then stop running and must not
    // keep old audio for the next switch-on.
    if (e == 0.0 && before != 0.0) {
        for (auto& section : imager.bass) clear(section);
    }
    // The slope is not tested because it matters only while the bass filter is heard.
    if (e == 0.0 && imager.shelf_factor == 1.0 && imager.mid_gain == 1.0 && dg == 1.0 && sg == 0.0 &&
        imager.output_gain == 1.0) {
        const float mid = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * imager.fast_width;
        const float out_l = mid + side;
        const float out_r = mid - side;
        // The float sum l + r can overflow for huge inputs; such frames fall through to the double
        // path, which clamps its output.
        if (std::isfinite(out_l) && std::isfinite(out_r)) return {out_l, out_r};
    }
    const double mid = (static_cast<double>(l) + r) / 2.0;
    double side = (static_cast<double>(l) - r) / 2.0;
    if (e != 0.0) {
        // Both slopes run whatever g is, so their states are current when the slope ramp blends
        // from one to the other.
        const double h12 = step(imager.bass[0], side).high;
        const double first = step(imager.bass[1], side).high;
        const double h24 = step(imager.bass[2], first).high;
        side = (h24 * g + h12 * (1.0 - g)) * e + side * (1.0 - e);
    }
    const double a = imager.shelf_factor;
    if (a != 1.0) {
        const SectionOut out = step(imager.shelf, side);
        // Far above the corner, high approaches the input and the gain becomes a * a; far below
        // it, high and band vanish and the side passes unchanged.
        side = side + (a * a - 1.0) * out.high + (a - 1.0) * std::numbers::sqrt2 * out.band;
    }
    side *= imager.settings.width;
    // s1 is what both outputs share: mid in stereo, side when sg is 1. The direct side is added on
    // the left and subtracted on the right.
    const double s1 = sg * side + mid * imager.mid_gain * (1.0 - sg);
    return {to_f32((dg * side + s1) * imager.output_gain), to_f32((s1 - dg * side) * imager.output_gain)};
}

// Settings and coefficients stay; the ramps jump to their targets so that no fade is left over.
void reset_stereo_imager(StereoImager& imager) {
    for (auto& section : imager.bass) clear(section);
    clear(imager.shelf);
    for (ImagerRamp* ramp : {&imager.bass_amount, &imager.slope, &imager.monitor_direct, &imager.monitor_side}) snap(*ramp);
}

}  // namespace fx
