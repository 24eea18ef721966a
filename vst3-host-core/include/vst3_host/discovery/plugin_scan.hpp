// The plug-in scan: search roots turned into plug-in descriptors without loading a foreign
// module into this process. Each bundle is inspected by a probe child (a second process of our
// own program, see scanner_child.hpp), so a plug-in that crashes, hangs or floods its reply
// costs that bundle's entry and nothing else.
//
//   if (auto options = own_program_scan_options())
//       ScanReport report = scan_bundles(default_vst3_roots(), *options);
//   for (const auto& line : report.errors) log(line);   // "<bundle>: <why>"
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "vst3_host/model/plugin_descriptor.hpp"

namespace vst3_host {

inline constexpr std::size_t kProbeReadChunk = 16384;
inline constexpr std::chrono::milliseconds kProbePollInterval{4};
inline constexpr std::size_t kMaxReplyClasses = 4096;

struct ScanOptions {
    std::filesystem::path program;  // the program started as the probe child: our own file
    std::chrono::nanoseconds timeout = std::chrono::seconds(8);  // per bundle, from the spawn
};

struct ScanReport {
    std::vector<PluginDescriptor> descriptors;  // one per uid, by lower-cased name
    std::vector<std::string> errors;            // "<candidate>: <message>", in candidate order
    bool operator==(const ScanReport&) const = default;
};

enum class ScanErrorKind {
    Host,              // module resolution: the bundle has no module
    LaunchFailed,      // "could not launch VST3 scanner {}: {}"
    Io,                // "VST3 scanner I/O: {}"
    ChildExited,       // "VST3 scanner exited with exit code: {}" (or "signal: {}")
    TimedOut,          // "VST3 scan timed out after {}"
    ReplyTooLarge,     // "VST3 scanner reply exceeded 4194304 bytes"
    InvalidReply,      // "invalid VST3 scanner reply: {}"
    InspectionFailed,  // "VST3 factory inspection failed: {}"
};

struct ScanError {
    ScanErrorKind kind;
    std::string message;
    bool operator==(const ScanError&) const = default;
};

// This program as its own probe child, with the 8-second deadline; none when the system does
// not tell where the running program's file is.
std::optional<ScanOptions> own_program_scan_options();

// Never fails as a whole: each bundle that cannot be probed leaves one error line.
ScanReport scan_bundles(const std::vector<std::filesystem::path>& roots,
                        const ScanOptions& options);

// One bundle through one probe child; the descriptors carry the bundle's absolute path.
std::expected<std::vector<PluginDescriptor>, ScanError> probe_bundle(
    const ScanOptions& options, const std::filesystem::path& bundle_path);

// Starts the program with `arguments` and collects its reply within the time-out. The child runs
// as the leader of its own process group; the group is killed once the child has ended, and a
// child still running on any way out is killed with its group and reaped, so nothing a plug-in
// started inside the probe outlives it.
std::expected<std::string, ScanError> run_probe_child_process(
    const ScanOptions& options, const std::vector<std::string>& arguments);

std::expected<std::vector<FactoryClass>, ScanError> parse_probe_reply(std::string_view bytes);
std::expected<std::vector<PluginDescriptor>, ScanError> descriptors_from_reply(
    std::string_view bytes, const std::filesystem::path& bundle_path,
    const std::filesystem::path& module_path);

// A duration with only its significant decimals: "8s", "8.5s", "300ms", "1.5µs", "12ns".
std::string format_scan_duration(std::chrono::nanoseconds duration);

// The names' sort key: each code point lower-cased, as UTF-8.
std::string lower_case_sort_key(std::string_view name);

}  // namespace vst3_host
