// One face for the studio engines in tests: build from (sample rate, values in descriptor
// order), configure, reset, process one frame. Lets the shared contract run over every engine.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fx/dynamics/dynamic_eq.hpp"
#include "fx/gate/expander.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/modulation/stereo_motion.hpp"
#include "fx/spatial/pattern.hpp"
#include "fx/spatial/phaser.hpp"
#include "fx/spatial/rotary.hpp"
#include "fx/tremolo/harmonic.hpp"

namespace fx_test {

// Hides each engine's own record type behind three functions, so a test can hold any of them in
// the same way. all_engine_kinds() lists the engines; a row's make function calls the matching
// constructor and hands the record to wrap(), which binds it to its process, configure and reset
// functions. The three closures own the record jointly, so copying an Engine gives a second handle
// on the same state, not a second engine. Engines that follow a tempo are run at a fixed 120.0.
// Constructors get the caller's span as it is, while configure first copies it into a fixed-size
// array.
struct Engine {
    std::function<std::pair<float, float>(float, float)> frame;
    std::function<void()> reset;
    // The span must hold at least as many values as the engine has parameters, in descriptor
    // order; see block_of.
    std::function<void(std::span<const double>)> configure;
};

// A row of the table that the shared tests loop over. The code picks the catalogue rows and need
// not be unique: the four expander modes share one.
struct EngineKind {
    std::string name;
    fx::NodeKindCode code;
    // Passes on whatever the constructor throws, which is how a block of the wrong length is seen
    // by a test.
    std::function<Engine(float, std::span<const double>)> make;
    std::optional<std::size_t> mix;  // position of the dry/wet control
    // In frames. Only the expander rows set it; the others keep 0, so their dry signal is expected
    // in the same frame.
    std::uint64_t latency = 0;
};

inline std::vector<double> default_values(fx::NodeKindCode code) {
    std::vector<double> values;
    // A value's index is its row's place in the catalogue, which is what the mix positions and the
    // index overrides in tests rely on.
    for (const auto& row : fx::catalogue_rows(static_cast<std::uint8_t>(code))) values.push_back(row.default_value);
    return values;
}

// Copies exactly N values whatever the span's length, so the caller must supply at least N, and
// further ones are ignored. The length check belongs to the constructors, which see the whole
// span.
template <std::size_t N>
std::array<double, N> block_of(std::span<const double> values) {
    std::array<double, N> block{};
    std::copy_n(values.begin(), N, block.begin());
    return block;
}

// Wraps an engine record and its four operations; the record lives on the heap once, so calls
// through the returned functions never allocate.
template <std::size_t N, typename Node, typename Process, typename Configure, typename Reset>
Engine wrap(Node&& node, Process process, Configure configure, Reset reset) {
    // The decay gives the plain record type even if Node is deduced as a reference, and the record
    // is moved, so a caller must not use its own afterwards.
    auto shared = std::make_shared<std::decay_t<Node>>(std::move(node));
    return {[shared, process](float l, float r) { return process(*shared, l, r); },
            [shared, reset] { reset(*shared); },
            [shared, configure](std::span<const double> v) { configure(*shared, block_of<N>(v)); }};
}

inline Engine make_motion(float fs, std::uint8_t mode, std::span<const double> v) {
    return wrap<fx::kStereoMotionParameters>(
        fx::new_stereo_motion(fs, mode, v),
        [](fx::StereoMotion& n, float l, float r) { return fx::process_stereo_motion_frame(n, l, r, 120.0); },
        fx::configure_stereo_motion, fx::reset_stereo_motion);
}

inline Engine make_expander(float fs, std::uint8_t mode, std::span<const double> v) {
    // The process function takes no tempo, so it can be bound directly.
    return wrap<fx::kStereoExpanderParameters>(fx::new_stereo_expander(fs, mode, v), fx::process_stereo_expander_frame,
                                               fx::configure_stereo_expander, fx::reset_stereo_expander);
}

inline std::vector<EngineKind> all_engine_kinds() {
    using fx::NodeKindCode;
    // The number closing each row is the index of its mix control: 5 for both motion kinds, 0 for
    // the pattern delay.
    std::vector<EngineKind> kinds = {
        {"tremolo", NodeKindCode::StereoMotionTremolo,
         [](float fs, std::span<const double> v) { return make_motion(fs, fx::kMotionTremolo, v); }, 5},
        {"auto-pan", NodeKindCode::StereoMotionAutoPan,
         [](float fs, std::span<const double> v) { return make_motion(fs, fx::kMotionAutoPan, v); }, 5},
        {"harmonic tremolo", NodeKindCode::HarmonicTremolo,
         [](float fs, std::span<const double> v) {
             return wrap<fx::kHarmonicTremoloParameters>(
                 fx::new_harmonic_tremolo(fs, v),
                 [](fx::HarmonicTremolo& n, float l, float r) { return fx::process_harmonic_tremolo_frame(n, l, r, 120.0); },
                 fx::configure_harmonic_tremolo, fx::reset_harmonic_tremolo);
         },
         3},
        {"stereo phaser", NodeKindCode::StereoPhaser,
         [](float fs, std::span<const double> v) {
             return wrap<fx::kStereoPhaserParameters>(
                 fx::new_stereo_phaser(fs, v),
                 [](fx::StereoPhaser& n, float l, float r) { return fx::process_stereo_phaser_frame(n, l, r, 120.0); },
                 fx::configure_stereo_phaser, fx::reset_stereo_phaser);
         },
         3},
        {"rotary speaker", NodeKindCode::RotarySpeaker,
         [](float fs, std::span<const double> v) {
             // The storage plan depends on the sample rate and is dereferenced at once, so fs must
             // be a rate for which a plan exists.
             return wrap<fx::kRotaryParameters>(fx::new_rotary_speaker(fs, *fx::plan_rotary_storage(fs), v),
                                                fx::process_rotary_frame, fx::configure_rotary_speaker,
                                                fx::reset_rotary_speaker);
         },
         3},
        {"dynamic EQ", NodeKindCode::DynamicEq,
         [](float fs, std::span<const double> v) {
             return wrap<fx::kDynamicEqParameters>(fx::new_dynamic_eq(fs, v), fx::process_dynamic_eq_frame,
                                                   fx::configure_dynamic_eq, fx::reset_dynamic_eq);
         },
         std::nullopt},
        {"pattern delay", NodeKindCode::PatternDelay,
         [](float fs, std::span<const double> v) {
             return wrap<fx::kPatternDelayParameters>(
                 fx::new_pattern_delay(*fx::pattern_delay_storage(fs), v),
                 [](fx::PatternDelay& n, float l, float r) {
                     const auto [a, b] = fx::process_pattern_delay_frame(n, l, r, 120.0);
                     // Cast so that this engine returns the same float pair as the others.
                     return std::pair{static_cast<float>(a), static_cast<float>(b)};
                 },
                 fx::configure_pattern_delay, fx::reset_pattern_delay);
         },
         0},
    };
    // The mode is fixed at construction and is not part of the value block, so each mode needs a
    // row of its own. With the seven rows above this makes eleven.
    for (std::uint8_t mode = 0; mode < 4; ++mode) {
        kinds.push_back({"expander mode " + std::to_string(mode), NodeKindCode::Expander,
                         [mode](float fs, std::span<const double> v) { return make_expander(fs, mode, v); }, 15,
                         fx::expander_lookahead_frames(mode)});
    }
    return kinds;
}

}  // namespace fx_test
