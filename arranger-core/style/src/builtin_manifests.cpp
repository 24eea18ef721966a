/*
 * Builds the style manifests from constant tables in two layers. A genre number picks the same row
 * in the English, Chinese, engine and sound tables, and those four rows make one legacy profile
 * manifest. A built-in style starts from the legacy manifest of its mapped genre and then replaces
 * identity, texts, family and recipe choice, while tempo, timbre and the remaining engine numbers
 * carry over. The tables are compile-time constants matched by position alone, so a row moved in
 * one of them must move in the others.
 */
#include <array>
#include <initializer_list>
#include <string>

#include "arranger/style/builtin_manifests.hpp"
#include "support/internal_error.hpp"
#include "constant_id.hpp"

namespace arranger::style {
namespace {

using sequencer::TimeSignature;

// Three or four tags.
struct TagList {
    // These are views, so the text behind a tag must outlive the list. The tables use string
    // literals; a list built at run time should be copied with texts() straight away.
    std::array<std::string_view, 4> items{};
    std::size_t count = 0;

    // Four slots is the limit. In the constexpr tables a fifth tag stops the build, because
    // writing past the array is not a constant expression.
    constexpr TagList(std::initializer_list<std::string_view> list) {
        for (std::string_view tag : list) items[count++] = tag;
    }
};

// Rows are filled by position, and id, name and description share one type, so swapping two of
// them still compiles.
struct EnglishProfileText {
    std::string_view id;
    std::string_view name;  // display name and genre
    // English copy is the base metadata of a legacy manifest, since its default locale is "en";
    // the Chinese table supplies only the override.
    std::string_view description;
    TagList tags;
};

// The texts of the legacy profiles, in genre order.
constexpr std::array<EnglishProfileText, kGuitarGenreCount> kEnglishProfileTexts{{
    {"rock", "Rock", "Driving eighth-note bass and a firm backbeat.",
     {"driving", "backbeat", "guitar"}},  // 0 Rock
    {"pop", "Pop", "Even pocket with a four-on-the-floor foundation.",
     {"polished", "four-on-the-floor", "pocket"}},  // 1 Pop
    {"blues", "Blues", "Loose walking movement with a restrained swung backbeat.",
     {"shuffle", "walking", "swing"}},  // 2 Blues
    {"metal", "Metal", "Dense low-register bass and double-kick momentum.",
     {"heavy", "double-kick", "aggressive"}},  // 3 Metal
    {"indie", "Indie", "Open pocket with dynamic post-rock drum movement.",
     {"dynamic", "open", "post-rock"}},  // 4 Indie
    {"funk", "Funk", "Syncopated octave bass with ghost-note drum detail.",
     {"syncopated", "ghost-notes", "octaves"}},  // 5 Funk
    {"punk", "Punk", "Eighth-note bass and a D-beat kick pattern with strong snare backbeats.",
     {"fast", "direct", "backbeat"}},  // 6 Punk
    {"country", "Country", "Two-beat root/fifth bass and an eighth-note snare train with backbeat accents.",
     {"two-beat", "restrained", "roots"}},  // 7 Country
    {"alternative", "Alternative", "Brooding sustained bass with wide, forceful drums.",
     {"dynamic", "build", "driving"}},  // 8 Alternative
    {"jazz", "Jazz", "Connected acoustic walking bass, swing ride and sparse snare comping.",
     {"walking", "swing", "acoustic", "ride"}},  // 9 Jazz
}};

// Has no id, because the id is independent of language and comes from the English row with the
// same index.
struct ChineseProfileText {
    std::string_view name;  // display name and genre
    std::string_view description;
    TagList tags;
};

// Stored under the "zh-CN" localization. Row order must match the English table, or a profile
// would show another genre's Chinese text.
constexpr std::array<ChineseProfileText, kGuitarGenreCount> kChineseProfileTexts{{
    {"摇滚", "推进感八分贝斯，配以扎实反拍。",
     {"推进", "反拍", "吉他"}},  // 0 Rock
    {"流行", "均衡律动，四踩底鼓稳定推进。",
     {"精致", "四踩", "律动"}},  // 1 Pop
    {"布鲁斯", "松弛的行走贝斯，配以克制的摇摆反拍。",
     {"摇摆", "行走贝斯", "律动"}},  // 2 Blues
    {"金属", "低音区密集贝斯，双踩底鼓强力推进。",
     {"厚重", "双踩", "强劲"}},  // 3 Metal
    {"独立", "开阔律动，鼓组带有动态的后摇起伏。",
     {"动态", "开阔", "后摇"}},  // 4 Indie
    {"放克", "切分八度贝斯，鼓组加入幽灵音细节。",
     {"切分", "幽灵音", "八度"}},  // 5 Funk
    {"朋克", "八分贝斯与 D-beat 底鼓，军鼓反拍突出。",
     {"快速", "直接", "反拍"}},  // 6 Punk
    {"乡村", "二拍根音五度贝斯，八分军鼓火车节奏与反拍重音。",
     {"二拍", "克制", "根源"}},  // 7 Country
    {"另类", "持续低沉的贝斯，配以宽阔有力的鼓组。",
     {"动态", "渐强", "推进"}},  // 8 Alternative
    {"爵士", "连贯的原声行进贝斯、摇摆叮叮镲与疏落军鼓应答。",
     {"行进贝斯", "摇摆", "原声", "叮叮镲"}},  // 9 Jazz
}};

// The stored ratio of the straight and triplet rows is never read; only the Jazz row's counts.
constexpr std::optional<rhythm::Feel> kNoFeel = std::nullopt;
// Not the same as kNoFeel: an engaged Straight feel is reported by groove_feel_kind() as a real
// kind, an empty one as the "no feel" marker.
constexpr std::optional<rhythm::Feel> kStraight = rhythm::Feel{rhythm::FeelKind::Straight, 0.0f};
// A ratio of 0 passes validation here because validate_style_engine() checks the ratio for Swing
// alone.
constexpr std::optional<rhythm::Feel> kTriplet = rhythm::Feel{rhythm::FeelKind::Triplet, 0.0f};
// The ratio must stay within 1 to 3, the range validate_style_engine() accepts for Swing.
constexpr std::optional<rhythm::Feel> kSwing2 = rhythm::Feel{rhythm::FeelKind::Swing, 2.0f};

// Column order is the contract, since rows are positional and neighbouring columns of one type can
// be swapped without a compile error. Reading the Rock row after its feel: swing 0, intensities 1
// and 1, octave chance 0.08, fill probability 0.62, fill density 0.72, humanize 0.7, bass feel 1,
// drum groove 1, subdivisions 2 and 4, velocity variations 7 and 8.
struct ProfileEngineColumns {
    StyleFamily family;
    std::uint8_t phrase_recipe;
    std::optional<rhythm::Feel> groove_feel;
    // Validation accepts 0 to 0.45. This is separate from groove_feel: Blues carries both a
    // triplet feel and a swing of 0.12.
    float swing;
    // Both intensities may go above 1, up to the 1.25 that validation allows; Punk's bass is at
    // 1.1.
    float bass_intensity;
    float drum_intensity;
    float bass_octave_chance;
    float fill_probability;
    float fill_density;
    float humanize_scale;
    // 1 rock_eighth_drive, 2 funk_octave_ghost, 3 walking_jazz, 4 metal_low_pedal,
    // 5 pop_pocket, 6 country_two_beat, 7 jazz_walking
    std::uint8_t bass_feel;
    // 1 rock_backbeat, 2 funk_ghost_pocket, 4 metal_double_kick, 5 pop_four_on_floor,
    // 6 post_rock_build, 7 punk_d_beat, 8 country_train, 9 jazz_swing
    std::uint8_t drum_groove;
    // Both subdivisions must be 1 to 8 to pass validation; zero is refused.
    std::uint8_t bass_subdivision;
    std::uint8_t drum_subdivision;
    // Validation caps both velocity variations at 64; the largest value in the table is 12.
    std::uint8_t bass_velocity_variation;
    std::uint8_t drum_velocity_variation;
};

// Family, phrase recipe and engine row of each profile, in genre order.
constexpr std::array<ProfileEngineColumns, kGuitarGenreCount> kProfileEngines{{
    {StyleFamily::Rock, 0, kNoFeel, 0.0f, 1.0f, 1.0f, 0.08f, 0.62f, 0.72f, 0.7f, 1, 1, 2, 4, 7, 8},  // 0 Rock
    {StyleFamily::Pop, 5, kNoFeel, 0.01f, 0.9f, 0.88f, 0.06f, 0.48f, 0.52f, 0.42f, 5, 5, 2, 4, 4, 5},  // 1 Pop
    {StyleFamily::Blues, 8, kTriplet, 0.12f, 0.86f, 0.8f, 0.04f, 0.58f, 0.58f, 0.92f, 3, 1, 1, 2, 9, 8},  // 2 Blues
    {StyleFamily::Metal, 15, kNoFeel, 0.0f, 1.08f, 1.08f, 0.12f, 0.72f, 0.88f, 0.3f, 4, 4, 4, 4, 5, 6},  // 3 Metal
    {StyleFamily::Rock, 1, kNoFeel, 0.025f, 0.84f, 0.8f, 0.1f, 0.56f, 0.64f, 1.0f, 5, 6, 2, 2, 10, 10},  // 4 Indie
    {StyleFamily::Funk, 14, kNoFeel, 0.055f, 1.02f, 0.94f, 0.24f, 0.66f, 0.78f, 0.86f, 2, 2, 4, 4, 12, 12},  // 5 Funk
    {StyleFamily::Rock, 2, kStraight, 0.0f, 1.1f, 1.08f, 0.03f, 0.52f, 0.68f, 0.46f, 1, 7, 2, 2, 5, 7},  // 6 Punk
    {StyleFamily::Country, 16, kStraight, 0.0f, 0.82f, 0.72f, 0.05f, 0.42f, 0.44f, 0.82f, 6, 8, 1, 2, 7, 7},  // 7 Country
    {StyleFamily::Rock, 4, kNoFeel, 0.015f, 0.94f, 0.92f, 0.12f, 0.7f, 0.8f, 0.94f, 1, 6, 2, 4, 10, 11},  // 8 Alternative
    {StyleFamily::Jazz, 11, kSwing2, 0.0f, 0.88f, 1.08f, 0.0f, 0.5f, 0.58f, 0.7f, 7, 9, 1, 2, 6, 9},  // 9 Jazz
}};

// Holds tempo and timbre together, but they part ways later: profile_timbre() copies the timbre
// columns and build_legacy_profile_manifest() reads the three tempos. A genre without a row would
// still compile, as std::array fills missing trailing rows with zeros.
struct ProfileSound {
    // Each row must keep minimum <= preferred <= maximum inside 20 to 320 BPM. Jazz, for example,
    // runs 45, 132, 280.
    float minimum_bpm;
    float preferred_bpm;
    float maximum_bpm;
    // The brightness, sustain, body, decay and noise columns must lie in 0 to 1, both ends
    // included.
    float bass_brightness;
    float bass_sustain;
    BassSourceKind bass_source_kind;
    float drums_brightness;
    float drums_body;
    float drums_decay;
    float drums_noise;
    std::uint8_t drum_kit_code;
};

// Tempo range and timbre of each profile, in genre order.
constexpr std::array<ProfileSound, kGuitarGenreCount> kProfileSounds{{
    {70.0f, 128.0f, 200.0f, 0.74f, 0.42f, BassSourceKind::Pick, 0.58f, 0.7f, 0.58f, 0.52f, 0},  // 0 Rock
    {65.0f, 112.0f, 175.0f, 0.68f, 0.65f, BassSourceKind::Synth, 0.72f, 0.56f, 0.44f, 0.26f, 4},  // 1 Pop
    {45.0f, 96.0f, 190.0f, 0.38f, 0.66f, BassSourceKind::Finger, 0.35f, 0.76f, 0.66f, 0.62f, 1},  // 2 Blues
    {75.0f, 150.0f, 260.0f, 0.88f, 0.28f, BassSourceKind::Pick, 0.56f, 0.95f, 0.5f, 0.4f, 3},  // 3 Metal
    {55.0f, 106.0f, 180.0f, 0.52f, 0.7f, BassSourceKind::Pick, 0.48f, 0.6f, 0.78f, 0.58f, 1},  // 4 Indie
    {65.0f, 104.0f, 155.0f, 0.76f, 0.28f, BassSourceKind::Finger, 0.75f, 0.67f, 0.25f, 0.48f, 2},  // 5 Funk
    {90.0f, 172.0f, 260.0f, 0.9f, 0.2f, BassSourceKind::Pick, 0.82f, 0.78f, 0.2f, 0.6f, 2},  // 6 Punk
    {55.0f, 108.0f, 190.0f, 0.62f, 0.55f, BassSourceKind::Finger, 0.68f, 0.55f, 0.52f, 0.44f, 0},  // 7 Country
    {55.0f, 118.0f, 210.0f, 0.48f, 0.8f, BassSourceKind::Synth, 0.44f, 0.82f, 0.72f, 0.7f, 3},  // 8 Alternative
    {45.0f, 132.0f, 280.0f, 0.42f, 0.58f, BassSourceKind::Acoustic, 0.52f, 0.58f, 0.62f, 0.5f, 5},  // 9 Jazz
}};

// The complete meter list of a legacy profile, and the first seven entries of a built-in style's
// list.
constexpr std::array<TimeSignature, 7> kLegacyMeters{{
    {3, 4}, {4, 4}, {6, 8}, {5, 4}, {7, 8}, {9, 8}, {11, 8},
}};

// Appended to the legacy meters for built-in styles, giving 14. The two lists must not overlap,
// because validation refuses a manifest with a duplicate meter.
constexpr std::array<TimeSignature, 7> kBuiltinExtraMeters{{
    {2, 4}, {3, 8}, {7, 4}, {8, 4}, {10, 4}, {11, 4}, {12, 8},
}};

// Lower than the revision a catalog recipe requires, which is fine because legacy profiles leave
// catalog_recipe empty.
constexpr std::uint32_t kLegacyRecipeRevision = 3;

// Turns the column table into engine rows during compilation. The genre is the loop index cast to
// the enum, so row g describes genre g and legacy_engine_row() can index directly instead of
// searching.
constexpr std::array<LegacyEngineRow, kGuitarGenreCount> make_engine_rows() {
    std::array<LegacyEngineRow, kGuitarGenreCount> rows{};
    for (std::size_t g = 0; g < kGuitarGenreCount; ++g) {
        const ProfileEngineColumns& c = kProfileEngines[g];
        rows[g] = LegacyEngineRow{
            .genre = static_cast<GuitarGenre>(g),
            .engine = StyleEngine{.groove_feel = c.groove_feel,
                                  .swing = c.swing,
                                  .bass_intensity = c.bass_intensity,
                                  .drum_intensity = c.drum_intensity,
                                  .bass_octave_chance = c.bass_octave_chance,
                                  .fill_probability = c.fill_probability,
                                  .fill_density = c.fill_density,
                                  .humanize_scale = c.humanize_scale,
                                  .bass_feel = c.bass_feel,
                                  .drum_groove = c.drum_groove,
                                  .phrase_recipe = c.phrase_recipe,
                                  .catalog_recipe = std::nullopt,
                                  .bass_subdivision = c.bass_subdivision,
                                  .drum_subdivision = c.drum_subdivision,
                                  .bass_velocity_variation = c.bass_velocity_variation,
                                  .drum_velocity_variation = c.drum_velocity_variation}};
    }
    return rows;
}

constexpr std::array<LegacyEngineRow, kGuitarGenreCount> kEngineRows = make_engine_rows();

// Relies on the enumerators running from 0 to kBuiltinStyleCount - 1 without gaps; a gap would put
// a value with no enumerator into the list.
constexpr std::array<BuiltinStyle, kBuiltinStyleCount> make_all_styles() {
    std::array<BuiltinStyle, kBuiltinStyleCount> styles{};
    for (std::size_t i = 0; i < kBuiltinStyleCount; ++i) styles[i] = static_cast<BuiltinStyle>(i);
    return styles;
}

constexpr std::array<BuiltinStyle, kBuiltinStyleCount> kAllStyles = make_all_styles();

// Checks the number before it is used as a table index. An enum can hold a value outside its
// enumerators through a cast, and std::array's operator[] would then read past the end.
std::size_t genre_index(GuitarGenre genre) {
    const auto index = static_cast<std::size_t>(genre);
    support::require_invariant(index < kGuitarGenreCount, "guitar genre index must be 0..=9");
    return index;
}

// Copies the used slots into owned strings. Stopping at count matters: a three-tag list has an
// empty fourth slot, which would otherwise become a tag of its own.
std::vector<std::string> texts(const TagList& list) {
    return {list.items.begin(), list.items.begin() + static_cast<std::ptrdiff_t>(list.count)};
}

StyleTimbre profile_timbre(const ProfileSound& s) {
    return StyleTimbre{.schema_version = kStyleTimbreSchemaVersion,
                       .bass_brightness = s.bass_brightness,
                       .bass_sustain = s.bass_sustain,
                       .bass_source_kind = s.bass_source_kind,
                       .drums_brightness = s.drums_brightness,
                       .drums_body = s.drums_body,
                       .drums_decay = s.drums_decay,
                       .drums_noise = s.drums_noise,
                       .drum_kit_code = s.drum_kit_code};
}

// The groove feel a built-in style plays with. Every stored ratio is 2; only Swing reads it.
rhythm::Feel builtin_groove_feel(BuiltinStyle style) {
    // Styles not named here fall through to Straight, so a new style with a triplet or swing feel
    // needs its own case.
    switch (style) {
        case BuiltinStyle::TraditionalBlues:
        case BuiltinStyle::BluesRock: return {rhythm::FeelKind::Triplet, 2.0f};
        case BuiltinStyle::Swing:
        case BuiltinStyle::Bebop:
        case BuiltinStyle::CoolJazz: return {rhythm::FeelKind::Swing, 2.0f};
        default: return {rhythm::FeelKind::Straight, 2.0f};
    }
}

// Overrides a legacy manifest instead of filling a new one, so a change to a genre's tempo,
// timbre, intensities or fills also reaches the built-in styles mapped to that genre.
StyleManifest build_builtin_style_manifest(BuiltinStyle style) {
    StyleManifest manifest =
        build_legacy_profile_manifest(legacy_engine_row(legacy_genre_of_builtin_style(style)));
    // Must be raised from the legacy revision, since validation refuses a catalog recipe below
    // kCatalogRecipeRevision.
    manifest.recipe_revision = kCatalogRecipeRevision;
    manifest.supported_time_signatures.insert(manifest.supported_time_signatures.end(),
                                              kBuiltinExtraMeters.begin(),
                                              kBuiltinExtraMeters.end());
    const std::string_view id = builtin_style_id(style);
    manifest.id = constant_style_id(id);
    const StyleFamily family = builtin_style_family(style);
    manifest.family = family;

    StyleMetadata& metadata = manifest.metadata;
    metadata.display_name = localized_builtin_style_name(style, "en");
    metadata.description = localized_builtin_style_description(style, "en");
    metadata.genre = localized_style_family_name(family, "en");
    // The style's id doubles as its first tag. The list is a temporary, but texts() copies it
    // before the statement ends.
    metadata.tags = texts({id, "bass", "drums"});
    // Required before the emplace below: the legacy manifest already has a "zh-CN" entry, and
    // emplace leaves an existing key untouched, so the genre's Chinese text would stay.
    metadata.localizations.clear();
    metadata.localizations.emplace(
        "zh-CN", StyleMetadataOverride{
                     .display_name = std::string(localized_builtin_style_name(style, "zh-CN")),
                     .description =
                         std::string(localized_builtin_style_description(style, "zh-CN")),
                     .genre = std::string(localized_style_family_name(family, "zh-CN")),
                     .tags = std::nullopt});

    // The two recipe fields exclude each other. Setting the catalog recipe without clearing the
    // inherited phrase recipe would make validation fail.
    manifest.engine.catalog_recipe = style;
    manifest.engine.phrase_recipe = std::nullopt;
    // The feel and the swing amount are replaced together, so no genre-level swing, such as the
    // 0.12 of Blues, is left on top of the style's own feel.
    manifest.engine.groove_feel = builtin_groove_feel(style);
    manifest.engine.swing = 0.0f;
    return manifest;
}

}  // namespace

// Views a table with static storage, so the span stays valid for the whole run; the same holds for
// the other accessors here.
std::span<const LegacyEngineRow> legacy_engine_rows() { return kEngineRows; }

// Returns a reference into the constant table, so copy the row before changing it.
const LegacyEngineRow& legacy_engine_row(GuitarGenre genre) {
    return kEngineRows[genre_index(genre)];
}

std::span<const TimeSignature> legacy_time_signatures() { return kLegacyMeters; }

std::span<const TimeSignature> builtin_extra_time_signatures() { return kBuiltinExtraMeters; }

std::span<const BuiltinStyle> all_builtin_styles() { return kAllStyles; }

// Takes the engine numbers from the caller's row, but texts, sound, tempo, family and phrase
// recipe from the tables through row.genre. A caller may thus pass a row with adjusted numbers and
// still get the genre's identity.
StyleManifest build_legacy_profile_manifest(const LegacyEngineRow& row) {
    const std::size_t g = genre_index(row.genre);
    const EnglishProfileText& english = kEnglishProfileTexts[g];
    const ChineseProfileText& chinese = kChineseProfileTexts[g];
    const ProfileEngineColumns& profile = kProfileEngines[g];
    const ProfileSound& sound = kProfileSounds[g];

    // The profile name fills both display name and genre, as it does in the Chinese override.
    StyleMetadata metadata{
        .display_name = std::string(english.name),
        .description = std::string(english.description),
        .genre = std::string(english.name),
        .tags = texts(english.tags),
        .default_locale = "en",
        .localizations = {}};
    metadata.localizations.emplace(
        "zh-CN", StyleMetadataOverride{.display_name = std::string(chinese.name),
                                       .description = std::string(chinese.description),
                                       .genre = std::string(chinese.name),
                                       .tags = texts(chinese.tags)});

    // Works on a copy. Whatever recipes the row carried are overwritten, so the result has the
    // table's phrase recipe and no catalog recipe.
    StyleEngine engine = row.engine;
    engine.phrase_recipe = profile.phrase_recipe;
    engine.catalog_recipe = std::nullopt;

    return StyleManifest{
        .id = constant_style_id(english.id),
        .metadata = std::move(metadata),
        .supported_time_signatures = {kLegacyMeters.begin(), kLegacyMeters.end()},
        .engine = engine,
        .timbre = profile_timbre(sound),
        .schema_version = kStyleManifestSchemaVersion,
        .recipe_revision = kLegacyRecipeRevision,
        .tempo = {sound.minimum_bpm, sound.preferred_bpm, sound.maximum_bpm},
        .family = profile.family};
}

// Appends in the order given and keeps what is already in out. Reserving the final size first
// avoids repeated regrowth, which would move the manifests built so far.
void build_builtin_style_records(std::span<const BuiltinStyle> styles,
                                 std::vector<StyleManifest>& out) {
    out.reserve(out.size() + styles.size());
    for (BuiltinStyle style : styles) out.push_back(build_builtin_style_manifest(style));
}

// Appends under the same rules as build_builtin_style_records(), one manifest per row.
void build_legacy_profile_list(std::span<const LegacyEngineRow> rows,
                               std::vector<StyleManifest>& out) {
    out.reserve(out.size() + rows.size());
    for (const LegacyEngineRow& row : rows) out.push_back(build_legacy_profile_manifest(row));
}

}  // namespace arranger::style
