/*
 * Applies a waveshaping drive with a choice of curves. The drive in decibels is converted to a
 * linear gain when parameters change, so the per-sample path only multiplies, clamps, shapes and
 * scales. The node keeps one shaper per channel with equal settings, plus the last applied values
 * to detect changes.
 */
#include "fx/graph/drive_node.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/decibels.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

DriveShaper make_shaper(float drive_db, float output, std::uint32_t curve) {
    return {dsp::db_to_gain(drive_db), output, curve};
}

}  // namespace

DriveNode new_drive_node(std::uint8_t curve, std::span<const double> values) {
    support::require_invariant(values.size() >= 2, "drive node built from its two values");
    const auto drive = static_cast<float>(values[0]);
    const auto output = static_cast<float>(values[1]);
    const DriveShaper shaper = make_shaper(drive, output, curve);
    return {drive, output, shaper, shaper};
}

void apply_drive_node_parameters(DriveNode& node, double drive_db, double output) {
    const auto drive = static_cast<float>(drive_db);
    const auto out = static_cast<float>(output);
    // Bit patterns, so a NaN that stays NaN does not count as a change every frame.
    if (std::bit_cast<std::uint32_t>(drive) == std::bit_cast<std::uint32_t>(node.applied_drive) &&
        std::bit_cast<std::uint32_t>(out) == std::bit_cast<std::uint32_t>(node.applied_output)) {
        return;
    }
    // The curve is fixed at construction and carried over; only gain and output change here.
    node.left = make_shaper(drive, out, node.left.curve);
    node.right = make_shaper(drive, out, node.right.curve);
    node.applied_drive = drive;
    node.applied_output = out;
}

float process_drive_sample(const DriveShaper& shaper, float x) {
    // The pre-gain product is held to +-3 so the curves never see runaway input.
    const float y = std::clamp(x * shaper.gain, -3.0f, 3.0f);
    // Used by the hard clip and the cubic. The cubic levels off at 1 - 1/3 = 2/3, where its slope
    // reaches zero.
    const float c = std::clamp(y, -1.0f, 1.0f);
    float shaped = 0.0f;
    switch (shaper.curve) {
    case kDriveTanh: shaped = std::tanh(y); break;
    case kDriveHardClip: shaped = c; break;
    // The two halves mirror each other around zero and both start with slope 2, so there is no
    // kink at the crossing.
    case kDriveExponential: shaped = y > 0.0f ? 1.0f - std::exp(-2.0f * y) : std::exp(2.0f * y) - 1.0f; break;
    // An unknown curve number also ends up on the cubic.
    default: shaped = c - c * c * c / 3.0f; break;
    }
    return shaped * shaper.output;
}

}  // namespace fx
