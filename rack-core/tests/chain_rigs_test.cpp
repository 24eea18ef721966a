// Every factory rig through a prepared chain at the common rates: a synthetic riff renders
// finite, under the guard's ceiling, identically after a second preparation and after a reset.
#include "rack/chain.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rack/factory_rigs.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers slow the rendering heavily, so their builds play 2 seconds, or 6.4 notes of the riff.
constexpr double kSeconds = 2.0;
#else
// At 0.3125 s a note this is 16 notes, two full passes of the riff.
constexpr double kSeconds = 5.0;
#endif
// Must not exceed kSeconds: the repeats take this much of the input and are compared with the
// start of the full render.
constexpr double kRepeatSeconds = 1.0;  // compared bit for bit after a second preparation and a reset

struct Stereo {
    std::vector<float> left, right;
};

// Plucked eighth notes of a low riff at 96 BPM: ten decaying harmonics per note and a short pick
// click, peaking near 0.6 like a hot guitar input.
std::vector<float> riff(double rate, double seconds) {
    // MIDI note numbers, where 69 is 440 Hz: 40 gives 440 * 2^(-29/12), about 82.4 Hz.
    constexpr int kNotes[] = {40, 43, 45, 40, 47, 45, 43, 38};
    const std::size_t frames = static_cast<std::size_t>(rate * seconds);
    // An eighth note at 96 BPM lasts 60 / 96 / 2 = 0.3125 s. The fraction of a frame is dropped,
    // so 44100 Hz gives 13781 frames.
    const std::size_t note_frames = static_cast<std::size_t>(rate * 0.3125);
    std::vector<float> out(frames);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t note = i / note_frames;
        const double t = static_cast<double>(i % note_frames) / rate;
        const double f = 440.0 * std::exp2((kNotes[note % 8] - 69) / 12.0);
        double v = 0.0;
        for (int k = 1; k <= 10; ++k) {
            // Keeps harmonics below the Nyquist frequency so that none alias. At 44100 Hz the
            // limit is 19845 Hz, far above the highest note's tenth harmonic near 1235 Hz.
            if (f * k > rate * 0.45) break;
            // Higher harmonics start weaker, by 1/k, and die faster: the first decays at 4.5 per
            // second, the tenth at 18.
            v += std::sin(2.0 * std::numbers::pi * f * k * t) * std::exp(-t * (3.0 + 1.5 * k)) / k;
        }
        // Unsigned arithmetic wraps at 2^32 by definition, and the fixed seed gives the same
        // clicks on every call.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^23 lie in [0, 2), so the click is noise within ±0.2
        // during the first 2 ms of a note.
        const double click = t < 0.002 ? (static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * 0.2 : 0.0;
        out[i] = static_cast<float>(0.32 * v + click);
    }
    return out;
}

// Plays the first `frames` samples of the input, which must hold at least that many, on both
// channels. Processing is in place, so it works on copies and the input can be used again. The
// chain's state is not reset first: a render continues from whatever the chain played before.
Stereo render(rack::PreparedChain& chain, const std::vector<float>& input, std::size_t frames) {
    Stereo s{{input.begin(), input.begin() + static_cast<std::ptrdiff_t>(frames)}, {}};
    s.right = s.left;
    for (std::size_t start = 0; start < frames; start += 1024) {
        // The last block may be short: 5 s at 44100 Hz is 215 full blocks and 340 frames.
        const std::size_t n = std::min<std::size_t>(1024, frames - start);
        rack::process_rack_chain(chain, std::span(s.left).subspan(start, n), std::span(s.right).subspan(start, n));
    }
    return s;
}

// Passes over NaN, since comparing with it is false, so samples must be checked for finiteness
// first.
float sample_peak(const Stereo& s) {
    float p = 0.0f;
    for (const auto* channel : {&s.left, &s.right})
        for (float v : *channel) p = std::max(p, std::abs(v));
    return p;
}

// The 16x oversampled peak by Kaiser-windowed sinc interpolation (48 taps each side), evaluated
// between the samples where the signal comes within 3 dB of `near`.
double oversampled_peak(const std::vector<float>& x, double near) {
    constexpr int kHalf = 48;
    constexpr int kFactor = 16;
    // The modified Bessel function of order zero by its power series, each term being the previous
    // one times (v / 2k)^2.
    const auto bessel_i0 = [](double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 30; ++k) {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    constexpr double kBeta = 9.0;
    // One row of 96 weights for each phase. Row 0 stays zero and unread, because phase 0 is the
    // sample itself.
    std::vector<double> kernel(static_cast<std::size_t>(kFactor) * 2 * kHalf);
    for (int phase = 1; phase < kFactor; ++phase) {
        for (int tap = -kHalf + 1; tap <= kHalf; ++tap) {
            // Phases start at 1, so the distance is never zero and the sinc below never divides by
            // zero. Halfway between samples, tap 1 is at 0.5 and has a sinc of about 0.637.
            const double d = tap - static_cast<double>(phase) / kFactor;  // distance from the point
            const double w = bessel_i0(kBeta * std::sqrt(std::max(0.0, 1.0 - (d / kHalf) * (d / kHalf)))) / bessel_i0(kBeta);
            // Taps -47 to 48 map to columns 0 to 95; the lookup below must use the same formula.
            kernel[static_cast<std::size_t>(phase * 2 * kHalf + tap + kHalf - 1)] =
                std::sin(std::numbers::pi * d) / (std::numbers::pi * d) * w;
        }
    }
    const double threshold = near * std::pow(10.0, -3.0 / 20.0);
    double peak = 0.0;
    // Written as i + 1 < size because size - 1 would wrap around on an empty signal.
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        peak = std::max(peak, static_cast<double>(std::abs(x[i])));
        // Saves 15 * 96 multiplications for each gap between two quiet samples. A peak between
        // samples is therefore found only beside a sample within 3 dB of `near`.
        if (std::max(std::abs(x[i]), std::abs(x[i + 1])) < threshold) continue;
        for (int phase = 1; phase < kFactor; ++phase) {
            double v = 0.0;
            for (int tap = -kHalf + 1; tap <= kHalf; ++tap) {
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) + tap;
                // The signal counts as zero beyond its ends. The index is signed because it starts
                // at -47 for the first sample.
                if (at < 0 || at >= static_cast<std::ptrdiff_t>(x.size())) continue;
                v += x[static_cast<std::size_t>(at)] * kernel[static_cast<std::size_t>(phase * 2 * kHalf + tap + kHalf - 1)];
            }
            peak = std::max(peak, std::abs(v));
        }
    }
    return peak;
}

// `rig` is a row of the factory table, or the table's size for the default rig; `rate` is in Hz.
struct RigCase {
    std::size_t rig;
    unsigned rate;
};

class FactoryRigChain : public testing::TestWithParam<RigCase> {};

// The first full render is the reference for both repeats. The reset is applied to the chain that
// has just played it, so leftover tails or filter states would show up as differing samples.
TEST_P(FactoryRigChain, RendersFiniteUnderTheCeilingAndRepeats) {
    // The table's 47 rigs, then the default rig, which is the default state.
    const auto table = rack::factory_rig_table();
    // This index is one past the table, so the table must not be read when it is set.
    const bool is_default = GetParam().rig == table.size();
    const unsigned rate = GetParam().rate;
    SCOPED_TRACE((is_default ? std::string("default rig") : std::string(table[GetParam().rig].name)) + " at " +
                 std::to_string(rate));
    const rack::RackState state = is_default ? rack::default_rack_state() : rack::build_rig_state(table[GetParam().rig]);
    const std::vector<float> input = riff(rate, kSeconds);
    const std::size_t repeat = static_cast<std::size_t>(rate * kRepeatSeconds);

    rack::PreparedChain chain = rack::prepare_rack_chain(state, rate);
    const Stereo out = render(chain, input, input.size());
    for (const auto* channel : {&out.left, &out.right})
        ASSERT_TRUE(std::ranges::all_of(*channel, [](float v) { return std::isfinite(v); }));
    const float ceiling = std::pow(10.0f, state.master.guard.ceiling_db / 20.0f);
    // The ceiling is promised only while the limiter is on, so a rig without it ends the test
    // here.
    ASSERT_TRUE(state.master.limiter);
    // The small relative margin covers rounding in the conversion from dB.
    EXPECT_LE(sample_peak(out), ceiling * (1.0f + 1e-6f));
    // A silent chain would pass the other checks, so some output is required.
    EXPECT_GT(sample_peak(out), 0.01f);

    rack::PreparedChain again = rack::prepare_rack_chain(state, rate);
    const Stereo second = render(again, input, repeat);
    EXPECT_TRUE(std::equal(second.left.begin(), second.left.end(), out.left.begin()));
    EXPECT_TRUE(std::equal(second.right.begin(), second.right.end(), out.right.begin()));

    rack::reset_rack_chain(chain);
    const Stereo after_reset = render(chain, input, repeat);
    EXPECT_TRUE(std::equal(after_reset.left.begin(), after_reset.left.end(), out.left.begin()));
    EXPECT_TRUE(std::equal(after_reset.right.begin(), after_reset.right.end(), out.right.begin()));

    // Samples can stay under the ceiling while the waveform between them rises above it. This mode
    // is therefore measured with the oversampled peak, on a copy that changes nothing else in the
    // rig.
    rack::RackState true_peak = state;
    true_peak.master.guard.mode = fx::PeakGuardMode::TruePeak;
    rack::PreparedChain limited = rack::prepare_rack_chain(true_peak, rate);
    const Stereo tp = render(limited, input, input.size());
    // The extra 0.05 dB allows about 0.6 % over the ceiling.
    const double limit_db = state.master.guard.ceiling_db + 0.05;
    for (const auto* channel : {&tp.left, &tp.right})
        EXPECT_LE(20.0 * std::log10(oversampled_peak(*channel, ceiling)), limit_db);
}

std::vector<RigCase> all_cases() {
    std::vector<RigCase> cases;
    // Runs up to and including the table's size, which adds the default rig.
    for (std::size_t rig = 0; rig <= rack::factory_rig_table().size(); ++rig)
        for (unsigned rate : {44100u, 48000u, 96000u}) cases.push_back({rig, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllRigs, FactoryRigChain, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<RigCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so the rig appears by number, as in "rig47_96000", and its real
                             // name is left to the trace.
                             return "rig" + std::to_string(info.param.rig) + "_" + std::to_string(info.param.rate);
                         });

// Fails when the table grows or shrinks, as 47 rows and the default rig at three rates make 144
// cases.
TEST(FactoryRigChain, AllFortyEightRigsAreCovered) { EXPECT_EQ(all_cases().size(), 48u * 3u); }

}  // namespace
