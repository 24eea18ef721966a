/*
 * Checks how style manifests are built, registered and looked up, with separate tests for no-chord
 * labels and for the bytes that stand for recipe fields. Built-in and compatibility manifests feed
 * one registry, which keeps an ordered id list, a map of registered styles and a second map of
 * compatibility styles; lookups prefer the first map. Some tests read the shared process registry,
 * while those that add or break entries work on copies or build their own. The compatibility
 * manifests are compared cell by cell with the text tables below, whose rows must stay in entry
 * order.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arranger/style/builtin_manifests.hpp"
#include "arranger/style/no_chord.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "arranger/style/registry.hpp"
#include "style_table.hpp"
#include "support/internal_error.hpp"

namespace arranger::style {
namespace {

using testing::leading_int;
using testing::table_rows;

// The seven compatibility entries, typed out apart from the code (index, id, English and Chinese
// names, the legacy genre profile they build on, family, phrase recipe) so the registry's
// constants are checked against an independent copy.
constexpr std::string_view kCompatibilityEntries = R"(
| 0 | "britpop" | "Britpop" | "英伦摇滚" | Rock | 0 Rock | 3 |
| 1 | "pop-ballad" | "Pop Ballad" | "流行抒情" | Pop | 1 Pop | 6 |
| 2 | "disco-pop" | "Disco Pop" | "迪斯科流行" | Pop | 1 Pop | 7 |
| 3 | "slow-blues" | "Slow Blues" | "慢板布鲁斯" | Blues | 3 Blues | 9 |
| 4 | "blues-rock" | "Blues Rock" | "布鲁斯摇滚" | Rock | 3 Blues | 10 |
| 5 | "jazz-two-feel" | "Jazz Two-Feel" | "二拍爵士" | Jazz | 2 Jazz | 12 |
| 6 | "jazz-ballad" | "Jazz Ballad" | "爵士抒情" | Jazz | 2 Jazz | 13 |)";

// Holds id, English text and Chinese text, paired with the entry table by row position; the row
// test compares the ids first to catch a shifted row. A cell must not contain a `|`, since that is
// where the parser splits.
constexpr std::string_view kCompatibilityDescriptions = R"(
| "britpop" | "Quarter-note bass drive; hats open into a ride-led answer." | "四分贝斯推进，镲片在回应乐句转向叮叮镲。" |
| "pop-ballad" | "Long bass notes, sparse kick and side-stick backbeats." | "长音贝斯、疏落底鼓与边击反拍。" |
| "disco-pop" | "Four-on-the-floor kick, offbeat open hats and octave bass." | "四踩底鼓、弱拍开镲与八度贝斯。" |
| "slow-blues" | "Sustained two-beat bass and spacious shuffled drum answers." | "二拍长音贝斯，留有空间的摇摆鼓组回应。" |
| "blues-rock" | "Shuffled eighth-note bass drive and firm snare backbeats." | "摇摆八分贝斯推进，军鼓反拍扎实。" |
| "jazz-two-feel" | "Half-note acoustic bass; the ride opens up at phrase endings." | "二分原声贝斯，句末叮叮镲增加摇摆细分。" |
| "jazz-ballad" | "Spacious acoustic bass, quarter-note ride and quiet side-stick comping." | "舒展的原声贝斯、四分叮叮镲与轻奏边击伴奏。" |)";

// Turns a failed lookup into an exception carrying the registry's message, so the test fails with
// a reason. `id` must be well formed, because the parsed id is dereferenced unchecked; use ids
// that may be rejected elsewhere.
const StyleManifest& lookup(const StyleRegistry& registry, std::string_view id) {
    auto found = lookup_style_manifest(registry, *new_style_id(id));
    if (!found) throw std::runtime_error(found.error().message);
    // The first `*` opens the expected value and the second follows the pointer inside it, so the
    // returned reference does not refer to the local `found`. Callers keep the registry alive
    // while they use it.
    return **found;
}

// Keeps the list's own order, so comparing two results also compares positions.
std::vector<std::string> ids(std::span<const StyleId> list) {
    std::vector<std::string> out;
    for (const StyleId& id : list) out.push_back(id.text());
    return out;
}

// Follows the map's iteration order, which the tests expect to be ascending by id text. Expected
// lists compared with it must therefore be written sorted.
template <typename Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> out;
    for (const auto& [id, manifest] : map) out.push_back(id.text());
    return out;
}

// Run first in its own process (as CTest runs every test), this is the registry's first use.
TEST(ProcessStyleRegistry, FirstUseFromEightThreadsBuildsItOnce) {
    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so their first calls overlap as closely as
    // possible instead of running one after another.
    std::latch start(kThreads);
    // Sized before the threads start and written at a separate slot by each, so no lock is needed.
    // A slot stays null if that thread's lookup fails, and the address comparison after the joins
    // then fails too.
    std::vector<const StyleRegistry*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while threads are running; the rest
        // can be captured by reference because the joins come before those locals go away.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            const StyleRegistry& registry = init_style_registry();
            // Read through it too, so a thread sanitizer sees every reader touch the contents.
            if (lookup_style_manifest(registry, *new_style_id("pop"))) seen[t] = &registry;
        });
    }
    // Joining must come before `seen` is read: it makes the slots written by the threads visible
    // here.
    for (std::thread& thread : threads) thread.join();
    for (const StyleRegistry* registry : seen) EXPECT_EQ(registry, &init_style_registry());
    EXPECT_EQ(process_style_registry_build_count(), 1u);
    EXPECT_EQ(init_style_registry().order().size(), kBuiltinStyleCount);
    // Repeats the count after the extra calls above, showing that later uses return the existing
    // registry without another build.
    EXPECT_EQ(process_style_registry_build_count(), 1u);
}

TEST(ProcessStyleRegistry, RegistersTheBuiltinsInCatalogueOrder) {
    const StyleRegistry& registry = init_style_registry();
    const std::vector<std::string> order = ids(registry.order());
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(order.size(), 54u);
    EXPECT_EQ(order[0], "pop");
    EXPECT_EQ(order[1], "pop-rock");
    EXPECT_EQ(order[2], "synth-pop");
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Ties list position to enum value: the style at position i must be the one whose built-in
        // index is i, so reordering either side alone fails here.
        EXPECT_EQ(order[i], builtin_style_id(builtin_style_from_index(static_cast<std::uint8_t>(i))));
    }
    // The map iterates by id while the list follows the catalogue, so a sorted copy of the list is
    // compared. Equality also shows that both hold the same ids.
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys(registry.registered()), sorted);
    // Compares the shared manifest list with one built afresh by the lambda, which is called on
    // the spot, so a change to the shared copy or a build that varies between runs would show.
    EXPECT_EQ(std::vector<StyleManifest>(init_builtin_style_manifests().begin(),
                                         init_builtin_style_manifests().end()),
              [] {
                  std::vector<StyleManifest> fresh;
                  build_builtin_style_records(all_builtin_styles(), fresh);
                  return fresh;
              }());
}

TEST(ProcessStyleRegistry, KeepsOnlyTheCompatibilityStylesWhoseIdsAreNotBuiltin) {
    EXPECT_EQ(keys(init_style_registry().compatibility()),
              (std::vector<std::string>{"britpop", "disco-pop", "jazz-ballad", "jazz-two-feel",
                                        "slow-blues"}));
    // The source list still has all 17 manifests, ten legacy genres and then the seven entries.
    // Twelve of them, such as `rock` and `blues-rock`, share an id with a built-in and are left
    // out of the registry's map, which leaves the five above.
    const auto list = init_compatibility_style_manifests();
    EXPECT_EQ(ids([&] {
                  std::vector<StyleId> out;
                  for (const StyleManifest& m : list) out.push_back(m.id);
                  return out;
              }()),
              (std::vector<std::string>{"rock", "pop", "blues", "metal", "indie", "funk", "punk",
                                        "country", "alternative", "jazz", "britpop", "pop-ballad",
                                        "disco-pop", "slow-blues", "blues-rock", "jazz-two-feel",
                                        "jazz-ballad"}));
    // Validates the shadowed manifests as well; building the registry skips those before
    // validation, so it would not report a fault in them.
    for (const StyleManifest& m : list) {
        SCOPED_TRACE(m.id.text());
        EXPECT_TRUE(validate_style_manifest(m).has_value());
    }
}

TEST(ProcessStyleRegistry, LooksUpBuiltinsBeforeCompatibilityStyles) {
    const StyleRegistry& registry = init_style_registry();
    // `pop-ballad` exists on both sides. The built-in is named \"Ballad\" and the compatibility
    // entry \"Pop Ballad\", so the display name reveals which one answered.
    const StyleManifest& ballad = lookup(registry, "pop-ballad");
    EXPECT_EQ(ballad.metadata.display_name, "Ballad");
    EXPECT_EQ(ballad.engine.catalog_recipe, BuiltinStyle::Ballad);

    const StyleManifest& jazz = lookup(registry, "jazz");
    EXPECT_EQ(jazz.metadata.display_name, "Swing");
    EXPECT_EQ(jazz.engine.catalog_recipe, BuiltinStyle::Swing);
    EXPECT_EQ(static_cast<int>(BuiltinStyle::Swing), 21);

    const StyleManifest& britpop = lookup(registry, "britpop");
    EXPECT_EQ(britpop.metadata.display_name, "Britpop");
    EXPECT_EQ(britpop.family, StyleFamily::Rock);
    EXPECT_EQ(britpop.engine.phrase_recipe, 3);
    EXPECT_EQ(britpop.engine.drum_subdivision, 2);
    EXPECT_EQ(britpop.engine.groove_feel->kind, rhythm::FeelKind::Straight);
    EXPECT_EQ(britpop.tempo, (StyleTempoRange{70.0f, 128.0f, 200.0f}));

    // `xyz` is well formed but unregistered, so the lookup itself must produce the error, not the
    // id parser.
    const auto unknown = lookup_style_manifest(registry, *new_style_id("xyz"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, StyleRegistryErrorKind::UnknownStyleId);
    EXPECT_EQ(unknown.error().message, "unknown style id `xyz`");
}

TEST(CompatibilityStyles, MatchTheEntryTablesRowByRow) {
    const auto entries = table_rows(kCompatibilityEntries);
    const auto descriptions = table_rows(kCompatibilityDescriptions);
    // Stops before the loop if the table and the code disagree on the number of entries, since the
    // loop uses the row number as the entry index.
    ASSERT_EQ(entries.size(), kCompatibilityEntryCount);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& row = entries[e];
        SCOPED_TRACE(row[1]);
        const StyleManifest m = build_compatibility_style_manifest(e);
        // The profile cell is lowercased to form a genre id, so `Rock` is parsed as `rock`. This
        // column may differ from the family: `blues-rock` builds on the Rock profile but belongs
        // to family 3, Blues.
        const GuitarGenre genre = *parse_guitar_genre_id(testing::lower(row[4]));
        const StyleManifest profile = build_legacy_profile_manifest(legacy_engine_row(genre));
        const StyleFamily family = static_cast<StyleFamily>(leading_int(row[5]));
        EXPECT_EQ(m.id.text(), row[1]);
        EXPECT_EQ(m.family, family);
        EXPECT_EQ(m.engine.phrase_recipe, std::stoi(row[6]));
        EXPECT_EQ(descriptions[e][0], row[1]);
        EXPECT_EQ(m.metadata.display_name, row[2]);
        EXPECT_EQ(m.metadata.description, descriptions[e][1]);
        // The genre label comes from the entry's family, whereas tags, time signatures and tempo
        // come from the profile. For `blues-rock` that means a Blues label with Rock tags.
        EXPECT_EQ(m.metadata.genre, localized_style_family_name(family, "en"));
        EXPECT_EQ(m.metadata.tags, profile.metadata.tags);
        const StyleMetadataOverride& zh = m.metadata.localizations.at("zh-CN");
        EXPECT_EQ(zh.display_name, row[3]);
        EXPECT_EQ(zh.description, descriptions[e][2]);
        EXPECT_EQ(zh.genre, localized_style_family_name(family, "zh-CN"));
        EXPECT_EQ(zh.tags, profile.metadata.localizations.at("zh-CN").tags);
        EXPECT_EQ(m.supported_time_signatures, profile.supported_time_signatures);
        EXPECT_EQ(m.tempo, profile.tempo);
        EXPECT_EQ(m.recipe_revision, 3u);
        // Compatibility styles carry a phrase recipe but no catalogue recipe, which sets them
        // apart from built-ins.
        EXPECT_EQ(m.engine.catalog_recipe, std::nullopt);
        EXPECT_TRUE(validate_style_manifest(m).has_value());
    }
}

TEST(CompatibilityStyles, ReshapeTheProfileByPhraseRecipe) {
    const rhythm::Feel straight{rhythm::FeelKind::Straight, 0.0f};
    const rhythm::Feel triplet{rhythm::FeelKind::Triplet, 0.0f};
    const rhythm::Feel swing{rhythm::FeelKind::Swing, 2.0f};
    struct Case {
        std::size_t entry;
        std::optional<rhythm::Feel> feel;
        float swing;
        int drum_subdivision;
    };
    const Case cases[] = {
        {0, straight, 0.0f, 2},   // britpop, Rock profile: drums 4 -> 2
        {1, straight, 0.0f, 2},   // pop-ballad, Pop profile: swing 0.01 -> 0
        {2, straight, 0.0f, 4},   // disco-pop
        {3, triplet, 0.12f, 2},   // slow-blues keeps the Blues feel and swing
        {4, triplet, 0.0f, 4},    // blues-rock, Rock profile
        {5, swing, 0.0f, 2},      // jazz-two-feel: unchanged
        {6, swing, 0.0f, 1},      // jazz-ballad
    };
    for (const Case& c : cases) {
        const StyleManifest m = build_compatibility_style_manifest(c.entry);
        SCOPED_TRACE(m.id.text());
        EXPECT_EQ(m.engine.groove_feel, c.feel);
        // Compared exactly, without a tolerance, so a swing of 0.01 left over from the Pop profile
        // would fail where 0 is expected.
        EXPECT_EQ(m.engine.swing, c.swing);
        EXPECT_EQ(m.engine.drum_subdivision, c.drum_subdivision);
    }
    const StyleManifest slow_blues = build_compatibility_style_manifest(3);
    EXPECT_EQ(slow_blues.tempo, (StyleTempoRange{45.0f, 96.0f, 190.0f}));

    // Blues Rock plays the Rock profile with the Blues profile's sound.
    const StyleManifest blues_rock = build_compatibility_style_manifest(4);
    EXPECT_EQ(blues_rock.timbre, (StyleTimbre{.schema_version = 1,
                                              .bass_brightness = 0.38f,
                                              .bass_sustain = 0.66f,
                                              .bass_source_kind = BassSourceKind::Finger,
                                              .drums_brightness = 0.35f,
                                              .drums_body = 0.76f,
                                              .drums_decay = 0.66f,
                                              .drums_noise = 0.62f,
                                              .drum_kit_code = 1}));
    EXPECT_EQ(blues_rock.tempo, (StyleTempoRange{70.0f, 128.0f, 200.0f}));
    // Entries are numbered from 0, so the count, 7, is the first index past the end.
    EXPECT_THROW(build_compatibility_style_manifest(kCompatibilityEntryCount), support::InternalError);
}

TEST(RegisterStyleManifest, RefusesDuplicatesInEitherMapAndInvalidManifests) {
    // A copy, so registering `my-pop` below does not alter the process registry that other tests
    // read.
    StyleRegistry registry = init_style_registry();
    const StyleRegistry before = registry;
    StyleManifest manifest = init_builtin_style_manifests()[0];

    struct Case {
        const char* id;
        StyleRegistryErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"pop", StyleRegistryErrorKind::DuplicateStyleId, "style id `pop` is already registered"},
        // Only in the compatibility map, not in the order list.
        {"britpop", StyleRegistryErrorKind::DuplicateStyleId,
         "style id `britpop` is already registered"},
        {"Pop", StyleRegistryErrorKind::InvalidStyleId,
         "invalid style id `Pop`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, '.', "
         "'_' or '-'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // `unchecked` lets the malformed `Pop` get as far as registration, which must reject it by
        // itself. The rest of the manifest is a valid built-in, so the id is the sole cause of
        // each refusal.
        manifest.id = StyleId::unchecked(c.id);
        const auto result = register_style_manifest(registry, manifest);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().message, c.message);
        // A refused manifest must leave the list and both maps as they were. The cases share one
        // registry, so the snapshot is compared after each of them.
        EXPECT_EQ(ids(registry.order()), ids(before.order()));
        EXPECT_EQ(registry.registered(), before.registered());
        EXPECT_EQ(registry.compatibility(), before.compatibility());
    }

    // A new id is appended at the end of the order: 54 built-ins plus one gives 55.
    manifest.id = *new_style_id("my-pop");
    ASSERT_TRUE(register_style_manifest(registry, manifest).has_value());
    EXPECT_EQ(registry.order().size(), 55u);
    EXPECT_EQ(registry.order().back().text(), "my-pop");
    EXPECT_EQ(lookup(registry, "my-pop"), manifest);
}

TEST(BuildStyleRegistry, TreatsFaultyConstantDataAsABrokenInvariant) {
    const auto builtins = init_builtin_style_manifests();
    const auto compatibility = init_compatibility_style_manifests();

    std::vector<StyleManifest> twice{builtins[0], builtins[0]};
    // Caught by hand instead of with `EXPECT_THROW` because the message matters too: it must name
    // the faulty group and the underlying registry error.
    try {
        build_style_registry(twice, compatibility);
        ADD_FAILURE() << "a built-in id registered twice must throw";
    } catch (const support::InternalError& error) {
        EXPECT_STREQ(error.what(),
                     "internal error: built-in style manifests must remain valid and unique: "
                     "DuplicateStyleId(StyleId(\"pop\"))");
    }

    std::vector<StyleManifest> broken(compatibility.begin(), compatibility.end());
    // The last manifest is `jazz-ballad`, whose id no built-in owns, so it does get validated.
    // Breaking a shadowed one such as `pop-ballad` would go unnoticed, as the next test shows.
    broken.back().recipe_revision = 0;
    try {
        build_style_registry(builtins, broken);
        ADD_FAILURE() << "an invalid compatibility manifest must throw";
    } catch (const support::InternalError& error) {
        EXPECT_STREQ(error.what(),
                     "internal error: compatibility manifests must remain valid: "
                     "InvalidManifest(\"recipeRevision must be nonzero\")");
    }
}

TEST(BuildStyleRegistry, SkipsRegisteredIdsAndLetsALaterCompatibilityManifestReplaceAnEarlier) {
    // Two manifests with the same id, told apart by the display name changed below. Unlike a
    // repeated built-in, this is accepted and the later one wins.
    std::vector<StyleManifest> compatibility{build_compatibility_style_manifest(0),
                                             build_compatibility_style_manifest(0)};
    compatibility[1].metadata.display_name = "Britpop Revised";
    // Invalid, but skipped before validation because a built-in owns the id.
    StyleManifest shadowed = build_compatibility_style_manifest(1);
    shadowed.recipe_revision = 0;
    compatibility.push_back(shadowed);

    const StyleRegistry registry = build_style_registry(init_builtin_style_manifests(), compatibility);
    EXPECT_EQ(keys(registry.compatibility()), (std::vector<std::string>{"britpop"}));
    EXPECT_EQ(lookup(registry, "britpop").metadata.display_name, "Britpop Revised");
    EXPECT_EQ(lookup(registry, "pop-ballad").metadata.display_name, "Ballad");
}

TEST(AllChordsAreNoChord, HoldsOnlyForNoChordLabelsOfTheUnrecognisedKind) {
    const auto chord = [](std::string symbol, harmony::ChordKind kind) {
        sequencer::Chord c;
        c.symbol = std::move(symbol);
        c.kind = kind;
        return c;
    };
    const harmony::ChordKind nc = harmony::ChordKind::Unrecognised;
    struct Case {
        const char* what;
        std::vector<sequencer::Chord> chords;
        bool expected;
    };
    // Trimming covers U+3000, U+00A0 and tabs at the ends, not text inside, so `N.C. x` stays a
    // different label. An empty list counts as having no chord. When adding cases, note that a hex
    // escape absorbs any hex digits right after it.
    const Case cases[] = {
        {"no chords", {}, true},
        {"N.C. in any case and spacing",
         {chord("N.C.", nc), chord("n.c.", nc), chord("  N.c. ", nc),
          chord("\xE3\x80\x80n.C.\xC2\xA0\t", nc)},
         true},
        {"a recognised chord", {chord("N.C.", nc), chord("C", harmony::ChordKind::Major)}, false},
        {"N.C. with a recognised kind", {chord("N.C.", harmony::ChordKind::Major)}, false},
        {"another label", {chord("N.C.", nc), chord("NC", nc)}, false},
        {"a label containing N.C.", {chord("N.C. x", nc)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(all_chords_are_no_chord(c.chords), c.expected);
    }
}

TEST(IsNoChord, TrimsUnicodeSpaceFoldsAsciiCaseAndNeedsTheUnrecognisedKind) {
    struct Case {
        const char* symbol;
        harmony::ChordKind kind;
        bool symbol_is_nc;
        bool chord_is_nc;
    };
    const harmony::ChordKind nc = harmony::ChordKind::Unrecognised;
    const Case cases[] = {
        {" n.c. ", nc, true, true},
        {"N.C.", harmony::ChordKind::Major, true, false},  // kind 0
        {"NC", nc, false, false},
        {"\xE3\x80\x80N.c.\xE3\x80\x80", nc, true, true},  // U+3000 on both sides
        {"N.C.7", nc, false, false},
        {"", nc, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        sequencer::Chord chord;
        chord.symbol = c.symbol;
        chord.kind = c.kind;
        // The symbol check looks at text alone, while the chord check also needs the unrecognised
        // kind; `N.C.` marked Major passes the first and fails the second.
        EXPECT_EQ(is_no_chord_symbol(c.symbol), c.symbol_is_nc);
        EXPECT_EQ(is_no_chord(chord), c.chord_is_nc);
    }
}

TEST(RecipeBytes, ReadAbsentValuesAsTheirNoneBytes) {
    StyleManifest manifest = init_builtin_style_manifests()[0];
    manifest.engine.catalog_recipe.reset();
    manifest.engine.phrase_recipe.reset();
    manifest.engine.groove_feel.reset();
    manifest.family.reset();
    // Absent values must not collide with real ones: built-ins use indexes 0 to 53, so 54 is free
    // to mean no catalogue recipe.
    EXPECT_EQ(catalog_recipe_index(manifest.engine), 54);
    EXPECT_EQ(phrase_recipe_index(manifest.engine), 17);
    EXPECT_EQ(groove_feel_kind(manifest.engine), 3u);
    EXPECT_EQ(family_byte(manifest), 14);

    manifest.engine.catalog_recipe = BuiltinStyle::ClassicRock;
    // The value just below the absent byte 17, which shows that 16 is still passed through as a
    // real recipe.
    manifest.engine.phrase_recipe = 16;
    manifest.engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, 2.0f};
    manifest.family = StyleFamily::CinematicAndTraditional;
    EXPECT_EQ(catalog_recipe_index(manifest.engine), 5);
    EXPECT_EQ(phrase_recipe_index(manifest.engine), 16);
    EXPECT_EQ(groove_feel_kind(manifest.engine), 1u);
    EXPECT_EQ(family_byte(manifest), 12);
}

}  // namespace
}  // namespace arranger::style
