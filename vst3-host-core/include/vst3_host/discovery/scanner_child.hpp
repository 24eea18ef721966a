// The program's probe child modes. The program entry hands its arguments here before anything
// else starts; when they name a child mode this answers as the child and the process ends with
// the code returned.
//
//   tessaly --vst3-probe <bundle> <module>
//   tessaly --vst3-presets <bundle> <module> <class uid> <host name> <sample rate> <max block>
//
// Each mode writes one compact JSON reply into standard input, which the scanner made the write
// end of its pipe, and prints nothing. Exit codes: 0 reply written (Ok or Err), 1 no reply
// (standard input is not a pipe, or writing failed), 2 wrong argument count or a malformed
// presets argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vst3_host {

inline constexpr std::string_view kProbeModeFlag = "--vst3-probe";
inline constexpr std::string_view kPresetsModeFlag = "--vst3-presets";
// The largest reply a child writes and the scanner reads.
inline constexpr std::size_t kProbeReplyLimit = 4194304;
inline constexpr std::string_view kReplyTooLargeMessage =
    "VST3 factory metadata exceeds the reply size limit";

// The arguments after the program name, as bytes. The exit code when they name a child mode,
// else none (the program goes on as itself).
std::optional<int> run_scanner_child(const std::vector<std::string>& args);

// The presets mode's sample rate: a decimal number with one optional sign, or "inf",
// "infinity" or "nan" in any case; nothing around it.
std::optional<double> parse_probe_sample_rate(std::string_view text);
// The presets mode's block size: an optional "+", then decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_probe_block_size(std::string_view text);

}  // namespace vst3_host
