// Fuzzes effect-graph validation and compilation with random documents. Every document must end
// in a compiled graph or a GraphBuildError: no exception, no sanitizer report, and the two entry
// points must agree with each other.
//
// Input bytes, read in order (missing bytes read as 0):
//   rate selector (0..9 a table entry, otherwise a 4-byte float follows), format, output identity,
//   node count,
//   per node: identity, kind code, option byte, payload (4 bytes, little-endian), parameter count,
//             per parameter: id, value selector; input count, per input: source, gain selector.
// Value selectors below 200 place the value inside the descriptor's range (or use the byte itself
// for unknown ids); 200..254 pick an edge value; 255 reads a raw 8-byte double.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "fuzz_checks.hpp"
#include "fx/graph/compile.hpp"

namespace {

// Turns the fuzzer's bytes into a sample rate and a graph document, then holds validation and
// compilation to the same verdict. One cursor is shared by reference through the decoding helpers,
// so the order of their calls defines the input layout, and reordering reads changes what saved
// inputs mean. Refused documents must give equal errors from both entry points; accepted ones go
// on to structural checks on the compiled result.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // The cast comes before the shift because a promoted int would lose the top byte to the
        // sign bit when i is 3.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
        return v;
    }
    double f64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{byte()} << (8 * i);
        return std::bit_cast<double>(v);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEdges[] = {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, 0.5, -1.0, 1e300, -0.0,
                             4.0000001, 5000.0, 1e-300};

// Callers pass 200 or more, and the table repeats every ten selectors: 207 and 217 both give
// 4.0000001.
double edge(std::uint8_t selector) { return kEdges[(selector - 200) % std::size(kEdges)]; }

float rate(Reader& in) {
    // 7999 and 384001 sit just outside the range that a successful compile must prove at the end
    // of the run.
    constexpr float kRates[] = {48000.0f, 44100.0f, 8000.0f, 384000.0f, 96000.0f, 7999.0f, 384001.0f,
                                std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 22050.0f};
    const std::uint8_t selector = in.byte();
    if (selector < std::size(kRates)) return kRates[selector];
    return std::bit_cast<float>(in.u32());
}

double parameter_value(Reader& in, fx::NodeKind kind, std::uint8_t id) {
    const std::uint8_t selector = in.byte();
    if (selector == 255) return in.f64();
    if (selector >= 200) return edge(selector);
    for (const fx::ParameterDescriptor& d : fx::descriptors_for_kind(kind)) {
        // Selector 0 gives min and 199 reaches max, up to rounding; on a 0..1 range, 100 gives
        // about 0.5025.
        if (d.id == id) return d.min + (d.max - d.min) * selector / 199.0;
    }
    return selector;
}

double gain(Reader& in) {
    const std::uint8_t selector = in.byte();
    if (selector == 255) return in.f64();
    // 250..254 map to 200..204, so gains draw on only the first five edges: NaN, both infinities,
    // 0.5 and -1.0.
    if (selector >= 250) return edge(static_cast<std::uint8_t>(selector - 50));
    // Covers about -4.03 to 4.0: selector 125 is silence, 1 is -4.0 and 249 is 4.0.
    return (selector - 125) / 31.0;
}

fx::GraphDocument read_document(Reader& in) {
    fx::GraphDocument document;
    document.format = in.byte();
    document.output = in.byte();
    const std::size_t count = in.byte() % 70;
    for (std::size_t i = 0; i < count; ++i) {
        fx::GraphNode node;
        // One-byte identities can repeat, and a source byte can name a node that does not exist.
        node.identity = in.byte();
        const std::uint8_t code = in.byte();
        const std::uint8_t option = in.byte();
        // Bits 16..31 stay zero. Code 2, option 1 and payload 5 pack to 0x0000000500000102. The
        // kind must be complete before the parameters, whose scaling looks up its descriptors.
        node.kind = fx::NodeKind{std::uint64_t{code} | (std::uint64_t{option} << 8) | (std::uint64_t{in.u32()} << 32)};
        const std::size_t parameters = in.byte() % 6;
        for (std::size_t p = 0; p < parameters; ++p) {
            const std::uint8_t id = in.byte();
            node.parameters[id] = parameter_value(in, node.kind, id);
        }
        const std::size_t inputs = in.byte() % 8;
        for (std::size_t k = 0; k < inputs; ++k) {
            // Read in its own statement because the evaluation order of function arguments is
            // unspecified; two reads inside the call could swap source and gain between compilers.
            const std::uint32_t source = in.byte();
            node = fx::with_graph_input(std::move(node), source, gain(in));
        }
        document.nodes.push_back(std::move(node));
    }
    return document;
}

using fuzz_checks::require;

// Validation never sees the sample rate, so a document that passed it may still fail here, but not
// for a structural reason.
bool acceptable_compile_failure(fx::GraphBuildErrorKind kind) {
    return kind == fx::GraphBuildErrorKind::InvalidSampleRate || kind == fx::GraphBuildErrorKind::TooLarge ||
           kind == fx::GraphBuildErrorKind::Storage;
}

void check_compiled(const fx::GraphDocument& document, const fx::ValidatedGraph& graph, const fx::CompiledGraph& compiled) {
    const std::size_t n = document.nodes.size();
    require(compiled.graph == graph);
    // These sizes are proved before the loops index by them; output_index < n also rules out an
    // empty graph.
    require(graph.order.size() == n && graph.inputs.size() == n && graph.output_index < n);
    std::vector<bool> seen(n, false);
    std::vector<std::size_t> position(n);
    for (std::size_t i = 0; i < n; ++i) {
        // With n entries, each in range and none repeated, the order is a permutation. For order
        // {2, 0, 1}, position becomes {1, 2, 0}.
        require(graph.order[i] < n && !seen[graph.order[i]]);
        seen[graph.order[i]] = true;
        position[graph.order[i]] = i;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The strict comparison also rejects a node feeding itself.
        for (const fx::ResolvedInput& input : graph.inputs[i]) require(position[input.source] < position[i]);
        const auto& delays = compiled.latency.compensation[i];
        require(delays.empty() || delays.size() == graph.inputs[i].size());
        require(compiled.nodes[i].parameters.size() == fx::descriptors_for_kind(document.nodes[i].kind).size());
        for (const fx::BoundParameter& p : compiled.nodes[i].parameters) {
            require(std::isfinite(p.value) && p.value >= p.descriptor.min && p.value <= p.descriptor.max);
        }
    }
    require(compiled.latency.compensation.size() == n && compiled.nodes.size() == n);
    require(compiled.storage.bytes > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in({data, size});
    const float sample_rate = rate(in);
    const fx::GraphDocument document = read_document(in);

    const auto validated = fx::validate_graph(document);
    const auto compiled = fx::compile_graph(document, sample_rate);
    if (!validated) {
        // Document errors take precedence: even with an unusable rate, compilation must report
        // what validation reported.
        require(!compiled && compiled.error() == validated.error());
        return 0;
    }
    if (!compiled) {
        require(acceptable_compile_failure(compiled.error().kind));
        return 0;
    }
    require(std::isfinite(sample_rate) && sample_rate >= 8000.0f && sample_rate <= 384000.0f);
    check_compiled(document, *validated, *compiled);
    return 0;
}
