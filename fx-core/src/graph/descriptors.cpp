/*
 * Produces the parameter descriptors of a node kind and fits them to a sample rate. Catalogue rows
 * are copied and adjusted per kind, then binding narrows their ranges for the rate, and finally a
 * value is clamped and rounded into a slot. Values must be constrained against the bound
 * descriptor, since its maximum may be lower than the catalogue's.
 */
#include "fx/graph/descriptors.hpp"

#include <algorithm>
#include <cmath>

#include "fx/graph/storage_plan.hpp"

namespace fx {
namespace {

constexpr std::uint8_t kBiquadGainId = 3;
constexpr std::uint8_t kEchoDelayId = 5;
constexpr double kEchoDefaultDelayMs = 350.0;

// Ids whose ceiling follows the rate: frequency parameters stay below Nyquist with margin; the
// resonance detector's band keeps a little more room for its analysis filters.
bool capped_at_045(std::uint8_t id) {
    switch (id) {
        case 2: case 8: case 34: case 35: case 72: case 73: case 178: case 213: return true;
        default: return false;
    }
}
bool capped_at_042(std::uint8_t id) { return id == 166 || id == 167; }

double round_half_away(double value) { return std::round(value); }

}  // namespace

std::vector<ParameterDescriptor> descriptors_for_kind(NodeKind kind) {
    const auto rows = catalogue_rows(kind.code());
    std::vector<ParameterDescriptor> list;
    list.reserve(rows.size());
    const bool pass_filter = kind.is(NodeKindCode::Biquad) &&
                             (kind.option() == kBiquadLowPass || kind.option() == kBiquadHighPass);
    for (const ParameterDescriptor& row : rows) {
        // Low-pass and high-pass filters get no gain parameter, so their list is one row shorter
        // than the catalogue's.
        if (pass_filter && row.id == kBiquadGainId) continue;
        list.push_back(row);
    }
    if (kind.is(NodeKindCode::Echo)) {
        // Relies on the delay being the first echo row. The node's own capacity sets the maximum,
        // and the default follows it down: a capacity of 200 ms gives a default of 200, not 350.
        ParameterDescriptor& delay = list.front();
        const double capacity = kind.payload_f32();
        delay.max = capacity;
        delay.default_value = std::min(capacity, kEchoDefaultDelayMs);
    }
    return list;
}

std::expected<ParameterDescriptor, GraphBuildError> host_bind_descriptor(const ParameterDescriptor& descriptor,
                                                                         float sample_rate) {
    if (!valid_graph_sample_rate(sample_rate)) return std::unexpected(graph_build_error(GraphBuildErrorKind::InvalidSampleRate));
    ParameterDescriptor bound = descriptor;
    const double fs = sample_rate;
    // A NaN maximum means the ceiling alone decides. At 44100 Hz the 0.45 ceiling is 19845, so a
    // maximum of 20000 is lowered to that.
    const auto cap = [&](double ceiling) { bound.max = std::isnan(bound.max) ? ceiling : std::min(bound.max, ceiling); };
    if (capped_at_045(bound.id)) cap(0.45 * fs);
    if (capped_at_042(bound.id)) cap(0.42 * fs);
    // The shortest echo is one sample, expressed in milliseconds: about 0.0208 at 48000 Hz.
    if (bound.id == kEchoDelayId) bound.min = 1000.0 / fs;
    // Written as a negated comparison so that a NaN minimum is rejected too.
    if (!std::isfinite(bound.max) || !(bound.max >= bound.min)) {
        return std::unexpected(invalid_graph_error("invalid physical parameter range"));
    }
    // A NaN default lands on min: the comparisons below are false for NaN.
    bound.default_value = bound.default_value > bound.min ? std::min(bound.max, bound.default_value) : bound.min;
    return bound;
}

// Expects min <= max, which host_bind_descriptor guarantees and std::clamp requires. Integer
// parameters round halves away from zero, so 2.5 becomes 3.
std::optional<double> constrain_parameter_value(const ParameterDescriptor& bound, double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double clamped = std::clamp(value, bound.min, bound.max);
    return bound.integer ? round_half_away(clamped) : clamped;
}

// An out-of-range value is silently clamped, whereas a non-finite one is an error.
std::expected<BoundParameter, GraphBuildError> new_parameter_slot(const ParameterDescriptor& descriptor,
                                                                  std::uint32_t node_identity, double value,
                                                                  float sample_rate) {
    auto bound = host_bind_descriptor(descriptor, sample_rate);
    if (!bound) return std::unexpected(bound.error());
    const auto constrained = constrain_parameter_value(*bound, value);
    if (!constrained) return std::unexpected(invalid_graph_error("non-finite physical effect parameter"));
    return BoundParameter{*bound, node_identity, bound->id, *constrained};
}

}  // namespace fx
