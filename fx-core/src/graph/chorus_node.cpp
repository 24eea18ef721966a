/*
 * Wraps two chorus voice banks, one per channel, as a graph node. Parameter values arrive as
 * doubles, are narrowed to seven floats and turned into one settings record that both banks
 * receive. The narrowed values are kept in the node, so a repeated block is skipped and the voices
 * can later be snapped to the last applied settings.
 */
#include "fx/graph/chorus_node.hpp"

#include <bit>
#include <cmath>

#include "support/internal_error.hpp"

namespace fx {
namespace {

// At least seven values are required; further ones are ignored.
std::array<float, 7> as_applied(std::span<const double> values) {
    support::require_invariant(values.size() >= 7, "chorus node given its seven values");
    std::array<float, 7> applied{};
    for (std::size_t i = 0; i < 7; ++i) applied[i] = static_cast<float>(values[i]);
    return applied;
}

ChorusVoiceSettings settings_of(const std::array<float, 7>& v) {
    // Truncated toward zero; negative and NaN counts become 0 for the bank to raise.
    const std::uint64_t voices = v[0] > 0.0f && std::isfinite(v[0]) ? static_cast<std::uint64_t>(v[0]) : 0;
    return {voices, v[1], v[2], v[3], v[4], v[5], v[6]};
}

// Compares bit patterns so a NaN equals itself and does not trigger an update every frame; 0.0 and
// -0.0 count as different.
bool same_bits(const std::array<float, 7>& a, const std::array<float, 7>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

}  // namespace

// Each channel owns a separate zeroed buffer of the planned length, which may exceed what the rate
// needs but not fall short of it.
ChorusNode new_chorus_node(const ChorusNodePlan& plan, std::span<const double> values, float sample_rate) {
    support::require_invariant(plan.buffer_samples >= chorus_voice_buffer_length(sample_rate),
                               "chorus plan holds the rate's buffer");
    const std::array<float, 7> applied = as_applied(values);
    const ChorusVoiceSettings settings = settings_of(applied);
    const auto length = static_cast<std::size_t>(plan.buffer_samples);
    return {new_chorus_channel_voices_in_storage(std::vector<float>(length, 0.0f), sample_rate, settings),
            new_chorus_channel_voices_in_storage(std::vector<float>(length, 0.0f), sample_rate, settings), applied};
}

void apply_chorus_node_parameters(ChorusNode& node, std::span<const double> values) {
    const std::array<float, 7> applied = as_applied(values);
    if (same_bits(applied, node.applied)) return;
    const ChorusVoiceSettings settings = settings_of(applied);
    sanitize_chorus_voice_settings(node.left, settings);
    sanitize_chorus_voice_settings(node.right, settings);
    // Holds the requested values, not the banks' sanitised ones, so the next comparison is like
    // for like.
    node.applied = applied;
}

// The arguments are local copies, processed in place as one-sample blocks.
std::array<float, 2> process_chorus_node_frame(ChorusNode& node, float left, float right) {
    process_chorus_channel_voices(node.left, std::span(&left, 1));
    process_chorus_channel_voices(node.right, std::span(&right, 1));
    return {left, right};
}

void reset_chorus_node(ChorusNode& node) {
    reset_chorus_channel_voices(node.left);
    reset_chorus_channel_voices(node.right);
}

// Works from node.applied, so new values must be applied before this call.
void snap_chorus_node_voices(ChorusNode& node) {
    const ChorusVoiceSettings settings = settings_of(node.applied);
    configure_chorus_channel_voices_snapped(node.left, settings);
    configure_chorus_channel_voices_snapped(node.right, settings);
}

}  // namespace fx
