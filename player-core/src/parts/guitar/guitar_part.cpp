/*
 * Turns the captured guitar performance of a plan into the grips and notes of a PreparedScore.
 * Grips are appended first, then notes in captured order, with a section cursor deciding when the
 * per-string pick memory starts afresh. Sample variants and lifts are drawn from a hash of seed,
 * note id and string, so the same plan gives the same result again. Notes are left unsorted and
 * without events, which is finalize_score's work. After an error the score may already hold part
 * of the output.
 */
#include "player/parts/guitar/guitar_part.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "player/parts/expression/section_cursor.hpp"
#include "rhythm/humanize_hash.hpp"

namespace player::parts {
namespace {

constexpr std::uint64_t kPickTag = rhythm::stream_tag("PICK");
constexpr std::uint64_t kStringTag = rhythm::stream_tag("STRG");
constexpr std::uint64_t kLiftTag = rhythm::stream_tag("LIFT");
constexpr std::uint8_t kLiftRenderer = 2;

struct StringPick {
    bool set = false;
    std::uint8_t last = 0;
};

// The controls a note plays under: its label's configuration when that has one, else the plan's.
struct NoteControls {
    bool present = false;
    std::uint64_t seed = 0;
    std::uint8_t lift_mode = 0;
};

// The label lookup falls back to the plan's configuration when the note has no provenance, the
// label is not found or its options hold no guitar.
NoteControls note_controls(const arranger::Accompaniment& plan, const arranger::GuitarNote& note) {
    const std::optional<arranger::GuitarConfiguration>* configuration = &plan.options.guitar;
    if (note.provenance) {
        const auto found = plan.section_settings.find(*note.provenance);
        if (found != plan.section_settings.end() && found->second.options.guitar)
            configuration = &found->second.options.guitar;
    }
    // Without a configuration the plan's own seed still drives the variants, but present stays
    // false, which rules out lifts.
    if (!*configuration) return {false, plan.options.seed, 0};
    return {true, (*configuration)->input.seed, (*configuration)->renderer};
}

PartGenerationError failure(PartGenerationErrorKind kind, const char* text) { return {kind, text}; }

std::expected<void, PartGenerationError> append_grips(const arranger::CapturedGuitarSource& performed,
                                                      PreparedScore& score) {
    for (const arranger::GuitarVoicing& voicing : performed.voicings) {
        // The setup index comes from the capture and is checked before it is used as a subscript.
        if (voicing.setup >= performed.setups.size())
            return std::unexpected(failure(PartGenerationErrorKind::UnknownGripSetup, "Unknown grip setup"));
        const arranger::StrumPlannerInput& setup = performed.setups[voicing.setup].input;
        GripSpan grip;
        grip.start = voicing.start_tick;
        grip.end = voicing.end_tick;
        for (std::size_t s = 0; s < kGuitarStrings; ++s) {
            const fret::StringFret& state = voicing.frets[s];
            grip.strings[s] = state.is_muted() ? GripString{0, 0} : GripString{1, state.offset()};
            // The sum is made in int and capped, so it cannot wrap in a byte: 250 with capo 10
            // gives 255, not 4.
            grip.open_pitches[s] = static_cast<std::uint8_t>(std::min(255, int{setup.open_strings[s]} + int{setup.capo}));
        }
        score.grips.push_back(grip);
    }
    // grip_at_position searches by start, so the order is required. Being stable, the sort lets
    // the later captured of two grips with equal starts win there.
    std::ranges::stable_sort(score.grips, {}, &GripSpan::start);
    return {};
}

// Maps u to one of count equal bins. With count 3, u = 0.5 gives 1; the min keeps u = 1.0 in bin
// 2.
std::uint8_t third(double u, int count) { return static_cast<std::uint8_t>(std::min(count - 1, static_cast<int>(count * u))); }

}  // namespace

std::expected<void, PartGenerationError> generate_guitar_part(const arranger::Accompaniment& plan,
                                                              PreparedScore& score) {
    if (!plan.guitar_capture)
        return std::unexpected(failure(PartGenerationErrorKind::NoGuitar, "No guitar in this performance"));
    const arranger::CapturedGuitarSource& performed = plan.guitar_capture->performed;
    if (auto grips = append_grips(performed, score); !grips) return grips;
    SectionCursor cursor(plan);
    std::array<StringPick, kGuitarStrings> picks{};
    for (const arranger::GuitarNote& played : performed.notes) {
        // Advancing comes before the pick is drawn, so the first note after a reset has no
        // predecessor to differ from.
        if (cursor.advance(played.onset_tick)) picks = {};
        if (played.string >= kGuitarStrings)
            return std::unexpected(failure(PartGenerationErrorKind::InvalidGuitarString, "Invalid guitar string"));
        const NoteControls controls = note_controls(plan, played);
        const std::uint64_t id = played.note_id;
        const std::uint64_t string = played.string;
        std::uint8_t variant = third(rhythm::seeded_unit(controls.seed, id, rhythm::shifted_tag(kPickTag + string)), 3);
        StringPick& pick = picks[string];
        if (pick.set && pick.last == variant) {
            const double u = rhythm::seeded_unit(controls.seed, id, rhythm::shifted_tag(kStringTag + string));
            // Adding 1 or 2 modulo 3 can never return the same variant: 2 with u = 0.7 becomes (2
            // + 1 + 1) % 3 = 1.
            variant = static_cast<std::uint8_t>((variant + 1 + (u >= 0.5 ? 1 : 0)) % 3);
        }
        // Remembers the variant after the change above, since that is the one the string's next
        // note must avoid.
        pick = {true, variant};
        ScoreNote note;
        // A note that lasts to the end of the plan or beyond gets no lift.
        if (controls.present && controls.lift_mode == kLiftRenderer && played.end_tick < plan.length_ticks) {
            note.lift = 1;
            note.lift_variant = static_cast<std::uint8_t>(
                kFirstLiftVariant + third(rhythm::seeded_unit(controls.seed, id, rhythm::shifted_tag(kLiftTag + string)), 4));
        }
        note.start = played.onset_tick;
        note.end = played.end_tick;
        note.positioned = 1;
        note.fret = played.fret;
        note.key = played.pitch;
        note.velocity = played.velocity;
        note.lane = played.string;
        note.variant = variant;
        score.notes.push_back(note);
    }
    return {};
}

}  // namespace player::parts
