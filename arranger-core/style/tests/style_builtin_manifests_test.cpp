/*
 * Checks the legacy genre profiles, the built-in style manifests and the bass feel profiles
 * against values written out by hand. The legacy tests parse the text tables below into cells and
 * compare them with what the builders return, using the small cell converters to turn text into
 * feels, bass kinds and number pairs. The built-in tests then lean on that result: they check the
 * fields a catalogue style sets for itself and require the rest to equal the style's genre
 * profile. A deliberate change to a profile therefore needs the same change in a table here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/style/bass_feel_profile.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "style_table.hpp"

namespace arranger::style {
namespace {

using sequencer::TimeSignature;
using testing::cell_float;
using testing::leading_int;
using testing::list_items;
using testing::table_rows;

// The ten legacy genre profiles, typed out apart from the code, one table per aspect; the built-in
// manifests must agree with them cell for cell.
constexpr std::string_view kEnglishTexts = R"(
| 0 Rock | "rock" | "Rock" | "Driving eighth-note bass and a firm backbeat." | "driving", "backbeat", "guitar" |
| 1 Pop | "pop" | "Pop" | "Even pocket with a four-on-the-floor foundation." | "polished", "four-on-the-floor", "pocket" |
| 2 Blues | "blues" | "Blues" | "Loose walking movement with a restrained swung backbeat." | "shuffle", "walking", "swing" |
| 3 Metal | "metal" | "Metal" | "Dense low-register bass and double-kick momentum." | "heavy", "double-kick", "aggressive" |
| 4 Indie | "indie" | "Indie" | "Open pocket with dynamic post-rock drum movement." | "dynamic", "open", "post-rock" |
| 5 Funk | "funk" | "Funk" | "Syncopated octave bass with ghost-note drum detail." | "syncopated", "ghost-notes", "octaves" |
| 6 Punk | "punk" | "Punk" | "Eighth-note bass and a D-beat kick pattern with strong snare backbeats." | "fast", "direct", "backbeat" |
| 7 Country | "country" | "Country" | "Two-beat root/fifth bass and an eighth-note snare train with backbeat accents." | "two-beat", "restrained", "roots" |
| 8 Alternative | "alternative" | "Alternative" | "Brooding sustained bass with wide, forceful drums." | "dynamic", "build", "driving" |
| 9 Jazz | "jazz" | "Jazz" | "Connected acoustic walking bass, swing ride and sparse snare comping." | "walking", "swing", "acoustic", "ride" |)";

// Columns are genre, name, description and tags. The name is used twice, as the display name and
// as the genre name of the zh-CN override.
constexpr std::string_view kChineseTexts = R"(
| 0 Rock | "摇滚" | "推进感八分贝斯，配以扎实反拍。" | "推进", "反拍", "吉他" |
| 1 Pop | "流行" | "均衡律动，四踩底鼓稳定推进。" | "精致", "四踩", "律动" |
| 2 Blues | "布鲁斯" | "松弛的行走贝斯，配以克制的摇摆反拍。" | "摇摆", "行走贝斯", "律动" |
| 3 Metal | "金属" | "低音区密集贝斯，双踩底鼓强力推进。" | "厚重", "双踩", "强劲" |
| 4 Indie | "独立" | "开阔律动，鼓组带有动态的后摇起伏。" | "动态", "开阔", "后摇" |
| 5 Funk | "放克" | "切分八度贝斯，鼓组加入幽灵音细节。" | "切分", "幽灵音", "八度" |
| 6 Punk | "朋克" | "八分贝斯与 D-beat 底鼓，军鼓反拍突出。" | "快速", "直接", "反拍" |
| 7 Country | "乡村" | "二拍根音五度贝斯，八分军鼓火车节奏与反拍重音。" | "二拍", "克制", "根源" |
| 8 Alternative | "另类" | "持续低沉的贝斯，配以宽阔有力的鼓组。" | "动态", "渐强", "推进" |
| 9 Jazz | "爵士" | "连贯的原声行进贝斯、摇摆叮叮镲与疏落军鼓应答。" | "行进贝斯", "摇摆", "原声", "叮叮镲" |)";

// Columns after the genre are family, phrase recipe, groove feel, swing, bass and drum intensity,
// bass octave chance, fill probability, fill density, humanize scale, bass feel and drum groove,
// then two bass / drum pairs for subdivision and velocity variation. In the Rock row, 2 / 4 means
// bass_subdivision 2 and drum_subdivision 4.
constexpr std::string_view kEngines = R"(
| 0 Rock | 0 Rock | 0 | absent | 0 | 1 | 1 | 0.08 | 0.62 | 0.72 | 0.7 | 1 "rock_eighth_drive" | 1 "rock_backbeat" | 2 / 4 | 7 / 8 |
| 1 Pop | 1 Pop | 5 | absent | 0.01 | 0.9 | 0.88 | 0.06 | 0.48 | 0.52 | 0.42 | 5 "pop_pocket" | 5 "pop_four_on_floor" | 2 / 4 | 4 / 5 |
| 2 Blues | 3 Blues | 8 | `Triplet` | 0.12 | 0.86 | 0.8 | 0.04 | 0.58 | 0.58 | 0.92 | 3 "walking_jazz" | 1 "rock_backbeat" | 1 / 2 | 9 / 8 |
| 3 Metal | 5 Metal | 15 | absent | 0 | 1.08 | 1.08 | 0.12 | 0.72 | 0.88 | 0.3 | 4 "metal_low_pedal" | 4 "metal_double_kick" | 4 / 4 | 5 / 6 |
| 4 Indie | 0 Rock | 1 | absent | 0.025 | 0.84 | 0.8 | 0.1 | 0.56 | 0.64 | 1 | 5 "pop_pocket" | 6 "post_rock_build" | 2 / 2 | 10 / 10 |
| 5 Funk | 4 Funk | 14 | absent | 0.055 | 1.02 | 0.94 | 0.24 | 0.66 | 0.78 | 0.86 | 2 "funk_octave_ghost" | 2 "funk_ghost_pocket" | 4 / 4 | 12 / 12 |
| 6 Punk | 0 Rock | 2 | `Straight` | 0 | 1.1 | 1.08 | 0.03 | 0.52 | 0.68 | 0.46 | 1 "rock_eighth_drive" | 7 "punk_d_beat" | 2 / 2 | 5 / 7 |
| 7 Country | 6 Country | 16 | `Straight` | 0 | 0.82 | 0.72 | 0.05 | 0.42 | 0.44 | 0.82 | 6 "country_two_beat" | 8 "country_train" | 1 / 2 | 7 / 7 |
| 8 Alternative | 0 Rock | 4 | absent | 0.015 | 0.94 | 0.92 | 0.12 | 0.7 | 0.8 | 0.94 | 1 "rock_eighth_drive" | 6 "post_rock_build" | 2 / 4 | 10 / 11 |
| 9 Jazz | 2 Jazz | 11 | `Swing` 2 | 0 | 0.88 | 1.08 | 0 | 0.5 | 0.58 | 0.7 | 7 "jazz_walking" | 9 "jazz_swing" | 1 / 2 | 6 / 9 |)";

// Columns after the genre are the three tempo values in StyleTempoRange order, then bass
// brightness, sustain and source kind, then drum brightness, body, decay and noise, and last the
// drum kit code.
constexpr std::string_view kSounds = R"(
| 0 Rock | 70 | 128 | 200 | 0.74 | 0.42 | `Pick` | 0.58 | 0.7 | 0.58 | 0.52 | 0 |
| 1 Pop | 65 | 112 | 175 | 0.68 | 0.65 | `Synth` | 0.72 | 0.56 | 0.44 | 0.26 | 4 |
| 2 Blues | 45 | 96 | 190 | 0.38 | 0.66 | `Finger` | 0.35 | 0.76 | 0.66 | 0.62 | 1 |
| 3 Metal | 75 | 150 | 260 | 0.88 | 0.28 | `Pick` | 0.56 | 0.95 | 0.5 | 0.4 | 3 |
| 4 Indie | 55 | 106 | 180 | 0.52 | 0.7 | `Pick` | 0.48 | 0.6 | 0.78 | 0.58 | 1 |
| 5 Funk | 65 | 104 | 155 | 0.76 | 0.28 | `Finger` | 0.75 | 0.67 | 0.25 | 0.48 | 2 |
| 6 Punk | 90 | 172 | 260 | 0.9 | 0.2 | `Pick` | 0.82 | 0.78 | 0.2 | 0.6 | 2 |
| 7 Country | 55 | 108 | 190 | 0.62 | 0.55 | `Finger` | 0.68 | 0.55 | 0.52 | 0.44 | 0 |
| 8 Alternative | 55 | 118 | 210 | 0.48 | 0.8 | `Synth` | 0.44 | 0.82 | 0.72 | 0.7 | 3 |
| 9 Jazz | 45 | 132 | 280 | 0.42 | 0.58 | `Acoustic` | 0.52 | 0.58 | 0.62 | 0.5 | 5 |)";

// Columns are code, key, display name, tempo, resolution, level, swing, five-string flag, steps
// per beat, pattern code and highest fret.
constexpr std::string_view kBassFeels = R"(
| 0 | "neutral" | "Neutral Bass" | absent | 32 | 0.85 | 0 | 0 | 1 | 0 | 12 |
| 1 | "rock_eighth_drive" | "Rock Eighth Drive" | 128 | 64 | 0.95 | 0 | 0 | 2 | 1 | 12 |
| 2 | "funk_octave_ghost" | "Funk Octave Ghost" | 104 | 96 | 1 | 0.04 | 0 | 4 | 2 | 14 |
| 3 | "walking_jazz" | "Walking Jazz" | 132 | 48 | 0.86 | 0.1 | 0 | 1 | 3 | 12 |
| 4 | "metal_low_pedal" | "Metal Low Pedal" | 150 | 96 | 1.05 | 0 | 1 | 4 | 4 | 12 |
| 5 | "pop_pocket" | "Pop Pocket" | 96 | 64 | 0.88 | 0.02 | 0 | 2 | 5 | 12 |
| 6 | "country_two_beat" | "Country Root-Fifth" | 112 | 96 | 0.86 | 0 | 0 | 1 | 6 | 12 |
| 7 | "jazz_walking" | "Harmonic Jazz Walking" | 132 | 256 | 0.88 | 0 | 0 | 1 | 7 | 12 |)";

// "absent" means that the optional is empty, which is not the same as a straight feel: Rock has no
// feel at all, while Punk states Straight.
std::optional<rhythm::Feel> feel_cell(const std::string& cell) {
    if (cell == "absent") return std::nullopt;
    if (cell == "`Straight`") return rhythm::Feel{rhythm::FeelKind::Straight, 0.0f};
    if (cell == "`Triplet`") return rhythm::Feel{rhythm::FeelKind::Triplet, 0.0f};
    if (cell == "`Swing` 2") return rhythm::Feel{rhythm::FeelKind::Swing, 2.0f};
    // An unknown cell marks the test as failed but lets it go on, so a typing error in a table is
    // not taken for an absent feel.
    ADD_FAILURE() << "unknown feel cell " << cell;
    return std::nullopt;
}

BassSourceKind bass_kind_cell(const std::string& cell) {
    if (cell == "`Acoustic`") return BassSourceKind::Acoustic;
    if (cell == "`Finger`") return BassSourceKind::Finger;
    if (cell == "`Pick`") return BassSourceKind::Pick;
    // Synth is the last kind left, so any other text fails here while the function still returns a
    // value.
    EXPECT_EQ(cell, "`Synth`");
    return BassSourceKind::Synth;
}

// "2 / 4" gives {2, 4}.
std::pair<int, int> pair_cell(const std::string& cell) {
    // stoi stops at the first character that is not part of the number and skips leading spaces:
    // "10 / 11" gives 10 from the whole cell and 11 from the " 11" after the slash.
    return {std::stoi(cell), std::stoi(cell.substr(cell.find('/') + 1))};
}

// The order counts, because the manifests' meter lists are compared as vectors.
const std::vector<TimeSignature> kLegacyMeters{{3, 4}, {4, 4}, {6, 8}, {5, 4},
                                               {7, 8}, {9, 8}, {11, 8}};

// One index g reads a row from each of the four tables and from legacy_engine_rows, so the tables
// must list the genres in the same order as the GuitarGenre values.
TEST(LegacyProfiles, MatchTheProfileTablesRowByRow) {
    const auto english = table_rows(kEnglishTexts);
    const auto chinese = table_rows(kChineseTexts);
    const auto engines = table_rows(kEngines);
    const auto sounds = table_rows(kSounds);
    // Fatal checks, since the loop below indexes these rows without further tests.
    ASSERT_EQ(english.size(), kGuitarGenreCount);
    ASSERT_EQ(legacy_engine_rows().size(), kGuitarGenreCount);
    for (std::size_t g = 0; g < kGuitarGenreCount; ++g) {
        SCOPED_TRACE(english[g][0]);
        const LegacyEngineRow& row = legacy_engine_rows()[g];
        ASSERT_EQ(row.genre, static_cast<GuitarGenre>(g));
        // Compares addresses: the lookup by genre must return the table's own row, not an equal
        // copy.
        EXPECT_EQ(&legacy_engine_row(row.genre), &row);
        const StyleManifest m = build_legacy_profile_manifest(row);
        // An invalid manifest stops the test here, with the validator's message, before its fields
        // are compared.
        ASSERT_TRUE(validate_style_manifest(m).has_value()) << validate_style_manifest(m).error().message;

        EXPECT_EQ(m.id.text(), english[g][1]);
        EXPECT_EQ(m.metadata.display_name, english[g][2]);
        // A legacy profile uses its display name as its genre name too, hence the same cell twice.
        EXPECT_EQ(m.metadata.genre, english[g][2]);
        EXPECT_EQ(m.metadata.description, english[g][3]);
        EXPECT_EQ(m.metadata.tags, list_items(english[g][4]));
        EXPECT_EQ(m.metadata.default_locale, "en");
        ASSERT_EQ(m.metadata.localizations.size(), 1u);
        const StyleMetadataOverride& zh = m.metadata.localizations.at("zh-CN");
        EXPECT_EQ(zh.display_name, chinese[g][1]);
        EXPECT_EQ(zh.genre, chinese[g][1]);
        EXPECT_EQ(zh.description, chinese[g][2]);
        EXPECT_EQ(zh.tags, list_items(chinese[g][3]));

        const auto& e = engines[g];
        // The cell "3 Blues" counts through its leading 3, the numeric value of the family; the
        // word is there for the reader.
        EXPECT_EQ(m.family, static_cast<StyleFamily>(leading_int(e[1])));
        EXPECT_EQ(m.engine.phrase_recipe, std::stoi(e[2]));
        EXPECT_EQ(m.engine.catalog_recipe, std::nullopt);
        EXPECT_EQ(m.engine.groove_feel, feel_cell(e[3]));
        // Floats are compared exactly, here and below, so cell_float must produce the same float
        // as the constant in the profile code.
        EXPECT_EQ(m.engine.swing, cell_float(e[4]));
        EXPECT_EQ(m.engine.bass_intensity, cell_float(e[5]));
        EXPECT_EQ(m.engine.drum_intensity, cell_float(e[6]));
        EXPECT_EQ(m.engine.bass_octave_chance, cell_float(e[7]));
        EXPECT_EQ(m.engine.fill_probability, cell_float(e[8]));
        EXPECT_EQ(m.engine.fill_density, cell_float(e[9]));
        EXPECT_EQ(m.engine.humanize_scale, cell_float(e[10]));
        // As with the family, the leading number is what is compared; the quoted name beside it
        // explains the code.
        EXPECT_EQ(m.engine.bass_feel, leading_int(e[11]));
        EXPECT_EQ(m.engine.drum_groove, leading_int(e[12]));
        using Pair = std::pair<int, int>;
        // Both subdivisions are converted to int so that they can be compared with the parsed pair
        // in one step.
        EXPECT_EQ(Pair(m.engine.bass_subdivision, m.engine.drum_subdivision), pair_cell(e[13]));
        EXPECT_EQ(Pair(m.engine.bass_velocity_variation, m.engine.drum_velocity_variation),
                  pair_cell(e[14]));

        const auto& s = sounds[g];
        EXPECT_EQ(m.tempo, (StyleTempoRange{cell_float(s[1]), cell_float(s[2]), cell_float(s[3])}));
        // Comparing a whole StyleTimbre covers its fields at once. Its schema version is 1 and is
        // separate from the manifest's own version, which is 2.
        EXPECT_EQ(m.timbre, (StyleTimbre{.schema_version = 1,
                                         .bass_brightness = cell_float(s[4]),
                                         .bass_sustain = cell_float(s[5]),
                                         .bass_source_kind = bass_kind_cell(s[6]),
                                         .drums_brightness = cell_float(s[7]),
                                         .drums_body = cell_float(s[8]),
                                         .drums_decay = cell_float(s[9]),
                                         .drums_noise = cell_float(s[10]),
                                         .drum_kit_code = static_cast<std::uint8_t>(leading_int(s[11]))}));

        EXPECT_EQ(m.supported_time_signatures, kLegacyMeters);
        EXPECT_EQ(m.schema_version, 2u);
        // Legacy profiles are at recipe revision 3, while the catalogue manifests tested below are
        // at 4.
        EXPECT_EQ(m.recipe_revision, 3u);
    }
}

// The groove feel of each built-in style: 16 and 17 shuffle, 21..=23 swing, the rest straight.
rhythm::Feel builtin_feel(std::size_t index) {
    if (index == 16 || index == 17) return {rhythm::FeelKind::Triplet, 2.0f};
    if (index >= 21 && index <= 23) return {rhythm::FeelKind::Swing, 2.0f};
    // The second value is 2 for straight feels as well, unlike the 0 of the legacy Straight cells.
    // Index 26, Latin Jazz, ends here although the Jazz profile it builds on swings.
    return {rhythm::FeelKind::Straight, 2.0f};
}

// The test works in two steps: first the fields that a catalogue style sets itself, then a copy of
// its engine with those fields put back to the profile's values, which must equal the profile's
// engine.
TEST(BuiltinManifests, DifferFromTheirGenreProfileOnlyInTheCatalogueFields) {
    std::vector<StyleManifest> built;
    build_builtin_style_records(all_builtin_styles(), built);
    ASSERT_EQ(built.size(), kBuiltinStyleCount);
    std::vector<TimeSignature> meters = kLegacyMeters;
    // Catalogue styles accept the seven legacy meters followed by these seven, in this order.
    meters.insert(meters.end(), {{2, 4}, {3, 8}, {7, 4}, {8, 4}, {10, 4}, {11, 4}, {12, 8}});

    for (std::size_t i = 0; i < built.size(); ++i) {
        // The position in the output is taken as the style's index, so all_builtin_styles must
        // list the styles in index order.
        const BuiltinStyle style = builtin_style_from_index(static_cast<std::uint8_t>(i));
        const StyleManifest& m = built[i];
        SCOPED_TRACE(m.id.text());
        ASSERT_TRUE(validate_style_manifest(m).has_value()) << validate_style_manifest(m).error().message;

        const std::string id(builtin_style_id(style));
        const StyleFamily family = builtin_style_family(style);
        EXPECT_EQ(m.id.text(), id);
        EXPECT_EQ(m.family, family);
        EXPECT_EQ(m.metadata.display_name, localized_builtin_style_name(style, "en"));
        EXPECT_EQ(m.metadata.description, localized_builtin_style_description(style, "en"));
        EXPECT_EQ(m.metadata.genre, localized_style_family_name(family, "en"));
        // The style's id is its first tag; the genre profile's own tags, such as "driving" for
        // Rock, are not carried over.
        EXPECT_EQ(m.metadata.tags, (std::vector<std::string>{id, "bass", "drums"}));
        EXPECT_EQ(m.metadata.default_locale, "en");
        ASSERT_EQ(m.metadata.localizations.size(), 1u);
        const StyleMetadataOverride& zh = m.metadata.localizations.at("zh-CN");
        EXPECT_EQ(zh.display_name, localized_builtin_style_name(style, "zh-CN"));
        EXPECT_EQ(zh.description, localized_builtin_style_description(style, "zh-CN"));
        EXPECT_EQ(zh.genre, localized_style_family_name(family, "zh-CN"));
        // The Chinese override has no tags of its own, so the profile's Chinese tags must have
        // been removed.
        EXPECT_EQ(zh.tags, std::nullopt);
        EXPECT_EQ(m.supported_time_signatures, meters);
        EXPECT_EQ(m.recipe_revision, 4u);
        // Catalogue styles carry a catalog recipe and no phrase recipe; the legacy profiles are
        // the other way round.
        EXPECT_EQ(m.engine.catalog_recipe, style);
        EXPECT_EQ(m.engine.phrase_recipe, std::nullopt);
        EXPECT_EQ(m.engine.groove_feel, builtin_feel(i));
        EXPECT_EQ(m.engine.swing, 0.0f);

        // Everything else is the genre profile's.
        const StyleManifest profile =
            build_legacy_profile_manifest(legacy_engine_row(legacy_genre_of_builtin_style(style)));
        StyleEngine engine = m.engine;
        // These four fields were checked above and differ by design. Resetting them lets the
        // single comparison below cover the rest of the engine; a further field that catalogue
        // styles set for themselves would need a line here.
        engine.catalog_recipe = std::nullopt;
        engine.phrase_recipe = profile.engine.phrase_recipe;
        engine.groove_feel = profile.engine.groove_feel;
        engine.swing = profile.engine.swing;
        EXPECT_EQ(engine, profile.engine);
        EXPECT_EQ(m.timbre, profile.timbre);
        EXPECT_EQ(m.tempo, profile.tempo);
        EXPECT_EQ(m.schema_version, profile.schema_version);
    }
}

// Spot checks with literal values, which do not rely on the lookups that the previous test uses
// for its expectations. They also show that a chosen list of styles comes back in the order given.
TEST(BuiltinManifests, TakeTheirProfileFromTheGuitarGenre) {
    std::vector<StyleManifest> built;
    const BuiltinStyle styles[] = {BuiltinStyle::ModernPop, BuiltinStyle::HeavyMetal,
                                   BuiltinStyle::Bebop, BuiltinStyle::JazzFusion};
    build_builtin_style_records(styles, built);
    ASSERT_EQ(built.size(), 4u);

    const StyleManifest& pop = built[0];
    EXPECT_EQ(pop.id.text(), "pop");
    EXPECT_EQ(pop.metadata.display_name, "Modern Pop");
    EXPECT_EQ(pop.metadata.genre, "Pop");
    EXPECT_EQ(pop.tempo, (StyleTempoRange{65.0f, 112.0f, 175.0f}));
    // The Pop profile has no groove feel, so the straight one here must have been added by the
    // built-in builder.
    EXPECT_EQ(pop.engine.groove_feel->kind, rhythm::FeelKind::Straight);
    EXPECT_EQ(legacy_engine_row(GuitarGenre::Pop).engine.groove_feel, std::nullopt);

    const StyleManifest& metal = built[1];
    EXPECT_EQ(metal.tempo, (StyleTempoRange{75.0f, 150.0f, 260.0f}));
    EXPECT_EQ(metal.engine.bass_feel, 4);    // metal_low_pedal
    EXPECT_EQ(metal.engine.drum_groove, 4);  // metal_double_kick
    EXPECT_EQ(metal.engine.catalog_recipe, BuiltinStyle::HeavyMetal);
    // The stored recipe is the style's catalogue index, 11 for Heavy Metal.
    EXPECT_EQ(static_cast<int>(*metal.engine.catalog_recipe), 11);

    const StyleManifest& bebop = built[2];
    EXPECT_EQ(bebop.engine.groove_feel, (rhythm::Feel{rhythm::FeelKind::Swing, 2.0f}));
    EXPECT_EQ(bebop.engine.bass_feel, 7);    // jazz_walking
    EXPECT_EQ(bebop.engine.drum_groove, 9);  // jazz_swing

    // Jazz Fusion plays the Funk profile although its family is Jazz.
    const StyleManifest& fusion = built[3];
    // The family comes from the style and the sound from the genre, so tempo 65, 104, 155 and the
    // finger bass are those of the Funk row.
    EXPECT_EQ(fusion.family, StyleFamily::Jazz);
    EXPECT_EQ(fusion.tempo, (StyleTempoRange{65.0f, 104.0f, 155.0f}));
    EXPECT_EQ(fusion.engine.bass_feel, 2);  // funk_octave_ghost
    EXPECT_EQ(fusion.timbre.bass_source_kind, BassSourceKind::Finger);
}

// The output vector already holds Jazz. Taking three rows from index 2 adds Blues, Metal and Indie
// behind it, so existing elements must survive the call.
TEST(BuildLegacyProfileList, AppendsOneManifestPerRowInOrder) {
    std::vector<StyleManifest> out;
    out.push_back(build_legacy_profile_manifest(legacy_engine_row(GuitarGenre::Jazz)));
    build_legacy_profile_list(legacy_engine_rows().subspan(2, 3), out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].id.text(), "jazz");
    EXPECT_EQ(out[1].id.text(), "blues");
    EXPECT_EQ(out[2].id.text(), "metal");
    EXPECT_EQ(out[3].id.text(), "indie");
}

// The comparison starts at the tempo column; the key is used to label failures.
TEST(BassFeelProfile, MatchesTheProfileTableRowByRow) {
    const auto rows = table_rows(kBassFeels);
    ASSERT_EQ(rows.size(), kBassFeelProfileCount);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[1]);
        const int code = std::stoi(row[0]);
        const BassFeelProfile p = bass_feel_profile(static_cast<std::uint8_t>(code));
        // "absent" must match an empty tempo, as the neutral profile has one.
        EXPECT_EQ(p.tempo_bpm, row[3] == "absent" ? std::nullopt : std::optional(cell_float(row[3])));
        EXPECT_EQ(p.resolution, std::stoull(row[4]));
        EXPECT_EQ(p.level, cell_float(row[5]));
        EXPECT_EQ(p.swing, cell_float(row[6]));
        // The flag chooses between the two expected tunings; only code 4, the low pedal profile,
        // has it set.
        EXPECT_EQ(p.tuning, row[7] == "1" ? fret::five_string_bass_tuning() : fret::standard_bass_tuning());
        EXPECT_EQ(p.steps_per_beat, std::stoi(row[8]));
        EXPECT_EQ(p.pattern_code, std::stoi(row[9]));
        EXPECT_EQ(p.maximum_fret, std::stoi(row[10]));
        // The remaining fields are not in the table because they hold the same values in all eight
        // profiles.
        EXPECT_TRUE(p.beat_times.empty());
        EXPECT_EQ(p.groove_feel, std::nullopt);
        EXPECT_EQ(p.reserved, 0u);
        EXPECT_EQ(p.meter_numerator, 4);
        EXPECT_EQ(p.meter_denominator, 4);
        EXPECT_TRUE(p.string_weight);
        EXPECT_TRUE(p.open_strings);
    }
}

TEST(BassFeelProfile, UnknownCodesGiveTheNeutralProfile) {
    // The table ends at code 7, so 8 is the first unknown code, and 255 is the largest that fits
    // the parameter's type.
    for (int code : {8, 100, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(bass_feel_profile(static_cast<std::uint8_t>(code)), bass_feel_profile(0));
    }
    // Confirms that the two tunings used in the table check really differ, with five strings
    // against four.
    EXPECT_EQ(bass_feel_profile(4).tuning.strings.size(), 5u);
    EXPECT_EQ(bass_feel_profile(0).tuning.strings.size(), 4u);
}

}  // namespace
}  // namespace arranger::style
