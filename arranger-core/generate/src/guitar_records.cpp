/*
 * Validates the guitar planner's input and defines when guitar plan records count as equal.
 * Comparisons run from whole captured sources down through setups, voicings and planner inputs,
 * and list order matters throughout. Fields that carry no meaning in a given state are ignored,
 * such as the fret of an unfretted string or the ratio of a feel that is not swing. The functions
 * share no state; the remaining helpers copy records or append a yield entry.
 */
#include "arranger/guitar_records.hpp"

#include <algorithm>
#include <cmath>

namespace arranger {
namespace {

bool unit_interval(float value) { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

bool within(std::uint16_t value, std::uint16_t low, std::uint16_t high) {
    return value >= low && value <= high;
}

bool tuning_valid(const StrumPlannerInput& input) {
    // The capo test comes first, so 24 - capo cannot fall below 12 when the neck is checked. A
    // capo on fret 3 leaves 21 as the highest allowed neck_high_fret.
    if (input.capo > 12 || input.neck_low_fret > input.neck_high_fret ||
        input.neck_high_fret > 24 - input.capo || input.span_frets < 1 || input.span_frets > 5 ||
        input.min_sounding_strings < 2 || input.min_sounding_strings > 6) {
        return false;
    }
    return std::ranges::all_of(input.open_strings,
                               [](std::uint8_t pitch) { return pitch >= 24 && pitch <= 96; });
}

// All bounds are inclusive, and one field out of range fails the whole record; the caller does not
// learn which one.
bool hand_timing_valid(const HandTiming& hand) {
    return within(hand.minimum_gate_ms, 20, 500) && within(hand.sweep_ms_per_string, 2, 30) &&
           within(hand.pick_recovery_ms, 25, 500) &&
           within(hand.pick_return_ms_per_string, 1, 30) &&
           within(hand.grip_shift_weight, 5, 80) && within(hand.grip_string_weight, 2, 30) &&
           within(hand.grip_base_weight, 2, 50);
}

// A state and, on a fretted string only, its fret.
bool string_frets_equal(const fret::SixStrings& a, const fret::SixStrings& b) {
    return std::ranges::equal(a, b, [](const fret::StringFret& x, const fret::StringFret& y) {
        return x.kind == y.kind && (!x.is_fretted() || x.fret == y.fret);
    });
}

// Setups without a chart pulse agree whatever their pulse revision.
bool setup_pulses_equal(const GuitarSetup& a, const GuitarSetup& b) {
    if (a.kind == kSetupNoPulse && b.kind == kSetupNoPulse) return true;
    return a.kind == b.kind && a.pulse_revision == b.pulse_revision;
}

}  // namespace

bool shared_feels_equal(const std::optional<rhythm::Feel>& a, const std::optional<rhythm::Feel>& b) {
    // Reached when at least one side is absent: two absent feels are equal, and one absent feel
    // never equals a present one.
    if (!a || !b) return a.has_value() == b.has_value();
    if (a->kind != b->kind) return false;
    // Two triplet feels with ratios 2.0 and 1.5 are equal, because the ratio counts only for
    // swing. Swing ratios are compared exactly, without a tolerance.
    return a->kind != rhythm::FeelKind::Swing || a->ratio == b->ratio;
}

bool StrumPlannerInput::operator==(const StrumPlannerInput& other) const {
    // playing_mode_data is compared only here. Two inputs can therefore pass planner_inputs_equal
    // and still differ under this operator.
    return planner_inputs_equal(*this, other) && playing_mode_data == other.playing_mode_data;
}

// A plain memberwise comparison would separate two setups without a pulse that differ only in
// pulse_revision; setup_pulses_equal treats them as the same. A field added to the struct has to
// be added here to take part.
bool GuitarSetup::operator==(const GuitarSetup& other) const {
    return identity == other.identity && manifest == other.manifest &&
           setup_pulses_equal(*this, other) &&
           metric_interpretation == other.metric_interpretation &&
           strum_choice == other.strum_choice && input == other.input;
}

// Frets go through string_frets_equal, so a leftover fret number on a string that is not fretted
// does not make two voicings differ.
bool GuitarVoicing::operator==(const GuitarVoicing& other) const {
    return start_tick == other.start_tick && end_tick == other.end_tick &&
           summary_byte == other.summary_byte && setup == other.setup && label == other.label &&
           chord_symbol == other.chord_symbol && provenance == other.provenance &&
           string_frets_equal(frets, other.frets) && pitches == other.pitches &&
           fingering == other.fingering && barre == other.barre &&
           occurrence_count == other.occurrence_count && occurrence == other.occurrence;
}

// Checks run in a fixed order and the first failure is the one reported, so an input with several
// faults names only one. On success the input comes back as an unchanged copy; nothing is clamped
// or filled in.
std::expected<StrumPlannerInput, GuitarPlanError> validate_strum_planner_input(
    const StrumPlannerInput& input) {
    if (!unit_interval(input.intensity) || !unit_interval(input.fill)) {
        return std::unexpected(GuitarPlanError::options("intensity/fill must be finite in0..=1"));
    }
    // Applies the same swing range, 1 to 3, as ratio_ok in the groove clocking. An absent feel or
    // another feel kind skips the test.
    if (input.feel && input.feel->kind == rhythm::FeelKind::Swing &&
        !(std::isfinite(input.feel->ratio) && input.feel->ratio >= 1.0f &&
          input.feel->ratio <= 3.0f)) {
        return std::unexpected(GuitarPlanError::options("invalid shared groove feel"));
    }
    if (!tuning_valid(input)) {
        return std::unexpected(
            GuitarPlanError::options("invalid six-string pitch/capo/neck/span bounds"));
    }
    if (!hand_timing_valid(input.hand)) {
        return std::unexpected(
            GuitarPlanError::options("invalid declared hand recovery/preparation bounds"));
    }
    return input;
}

bool physical_witness_equal(const PhysicalWitness& a, const PhysicalWitness& b) {
    return a.policy_revision == b.policy_revision && a.cyclic == b.cyclic &&
           a.planning_ceiling_bpm == b.planning_ceiling_bpm && a.note_count == b.note_count &&
           a.gesture_count == b.gesture_count && a.min_pick_interval == b.min_pick_interval &&
           preparation_transitions_equal(a.transitions, b.transitions) &&
           role_yields_equal(a.role_yields, b.role_yields);
}

bool preparation_transitions_equal(std::span<const PreparationTransition> a,
                                   std::span<const PreparationTransition> b) {
    // The lists must have the same length and match position by position, so the same entries in
    // another order compare unequal. The other list comparisons below work the same way.
    return std::ranges::equal(a, b);
}

bool role_yields_equal(std::span<const RoleYield> a, std::span<const RoleYield> b) {
    return std::ranges::equal(a, b);
}

bool guitar_setups_equal(std::span<const GuitarSetup> a, std::span<const GuitarSetup> b) {
    // Elements are compared with GuitarSetup::operator==, so the rule about setups without a pulse
    // applies here too.
    return std::ranges::equal(a, b);
}

// Leaves out playing_mode_data, which StrumPlannerInput::operator== adds on top. Floats are
// compared exactly, so an input holding NaN is not even equal to itself.
bool planner_inputs_equal(const StrumPlannerInput& a, const StrumPlannerInput& b) {
    return a.seed == b.seed && a.intensity == b.intensity && a.fill == b.fill &&
           a.looped == b.looped && shared_feels_equal(a.feel, b.feel) &&
           a.playing_mode == b.playing_mode && a.extension_byte == b.extension_byte &&
           tuning_and_neck_equal(a, b) && hand_timing_equal(a.hand, b.hand);
}

bool tuning_and_neck_equal(const StrumPlannerInput& a, const StrumPlannerInput& b) {
    return a.capo == b.capo && a.neck_low_fret == b.neck_low_fret &&
           a.neck_high_fret == b.neck_high_fret && a.span_frets == b.span_frets &&
           a.min_sounding_strings == b.min_sounding_strings && a.shape_option == b.shape_option &&
           a.open_strings == b.open_strings;
}

bool hand_timing_equal(const HandTiming& a, const HandTiming& b) { return a == b; }

bool guitar_note_lists_equal(std::span<const GuitarNote> a, std::span<const GuitarNote> b) {
    return std::ranges::equal(a, b);
}

bool guitar_gesture_lists_equal(std::span<const GuitarGesture> a,
                                std::span<const GuitarGesture> b) {
    return std::ranges::equal(a, b);
}

bool guitar_voicings_equal(std::span<const GuitarVoicing> a, std::span<const GuitarVoicing> b) {
    // Uses GuitarVoicing::operator==, so unused fret numbers are ignored here as well.
    return std::ranges::equal(a, b);
}

bool finger_assignments_equal(std::span<const fret::FingerPlacement> a,
                              std::span<const fret::FingerPlacement> b) {
    return std::ranges::equal(a, b);
}

bool rest_ranges_equal(std::span<const RestControlRange> a, std::span<const RestControlRange> b) {
    return std::ranges::equal(a, b);
}

// The && chain stops at the first difference, so the single values at the front spare the list
// comparisons whenever they already differ. Setups and voicings follow their own looser equality,
// which means two equal sources need not be identical field by field.
bool captured_guitar_sources_equal(const CapturedGuitarSource& a, const CapturedGuitarSource& b) {
    return a.schema == b.schema && a.policy_revision == b.policy_revision &&
           a.tempo_bpm == b.tempo_bpm && a.ticks_per_quarter == b.ticks_per_quarter &&
           a.length_ticks == b.length_ticks && a.numerator == b.numerator &&
           a.denominator == b.denominator && a.meter_points.size() == b.meter_points.size() &&
           sequencer::meter_points_equal(a.meter_points, b.meter_points) &&
           a.instructions.size() == b.instructions.size() &&
           sequencer::playback_instructions_equal(a.instructions, b.instructions) &&
           guitar_setups_equal(a.setups, b.setups) && guitar_note_lists_equal(a.notes, b.notes) &&
           guitar_gesture_lists_equal(a.gestures, b.gestures) &&
           guitar_voicings_equal(a.voicings, b.voicings) &&
           rest_ranges_equal(a.rest_ranges, b.rest_ranges) &&
           physical_witness_equal(a.witness, b.witness);
}

bool fretted_events_equal(std::span<const FrettedEvent> a, std::span<const FrettedEvent> b) {
    return std::ranges::equal(a, b);
}

bool section_sources_equal(std::span<const sequencer::PerformanceRange> a,
                           std::span<const sequencer::PerformanceRange> b) {
    return std::ranges::equal(a, b);
}

bool captured_events_equal(std::span<const DrumEvent> a, std::span<const DrumEvent> b) {
    return std::ranges::equal(a, b);
}

CapturedGuitarSource clone_captured_guitar_source(const CapturedGuitarSource& source) {
    return source;
}

GuitarVoicing clone_guitar_voicing(const GuitarVoicing& voicing) { return voicing; }

// An empty optional stays empty in the copy.
std::optional<FrettedEvent> clone_optional_fretted_event(const std::optional<FrettedEvent>& event) {
    return event;
}

void push_role_yield(std::vector<RoleYield>& yields, std::string_view label,
                     std::string_view message, std::uint64_t tick) {
    // Both views are copied into strings, so the caller's text need not outlive the call. Entries
    // are appended without a check for duplicates, and their order counts in role_yields_equal.
    yields.push_back(RoleYield{std::string(label), std::string(message), tick});
}

}  // namespace arranger
