#include "fx/spatial/rotary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "fx/library_float.hpp"
#include "fx/one_pole.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

enum Param : std::size_t {
    kMode, kBalance, kDoppler, kMix, kHornSlow, kHornFast, kHornAccel, kHornDecel,
    kDrumSlow, kDrumFast, kDrumAccel, kDrumDecel, kCrossover, kMicDistance, kMicAngle, kDirectivity, kHighCut, kWetTrim,
};

constexpr double kSpeedOfSound = 343.0;  // m/s
constexpr std::size_t kDrum = 0, kHorn = 1;


// The gap to the target speed shrinks tenfold in `ms` milliseconds.
double speed_coeff(double ms, double fs) { return 1.0 - std::exp(-1000.0 * std::numbers::ln10 / (fs * ms)); }

double target_speed(double mode, double slow, double fast) {
    const double m = std::round(mode);
    if (m == 1.0) return fast;
    if (m == 2.0) return 0.0;
    return slow;  // 0 and anything else
}

void apply_rotor(Rotor& rotor, const ParameterBlock<kRotaryParameters>& next, const ParameterBlock<kRotaryParameters>& old,
                 std::size_t slow) {
    const std::size_t fast = slow + 1, accel = slow + 2, decel = slow + 3;
    rotor.target_speed = target_speed(next[kMode], next[slow], next[fast]);
    if (next[accel] != old[accel] || next[decel] != old[decel]) {
        rotor.accel_ms = next[accel];
        rotor.decel_ms = next[decel];
        rotor.accel_stale = rotor.decel_stale = true;
    }
}

void apply_block(RotarySpeaker& node, const ParameterBlock<kRotaryParameters>& next) {
    const auto& old = node.values;
    const double fs = node.sample_rate;
    apply_rotor(node.rotors[kDrum], next, old, kDrumSlow);
    apply_rotor(node.rotors[kHorn], next, old, kHornSlow);
    if (next[kCrossover] != old[kCrossover]) {
        set_crossover_frequency(node.channels[0].crossover, next[kCrossover]);
        copy_crossover_design(node.channels[0].crossover, node.channels[1].crossover);
    }
    if (next[kMicAngle] != old[kMicAngle]) {
        const double g = next[kMicAngle] * std::numbers::pi / 180.0 / 2.0;
        node.mics = {{{std::cos(g), -std::sin(g)}, {std::cos(g), std::sin(g)}}};
    }
    if (next[kHighCut] != old[kHighCut]) node.cabinet_coeff = exact_3db_lowpass_coefficient(next[kHighCut], fs);
    if (next[kWetTrim] != old[kWetTrim]) node.wet_gain = db_gain_float(next[kWetTrim]);
    node.values = next;
}

// cos and sin of a rotor angle (|x| <= 2.5 pi) without the library's per-call cost: a Cody-Waite
// reduction to [-pi/4, pi/4] and the classic minimax kernels, good to a few double ulps.
struct CosSin {
    double c;
    double s;
};
[[gnu::always_inline]] inline CosSin rotor_cos_sin(double x) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kHalfPiHigh = 1.57079632673412561417e+00;  // 33 bits: n * kHalfPiHigh is exact
    constexpr double kHalfPiLow = 6.07710050650619224932e-11;
    const double y = x * kTwoOverPi;
    const auto n = static_cast<std::int64_t>(y + (y >= 0.0 ? 0.5 : -0.5));  // truncation: no rounding-mode dependence
    const double nd = static_cast<double>(n);
    const double r = (x - nd * kHalfPiHigh) - nd * kHalfPiLow;
    const double z = r * r;
    const double sin_poly =
        -1.66666666666666324348e-01 +
        z * (8.33333333332248946124e-03 +
             z * (-1.98412698298579493134e-04 +
                  z * (2.75573137070700676789e-06 + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10))));
    const double sin_r = r + r * z * sin_poly;
    const double cos_tail =
        z * z *
        (4.16666666666666019037e-02 +
         z * (-1.38888888888741095749e-03 +
              z * (2.48015872894767294178e-05 +
                   z * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double half_z = 0.5 * z, w = 1.0 - half_z;
    const double cos_r = w + (((1.0 - w) - half_z) + cos_tail);
    switch (n & 3) {
        case 0: return {cos_r, sin_r};
        case 1: return {-sin_r, cos_r};
        case 2: return {-cos_r, -sin_r};
        default: return {sin_r, -cos_r};
    }
}

// The float the library's cos or sin rounds to, from an estimate within a few double ulps: near
// zero the reduction's absolute error counts, so small values are left to the library.
template <typename Library>
[[gnu::always_inline]] inline float rotor_float(double v, Library library) {
    return std::abs(v) >= 0x1p-10 ? library_float(v, library) : static_cast<float>(library());
}

void step_rotor(Rotor& rotor, HistoryBuffer& cos_ring, HistoryBuffer& sin_ring, double fs) {
    const double gap = rotor.target_speed - rotor.speed;
    if (std::abs(gap) >= 1e-8) {
        const bool up = rotor.target_speed > rotor.speed;
        if (up && rotor.accel_stale) {
            rotor.accel_coeff = speed_coeff(rotor.accel_ms, fs);
            rotor.accel_stale = false;
        } else if (!up && rotor.decel_stale) {
            rotor.decel_coeff = speed_coeff(rotor.decel_ms, fs);
            rotor.decel_stale = false;
        }
        rotor.speed += gap * (up ? rotor.accel_coeff : rotor.decel_coeff);
    } else {
        rotor.speed = rotor.target_speed;
    }
    const double angle = (rotor.phase + rotor.phase_offset) * rotor.direction;
    rotor.phase += rotor.speed / fs;
    if (rotor.phase >= 1.0) rotor.phase -= 1.0;
    // The rings hold exactly the floats of the library's cos and sin; two library calls a frame
    // cost a fifth of the engine.
    const auto [c, s] = rotor_cos_sin(angle);
    push_history_sample(cos_ring, flush_subnormal(rotor_float(c, [&] { return std::cos(angle); })));
    push_history_sample(sin_ring, flush_subnormal(rotor_float(s, [&] { return std::sin(angle); })));
}

// Where a rotor is heard from one microphone: its retarded position (the rotor's angle when the
// sound now arriving left it), found in three passes from the distance at the microphone.
struct RotorPath {
    double tau;   // delay, samples
    double p;     // cosine between the rotor's direction and the microphone's
    double dist;  // m
};

// The rotor's (cos, sin) at `tau` + 1, as read_history_linear_after reads each ring. A rotor's
// two rings are pushed and cleared together, so one index serves both.
[[gnu::always_inline]] inline std::pair<double, double> read_angle(const HistoryBuffer& cos_ring, const HistoryBuffer& sin_ring, double tau) {
    const double shifted = tau + 1.0;
    const auto whole = static_cast<std::int64_t>(shifted);
    const auto k = static_cast<std::uint64_t>(whole);
    const float fraction = static_cast<float>(shifted - static_cast<double>(whole));
    const std::uint64_t w = cos_ring.write_pos, n = cos_ring.length;
    const std::uint64_t at = k > w ? w + n - k : w - k;
    const std::uint64_t next = (at == 0 ? n : at) - 1;  // delay k + 1: one slot back, wrapping
    const float c0 = cos_ring.samples[at], c1 = cos_ring.samples[next];
    const float s0 = sin_ring.samples[at], s1 = sin_ring.samples[next];
    return {c0 + (c1 - c0) * fraction, s0 + (s1 - s0) * fraction};
}

// The four paths (left drum, left horn, right drum, right horn) side by side: their three-pass
// chains are independent, so the processor can overlap them. The first pass starts every path
// at the same delay, so each rotor's angle is read once for both microphones.
std::array<RotorPath, 4> trace_paths(const RotarySpeaker& node, double distance, double spm) {
    const double start = distance * spm;
    const std::array<std::pair<double, double>, 2> first = {read_angle(node.angles[0], node.angles[1], start),
                                                            read_angle(node.angles[2], node.angles[3], start)};
    std::array<RotorPath, 4> paths;
    paths.fill({start, 0.0, distance});
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t rotor = j % 2, ch = j / 2;
            const double r = node.rotors[rotor].radius;
            const auto& mic = node.mics[ch];
            RotorPath& path = paths[j];
            const auto [c, s] =
                pass == 0 ? first[rotor] : read_angle(node.angles[2 * rotor], node.angles[2 * rotor + 1], path.tau);
            path.p = dsp::clamp_ordered(c * mic[0] + s * mic[1], -1.0, 1.0);
            path.dist = std::sqrt(distance * distance + r * r - 2.0 * distance * r * path.p);
            path.tau = path.dist * spm;
        }
    }
    return paths;
}

// One band of one channel heard along its path: the directivity gain and the band read at the
// Doppler-shifted delay, scaled by distance.
double heard_band(const Rotor& rotor, const RotorPath& path, HistoryBuffer& band_ring, float band, double distance,
                  double base, double doppler, double directivity, double level) {
    const double facing = ((distance * path.p - rotor.radius) / path.dist + 1.0) / 2.0;
    const double gain = rotor.directivity_floor + (1.0 - rotor.directivity_floor) * facing * facing;
    const double read = read_history_cubic(band_ring, base + doppler * (path.tau - base)).first;
    push_history_sample(band_ring, flush_subnormal(band));
    return read * (1.0 + directivity * (gain - 1.0)) * level * (base / path.tau);
}

void clear_state(RotarySpeaker& node) {
    for (auto& ring : node.bands) clear_history(ring);
    for (auto& ring : node.angles) clear_history(ring);
    for (auto& c : node.channels) {
        reset_crossover(c.crossover);
        c.cabinet_state = 0.0f;
    }
    for (auto& rotor : node.rotors) rotor.phase = 0.0;
}

}  // namespace

RotarySpeaker new_rotary_speaker(float sample_rate, const HistoryPlan& plan, std::span<const double> values) {
    const float fs = dsp::sanitize_sample_rate(sample_rate);
    const auto needed = static_cast<std::uint64_t>(std::ceil(7.49271137026239 * fs * 0.001)) + 3;
    support::require_invariant(plan.rings.size() == 4 && std::all_of(plan.rings.begin(), plan.rings.end(),
                                                                      [&](const auto& ring) { return ring.length >= needed; }),
                               "rotary rings hold the farthest microphone at the sample rate");
    // A rotor's cos and sin rings are read at one index.
    support::require_invariant(std::all_of(plan.rings.begin(), plan.rings.end(),
                                           [&](const auto& ring) { return ring.length == plan.rings[0].length; }),
                               "rotary rings have one length");
    RotarySpeaker node;
    node.bands = new_history_bank<4>(plan);
    node.angles = new_history_bank<4>(plan);
    for (auto& c : node.channels) c.crossover = new_crossover(fs);
    node.sample_rate = fs;
    node.rotors[kDrum] = {.radius = 0.14, .directivity_floor = 0.62, .direction = -2.0 * std::numbers::pi, .phase_offset = 0.25};
    node.rotors[kHorn] = {.radius = 0.17, .directivity_floor = 0.24, .direction = 2.0 * std::numbers::pi, .phase_offset = 0.0};
    node.values.fill(std::numeric_limits<double>::quiet_NaN());
    apply_block(node, initial_parameter_block<kRotaryParameters>(NodeKindCode::RotarySpeaker, values, "rotary speaker"));
    clear_state(node);
    return node;
}

void configure_rotary_speaker(RotarySpeaker& node, const ParameterBlock<kRotaryParameters>& values) {
    if (same_parameter_block(values, node.values)) return;  // the graph hands over an unchanged block every frame
    apply_block(node, sanitize_parameter_block(NodeKindCode::RotarySpeaker, values, node.values));
}

void reset_rotary_speaker(RotarySpeaker& node) {
    clear_state(node);
    for (auto& rotor : node.rotors) rotor.speed = rotor.target_speed;
}

std::pair<float, float> process_rotary_frame(RotarySpeaker& node, float left, float right) {
    const auto& v = node.values;
    const double fs = node.sample_rate;
    step_rotor(node.rotors[kDrum], node.angles[0], node.angles[1], fs);
    step_rotor(node.rotors[kHorn], node.angles[2], node.angles[3], fs);

    const double spm = fs / kSpeedOfSound;  // samples per metre
    const double distance = v[kMicDistance];
    const double base = distance * spm;
    const auto paths = trace_paths(node, distance, spm);
    const std::array<double, 2> levels = {1.0 - std::max(v[kBalance], 0.0), 1.0 + std::min(v[kBalance], 0.0)};
    const std::array<float, 2> in = {left, right};
    std::array<float, 2> out{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        RotaryChannel& channel = node.channels[ch];
        const auto [low, high] = split_crossover(channel.crossover, in[ch]);
        const std::array<float, 2> bands = {static_cast<float>(low), static_cast<float>(high)};
        double wet = 0.0;
        for (std::size_t rotor = 0; rotor < 2; ++rotor) {
            wet += heard_band(node.rotors[rotor], paths[2 * ch + rotor], node.bands[2 * ch + rotor], bands[rotor],
                              distance, base, v[kDoppler], v[kDirectivity], levels[rotor]);
        }
        channel.cabinet_state =
            flush_subnormal(channel.cabinet_state + node.cabinet_coeff * (static_cast<float>(wet) - channel.cabinet_state));
        out[ch] = channel.cabinet_state * node.wet_gain;
    }
    const double mix = v[kMix];
    if (mix == 0.0) return {left, right};
    return {static_cast<float>(left * (1.0 - mix) + out[0] * mix), static_cast<float>(right * (1.0 - mix) + out[1] * mix)};
}

}  // namespace fx
