/*
 * Builds a playable graph from a compiled one and runs stereo audio through it, one frame at a
 * time or in chunks. Each node, in processing order, gathers its sources' output, steps its
 * smoothed parameters, passes them to its engine and stores a clamped frame for later nodes to
 * read. The chunk path runs one node over a whole chunk before the next node, but works on the
 * same slots, latency lines and engines. Once a node's slots stop moving it is marked settled and
 * its updates are skipped until a new target or a reset wakes it.
 */
#include "fx/graph/runtime.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <limits>
#include <optional>

#include "support/internal_error.hpp"

namespace fx {
namespace {

// Signals between nodes: non-finite becomes silence, anything else stays inside +-1e6, so one
// bad node cannot poison the nodes after it.
float clamp_signal(double value) {
    if (!std::isfinite(value)) return 0.0f;
    // The clamp comes before the cast, so a finite double beyond float range, such as 1e300,
    // becomes 1e6 instead of an out-of-range conversion.
    return static_cast<float>(std::clamp(value, -1000000.0, 1000000.0));
}

// One frame of the one-pole glide. A settled value is left alone: the step would not move it.
inline double step_smoothed(SmoothedValue<double>& v) {
    if (v.current == v.target) return v.current;
    if (v.coefficient == 1.0) {
        v.current = v.target;
    } else {
        // From 0 towards 1 with coefficient 0.25 the steps give 0.25, then 0.4375. The difference
        // itself can overflow: target 1.5e308 and current -1.5e308 make it infinite. The weighted
        // sum scales both ends first and stays finite, giving 0 at coefficient 0.5.
        const double d = v.target - v.current;
        v.current = std::isfinite(d) ? v.current + v.coefficient * d
                                     : v.target * v.coefficient + (1.0 - v.coefficient) * v.current;
    }
    return v.current;
}

// Both channels of a frame as two double lanes (left low): the settled chunks below run the
// frame-wise steps lane by lane, the same operations in the same order on each channel.
using Lanes = __m128d;

// The two floats land in the low half of a zeroed register, so widening that half to doubles puts
// left in the low lane and right in the high lane.
[[gnu::always_inline]] inline __m128 float_lanes(const GraphFrame& frame) {
    // Through __m64, which may alias the floats (a double load of them would not).
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(frame.data()));
}

[[gnu::always_inline]] inline Lanes lanes_of(const GraphFrame& frame) { return _mm_cvtps_pd(float_lanes(frame)); }

// A frame's input as the direct link passes it (each sample plus +0.0f, so -0 arrives as +0).
[[gnu::always_inline]] inline Lanes linked_input(const GraphFrame& frame) {
    return _mm_cvtps_pd(_mm_add_ps(float_lanes(frame), _mm_setzero_ps()));
}

// clamp_signal on both lanes, without branches: non-finite gives +0, the rest is held inside
// +-1e6 (max(x, lo) then min(., hi) select as std::clamp does, signed zeros included).
[[gnu::always_inline]] inline void store_clamped(GraphFrame& out, Lanes value) {
    // Clearing the sign bit leaves the magnitude. The ordered compare against the largest double
    // fails for infinity and for NaN, so the final AND turns such a lane into all zero bits, which
    // is +0.
    const Lanes magnitude = _mm_and_pd(value, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)));
    const Lanes finite = _mm_cmple_pd(magnitude, _mm_set1_pd(std::numeric_limits<double>::max()));
    // A NaN lane leaves the max as its second operand, -1e6, and not as NaN. The finite mask still
    // removes it, so the mask must be taken from the original value and not from the held one.
    const Lanes held = _mm_min_pd(_mm_max_pd(value, _mm_set1_pd(-1000000.0)), _mm_set1_pd(1000000.0));
    _mm_storel_pi(reinterpret_cast<__m64*>(out.data()), _mm_cvtpd_ps(_mm_and_pd(finite, held)));
}

// Zero of either sign counts as zero; a NaN counts as nonzero because it compares unequal to
// everything.
bool is_nonzero(const GraphFrame& frame) { return frame[0] != 0.0f || frame[1] != 0.0f; }

// The gate build_graph_nodes applies before it makes an engine: a kind missing from this list
// fails the build with InvalidShape. A new kind that needs an engine must also get its branch in
// construct_engine and its case in process_node, whose default hands the input straight through.
bool engine_registered(NodeKind kind) {
    return kind.is(NodeKindCode::StereoInput) || kind.is(NodeKindCode::LevelBalance) ||
           kind.is(NodeKindCode::Level) || kind.is(NodeKindCode::Biquad) ||
           kind.is(NodeKindCode::Drive) || kind.is(NodeKindCode::Chorus) ||
           kind.is(NodeKindCode::Phaser) || kind.is(NodeKindCode::Echo) ||
           kind.is(NodeKindCode::PlateReverb) || kind.is(NodeKindCode::PeakGuardedCompressor) ||
           kind.is(NodeKindCode::StereoMotionTremolo) || kind.is(NodeKindCode::StereoMotionAutoPan) ||
           kind.is(NodeKindCode::StereoChorus) || kind.is(NodeKindCode::Limiter) ||
           kind.is(NodeKindCode::DynamicEq) || kind.is(NodeKindCode::Expander) ||
           kind.is(NodeKindCode::RotarySpeaker) || kind.is(NodeKindCode::StereoPhaser) ||
           kind.is(NodeKindCode::PatternDelay) || kind.is(NodeKindCode::HarmonicTremolo) ||
           kind.is(NodeKindCode::StereoDelay) || kind.is(NodeKindCode::Room) ||
           kind.is(NodeKindCode::AcousticRoom) || kind.is(NodeKindCode::Flanger) ||
           kind.is(NodeKindCode::StereoDetune) || kind.is(NodeKindCode::StereoImager) ||
           kind.is(NodeKindCode::Compressor) || kind.is(NodeKindCode::DeEsser) ||
           kind.is(NodeKindCode::TransientShaper) || kind.is(NodeKindCode::Saturation) ||
           kind.is(NodeKindCode::MultibandCompressor) || kind.is(NodeKindCode::HarmonicDrive) ||
           kind.is(NodeKindCode::EnvelopeFilter) || kind.is(NodeKindCode::Octave) ||
           kind.is(NodeKindCode::Resonance);
}

// Frequency, gain and Q of a biquad node: low- and high-pass shapes have no gain row.
fft::BiquadParams biquad_params(std::uint8_t shape, double v1, double v2, double v3) {
    const bool passes = shape == kBiquadLowPass || shape == kBiquadHighPass;
    // The second slot changes meaning with the shape. For a low-pass, slots 1000 and 0.7 become
    // {1000, 0, 0.7, shape}, while other shapes read the second slot as gain and the third as Q.
    return passes ? fft::BiquadParams{v1, 0.0, v2, shape} : fft::BiquadParams{v1, v2, v3, shape};
}

// Direct Form I in doubles over the stage's cached coefficients.
[[gnu::always_inline]] inline double step_biquad(fft::BiquadStage& stage, std::size_t channel, double x) {
    auto& m = stage.memory[channel];
    const auto& c = stage.coefficients;
    // m[0] and m[1] are the last two inputs, m[2] and m[3] the last two outputs. The terms are
    // added from left to right, and run_settled_chunk groups them the same way, since another
    // grouping could round differently.
    const double y = c.b0 * x + c.b1 * m[0] + c.b2 * m[1] - c.a1 * m[2] - c.a2 * m[3];
    // The older entry of each pair is written first; storing x in m[0] before this line would
    // leave the same input in both places.
    m[1] = m[0];
    m[0] = x;
    m[3] = m[2];
    m[2] = y;
    return y;
}

// With a bit compare, an unchanged NaN does not look like a new value on every frame, as it would
// with ==. The price is that a change from +0 to -0 counts as a move.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Compares the half-open, zero-based range [from, to), so 0 and 6 cover the first six values and
// leave index 6 to another group.
template <std::size_t N>
bool any_moved(const std::array<double, N>& values, const std::array<double, N>& applied, std::size_t from,
               std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!same_bits(values[i], applied[i])) return true;
    }
    return false;
}

void set_echo_offset(EchoState& echo, double offset_ms) {
    // The limit applies in milliseconds, before scaling: at 48 samples per millisecond, 150 ms is
    // held at 100 and becomes 4800 samples. std::clamp would let a NaN through, so both callers
    // test for a finite value first.
    echo.target_offset = std::clamp(offset_ms, -100.0, 100.0) * echo.samples_per_ms;
    // An echo that has not started takes the offset at once. On a started one only the target
    // changes here and the current offset is left alone.
    if (!echo.started) echo.offset = echo.target_offset;
}

// Values 1..6 configure the echo, 7 its offset, 8..10 its wet stage; each group only when moved.
void apply_echo_values(EchoNode& node, const std::array<double, 10>& v) {
    // The array is zero-based, so value 6 of the list above is v[5], a switch that is on from 0.5
    // upwards.
    if (any_moved(v, node.applied, 0, 6)) configure_echo(node.echo, v[0], v[1], v[2], v[3], v[4], v[5] >= 0.5);
    if (!same_bits(v[6], node.applied[6]) && std::isfinite(v[6])) set_echo_offset(node.echo, v[6]);
    if (any_moved(v, node.applied, 7, 10)) set_wet_tone_stage(node.echo.wet, v[7], v[8], v[9]);
    // Recorded last, because the comparisons above need the previously applied values. A
    // non-finite offset is recorded too, so the next finite one differs in its bits and is
    // applied.
    node.applied = v;
}

// Decay, damping, dry/wet and predelay; then diffusion; then the wet stage; each group only when
// moved (`all` at construction). Non-finite values leave their setting as it was.
void apply_plate_values(PlateNode& node, const std::array<double, 9>& v, bool all) {
    PlateReverb& r = node.reverb;
    // One moved value reapplies its whole group, but values in the other groups are not touched.
    // That keeps a gliding mix, for instance, from setting the diffusion and the wet stage again
    // on every frame.
    if (all || any_moved(v, node.applied, 0, 4)) {
        if (std::isfinite(v[0])) r.decay = static_cast<float>(std::clamp(v[0], 0.0, 0.999));
        if (std::isfinite(v[1])) set_reverb_damping(r, static_cast<float>(v[1]));
        if (std::isfinite(v[2])) r.mix = static_cast<float>(std::clamp(v[2], 0.0, 1.0));
        if (std::isfinite(v[3])) r.predelay_ms = static_cast<float>(std::clamp(v[3], 0.0, 200.0));
    }
    if (all || any_moved(v, node.applied, 4, 6)) set_reverb_diffusion(r, static_cast<float>(v[4]), static_cast<float>(v[5]));
    if (all || any_moved(v, node.applied, 6, 9)) set_wet_tone_stage(r.post, v[6], v[7], v[8]);
    node.applied = v;
}

// The studio engine of a shape from the node's bound values; the plan a shape carries was laid out
// for it at compile time.
NodeEngine construct_studio_engine(const StudioShape& shape, std::span<const double> values) {
    const float rate = shape.sample_rate;
    switch (shape.kind) {
    case StudioShapeKind::PatternDelay:
        return std::make_unique<PatternDelay>(new_pattern_delay(std::get<PatternDelayStorage>(shape.plan), values));
    case StudioShapeKind::StereoMotion:
        return std::make_unique<StereoMotion>(new_stereo_motion(rate, shape.mode, values));
    case StudioShapeKind::StereoChorus:
        return new_stereo_chorus_node(std::get<StereoChorusStorage>(shape.plan), values);
    case StudioShapeKind::HarmonicTremolo:
        return std::make_unique<HarmonicTremolo>(new_harmonic_tremolo(rate, values));
    case StudioShapeKind::Limiter:
        require_parameter_count(NodeKindCode::Limiter, kLimiterParameters, values.size(), "limiter");
        // first<N>() requires that the span holds at least N values, which is why the count check
        // stands ahead of it.
        return new_true_peak_limiter(rate, limiter_settings_of(values.first<kLimiterParameters>()));
    case StudioShapeKind::DynamicEq:
        return std::make_unique<DynamicEq>(new_dynamic_eq(rate, values));
    case StudioShapeKind::Expander:
        return std::make_unique<StereoExpander>(new_stereo_expander(rate, shape.mode, values));
    case StudioShapeKind::RotarySpeaker:
        return std::make_unique<RotarySpeaker>(new_rotary_speaker(rate, std::get<HistoryPlan>(shape.plan), values));
    case StudioShapeKind::StereoPhaser:
        return std::make_unique<StereoPhaser>(new_stereo_phaser(rate, values));
    default:
        throw support::InternalError(std::string(studio_shape_text(shape.kind)) + " descriptor shape has no engine here");
    }
}

// Copies the values bound at compile time in slot order. The current_values helper reads the slots
// in the same order, so an engine sees one layout at construction and in later updates.
std::vector<double> bound_values(const NodePlan& plan) {
    std::vector<double> values;
    values.reserve(plan.parameters.size());
    for (const BoundParameter& bound : plan.parameters) values.push_back(bound.value);
    return values;
}

// The engine of a tone node kind (imager, compressor, dynamics, saturation, multiband), or none.
std::optional<NodeEngine> construct_tone_engine(const NodePlan& plan, float sample_rate) {
    const std::vector<double> values = bound_values(plan);
    switch (static_cast<NodeKindCode>(plan.kind.code())) {
    case NodeKindCode::StereoImager: return new_tone_node<StereoImager>(sample_rate, values);
    case NodeKindCode::Compressor: return new_tone_node<CompressorNode>(sample_rate, values);
    case NodeKindCode::DeEsser: return new_tone_node<DeEsser>(sample_rate, values);
    case NodeKindCode::TransientShaper: return new_tone_node<TransientShaper>(sample_rate, values);
    case NodeKindCode::Saturation: return new_tone_node<SaturationNode>(sample_rate, values);
    case NodeKindCode::MultibandCompressor: return new_tone_node<MultibandCompressor>(sample_rate, values);
    case NodeKindCode::HarmonicDrive: return new_tone_node<MultibandDrive>(sample_rate, values);
    case NodeKindCode::EnvelopeFilter: return new_tone_node<EnvelopeFilter>(sample_rate, values);
    case NodeKindCode::Octave: return new_tone_node<OctaveNode>(sample_rate, values);
    case NodeKindCode::Resonance: return new_tone_node<ResonanceSuppressor>(sample_rate, values);
    // An empty result is no error: it tells construct_engine to go on to the other engine
    // families.
    default: return std::nullopt;
    }
}

// Tries the engine families in turn: tone kinds by their code, then kinds with their own graph
// constructor, then mostly by what plan.processor holds, with biquad last. A plan that matches
// none of them gets monostate, the variant's index 0, and update_graph_node then stops after
// stepping the slots. The level kinds work this way, as process_node computes them straight from
// the slots.
NodeEngine construct_engine(const NodePlan& plan, float sample_rate) {
    const auto& p = plan.parameters;
    if (auto tone = construct_tone_engine(plan, sample_rate)) return std::move(*tone);
    if (plan.kind.is(NodeKindCode::StereoDelay)) return new_stereo_delay_graph_engine(plan);
    if (plan.kind.is(NodeKindCode::Room) || plan.kind.is(NodeKindCode::AcousticRoom)) return new_room_graph_engine(plan);
    if (plan.kind.is(NodeKindCode::Flanger)) return new_flanger_graph_engine(plan);
    if (plan.kind.is(NodeKindCode::StereoDetune)) return new_stereo_detune_graph_engine(plan);
    if (const auto* shape = std::get_if<StudioShape>(&plan.processor)) {
        return construct_studio_engine(*shape, bound_values(plan));
    }
    if (plan.kind.is(NodeKindCode::PeakGuardedCompressor)) {
        return new_peak_guarded_compressor_node(sample_rate, bound_values(plan));
    }
    if (plan.kind.is(NodeKindCode::Drive)) {
        const double values[2] = {p.size() > 0 ? p[0].value : 0.0, p.size() > 1 ? p[1].value : 0.0};
        // The span covers just the slots that exist. With one slot its length is 1, so the 0.0 put
        // in for the absent second value is not handed over.
        return new_drive_node(plan.kind.option(), std::span(values, p.size() < 2 ? p.size() : 2));
    }
    if (const auto* chorus = std::get_if<ChorusNodePlan>(&plan.processor)) {
        std::array<double, 7> values{};
        for (std::size_t i = 0; i < std::min(values.size(), p.size()); ++i) values[i] = p[i].value;
        // As for the drive node, the span ends at the last real slot, and the zeros that fill the
        // rest of the array stay outside it.
        return new_chorus_node(*chorus, std::span(values.data(), std::min(values.size(), p.size())), sample_rate);
    }
    if (const auto* phaser = std::get_if<PhaserNodePlan>(&plan.processor)) {
        std::array<double, 4> values{};
        for (std::size_t i = 0; i < std::min(values.size(), p.size()); ++i) values[i] = p[i].value;
        return new_phaser_node(*phaser, std::span(values.data(), std::min(values.size(), p.size())), sample_rate);
    }
    if (const auto* echo = std::get_if<EchoPlan>(&plan.processor)) {
        // The check matters beyond construction: update_graph_node reads ten slots through
        // current_values, which does no bounds check of its own.
        support::require_invariant(p.size() >= 10, "echo node has its ten parameter slots");
        std::array<double, 10> values{};
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = p[i].value;
        // The same values go into the engine and into `applied`, so the first update finds nothing
        // moved. The offset and the wet stage are therefore set explicitly below; no later update
        // would do it until one of them changes.
        EchoNode node{new_echo(echo->history_frames, sample_rate, values), values};
        if (std::isfinite(values[6])) set_echo_offset(node.echo, values[6]);
        set_wet_tone_stage(node.echo.wet, values[7], values[8], values[9]);
        return node;
    }
    if (const auto* layout = std::get_if<ReverbLayout>(&plan.processor)) {
        support::require_invariant(p.size() >= 9, "plate reverb node has its nine parameter slots");
        std::array<double, 9> values{};
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = p[i].value;
        PlateNode node{build_dattorro_reverb(*layout), values};
        // The node was created with these values already in `applied`, so a comparison would find
        // nothing moved and the reverb would keep its built-in settings. Passing true forces the
        // first application of all three groups.
        apply_plate_values(node, values, true);
        return node;
    }
    if (!plan.kind.is(NodeKindCode::Biquad)) return std::monostate{};
    if (p.size() < 2) throw support::InternalError("biquad node has its parameter slots");
    // A missing third slot reads as 0 here and in update_graph_node, so both build equal
    // parameters from unmoved slots and the first update does not recompute the stage.
    const double third = p.size() > 2 ? p[2].value : 0.0;
    const fft::BiquadParams params = biquad_params(plan.kind.option(), p[0].value, p[1].value, third);
    return BiquadNode{fft::new_biquad_stage(sample_rate, params), params};
}

// Makes one line per connection, in input order. An empty delay list gives no lines at all, and a
// zero delay gives a line with an empty buffer that passes frames straight through, so the index
// of a line still matches the index of its input.
std::vector<LatencyLine> build_connection_delay_lines(std::span<const std::uint64_t> delays) {
    std::vector<LatencyLine> lines;
    lines.reserve(delays.size());
    for (const std::uint64_t d : delays) {
        LatencyLine line;
        line.length = d;
        if (d > 0) line.buffer.assign(static_cast<std::size_t>(d), GraphFrame{0.0f, 0.0f});
        lines.push_back(std::move(line));
    }
    return lines;
}

// The connection's frame as it left the line: the one pushed `length` frames earlier.
GraphFrame pass_latency_line(LatencyLine& line, const GraphFrame& frame) {
    if (line.buffer.empty()) return frame;
    // The slot at `position` holds the oldest frame, so it is read before it is overwritten. With
    // length 3, the inputs a, b, c, d leave as 0, 0, 0, a.
    GraphFrame& slot = line.buffer[line.position];
    const GraphFrame old = slot;
    slot = frame;
    // Keeps the number of nonzero frames in the buffer up to date without scanning it: one for the
    // frame that enters, less one for the frame that leaves. Code that changes the buffer in
    // another way must correct the count too, as clear_graph_state does.
    line.nonzero = line.nonzero + (is_nonzero(frame) ? 1 : 0) - (is_nonzero(old) ? 1 : 0);
    line.position = line.position + 1 == line.length ? 0 : line.position + 1;
    return old;
}

// The node's input frame from its sources' frames as `source_frame(index)` gives them.
template <class SourceFrame>
GraphFrame gather_from(GraphRuntime& runtime, std::size_t index, SourceFrame&& source_frame) {
    // Call this once per node and frame: on the general path it pushes a frame into each latency
    // line the node has, so a second call would shift the delays by one frame.
    RuntimeNode& node = runtime.nodes[index];
    const auto& inputs = runtime.inputs[index];
    // The common chain link: one undelayed connection at gain 1. Its source frame is already
    // clamped and finite, so the sum is that frame, except that 0 + -0 is +0.
    if (inputs.size() == 1 && inputs[0].gain == 1.0 && (node.latency_lines.empty() || node.latency_lines[0].buffer.empty())) {
        const GraphFrame& frame = source_frame(inputs[0].source);
        return {frame[0] + 0.0f, frame[1] + 0.0f};
    }
    // A node without inputs gets silence. The sum is kept in double and clamped once at the end,
    // so inputs of 1e6, 1e6 and -1e6 at gain 1 give 1e6; clamping after each addition would give
    // 0.
    double left = 0.0;
    double right = 0.0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        GraphFrame frame = source_frame(inputs[i].source);
        // Lines exist only where the latency plan found the inputs misaligned, hence the size
        // check. Delay comes before gain, so the line stores the source's frame unscaled.
        if (i < node.latency_lines.size()) frame = pass_latency_line(node.latency_lines[i], frame);
        left += static_cast<double>(frame[0]) * inputs[i].gain;
        right += static_cast<double>(frame[1]) * inputs[i].gain;
    }
    return {clamp_signal(left), clamp_signal(right)};
}

// Reads the one-frame store, which holds the sources' output for the present frame because the
// processing order puts a source ahead of its consumers.
GraphFrame gather_input(GraphRuntime& runtime, std::size_t index) {
    return gather_from(runtime, index, [&](std::size_t source) -> const GraphFrame& { return runtime.frames[source]; });
}

// The first N current values; construction checked the node has them.
template <std::size_t N>
std::array<double, N> current_values(const RuntimeNode& node) {
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) values[i] = node.parameters[i].value.current;
    return values;
}

// Joins several lambdas into one callable, so that std::visit picks the one matching the engine's
// type. Where no generic lambda is given, as in update_graph_node, a new engine type in the
// variant does not compile until it gets its own branch.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Takes the engine out of its unique_ptr alternative. std::get throws if the node holds another
// type, so the kind that led here must be the one the engine was constructed for.
template <class T>
T& studio_engine(RuntimeNode& node) {
    return *std::get<std::unique_ptr<T>>(node.engine);
}

// Engines compare what they are handed with what they last applied, so a node whose slots no
// longer move is skipped whole: the result is the same and most nodes sit still most of the time.
void update_graph_node(RuntimeNode& node) {
    if (node.settled) return;
    // Studio engines see every slot; the other kinds read at most sixteen.
    const bool studio = node.kind.code() >= kFirstStudioCode;
    const std::size_t count = studio ? node.parameters.size() : std::min<std::size_t>(node.parameters.size(), 16);
    // A slot whose step left it where it was stays there until its target moves: a glide can stall
    // a few units in the last place short of the target.
    bool settled = true;
    // Only the first `count` slots are stepped. In a non-studio node with more than sixteen, the
    // rest keep their current value and have no say in whether the node settles.
    for (std::size_t i = 0; i < count; ++i) {
        SmoothedValue<double>& v = node.parameters[i].value;
        const double before = v.current;
        // Every slot steps each frame, whether or not an earlier one moved.
        const bool still = step_smoothed(v) == before;
        settled = settled && still;
    }
    // A slot that reaches its target in this frame still counts as moving. The node settles on the
    // next frame, when nothing changes, so the engine has been given the final values before
    // updates begin to be skipped.
    node.settled = settled;
    // Index 0 is monostate: there is no engine to inform, and process_node reads the stepped slots
    // itself.
    if (node.engine.index() == 0) return;
    // The branches hand over the smoothed current values, not the targets, so an engine follows
    // the glide frame by frame. The number of values is fixed per engine type and must not exceed
    // the node's slots, since current_values indexes them unchecked.
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](BiquadNode& biquad) {
                       const auto& p = node.parameters;
                       const double third = p.size() > 2 ? p[2].value.current : 0.0;
                       const fft::BiquadParams params =
                           biquad_params(node.kind.option(), p[0].value.current, p[1].value.current, third);
                       // The stage would find equal inputs itself, but only after sanitising them.
                       if (params != biquad.applied) {
                           fft::update_biquad_stage(biquad.stage, params);
                           biquad.applied = params;
                       }
                   },
                   [&](DriveNode& drive) {
                       const auto v = current_values<2>(node);
                       apply_drive_node_parameters(drive, v[0], v[1]);
                   },
                   [&](ChorusNode& chorus) { apply_chorus_node_parameters(chorus, current_values<7>(node)); },
                   [&](EchoNode& echo) { apply_echo_values(echo, current_values<10>(node)); },
                   [&](PlateNode& plate) { apply_plate_values(plate, current_values<9>(node), false); },
                   [&](PhaserNode& phaser) { apply_phaser_node_parameters(phaser, current_values<4>(node)); },
                   [&](PeakGuardedCompressorNode& compressor) {
                       apply_peak_guarded_compressor_values(compressor, current_values<kPeakGuardedCompressorParameters>(node));
                   },
                   [&](std::unique_ptr<PatternDelay>& delay) {
                       configure_pattern_delay(*delay, current_values<kPatternDelayParameters>(node));
                   },
                   [&](std::unique_ptr<StereoMotion>& motion) {
                       configure_stereo_motion(*motion, current_values<kStereoMotionParameters>(node));
                   },
                   [&](StereoChorusNode& chorus) {
                       apply_stereo_chorus_values(chorus, current_values<kStereoChorusParameters>(node));
                   },
                   [&](std::unique_ptr<HarmonicTremolo>& tremolo) {
                       configure_harmonic_tremolo(*tremolo, current_values<kHarmonicTremoloParameters>(node));
                   },
                   [&](std::unique_ptr<TruePeakLimiter>& limiter) {
                       configure_true_peak_limiter(*limiter, limiter_settings_of(current_values<kLimiterParameters>(node)));
                   },
                   [&](std::unique_ptr<DynamicEq>& eq) {
                       configure_dynamic_eq(*eq, current_values<kDynamicEqParameters>(node));
                   },
                   [&](std::unique_ptr<StereoExpander>& expander) {
                       configure_stereo_expander(*expander, current_values<kStereoExpanderParameters>(node));
                   },
                   [&](std::unique_ptr<RotarySpeaker>& rotary) {
                       configure_rotary_speaker(*rotary, current_values<kRotaryParameters>(node));
                   },
                   [&](std::unique_ptr<StereoPhaser>& phaser) {
                       configure_stereo_phaser(*phaser, current_values<kStereoPhaserParameters>(node));
                   },
                   [&](StereoDelayNode& delay) { configure_stereo_delay_node(delay, current_values<15>(node)); },
                   [&](RoomReverb& room) {
                       // Both room kinds share the RoomReverb type, so the flag and not the
                       // variant decides how many slots are read. Taking the 18-value branch for a
                       // room with 13 slots would read past the end.
                       if (room.acoustic) {
                           configure_acoustic_room(room, current_values<18>(node));
                       } else {
                           configure_room_reverb(room, current_values<13>(node));
                       }
                   },
                   [&](Flanger& flanger) { configure_flanger(flanger, current_values<8>(node)); },
                   [&](StereoDetune& detune) { configure_stereo_detune(detune, current_values<17>(node)); },
                   [&]<ToneEngine Engine>(ToneNodeEngine<Engine>& tone) {
                       // The count comes from the engine type through kToneNodeValues, so this one
                       // branch serves every tone engine.
                       apply_tone_node_values(*tone, current_values<kToneNodeValues<Engine>>(node));
                   },
               },
               node.engine);
}

// Widens an engine's pair, whether of floats or doubles, to the two doubles process_node returns.
template <class T>
std::array<double, 2> frame_of(std::pair<T, T> out) {
    return {out.first, out.second};
}

// Construction pairs every tone kind with its tone engine, so the fallback never plays.
std::array<double, 2> process_tone_engine(NodeEngine& engine, GraphFrame in) {
    return std::visit(Overloaded{[&]<ToneEngine Engine>(ToneNodeEngine<Engine>& tone) -> std::array<double, 2> {
                                     const auto [left, right] = process_tone_node_frame(*tone, in[0], in[1]);
                                     return {left, right};
                                 },
                                 [&](auto&) -> std::array<double, 2> { return {in[0], in[1]}; }},
                      engine);
}

// Doubles out, clamped once when stored.
std::array<double, 2> process_node(RuntimeNode& node, GraphFrame in, double tempo_bpm) {
    switch (static_cast<NodeKindCode>(node.kind.code())) {
    case NodeKindCode::LevelBalance: {
        const double level = node.parameters[0].value.current;
        const double balance = node.parameters[1].value.current;
        // Balance only turns down the side it moves away from. At 0.25 the left channel is scaled
        // by 0.75 and the right by 1; at -0.25 the left keeps 1 and the right gets 0.75.
        return {in[0] * level * (1.0 - std::max(balance, 0.0)), in[1] * level * (1.0 + std::min(balance, 0.0))};
    }
    // process_graph_frame computes level nodes itself, so this case serves the chunk path while
    // the level is gliding or the node's input is not a direct link.
    case NodeKindCode::Level: {
        const double level = node.parameters[0].value.current;
        return {in[0] * level, in[1] * level};
    }
    case NodeKindCode::Biquad: {
        auto& stage = std::get<BiquadNode>(node.engine).stage;
        return {step_biquad(stage, 0, in[0]), step_biquad(stage, 1, in[1])};
    }
    case NodeKindCode::Drive: {
        const auto& drive = std::get<DriveNode>(node.engine);
        return {process_drive_sample(drive.left, in[0]), process_drive_sample(drive.right, in[1])};
    }
    case NodeKindCode::Chorus: {
        const auto out = process_chorus_node_frame(std::get<ChorusNode>(node.engine), in[0], in[1]);
        return {out[0], out[1]};
    }
    case NodeKindCode::Echo: {
        // render_echo works in place on spans, so the frame is copied into two locals and passed
        // as blocks of length one.
        float left = in[0];
        float right = in[1];
        render_echo(std::get<EchoNode>(node.engine).echo, std::span(&left, 1), std::span(&right, 1));
        return {left, right};
    }
    case NodeKindCode::PlateReverb: {
        const auto [left, right] = process_dattorro_frame(std::get<PlateNode>(node.engine).reverb, in[0], in[1]);
        return {left, right};
    }
    case NodeKindCode::Phaser: {
        const auto out = process_phaser_node_frame(std::get<PhaserNode>(node.engine), in[0], in[1]);
        return {out[0], out[1]};
    }
    case NodeKindCode::PeakGuardedCompressor:
        return frame_of(process_peak_guarded_compressor_frame(std::get<PeakGuardedCompressorNode>(node.engine).compressor,
                                                              in[0], in[1]));
    case NodeKindCode::PatternDelay:
        return frame_of(process_pattern_delay_frame(studio_engine<PatternDelay>(node), in[0], in[1], tempo_bpm));
    case NodeKindCode::StereoMotionTremolo:
    case NodeKindCode::StereoMotionAutoPan:
        return frame_of(process_stereo_motion_frame(studio_engine<StereoMotion>(node), in[0], in[1], tempo_bpm));
    case NodeKindCode::StereoChorus: {
        StereoChorus& chorus = *std::get<StereoChorusNode>(node.engine).chorus;
        // This engine takes the tempo through a setter instead of an argument, so it is set before
        // each frame is run.
        set_stereo_chorus_tempo(chorus, tempo_bpm);
        return frame_of(run_stereo_chorus_frame(chorus, in[0], in[1], true));
    }
    case NodeKindCode::HarmonicTremolo:
        return frame_of(process_harmonic_tremolo_frame(studio_engine<HarmonicTremolo>(node), in[0], in[1], tempo_bpm));
    case NodeKindCode::Limiter:
        return frame_of(process_true_peak_limiter_frame(studio_engine<TruePeakLimiter>(node), in[0], in[1]));
    case NodeKindCode::DynamicEq:
        return frame_of(process_dynamic_eq_frame(studio_engine<DynamicEq>(node), in[0], in[1]));
    case NodeKindCode::Expander:
        return frame_of(process_stereo_expander_frame(studio_engine<StereoExpander>(node), in[0], in[1]));
    case NodeKindCode::RotarySpeaker:
        return frame_of(process_rotary_frame(studio_engine<RotarySpeaker>(node), in[0], in[1]));
    case NodeKindCode::StereoPhaser:
        return frame_of(process_stereo_phaser_frame(studio_engine<StereoPhaser>(node), in[0], in[1], tempo_bpm));
    case NodeKindCode::StereoDelay: {
        const auto [left, right] = process_stereo_delay_frame(std::get<StereoDelayNode>(node.engine), in[0], in[1], tempo_bpm);
        return {left, right};
    }
    case NodeKindCode::Room:
    case NodeKindCode::AcousticRoom: {
        const auto [left, right] = process_room_frame(std::get<RoomReverb>(node.engine), in[0], in[1]);
        return {left, right};
    }
    case NodeKindCode::Flanger: {
        const auto [left, right] = process_flanger_frame(std::get<Flanger>(node.engine), in[0], in[1]);
        return {left, right};
    }
    case NodeKindCode::StereoDetune: {
        const auto [left, right] = process_stereo_detune_frame(std::get<StereoDetune>(node.engine), in[0], in[1]);
        return {left, right};
    }
    case NodeKindCode::StereoImager:
    case NodeKindCode::Compressor:
    case NodeKindCode::DeEsser:
    case NodeKindCode::TransientShaper:
    case NodeKindCode::Saturation:
    case NodeKindCode::MultibandCompressor:
    case NodeKindCode::HarmonicDrive:
    case NodeKindCode::EnvelopeFilter:
    case NodeKindCode::Octave:
    case NodeKindCode::Resonance:
        return process_tone_engine(node.engine, in);
    default:
        return {in[0], in[1]};
    }
}

// The node of this identity, if any; the first one, as parameter changes find it.
const RuntimeNode* find_node(const GraphRuntime& runtime, std::uint32_t identity) {
    for (const RuntimeNode& node : runtime.nodes) {
        if (node.identity == identity) return &node;
    }
    return nullptr;
}

// Engines that are not tone engines fall to the empty generic lambda, which lets clear_graph_state
// call this for any node without asking for its kind.
void reset_tone_engine(NodeEngine& engine) {
    std::visit(Overloaded{[]<ToneEngine Engine>(ToneNodeEngine<Engine>& tone) { reset_tone_node(*tone); }, [](auto&) {}}, engine);
}

}  // namespace

// Moves one slot on by a single frame and returns the new value, so each call advances the glide.
// A position outside the slots is a caller's error and throws.
double step_parameter(std::span<SmoothedParameter> slots, std::size_t position) {
    if (position >= slots.size()) throw support::InternalError("parameter slot inside the node's slots");
    return step_smoothed(slots[position].value);
}

std::expected<std::vector<RuntimeNode>, GraphBuildError> build_graph_nodes(const CompiledGraph& compiled) {
    // Nodes, document nodes and latency entries are matched by index alone, so differing sizes
    // would pair a node with another one's delays. That is treated as an internal error and
    // thrown, while an unsupported kind below is returned as a build error.
    if (compiled.nodes.size() != compiled.document.nodes.size() ||
        compiled.latency.compensation.size() != compiled.nodes.size()) {
        throw support::InternalError("one plan and one latency entry per document node");
    }
    std::vector<RuntimeNode> nodes;
    nodes.reserve(compiled.nodes.size());
    for (std::size_t i = 0; i < compiled.nodes.size(); ++i) {
        const NodePlan& plan = compiled.nodes[i];
        if (!engine_registered(plan.kind)) return std::unexpected(storage_build_error(storage_error(StorageErrorKind::InvalidShape)));
        RuntimeNode node;
        node.kind = plan.kind;
        node.identity = plan.identity;
        node.parameters.reserve(plan.parameters.size());
        for (const BoundParameter& bound : plan.parameters) {
            // The bound value is stored twice: as the start of the glide and as the initial value
            // that reset_graph_runtime can return to. The descriptor goes along because
            // set_graph_parameter needs its id and its range.
            node.parameters.push_back({new_smoothed_value(bound.value, bound.descriptor.smoothing_ms, compiled.sample_rate),
                                       bound.value, bound.descriptor.smoothing_ms, bound.descriptor});
        }
        node.engine = construct_engine(plan, compiled.sample_rate);
        node.latency_lines = build_connection_delay_lines(compiled.latency.compensation[i]);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::expected<GraphRuntime, GraphBuildError> build_graph_runtime(const CompiledGraph& compiled) {
    auto nodes = build_graph_nodes(compiled);
    if (!nodes) return std::unexpected(nodes.error());
    GraphRuntime runtime;
    runtime.order = compiled.graph.order;
    runtime.inputs = compiled.graph.inputs;
    runtime.output_index = compiled.graph.output_index;
    runtime.nodes = std::move(*nodes);
    runtime.frames.assign(runtime.nodes.size(), GraphFrame{0.0f, 0.0f});
    // Every node owns a run of kGraphChunkFrames frames, starting at its index times that size, so
    // node 2 begins at 2 * kGraphChunkFrames. process_graph_block checks this size before it takes
    // the chunk path.
    runtime.chunk_frames.assign(runtime.nodes.size() * kGraphChunkFrames, GraphFrame{0.0f, 0.0f});
    runtime.storage_bytes = compiled.storage_estimate;
    runtime.latency_samples = compiled.latency.graph_latency;
    runtime.sample_rate = compiled.sample_rate;
    runtime.format = compiled.document.format;
    // An empty graph may have any output index, because the processing functions do not use it
    // when there are no nodes.
    if (runtime.output_index >= runtime.nodes.size() && !runtime.nodes.empty()) {
        throw support::InternalError("output index inside the graph");
    }
    return runtime;
}

std::expected<GraphRuntime, GraphBuildError> compile_graph_runtime(const GraphDocument& document, float sample_rate) {
    auto compiled = compile_graph(document, sample_rate);
    if (!compiled) return std::unexpected(compiled.error());
    return build_graph_runtime(*compiled);
}

GraphFrame process_graph_frame(GraphRuntime& runtime, float left, float right) {
    // The outside input gets the same clamp as signals between nodes, so gather_from may rely on
    // finite source frames from the input node as well.
    const GraphFrame input{clamp_signal(left), clamp_signal(right)};
    for (const std::size_t index : runtime.order) {
        RuntimeNode& node = runtime.nodes[index];
        const GraphFrame in = node.kind.is(NodeKindCode::StereoInput) ? input : gather_input(runtime, index);
        // Parameters step before the audio is processed, so the frame is heard with this frame's
        // values. The chunk path keeps the same order.
        update_graph_node(node);
        // A level node is one multiply: done here, without the dispatch's call.
        if (node.kind.is(NodeKindCode::Level)) {
            // The gathered frame needs no further +0.0f, whereas run_settled_chunk reads source
            // frames directly and has to go through linked_input.
            store_clamped(runtime.frames[index], _mm_mul_pd(lanes_of(in), _mm_set1_pd(node.parameters[0].value.current)));
            continue;
        }
        const auto out = process_node(node, in, runtime.tempo_bpm());
        // _mm_set_pd takes the high lane first, so right is passed before left to end up as the
        // second float of the frame.
        store_clamped(runtime.frames[index], _mm_set_pd(out[1], out[0]));
    }
    // With no nodes the output index points at nothing, so this check must come before the read
    // below.
    if (runtime.frames.empty()) return {0.0f, 0.0f};
    return runtime.frames[runtime.output_index];
}

namespace {

// The node's single gain-1 connection without a delay line, whose frames it takes as they are.
bool direct_link(const GraphRuntime& runtime, std::size_t index) {
    const RuntimeNode& node = runtime.nodes[index];
    const auto& inputs = runtime.inputs[index];
    return inputs.size() == 1 && inputs[0].gain == 1.0 &&
           (node.latency_lines.empty() || node.latency_lines[0].buffer.empty());
}

// The chunk of a settled level, biquad or reverb node fed by a direct link: the frame-wise steps
// with the per-frame checks taken out (a settled node's update does nothing). False for other
// nodes.
bool run_settled_chunk(RuntimeNode& node, const GraphFrame* in, GraphFrame* out, std::size_t count) {
    switch (static_cast<NodeKindCode>(node.kind.code())) {
    case NodeKindCode::Level: {
        // Read once for the chunk, which is right only because a settled node's level no longer
        // moves.
        const Lanes level = _mm_set1_pd(node.parameters[0].value.current);
        for (std::size_t i = 0; i < count; ++i) store_clamped(out[i], _mm_mul_pd(linked_input(in[i]), level));
        return true;
    }
    case NodeKindCode::Biquad: {
        // step_biquad on both channels: the Direct Form I memories live in lanes for the chunk.
        auto& stage = std::get<BiquadNode>(node.engine).stage;
        auto& m = stage.memory;
        const auto& c = stage.coefficients;
        const Lanes b0 = _mm_set1_pd(c.b0), b1 = _mm_set1_pd(c.b1), b2 = _mm_set1_pd(c.b2);
        const Lanes a1 = _mm_set1_pd(c.a1), a2 = _mm_set1_pd(c.a2);
        // Memory is laid out by channel and then by slot. Each register collects one slot from
        // both channels, left in the low lane and right in the high one.
        Lanes x1 = _mm_set_pd(m[1][0], m[0][0]), x2 = _mm_set_pd(m[1][1], m[0][1]);
        Lanes y1 = _mm_set_pd(m[1][2], m[0][2]), y2 = _mm_set_pd(m[1][3], m[0][3]);
        for (std::size_t i = 0; i < count; ++i) {
            const Lanes x = linked_input(in[i]);
            const Lanes y = _mm_sub_pd(
                _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1)), _mm_mul_pd(b2, x2)),
                           _mm_mul_pd(a1, y1)),
                _mm_mul_pd(a2, y2));
            // Shifted oldest first, as in step_biquad; assigning x1 first would lose the previous
            // input.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            // Only the stored output is clamped. The filter goes on with the unclamped y in its
            // memory, as it does when step_biquad runs frame by frame.
            store_clamped(out[i], y);
        }
        // Writes the lanes back to the per-channel memories. Without this the next chunk, or a
        // frame-wise step after a parameter change, would go on from the state before this chunk.
        const auto unpack = [&](std::size_t slot, Lanes v) {
            _mm_storel_pd(&m[0][slot], v);
            _mm_storeh_pd(&m[1][slot], v);
        };
        unpack(0, x1);
        unpack(1, x2);
        unpack(2, y1);
        unpack(3, y2);
        return true;
    }
    case NodeKindCode::PlateReverb:
    case NodeKindCode::Room:
    case NodeKindCode::AcousticRoom: {
        // The engines' block entries give each frame the bits of their frame entries.
        std::array<float, kGraphChunkFrames> left, right;
        // The block functions want separate channels, so the frames are split into two arrays.
        // Adding +0.0f does here what linked_input does in lanes.
        for (std::size_t i = 0; i < count; ++i) {
            left[i] = in[i][0] + 0.0f;
            right[i] = in[i][1] + 0.0f;
        }
        // The last chunk of a block can be shorter than the arrays, whose remaining elements are
        // uninitialised; the spans keep the engine to the first `count`.
        const auto l = std::span(left).first(count), r = std::span(right).first(count);
        if (auto* plate = std::get_if<PlateNode>(&node.engine)) {
            process_dattorro_block(plate->reverb, l, r);
        } else {
            process_room_block(std::get<RoomReverb>(node.engine), l, r);
        }
        for (std::size_t i = 0; i < count; ++i) store_clamped(out[i], _mm_set_pd(right[i], left[i]));
        return true;
    }
    default:
        return false;
    }
}

// Frames [start, start + count) of the block, node by node in processing order. Each node steps its
// slots and meets its latency lines once per frame in frame order, as frame-wise processing does.
void process_graph_chunk(GraphRuntime& runtime, std::span<float> left, std::span<float> right, std::size_t start,
                         std::size_t count) {
    const double tempo = runtime.tempo_bpm();
    for (const std::size_t index : runtime.order) {
        RuntimeNode& node = runtime.nodes[index];
        // The node writes its own run of the chunk store. A consumer later in the order reads it
        // there, which is why a node can finish the whole chunk before the next one starts.
        GraphFrame* out = runtime.chunk_frames.data() + index * kGraphChunkFrames;
        const bool input = node.kind.is(NodeKindCode::StereoInput);
        if (input && node.settled) {
            // The block's samples as clamp_signal passes them (store_clamped is the same clamp in
            // lanes); the input node's step and its output clamp would change nothing.
            for (std::size_t i = 0; i < count; ++i) store_clamped(out[i], _mm_set_pd(right[start + i], left[start + i]));
            // Leaves the node's newest frame in the one-frame store, where frame-wise processing
            // would have left it.
            runtime.frames[index] = out[count - 1];
            continue;
        }
        // run_settled_chunk has to stand last in this condition, because it does the work as well
        // as answering. When it returns false it has touched neither the engine nor the output, so
        // the loop below can start from the first frame.
        if (!input && node.settled && direct_link(runtime, index) &&
            run_settled_chunk(node, runtime.chunk_frames.data() + runtime.inputs[index][0].source * kGraphChunkFrames, out,
                              count)) {
            runtime.frames[index] = out[count - 1];
            continue;
        }
        // The general path for gliding nodes, summed or delayed inputs and kinds without a chunk
        // form. Gathering, update and processing alternate per frame, because a glide has a
        // different value in each one. If the node settles midway, its remaining updates return at
        // once.
        for (std::size_t i = 0; i < count; ++i) {
            const GraphFrame in =
                input ? GraphFrame{clamp_signal(left[start + i]), clamp_signal(right[start + i])}
                      : gather_from(runtime, index, [&](std::size_t source) -> const GraphFrame& {
                            return runtime.chunk_frames[source * kGraphChunkFrames + i];
                        });
            update_graph_node(node);
            const auto result = process_node(node, in, tempo);
            store_clamped(out[i], _mm_set_pd(result[1], result[0]));
        }
        runtime.frames[index] = out[count - 1];
    }
    // The caller's spans are overwritten only after all nodes have run, since the input node reads
    // its samples from these same spans.
    const GraphFrame* result = runtime.chunk_frames.data() + runtime.output_index * kGraphChunkFrames;
    for (std::size_t i = 0; i < count; ++i) {
        left[start + i] = result[i][0];
        right[start + i] = result[i][1];
    }
}

}  // namespace

void process_graph_block(GraphRuntime& runtime, std::span<float> left, std::span<float> right) {
    // If the spans differ in length, the extra samples of the longer one are left unprocessed.
    const std::size_t n = std::min(left.size(), right.size());
    // Without nodes there is no chunk to fill; frame by frame keeps the stored output as it is.
    if (runtime.order.empty() || runtime.chunk_frames.size() != runtime.nodes.size() * kGraphChunkFrames) {
        for (std::size_t i = 0; i < n; ++i) {
            const GraphFrame out = process_graph_frame(runtime, left[i], right[i]);
            left[i] = out[0];
            right[i] = out[1];
        }
        return;
    }
    // A block of two and a half chunks runs as two full ones and a final half. Parameter slots,
    // latency lines and engine memories carry over from one chunk to the next, so the cuts do not
    // restart anything.
    for (std::size_t start = 0; start < n; start += kGraphChunkFrames) {
        process_graph_chunk(runtime, left, right, start, std::min(kGraphChunkFrames, n - start));
    }
}

bool set_graph_parameter(GraphRuntime& runtime, std::uint32_t identity, std::uint8_t id, double value) {
    // False means that nothing was changed: the value was not finite, the identity or the id is
    // unknown, or the slot's range gives no usable value.
    if (!std::isfinite(value)) return false;
    const auto node = std::find_if(runtime.nodes.begin(), runtime.nodes.end(),
                                   [&](const RuntimeNode& n) { return n.identity == identity; });
    if (node == runtime.nodes.end()) return false;
    const auto slot = std::find_if(node->parameters.begin(), node->parameters.end(),
                                   [&](const SmoothedParameter& p) { return p.descriptor.id == id; });
    if (slot == node->parameters.end()) return false;
    // Binding at compile time ordered every range, and a finite value always binds to a finite
    // target; this runs on the audio thread, so an impossible slot is left alone, not thrown over.
    if (!(slot->descriptor.min <= slot->descriptor.max)) return false;
    // The value is fitted to the descriptor before it becomes a target, so what is stored can
    // differ from what the caller passed.
    const std::optional<double> bound = constrain_parameter_value(slot->descriptor, value);
    if (!bound || !std::isfinite(*bound)) return false;
    // Only the target is set. The current value moves there through the steps in
    // update_graph_node, according to the slot's smoothing.
    slot->value.target = *bound;
    // Without this a node at rest would keep returning early from update_graph_node, and the new
    // target would have no effect.
    node->settled = false;
    return true;
}

void set_graph_tempo(GraphRuntime& runtime, double bpm) {
    // A zero, negative or non-finite tempo is ignored and the previous one stays in force.
    if (std::isfinite(bpm) && bpm > 0.0) runtime.tempo_bpm_ = bpm;
}

void set_graph_transport(GraphRuntime& runtime, bool playing, double beat_position) {
    // The position has to be finite only while playing. A stop is passed on whatever the position
    // says.
    if (playing && !std::isfinite(beat_position)) return;
    for (RuntimeNode& node : runtime.nodes) {
        // Harmonic tremolos alone are synchronised here; the other engines that follow the tempo
        // get it with each frame and are not told the beat position.
        if (auto* e = std::get_if<std::unique_ptr<HarmonicTremolo>>(&node.engine)) {
            sync_harmonic_tremolo(**e, playing, beat_position);
        }
    }
}

std::optional<std::pair<double, double>> read_graph_reduction_meter(const GraphRuntime& runtime, std::uint32_t identity) {
    const RuntimeNode* node = find_node(runtime, identity);
    if (node == nullptr) return std::nullopt;
    const auto* expander = std::get_if<std::unique_ptr<StereoExpander>>(&node->engine);
    // An empty result covers both an unknown identity and a node that is not an expander, so a
    // caller cannot tell the two apart.
    if (expander == nullptr) return std::nullopt;
    return stereo_expander_reduction_meter(**expander);
}

std::optional<float> read_graph_dynamics_meter(const GraphRuntime& runtime, std::uint32_t identity) {
    const RuntimeNode* node = find_node(runtime, identity);
    if (node == nullptr) return std::nullopt;
    const auto* eq = std::get_if<std::unique_ptr<DynamicEq>>(&node->engine);
    // As with the reduction meter, a node of another kind gives an empty result and not a reading
    // of zero.
    if (eq == nullptr) return std::nullopt;
    return dynamic_eq_reduction_meter(**eq);
}

// Clears what the graph remembers of past audio, while the parameter slots, their targets and the
// settled flags are left alone. An engine type with its own memory needs a line here, or its old
// sound would survive a reset.
void clear_graph_state(GraphRuntime& runtime) {
    for (RuntimeNode& node : runtime.nodes) {
        for (LatencyLine& line : node.latency_lines) {
            // Buffer, position and nonzero count are reset together, since pass_latency_line keeps
            // the count in step with what the buffer holds. The length stays, so the delay is
            // unchanged.
            std::fill(line.buffer.begin(), line.buffer.end(), GraphFrame{0.0f, 0.0f});
            line.position = 0;
            line.nonzero = 0;
        }
        // The coefficients stay. They belong to the applied parameters, and an update would not
        // recompute them while those are equal.
        if (auto* biquad = std::get_if<BiquadNode>(&node.engine)) biquad->stage.memory = {};
        if (auto* chorus = std::get_if<ChorusNode>(&node.engine)) reset_chorus_node(*chorus);
        if (auto* phaser = std::get_if<PhaserNode>(&node.engine)) reset_phaser_node(*phaser);
        if (auto* echo = std::get_if<EchoNode>(&node.engine)) clear_echo(echo->echo);
        if (auto* plate = std::get_if<PlateNode>(&node.engine)) reset_dattorro_reverb(plate->reverb);
        if (auto* c = std::get_if<PeakGuardedCompressorNode>(&node.engine)) reset_peak_guarded_compressor(c->compressor);
        if (auto* e = std::get_if<std::unique_ptr<PatternDelay>>(&node.engine)) reset_pattern_delay(**e);
        if (auto* e = std::get_if<std::unique_ptr<StereoMotion>>(&node.engine)) reset_stereo_motion(**e);
        if (auto* e = std::get_if<StereoChorusNode>(&node.engine)) reset_stereo_chorus(*e->chorus);
        if (auto* e = std::get_if<std::unique_ptr<HarmonicTremolo>>(&node.engine)) reset_harmonic_tremolo(**e);
        if (auto* e = std::get_if<std::unique_ptr<TruePeakLimiter>>(&node.engine)) reset_true_peak_limiter(**e);
        if (auto* e = std::get_if<std::unique_ptr<DynamicEq>>(&node.engine)) reset_dynamic_eq(**e);
        if (auto* e = std::get_if<std::unique_ptr<StereoExpander>>(&node.engine)) reset_stereo_expander(**e);
        if (auto* e = std::get_if<std::unique_ptr<RotarySpeaker>>(&node.engine)) reset_rotary_speaker(**e);
        if (auto* e = std::get_if<std::unique_ptr<StereoPhaser>>(&node.engine)) reset_stereo_phaser(**e);
        if (auto* delay = std::get_if<StereoDelayNode>(&node.engine)) reset_stereo_delay_node(*delay);
        if (auto* room = std::get_if<RoomReverb>(&node.engine)) reset_room_reverb(*room);
        if (auto* flanger = std::get_if<Flanger>(&node.engine)) reset_flanger(*flanger);
        if (auto* detune = std::get_if<StereoDetune>(&node.engine)) reset_stereo_detune(*detune);
        reset_tone_engine(node.engine);
    }
    // The chunk store is left as it is, because process_graph_chunk fills a node's run before its
    // consumers read it.
    std::fill(runtime.frames.begin(), runtime.frames.end(), GraphFrame{0.0f, 0.0f});
}

void reset_graph_runtime(GraphRuntime& runtime, bool restore_initial) {
    for (RuntimeNode& node : runtime.nodes) {
        for (SmoothedParameter& p : node.parameters) {
            if (restore_initial) {
                // Current and target are set together, so nothing glides after the reset and
                // targets set since the build are dropped.
                if (std::isfinite(p.initial)) p.value.current = p.value.target = p.initial;
            } else if (std::isfinite(p.value.target)) {
                // Without restore_initial the latest targets are kept and a glide under way jumps
                // to its end.
                p.value.current = p.value.target;
            }
        }
        // The flag must be cleared first, or a settled node would skip the update and its engine
        // would not hear of the jumped values. As current now equals target, the same update marks
        // the node settled again.
        node.settled = false;
        update_graph_node(node);
        if (auto* echo = std::get_if<EchoNode>(&node.engine)) {
            const auto& p = node.parameters;
            // The echo is configured even if the update found nothing moved, so its first six
            // settings are applied on every reset, with the same 0.5 threshold for the switch.
            configure_echo(echo->echo, p[0].value.target, p[1].value.target, p[2].value.target, p[3].value.target,
                           p[4].value.target, p[5].value.target >= 0.5);
        }
    }
    for (RuntimeNode& node : runtime.nodes) {
        // The voices are snapped after the new parameters have reached the chorus, and before the
        // state is cleared.
        if (auto* chorus = std::get_if<ChorusNode>(&node.engine)) snap_chorus_node_voices(*chorus);
    }
    // Clearing comes last, so nothing left in an engine's memory while the parameters were applied
    // is carried into the first frame after the reset.
    clear_graph_state(runtime);
}

}  // namespace fx
