// The imager, compressor, dynamics, saturation and multiband kinds as graph nodes: one-node
// graphs at the rate extremes, reset, allocation, and latency alignment across branches.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx/graph/descriptors.hpp"
#include "fx/graph/runtime.hpp"
#include "graph_test_support.hpp"
#include "support/internal_error.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using fx::NodeKindCode;
using fx_test::graph_document;
using fx_test::graph_node;
using fx_test::kind;

// The rate-extremes and allocation tests both loop over this table, so a kind left out of it gets
// neither check. The tests further down name their kinds by hand and need their own entry.
constexpr NodeKindCode kToneKinds[] = {NodeKindCode::StereoImager,   NodeKindCode::Compressor,
                                       NodeKindCode::DeEsser,        NodeKindCode::TransientShaper,
                                       NodeKindCode::Saturation,     NodeKindCode::MultibandCompressor,
                                       NodeKindCode::HarmonicDrive,  NodeKindCode::EnvelopeFilter};

// Builds input -> node 1 -> output. A compile error is thrown because the fatal gtest assertions
// need a function returning void; the exception carries the compiler's message into the test
// report.
fx::GraphRuntime one_node_runtime(NodeKindCode code, float rate, std::map<std::uint8_t, double> parameters = {}) {
    auto runtime = fx::compile_graph_runtime(graph_document({graph_node(1, kind(code), {{0, 1.0}}, std::move(parameters))}, 1), rate);
    if (!runtime) throw std::runtime_error(runtime.error().message);
    return std::move(*runtime);
}

// Deterministic white-ish noise in -1..1 (a 32-bit LCG), loud enough to drive every detector.
float noise(std::uint32_t& state) {
    // Unsigned overflow wraps modulo 2^32, which is the generator's modulus, so the same seed
    // gives the same sequence on every platform.
    state = state * 1664525u + 1013904223u;
    // A double holds every 32-bit state exactly, so rounding happens once, in the final cast.
    // State 0 maps to -1 and 2147483648 to 0; seed 7 steps to 1025555898, about -0.522.
    return static_cast<float>(static_cast<double>(state) / 2147483648.0 - 1.0);
}

TEST(ToneGraphNodes, EveryKindStaysFiniteAtTheRateExtremesAndResetsToSilence) {
    for (const NodeKindCode code : kToneKinds) {
        for (const float rate : {8000.0f, 48000.0f, 384000.0f}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(code) << " at " << rate);
            // Compiled afresh for each kind and rate, so filter or detector state from one case
            // cannot reach the next.
            fx::GraphRuntime runtime = one_node_runtime(code, rate);
            std::uint32_t seed = 7;
            double energy = 0.0;
            for (int i = 0; i < 4000; ++i) {
                // Doubling takes the samples to about ±2, beyond full scale, and the two channels
                // get different values, so stereo handling is exercised too.
                const float a = noise(seed) * 2.0f, b = noise(seed) * 2.0f;
                const auto out = fx::process_graph_frame(runtime, a, b);
                ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << "frame " << i;
                energy += out[0] * out[0] + out[1] * out[1];
            }
            // The sum runs over 4000 frames of two channels, so the bound asks for a mean square
            // of only 1/8000. It catches a muted node without fixing any gain.
            EXPECT_GT(energy, 1.0);  // the node passes signal, not silence
            // Non-finite samples are treated as silence, not propagated.
            const auto bad = fx::process_graph_frame(runtime, NAN, INFINITY);
            EXPECT_TRUE(std::isfinite(bad[0]) && std::isfinite(bad[1]));
            // The reset follows directly on the non-finite frame. The exact comparisons with zero
            // below therefore fail on a leftover tail and also on any NaN kept in the state, since
            // NaN equals nothing.
            fx::reset_graph_runtime(runtime, false);
            for (int i = 0; i < 200; ++i) {
                const auto out = fx::process_graph_frame(runtime, 0.0f, 0.0f);
                ASSERT_EQ(out[0], 0.0f) << "frame " << i;
                ASSERT_EQ(out[1], 0.0f) << "frame " << i;
            }
        }
    }
}

TEST(ToneGraphNodes, ProcessingAndParameterChangesNeverAllocate) {
    for (const NodeKindCode code : kToneKinds) {
        SCOPED_TRACE(static_cast<int>(code));
        fx::GraphRuntime runtime = one_node_runtime(code, 48000.0f);
        std::vector<float> left(256), right(256);
        std::uint32_t seed = 3;
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = right[i] = noise(seed);
        const auto& slots = runtime.nodes[1].parameters;
        // Counting starts here, after the runtime and both buffers exist. Moving any of that setup
        // below this line would add its own allocations to the count.
        support::testing::AllocationScope scope;
        // Sending every parameter to its maximum gives the next block changed settings to work
        // through, so the cost of a change is counted along with plain processing.
        for (const auto& slot : slots) fx::set_graph_parameter(runtime, 1, slot.descriptor.id, slot.descriptor.max);
        fx::process_graph_block(runtime, left, right);
        fx::reset_graph_runtime(runtime, true);
        fx::process_graph_block(runtime, left, right);
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
    }
}

TEST(ToneGraphNodes, StudioKindsStepEverySlotBeyondTheSixteenth) {
    // Slot 31 of the multiband compressor (high band RMS time) and slot 20 of the harmonic drive
    // (high band protection) must glide like the others.
    for (const auto& [code, position] : {std::pair{NodeKindCode::MultibandCompressor, std::size_t{31}},
                                         std::pair{NodeKindCode::HarmonicDrive, std::size_t{20}},
                                         std::pair{NodeKindCode::EnvelopeFilter, std::size_t{16}}}) {
        fx::GraphRuntime runtime = one_node_runtime(code, 48000.0f);
        // A reference, not a copy: the final check must see the value as the frames below have
        // moved it.
        auto& slot = runtime.nodes[1].parameters[position];
        ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, slot.descriptor.id, slot.descriptor.min));
        // One second at 48 kHz, time for the glide to reach its target to within 1e-9.
        for (int i = 0; i < 48000; ++i) fx::process_graph_frame(runtime, 0.0f, 0.0f);
        EXPECT_NEAR(slot.value.current, slot.descriptor.min, 1e-9) << static_cast<int>(code);
    }
}

TEST(ToneGraphNodes, SaturationThenHarmonicDriveReportsEightyFourFramesAndStaysAlignedWithADryBranch) {
    // Input -> saturation -> harmonic drive -> sum <- input: the dry branch is compensated by 84.
    // Both nodes are set near-linear (tiny drive, bands mixed dry) so the wet path is the input
    // 84 frames late, and the sum of the two branches is twice the delayed input.
    const std::map<std::uint8_t, double> none;
    auto saturation = graph_node(1, kind(NodeKindCode::Saturation), {{0, 1.0}});
    auto drive = graph_node(2, kind(NodeKindCode::HarmonicDrive), {{1, 1.0}});
    auto sum = graph_node(3, kind(NodeKindCode::Level), {{2, 1.0}, {0, 1.0}});
    auto document = graph_document({saturation, drive, sum}, 3);
    for (auto& node : document.nodes) {
        if (node.identity == 1) {
            // Rows are matched by name so that no id is written here. A renamed row would be
            // skipped silently and keep its default, which could spoil the near-linear setting.
            for (const auto& row : fx::descriptors_for_kind(node.kind)) {
                if (row.name == "Drive") node.parameters[row.id] = -12.0;
                if (row.name == "Wet low cut") node.parameters[row.id] = 0.0;
                if (row.name == "Wet high cut") node.parameters[row.id] = 20000.0;
                if (row.name == "Drive compensation") node.parameters[row.id] = 0.0;
            }
        }
    }
    auto runtime = fx::compile_graph_runtime(document, 48000.0f);
    ASSERT_TRUE(runtime) << runtime.error().message;
    EXPECT_EQ(runtime->latency_samples, 84u);
    // Harmonic drive at parallel mix 0: the dry band sum, 42 frames late.
    const auto& drive_slots = runtime->nodes[2].parameters;
    // This slot is picked by position, so reordering the harmonic drive's descriptors would aim
    // the 0.0 at another parameter.
    ASSERT_TRUE(fx::set_graph_parameter(*runtime, 2, drive_slots[2].descriptor.id, 0.0));
    fx::reset_graph_runtime(*runtime, false);
    std::vector<float> input(4096);
    std::uint32_t seed = 11;
    for (float& x : input) x = 0.05f * noise(seed);
    std::vector<float> wet(input.size()), dry(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto out = fx::process_graph_frame(*runtime, input[i], input[i]);
        // Node 2's output has to be read before the next frame replaces it. The sum node adds both
        // branches at gain 1, so subtracting this value from the output leaves the delayed dry
        // branch.
        wet[i] = runtime->frames[2][0];
        dry[i] = out[0] - wet[i];
    }
    // The compensated dry branch is the input exactly 84 frames late.
    for (std::size_t i = 84; i < input.size(); ++i) ASSERT_NEAR(dry[i], input[i - 84], 1e-6) << i;
    // The wet path lines up with it: its impulse response peaks 84 frames late.
    std::size_t best_lag = 0;
    double best = -1.0;
    // The noise is nearly uncorrelated with shifted copies of itself, so the sum is largest at the
    // true delay. The range 70 to 99 brackets 84, and starting i at 200 keeps the unsigned i - lag
    // at 101 or more.
    for (std::size_t lag = 70; lag < 100; ++lag) {
        double c = 0.0;
        for (std::size_t i = 200; i < input.size(); ++i) c += wet[i] * input[i - lag];
        if (c > best) best = c, best_lag = lag;
    }
    EXPECT_EQ(best_lag, 84u);
}

// Engine and code must name the same kind, because the value list is built from the code's
// catalogue rows and handed to the engine.
template <typename Engine>
void expect_non_finite_values_are_harmless(NodeKindCode code) {
    SCOPED_TRACE(static_cast<int>(code));
    std::vector<double> defaults;
    for (const auto& row : fx::catalogue_rows(static_cast<std::uint8_t>(code))) defaults.push_back(row.default_value);
    auto touched = fx::new_tone_node<Engine>(48000.0f, defaults);
    // The twin never receives a value update, so it shows what the defaults alone produce.
    auto twin = fx::new_tone_node<Engine>(48000.0f, defaults);
    const std::vector<double> nans(defaults.size(), NAN);
    std::vector<double> infinities(defaults.size(), INFINITY);
    for (std::size_t i = 1; i < infinities.size(); i += 2) infinities[i] = -INFINITY;
    std::uint32_t seed = 5;
    for (int i = 0; i < 2000; ++i) {
        fx::apply_tone_node_values(*touched, nans);  // NaN keeps every setting as it was
        const float a = noise(seed), b = noise(seed);
        const auto got = fx::process_tone_node_frame(*touched, a, b);
        const auto want = fx::process_tone_node_frame(*twin, a, b);
        // The comparison is exact, and a NaN in either output fails it as well.
        ASSERT_EQ(got, want) << i;
    }
    for (int i = 0; i < 2000; ++i) {
        // Infinite values may change the sound, so the twin is no longer compared and only finite
        // output is required.
        fx::apply_tone_node_values(*touched, infinities);
        const auto out = fx::process_tone_node_frame(*touched, noise(seed), noise(seed));
        ASSERT_TRUE(std::isfinite(out.first) && std::isfinite(out.second)) << i;
    }
}

TEST(ToneGraphNodes, NonFiniteValuesHandedStraightToTheEnginesAreHarmless) {
    // A fatal assertion inside the helper leaves only that call, so the remaining kinds still run
    // after one fails.
    expect_non_finite_values_are_harmless<fx::StereoImager>(NodeKindCode::StereoImager);
    expect_non_finite_values_are_harmless<fx::CompressorNode>(NodeKindCode::Compressor);
    expect_non_finite_values_are_harmless<fx::DeEsser>(NodeKindCode::DeEsser);
    expect_non_finite_values_are_harmless<fx::TransientShaper>(NodeKindCode::TransientShaper);
    expect_non_finite_values_are_harmless<fx::SaturationNode>(NodeKindCode::Saturation);
    expect_non_finite_values_are_harmless<fx::MultibandCompressor>(NodeKindCode::MultibandCompressor);
    expect_non_finite_values_are_harmless<fx::MultibandDrive>(NodeKindCode::HarmonicDrive);
    expect_non_finite_values_are_harmless<fx::EnvelopeFilter>(NodeKindCode::EnvelopeFilter);
}

TEST(ToneGraphNodes, ValueListsOfTheWrongLengthAreABrokenInvariant) {
    const std::vector<double> three = {1.0, 2.0, 3.0};
    EXPECT_THROW(fx::new_tone_node<fx::CompressorNode>(48000.0f, three), support::InternalError);
    EXPECT_THROW(fx::new_tone_node<fx::MultibandDrive>(48000.0f, three), support::InternalError);
    // Written as try and catch because EXPECT_THROW checks the type but not the message. FAIL is
    // reached only when nothing is thrown.
    try {
        fx::new_tone_node<fx::SaturationNode>(48000.0f, three);
        FAIL();
    } catch (const support::InternalError& e) {
        EXPECT_NE(std::string(e.what()).find("saturation descriptor shape"), std::string::npos) << e.what();
    }
}

}  // namespace
