/*
 * Finds VST3 bundles under the given folders and learns which plug-ins they hold by running a
 * separate program for each bundle and reading its reply from a pipe. scan_bundles gathers the
 * candidates and hands them one at a time to probe_bundle, which resolves the paths, has
 * run_probe_child_process collect the child's bytes and lets descriptors_from_reply turn them into
 * descriptors. Failures travel back as ScanError values, and scan_bundles turns them into lines of
 * the report, so one bad bundle does not stop the scan. The timeout applies to each child, not to
 * the scan as a whole.
 */
#include "vst3_host/discovery/plugin_scan.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "platform/probe_child.hpp"
#include "support/unicode_text.hpp"
#include "vst3_host/bundle/bundle_paths.hpp"
#include "vst3_host/discovery/probe_reply.hpp"
#include "vst3_host/discovery/scanner_child.hpp"
#include "utf_text.hpp"

namespace vst3_host {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

ScanError io_failure(std::string_view what) {
    return {ScanErrorKind::Io, fmt::format("VST3 scanner I/O: {}", what)};
}
ScanError invalid_reply(std::string_view what) {
    return {ScanErrorKind::InvalidReply, fmt::format("invalid VST3 scanner reply: {}", what)};
}

std::string exit_status_text(const platform::ChildExit& exit) {
    return exit.signalled ? fmt::format("signal: {}", exit.code)
                          : fmt::format("exit code: {}", exit.code);
}

// Takes what the pipe holds now; stops without error when it is empty or at its end.
std::expected<void, ScanError> drain_probe_pipe(platform::ProbeChild& child, std::string& reply,
                                                bool& ended) {
    std::array<char, kProbeReadChunk> chunk;
    while (!ended) {
        const auto count = child.read(chunk);
        if (!count) return std::unexpected(io_failure(count.error().message()));
        // A read without a value means nothing is waiting yet and leaves `ended` false; a count of
        // 0 means the writing end is closed and sets it for good.
        if (!*count) return {};
        if (**count == 0) {
            ended = true;
            return {};
        }
        // Checked before the append, so `reply` never grows past the limit; a reply of exactly the
        // limit still passes.
        if (reply.size() + **count > kProbeReplyLimit)
            return std::unexpected(ScanError{
                ScanErrorKind::ReplyTooLarge,
                fmt::format("VST3 scanner reply exceeded {} bytes", kProbeReplyLimit)});
        reply.append(chunk.data(), **count);
    }
    return {};
}

std::expected<std::string, ScanError> wait_for_probe_child(platform::ProbeChild& child,
                                                           Clock::time_point start,
                                                           std::chrono::nanoseconds timeout) {
    std::string reply;
    bool ended = false;
    for (;;) {
        // The exit is looked up before the drain. The other way round, a child could write its
        // last bytes and exit between the two steps, and the reply would be returned cut short.
        const auto exit = child.try_wait();
        if (!exit) return std::unexpected(io_failure(exit.error().message()));
        // A child that failed is reported by its status alone; whatever it left in the pipe is not
        // read.
        if (*exit && (*exit)->code != 0)
            return std::unexpected(ScanError{
                ScanErrorKind::ChildExited,
                fmt::format("VST3 scanner exited with {}", exit_status_text(**exit))});
        if (auto drained = drain_probe_pipe(child, reply, ended); !drained)
            return std::unexpected(drained.error());
        // The drain after the exit was seen has everything the child wrote; a grandchild that
        // held the pipe open went with the child's process group.
        if (*exit) return reply;
        // Reached only while the child still runs, so one that has just exited gets its reply
        // accepted even if the deadline has passed.
        const auto remaining = timeout - (Clock::now() - start);
        if (remaining <= std::chrono::nanoseconds::zero())
            return std::unexpected(ScanError{
                ScanErrorKind::TimedOut,
                fmt::format("VST3 scan timed out after {}", format_scan_duration(timeout))});
        // A pipe at its end polls ready at once, so from then on only the exit is waited for.
        child.wait(std::min<std::chrono::nanoseconds>(remaining, kProbePollInterval), ended);
    }
}

// Decimals of `fraction` (a count of 10^-digits units), without trailing zeros.
std::string significant(std::int64_t whole, std::int64_t fraction, int digits,
                        std::string_view unit) {
    std::string text = std::to_string(whole);
    if (fraction != 0) {
        // The padding keeps the place value: 1'050'000'000 ns arrives as whole 1 and fraction
        // 50'000'000, becomes 050000000, is trimmed to 05 and gives 1.05s. A non-zero fraction has
        // a non-zero digit, so the trimming stops before the text is empty.
        std::string decimals = fmt::format("{:0{}}", fraction, digits);
        while (decimals.back() == '0') decimals.pop_back();
        text += "." + decimals;
    }
    return text + std::string(unit);
}

// The one locale whose case mapping covers all of Unicode whatever the user's settings are.
locale_t utf8_locale() {
    // Made once on first use and kept for the life of the process. It is null where the system
    // lacks C.UTF-8, which callers have to check.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

std::string shown(const fs::path& path) { return lossy_utf8(path.native()); }

// Follows symbolic links so that two routes to one bundle give the same key. A path that cannot be
// resolved stands for itself, so it still reaches the probe and gets its error reported.
fs::path canonical_key(const fs::path& candidate) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(candidate.c_str(), nullptr),
                                                      &::free);
    return resolved ? fs::path(resolved.get()) : candidate;
}

}  // namespace

// Picks the largest unit that gives a whole part of at least 1: 1'500'000 ns becomes 1.5ms and 999
// ns stays 999ns. Zero and negative durations fall through to plain nanoseconds.
std::string format_scan_duration(std::chrono::nanoseconds duration) {
    const std::int64_t ns = duration.count();
    if (ns >= 1'000'000'000) return significant(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
    if (ns >= 1'000'000) return significant(ns / 1'000'000, ns % 1'000'000, 6, "ms");
    if (ns >= 1'000) return significant(ns / 1'000, ns % 1'000, 3, "\u00b5s");
    return significant(ns, 0, 0, "ns");
}

// Lowers one code point at a time, so the key can differ in byte length from the name. Without the
// locale the code points are kept as they are and the order becomes case-sensitive.
std::string lower_case_sort_key(std::string_view name) {
    const locale_t locale = utf8_locale();
    std::string key;
    key.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto c = support::decode_utf8_at(name, at);
        char32_t lower = c.code_point;
        if (locale != static_cast<locale_t>(0))
            lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c.code_point), locale));
        append_utf8(key, lower);
        at += c.length;
    }
    return key;
}

// Lets the running program act as its own scanner. That works only if the program passes its
// arguments to run_scanner_child at startup.
std::optional<ScanOptions> own_program_scan_options() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return std::nullopt;
    ScanOptions options;
    options.program = std::move(program);
    return options;
}

// Keeps two failures apart: bytes that do not parse or carry another version are an InvalidReply,
// while a well-formed reply in which the child reports an error is InspectionFailed.
std::expected<std::vector<FactoryClass>, ScanError> parse_probe_reply(std::string_view bytes) {
    auto reply = read_probe_reply(bytes);
    if (!reply) return std::unexpected(invalid_reply(reply.error().message));
    if (reply->version != kProbeReplyVersion)
        return std::unexpected(
            invalid_reply(fmt::format("unsupported version {}", reply->version)));
    if (!reply->result)
        return std::unexpected(
            ScanError{ScanErrorKind::InspectionFailed,
                      fmt::format("VST3 factory inspection failed: {}", reply->result.error())});
    return std::move(*reply->result);
}

// All or nothing: one class that cannot be converted rejects the whole reply. The two paths come
// from the caller and are not read from the reply.
std::expected<std::vector<PluginDescriptor>, ScanError> descriptors_from_reply(
    std::string_view bytes, const fs::path& bundle_path, const fs::path& module_path) {
    auto classes = parse_probe_reply(bytes);
    if (!classes) return std::unexpected(classes.error());
    if (classes->size() > kMaxReplyClasses)
        return std::unexpected(invalid_reply("too many classes"));
    std::vector<PluginDescriptor> descriptors;
    descriptors.reserve(classes->size());
    for (auto& entry : *classes) {
        auto descriptor = descriptor_from_factory_class(std::move(entry), bundle_path, module_path);
        if (!descriptor) return std::unexpected(invalid_reply(descriptor.error().message));
        descriptors.push_back(std::move(*descriptor));
    }
    return descriptors;
}

std::expected<std::string, ScanError> run_probe_child_process(
    const ScanOptions& options, const std::vector<std::string>& arguments) {
    // Taken before the spawn, so the time needed to launch counts against the timeout.
    const auto start = Clock::now();
    auto child = platform::ProbeChild::spawn(options.program, arguments);
    if (!child) {
        const auto& failure = child.error();
        // A failure after the program was launched is an I/O error; only one before that is blamed
        // on the program's path.
        if (failure.launched) return std::unexpected(io_failure(failure.error.message()));
        return std::unexpected(ScanError{
            ScanErrorKind::LaunchFailed,
            fmt::format("could not launch VST3 scanner {}: {}",
                        shown(options.program),
                        failure.error.message())});
    }
    // Dropping the child kills and reaps it if it still runs, whichever way this returns.
    return wait_for_probe_child(*child, start, options.timeout);
}

std::expected<std::vector<PluginDescriptor>, ScanError> probe_bundle(const ScanOptions& options,
                                                                     const fs::path& bundle_path) {
    if (bundle_path.empty())
        return std::unexpected(io_failure("cannot make an empty path absolute"));
    std::error_code error;
    // The normalising works on the text alone and follows no links: /a/x/../b becomes /a/b even if
    // x is a link.
    const fs::path absolute = fs::absolute(bundle_path, error).lexically_normal();
    if (error) return std::unexpected(io_failure(error.message()));
    auto module = resolve_module_path(absolute);
    if (!module) return std::unexpected(ScanError{ScanErrorKind::Host, module.error().message});
    // These are the three arguments run_probe_mode expects, in its order: the flag, the bundle and
    // the module.
    auto reply = run_probe_child_process(
        options, {std::string(kProbeModeFlag), absolute.native(), module->native()});
    if (!reply) return std::unexpected(reply.error());
    return descriptors_from_reply(*reply, absolute, *module);
}

// The order of `roots` is a priority: when a class turns up twice, the one from the earlier folder
// is kept.
ScanReport scan_bundles(const std::vector<fs::path>& roots, const ScanOptions& options) {
    std::vector<fs::path> candidates;
    for (const auto& root : roots) {
        // Only the part this root added is sorted, which makes the order within a folder
        // repeatable without mixing the folders.
        const auto first = candidates.size();
        walk_bundle_folder(root, 0, candidates);
        // fs::path compares component by component, each by its bytes.
        std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(first), candidates.end());
    }

    ScanReport report;
    std::set<fs::path> seen_bundles;
    std::set<std::string> seen_uids;
    for (const auto& candidate : candidates) {
        // The key is stored before the probe, so a bundle that failed is not tried again through
        // another link to it.
        if (!seen_bundles.insert(canonical_key(candidate)).second) continue;
        auto descriptors = probe_bundle(options, candidate);
        if (!descriptors) {
            report.errors.push_back(
                fmt::format("{}: {}", shown(candidate),
                            descriptors.error().message));
            continue;
        }
        // The first descriptor with a given uid wins, and later ones are dropped without an entry
        // in the errors.
        for (auto& descriptor : *descriptors)
            if (seen_uids.insert(descriptor.uid).second)
                report.descriptors.push_back(std::move(descriptor));
    }

    // Each name is lowered once here instead of at every comparison, and the index leads back to
    // its descriptor.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(report.descriptors.size());
    for (std::size_t i = 0; i < report.descriptors.size(); ++i)
        keys.emplace_back(lower_case_sort_key(report.descriptors[i].name), i);
    // Being stable, the sort leaves plug-ins whose names differ only in case in the order they
    // were found.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PluginDescriptor> sorted;
    sorted.reserve(keys.size());
    for (const auto& [key, index] : keys) sorted.push_back(std::move(report.descriptors[index]));
    report.descriptors = std::move(sorted);
    return report;
}

}  // namespace vst3_host
