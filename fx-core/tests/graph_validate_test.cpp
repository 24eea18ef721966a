/*
 * Checks the way from an effect-graph document to a compiled plan: what format a node needs, which
 * documents are refused and with which error, in what order nodes run, and what values their
 * parameters are bound to. Each test builds its own document, mostly with graph_document, which
 * adds the input node as identity 0, and hands it to validate_graph or compile_graph. Both return
 * either a result or an error, and refusals are compared with an expected error built by invalid
 * or of_kind. Compilation validates first, so a document's fault comes back unchanged from either
 * call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/validate.hpp"
#include "graph_test_support.hpp"

namespace {

using fx::GraphBuildErrorKind;
using fx::GraphDocument;
using fx::NodeKind;
using fx::NodeKindCode;
using fx_test::graph_document;
using fx_test::graph_node;
using fx_test::kind;

// For refusals that carry a message. The failures checked through of_kind are told apart by their
// kind alone: unsupported version, too large, and invalid sample rate.
fx::GraphBuildError invalid(const char* text) { return fx::invalid_graph_error(text); }
fx::GraphBuildError of_kind(GraphBuildErrorKind k) { return fx::graph_build_error(k); }

// The input (identity 0) feeding a chain of level nodes 1..count-1, output the last.
GraphDocument level_chain(std::size_t count) {
    // The count includes the input, so 64 means the input and 63 levels. It must be at least 1, as
    // the output identity is count - 1 and zero would wrap round. A count of 1 leaves the input as
    // its own output.
    GraphDocument document = fx::new_graph_document();
    for (std::uint32_t id = 1; id < count; ++id) {
        document.nodes.push_back(graph_node(id, kind(NodeKindCode::Level), {{id - 1, 1.0}}));
    }
    document.output = static_cast<std::uint32_t>(count - 1);
    return document;
}

TEST(GraphDocument, NewDocumentIsAPassThroughGraph) {
    const GraphDocument document = fx::new_graph_document();
    ASSERT_EQ(document.nodes.size(), 1u);
    EXPECT_EQ(document.nodes[0].kind, NodeKind{0});
    EXPECT_EQ(document.nodes[0].identity, 0u);
    EXPECT_EQ(document.format, 1u);
    EXPECT_EQ(document.output, 0u);
    const auto graph = fx::validate_graph(document);
    ASSERT_TRUE(graph);
    // The order holds positions in the document's node list. With one node, which is both input
    // and output, it is just position 0.
    EXPECT_EQ(graph->order, std::vector<std::size_t>{0});
    EXPECT_EQ(graph->output_index, 0u);
    const auto compiled = fx::compile_graph(document, 48000.0f);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->latency.graph_latency, 0u);
}

TEST(GraphDocument, InputsKeepTheirOrderAndRepeatedSourcesStaySeparate) {
    auto node = graph_node(1, kind(NodeKindCode::Level), {{0, 0.5}, {0, 0.25}});
    node = fx::with_graph_input(std::move(node), 0, -1.0);
    ASSERT_EQ(node.inputs.size(), 3u);
    // GraphConnection lists the gain first and the source second, the reverse of the (source,
    // gain) pairs that graph_node takes.
    EXPECT_EQ(node.inputs[0], (fx::GraphConnection{0.5, 0}));
    EXPECT_EQ(node.inputs[1], (fx::GraphConnection{0.25, 0}));
    EXPECT_EQ(node.inputs[2], (fx::GraphConnection{-1.0, 0}));
    const auto graph = fx::validate_graph(graph_document({node}, 1));
    ASSERT_TRUE(graph);
    // Validation must not merge connections from one source: summing them here would give a single
    // gain of -0.25 and lose the count, which also matters for the limit on connections.
    EXPECT_EQ(graph->inputs[1].size(), 3u);
}

TEST(GraphDocument, RequiredFormatFollowsKindAndParameters) {
    struct Case {
        const char* what;
        NodeKind kind;
        std::map<std::uint8_t, double> parameters;
        std::uint32_t format;
    };
    // The result is the highest format that the kind or any of its parameters asks for: the
    // compressor needs 3 with ids 16 to 21, and adding id 47 raises it to 5. The same id can cost
    // differently by kind, as id 14 needs no more than 2 on the imager but 5 on the echo.
    const std::vector<Case> cases = {
        {"input", NodeKind{0}, {}, 1},
        {"biquad with parameters", kind(NodeKindCode::Biquad), {{2, 500.0}, {4, 1.0}}, 1},
        {"stereo imager", kind(NodeKindCode::StereoImager), {}, 2},
        {"compressor old ids", kind(NodeKindCode::Compressor), {{16, -10}, {17, 2}, {18, 5}, {19, 50}, {20, 3}, {21, 1}}, 3},
        {"compressor stereo link", kind(NodeKindCode::Compressor), {{16, -10}, {47, 0.5}}, 5},
        {"imager width", kind(NodeKindCode::StereoImager), {{14, 1.5}}, 2},
        {"imager mid trim", kind(NodeKindCode::StereoImager), {{14, 1.5}, {212, -3}}, 18},
        {"imager output trim", kind(NodeKindCode::StereoImager), {{3, -3}}, 18},
        {"echo width", NodeKind::echo(500.0f), {{14, 1.0}}, 5},
        {"echo delay", NodeKind::echo(500.0f), {{5, 100.0}}, 1},
        {"plate diffusion", kind(NodeKindCode::PlateReverb), {{42, 0.5}}, 5},
        {"stereo delay", kind(NodeKindCode::StereoDelay), {{6, 0.2}}, 5},
        {"expander", kind(NodeKindCode::Expander), {}, 7},
        {"envelope filter", kind(NodeKindCode::EnvelopeFilter), {{7, 0.5}}, 17},
        {"unknown code", NodeKind{40}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Asks about a bare node, without a document and without validation. That is why an
        // unknown code simply yields 1 here; refusing such codes is left to validate_graph.
        EXPECT_EQ(fx::required_format(graph_node(1, c.kind, {}, c.parameters)), c.format);
    }
}

// Every message a graph build can fail with, each from the smallest document that shows it.
TEST(GraphValidation, ReportsEachFailureWithItsExactText) {
    struct Case {
        const char* text;
        GraphDocument document;
    };
    // graph_document already supplies an input node, so adding one more of kind 0 makes two.
    GraphDocument two_inputs = graph_document({graph_node(1, NodeKind{0})}, 0);
    GraphDocument duplicate = graph_document({graph_node(5, kind(NodeKindCode::Level), {{0, 1}}),
                                              graph_node(5, NodeKind::echo(NAN))}, 5);
    GraphDocument echo = graph_document({graph_node(1, NodeKind::echo(0.5f), {{0, 1}})}, 1);
    GraphDocument phaser = graph_document({graph_node(1, NodeKind::phaser(13), {{0, 1}})}, 1);
    GraphDocument fed_input = graph_document({graph_node(1, kind(NodeKindCode::Level))}, 1);
    // The helper creates the input without connections, so one is added afterwards. Its source
    // exists, its gain is legal and node 1 has no inputs, so there is no cycle or other fault that
    // could be reported instead.
    fed_input.nodes[0] = fx::with_graph_input(fed_input.nodes[0], 1, 1.0);
    // Parameter 48 is a switch: 0.5 lies between its two states and is refused although it is
    // within the numeric range.
    GraphDocument boolean = graph_document({graph_node(1, kind(NodeKindCode::Compressor), {{0, 1}}, {{48, 0.5}})}, 1);
    GraphDocument foreign = graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1}}, {{1, 0.0}})}, 1);
    GraphDocument output = graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1}})}, 2);
    // As a float, 4.0000001 would round to exactly 4 and pass, so this case also requires the gain
    // to be compared as a double.
    GraphDocument gain = graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 4.0000001}})}, 1);
    GraphDocument source = graph_document({graph_node(1, kind(NodeKindCode::Level), {{7, 1}})}, 1);
    // Nodes 1 and 2 feed each other while the input also feeds node 1. A cycle must be found even
    // when part of it can be reached from the input.
    GraphDocument cycle = graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1}, {2, 1}}),
                                          graph_node(2, kind(NodeKindCode::Level), {{1, 1}})}, 2);
    const std::vector<Case> cases = {
        {"graph requires exactly one stereo input", two_inputs},
        {"duplicate node identity", duplicate},
        {"echo capacity must be1..=5000ms", echo},
        {"phaser stages must be 2..=12", phaser},
        {"input node cannot receive connections", fed_input},
        {"physical parameter outside domain", boolean},
        {"parameter does not belong to node", foreign},
        {"unknown output identity", output},
        {"connection gain outside-4..=4", gain},
        {"unknown connection source", source},
        {"graph contains a cycle", cycle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Run through both calls, because compile_graph has to hand on the validation error as it
        // stands and not wrap or replace it.
        EXPECT_EQ(fx::validate_graph(c.document).error(), invalid(c.text));
        EXPECT_EQ(fx::compile_graph(c.document, 48000.0f).error(), invalid(c.text));
    }
    // The two binding texts: a range that cannot be bound, a value that is not a number.
    const fx::ParameterDescriptor crossed{"x", "", 2, 1, 1, 0, 200, false};
    // These two are called directly: a document cannot bring a non-finite value as far as binding,
    // since validation already refuses it as outside the domain.
    EXPECT_EQ(fx::host_bind_descriptor(crossed, 48000.0f).error(), invalid("invalid physical parameter range"));
    const auto level = fx::descriptors_for_kind(kind(NodeKindCode::Level))[0];
    EXPECT_EQ(fx::new_parameter_slot(level, 1, NAN, 48000.0f).error(), invalid("non-finite physical effect parameter"));
}

TEST(GraphValidation, RefusesFormatsNodeCountsAndConnectionCounts) {
    // 4 is refused although 3 and 5 are accepted, so the supported formats are not one unbroken
    // range and a plain check against a lowest and highest number would be wrong.
    for (const std::uint32_t format : {0u, 4u, 19u, 1000u}) {
        SCOPED_TRACE(format);
        GraphDocument document = fx::new_graph_document();
        document.format = format;
        EXPECT_EQ(fx::validate_graph(document).error(), of_kind(GraphBuildErrorKind::UnsupportedVersion));
    }
    for (const std::uint32_t format : {1u, 2u, 3u, 5u, 18u}) {
        GraphDocument document = fx::new_graph_document();
        document.format = format;
        EXPECT_TRUE(fx::validate_graph(document)) << format;
    }
    GraphDocument empty;
    // A document without nodes shares the error used for one that is too large, so callers cannot
    // read that kind as meaning only an upper limit.
    EXPECT_EQ(fx::validate_graph(empty).error(), of_kind(GraphBuildErrorKind::TooLarge));
    EXPECT_TRUE(fx::validate_graph(level_chain(64)));
    EXPECT_EQ(fx::validate_graph(level_chain(65)).error(), of_kind(GraphBuildErrorKind::TooLarge));

    // 256 connections pass, 257 do not: the input feeds node 1 repeatedly.
    for (const std::size_t count : {256u, 257u}) {
        SCOPED_TRACE(count);
        auto node = graph_node(1, kind(NodeKindCode::Level));
        // Each connection is valid by itself, with a known source and a small gain, so the total
        // number is the only thing left to refuse. Repeated sources count separately, which lets
        // two nodes reach the limit.
        for (std::size_t i = 0; i < count; ++i) node = fx::with_graph_input(std::move(node), 0, 0.001);
        const auto result = fx::validate_graph(graph_document({node}, 1));
        if (count == 256) {
            EXPECT_TRUE(result);
        } else {
            EXPECT_EQ(result.error(), of_kind(GraphBuildErrorKind::TooLarge));
        }
    }
}

TEST(GraphValidation, RefusesNodesTheFormatDoesNotKnow) {
    // The expander needs format 7, so format 6 is one too low. The kind alone causes the refusal,
    // as no parameters are set.
    const GraphDocument expander = graph_document({graph_node(1, kind(NodeKindCode::Expander), {{0, 1}})}, 1, 6);
    EXPECT_EQ(fx::validate_graph(expander).error(), of_kind(GraphBuildErrorKind::UnsupportedVersion));
    const GraphDocument imager =
        graph_document({graph_node(1, kind(NodeKindCode::StereoImager), {{0, 1}}, {{212, -3.0}})}, 1, 17);
    EXPECT_EQ(fx::validate_graph(imager).error(), of_kind(GraphBuildErrorKind::UnsupportedVersion));
    // Same document with only the format raised. It passes, which shows that the refusal above
    // came from parameter 212 needing format 18 and not from its value or the connection.
    GraphDocument at_18 = imager;
    at_18.format = 18;
    EXPECT_TRUE(fx::validate_graph(at_18));
}

TEST(GraphValidation, RefusesKindsAndVariantsOutsideTheirTables) {
    struct Case {
        NodeKind kind;
        fx::GraphBuildError error;
    };
    const auto variant = invalid("node variant outside domain");
    // Two separate outcomes: a code outside the table of kinds counts as an unsupported version,
    // while a known kind with an option it lacks gets the variant message. The options 4 and 5 sit
    // just past the last accepted ones, 3 for the expander and 4 for the biquad, which are checked
    // below.
    const std::vector<Case> cases = {
        {NodeKind{35}, of_kind(GraphBuildErrorKind::UnsupportedVersion)},
        {NodeKind{255}, of_kind(GraphBuildErrorKind::UnsupportedVersion)},
        {kind(NodeKindCode::Expander, 4), variant},
        {kind(NodeKindCode::Expander, 255), variant},
        {kind(NodeKindCode::Biquad, 5), variant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.word);
        EXPECT_EQ(fx::validate_graph(graph_document({graph_node(1, c.kind, {{0, 1}})}, 1)).error(), c.error);
    }
    for (const NodeKind fine : {kind(NodeKindCode::Expander, 3), kind(NodeKindCode::Biquad, 4),
                                kind(NodeKindCode::Drive, 9)}) {
        EXPECT_TRUE(fx::validate_graph(graph_document({graph_node(1, fine, {{0, 1}})}, 1))) << fine.word;
    }
}

TEST(GraphValidation, DuplicateIdentityIsReportedBeforeTheDuplicateNodesOwnFaults) {
    // The second node also has a NaN capacity, an unknown source 9 and a gain of 99. Only the
    // duplicate may be reported, which fixes the order of the checks: identities come before a
    // node's payload and connections.
    const GraphDocument document = graph_document(
        {graph_node(5, kind(NodeKindCode::Level), {{0, 1}}), graph_node(5, NodeKind::echo(NAN), {{9, 99.0}})}, 5);
    EXPECT_EQ(fx::validate_graph(document).error(), invalid("duplicate node identity"));
}

TEST(GraphValidation, ChecksPayloadLimitsAtTheirEdges) {
    const auto echo_error = invalid("echo capacity must be1..=5000ms");
    const auto phaser_error = invalid("phaser stages must be 2..=12");
    struct Case {
        NodeKind kind;
        std::optional<fx::GraphBuildError> error;
    };
    // Both ranges include their ends: 1 and 5000 ms, 2 and 12 stages. NaN compares false with
    // everything, so the check must be phrased as being inside the range; asking whether the value
    // is below 1 or above 5000 would let it through.
    const std::vector<Case> cases = {
        {NodeKind::echo(1.0f), {}},          {NodeKind::echo(5000.0f), {}},
        {NodeKind::echo(0.5f), echo_error},  {NodeKind::echo(5000.5f), echo_error},
        {NodeKind::echo(NAN), echo_error},   {NodeKind::echo(INFINITY), echo_error},
        {NodeKind::echo(-INFINITY), echo_error},
        {NodeKind::phaser(2), {}},           {NodeKind::phaser(12), {}},
        {NodeKind::phaser(1), phaser_error}, {NodeKind::phaser(13), phaser_error},
        {NodeKind::phaser(0), phaser_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.word);
        const auto result = fx::validate_graph(graph_document({graph_node(1, c.kind, {{0, 1}})}, 1));
        if (c.error) {
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result);
        }
    }
}

TEST(GraphValidation, ChecksParameterValuesAgainstTheNodesDescriptors) {
    const auto outside = invalid("physical parameter outside domain");
    struct Case {
        NodeKind kind;
        std::uint8_t id;
        double value;
        std::optional<fx::GraphBuildError> error;
    };
    // The domain depends on the whole kind, not on its code alone. An echo built for 120 ms takes
    // a delay of 120 but not 121, and a biquad owns parameter 3 as a peaking filter but not as a
    // low-pass. A parameter the node lacks gets its own message, distinct from a value out of
    // range.
    const std::vector<Case> cases = {
        {kind(NodeKindCode::Compressor), 48, 1.0, {}},
        {kind(NodeKindCode::Compressor), 48, 0.5, outside},
        {kind(NodeKindCode::Level), 0, 4.0, {}},
        {kind(NodeKindCode::Level), 0, 4.0000001, outside},
        {kind(NodeKindCode::Level), 0, -0.0, {}},
        {kind(NodeKindCode::Level), 0, NAN, outside},
        {kind(NodeKindCode::Level), 0, INFINITY, outside},
        {NodeKind::echo(120.0f), 5, 120.0, {}},
        {NodeKind::echo(120.0f), 5, 121.0, outside},  // a delay beyond the node's own history
        {kind(NodeKindCode::Biquad, fx::kBiquadLowPass), 3, 0.0, invalid("parameter does not belong to node")},
        {kind(NodeKindCode::Biquad, fx::kBiquadPeaking), 3, 6.0, {}},
        {NodeKind{0}, 0, 1.0, invalid("parameter does not belong to node")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind.word) + " id " + std::to_string(c.id));
        // One parameter per document and an otherwise valid graph, so the error can only come from
        // the row's id or value.
        const auto result = fx::validate_graph(graph_document({graph_node(1, c.kind, {{0, 1}}, {{c.id, c.value}})}, 1));
        if (c.error) {
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result);
        }
    }
}

TEST(GraphValidation, ChecksConnectionGains) {
    // Negative gains are legal, so a connection can invert polarity, and zero of either sign keeps
    // the connection in the graph.
    for (const double gain : {-4.0, 4.0, 0.0, -0.0}) {
        EXPECT_TRUE(fx::validate_graph(graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, gain}})}, 1)));
    }
    // The two finite values lie just outside the limits; NaN and both infinities must fail through
    // the same check and with the same message.
    for (const double gain : {4.0000001, -4.0000001, double(NAN), double(INFINITY), -double(INFINITY)}) {
        SCOPED_TRACE(gain);
        EXPECT_EQ(fx::validate_graph(graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, gain}})}, 1)).error(),
                  invalid("connection gain outside-4..=4"));
    }
}

TEST(GraphValidation, OrdersReadyNodesBySmallerIdentity) {
    GraphDocument document;
    // Built by hand because the input here has identity 9, not the 0 that graph_document gives it.
    // Validation has to find the input by its kind, not by its identity or an assumed number.
    document.nodes.push_back(graph_node(9, NodeKind{0}));
    document.nodes.push_back(graph_node(7, kind(NodeKindCode::Level), {{9, 1}}));
    document.nodes.push_back(graph_node(3, kind(NodeKindCode::Level), {{9, 1}}));
    document.output = 7;
    auto graph = fx::validate_graph(document);
    ASSERT_TRUE(graph);
    // Once 9 is done, 3 and 7 are both ready, and 3 goes first although it stands later in the
    // list. The entries are list positions, so identity 3 shows up as 2. The tie rule makes the
    // order independent of how the ready nodes are listed.
    EXPECT_EQ(graph->order, (std::vector<std::size_t>{0, 2, 1}));  // identities 9, 3, 7
    EXPECT_EQ(graph->output_index, 1u);

    // A node without inputs is ready from the start and competes with the input itself. Since 2 is
    // smaller than 9 it runs first, so code using the order cannot assume that the input leads it.
    document.nodes.push_back(graph_node(2, kind(NodeKindCode::Level)));
    graph = fx::validate_graph(document);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->order, (std::vector<std::size_t>{3, 0, 2, 1}));  // 2, 9, 3, 7
}

TEST(GraphValidation, RefusesSelfLoopsAndCycles) {
    // Node 1 also has a valid feed from the input, but it still waits for its own output and can
    // never become ready.
    const GraphDocument self = graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1}, {1, 0.5}})}, 1);
    EXPECT_EQ(fx::validate_graph(self).error(), invalid("graph contains a cycle"));
    // A ring of three, 1 -> 2 -> 3 -> 1, with the input joining at node 3. Every member waits for
    // another one, so none can be placed in the order.
    const GraphDocument loop = graph_document({graph_node(1, kind(NodeKindCode::Level), {{3, 1}}),
                                               graph_node(2, kind(NodeKindCode::Level), {{1, 1}}),
                                               graph_node(3, kind(NodeKindCode::Level), {{2, 1}, {0, 1}})}, 3);
    EXPECT_EQ(fx::validate_graph(loop).error(), invalid("graph contains a cycle"));
}

TEST(GraphValidation, NodesOffTheOutputPathAreStillOrdered) {
    const GraphDocument document = graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1}}),
                                                   graph_node(2, kind(NodeKindCode::Level), {{0, 1}})}, 1);
    const auto graph = fx::validate_graph(document);
    ASSERT_TRUE(graph);
    // Node 2 feeds nothing and is not the output, yet it keeps its place: validation orders the
    // whole document and does not prune it.
    EXPECT_EQ(graph->order, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(GraphCompile, RefusesBadRatesAfterValidation) {
    const GraphDocument document = graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1}})}, 1);
    // The bounds are inclusive, as 8000 and 384000 pass below while 7999 and 384001 fail. NaN and
    // the infinities get the same error kind as a finite rate out of range.
    for (const float fs : {NAN, INFINITY, -INFINITY, 7999.0f, 384001.0f}) {
        SCOPED_TRACE(fs);
        EXPECT_EQ(fx::compile_graph(document, fs).error(), of_kind(GraphBuildErrorKind::InvalidSampleRate));
    }
    EXPECT_TRUE(fx::compile_graph(document, 8000.0f));
    EXPECT_TRUE(fx::compile_graph(document, 384000.0f));
    // A broken document reports its own fault first.
    GraphDocument broken = document;
    broken.output = 9;
    // Both the document and the rate are bad here, and the document's message must win, so
    // validation has to run before the rate is looked at.
    EXPECT_EQ(fx::compile_graph(broken, NAN).error(), invalid("unknown output identity"));
}

TEST(GraphCompile, BindsEveryDescriptorWithTheNodesValueOrItsDefault) {
    const GraphDocument document = graph_document(
        {graph_node(1, kind(NodeKindCode::Biquad), {{0, 1}}, {{2, 5000.0}}),
         graph_node(2, NodeKind::echo(120.0f), {{1, 1}}, {{10, 1.0}}),
         graph_node(3, kind(NodeKindCode::Chorus), {{2, 1}}, {{28, 2.0}})}, 3);
    // The low rate is what makes the rate-dependent limits below take effect: at 8 kHz the top
    // frequency is 0.45 * 8000 = 3600 Hz.
    const auto compiled = fx::compile_graph(document, 8000.0f);
    ASSERT_TRUE(compiled);
    ASSERT_EQ(compiled->nodes.size(), 4u);
    EXPECT_TRUE(compiled->nodes[0].parameters.empty());

    const auto& biquad = compiled->nodes[1].parameters;
    ASSERT_EQ(biquad.size(), 3u);
    // The requested 5000 Hz passes validation, which knows no sample rate, and is then lowered to
    // 3600 when bound. The two slots after it were not given in the document and so hold their
    // defaults.
    EXPECT_DOUBLE_EQ(biquad[0].value, 3600.0);  // 5000 Hz is inside the catalogue, above 0.45 fs
    EXPECT_EQ(biquad[1].value, 0.0);
    EXPECT_EQ(biquad[2].value, 0.707);
    EXPECT_EQ(biquad[0].node_identity, 1u);

    const auto& echo = compiled->nodes[2].parameters;
    ASSERT_EQ(echo.size(), 10u);
    EXPECT_EQ(echo[0].value, 120.0);
    // At 8 kHz one frame lasts 1000 / 8000 = 0.125 ms, so the shortest delay is a single frame.
    // Parameter 10, set in the document, lands in slot 5: slots are found by position, not by id.
    EXPECT_EQ(echo[0].descriptor.min, 0.125);
    EXPECT_EQ(echo[5].value, 1.0);
    // The history covers the node's capacity at this rate: 120 ms * 8 frames per ms = 960 frames.
    EXPECT_EQ(std::get<fx::EchoPlan>(compiled->nodes[2].processor).history_frames, 960u);

    EXPECT_EQ(compiled->nodes[3].parameters[0].value, 2.0);
    EXPECT_EQ(std::get<fx::ChorusNodePlan>(compiled->nodes[3].processor).buffer_samples, 488u);
    // The compiled graph keeps the document as it was given, including the 5000 Hz request. The
    // limit applies to the bound slot only, so the wish is not lost if the graph is compiled again
    // at a higher rate.
    EXPECT_EQ(compiled->document, document);
    EXPECT_EQ(compiled->sample_rate, 8000.0f);
}

}  // namespace
