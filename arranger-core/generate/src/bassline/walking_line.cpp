/*
 * Turns chord segments and a bass feel profile into timed, fretted walking notes. walk_bass_line
 * checks the profile, builds the beat clock, has plan_walking_steps order and merge the chords,
 * then runs walk_step over the steps in time order. One Walker passes through them all, so the
 * pitch, direction and counter left by one step shape the next, and an approach at the end of one
 * step fixes where the next begins. The first failure ends the call with an error and no partial
 * line.
 */
#include "arranger/bassline/walking_line.hpp"

#include <algorithm>
#include <cmath>

#include "arranger/bassline/walking.hpp"
#include "rhythm/beat_clock.hpp"
#include "rhythm/feel.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Chord spans closer than this are treated as touching.
constexpr double kJoin = 0.00001;
// Each walking note sounds for this share of its beat, leaving a breath before the next.
constexpr double kGate = 0.91;
constexpr float kFirstBeatLevel = 0.91f;
constexpr float kInnerBeatLevel = 0.83f;
constexpr float kMaxLevel = 1.25f;
constexpr std::uint8_t kApproachTag = 4;

BassLineError invalid_timing() { return make_bass_line_error(BassLineErrorKind::InvalidTiming); }

std::expected<void, BassLineError> append_steps(std::span<const BassLineChord> chords,
                                                const std::optional<std::string>& label,
                                                std::uint8_t kind,
                                                std::vector<WalkingChordStep>& steps) {
    for (const BassLineChord& chord : chords) {
        auto parsed = harmony::parse_chord_symbol(chord.symbol);
        if (!parsed) return std::unexpected(bass_line_error_from(parsed.error()));
        steps.push_back({chord.chord_id, label, std::move(*parsed), chord.start_seconds,
                         chord.end_seconds, kind});
    }
    return {};
}

// Both spans must share chord_id and section as well as touch. The symbols are not compared, and
// the merged step keeps the first one.
bool joins(const WalkingChordStep& previous, const WalkingChordStep& step) {
    return step.chord_id == previous.chord_id && step.section_label == previous.section_label &&
           step.section_kind == previous.section_kind &&
           std::abs(double{step.start_seconds} - double{previous.end_seconds}) <= kJoin;
}

std::expected<void, BassLineError> validate_profile(const style::BassFeelProfile& profile) {
    if (!std::isfinite(profile.level) || profile.level < 0 || profile.level > kMaxLevel)
        return std::unexpected(invalid_timing());
    // The range test is negated so that a NaN ratio is refused too.
    if (const auto& feel = profile.groove_feel; feel && feel->kind == rhythm::FeelKind::Swing &&
                                                !(feel->ratio >= 1.0f && feel->ratio <= 3.0f))
        return std::unexpected(invalid_timing());
    return {};
}

// A constant tempo takes precedence; beat_times are read only when there is none.
std::expected<rhythm::BeatClock, BassLineError> profile_clock(const style::BassFeelProfile& profile) {
    const rhythm::BeatClockSource source =
        profile.tempo_bpm ? rhythm::BeatClockSource{rhythm::ConstantTempo{*profile.tempo_bpm, 0.0f}}
                          : rhythm::BeatClockSource{rhythm::BeatTimes{profile.beat_times}};
    auto clock = rhythm::new_beat_clock(source);
    if (!clock) return std::unexpected(invalid_timing());
    return std::move(*clock);
}

// A slash bass wins over the root, both for a step's first note and for the target of an approach.
int target_class(const harmony::ChordSymbol& chord) {
    return chord.bass != harmony::kNoBass ? chord.bass : chord.root;
}

// Root 0 and pitch 40 give 40 % 12 = 4, a Third. Altered fifths (6 and 8) count as Fifth, and a
// return to the root on an inner beat falls under PassingTone.
NoteRole inner_role(int pitch, int root) {
    switch (((pitch - root) % 12 + 12) % 12) {
        case 3:
        case 4: return NoteRole::Third;
        case 6:
        case 7:
        case 8: return NoteRole::Fifth;
        default: return NoteRole::PassingTone;
    }
}

// Everything that carries from one beat to the next.
struct Walker {
    const WalkingFretboard board;
    const WalkingRegister reg;
    // Held by reference, so the clock must outlive the walker; walk_bass_line keeps both in one
    // scope.
    const rhythm::BeatClock& clock;
    std::uint64_t seed;
    float level;
    int current;
    int direction;
    std::uint64_t counter;
    std::optional<int> landing;  // the first pitch of the next step, set by an approach
};

std::expected<void, BassLineError> walk_step(Walker& w, const WalkingChordStep& step,
                                             const WalkingChordStep* adjacent, double spacing,
                                             std::vector<BassLineNote>& notes) {
    auto grid = beat_grid(w.clock, step.start_seconds, step.end_seconds, spacing);
    if (!grid) return std::unexpected(grid.error());
    int first = 0;
    if (w.landing) {
        first = *w.landing;
    } else {
        auto target = target_pitch(target_class(step.chord), w.current, w.reg, w.board);
        if (!target) return std::unexpected(target.error());
        first = *target;
    }
    // Spent now, so that only an approach in this step can set it for the next one.
    w.landing.reset();
    const std::size_t beats = grid->beats.size();
    for (std::size_t j = 0; j < beats; ++j) {
        int pitch = first;
        NoteRole role = NoteRole::Root;
        std::vector<std::uint8_t> tags;
        // An approach needs a touching next step and a beat after the first. A one-beat step
        // therefore plays just its own target, and the next step searches for its start.
        if (j > 0 && j + 1 == beats && adjacent) {
            auto t = target_pitch(target_class(adjacent->chord), w.current, w.reg, w.board);
            if (!t) return std::unexpected(t.error());
            pitch = approach_pitch(*t, w.current, w.direction, w.seed, w.reg, w.board);
            role = NoteRole::Approach;
            tags.push_back(kApproachTag);
            w.landing = *t;
        } else if (j > 0) {
            auto next = next_walking_pitch(step.chord.intervals, step.chord.root, w.current,
                                           w.direction, w.counter, w.reg, w.board);
            if (!next) return std::unexpected(next.error());
            pitch = *next;
            role = inner_role(pitch, step.chord.root);
        }
        // Updated after every pitch, approaches included, so a line at the edge of the register
        // turns before the next choice.
        w.direction = walking_direction(pitch, w.direction, w.reg);

        const double beat = grid->beats[j];
        const double next_beat = j + 1 < beats ? grid->beats[j + 1] : grid->end;
        const auto start = rhythm::beats_to_seconds(w.clock, beat);
        // The last note is measured to the step's end. A note from beat 4 to 5 stops at 4.91, and
        // one from 4 to 6 at 5.82.
        const auto end = rhythm::beats_to_seconds(w.clock, beat + kGate * (next_beat - beat));
        if (!start || !end) return std::unexpected(invalid_timing());
        // The trip from seconds to beats and back can round, so the note is clipped to its step;
        // one left with no length is an error.
        const float start_seconds = std::max(*start, step.start_seconds);
        const float end_seconds = std::min(*end, step.end_seconds);
        if (!(start_seconds < end_seconds)) return std::unexpected(invalid_timing());

        const auto position = walking_position(pitch, w.board);
        // Holds because target_pitch and next_walking_pitch return only playable pitches, and
        // approach_pitch returns a playable neighbour or current, which by then is a note already
        // placed.
        support::require_invariant(position.has_value(), "every walking pitch has a position");
        BassLineNote note;
        note.chord_id = step.chord_id;
        note.tags = std::move(tags);
        note.section_label = step.section_label;
        note.position = BassNotePosition{position->string, position->fret,
                                         static_cast<std::int16_t>(pitch)};
        note.start_seconds = start_seconds;
        note.end_seconds = end_seconds;
        // At level 1 the beats get 0.91 and 0.83; at the maximum of 1.25 both products pass 1 and
        // are capped there.
        note.level = std::clamp((j == 0 ? kFirstBeatLevel : kInnerBeatLevel) * w.level, 0.0f, 1.0f);
        note.accent = j == 0;
        note.role = role;
        note.section_kind = step.section_kind;
        notes.push_back(std::move(note));
        w.current = pitch;
        ++w.counter;
    }
    return {};
}

}  // namespace

std::expected<std::vector<WalkingChordStep>, BassLineError> plan_walking_steps(
    std::span<const BassLineSegment> segments) {
    std::vector<WalkingChordStep> steps;
    for (const BassLineSegment& segment : segments)
        if (auto ok = append_steps(segment.chords, segment.section_label, segment.section_kind, steps);
            !ok)
            return std::unexpected(ok.error());
    for (const BassLineSegment& segment : segments)
        if (auto ok = append_steps(segment.unsectioned_chords, std::nullopt, kUnsectionedKind, steps);
            !ok)
            return std::unexpected(ok.error());
    // Checked before sorting: a NaN start would leave the sort without an order.
    for (const WalkingChordStep& step : steps)
        if (!std::isfinite(step.start_seconds) || step.start_seconds < 0 ||
            !std::isfinite(step.end_seconds) || !(step.start_seconds < step.end_seconds))
            return std::unexpected(invalid_timing());
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
        return a.start_seconds < b.start_seconds;
    });

    std::vector<WalkingChordStep> merged;
    for (WalkingChordStep& step : steps) {
        if (!merged.empty()) {
            WalkingChordStep& previous = merged.back();
            // Overlaps beyond the tolerance are refused, while gaps are kept as silence: after a
            // step ending at 4, a start of 3.9 fails and one of 5 is accepted.
            if (double{step.start_seconds} < double{previous.end_seconds} - kJoin)
                return std::unexpected(invalid_timing());
            if (joins(previous, step)) {
                // Spans 0 to 2 and 2 to 4 of one chord become 0 to 4, so no approach is played in
                // the middle.
                previous.end_seconds = step.end_seconds;
                continue;
            }
        }
        merged.push_back(std::move(step));
    }
    return merged;
}

std::expected<WalkingBassLine, BassLineError> walk_bass_line(
    std::span<const BassLineSegment> segments, const style::BassFeelProfile& profile,
    std::uint64_t seed) {
    if (auto valid = validate_profile(profile); !valid) return std::unexpected(valid.error());
    auto clock = profile_clock(profile);
    if (!clock) return std::unexpected(clock.error());
    auto steps = plan_walking_steps(segments);
    if (!steps) return std::unexpected(steps.error());

    const WalkingRegister reg = walking_register(profile.tuning);
    // The seed sets the opening direction and counter: 7 starts downwards with counter 3, 6 starts
    // upwards with counter 2. Its parity also picks between the two nearest approach notes.
    Walker walker{WalkingFretboard{profile.tuning, profile.maximum_fret, profile.open_strings},
                  reg,
                  *clock,
                  seed,
                  profile.level,
                  reg.start,
                  seed % 2 == 1 ? -1 : 1,
                  seed % 4,
                  std::nullopt};
    // Zero steps_per_beat gives a note every two beats; any other value gives one per beat.
    const double spacing = profile.steps_per_beat != 0 ? 1.0 : 2.0;
    WalkingBassLine line;
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const WalkingChordStep& step = (*steps)[i];
        // Across a gap there is no approach, and the next step searches from the last pitch
        // played.
        const bool has_next = i + 1 < steps->size() &&
                              std::abs(double{(*steps)[i + 1].start_seconds} -
                                       double{step.end_seconds}) <= kJoin;
        if (auto ok = walk_step(walker, step, has_next ? &(*steps)[i + 1] : nullptr, spacing,
                                line.notes);
            !ok)
            return std::unexpected(ok.error());
    }
    // The line lasts until its last chord ends, not its last note, which the gate stops earlier.
    if (!steps->empty()) line.end_seconds = steps->back().end_seconds;
    return line;
}

}  // namespace arranger
