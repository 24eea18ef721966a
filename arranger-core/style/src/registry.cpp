/*
 * Builds the process-wide registry of style manifests and answers lookups in it. On first use
 * init_style_registry fills it from two lists that are cached for the process: the built-in
 * styles, then the compatibility styles, which are the legacy genre profiles followed by seven
 * older styles derived from them. Built-ins pass through register_style_manifest, which validates
 * them, refuses a repeated id and records their order. Compatibility manifests go to a second map
 * that has no part in that order, and they give way to a built-in with the same id. Lookups search
 * the two maps in that same precedence.
 */
#include "arranger/style/registry.hpp"

#include <array>
#include <atomic>
#include <string_view>

#include "arranger/style/builtin_manifests.hpp"
#include "support/internal_error.hpp"
#include "constant_id.hpp"

namespace arranger::style {
namespace {

// The genre selects the legacy profile a style starts from, while the family supplies its family
// and its genre names. The two may differ: Blues Rock starts from the Rock profile but is filed
// under Blues.
struct CompatibilityEntry {
    std::string_view id;
    std::string_view english_name;
    std::string_view chinese_name;
    GuitarGenre genre;
    StyleFamily family;
    std::uint8_t phrase_recipe;
};

// Styles kept so that older settings still find their id; in entry order.
constexpr std::array<CompatibilityEntry, kCompatibilityEntryCount> kCompatibilityEntries{{
    {"britpop", "Britpop", "英伦摇滚", GuitarGenre::Rock, StyleFamily::Rock, 3},             // 0
    {"pop-ballad", "Pop Ballad", "流行抒情", GuitarGenre::Pop, StyleFamily::Pop, 6},         // 1
    {"disco-pop", "Disco Pop", "迪斯科流行", GuitarGenre::Pop, StyleFamily::Pop, 7},         // 2
    {"slow-blues", "Slow Blues", "慢板布鲁斯", GuitarGenre::Blues, StyleFamily::Blues, 9},   // 3
    {"blues-rock", "Blues Rock", "布鲁斯摇滚", GuitarGenre::Rock, StyleFamily::Blues, 10},   // 4
    {"jazz-two-feel", "Jazz Two-Feel", "二拍爵士", GuitarGenre::Jazz, StyleFamily::Jazz, 12}, // 5
    {"jazz-ballad", "Jazz Ballad", "爵士抒情", GuitarGenre::Jazz, StyleFamily::Jazz, 13},    // 6
}};

struct CompatibilityDescription {
    std::string_view id;
    std::string_view english;
    std::string_view chinese;
};

constexpr std::array<CompatibilityDescription, kCompatibilityEntryCount> kCompatibilityDescriptions{{
    {"britpop", "Quarter-note bass drive; hats open into a ride-led answer.",
     "四分贝斯推进，镲片在回应乐句转向叮叮镲。"},
    {"pop-ballad", "Long bass notes, sparse kick and side-stick backbeats.",
     "长音贝斯、疏落底鼓与边击反拍。"},
    {"disco-pop", "Four-on-the-floor kick, offbeat open hats and octave bass.",
     "四踩底鼓、弱拍开镲与八度贝斯。"},
    {"slow-blues", "Sustained two-beat bass and spacious shuffled drum answers.",
     "二拍长音贝斯，留有空间的摇摆鼓组回应。"},
    {"blues-rock", "Shuffled eighth-note bass drive and firm snare backbeats.",
     "摇摆八分贝斯推进，军鼓反拍扎实。"},
    {"jazz-two-feel", "Half-note acoustic bass; the ride opens up at phrase endings.",
     "二分原声贝斯，句末叮叮镲增加摇摆细分。"},
    {"jazz-ballad", "Spacious acoustic bass, quarter-note ride and quiet side-stick comping.",
     "舒展的原声贝斯、四分叮叮镲与轻奏边击伴奏。"},
}};

// The two tables name their rows by id; they must stay in step.
static_assert([] {
    // build_compatibility_style_manifest reads both arrays with one index, so a swapped row would
    // give a style another style's text. Here it stops compilation instead.
    for (std::size_t i = 0; i < kCompatibilityEntryCount; ++i) {
        if (kCompatibilityEntries[i].id != kCompatibilityDescriptions[i].id) return false;
    }
    return true;
}());

// Blues Rock (recipe 10) plays the Rock profile with the Blues profile's sound.
StyleTimbre blues_timbre() {
    return build_legacy_profile_manifest(legacy_engine_row(GuitarGenre::Blues)).timbre;
}

// The per-recipe reshaping of a compatibility style's engine (and, for recipe 10, its timbre).
void adjust_for_phrase_recipe(StyleManifest& manifest, std::uint8_t recipe) {
    StyleEngine& engine = manifest.engine;
    const rhythm::Feel straight{rhythm::FeelKind::Straight, 0.0f};
    switch (recipe) {
        // By the values in the profile tests, these two go from the Rock and Pop drum subdivision
        // of 4 down to 2, and their absent groove feel becomes an explicit straight one.
        case 3:
        case 6:
            engine.drum_subdivision = 2;
            engine.groove_feel = straight;
            engine.swing = 0.0f;
            break;
        // Keeps Pop's drum subdivision of 4 and clears its swing of 0.01.
        case 7:
            engine.groove_feel = straight;
            engine.swing = 0.0f;
            break;
        case 9: engine.drum_subdivision = 2; break;
        // Only the feel, swing and timbre change; tempo, bass feel and drum groove remain those of
        // Rock.
        case 10:
            engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Triplet, 0.0f};
            engine.swing = 0.0f;
            manifest.timbre = blues_timbre();
            break;
        case 13: engine.drum_subdivision = 1; break;
        // Recipe 12, Jazz Two-Feel, ends here and keeps the Jazz engine apart from its recipe
        // number.
        default: break;
    }
}

// Relaxed access is enough because the count does not publish other data.
std::atomic<std::uint64_t> g_registry_builds{0};

}  // namespace

std::expected<void, StyleRegistryError> register_style_manifest(StyleRegistry& registry,
                                                                StyleManifest manifest) {
    if (auto valid = validate_style_manifest(manifest); !valid) return valid;
    // Both maps are searched, so an id held by a compatibility style cannot be registered
    // afterwards.
    if (registry.registered_.contains(manifest.id) || registry.compatibility_.contains(manifest.id)) {
        return std::unexpected(StyleRegistryError::duplicate_style_id(manifest.id.view()));
    }
    // Reserve first so that the two insertions below cannot leave the registry half-changed.
    registry.order_.reserve(registry.order_.size() + 1);
    // Copied before the move, because order_ still needs the id once the manifest has been given
    // away.
    StyleId id = manifest.id;
    registry.registered_.emplace(id, std::move(manifest));
    registry.order_.push_back(std::move(id));
    return {};
}

std::expected<const StyleManifest*, StyleRegistryError> lookup_style_manifest(
    const StyleRegistry& registry, const StyleId& id) {
    if (auto found = registry.registered().find(id); found != registry.registered().end()) {
        // The pointer refers to the manifest inside the registry, so the registry must outlive its
        // use.
        return &found->second;
    }
    if (auto found = registry.compatibility().find(id); found != registry.compatibility().end()) {
        return &found->second;
    }
    return std::unexpected(StyleRegistryError::unknown_style_id(id.view()));
}

StyleManifest build_compatibility_style_manifest(std::size_t entry) {
    support::require_invariant(entry < kCompatibilityEntryCount,
                               "compatibility style entry must be 0..=6");
    const CompatibilityEntry& row = kCompatibilityEntries[entry];
    const CompatibilityDescription& text = kCompatibilityDescriptions[entry];

    // Whatever is not overwritten below, such as tempo, meters and the English tags, stays as the
    // genre's profile has it.
    StyleManifest manifest = build_legacy_profile_manifest(legacy_engine_row(row.genre));
    manifest.id = constant_style_id(row.id);
    manifest.family = row.family;

    StyleMetadata& metadata = manifest.metadata;
    metadata.display_name = row.english_name;
    metadata.description = text.english;
    metadata.genre = localized_style_family_name(row.family, "en");
    // The profile's Chinese tags stay in the override.
    StyleMetadataOverride& chinese = metadata.localizations.at("zh-CN");
    chinese.display_name = std::string(row.chinese_name);
    chinese.description = std::string(text.chinese);
    chinese.genre = std::string(localized_style_family_name(row.family, "zh-CN"));

    manifest.engine.phrase_recipe = row.phrase_recipe;
    adjust_for_phrase_recipe(manifest, row.phrase_recipe);
    return manifest;
}

StyleRegistry build_style_registry(std::span<const StyleManifest> builtins,
                                   std::span<const StyleManifest> compatibility) {
    StyleRegistry registry;
    // Built-ins must come first: with the loops reversed, an id shared by both lists would be
    // refused as a duplicate and end in the exception.
    for (const StyleManifest& manifest : builtins) {
        if (auto registered = register_style_manifest(registry, manifest); !registered) {
            throw support::InternalError("built-in style manifests must remain valid and unique: " +
                                         registered.error().debug_form());
        }
    }
    for (const StyleManifest& manifest : compatibility) {
        // In the catalogue the tests spell out, pop-ballad and blues-rock are built-in ids, so
        // their compatibility versions are dropped here, while britpop is stored.
        if (registry.registered_.contains(manifest.id)) continue;
        if (auto valid = validate_style_manifest(manifest); !valid) {
            throw support::InternalError("compatibility manifests must remain valid: " +
                                         valid.error().debug_form());
        }
        // A repeated id within the compatibility list is not an error; the later manifest replaces
        // the earlier one.
        registry.compatibility_.insert_or_assign(manifest.id, manifest);
    }
    return registry;
}

StyleRegistry build_style_registry() {
    return build_style_registry(init_builtin_style_manifests(), init_compatibility_style_manifests());
}

std::span<const StyleManifest> init_builtin_style_manifests() {
    // The static vector owns the manifests, so the returned span stays usable after the call.
    static const std::vector<StyleManifest> manifests = [] {
        std::vector<StyleManifest> out;
        build_builtin_style_records(all_builtin_styles(), out);
        return out;
    }();
    return manifests;
}

std::span<const StyleManifest> init_compatibility_style_manifests() {
    static const std::vector<StyleManifest> manifests = [] {
        std::vector<StyleManifest> out;
        build_legacy_profile_list(legacy_engine_rows(), out);
        for (std::size_t entry = 0; entry < kCompatibilityEntryCount; ++entry) {
            out.push_back(build_compatibility_style_manifest(entry));
        }
        return out;
    }();
    return manifests;
}

// Function-local statics are initialised exactly once, under the compiler's thread-safe guard;
// a thread that arrives during the build waits for it, and later readers take no lock.
const StyleRegistry& init_style_registry() {
    static const StyleRegistry registry = [] {
        // Counted before the build, so a build that throws is counted as well; the static is then
        // still uninitialised and the next call tries again.
        g_registry_builds.fetch_add(1, std::memory_order_relaxed);
        return build_style_registry();
    }();
    return registry;
}

std::uint64_t process_style_registry_build_count() {
    return g_registry_builds.load(std::memory_order_relaxed);
}

}  // namespace arranger::style
