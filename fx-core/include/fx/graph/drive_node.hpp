// The drive node of an effect graph: one waveshaper per channel with identical settings. The
// node's option byte picks the curve; settings are derived again only when drive or output moved.
//
//   auto node = fx::new_drive_node(fx::kDriveHardClip, values);   // values: drive dB, output
//   fx::apply_drive_node_parameters(node, 6.0, 0.8);               // every frame, cheap when equal
//   float y = fx::process_drive_sample(node.left, x);
#pragma once

#include <cstdint>
#include <span>

namespace fx {

inline constexpr std::uint8_t kDriveCubic = 0;
inline constexpr std::uint8_t kDriveTanh = 1;
inline constexpr std::uint8_t kDriveHardClip = 2;
inline constexpr std::uint8_t kDriveExponential = 3;  // any other byte shapes as cubic

struct DriveShaper {
    float gain = 1.0f;  // 10^(drive / 20)
    float output = 1.0f;
    std::uint32_t curve = kDriveCubic;
    bool operator==(const DriveShaper&) const = default;
};

struct DriveNode {
    float applied_drive = 0.0f;  // dB
    float applied_output = 1.0f;
    DriveShaper left;
    DriveShaper right;
    bool operator==(const DriveNode&) const = default;
};

// Needs the kind's two values (drive dB, output gain); fewer is a broken invariant.
DriveNode new_drive_node(std::uint8_t curve, std::span<const double> values);
void apply_drive_node_parameters(DriveNode& node, double drive_db, double output);
float process_drive_sample(const DriveShaper& shaper, float x);

}  // namespace fx
