/*
 * Estimates the pitch of a stereo signal by normalised autocorrelation at a reduced rate. Each
 * frame is band-limited at the full rate, then one frame in every decimation period enters a ring
 * and updates running sums per lag. Once per hop those sums become a correlation curve, whose
 * peaks are the pitch candidates. The ring, the sums, fill and write_index describe one history,
 * so they must advance and be cleared together.
 */
#include "fx/octave/detector.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dsp/sample_rate.hpp"
#include "fx/svf_pair.hpp"

namespace fx {
namespace {

// Masking replaces a modulo, which works only while the ring size is a power of two.
constexpr std::uint64_t kRingMask = kOctaveRingSize - 1;
constexpr double kHighPassHz = 12.0;
constexpr double kButterworthQ = 0.7071067811865476;
// The four sections of an eighth-order Butterworth low-pass.
constexpr std::array<double, 4> kLowPassQ{0.5097955791041592, 0.6013448869350453, 0.8999762231364156, 2.5629154477415055};
// Peaks below this correlation never become candidates, so noise with weak periodicity yields no
// pitch.
constexpr double kCandidateFloor = 0.55;

// Both channels through the high-pass and the four low-pass sections, side by side: the two
// channels' filters are built on one design and never redesigned.
std::array<double, 2> filter_frame(OctaveDetector& d, const std::array<double, 2>& x) {
    SvfLanes y = step_svf_pair(d.high_pass[0], d.high_pass[1], SvfLanes{x[0], x[1]}).high;
    for (std::size_t s = 0; s < d.low_pass[0].size(); ++s) y = step_svf_pair(d.low_pass[0][s], d.low_pass[1][s], y).low;
    return {y[0], y[1]};
}

// Slides each lag's sums forward by one sample: the pair ending at the newest sample is added and
// the pair that falls out of the window is subtracted. The cost per sample thus depends on the
// number of lags and not on the window length. The caller must have stored the new frame at
// write_index first, as this reads it and then advances the index.
void add_to_sums(OctaveDetector& d) {
    const std::uint64_t w = d.write_index;
    const auto& now = d.ring[w & kRingMask];
    // Here fill still counts only the samples before the new one, so no lag reaches back past the
    // start of the history.
    const std::uint64_t lags = std::min(d.max_lag, d.fill);
    const double now_energy = now[0] * now[0] + now[1] * now[1];
    // The subtraction may wrap early on, which does no harm: the value is used only once fill
    // covers the window plus the lag.
    const auto& leaving = d.ring[(w - d.window) & kRingMask];
    const double leaving_energy = leaving[0] * leaving[0] + leaving[1] * leaving[1];
    for (std::uint64_t i = 1; i <= lags; ++i) {
        const auto& lagged = d.ring[(w - i) & kRingMask];
        d.cross[i - 1] += now[0] * lagged[0] + now[1] * lagged[1];
        d.energy_now[i - 1] += now_energy;
        d.energy_lag[i - 1] += lagged[0] * lagged[0] + lagged[1] * lagged[1];
        // A lag starts losing pairs only when it holds a full window of them. Subtracting sooner
        // would remove products that were never added.
        if (d.fill >= i + d.window) {
            const auto& partner = d.ring[(w - d.window - i) & kRingMask];
            d.cross[i - 1] -= leaving[0] * partner[0] + leaving[1] * partner[1];
            d.energy_now[i - 1] -= leaving_energy;
            d.energy_lag[i - 1] -= partner[0] * partner[0] + partner[1] * partner[1];
        }
    }
    d.fill = std::min<std::uint64_t>(d.fill + 1, kOctaveRingSize);
    d.write_index = w + 1;
}

OctaveDetectorResult no_pitch() { return {OctaveDetectorState::NoPitch, -1.0, 1e-10}; }

OctaveDetectorResult estimate(OctaveDetector& d, double hint) {
    const auto fill = static_cast<std::int64_t>(d.fill);
    // The longest lag searched grows with the history, so that each lag still has enough pairs
    // behind it. At a rate of 3150, a fill of 90 gives the smallest of 90 - 38 = 52, max_lag 145
    // and 60, so 52.
    const std::int64_t m = std::min({fill - static_cast<std::int64_t>(std::llround(0.012 * d.rate)), static_cast<std::int64_t>(d.max_lag), 2 * fill / 3});
    // A peak needs a neighbour on both sides, so three lags are the least that can be searched.
    if (m < 3) return no_pitch();
    auto& n = d.normalised;
    for (std::int64_t k = 1; k <= m; ++k) {
        const double denominator = d.energy_now[k - 1] + d.energy_lag[k - 1];
        // Twice the cross sum over both energies is 1 for a perfect repeat at this lag.
        // Near-silence gives 0 instead of a division by almost nothing, and the clamp removes
        // rounding drift left by the running sums. The curve is indexed by lag, the sums by lag
        // minus one.
        n[k] = denominator <= 1e-10 ? 0.0 : std::clamp(2.0 * d.cross[k - 1] / denominator, -1.0, 1.0);
    }
    std::size_t count = 0;
    double best = 0.0;
    for (std::int64_t a = 2; a <= m - 1; ++a) {
        if (!(n[a] >= kCandidateFloor && n[a - 1] < n[a] && n[a] > n[a + 1])) continue;
        // A parabola through the three points places the peak between lags. Values 0.8, 0.9, 0.86
        // give -0.03 / -0.14 = 0.214, so lag 30 becomes 30.214, and clarity rises to about 0.903.
        // The strict peak test above keeps the divisor below zero.
        const double delta = std::clamp((n[a - 1] - n[a + 1]) * 0.5 / (n[a - 1] - 2.0 * n[a] + n[a + 1]), -0.5, 0.5);
        const double clarity = std::min(1.0, n[a] - 0.25 * (n[a - 1] - n[a + 1]) * delta);
        d.candidates[count++] = {d.rate / (static_cast<double>(a) + delta), clarity};
        best = std::max(best, clarity);
    }
    const std::span<const OctaveCandidate> all(d.candidates.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& c = all[i];
        const double ratio = c.frequency / d.rate;
        // Takes the shortest lag whose clarity is close to the best, since multiples of the true
        // period peak almost as high and would read as lower octaves. The margin widens for high
        // frequencies, where few lags span a period: a ratio of 0.25 lowers the factor from 0.993
        // to about 0.958.
        if (c.clarity < (0.993 - std::min(0.05, 9.0 * ratio * ratio * ratio * ratio)) * best) continue;
        // Candidates come in lag order, so every later one lies below the chosen frequency while
        // the check wants one above a hint that is at or above it: the check never replaces the
        // choice. It is kept as the tracker's documented behaviour; reviving it would need the
        // octave node's hint (its tracking ceiling) to be rethought.
        if (hint >= c.frequency) {
            if (const auto replacement = octave_check(all.subspan(i + 1), hint, c.frequency, c.clarity))
                return {OctaveDetectorState::PitchFound, replacement->frequency, replacement->clarity};
        }
        return {OctaveDetectorState::PitchFound, c.frequency, c.clarity};
    }
    return no_pitch();
}

}  // namespace

std::optional<OctaveCandidate> octave_check(std::span<const OctaveCandidate> remaining, double hint,
                                            double chosen_frequency, double chosen_clarity) {
    for (const auto& c : remaining) {
        if (!(c.frequency > hint)) return std::nullopt;
        const double ratio = c.frequency / chosen_frequency;
        if (ratio >= 1.95 && std::abs(ratio - std::round(ratio)) < 0.05 && c.clarity >= 0.965 * chosen_clarity) return c;
    }
    return std::nullopt;
}

std::unique_ptr<OctaveDetector> new_octave_detector(float sample_rate) {
    auto d = std::make_unique<OctaveDetector>();
    const double fs = dsp::sanitize_sample_rate(sample_rate);
    // At 44100 this is 14, which gives a rate of 3150, a window of 113, a hop of 11 and a max_lag
    // of 145.
    d->decimation = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(fs / 3000.0)));
    d->rate = fs / static_cast<double>(d->decimation);
    d->window = static_cast<std::uint64_t>(std::llround(0.036 * d->rate));
    d->hop = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(0.0035 * d->rate)));
    d->max_lag = static_cast<std::uint64_t>(std::ceil(d->rate / 22.0)) + 1;
    // Staying at 0.28 of the reduced rate or less keeps the cutoff under half that rate, so the
    // low-pass also guards the decimation against aliasing.
    d->low_pass_hz = std::min(0.28 * d->rate, 920.0);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        d->high_pass[ch] = fft::new_svf(static_cast<float>(fs));
        fft::set_svf(d->high_pass[ch], kHighPassHz, kButterworthQ);
        for (std::size_t s = 0; s < 4; ++s) {
            d->low_pass[ch][s] = fft::new_svf(static_cast<float>(fs));
            fft::set_svf(d->low_pass[ch][s], d->low_pass_hz, kLowPassQ[s]);
        }
    }
    // The reset loads decimation_countdown from decimation, so it has to follow the setup above.
    reset_octave_detector(*d);
    return d;
}

void reset_octave_detector(OctaveDetector& d) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
        d.high_pass[ch].s1 = d.high_pass[ch].s2 = 0.0;
        for (auto& s : d.low_pass[ch]) s.s1 = s.s2 = 0.0;
    }
    d.ring = {};
    d.cross = {};
    d.energy_now = {};
    d.energy_lag = {};
    d.write_index = 0;
    d.fill = 0;
    d.decimation_countdown = d.decimation;
    d.hop_countdown = 1;
}

OctaveDetectorResult push_octave_detector(OctaveDetector& d, std::span<double, 2> frame, double hint) {
    // A non-finite sample becomes zero, because it would otherwise stay in the recursive filters
    // and the running sums. The caller's frame is overwritten with the filtered pair on every
    // call, including those that return without an estimate.
    const auto filtered = filter_frame(d, {std::isfinite(frame[0]) ? frame[0] : 0.0, std::isfinite(frame[1]) ? frame[1] : 0.0});
    frame[0] = filtered[0];
    frame[1] = filtered[1];
    if (--d.decimation_countdown > 0) return {};
    d.decimation_countdown = d.decimation;
    d.ring[d.write_index & kRingMask] = {frame[0], frame[1]};
    add_to_sums(d);
    if (--d.hop_countdown > 0) return {};
    d.hop_countdown = d.hop;
    return estimate(d, hint);
}

}  // namespace fx
