// Comping control admission: the stored instructions are the canonical comping list, no sweep
// starts or rings where attacks are suppressed, every struck Hold and Shot is a real strike of
// the whole chord at its tick, continuations only extend a hold, and each held string is released
// exactly where the hold, the next hand change or its next pluck forces it.
#include <algorithm>
#include <vector>

#include "arranger/strum/admission.hpp"
#include "arranger/strum/figures.hpp"
#include "arranger/strum/physical.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/strum/silence.hpp"
#include "arranger/strum/spans.hpp"
#include "support/internal_error.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

std::unexpected<GuitarPlanError> refuse(std::string_view text) {
    return std::unexpected(performance_error(text));
}

// The voicing's index in the source and the onset of its first note in list order.
struct VoicingOnset {
    std::uint64_t voicing = 0;
    std::uint64_t first_onset = 0;
};

// Lookups built once and shared by all instruction checks. The string lists hold pointers into
// source.notes, so the source must stay alive and unchanged while this is in use.
struct ControlAdmission {
    NoteIndex notes;
    StringNoteLists strings;
    std::vector<VoicingOnset> onsets;  // voicings with notes, in voicing order
    std::vector<InstructionSpan> spans;
    float ceiling = 0.0f;
    // The gap in ticks, at the planning ceiling, that a held string must leave before it is
    // plucked again.
    std::uint64_t repluck_margin = 0;
};

ControlAdmission control_state(const CapturedGuitarSource& source) {
    ControlAdmission state;
    state.notes = index_notes_by_id(source.notes);
    std::vector<std::optional<std::uint64_t>> first(source.voicings.size());
    // Each string's list keeps the order of source.notes. The halving search in admit_strike needs
    // that to be onset order.
    for (const auto& note : source.notes) {
        state.strings[note.string].push_back(&note);
        if (!first.at(note.voicing)) first[note.voicing] = note.onset_tick;
    }
    // Walking by index leaves the list sorted by voicing, which the upper_bound in hold_boundary
    // relies on. Voicings without notes are left out, as the hand never has to reach them.
    for (std::size_t v = 0; v < first.size(); ++v) {
        if (first[v]) state.onsets.push_back({v, *first[v]});
    }
    state.spans = comping_spans(source.instructions);
    state.ceiling = planning_ceiling_bpm(source);
    state.repluck_margin = ceiling_ticks(source, state.ceiling, kRepluckGapMs);
    return state;
}

const GuitarNote& note_of(const ControlAdmission& state, std::uint64_t id) {
    const GuitarNote* note = state.notes.find(id);
    if (!note) throw support::InternalError("admitted guitar gesture names an absent note");
    return *note;
}

// Where a hold struck by `gesture` must let go: its chain's end, its voicing's end and the
// moment the hand must leave for the next voicing, whichever comes first.
std::uint64_t hold_boundary(const CapturedGuitarSource& source, const ControlAdmission& state,
                            const GuitarGesture& gesture, std::uint64_t chain_end) {
    const GuitarVoicing& voicing = source.voicings[gesture.voicing];
    std::uint64_t boundary = std::min(voicing.end_tick, chain_end);
    // Finds the next voicing that really sounds. With onsets for voicings 0, 2 and 3, a hold in
    // voicing 0 looks ahead to 2.
    const auto next = std::upper_bound(
        state.onsets.begin(), state.onsets.end(), gesture.voicing,
        [](std::uint64_t v, const VoicingOnset& entry) { return v < entry.voicing; });
    std::optional<VoicingOnset> target;
    if (next != state.onsets.end()) {
        target = *next;
    } else if (source.witness.cyclic == 1 && !state.onsets.empty()) {
        // In a loop, the last sounding voicing is followed by the first one, one song length
        // later. Without a loop there is no target and only the voicing and chain ends count.
        target = VoicingOnset{state.onsets.front().voicing,
                              sat_add(state.onsets.front().first_onset, source.length_ticks)};
    }
    if (!target) return boundary;
    const HandTiming& hand = source.setups[voicing.setup].input.hand;
    const GripTransition cost =
        grip_transition_cost(voicing_grip(voicing), voicing_grip(source.voicings[target->voicing]), hand);
    // The latest tick at which the hand can leave and still be in time. If the next onset is 3840
    // and the change takes 192 ticks, the hold must end by 3648 even when its voicing and chain
    // run to 3840.
    const std::uint64_t hand_change = sat_sub(
        target->first_onset,
        ceiling_ticks(source, state.ceiling, static_cast<double>(cost.cost_ms)));
    return std::min(boundary, hand_change);
}

std::expected<void, GuitarPlanError> admit_strike(const CapturedGuitarSource& source,
                                                  const ControlAdmission& state,
                                                  const sequencer::PlaybackInstruction& instruction) {
    // The search returns the first gesture at or after the tick, so the equality test is what
    // demands a strike exactly on it. A gesture starting one tick late is refused.
    const std::size_t at = first_gesture_at_or_after(source.gestures, instruction.start_tick);
    if (at == source.gestures.size() ||
        source.gestures[at].first_onset_tick != instruction.start_tick) {
        return refuse("guitar Hold/Shot is missing its exact physical strike");
    }
    const GuitarGesture& gesture = source.gestures[at];
    std::vector<std::uint8_t> struck;
    for (const std::uint64_t id : gesture.note_ids) struck.push_back(note_of(state, id).string);
    // The pick may cross the strings in either direction, so the strings are sorted before being
    // compared with the voicing's sounding strings.
    std::sort(struck.begin(), struck.end());
    if (struck != sounding_string_indexes(source.voicings[gesture.voicing].frets)) {
        return refuse("guitar instruction strike omits a physical chord string");
    }
    const HoldChain chain = hold_chain_end(state.spans, instruction.start_tick);
    // A Shot starts no hold chain, so it is done once its full strike is confirmed. The release
    // rule below applies to Hold strikes only.
    if (!chain.found) return {};
    const std::uint64_t boundary = hold_boundary(source, state, gesture, chain.end_tick);
    for (const std::uint64_t id : gesture.note_ids) {
        const GuitarNote& note = note_of(state, id);
        const auto& list = state.strings[note.string];
        const std::size_t later = first_note_after(list, note);
        // A string plucked again during the hold lets go earlier than the others. With a boundary
        // of 3648, a next pluck at 1920 and a margin of 20, this string ends at 1900 while the
        // rest ring to 3648.
        const std::uint64_t release =
            later < list.size()
                ? std::min(boundary, sat_sub(list[later]->onset_tick, state.repluck_margin))
                : boundary;
        // The release must match exactly, so ending early is refused just like ringing too long.
        if (note.end_tick != release) {
            return refuse(
                "held guitar string release differs from the actual hold and hand-change boundary");
        }
    }
    return {};
}

std::expected<void, GuitarPlanError> admit_instruction(const CapturedGuitarSource& source,
                                                       const ControlAdmission& state,
                                                       std::size_t i) {
    const auto& list = source.instructions;
    switch (sequencer::playback_kind_code(list[i].kind)) {
        case kSpanHoldContinuation: {
            // The previous instruction must touch this one and be a strike or another
            // continuation. As the list is checked from its start and the first entry cannot be a
            // continuation, each accepted chain leads back to a strike.
            const bool extends = i > 0 && list[i - 1].end_tick == list[i].start_tick &&
                                 sequencer::playback_kind_code(list[i - 1].kind) <= kSpanHoldStrike;
            if (!extends) return refuse("hold continuation lacks its contiguous captured strike");
            return {};
        }
        case kSpanHoldStrike:
        case kSpanShot:
            return admit_strike(source, state, list[i]);
        // Suppressed attacks and silence ask for no strike of their own. The sweep check in
        // admit_guitar_controls has already covered them.
        default:
            return {};
    }
}

}  // namespace

std::expected<void, GuitarPlanError> admit_guitar_controls(const CapturedGuitarSource& source) {
    if (source.instructions.empty()) return {};
    for (const auto& instruction : source.instructions) {
        if (instruction.part != sequencer::PlaybackPart::Comping) {
            return refuse("a guitar score may only capture comping controls");
        }
    }
    // Rebuilding the stored list must give back the same list. Any difference in size or content
    // is refused, so the checks below can work on the canonical form.
    const auto rebuilt =
        sequencer::build_playback_instructions(source.instructions, source.length_ticks);
    if (!rebuilt) return refuse(rebuilt.error().message);
    if (rebuilt->size() != source.instructions.size() ||
        !sequencer::playback_instructions_equal(*rebuilt, source.instructions)) {
        return refuse("guitar controls must be canonical");
    }
    const auto spans = comping_spans(source.instructions);
    for (const auto& gesture : source.gestures) {
        // The sweep is tested from its first to its last onset, not to the end of its notes. A
        // strum that begins before a span but plucks its last string after the span has started is
        // refused.
        if (!attack_allowed_at(spans, gesture.first_onset_tick, gesture.last_onset_tick)) {
            return refuse("physical guitar sweep crosses a suppressed attack boundary");
        }
    }
    const ControlAdmission state = control_state(source);
    // List order matters, since a continuation is judged against the instruction before it. The
    // first refusal ends the walk.
    for (std::size_t i = 0; i < source.instructions.size(); ++i) {
        if (auto admitted = admit_instruction(source, state, i); !admitted) return admitted;
    }
    return {};
}

}  // namespace arranger
