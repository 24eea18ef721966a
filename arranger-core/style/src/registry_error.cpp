/*
 * Creates the style library's error values and their debug text. Each factory writes a readable
 * sentence into the message and keeps the raw facts beside it, either the offending id or detail
 * as text, or the two version numbers. debug_form leaves the sentence aside and builds its result
 * from the kind and those raw facts, so a factory must fill the fields that its kind reads there.
 */
#include "arranger/style/registry_error.hpp"

#include <fmt/format.h>

#include "support/format.hpp"

namespace arranger::style {

using Kind = StyleRegistryErrorKind;

StyleRegistryError StyleRegistryError::invalid_style_id(std::string_view rejected) {
    return {Kind::InvalidStyleId,
            fmt::format("invalid style id `{}`; use 1..={} UTF-8 bytes of lowercase ASCII letters, "
                        "digits, '.', '_' or '-'",
                        rejected, kMaxStyleIdBytes),
            std::string(rejected)};
}

StyleRegistryError StyleRegistryError::unsupported_schema_version(std::uint32_t found,
                                                                  std::uint32_t supported) {
    // Values are given in member order; the empty braces stand for the text, so that found and
    // supported reach their own members.
    return {Kind::UnsupportedSchemaVersion,
            fmt::format("unsupported style manifest schema version {}; maximum supported is {}",
                        found, supported),
            {}, found, supported};
}

StyleRegistryError StyleRegistryError::unsupported_timbre_schema_version(std::uint32_t found,
                                                                         std::uint32_t supported) {
    return {Kind::UnsupportedTimbreSchemaVersion,
            fmt::format("unsupported style timbre schema version {}; maximum supported is {}",
                        found, supported),
            {}, found, supported};
}

StyleRegistryError StyleRegistryError::invalid_manifest(std::string_view detail) {
    return {Kind::InvalidManifest, fmt::format("invalid style manifest: {}", detail),
            std::string(detail)};
}

StyleRegistryError StyleRegistryError::duplicate_style_id(std::string_view id) {
    return {Kind::DuplicateStyleId, fmt::format("style id `{}` is already registered", id),
            std::string(id)};
}

StyleRegistryError StyleRegistryError::unknown_style_id(std::string_view id) {
    return {Kind::UnknownStyleId, fmt::format("unknown style id `{}`", id), std::string(id)};
}

StyleRegistryError StyleRegistryError::invalid_json(std::string_view detail) {
    return {Kind::InvalidJson, fmt::format("style manifest JSON is invalid: {}", detail),
            std::string(detail)};
}

// An error from duplicate_style_id("pop") becomes DuplicateStyleId(StyleId(...)), with the debug
// form of pop innermost.
std::string StyleRegistryError::debug_form() const {
    const auto wrapped = [](std::string_view variant, const std::string& payload) {
        return fmt::format("{}({})", variant, payload);
    };
    const auto schema = [&](std::string_view variant) {
        return support::DebugStruct(variant)
            .field("found", found)
            .field("supported", supported)
            .finish();
    };
    const auto id = [&] { return fmt::format("StyleId({})", support::debug_string(text)); };
    switch (kind) {
        // The rejected text gets no StyleId wrapper, unlike the duplicate and unknown cases,
        // because it did not qualify as an id.
        case Kind::InvalidStyleId: return wrapped("InvalidStyleId", support::debug_string(text));
        case Kind::UnsupportedSchemaVersion: return schema("UnsupportedSchemaVersion");
        case Kind::UnsupportedTimbreSchemaVersion: return schema("UnsupportedTimbreSchemaVersion");
        case Kind::InvalidManifest: return wrapped("InvalidManifest", support::debug_string(text));
        case Kind::DuplicateStyleId: return wrapped("DuplicateStyleId", id());
        case Kind::UnknownStyleId: return wrapped("UnknownStyleId", id());
        case Kind::InvalidJson: return wrapped("InvalidJson", support::debug_string(text));
    }
    // Reached when kind holds a value outside the cases above, which is then printed as a number.
    // Without a default label, a compiler that checks enum switches can report a new kind that has
    // no case.
    return wrapped("StyleRegistryError", std::to_string(static_cast<int>(kind)));
}

}  // namespace arranger::style
