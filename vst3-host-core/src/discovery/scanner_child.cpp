/*
 * Does the child's part of a scan: inspects a bundle, or reads the preset catalog of one class,
 * and sends the outcome as a single reply over the scan channel. run_scanner_child picks the mode
 * from the first argument and returns the exit code, or nothing when the arguments are not meant
 * for a scanner child. Code 2 stands for unusable arguments and 1 for a reply that could not be
 * delivered. A failed inspection still ends with 0, because its error travels inside the reply and
 * the scanning side gives up on a reply when the code is not 0.
 */
#include "vst3_host/discovery/scanner_child.hpp"

#include <charconv>
#include <exception>
#include <expected>
#include <utility>

#include "platform/scan_channel.hpp"
#include "support/unicode_text.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/discovery/factory_inspection.hpp"
#include "vst3_host/discovery/probe_reply.hpp"
#include "vst3_host/model/class_identity.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/program_lists.hpp"

namespace vst3_host {

namespace {

// Both counts include the mode flag, which is args[0]; the program name is not among the
// arguments.
constexpr std::size_t kProbeArgumentCount = 3;
constexpr std::size_t kPresetsArgumentCount = 7;

// The values of a presets call, checked before anything is opened.
struct PresetsRequest {
    std::string bundle;
    std::string module;
    std::string class_uid;
    std::string host_name;
    double sample_rate = 0;
    std::uint64_t max_block = 0;
};

// Indexes up to args[6] without a check, so the caller must have compared the count first. The
// class uid and host name must be UTF-8, while the two paths may hold other bytes.
std::optional<PresetsRequest> read_presets_request(const std::vector<std::string>& args) {
    if (!support::is_valid_utf8(args[3]) || !support::is_valid_utf8(args[4])) return std::nullopt;
    const auto rate = parse_probe_sample_rate(args[5]);
    const auto block = parse_probe_block_size(args[6]);
    if (!rate || !block) return std::nullopt;
    return PresetsRequest{args[1], args[2], args[3], args[4], *rate, *block};
}

ProbeReply probe_reply_for(const std::string& bundle, const std::string& module) {
    auto descriptors = load_and_inspect_bundle(bundle, module);
    if (!descriptors) return {kProbeReplyVersion, std::unexpected(descriptors.error().message)};
    std::vector<FactoryClass> classes;
    classes.reserve(descriptors->size());
    for (auto& descriptor : *descriptors)
        classes.push_back(to_factory_class(std::move(descriptor)));
    return {kProbeReplyVersion, std::move(classes)};
}

// The uid is parsed before the module is loaded, so a malformed one is refused without running any
// plug-in code.
std::expected<PresetCatalog, HostError> preset_catalog_for(const PresetsRequest& request) {
    const auto class_id = parse_uid_text(request.class_uid);
    if (!class_id) return std::unexpected(class_id.error());
    auto module = load_module_handle(request.module);
    if (!module) return std::unexpected(module.error());
    auto descriptors =
        inspect_factory((*module)->module->factory(), request.bundle, request.module, std::nullopt);
    if (!descriptors) return std::unexpected(descriptors.error());
    for (auto& descriptor : *descriptors) {
        const auto id = parse_uid_text(descriptor.uid);
        // Ids are compared in parsed form and not as text. A class whose own uid does not parse is
        // passed over rather than failing the request.
        if (!id || *id != *class_id) continue;
        // The instance, and with it the module, is gone before the reply is written.
        auto runtime = instantiate_plugin(std::move(*module), std::move(descriptor),
                                          request.host_name, request.sample_rate,
                                          request.max_block);
        if (!runtime) return std::unexpected(runtime.error());
        return read_preset_catalog(*runtime);
    }
    return std::unexpected(HostError::class_not_found(request.class_uid));
}

PresetsReply presets_reply_for(const PresetsRequest& request) {
    auto catalog = preset_catalog_for(request);
    if (!catalog) return {kProbeReplyVersion, std::unexpected(catalog.error().message)};
    return {kProbeReplyVersion, std::move(*catalog)};
}

// A broken invariant inside the host, or anything a plug-in lets escape, ends this child's
// work with an error reply instead of ending the process without one.
template <typename ReplyType, typename Produce>
ReplyType guarded(Produce produce) {
    try {
        return produce();
    } catch (const std::exception& error) {
        return {kProbeReplyVersion, std::unexpected(std::string(error.what()))};
    }
}

template <typename ReplyType, typename Write>
int send_reply(platform::ScanChannel& channel, const ReplyType& reply, Write write) {
    std::string text;
    if (!write(reply, text)) return 1;
    if (text.size() > kProbeReplyLimit) {
        // The reading side rejects anything above the same limit, so a short error takes the place
        // of the long reply. The text must be emptied first because the writers append.
        text.clear();
        const ReplyType too_large{kProbeReplyVersion,
                                  std::unexpected(std::string(kReplyTooLargeMessage))};
        if (!write(too_large, text)) return 1;
    }
    return channel.write_all(text) ? 0 : 1;
}

int run_probe_mode(const std::vector<std::string>& args) {
    if (args.size() != kProbeArgumentCount) return 2;
    auto channel = platform::ScanChannel::open();
    if (!channel) return 1;
    // The channel is already open here, so if it cannot be opened the child ends before any module
    // is loaded.
    const auto reply = guarded<ProbeReply>([&] { return probe_reply_for(args[1], args[2]); });
    return send_reply(*channel, reply, [](const ProbeReply& r, std::string& out) {
        return write_probe_reply(r, out).has_value();
    });
}

int run_presets_mode(const std::vector<std::string>& args) {
    if (args.size() != kPresetsArgumentCount) return 2;
    // Bad values end the child with 2 before the channel is opened, so no reply is sent for them.
    const auto request = read_presets_request(args);
    if (!request) return 2;
    auto channel = platform::ScanChannel::open();
    if (!channel) return 1;
    const auto reply = guarded<PresetsReply>([&] { return presets_reply_for(*request); });
    return send_reply(*channel, reply, [](const PresetsReply& r, std::string& out) {
        return write_presets_reply(r, out).has_value();
    });
}

bool is_sign(char c) { return c == '+' || c == '-'; }

}  // namespace

// Takes the sign off itself because from_chars refuses a leading plus: +48000 and 48000 both give
// 48000, -1 gives -1, and +-1 is refused. Whether the rate makes sense is not judged here.
std::optional<double> parse_probe_sample_rate(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && is_sign(body.front())) body.remove_prefix(1);
    // from_chars takes a "-" of its own and "nan(...)" payloads; neither is a rate here.
    if (body.empty() || is_sign(body.front()) || body.find('(') != std::string_view::npos)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value,
                                              std::chars_format::general);
    // The number must fill the whole text: for 48000x the parse stops at the x, and the result is
    // empty.
    if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return !text.empty() && text.front() == '-' ? -value : value;
}

// Accepts digits with at most one leading plus, so +512 gives 512 and -1 is refused. Zero passes,
// and a value above the 64-bit range gives nothing.
std::optional<std::uint64_t> parse_probe_block_size(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty result tells the caller to carry on as the normal program; a number is the code to exit
// with.
std::optional<int> run_scanner_child(const std::vector<std::string>& args) {
    if (args.empty() || !support::is_valid_utf8(args.front())) return std::nullopt;
    if (args.front() == kProbeModeFlag) return run_probe_mode(args);
    if (args.front() == kPresetsModeFlag) return run_presets_mode(args);
    return std::nullopt;
}

}  // namespace vst3_host
