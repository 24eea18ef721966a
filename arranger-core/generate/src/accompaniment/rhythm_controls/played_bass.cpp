/*
 * Turns a song's playback instructions into changes to an already written bass line. Ordinary
 * notes that start inside an instruction give way to strikes copied from a captured attack on the
 * active chord, and the merged line is cut until no two notes overlap. Drums get their own pass,
 * then both lists go through physical admission and are split into events and origins. Applying
 * wraps preparing, which wraps admitting; a capture is attached only when there were instructions
 * to perform, and a score that carries one is refused as a source.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "accompaniment/rhythm_controls/controlled_lists.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/rhythm_controls/physical_admission.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"
#include "tick_math.hpp"

namespace arranger {
namespace {

using sequencer::PlaybackInstruction;
using sequencer::PlaybackPart;
using Instructions = std::span<const PlaybackInstruction>;
using detail::control_failure_at;
using detail::control_source_failure;

template <typename T>
using Admission = std::expected<T, RhythmControlError>;

// The length is compared with the room left before kLastTick, so the sum is formed only after that
// test. Zero length fails, while an event that ends exactly on the timeline passes: start 90,
// length 10, timeline 100.
bool ends_inside(std::uint64_t start, std::uint64_t length, std::uint64_t timeline) {
    return length != 0 && length <= detail::kLastTick - start && start + length <= timeline;
}

// Rests pass the bass test, because the pitch is checked only when there is one. A drum event of
// zero velocity passes only as a choke.
Admission<void> check_captured_rhythm_events(const PlayedRhythmInput& input) {
    if (input.bass.size() > kMaxRhythmControlEvents || input.drums.size() > kMaxRhythmControlEvents) {
        return std::unexpected(RhythmControlError::budget());
    }
    const std::uint64_t timeline = input.song.length_ticks;
    for (const FrettedEvent& e : input.bass) {
        const bool valid = ends_inside(e.start_tick, e.length, timeline) && e.velocity < 128 &&
                           (!e.pitch || *e.pitch < 128);
        if (!valid) return control_source_failure("invalid captured bass event");
    }
    for (const DrumEvent& e : input.drums) {
        const bool valid = ends_inside(e.tick, e.length, timeline) && e.velocity < 128 &&
                           (e.velocity != 0 || e.articulation == kChokeArticulation);
        if (!valid) return control_source_failure("invalid captured drum event");
    }
    return {};
}

// --- Captured harmony -----------------------------------------------------------------------

// The ordinary attacks a strike may copy: sounding, pitched, on a chord, of the chord's root.
bool offers_harmony(const FrettedEvent& e) {
    const bool root_role =
        e.role == NoteRole::Root || e.role == NoteRole::Octave || e.role == NoteRole::Sustain;
    return e.pitch && e.velocity != 0 && e.chord_label && root_role;
}

// A plain root beats an octave, then a required attack an optional one, then the earlier one.
bool offered_wins(const FrettedEvent& stored, const FrettedEvent& offered) {
    const bool stored_octave = stored.role == NoteRole::Octave;
    const bool offered_octave = offered.role == NoteRole::Octave;
    // When just one of the two is an octave, the offered attack wins if the stored one is that
    // octave. An optional root at tick 960 therefore replaces a required octave at tick 0, and
    // Sustain counts as a plain root.
    if (stored_octave != offered_octave) return stored_octave;
    if (stored.required != offered.required) return offered.required;
    return offered.start_tick < stored.start_tick;
}

// Chord id -> index of the ordinary attack a strike on that chord copies.
using HarmonyTable = std::map<std::string, std::size_t, std::less<>>;

// Keeps one index into the ordinary notes per chord label and replaces it when a better attack
// turns up. On a full tie the stored index stays, so the attack nearer the front of the list wins.
HarmonyTable captured_harmony_table(std::span<const FrettedEvent> ordinary) {
    HarmonyTable table;
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        const FrettedEvent& offered = ordinary[i];
        if (!offers_harmony(offered)) continue;
        const auto [entry, inserted] = table.try_emplace(*offered.chord_label, i);
        if (!inserted && offered_wins(ordinary[entry->second], offered)) entry->second = i;
    }
    return table;
}

// The end is saturated so that a very long chord does not wrap round to an end before its start.
auto chord_bounds(const sequencer::Chord& chord) {
    return std::pair{chord.start_tick, detail::saturating_end(chord.start_tick, chord.length_ticks)};
}

using ActiveChords = detail::FirstHolding<sequencer::Chord, decltype(&chord_bounds)>;

// --- Bass instructions ----------------------------------------------------------------------

FrettedEvent strike_from(const FrettedEvent& attack, const PlaybackInstruction& instruction,
                         bool held) {
    // The strike starts as a blank event, not a copy, so fields not set here keep their defaults
    // and carry nothing over from the captured attack.
    FrettedEvent e;
    e.chord_label = attack.chord_label;
    e.source_label = attack.source_label;
    e.pitch = attack.pitch;
    e.velocity = attack.velocity;
    e.attribute = attack.attribute;
    e.start_tick = instruction.start_tick;
    e.required = true;
    const std::uint64_t span = instruction.end_tick - instruction.start_tick;
    // With a span of 480 ticks and a captured attack of 240, a hold lasts 480 and a shot 240. A
    // span of 120 would cut that shot to 120.
    if (held) {
        e.length = span;
        e.role = NoteRole::Sustain;
        // A picked attack stays picked when held; every other technique becomes Sustain.
        e.technique =
            attack.technique == BassTechnique::Pick ? BassTechnique::Pick : BassTechnique::Sustain;
    } else {
        e.length = std::min(span, attack.length);
        e.role = attack.role;
        e.technique = attack.technique;
    }
    return e;
}

// The events the bass instructions strike, in instruction order.
Admission<std::vector<ControlledBassEvent>> strike_bass_instructions(
    const sequencer::Song& song, std::span<const FrettedEvent> ordinary, Instructions bass) {
    // The table is built from all the ordinary notes, including those the instructions replace, so
    // a strike can copy a note that it removes from the line.
    const HarmonyTable harmony = captured_harmony_table(ordinary);
    const ActiveChords chords(song.chords, &chord_bounds);
    std::vector<ControlledBassEvent> made;
    // This is an index, not a pointer, because made may reallocate as strikes are added.
    std::optional<std::size_t> held;  // the last held strike while holds continue it
    for (const PlaybackInstruction& instruction : bass) {
        const std::uint64_t start = instruction.start_tick;
        const auto* hold = std::get_if<sequencer::Hold>(&instruction.kind);
        // A hold that does not strike makes no event of its own. It lengthens the held strike,
        // which must exist and must end exactly where this instruction starts.
        if (hold && !hold->strike) {
            if (!held) {
                return control_failure_at(PlaybackPart::Bass, start,
                                          "hold continuation has no performed preceding strike");
            }
            FrettedEvent& strike = made[*held].event;
            if (strike.start_tick + strike.length != start) {
                return control_failure_at(PlaybackPart::Bass, start,
                                          "hold continuation is disconnected from its preceding strike");
            }
            // Measured from the strike's own start: a strike over 0 to 480 with a continuation
            // over 480 to 960 gets length 960, and a further continuation must then start at 960.
            strike.length = instruction.end_tick - strike.start_tick;
            continue;
        }
        // Any instruction other than a continuation breaks the chain, so a hold cannot be resumed
        // across a shot or a silence.
        held.reset();
        // Kinds that are neither hold nor shot strike nothing here. Silences take effect later, as
        // the stops given to make_monophonic.
        if (!hold && !std::holds_alternative<sequencer::Shot>(instruction.kind)) continue;
        const sequencer::Chord* chord = chords.at(start);
        if (chord == nullptr) {
            return control_failure_at(PlaybackPart::Bass, start,
                                      "an instruction strike needs concrete captured harmony");
        }
        // Attacks are filed under their chord label, so the lookup succeeds only where a label
        // equals the id of the active chord.
        const auto attack = harmony.find(chord->id);
        if (attack == harmony.end()) {
            return control_failure_at(PlaybackPart::Bass, start,
                                      "the active harmony has no captured root/slash-bass attack");
        }
        // The current size is the index the new strike is about to take, so it has to be read
        // before the push.
        if (hold) held = made.size();
        made.push_back({strike_from(ordinary[attack->second], instruction, hold != nullptr),
                        attack->second, true});
    }
    return made;
}

// Every note ends at the next Silence and at the next attack. Only an instruction's attack may
// cut a note short: two ordinary notes sounding together were never a bass line.
Admission<void> make_monophonic(std::vector<ControlledBassEvent>& events,
                                std::span<const std::uint64_t> stops) {
    // Looking at the next event alone is enough because the list is sorted by start. A captured
    // note at 0 with length 480, followed by a strike at 240, is cut to length 240.
    for (std::size_t i = 0; i < events.size(); ++i) {
        ControlledBassEvent& current = events[i];
        const std::uint64_t start = current.event.start_tick;
        std::uint64_t end =
            cut_at_next_stop(stops, start, detail::saturating_end(start, current.event.length));
        if (i + 1 < events.size() && events[i + 1].event.start_tick < end) {
            if (!current.required && !events[i + 1].required) {
                return control_source_failure("captured ordinary bass is not monophonic");
            }
            end = events[i + 1].event.start_tick;
        }
        // Two attacks on one tick end up here if either is required: the next start becomes the
        // end of the first, which would leave it no length.
        if (end <= start) {
            return control_failure_at(PlaybackPart::Bass, start,
                                      "overlapping required/captured bass attacks");
        }
        current.event.length = end - start;
    }
    return {};
}

// Ordinary notes that start inside any bass instruction are left out, even where that instruction
// strikes nothing. A note that starts earlier and rings into the instruction stays, and
// make_monophonic shortens it where a silence or a new attack calls for it.
Admission<std::vector<ControlledBassEvent>> admit_bass_instructions(
    const sequencer::Song& song, std::span<const FrettedEvent> ordinary, Instructions bass) {
    std::vector<ControlledBassEvent> events;
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        if (find_section_source_at_tick(bass, ordinary[i].start_tick) == nullptr) {
            events.push_back({ordinary[i], i, false});
        }
    }
    auto made = strike_bass_instructions(song, ordinary, bass);
    if (!made) return std::unexpected(std::move(made.error()));
    // Strikes add events, so the merged total is held to the limit even though the captured list
    // was already within it.
    if (events.size() + made->size() > kMaxRhythmControlEvents) {
        return std::unexpected(RhythmControlError::budget());
    }
    events.insert(events.end(), std::make_move_iterator(made->begin()),
                  std::make_move_iterator(made->end()));
    // The strikes were appended after the ordinary notes, and make_monophonic compares neighbours,
    // so the list must be put in time order first.
    std::ranges::stable_sort(events, {}, [](const ControlledBassEvent& e) { return e.event.start_tick; });
    if (auto ok = make_monophonic(events, detail::silence_starts(bass)); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return events;
}

}  // namespace

// Finds the first span that ends after the tick, then checks that it has already started. Spans
// must be in order and must not overlap. The end is exclusive: with spans 0 to 480 and 480 to 960,
// tick 480 belongs to the second, and a tick in a gap gives null.
const sequencer::PlaybackInstruction* find_section_source_at_tick(
    std::span<const sequencer::PlaybackInstruction> spans, std::uint64_t tick) {
    const auto found = std::ranges::upper_bound(spans, tick, {},
                                                [](const PlaybackInstruction& i) { return i.end_tick; });
    if (found == spans.end() || found->start_tick > tick) return nullptr;
    return &*found;
}

// The remaining instructions keep their order, which the search by tick depends on.
std::vector<sequencer::PlaybackInstruction> non_comping_instructions(
    std::vector<sequencer::PlaybackInstruction> instructions) {
    std::erase_if(instructions, [](const PlaybackInstruction& i) { return i.part == PlaybackPart::Comping; });
    return instructions;
}

// The song and the limits are checked before the instructions are looked at, so a bad limit fails
// even for a song that has none.
std::expected<AdmittedRhythmControls, RhythmControlError> admit_played_bass_controls(
    const PlayedRhythmInput& input, const RhythmControlLimits& limits) {
    const sequencer::Song& song = input.song;
    if (auto ok = sequencer::validate_song(song); !ok) return control_source_failure(ok.error().message);
    if (auto ok = check_control_admission_limits(limits, input); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    auto normalised =
        sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!normalised) return control_source_failure(normalised.error().message);

    AdmittedRhythmControls result;
    result.rhythm_instructions = non_comping_instructions(std::move(*normalised));
    // With nothing left to perform, the input passes through as it is: no event check, drum pass
    // or physical admission runs, and result.physical keeps its default.
    if (result.rhythm_instructions.empty()) {
        auto bass = detail::keep_ordinary<FrettedEvent>(input.bass);
        auto drums = detail::keep_ordinary<DrumEvent>(input.drums);
        detail::split_controlled(bass, result.bass, result.bass_origins);
        detail::split_controlled(drums, result.drums, result.drum_origins);
        return result;
    }
    if (auto ok = check_captured_rhythm_events(input); !ok) return std::unexpected(std::move(ok.error()));

    std::vector<PlaybackInstruction> bass_instructions, drum_instructions;
    // Whatever is not bass goes to the drums, which holds only because comping was removed above.
    for (const PlaybackInstruction& instruction : result.rhythm_instructions) {
        (instruction.part == PlaybackPart::Bass ? bass_instructions : drum_instructions)
            .push_back(instruction);
    }
    // Without bass instructions the ordinary notes are kept, and no test is made that they form a
    // single line.
    auto bass = bass_instructions.empty()
                    ? Admission<std::vector<ControlledBassEvent>>(detail::keep_ordinary<FrettedEvent>(input.bass))
                    : admit_bass_instructions(song, input.bass, bass_instructions);
    if (!bass) return std::unexpected(std::move(bass.error()));
    auto drums = admit_played_drum_controls(input, drum_instructions);
    if (!drums) return std::unexpected(std::move(drums.error()));
    // The two flags keep a part without instructions out of the physical solvers, so controls on
    // one part do not alter the notes of the other.
    auto physical = admit_rhythm_controls_physically(song, limits, *bass, *drums,
                                                     !bass_instructions.empty(),
                                                     !drum_instructions.empty());
    if (!physical) return std::unexpected(std::move(physical.error()));
    result.physical = std::move(*physical);
    // Splitting comes last so that the events and their origins match the lists as physical
    // admission left them.
    detail::split_controlled(*bass, result.bass, result.bass_origins);
    detail::split_controlled(*drums, result.drums, result.drum_origins);
    return result;
}

std::expected<AdmittedRhythmControls, RhythmControlError> prepare_played_bass_controls(
    const sequencer::Song& song, const Accompaniment& plan, const RhythmControlLimits& limits) {
    if (auto ok = validate_accompaniment(plan); !ok) return control_source_failure(ok.error().message);
    if (plan.rhythm_capture) {
        return control_source_failure(
            "prepare controls from the captured ordinary source, not an already performed score");
    }
    if (plan.guitar_capture) {
        return control_source_failure("guitar needs its independent captured interpreter");
    }
    // Instruction ticks are compared directly with note ticks, so the song and the score have to
    // share one clock.
    if (!song_clock_matches_accompaniment(song, plan)) {
        return control_source_failure("source song and ordinary score clocks differ");
    }
    PlayedRhythmInput input{song, plan.bass, plan.drums};
    auto admitted = admit_played_bass_controls(input, limits);
    // Having no instructions means having no capture, and apply_played_bass_controls reads a
    // missing capture as the sign to leave the score alone.
    if (!admitted || admitted->rhythm_instructions.empty()) return admitted;
    // The input is moved only here, once admission has finished reading it.
    admitted->capture = RhythmPlaybackCapture{std::move(input), admitted->bass_origins,
                                              admitted->drum_origins, limits, kRhythmCaptureSchema};
    return admitted;
}

// Works on a clone, so plan keeps its own notes. Applying controls to a result that carries a
// capture fails, because preparation refuses such a score.
std::expected<Accompaniment, RhythmControlError> apply_played_bass_controls(
    const Accompaniment& plan, const sequencer::Song& performed,
    const RhythmControlLimits& limits) {
    auto prepared = prepare_played_bass_controls(performed, plan, limits);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    Accompaniment result = clone_accompaniment(plan);
    if (!prepared->capture) return result;
    result.bass = std::move(prepared->bass);
    result.drums = std::move(prepared->drums);
    result.rhythm_capture = std::move(prepared->capture);
    // The schema depends on whether the clone has a chart pulse. Validation follows, so that it
    // sees the final events, capture and schema together.
    set_effective_schema(result, result.chart_pulse ? kChartPulseSchemaVersion : kRhythmSchemaVersion);
    if (auto ok = validate_accompaniment(result); !ok) return control_source_failure(ok.error().message);
    return result;
}

}  // namespace arranger
