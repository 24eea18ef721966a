// StyleRegistry: style ids mapped to validated manifests. The process-wide registry holds the 54
// built-in styles (in catalogue order) and the compatibility styles, is built once on first use
// from any thread and is read-only afterwards; band compose makes small private ones per call.
//
//   const StyleRegistry& registry = init_style_registry();
//   auto manifest = lookup_style_manifest(registry, *new_style_id("pop-rock"));
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <vector>

#include "arranger/style/manifest.hpp"
#include "arranger/style/registry_error.hpp"
#include "arranger/style/style_id.hpp"

namespace arranger::style {

class StyleRegistry {
public:
    using ManifestMap = std::map<StyleId, StyleManifest>;  // ordered by the id's bytes

    // Registered ids in registration order; exactly the keys of registered().
    std::span<const StyleId> order() const { return order_; }
    const ManifestMap& registered() const { return registered_; }
    // Compatibility styles: looked up after the registered ones, never in order().
    const ManifestMap& compatibility() const { return compatibility_; }

private:
    std::vector<StyleId> order_;
    ManifestMap registered_;
    ManifestMap compatibility_;

    friend std::expected<void, StyleRegistryError> register_style_manifest(StyleRegistry&,
                                                                           StyleManifest);
    friend StyleRegistry build_style_registry(std::span<const StyleManifest>,
                                              std::span<const StyleManifest>);
};

// Validates the manifest and refuses an id already in either map; the registry is unchanged on
// failure.
std::expected<void, StyleRegistryError> register_style_manifest(StyleRegistry& registry,
                                                                StyleManifest manifest);

// The registered manifest, else the compatibility one, else UnknownStyleId. The pointer borrows
// from the registry and is never null.
std::expected<const StyleManifest*, StyleRegistryError> lookup_style_manifest(
    const StyleRegistry& registry, const StyleId& id);

// The process-wide registry's contents: every built-in registered in order, then each
// compatibility manifest whose id is not registered. A manifest that fails validation here is a
// fault of the program's constant data and throws support::InternalError.
StyleRegistry build_style_registry(std::span<const StyleManifest> builtins,
                                   std::span<const StyleManifest> compatibility);
StyleRegistry build_style_registry();

// The seven compatibility entries ("britpop" ... "jazz-ballad"), each built from the legacy
// profile of its genre. `entry` must be below kCompatibilityEntryCount.
inline constexpr std::size_t kCompatibilityEntryCount = 7;
StyleManifest build_compatibility_style_manifest(std::size_t entry);

// Process-wide values, each built once by whichever thread asks first.
std::span<const StyleManifest> init_builtin_style_manifests();
// The ten legacy profiles in genre order, then the seven compatibility entries.
std::span<const StyleManifest> init_compatibility_style_manifests();
const StyleRegistry& init_style_registry();

// How many times the process-wide registry has been built (0 before first use, then 1).
std::uint64_t process_style_registry_build_count();

}  // namespace arranger::style
