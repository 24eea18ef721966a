/*
 * Composes a bass line in seconds from chords and a repeating figure, and chooses a string and
 * fret for its notes. Song chords are first grouped into segments by section; each chord's time is
 * then divided into steps or laid on real bars, shaped by swing or a groove feel, and given
 * positions near the previous note. The walking line shape takes a separate path through the
 * walking composer. Sectioned chords are composed before unsectioned ones, so the line is sorted
 * by start afterwards, and only then are walking approach notes corrected against their
 * successors.
 */
#include "arranger/bassline/line_section.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/bassline/walking_line.hpp"
#include "harmony/chord.hpp"
#include "fret/tuning.hpp"
#include "rhythm/beat_clock.hpp"
#include "rhythm/feel.hpp"
#include "support/huge_pages.hpp"

namespace arranger {
namespace {

// One step of a figure. `gate` is the share of the step that sounds: 0.78 of a 0.25 s step lasts
// 0.195 s. `level` and `accent` are copied to the note unchanged.
struct FigureCell {
    float level;
    float gate;
    std::uint8_t kind;  // the note kind; also the note's role
    BassTechnique technique;
    bool accent;
};

using T = BassTechnique;
// Figures are read in rotation from their first cell, starting again at every chord. The kind
// picks the pitch: 0 the bass or root, 1 the fifth, 2 an octave higher, 3 the third, 5 a semitone
// below the root, 6 the previous note again.
constexpr std::array<FigureCell, 1> kNeutral{{{0.72f, 0.95f, 0, T::Sustain, true}}};
constexpr std::array<FigureCell, 4> kRockDrive{{{0.86f, 0.78f, 0, T::Pick, true},
                                                {0.74f, 0.72f, 0, T::Pick, false},
                                                {0.78f, 0.72f, 1, T::Pick, false},
                                                {0.76f, 0.72f, 0, T::Pick, false}}};
// Every second cell is a quiet ghost that repeats the position before it, so the hand does not
// move for it.
constexpr std::array<FigureCell, 8> kFunk{{{0.88f, 0.48f, 0, T::Slap, true},
                                           {0.38f, 0.35f, 6, T::Ghost, false},
                                           {0.82f, 0.45f, 2, T::Pop, true},
                                           {0.32f, 0.35f, 6, T::Ghost, false},
                                           {0.76f, 0.48f, 1, T::Finger, false},
                                           {0.30f, 0.35f, 6, T::Ghost, false},
                                           {0.78f, 0.45f, 2, T::Pop, false},
                                           {0.28f, 0.35f, 6, T::Ghost, false}}};
constexpr std::array<FigureCell, 4> kWalking{{{0.76f, 0.88f, 0, T::Legato, true},
                                              {0.68f, 0.82f, 3, T::Legato, false},
                                              {0.70f, 0.82f, 1, T::Legato, false},
                                              {0.66f, 0.82f, 5, T::Legato, false}}};
constexpr std::array<FigureCell, 4> kMetal{{{0.94f, 0.55f, 0, T::PalmMute, true},
                                            {0.78f, 0.45f, 0, T::PalmMute, false},
                                            {0.82f, 0.45f, 0, T::PalmMute, false},
                                            {0.86f, 0.55f, 2, T::Pick, true}}};
constexpr std::array<FigureCell, 4> kPop{{{0.78f, 0.78f, 0, T::Finger, true},
                                          {0.62f, 0.62f, 1, T::Finger, false},
                                          {0.70f, 0.62f, 2, T::Finger, false},
                                          {0.66f, 0.72f, 0, T::Finger, false}}};
// This figure is not read in rotation: lay_two_beat uses the first cell on the bar's first hit and
// the second on the others.
constexpr std::array<FigureCell, 2> kTwoBeat{{{0.82f, 0.68f, 0, T::Finger, true},
                                              {0.68f, 0.62f, 1, T::Finger, false}}};

// Shapes without a case of their own get the neutral single-root figure, so an unfamiliar code
// still gives a line.
std::span<const FigureCell> figure_of(std::uint8_t shape) {
    switch (shape) {
        case 1: return kRockDrive;
        case 2: return kFunk;
        case 3: return kWalking;
        case 4: return kMetal;
        case 5: return kPop;
        case 6: return kTwoBeat;
        default: return kNeutral;
    }
}

// Maps a section class to a kind; classes 2 and 3 share kind 2. The caller limits the class to 10,
// so a class of 12 reads the last entry, 9.
constexpr std::array<std::uint8_t, 11> kSectionKinds{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};

BassLineError timing_error() { return make_bass_line_error(BassLineErrorKind::InvalidTiming); }

// At 480 ticks per quarter and 120 bpm, tick 960 is 2 quarters, or 1 second. The division runs in
// double and is narrowed only at the end.
float ticks_to_seconds(const sequencer::Song& song, std::uint64_t tick) {
    return static_cast<float>(static_cast<double>(tick) / song.ticks_per_quarter * 60.0 /
                              static_cast<double>(song.tempo_bpm));
}

BassLineChord line_chord(const sequencer::Song& song, std::size_t index) {
    const TimedChord timed = timed_chord(song, index);
    return BassLineChord{song.chords[index].id, timed.symbol, timed.start_seconds,
                         timed.end_seconds};
}

// A cell of the figure laid out in seconds.
struct LaidCell {
    double start;
    double end;
    FigureCell cell;
};

// The first interval of the chord among `wanted`, tried in order of the list groups.
std::optional<int> first_interval(const harmony::ChordSymbol& chord,
                                  std::initializer_list<int> wanted) {
    // The chord's own interval order decides, not the order of `wanted`: a chord that lists 7
    // before 6 gives 7 for {6, 7, 8}.
    for (std::uint8_t interval : chord.intervals) {
        for (int w : wanted)
            if (interval == w) return interval;
    }
    return std::nullopt;
}

bool power_of_two(unsigned value) { return value != 0 && (value & (value - 1)) == 0; }

// A configured tempo takes precedence over beat times, which need at least two entries; the
// fallback tempo is used only without either. If the chosen clock cannot be built the result is
// empty, with no second attempt.
std::optional<rhythm::BeatClock> feel_clock(const BassLineConfiguration& configuration,
                                            double fallback_bpm) {
    std::expected<rhythm::BeatClock, rhythm::BeatClockError> clock =
        std::unexpected(rhythm::BeatClockError{});
    if (configuration.tempo_bpm) {
        clock = rhythm::new_beat_clock(rhythm::ConstantTempo{*configuration.tempo_bpm, 0.0f});
    } else if (configuration.beat_times.size() >= 2) {
        clock = rhythm::new_beat_clock(rhythm::BeatTimes{configuration.beat_times});
    } else {
        clock = rhythm::new_beat_clock(
            rhythm::ConstantTempo{static_cast<float>(fallback_bpm), 0.0f});
    }
    if (!clock) return std::nullopt;
    return std::move(*clock);
}

std::optional<double> beats_at(const rhythm::BeatClock& clock, double seconds) {
    auto b = rhythm::seconds_to_beats(clock, static_cast<float>(seconds));
    return b ? std::optional<double>(*b) : std::nullopt;
}

std::optional<double> seconds_at(const rhythm::BeatClock& clock, double beats) {
    auto s = rhythm::beats_to_seconds(clock, beats);
    return s ? std::optional<double>(*s) : std::nullopt;
}

// The two-beat figure: root on the bar's first hit, fifth on the others, hits on every second
// beat (every beat in a bar of fewer than four).
std::vector<LaidCell> lay_two_beat(const BassLineConfiguration& configuration,
                                   std::span<const FigureCell> figure, double s, double e,
                                   double t, double v) {
    const unsigned n = configuration.meter_numerator;
    const unsigned d = configuration.meter_denominator;
    // An unusable meter returns no cells, and the caller then adds no notes for the chord and
    // reports no error.
    if (n < 1 || n > 32 || !power_of_two(d) || d > 32) return {};
    // Compound meters count dotted beats. 6/8 has two beats of 1.5 quarters, a bar of 3 quarters;
    // 4/4 has four beats of 1, a bar of 4.
    const bool compound = d >= 8 && n >= 6 && n % 3 == 0;
    const unsigned beats = compound ? n / 3 : n;
    const double beat_length = compound ? 12.0 / d : 4.0 / d;
    const double bar = beats * beat_length;
    const double span = e - s;
    // Without a tempo or beat times the chord is taken to last one bar: a 4/4 chord of 2 s gives 4
    // * 60 / 2 = 120 bpm.
    const double fallback = span > 0 ? bar * 60.0 / span : 120.0;
    const auto clock = feel_clock(configuration, fallback);
    if (!clock) return {};
    const auto bt = beats_at(*clock, t);
    const auto bv = beats_at(*clock, v);
    if (!bt || !bv) return {};
    // Bars are counted from the clock's zero, not from the chord, so a 4/4 chord starting on beat
    // 3 opens with the fifth.
    const double first = std::floor(*bt / bar);
    // The small subtraction keeps a chord that ends exactly on a bar line from taking in the next
    // bar.
    const double last = std::floor((*bv - 1e-9) / bar);
    // Limits the chord to about a million beats, 250,000 bars of 4/4. The negated comparison also
    // rejects a bar number that is not a number.
    if (!(last >= first) || last - first + 1 > 1000000.0 / beats) return {};
    const unsigned spacing = beats < 4 ? 1 : 2;
    std::vector<LaidCell> cells;
    for (double b = first; b <= last; b += 1) {
        for (unsigned j = 0; j < beats; j += spacing) {
            const double position = b * bar + j * beat_length;
            // The window includes the chord's start and excludes its end, with a little slack for
            // rounding, so a hit on a chord change belongs to the new chord only.
            if (!(*bt - 1e-6 <= position && position < *bv - 1e-6)) continue;
            const FigureCell& cell = figure[j == 0 ? 0 : 1];
            // The last hit of an odd bar has less room. In 5/4 the hits fall on beats 1, 3 and 5,
            // and the one on 5 is gated over one beat instead of two.
            const double left = static_cast<double>(beats - j);
            const auto start = seconds_at(*clock, position);
            const auto end = seconds_at(
                *clock, position + cell.gate * std::min<double>(spacing, left) * beat_length);
            if (!start || !end) continue;
            const double from = std::max(*start, t);
            const double to = std::min(*end, v);
            if (to > from) cells.push_back(LaidCell{from, to, cell});
        }
    }
    return cells;
}

// Decides how many equal steps fill a chord. With a tempo it follows the steps per beat, with beat
// times it counts those inside the chord but not fewer than the figure has cells, and otherwise it
// uses the figure's length.
std::size_t note_count(const BassLineConfiguration& configuration, std::size_t shape_notes,
                       double t, double v, unsigned k) {
    std::size_t count = shape_notes;
    if (configuration.tempo_bpm) {
        const double rate = k * std::max<double>(*configuration.tempo_bpm, 1.0) / 60.0;
        // At 120 bpm with 2 steps per beat the rate is 4 per second, so 2 s give 8 steps and 2.1 s
        // give 8.4, rounded up to 9.
        const double x = rate * std::max(v - t, 0.01);
        // Rounding errors in the times grow with their size, so the tolerance does too, up to 0.01
        // of a step. Without it a chord meant to hold 8 steps could come out slightly longer and
        // get 9.
        const double tolerance =
            std::min(0.01, std::ldexp(1.0, -21) * rate *
                               std::max({std::fabs(t) + std::fabs(v), v - t, 0.01}));
        const double nearest = std::round(x);
        const double chosen = std::fabs(x - nearest) <= tolerance ? nearest : std::ceil(x);
        // The limit is applied before the cast, because converting a double too large for the
        // integer type is undefined.
        count = chosen >= 1e9 ? 1000000000 : static_cast<std::size_t>(std::max(chosen, 0.0));
    } else if (configuration.beat_times.size() >= 2) {
        const auto inside = std::count_if(
            configuration.beat_times.begin(), configuration.beat_times.end(),
            [&](float time) { return time >= t - 1e-6 && time < v - 1e-6; });
        count = std::max(shape_notes, static_cast<std::size_t>(inside));
    }
    // Resolution is held to 1..256 and caps the count in all three cases, so a chord gets from 1
    // to 256 steps.
    const std::size_t resolution =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(configuration.resolution, 1, 256));
    return std::max<std::size_t>(1, std::min(count, resolution));
}

// Pitch class and reference of a note kind; kind 6 repeats and never comes here.
std::pair<int, int> kind_class_and_reference(std::uint8_t kind, const harmony::ChordSymbol& chord,
                                             int reference) {
    const int root = chord.root;
    // In a slash chord the written bass replaces the root for kinds 0 and 2 only. C/E starts on E,
    // while its third, fifth and approach are still measured from C.
    const int target = chord.bass != harmony::kNoBass ? chord.bass : root;
    switch (kind) {
        case 1: {
            // Uses the chord's own fifth, altered or not, and a perfect one if it has none. The
            // second value is a pitch to aim near, counted from the previous note: from 31 a fifth
            // of 7 aims at 38.
            const int fifth = first_interval(chord, {6, 7, 8}).value_or(7);
            return {(root + fifth) % 12, reference + fifth};
        }
        case 2: return {target, reference + 12};
        case 3: {
            // A chord without a third uses its fourth or second instead, and a major third if it
            // has none of these.
            const int third =
                first_interval(chord, {3, 4}).value_or(first_interval(chord, {5, 2}).value_or(4));
            return {(root + third) % 12, reference + third};
        }
        case 4: return {(root + 2) % 12, reference + 2};
        // The class is a semitone below the chord's own root, not the next chord's;
        // correct_walking_approaches later aims such notes at the following root for the walking
        // jazz shape.
        case 5: return {(root + 11) % 12, reference + 2};
        default: return {target, reference};
    }
}

// Every place each pitch class sounds on the configured neck, listed once for a whole line
// instead of once per note.
class NeckPositions {
public:
    explicit NeckPositions(const BassLineConfiguration& configuration)
        : lowest_(fret::lowest_string_pitch(configuration.tuning).midi) {
        // The table depends on the tuning and highest fret, so it is valid only for the
        // configuration it was built from.
        for (std::uint8_t pc = 0; pc < 12; ++pc)
            by_class_[pc] = fret::fret_positions_for_pitch_class(configuration.tuning, pc,
                                                                 configuration.maximum_fret);
    }
    int lowest() const { return lowest_; }
    // `at` throws for a class of 12 or more; table_position sends those elsewhere first.
    std::span<const fret::FretPosition> of(std::uint8_t pitch_class) const {
        return by_class_.at(pitch_class);
    }

private:
    int lowest_;
    std::array<std::vector<fret::FretPosition>, 12> by_class_;
};

// Picks the position with the lowest cost: semitones from the reference plus 0.12 per fret, with a
// small charge per string if configured and 0.35 off for an open string. For the same pitch at the
// reference, fret 5 costs 0.6 and an open string -0.35, so the open string wins when allowed. Ties
// keep the first position listed, and no usable position gives an empty result.
std::optional<BassNotePosition> cheapest_position(std::span<const fret::FretPosition> positions,
                                                  int lowest,
                                                  const BassLineConfiguration& configuration,
                                                  std::optional<int> reference) {
    std::optional<fret::FretPosition> best;
    double best_cost = std::numeric_limits<double>::infinity();
    for (const fret::FretPosition& position : positions) {
        const bool open = position.fret == 0;
        if (open && !configuration.open_strings) continue;
        // Without a reference the distance is the height above the lowest string, which draws a
        // chord's first note to the bottom of the neck.
        const double distance = reference ? std::abs(position.pitch.midi - *reference)
                                          : static_cast<double>(position.pitch.midi - lowest);
        double cost = 0.12 * position.fret + distance;
        if (configuration.string_weight) cost += 0.08 * position.string;
        if (open) cost -= 0.35;
        if (cost < best_cost) {
            best_cost = cost;
            best = position;
        }
    }
    if (!best) return std::nullopt;
    return BassNotePosition{best->string, best->fret, best->pitch.midi};
}

// Pitch classes outside 0..=11 are looked up on the neck afresh, as the public lookup does.
std::optional<BassNotePosition> table_position(const NeckPositions& neck, std::uint8_t pitch_class,
                                               const BassLineConfiguration& configuration,
                                               std::optional<int> reference) {
    if (pitch_class >= 12) return bass_note_position(pitch_class, configuration, reference);
    return cheapest_position(neck.of(pitch_class), neck.lowest(), configuration, reference);
}

// Declared early because compose_line_section calls it ahead of its definition.
std::expected<void, BassLineError> append_line_section(
    const BassLineChord& chord, const BassLineConfiguration& configuration,
    const NeckPositions& neck, const std::optional<std::string>& section_label,
    std::uint8_t section_kind, std::vector<BassLineNote>& notes);

}  // namespace

// Groups the played chords by the section holding their start. Sections without a played chord are
// left out, and chords outside all sections go to the last segment's separate list. Each index
// must name a chord of the song.
std::vector<BassLineSegment> build_bass_line_segments(const sequencer::Song& song,
                                                      std::span<const std::size_t> played_chords) {
    std::vector<BassLineSegment> segments;
    std::vector<bool> taken(song.chords.size(), false);
    for (const sequencer::Section& section : song.sections) {
        BassLineSegment segment{section.label, {}, ticks_to_seconds(song, section.start_tick),
                                ticks_to_seconds(song, section.end_tick),
                                kSectionKinds[std::min<std::size_t>(section.section_class, 10)],
                                {}};
        for (std::size_t index : played_chords) {
            const std::uint64_t start = song.chords.at(index).start_tick;
            // The section's end is exclusive, so a chord starting on a boundary goes to the later
            // section. Where sections overlap, the first in song order keeps the chord.
            if (taken[index] || start < section.start_tick || start >= section.end_tick) continue;
            taken[index] = true;
            segment.chords.push_back(line_chord(song, index));
        }
        if (!segment.chords.empty()) segments.push_back(std::move(segment));
    }
    for (std::size_t index : played_chords) {
        if (taken[index]) continue;
        // With no section in use, a blank segment is made to hold the loose chords.
        if (segments.empty()) segments.emplace_back();
        segments.back().unsectioned_chords.push_back(line_chord(song, index));
    }
    return segments;
}

// Reads the neck on every call. NeckPositions with table_position ranks the same way and suits a
// whole line better.
std::optional<BassNotePosition> bass_note_position(std::uint8_t pitch_class,
                                                   const BassLineConfiguration& configuration,
                                                   std::optional<int> reference) {
    return cheapest_position(
        fret::fret_positions_for_pitch_class(configuration.tuning, pitch_class,
                                             configuration.maximum_fret),
        fret::lowest_string_pitch(configuration.tuning).midi, configuration, reference);
}

// Composes a single chord and builds the neck table just for it; compose_bass_lines shares one
// table across its chords.
std::expected<std::vector<BassLineNote>, BassLineError> compose_line_section(
    const BassLineChord& chord, const BassLineConfiguration& configuration,
    const std::optional<std::string>& section_label, std::uint8_t section_kind) {
    std::vector<BassLineNote> notes;
    auto ok = append_line_section(chord, configuration, NeckPositions(configuration),
                                  section_label, section_kind, notes);
    if (!ok) return std::unexpected(ok.error());
    return notes;
}

namespace {

// The chord's notes added to the end of `notes`; on an error `notes` is left as it was.
std::expected<void, BassLineError> append_line_section(
    const BassLineChord& chord, const BassLineConfiguration& configuration,
    const NeckPositions& neck, const std::optional<std::string>& section_label,
    std::uint8_t section_kind, std::vector<BassLineNote>& notes) {
    const double s = chord.start_seconds;
    const double e = chord.end_seconds;
    if (!std::isfinite(s) || !std::isfinite(e) || !std::isfinite(configuration.level))
        return std::unexpected(timing_error());
    // The walking composer gets a segment holding just this chord and no label, so the caller's
    // label and kind are written into its notes afterwards.
    if (configuration.pattern_code == kWalkingLineShape) {
        const BassLineSegment alone{{}, {chord}, chord.start_seconds, chord.end_seconds, 0, {}};
        auto walked = compose_jazz_walking_lines({&alone, 1}, configuration, 0);
        if (!walked) return std::unexpected(walked.error());
        for (BassLineNote& note : walked->notes) {
            note.section_label = section_label;
            note.section_kind = section_kind;
        }
        notes.insert(notes.end(), std::make_move_iterator(walked->notes.begin()),
                     std::make_move_iterator(walked->notes.end()));
        return {};
    }
    const auto& feel = configuration.groove_feel;
    // Written as a negated range, so a ratio that is not a number is refused as well.
    if (feel && feel->kind == rhythm::FeelKind::Swing &&
        !(feel->ratio >= 1.0f && feel->ratio <= 3.0f))
        return std::unexpected(timing_error());
    const auto parsed = harmony::parse_chord_symbol(chord.symbol);
    if (!parsed) return std::unexpected(bass_line_error_from(parsed.error()));

    // Gives a chord of no or negative length 10 ms: start 3 and end 2 become 2.0 to 2.01. The
    // division into steps below needs a positive length.
    const double t = std::fmin(s, e);
    const double v = std::fmax(t + 0.01, e);
    const unsigned k = std::max<unsigned>(configuration.steps_per_beat, 1);
    const std::span<const FigureCell> figure = figure_of(configuration.pattern_code);
    const std::size_t count = note_count(configuration, figure.size(), t, v, k);
    // The steps fill the chord whatever the count: 2 s over 8 steps is 0.25 s each, and if the
    // resolution caps the count at 4 they become 0.5 s.
    const double step = (v - t) / static_cast<double>(count);

    // The opening position is found before any note is added, so a bass that is not on the neck
    // fails with `notes` untouched.
    const int target_class = parsed->bass != harmony::kNoBass ? parsed->bass : parsed->root;
    const auto target = table_position(neck, static_cast<std::uint8_t>(target_class),
                                       configuration, std::nullopt);
    if (!target) return std::unexpected(make_bass_line_error(BassLineErrorKind::NoBassPosition));

    std::vector<LaidCell> cells;
    if (configuration.pattern_code == kTwoBeatShape) {
        cells = lay_two_beat(configuration, figure, s, e, t, v);
    } else {
        cells.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const FigureCell& cell = figure[i % figure.size()];
            const double start = t + static_cast<double>(i) * step;
            cells.push_back(LaidCell{start, std::min(v, start + step * cell.gate), cell});
        }
    }

    // With no tempo or beat times, a beat is taken as k steps: 0.25 s steps at 2 per beat give 60
    // / 0.5 = 120 bpm.
    const auto clock = feel ? feel_clock(configuration, 60.0 / (step * k)) : std::nullopt;
    const sequencer::TimeSignature meter{configuration.meter_numerator,
                                         configuration.meter_denominator};
    // Marks where this chord's notes begin. An error cuts the vector back to here, and a repeat
    // cell uses it to tell whether the chord has a note yet.
    const std::size_t first = notes.size();
    notes.reserve(first + cells.size());
    int reference = target->pitch;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        double start = cells[i].start;
        double end = cells[i].end;
        const FigureCell& cell = cells[i].cell;
        if (!feel) {
            // Plain swing delays every second note by a share of the step, 0.05 s for swing 0.2
            // and a 0.25 s step, but leaves it a quarter step before the chord end. With one step
            // per beat there is no off-beat to delay.
            if (i % 2 == 1 && configuration.swing > 0.0f && k != 1) {
                start = std::min(start + configuration.swing * step, v - 0.25 * step);
                end = std::min(v, start + step * cell.gate);
            }
            end = std::max(end, start + 0.01);
        } else if (k == 1) {
            end = std::max(end, start + 0.001);
        } else if (clock) {
            // Converts seconds to beats, applies the feel and converts back. If any of the three
            // fails the time stays as it was, so a note is not lost.
            const auto move = [&](double seconds) -> double {
                const auto beats = beats_at(*clock, seconds);
                if (!beats) return seconds;
                const auto felt = rhythm::apply_feel_to_beat(*feel, *beats, meter, false);
                if (!felt) return seconds;
                return seconds_at(*clock, *felt).value_or(seconds);
            };
            // The upper bounds are raised to the lower ones where needed, because std::clamp
            // requires them in order even for a very short chord.
            start = std::clamp(move(start), t, std::max(t, v - 0.001));
            end = std::clamp(move(end), start + 0.001, std::max(start + 0.001, v));
        }
        // The minimum lengths above can push an end past the chord, so it is cut here, and the
        // check that follows rejects a note left with no length.
        end = std::min(end, v);
        if (!std::isfinite(start) || !std::isfinite(end) || !(start < end)) {
            notes.resize(first);
            return std::unexpected(timing_error());
        }

        BassLineNote note;
        note.chord_id = chord.chord_id;
        note.section_label = section_label;
        note.section_kind = section_kind;
        note.start_seconds = static_cast<float>(start);
        note.end_seconds = static_cast<float>(end);
        note.level = cell.level;
        note.accent = cell.accent;
        // The kind is cast directly, so the numbers in the figures must match the values of
        // NoteRole.
        note.role = static_cast<NoteRole>(cell.kind);
        note.technique = cell.technique;
        // A repeat at the start of a chord takes the chord's own bass position, not the last note
        // of the chord before.
        if (cell.kind == 6) {
            note.position = notes.size() == first ? target : notes.back().position;
            note.tags.push_back(kRepeatedNoteTag);
        } else {
            const auto [pitch_class, wanted] = kind_class_and_reference(cell.kind, *parsed, reference);
            // The position can be empty; the note is still added, and the reference stays at the
            // last pitch that was found.
            note.position = table_position(neck, static_cast<std::uint8_t>(pitch_class),
                                           configuration, wanted);
        }
        if (note.position) reference = note.position->pitch;
        notes.push_back(std::move(note));
    }
    return {};
}

}  // namespace

std::expected<BassLine, BassLineError> compose_jazz_walking_lines(
    std::span<const BassLineSegment> segments, const BassLineConfiguration& configuration,
    std::uint64_t seed) {
    auto walked = walk_bass_line(segments, configuration, seed);
    if (!walked) return std::unexpected(walked.error());
    BassLine line{std::move(walked->notes), configuration, walked->end_seconds, walked->shape, {}};
    // A line without notes is returned with a message rather than as an error.
    if (line.notes.empty()) line.messages.emplace_back("bass line contains no events");
    return line;
}

std::expected<BassLine, BassLineError> compose_bass_lines(
    std::span<const BassLineSegment> segments, const BassLineConfiguration& configuration) {
    // Whole segments are handed over here, so the walking composer sees a chord together with its
    // neighbours; append_line_section would pass it one at a time.
    if (configuration.pattern_code == kWalkingLineShape)
        return compose_jazz_walking_lines(segments, configuration, 0);
    BassLine line;
    line.configuration = configuration;
    line.shape = configuration.pattern_code;
    // Sized up front: moving a long line's notes on every growth costs more than composing them.
    std::size_t expected = 0;
    const unsigned k = std::max<unsigned>(configuration.steps_per_beat, 1);
    const std::size_t shape_notes = figure_of(configuration.pattern_code).size();
    for (const BassLineSegment& segment : segments) {
        for (const auto* list : {&segment.chords, &segment.unsectioned_chords}) {
            for (const BassLineChord& chord : *list) {
                const double t = std::fmin(chord.start_seconds, chord.end_seconds);
                const double v = std::fmax(t + 0.01, chord.end_seconds);
                // Chords with unusable times are left out of the estimate only; composing them
                // below reports the error. The total only sizes the buffer, and the two-beat
                // figure may add a different number of notes.
                if (std::isfinite(t) && std::isfinite(v))
                    expected += note_count(configuration, shape_notes, t, v, k);
            }
        }
    }
    line.notes.reserve(expected);
    // A long chart's notes fill a large fresh buffer once, start to end.
    support::advise_huge_pages(line.notes.data(), line.notes.capacity() * sizeof(BassLineNote));
    const NeckPositions neck(configuration);
    // The line's end moves on only after a chord has been composed, and to the latest end so far,
    // as chords need not arrive in time order.
    const auto add = [&](const BassLineChord& chord, const std::optional<std::string>& label,
                         std::uint8_t kind) -> std::expected<void, BassLineError> {
        auto ok = append_line_section(chord, configuration, neck, label, kind, line.notes);
        if (!ok) return ok;
        line.end_seconds = std::max(line.end_seconds, chord.end_seconds);
        return {};
    };
    for (const BassLineSegment& segment : segments) {
        for (const BassLineChord& chord : segment.chords) {
            if (auto ok = add(chord, segment.section_label, segment.section_kind); !ok)
                return std::unexpected(ok.error());
        }
    }
    // Loose chords follow all the sectioned ones whatever their time, so the notes may be out of
    // order until the sort below, which keeps notes with equal starts in the order they were
    // added.
    for (const BassLineSegment& segment : segments) {
        for (const BassLineChord& chord : segment.unsectioned_chords) {
            if (auto ok = add(chord, std::nullopt, kUnsectionedKind); !ok)
                return std::unexpected(ok.error());
        }
    }
    // Every start is finite, so a line already in order (the usual chart) needs no sort.
    const auto earlier = [](const BassLineNote& a, const BassLineNote& b) {
        return a.start_seconds < b.start_seconds;
    };
    if (!std::is_sorted(line.notes.begin(), line.notes.end(), earlier))
        std::stable_sort(line.notes.begin(), line.notes.end(), earlier);
    // Has to follow the sort, because an approach is matched with the note right after it in time,
    // often the next chord's root.
    correct_walking_approaches(line.notes, configuration);
    if (line.notes.empty()) line.messages.emplace_back("bass line contains no events");
    return line;
}

// Replaces the pitch of an approach note followed by a root with a semitone neighbour of that
// root. Other pattern codes are left unchanged, and the notes must be in time order.
void correct_walking_approaches(std::vector<BassLineNote>& notes,
                                const BassLineConfiguration& configuration) {
    if (configuration.pattern_code != kWalkingJazzShape) return;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        BassLineNote& note = notes[i];
        const BassLineNote& next = notes[i + 1];
        if (note.role != NoteRole::Approach || next.role != NoteRole::Root || !next.position)
            continue;
        const float length = std::max(note.end_seconds - note.start_seconds, 0.01f);
        const float gap = next.start_seconds - note.end_seconds;
        // The root must follow closely: after a 0.2 s approach, a gap of up to 0.11 s counts.
        // Overlapping notes have a negative gap and pass.
        if (!(gap <= length * 0.5f + 0.01f)) continue;
        const int p = next.position->pitch;
        // The neighbour is chosen by closeness to the note before the approach; without one, the
        // root itself is the reference and both neighbours are equally near.
        const int reference = i > 0 && notes[i - 1].position ? notes[i - 1].position->pitch : p;
        std::vector<BassNotePosition> candidates;
        for (const int candidate : {p - 1, p + 1}) {
            const int pitch_class = ((candidate % 12) + 12) % 12;
            const auto position = bass_note_position(static_cast<std::uint8_t>(pitch_class),
                                                     configuration, candidate);
            // The lookup may return the same pitch class in another octave when the exact pitch is
            // not on the neck, and that would not be a semitone step, so it is dropped.
            if (position && position->pitch == candidate) candidates.push_back(*position);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](const BassNotePosition& a, const BassNotePosition& b) {
                             const int da = std::abs(a.pitch - reference);
                             const int db = std::abs(b.pitch - reference);
                             if (da != db) return da < db;
                             // On equal distance the neighbour below the root comes first. With a
                             // root at 36, a previous note at 40 picks 37, and one at 36 picks 35.
                             return a.pitch <= p && b.pitch > p;
                         });
        // If neither neighbour can be played, the approach keeps its position.
        if (!candidates.empty()) note.position = candidates.front();
    }
}

}  // namespace arranger
