// Runs each studio or tone engine over seeded noise with its value block at rest, drifting, or
// drifting with occasional jumps and NaN values, and folds every output sample's bits into an
// FNV-1a hash.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <random>
#include <string_view>
#include <utility>

#include "fx/dynamics/dynamic_eq.hpp"
#include "fx/gate/expander.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/tone_nodes.hpp"
#include "fx/modulation/stereo_motion.hpp"
#include "fx/spatial/pattern.hpp"
#include "fx/spatial/phaser.hpp"
#include "fx/spatial/room.hpp"
#include "fx/spatial/rotary.hpp"
#include "fx/tremolo/harmonic.hpp"
#include "support/fnv1a.hpp"

namespace studio_fingerprint {

// The sample's four bytes, lowest first, into the hash.
inline void fold(support::Fnv1a64& h, float x) {
    // Copies the bits rather than comparing values, so 0.0 and -0.0, or two different NaNs, give
    // different hashes.
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Shifting fixes the byte order whatever the machine's own: 1.0f, bits 0x3f800000, adds 00,
    // 00, 80, 3f.
    for (int i = 0; i < 4; ++i) h.add_byte(static_cast<unsigned char>(bits >> (8 * i)));
}

// Produces one value block per frame for run(). It has its own random generator, apart from the
// noise, and the order and number of its draws are part of every pinned hash for styles 1 and 2:
// one draw added, dropped or moved shifts all later blocks.
template <std::size_t N>
struct Walk {
    std::array<double, N> v{}, lo{}, hi{};
    std::mt19937_64 rng;
    int style;
    Walk(fx::NodeKindCode code, int style_, std::uint64_t seed) : rng(seed), style(style_) {
        // The catalogue must have at least N rows for this code, since the loop reads N without a
        // check.
        const auto rows = fx::catalogue_rows(static_cast<std::uint8_t>(code));
        for (std::size_t i = 0; i < N; ++i) {
            v[i] = rows[i].default_value;
            lo[i] = rows[i].min;
            hi[i] = rows[i].max;
        }
    }
    std::array<double, N> next() {
        // Style 0 returns before any draw, so the block stays at the defaults for the whole run.
        if (style == 0) return v;
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t i = 0; i < N; ++i) {
            const double span = hi[i] - lo[i];
            // A step is at most 0.05 percent of the range: a control spanning 1000 moves by no
            // more than 0.5 per frame.
            v[i] += u(rng) * span * 0.0005;
            // The style test comes first, so style 1 makes no draw here and the two styles follow
            // different paths from the same seed. A value jumps about once in 20000 frames, or
            // three times in a run of 60000. The target lies between -0.1 and 1.1 of the range, so
            // it can fall outside the limits.
            if (style == 2 && rng() % 20000 == 0) v[i] = lo[i] + (u(rng) * 0.6 + 0.5) * span;
            // Lets a value go 5 percent past either limit, so a range of 0 to 100 runs from -5 to
            // 105 and the engines also get values outside their declared range.
            v[i] = std::clamp(v[i], lo[i] - 0.05 * span, hi[i] + 0.05 * span);
        }
        // The NaN goes into a copy and lasts one frame. Written into v it would stay, since
        // neither the addition nor the clamp turns a NaN back into a number.
        auto out = v;
        if (style == 2 && rng() % 5000 == 0) out[rng() % N] = std::numeric_limits<double>::quiet_NaN();
        return out;
    }
};

template <std::size_t N, class Node, class Configure, class Process>
std::uint64_t run(fx::NodeKindCode code, Node& node, Configure configure, Process process, int style, int frames) {
    // Seeded by kind, so an engine gets the same walk at both rates, while the noise below uses
    // seed 7 for every engine.
    Walk<N> walk(code, style, 1000 + static_cast<std::uint64_t>(code));
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    // The pinned fingerprints were taken from this start value, not FNV-1a's usual offset.
    support::Fnv1a64 h{1469598103934665603ull};
    for (int i = 0; i < frames; ++i) {
        // Configures before every frame, even at rest, so the cost-saving paths for an unchanged
        // block are run as well.
        configure(node, walk.next());
        // Declarators are evaluated in order, so left always takes the first draw. As two
        // arguments of one call the order would be open.
        float a = noise(rng), b = noise(rng);
        // Covers frames 15001 to 19999 of each 20000. The channels drop by different amounts, 40
        // and 60 dB, so linked detectors see unequal levels.
        if (i % 20000 > 15000) {  // quiet stretches let gates close and envelopes fall
            a *= 0.01f;
            b *= 0.001f;
        }
        // The fourth of every five 7000-frame stretches runs at 97: frames 21000 to 27999, then
        // again from 56000. The tempo thus changes in mid-run, both ways.
        const double tempo = (i / 7000) % 5 == 3 ? 97.0 : 120.0;
        const auto [l, r] = process(node, a, b, tempo);
        // Left before right; the hash depends on the order.
        fold(h, static_cast<float>(l));
        fold(h, static_cast<float>(r));
    }
    return h.value;
}

template <std::size_t N>
std::array<double, N> defaults(fx::NodeKindCode code) {
    // Borrows the constructor's catalogue lookup. Style and seed do not matter, as next() is never
    // called.
    return Walk<N>(code, 0, 0).v;
}

// A tone engine through its graph adapter, as the runtime drives it.
template <typename Engine>
std::uint64_t tone_fingerprint(fx::NodeKindCode code, float fs, int style, int frames) {
    constexpr std::size_t n = fx::kToneNodeValues<Engine>;
    auto node = fx::new_tone_node<Engine>(fs, defaults<n>(code));
    // The adapter's frame function takes no tempo, so the wrapper drops it.
    return run<n>(
        code, *node, [](Engine& e, const std::array<double, n>& v) { fx::apply_tone_node_values(e, v); },
        [](Engine& e, float a, float b, double) { return fx::process_tone_node_frame(e, a, b); }, style, frames);
}

inline std::uint64_t fingerprint(std::string_view engine, float fs, int style, int frames) {
    using C = fx::NodeKindCode;
    if (engine == "envelope filter") return tone_fingerprint<fx::EnvelopeFilter>(C::EnvelopeFilter, fs, style, frames);
    if (engine == "multiband compressor") {
        return tone_fingerprint<fx::MultibandCompressor>(C::MultibandCompressor, fs, style, frames);
    }
    // The engine's name and its catalogue code differ here: the code is HarmonicDrive.
    if (engine == "multiband drive") return tone_fingerprint<fx::MultibandDrive>(C::HarmonicDrive, fs, style, frames);
    if (engine == "saturation") return tone_fingerprint<fx::SaturationNode>(C::Saturation, fs, style, frames);
    if (engine == "octave") return tone_fingerprint<fx::OctaveNode>(C::Octave, fs, style, frames);
    if (engine == "de-esser") return tone_fingerprint<fx::DeEsser>(C::DeEsser, fs, style, frames);
    if (engine == "transient shaper") return tone_fingerprint<fx::TransientShaper>(C::TransientShaper, fs, style, frames);
    if (engine == "stereo motion" || engine == "auto-pan") {
        // Mode and code must be chosen together: the mode selects the engine's behaviour, the code
        // its defaults, ranges and walk seed.
        const auto mode = engine == "auto-pan" ? fx::kMotionAutoPan : fx::kMotionTremolo;
        const auto code = engine == "auto-pan" ? C::StereoMotionAutoPan : C::StereoMotionTremolo;
        auto n = fx::new_stereo_motion(fs, mode, defaults<fx::kStereoMotionParameters>(code));
        return run<fx::kStereoMotionParameters>(code, n, fx::configure_stereo_motion, fx::process_stereo_motion_frame,
                                                style, frames);
    }
    if (engine == "harmonic tremolo") {
        auto n = fx::new_harmonic_tremolo(fs, defaults<fx::kHarmonicTremoloParameters>(C::HarmonicTremolo));
        return run<fx::kHarmonicTremoloParameters>(C::HarmonicTremolo, n, fx::configure_harmonic_tremolo,
                                                   fx::process_harmonic_tremolo_frame, style, frames);
    }
    if (engine == "stereo phaser") {
        auto n = fx::new_stereo_phaser(fs, defaults<fx::kStereoPhaserParameters>(C::StereoPhaser));
        return run<fx::kStereoPhaserParameters>(C::StereoPhaser, n, fx::configure_stereo_phaser,
                                                fx::process_stereo_phaser_frame, style, frames);
    }
    if (engine == "rotary speaker") {
        auto n = fx::new_rotary_speaker(fs, *fx::plan_rotary_storage(fs), defaults<fx::kRotaryParameters>(C::RotarySpeaker));
        return run<fx::kRotaryParameters>(
            C::RotarySpeaker, n, fx::configure_rotary_speaker,
            [](auto& x, float a, float b, double) { return fx::process_rotary_frame(x, a, b); }, style, frames);
    }
    if (engine == "expander") {
        // Built in mode 2 only, so the expander hashes speak for that mode.
        auto n = fx::new_stereo_expander(fs, 2, defaults<fx::kStereoExpanderParameters>(C::Expander));
        return run<fx::kStereoExpanderParameters>(
            C::Expander, n, fx::configure_stereo_expander,
            [](auto& x, float a, float b, double) { return fx::process_stereo_expander_frame(x, a, b); }, style, frames);
    }
    if (engine == "dynamic EQ") {
        auto n = fx::new_dynamic_eq(fs, defaults<fx::kDynamicEqParameters>(C::DynamicEq));
        return run<fx::kDynamicEqParameters>(
            C::DynamicEq, n, fx::configure_dynamic_eq,
            [](auto& x, float a, float b, double) { return fx::process_dynamic_eq_frame(x, a, b); }, style, frames);
    }
    if (engine == "room" || engine == "acoustic room") {
        const auto plan = *fx::plan_room_storage(fs);
        // Generic in the node type, because the two rooms are different records with the same
        // frame function name.
        const auto process = [](auto& x, float a, float b, double) { return fx::process_room_frame(x, a, b); };
        if (engine == "room") {
            auto n = fx::new_room_reverb(plan, defaults<fx::kRoomParameters>(C::Room));
            return run<fx::kRoomParameters>(C::Room, n, fx::configure_room_reverb, process, style, frames);
        }
        auto n = fx::new_acoustic_room(plan, defaults<fx::kAcousticRoomParameters>(C::AcousticRoom));
        return run<fx::kAcousticRoomParameters>(C::AcousticRoom, n, fx::configure_acoustic_room, process, style, frames);
    }
    // Reached by "pattern delay" and by any name not matched above.
    auto n = fx::new_pattern_delay(*fx::pattern_delay_storage(fs), defaults<fx::kPatternDelayParameters>(C::PatternDelay));
    return run<fx::kPatternDelayParameters>(
        C::PatternDelay, n, fx::configure_pattern_delay,
        [](auto& x, float a, float b, double t) {
            const auto [l, r] = fx::process_pattern_delay_frame(x, a, b, t);
            return std::pair{static_cast<float>(l), static_cast<float>(r)};
        },
        style, frames);
}

}  // namespace studio_fingerprint
