// Fuzzes the host's readers of a probe child's bytes: read_probe_reply over the whole input and
// parse_uid_text over the input and over every uid an accepted reply carries. Nothing may crash,
// throw or leak. An accepted reply must survive a round trip: written again it reads back equal,
// and writing that gives the same bytes. An accepted uid text formats to the canonical digits,
// which read back as the same id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_checks.hpp"
#include "support/ascii.hpp"
#include "support/unicode_text.hpp"
#include "vst3_host/discovery/probe_reply.hpp"
#include "vst3_host/model/class_identity.hpp"

namespace {

using namespace vst3_host;

using fuzz_checks::require;
using fuzz_checks::require_error_text;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void check_uid(std::string_view text) {
    const auto id = parse_uid_text(text);
    const std::string_view digits = support::trim_unicode_space(text);
    bool well_formed = digits.size() == 32;
    for (const char c : digits) well_formed = well_formed && is_hex_digit(c);
    require(id.has_value() == well_formed);
    if (!id) {
        // The error names the text exactly as given.
        require(id.error().kind == HostErrorKind::InvalidUid);
        require(id.error().message == "invalid VST3 UID string: " + std::string(text));
        return;
    }
    const std::string canonical = format_uid_text(*id);
    require(canonical.size() == 32);
    for (std::size_t k = 0; k < 32; ++k) require(canonical[k] == support::ascii_lower(digits[k]));
    const auto again = parse_uid_text(canonical);
    require(again.has_value() && *again == *id);
}

void check_reply(std::string_view text) {
    const auto reply = read_probe_reply(text);
    if (!reply) return require_error_text(reply.error().message);
    if (reply->result)
        for (const FactoryClass& entry : *reply->result) check_uid(entry.uid);
    std::string written;
    require(write_probe_reply(*reply, written).has_value());
    const auto again = read_probe_reply(written);
    require(again.has_value() && *again == *reply);
    std::string rewritten;
    require(write_probe_reply(*again, rewritten).has_value() && rewritten == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_reply(text);
    check_uid(text);
    return 0;
}
