// The keyboard step of band composition: one section part per distinct requested section
// (reused whole under a keys lock), then the part stored in the plan at schema 7 and the plan
// validated as a whole.
#include <algorithm>
#include <map>
#include <string>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "arranger/comp/keys/projection.hpp"
#include "arranger/services.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "rhythm/feel.hpp"

namespace arranger {
namespace {

// The push of each dynamics preset when no level control says otherwise: soft leans back,
// loud leans forward.
constexpr float kSoftPush = -0.68f;
constexpr float kLoudPush = 0.62f;
// A level control of 128 is the neutral middle of its byte.
constexpr std::uint8_t kNeutralLevel = 128;

// Returns a reference into one of the two arguments, so both must outlive its use.
const SectionBandSettings& settings_for(const SectionSettingsMap& sections,
                                        const SectionBandSettings& defaults,
                                        const std::string& section_id) {
    const auto entry = sections.find(section_id);
    return entry != sections.end() ? entry->second : defaults;
}

// A level control wins over the dynamics preset. Its byte is spread over -1 to 1: 0 gives -1, 192
// gives about 0.51 and 255 gives 1. The neutral level needs its own case because 128 / 255 * 2 - 1
// is about 0.004, not 0.
float keyboard_push(const GenerationOptions& options) {
    if (const auto level = options.part_controls[kKeysPart].level) {
        if (*level == kNeutralLevel) return 0.0f;
        return static_cast<float>(*level) / 255.0f * 2.0f - 1.0f;
    }
    switch (options.dynamics[kKeysPart]) {
        case 0: return kSoftPush;
        case 1: return 0.0f;
        default: return kLoudPush;
    }
}

// Carries over just the keyboard's slots, so the choices already stored for the other parts stay
// untouched.
void copy_keyboard_fields(const GenerationOptions& from, GenerationOptions& to) {
    to.part_controls[kKeysPart] = from.part_controls[kKeysPart];
    to.takes[kKeysPart] = from.takes[kKeysPart];
    to.locks[kKeysPart] = from.locks[kKeysPart];
    to.dynamics[kKeysPart] = from.dynamics[kKeysPart];
    to.keyboard = from.keyboard;
}

std::unexpected<GenerationError> lock_mismatch() {
    return std::unexpected(make_generation_error(
        GenerationErrorKind::IncompatibleLock, "Keyboard lock needs the same source, chords and meter."));
}

// Hands back a copy of the stored part, but only if the previous plan played this section from the
// same source range and the part still matches the section song as it is now. A section whose
// chords were edited under the lock therefore fails instead of keeping old notes.
std::expected<KeyboardSectionPart, GenerationError> locked_section_part(
    const Accompaniment* previous, const sequencer::PerformanceRange& occurrence,
    const sequencer::Song& section_song) {
    if (previous == nullptr || !previous->keyboard) return lock_mismatch();
    const KeyboardPart& stored = *previous->keyboard;
    const bool same_source = std::ranges::any_of(stored.occurrences, [&](const auto& o) {
        return o.section_id == occurrence.section_id && o.source_start == occurrence.source_start &&
               o.source_end == occurrence.source_end;
    });
    const auto part = stored.sections.find(occurrence.section_id);
    if (!same_source || part == stored.sections.end() ||
        !keyboard_section_matches_source(part->second, section_song)) {
        return lock_mismatch();
    }
    return part->second;
}

// The section's part, or nothing when the section asks for no keyboard. `SourceInput` is the
// chart as a Song, validated here for each section as every caller expects, or a ValidatedSong.
template <typename SourceInput>
std::expected<std::optional<KeyboardSectionPart>, GenerationError> section_part(
    const SourceInput& source, const sequencer::PerformanceRange& occurrence,
    const SectionBandSettings& settings, const Accompaniment* previous) {
    // Options are validated before the keyboard request is looked at, so bad options fail even for
    // a section that wants no keyboard.
    auto options = validate_generation_options(settings.options);
    if (!options) return std::unexpected(std::move(options.error()));
    if (!options->keyboard) return std::nullopt;
    auto chart = sequencer::checked_song(source);
    if (!chart) return std::unexpected(generation_error_from_song(chart.error()));
    sequencer::Song song;
    auto checked = build_section_source_song(*chart, occurrence.section_id, song);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // The lock is settled before the style is resolved, so a locked section is reused without
    // needing its manifest.
    if (options->locks[kKeysPart]) return locked_section_part(previous, occurrence, song);
    auto manifest = resolve_section_style_manifest(settings);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    auto part = build_keyboard_section_part(
        *checked, derive_keyboard_settings(*options, settings.style_id, *manifest));
    if (!part) {
        return std::unexpected(
            make_generation_error(GenerationErrorKind::InvalidSongModel, std::move(part.error())));
    }
    return std::move(*part);
}

}  // namespace

std::uint8_t keyboard_pattern_for_style(std::string_view style_id,
                                        const style::StyleManifest& manifest) {
    // The id is tested before the family, so a jazz style with ballad in its id gets 2 and not 3.
    // The match is case-sensitive.
    if (style_id.find("ballad") != std::string_view::npos) return 2;
    using style::StyleFamily;
    switch (style::keyboard_family_of_style(manifest)) {
        case StyleFamily::Jazz: return 3;
        case StyleFamily::Metal: return 4;
        case StyleFamily::BluesAndSoul: return 1;
        case StyleFamily::HipHopAndRnB: return 3;
        case StyleFamily::Electronic: return 1;
        case StyleFamily::FolkAndCountry: return 2;
        case StyleFamily::LatinAndReggae: return 3;
        case StyleFamily::CinematicAndTraditional: return 4;
        default: return 1;
    }
}

// Reduces the options to the values the section builder reads. Keyboard controls come first where
// they are set, then the general options, and the style fills in what is left open.
KeyboardSettings derive_keyboard_settings(const GenerationOptions& options,
                                          std::string_view style_id,
                                          const style::StyleManifest& manifest) {
    KeyboardSettings s;
    s.feel_kind = static_cast<std::uint32_t>(options.feel.kind);
    s.swing_ratio = options.feel.swing_ratio;
    // StyleFeel defers to the groove of the style's engine; an engine without one gives kind 0 and
    // a ratio of 1.
    if (options.feel.kind == GenerationFeelKind::StyleFeel) {
        const auto& groove = manifest.engine.groove_feel;
        s.feel_kind = groove ? static_cast<std::uint32_t>(groove->kind) : 0;
        s.swing_ratio = groove ? groove->ratio : 1.0f;
    }
    // A groove may itself be marked StyleFeel. Nothing is left to defer to at that point, so it
    // falls back to 0.
    if (s.feel_kind == static_cast<std::uint32_t>(GenerationFeelKind::StyleFeel)) s.feel_kind = 0;
    const PartControls& controls = options.part_controls[kKeysPart];
    // Each take shifts the seed, so a new take varies the keyboard without changing the seed in
    // the options; take 0 leaves it as it is.
    s.seed = options.seed + options.takes[kKeysPart];
    s.level = apply_dynamics_control(controls.level, options.dynamics[kKeysPart], options.intensity);
    s.push = keyboard_push(options);
    // The fill control is a byte scaled to 0 to 1, so 51 gives 0.2; without it the general fill
    // level applies.
    s.density = controls.fill ? static_cast<float>(*controls.fill) / 255.0f : options.fill_level;
    s.humanize = options.humanize;
    s.rate = options.alt_time == 1 ? 0.5f : options.alt_time == 2 ? 2.0f : 1.0f;
    s.steady_timing = options.steady_timing ? 1 : 0;
    const KeyboardRequest request = options.keyboard.value_or(KeyboardRequest{});
    s.touch = request.hand;
    s.density_tier = request.density;
    // Pattern 0 in the request means that none was chosen, and the style decides.
    s.pattern = request.pattern != 0 ? request.pattern : keyboard_pattern_for_style(style_id, manifest);
    return s;
}

namespace {

template <typename SourceInput>
std::expected<Accompaniment, GenerationError> keyboard_part(
    const SourceInput& source, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan) {
    // With nothing performed there is no section to build from: the plan passes through unless the
    // defaults ask for a keyboard.
    if (performance.ranges.empty()) {
        if (!defaults.options.keyboard) return plan;
        return std::unexpected(invalid_generation_options("Keyboard needs a source section."));
    }
    std::map<std::string, KeyboardSectionPart> parts;
    for (const sequencer::PerformanceRange& occurrence : performance.ranges) {
        // A section that is played several times is built once, from its first occurrence, and its
        // repeats share that part.
        if (parts.contains(occurrence.section_id)) continue;
        const SectionBandSettings& settings = settings_for(sections, defaults, occurrence.section_id);
        auto part = section_part(source, occurrence, settings, previous);
        if (!part) return std::unexpected(std::move(part.error()));
        if (*part) parts.emplace(occurrence.section_id, std::move(**part));
    }
    // No section asked for a keyboard, so the plan goes back with its schema and options
    // unchanged.
    if (parts.empty()) return plan;

    // The plan has one set of top-level options though sections may differ, so the first source
    // occurrence speaks for it, or the defaults when there is none.
    const SectionBandSettings& first =
        plan.source_occurrences.empty()
            ? defaults
            : settings_for(sections, defaults, plan.source_occurrences.front().section_id);
    copy_keyboard_fields(first.options, plan.options);
    for (auto& [section_id, entry] : plan.section_settings) {
        copy_keyboard_fields(settings_for(sections, defaults, section_id).options, entry.options);
    }

    // Sections are built from the source song, but instructions and length belong to the performed
    // one, in which sections may repeat.
    const sequencer::Song& performed = performance.song;
    auto instructions =
        sequencer::build_playback_instructions(performed.playback_instructions, performed.length_ticks);
    if (!instructions) {
        return std::unexpected(make_generation_error(GenerationErrorKind::InvalidSongModel,
                                                     std::move(instructions.error().message)));
    }
    // The stored keyboard keeps just the comping instructions; those for other parts are removed.
    std::erase_if(*instructions, [](const sequencer::PlaybackInstruction& i) {
        return i.part != sequencer::PlaybackPart::Comping;
    });
    // Must be built before plan.keyboard and plan.schema_version are assigned below, because
    // effective_schema reads the plan as it was before this step.
    KeyboardPart keyboard{
        .occurrences = performance.ranges,
        .instructions = std::move(*instructions),
        .sections = std::move(parts),
        .length_ticks = performed.length_ticks,
        // A plan that already carries a keyboard keeps the schema its captures decide.
        .base_schema_version = effective_schema(plan),
        .ticks_per_quarter = performed.ticks_per_quarter,
    };
    plan.keyboard = std::move(keyboard);
    plan.schema_version = kKeyboardSchemaVersion;
    if (auto ok = validate_accompaniment(plan); !ok) return std::unexpected(std::move(ok.error()));
    return plan;
}

}  // namespace

// The previous plan is read only for sections whose keyboard is locked. It may be null otherwise;
// a locked section without it fails with the lock error.
std::expected<Accompaniment, GenerationError> generate_keyboard_part(
    const sequencer::Song& source, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan) {
    return keyboard_part(source, performance, defaults, sections, previous, std::move(plan));
}

std::expected<Accompaniment, GenerationError> generate_keyboard_part(
    const sequencer::ValidatedSong& source, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan) {
    return keyboard_part(source, performance, defaults, sections, previous, std::move(plan));
}

}  // namespace arranger
