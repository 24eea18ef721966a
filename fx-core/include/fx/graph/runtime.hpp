// The processable form of an effect graph: built once from a compiled graph at its sample rate,
// then driven one stereo frame at a time on the audio thread without allocation or locks.
// Parameters change from outside only by node identity and id and always glide (or jump, for
// 0 ms parameters) inside the runtime.
//
//   auto runtime = fx::compile_graph_runtime(document, 48000.0f);
//   if (!runtime) show(runtime.error().message);
//   fx::set_graph_parameter(*runtime, 1, 0, 0.5);
//   auto [l, r] = fx::process_graph_frame(*runtime, in_l, in_r);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "fft/biquad.hpp"
#include "fx/delay/echo.hpp"
#include "fx/dynamics/dynamic_eq.hpp"
#include "fx/gate/expander.hpp"
#include "fx/graph/chorus_node.hpp"
#include "fx/graph/compile.hpp"
#include "fx/graph/delay_space_nodes.hpp"
#include "fx/graph/drive_node.hpp"
#include "fx/graph/phaser_node.hpp"
#include "fx/graph/studio_nodes.hpp"
#include "fx/modulation/stereo_motion.hpp"
#include "fx/graph/tone_nodes.hpp"
#include "fx/reverb/dattorro.hpp"
#include "fx/smoothing.hpp"
#include "fx/spatial/pattern.hpp"
#include "fx/spatial/phaser.hpp"
#include "fx/spatial/rotary.hpp"
#include "fx/tremolo/harmonic.hpp"

namespace fx {

// A signal between nodes: left and right as 32-bit floats.
using GraphFrame = std::array<float, 2>;

inline constexpr std::size_t kGraphChunkFrames = 32;

struct SmoothedParameter {
    SmoothedValue<double> value;
    double initial = 0.0;  // the value the node was built with
    double smoothing_ms = 0.0;
    ParameterDescriptor descriptor;  // host-bound
    bool operator==(const SmoothedParameter&) const = default;
};

// Holds a connection back by `length` frames so branches of unequal latency meet in time.
struct LatencyLine {
    std::vector<GraphFrame> buffer;  // empty when the connection needs no delay
    std::uint64_t length = 0;
    std::uint64_t position = 0;
    std::uint64_t nonzero = 0;  // frames in the ring with either channel non-zero
};

// The cached stage and the inputs it was last given.
struct BiquadNode {
    fft::BiquadStage stage;
    fft::BiquadParams applied;
};

// The echo and the ten values it was last given.
struct EchoNode {
    EchoState echo;
    std::array<double, 10> applied{};
};

// The plate reverb and the nine values it was last given.
struct PlateNode {
    PlateReverb reverb;
    std::array<double, 9> applied{};
};

// Per-kind engine state. The input, balance and level nodes read only their parameters; each
// studio engine is one owned heap record.
using NodeEngine = std::variant<std::monostate, BiquadNode, DriveNode, ChorusNode, PhaserNode, EchoNode, PlateNode,
                                PeakGuardedCompressorNode, std::unique_ptr<PatternDelay>, std::unique_ptr<StereoMotion>,
                                StereoChorusNode, std::unique_ptr<HarmonicTremolo>, std::unique_ptr<TruePeakLimiter>,
                                std::unique_ptr<DynamicEq>, std::unique_ptr<StereoExpander>,
                                std::unique_ptr<RotarySpeaker>, std::unique_ptr<StereoPhaser>, StereoDelayNode,
                                RoomReverb, Flanger, StereoDetune, ToneNodeEngine<StereoImager>, ToneNodeEngine<CompressorNode>, ToneNodeEngine<DeEsser>,
                                ToneNodeEngine<TransientShaper>, ToneNodeEngine<SaturationNode>,
                                ToneNodeEngine<MultibandCompressor>, ToneNodeEngine<MultibandDrive>,
                                ToneNodeEngine<EnvelopeFilter>, ToneNodeEngine<OctaveNode>,
                                ToneNodeEngine<ResonanceSuppressor>>;

struct RuntimeNode {
    NodeKind kind;
    NodeEngine engine;
    std::vector<SmoothedParameter> parameters;  // descriptor order
    std::vector<LatencyLine> latency_lines;     // input order
    std::uint32_t identity = 0;
    // Every slot sits on its target and the engine has seen those values: stepping and updating
    // would change nothing until a target moves.
    bool settled = false;
};

class GraphRuntime {
public:
    std::vector<std::size_t> order;
    std::vector<std::vector<ResolvedInput>> inputs;
    std::size_t output_index = 0;
    std::vector<RuntimeNode> nodes;  // document order
    std::vector<GraphFrame> frames;  // each node's latest output
    // Blocks run node by node over chunks of kGraphChunkFrames: each node's outputs of the chunk.
    std::vector<GraphFrame> chunk_frames;
    std::uint64_t storage_bytes = 0;
    std::uint64_t latency_samples = 0;
    float sample_rate = 48000.0f;
    std::uint32_t format = 1;

    // Handed to the tempo-synced kinds each frame; always finite and positive.
    double tempo_bpm() const { return tempo_bpm_; }

private:
    double tempo_bpm_ = 120.0;
    friend void set_graph_tempo(GraphRuntime& runtime, double bpm);
};

std::expected<GraphRuntime, GraphBuildError> compile_graph_runtime(const GraphDocument& document, float sample_rate);
std::expected<GraphRuntime, GraphBuildError> build_graph_runtime(const CompiledGraph& compiled);

// One runtime node per compiled node, in document order. A kind whose engine this build does not
// carry yet is refused with Storage(InvalidShape).
std::expected<std::vector<RuntimeNode>, GraphBuildError> build_graph_nodes(const CompiledGraph& compiled);

GraphFrame process_graph_frame(GraphRuntime& runtime, float left, float right);
// In place over min(left, right) frames. Gives exactly what process_graph_frame would frame by
// frame: the graph has no feedback, so it runs each node over a chunk of frames before the next.
void process_graph_block(GraphRuntime& runtime, std::span<float> left, std::span<float> right);

// False, changing nothing, for a non-finite value, an unknown identity or an id the node lacks.
bool set_graph_parameter(GraphRuntime& runtime, std::uint32_t identity, std::uint8_t id, double value);
// Non-finite or non-positive tempos are ignored, so the engines never see them.
void set_graph_tempo(GraphRuntime& runtime, double bpm);

// Every harmonic tremolo node takes (playing, position) up on its next frame; a playing transport
// at a non-finite position changes nothing.
void set_graph_transport(GraphRuntime& runtime, bool playing, double beat_position);

// The two channel reductions (dB) of the expander node with this identity; none for any other node.
std::optional<std::pair<double, double>> read_graph_reduction_meter(const GraphRuntime& runtime, std::uint32_t identity);
// The cut (dB) of the dynamic EQ node with this identity; none for any other node.
std::optional<float> read_graph_dynamics_meter(const GraphRuntime& runtime, std::uint32_t identity);

void reset_graph_runtime(GraphRuntime& runtime, bool restore_initial);
void clear_graph_state(GraphRuntime& runtime);

// One smoothing step of the slot at `position`; its new current value.
double step_parameter(std::span<SmoothedParameter> slots, std::size_t position);

}  // namespace fx
