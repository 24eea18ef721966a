// Single-effect graphs: one effect node behind the stereo input, built at a held rate, and the
// control appliers that forward only the values whose bits changed.
#include "fx/graph/single.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/internal_error.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using fx::NodeKind;
using fx::NodeKindCode;

// A quiet NaN serves both as a requested rate and as a control value, because the two paths treat
// it differently: a builder replaces it, an applier stores it.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

NodeKind bare(NodeKindCode code) { return NodeKind::make(code); }

// Each requested rate is paired with the rate the graph must end up with. 4000 rises to 8000 and
// 500000 drops to 384000, while NaN and infinity both become 48000, so infinity is not treated as
// a very large rate and clamped to the upper limit. 44100 lies in range and passes unchanged.
TEST(SingleEffectGraph, EveryBuilderHoldsItsRateAndStartsAtTheDefaults) {
    // The graph type depends on its number of controls, so graphs from different builders cannot
    // share an array. Copying the checked values into this plain record lets one loop cover them.
    struct Built { float rate; std::size_t controls; std::uint32_t format; std::vector<float> defaults; };
    const auto inspect = [](const auto& graph) {
        return Built{graph.runtime.sample_rate, graph.controls.size(), graph.runtime.format,
                     std::vector<float>(graph.controls.begin(), graph.controls.end())};
    };
    struct Case { float asked, built; };
    for (const Case rate : {Case{kNaNf, 48000.0f}, Case{4000.0f, 8000.0f}, Case{500000.0f, 384000.0f},
                            Case{std::numeric_limits<float>::infinity(), 48000.0f}, Case{44100.0f, 44100.0f}}) {
        SCOPED_TRACE(rate.asked);
        const Built built[] = {
            inspect(fx::build_single_effect_graph(rate.asked, bare(NodeKindCode::Expander))),
            inspect(fx::build_single_effect_graph(rate.asked, bare(NodeKindCode::StereoPhaser))),
            inspect(fx::build_single_dynamic_eq_graph(rate.asked, bare(NodeKindCode::DynamicEq))),
            inspect(fx::build_single_rotary_graph(rate.asked, bare(NodeKindCode::RotarySpeaker))),
            inspect(fx::build_single_pattern_delay_graph(rate.asked, bare(NodeKindCode::PatternDelay))),
            inspect(fx::build_single_harmonic_tremolo_graph(rate.asked, bare(NodeKindCode::HarmonicTremolo))),
        };
        // The three tables run parallel to the built array: entry i must describe builder i. The
        // loop below takes its bound from that array, so an added builder needs an entry in every
        // table, at the same position.
        const std::uint8_t codes[] = {24, 26, 22, 25, 28, 33};
        const std::size_t counts[] = {16, 16, 13, 18, 38, 17};
        // The base format versions of the kinds (expander 7, stereo phaser 9, dynamic EQ 5, rotary 8,
        // pattern delay 11, harmonic tremolo 16).
        const std::uint32_t formats[] = {7, 9, 5, 8, 11, 16};
        for (std::size_t i = 0; i < std::size(built); ++i) {
            EXPECT_EQ(built[i].rate, rate.built);
            EXPECT_EQ(built[i].controls, counts[i]);
            EXPECT_EQ(built[i].format, formats[i]);
            // The expected defaults come from the catalogue itself, looked up by node code. They
            // are cast to float because the controls are floats, which makes an exact comparison
            // possible.
            const auto rows = fx::catalogue_rows(codes[i]);
            for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(built[i].defaults[k], static_cast<float>(rows[k].default_value));
        }
    }
    const auto pattern = fx::build_single_pattern_delay_graph(48000.0f, bare(NodeKindCode::PatternDelay));
    EXPECT_EQ(pattern.controls[1], 360.0f);  // "Base time"
    // A fresh graph has not run a block yet. The flag turns true in process_graph_block, and the
    // tremolo test below depends on that moment.
    EXPECT_FALSE(pattern.started);
}

TEST(SingleEffectGraph, AKindOfAnotherControlCountIsAFault) {
    // The expander and the phaser show that this builder takes kinds with 16 controls; the dynamic
    // EQ has 13. The mismatch is thrown as an exception, not returned as an error value.
    EXPECT_THROW(fx::build_single_effect_graph(48000.0f, bare(NodeKindCode::DynamicEq)), support::InternalError);
    EXPECT_THROW(fx::build_single_dynamic_eq_graph(48000.0f, bare(NodeKindCode::Level)), support::InternalError);
}

// Targets of the effect node's slots, in descriptor order.
template <std::size_t N>
std::vector<double> targets(const fx::SingleEffectGraph<N>& graph) {
    std::vector<double> out;
    // Node 0 is the input, so the effect is node 1. Results are copied out, which lets a caller
    // keep an earlier snapshot while the graph changes, and index i here matches control i and
    // descriptor i.
    for (const auto& slot : graph.runtime.nodes[1].parameters) out.push_back(slot.value.target);
    return out;
}

TEST(SingleEffectControls, ForwardOnlyTheValuesWhoseBitsChanged) {
    auto graph = fx::build_single_dynamic_eq_graph(48000.0f, bare(NodeKindCode::DynamicEq));
    // This must be an independent copy. The applier compares the incoming values with
    // graph.controls, so editing the stored array directly would make the two sides equal and hide
    // the change.
    auto values = graph.controls;
    EXPECT_FALSE(fx::apply_dynamic_eq_controls(graph, values));
    const auto before = targets(graph);

    // 2.5 has an exact binary form, so the float control and the double target can be compared for
    // equality.
    values[3] = 2.5f;
    EXPECT_TRUE(fx::apply_dynamic_eq_controls(graph, values));
    auto after = targets(graph);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i == 3) EXPECT_EQ(after[i], 2.5) << graph.descriptors[i].name;
        else EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_FALSE(fx::apply_dynamic_eq_controls(graph, values));

    // A NaN is stored, so it is not forwarded again, but the runtime never takes it.
    values[3] = kNaNf;
    // The stored bits are those of 2.5, so the NaN counts as a change and the call returns true.
    // On the repeat the bits match and it returns false. Comparing by value would never settle,
    // since NaN is unequal to itself.
    EXPECT_TRUE(fx::apply_dynamic_eq_controls(graph, values));
    EXPECT_TRUE(std::isnan(graph.controls[3]));
    EXPECT_EQ(targets(graph)[3], 2.5);
    EXPECT_FALSE(fx::apply_dynamic_eq_controls(graph, values));

    // -0 and +0 differ bit for bit: the change is forwarded (and binds to the same target).
    auto zeroes = fx::build_single_effect_graph(48000.0f, bare(NodeKindCode::StereoPhaser));
    auto signs = zeroes.controls;
    signs[0] = 0.0f;
    // The result is ignored because the default may already be +0. The call only makes sure that
    // +0 is stored, so the next one differs in the sign bit alone; a comparison by value would see
    // no change there.
    fx::apply_single_effect_controls(zeroes, signs);
    signs[0] = -0.0f;
    EXPECT_TRUE(fx::apply_single_effect_controls(zeroes, signs));
}

TEST(SingleEffectControls, OutOfRangeValuesAreHeldToTheirRows) {
    auto graph = fx::build_single_rotary_graph(48000.0f, bare(NodeKindCode::RotarySpeaker));
    std::array<float, fx::kRotaryControls> values{};
    // One huge value goes into every control, so each target has to stop at the maximum of its own
    // descriptor, not at a shared limit.
    values.fill(1e9f);
    EXPECT_TRUE(fx::apply_rotary_controls(graph, values));
    const auto t = targets(graph);
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i], graph.runtime.nodes[1].parameters[i].descriptor.max) << i;
}

// Before the first block a tremolo change lands at once; afterwards it glides.
TEST(SingleEffectControls, HarmonicTremoloSnapsOnlyBeforeItsFirstBlock) {
    auto graph = fx::build_single_harmonic_tremolo_graph(48000.0f, bare(NodeKindCode::HarmonicTremolo));
    auto values = graph.controls;
    values[0] = 7.0f;  // rate, 16 ms smoothing
    EXPECT_TRUE(fx::apply_harmonic_tremolo_controls(graph, values));
    // No block has run, yet the current value already equals the new setting, so the applier
    // itself made the jump.
    EXPECT_EQ(graph.runtime.nodes[1].parameters[0].value.current, 7.0);

    std::vector<float> left(32, 0.1f), right(32, 0.1f);
    fx::process_graph_block(graph, left, right);
    EXPECT_TRUE(graph.started);
    values[0] = 2.0f;
    EXPECT_TRUE(fx::apply_harmonic_tremolo_controls(graph, values));
    // No block has run since the second change, so current still reads 7 while target is already
    // 2. Closing that gap is left to later processing.
    EXPECT_EQ(graph.runtime.nodes[1].parameters[0].value.current, 7.0);
    EXPECT_EQ(graph.runtime.nodes[1].parameters[0].value.target, 2.0);
}

TEST(SingleEffectGraph, AnEmptyChannelProcessesNothingAndLeavesTheFlag) {
    auto graph = fx::build_single_pattern_delay_graph(48000.0f, bare(NodeKindCode::PatternDelay));
    std::vector<float> right(16, 0.5f);
    // The channels differ in length here, 0 against 16. An empty left channel is enough to leave
    // the right one untouched and the graph unstarted, so a later control change can still snap.
    fx::process_graph_block(graph, std::span<float>(), right);
    EXPECT_FALSE(graph.started);
    EXPECT_EQ(right, std::vector<float>(16, 0.5f));
    // Unequal but non-empty channels, 8 and 16 samples, do count as a block and set the flag.
    std::vector<float> left(8, 0.5f);
    fx::process_graph_block(graph, left, right);
    EXPECT_TRUE(graph.started);
}

TEST(SingleEffectGraph, TransportReachesTheTremolo) {
    auto graph = fx::build_single_harmonic_tremolo_graph(48000.0f, bare(NodeKindCode::HarmonicTremolo));
    // The graph keeps ownership of the engine; this reference only observes it and is valid while
    // the graph lives. std::get throws if the node holds another engine type.
    const auto& tremolo = *std::get<std::unique_ptr<fx::HarmonicTremolo>>(graph.runtime.nodes[1].engine);
    fx::set_graph_transport(graph, true, 2.0);
    EXPECT_TRUE(tremolo.sync_pending);
    // A NaN position must neither replace the stored 2.0 nor clear the sync that the first call
    // left pending.
    fx::set_graph_transport(graph, true, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(tremolo.sync_pending);
    EXPECT_EQ(tremolo.transport_position, 2.0);
}

TEST(SingleEffectControls, AppliersAndBlocksNeverAllocate) {
    auto eq = fx::build_single_dynamic_eq_graph(48000.0f, bare(NodeKindCode::DynamicEq));
    auto tremolo = fx::build_single_harmonic_tremolo_graph(48000.0f, bare(NodeKindCode::HarmonicTremolo));
    auto pattern = fx::build_single_pattern_delay_graph(48000.0f, bare(NodeKindCode::PatternDelay));
    auto rotary = fx::build_single_rotary_graph(48000.0f, bare(NodeKindCode::RotarySpeaker));
    auto gate = fx::build_single_effect_graph(48000.0f, bare(NodeKindCode::Expander));
    std::vector<float> left(256, 0.25f), right(256, -0.25f);
    // Counting starts here, after the graphs and sample buffers exist, because creating those
    // vectors uses the heap. Moving the scope higher would count the setup too.
    support::testing::AllocationScope scope;
    auto a = eq.controls; a[0] = 1000.0f;
    auto b = tremolo.controls; b[4] = 3.0f;
    // Each graph gets one edited control so its applier has something to forward. Here 250
    // replaces the default of 360.
    auto c = pattern.controls; c[1] = 250.0f;
    auto d = rotary.controls; d[0] = 1.0f;
    auto e = gate.controls; e[0] = -20.0f;
    fx::apply_dynamic_eq_controls(eq, a);
    fx::apply_harmonic_tremolo_controls(tremolo, b);
    fx::apply_pattern_delay_controls(pattern, c);
    fx::apply_rotary_controls(rotary, d);
    fx::apply_single_effect_controls(gate, e);
    fx::process_graph_block(eq, left, right);
    fx::process_graph_block(tremolo, left, right);
    fx::process_graph_block(pattern, left, right);
    fx::process_graph_block(rotary, left, right);
    fx::process_graph_block(gate, left, right);
    fx::set_graph_transport(tremolo, true, 1.0);
    EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
