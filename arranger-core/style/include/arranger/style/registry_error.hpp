// StyleRegistryError: the one error of every style-library operation (ids, manifest validation,
// registration and lookup). `message` is the full display text; the payload fields keep what
// the debug form prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace arranger::style {

enum class StyleRegistryErrorKind : std::uint8_t {
    InvalidStyleId = 0,
    UnsupportedSchemaVersion = 1,
    UnsupportedTimbreSchemaVersion = 2,
    InvalidManifest = 3,
    DuplicateStyleId = 4,
    UnknownStyleId = 5,
    InvalidJson = 6,
};

struct StyleRegistryError {
    StyleRegistryErrorKind kind = StyleRegistryErrorKind::InvalidManifest;
    std::string message;  // the full display text, e.g. "unknown style id `xyz`"
    std::string text;     // rejected id, manifest/JSON message, or the style id
    std::uint32_t found = 0;      // schema variants only
    std::uint32_t supported = 0;  // schema variants only

    bool operator==(const StyleRegistryError&) const = default;
    // The variant name and its payload, e.g. `UnknownStyleId(StyleId("xyz"))` or
    // `UnsupportedSchemaVersion { found: 3, supported: 2 }`.
    std::string debug_form() const;

    static StyleRegistryError invalid_style_id(std::string_view rejected);
    static StyleRegistryError unsupported_schema_version(std::uint32_t found, std::uint32_t supported);
    static StyleRegistryError unsupported_timbre_schema_version(std::uint32_t found,
                                                                std::uint32_t supported);
    static StyleRegistryError invalid_manifest(std::string_view detail);
    static StyleRegistryError duplicate_style_id(std::string_view id);
    static StyleRegistryError unknown_style_id(std::string_view id);
    static StyleRegistryError invalid_json(std::string_view detail);
};

// Longest style id in bytes; the InvalidStyleId text always names this limit.
inline constexpr std::size_t kMaxStyleIdBytes = 64;

}  // namespace arranger::style
