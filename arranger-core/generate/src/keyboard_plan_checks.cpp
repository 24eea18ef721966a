// The keyboard rules of plan validation: a keyboard part must be requested, shaped like the
// band's performance and projectable before the rest of the plan is trusted.
#include <algorithm>
#include <map>
#include <utility>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/services.hpp"
#include "occurrence_checks.hpp"
#include "plan_errors.hpp"
#include "sequencer/playback_instructions.hpp"

namespace arranger {
namespace {

// Also bounds the number of stored sections, since check_structure allows no more sections than
// occurrences.
constexpr std::size_t kMaxKeyboardOccurrences = 512;

const char* const kStructureMismatch = "Keyboard source map, controls or clock disagree with the band.";

// Wraps the text as an invalid-song-model error that any check here can return directly, whatever
// value type its expected holds.
std::unexpected<GenerationError> refuse(const char* text) {
    return std::unexpected(detail::invalid_song_model(text));
}

// A section's own settings replace the plan-wide options as a whole; the two are not merged field
// by field. The returned reference points into the plan, so it must not outlive it.
const GenerationOptions& section_options(const Accompaniment& plan, const std::string& id) {
    const auto entry = plan.section_settings.find(id);
    return entry != plan.section_settings.end() ? entry->second.options : plan.options;
}

// The keyboard part and the keyboard schema version must appear together, and only when something
// asks for a keyboard. A plan-wide request settles the matter alone, without a look at the section
// settings.
std::expected<void, GenerationError> check_presence(const Accompaniment& plan) {
    const bool has_part = plan.keyboard.has_value();
    const bool schema_seven = plan.schema_version == kKeyboardSchemaVersion;
    bool consistent;
    if (plan.options.keyboard) {
        consistent = has_part && schema_seven;
    } else {
        // Without a plan-wide request, one section that asks for a keyboard is enough to require
        // both the part and the schema version. If no section asks, both must be absent, so a
        // leftover part is refused as firmly as a missing one.
        const bool requested = std::ranges::any_of(plan.section_settings, [](const auto& entry) {
            return entry.second.options.keyboard.has_value();
        });
        consistent = has_part == requested && schema_seven == requested;
    }
    if (!consistent) return refuse("Keyboard configuration, capture and plan revision disagree.");
    return {};
}

std::expected<void, GenerationError> check_structure(const Accompaniment& plan,
                                                     const KeyboardPart& part) {
    const std::size_t occurrences = part.occurrences.size();
    // Several occurrences may share one stored section, but each section needs at least one
    // occurrence, so three sections with two occurrences fail here. An empty
    // plan.source_occurrences skips the comparison with the band's list; a filled one must match
    // the part's occurrences exactly.
    const bool valid =
        part.length_ticks == plan.length_ticks && part.ticks_per_quarter == plan.ticks_per_quarter &&
        occurrences >= 1 && occurrences <= kMaxKeyboardOccurrences && !part.sections.empty() &&
        part.sections.size() <= occurrences &&
        (plan.source_occurrences.empty() || plan.source_occurrences == part.occurrences) &&
        !section_sources_differ(plan.guitar_capture, part.occurrences) &&
        std::ranges::all_of(part.instructions, [](const sequencer::PlaybackInstruction& i) {
            return i.part == sequencer::PlaybackPart::Comping;
        });
    if (!valid) return refuse(kStructureMismatch);
    return {};
}

// Rebuilds the instructions from the stored ones and demands an identical result, so a part passes
// only if it already has the form the builder produces. A builder error keeps its own message
// instead of the general mismatch text.
std::expected<void, GenerationError> check_instructions(const KeyboardPart& part) {
    auto normalized = sequencer::build_playback_instructions(part.instructions, part.length_ticks);
    if (!normalized) return std::unexpected(detail::invalid_song_model(normalized.error().message));
    if (!sequencer::playback_instructions_equal(*normalized, part.instructions)) {
        return refuse(kStructureMismatch);
    }
    return {};
}

std::expected<void, GenerationError> check_occurrences(const KeyboardPart& part) {
    // The keys are views into the section ids held by the part, which outlives this map.
    std::map<std::string_view, std::pair<std::uint64_t, std::uint64_t>> seen;
    std::uint64_t previous_end = 0;
    for (const sequencer::PerformanceRange& o : part.occurrences) {
        const std::pair source{o.source_start, o.source_end};
        // try_emplace leaves an existing entry alone, so known->second is the span of the
        // section's first occurrence. Each repeat of a section must then name that same source
        // span.
        const auto [known, inserted] = seen.try_emplace(o.section_id, source);
        const bool valid = detail::occurrence_is_well_formed(o, previous_end, part.length_ticks) &&
                           (inserted || known->second == source);
        if (!valid) return refuse("Invalid keyboard section occurrence.");
        // Carrying the end forward keeps occurrences in order and free of overlap while still
        // allowing gaps: after an end of 960, a start of 1920 passes and a start of 900 is
        // refused.
        previous_end = o.performance_end;
    }
    return {};
}

std::expected<void, GenerationError> check_membership(const Accompaniment& plan,
                                                      const KeyboardPart& part) {
    // Runs after check_occurrences, which has established that each performance span is positive,
    // so the unsigned subtraction below cannot wrap. An occurrence from 1920 to 3840 needs a
    // stored section of exactly 1920 ticks, and a section whose options ask for no keyboard must
    // not be stored.
    for (const sequencer::PerformanceRange& o : part.occurrences) {
        const bool requested = section_options(plan, o.section_id).keyboard.has_value();
        const auto section = part.sections.find(o.section_id);
        const bool held = section != part.sections.end();
        const bool valid =
            requested == held &&
            (!held || section->second.length_ticks == o.performance_end - o.performance_start);
        if (!valid) return refuse("Keyboard section membership or length differs from its source.");
    }
    return {};
}

}  // namespace

// Looks from the stored sections towards the occurrences, the opposite direction to
// check_membership. A plan without a keyboard part has nothing unreferenced and gives false.
bool any_unreferenced_keyboard_source(const Accompaniment& plan) {
    if (!plan.keyboard) return false;
    const auto& occurrences = plan.keyboard->occurrences;
    return std::ranges::any_of(plan.keyboard->sections, [&](const auto& entry) {
        return std::ranges::none_of(occurrences, [&](const sequencer::PerformanceRange& o) {
            return o.section_id == entry.first;
        });
    });
}

std::expected<void, GenerationError> validate_keyboard_plan(const Accompaniment& plan) {
    if (auto ok = check_presence(plan); !ok) return ok;
    // check_presence has already confirmed that nothing requested a keyboard, so an absent part is
    // a valid plan.
    if (!plan.keyboard) return {};
    const KeyboardPart& part = *plan.keyboard;
    if (auto ok = check_structure(plan, part); !ok) return ok;
    if (auto ok = check_instructions(part); !ok) return ok;
    if (auto ok = check_occurrences(part); !ok) return ok;
    if (auto ok = check_membership(plan, part); !ok) return ok;
    // check_membership visits only ids that occurrences name, so a stored section that no
    // occurrence mentions would slip past it.
    if (any_unreferenced_keyboard_source(plan)) return refuse("Unreferenced keyboard source.");
    // Only the success of the projection matters here; the projected value is dropped, and a
    // failure is passed on as a song model error.
    if (auto projected = project_keyboard_part(part); !projected) {
        return std::unexpected(detail::invalid_song_model(std::move(projected.error())));
    }
    return {};
}

}  // namespace arranger
