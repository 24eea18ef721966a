/*
 * Reworks a finished bass line for styles with a phrase recipe. compose_bass_answer may first thin
 * the line, then recolours notes inside chords, adds or swaps in short answering notes, redirects
 * approach notes towards the following root, and for the walking recipes fits the whole line again
 * by voice leading. The steps share one event list that is expected in order of start tick, and
 * each reads the pitches and roles the step before left behind. Draws are keyed mostly to groups
 * of four bars, so a pattern recurs within its group.
 */
#include "arranger/accompaniment/phrase/answer.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/phrase/motif.hpp"
#include "arranger/bassline/voice_leading.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "bass_score/forward_events.hpp"
#include "catalog_composition/song_spans.hpp"
#include "harmony/chord.hpp"
#include "rhythm/humanize_hash.hpp"

namespace arranger {
namespace {

// Inclusive pitch range for chord-degree choices, approach notes and the walking refit.
constexpr int kLow = 28;
constexpr int kHigh = 55;
// Each kind of draw has its own salt, so that passing tones, answers and approaches do not move in
// step for the same seed and group.
constexpr std::uint64_t kPassingSalt = 1346982979;
constexpr std::uint64_t kAnswerSalt = 1212240461;
constexpr std::uint64_t kApproachSalt = 0x454e4449;  // "ENDI"

// Returns an index from 0 to k - 1; a draw of 0.6 over 4 gives 2.
std::uint64_t pick(std::uint64_t k, std::uint64_t seed, std::uint64_t group, std::uint64_t salt) {
    return static_cast<std::uint64_t>(static_cast<double>(k) *
                                      rhythm::seeded_unit(seed, group, salt));
}

// True for the third and fourth bar of each group of four, which is where the patterns change
// shape.
bool bit1(std::uint64_t bar_index) { return (bar_index & 2) != 0; }

// Ticks per quarter and per bar. Both serve as divisors throughout, so neither may be zero.
struct Clock {
    std::uint64_t tpq;
    std::uint64_t bar;
};

bool at_chord_start(const detail::SongSpans& spans, const BassEvent& e) {
    const sequencer::Chord* chord = spans.chords.holding(e.start_tick);
    return chord != nullptr && chord->start_tick == e.start_tick;
}

// Notes at a chord start always stay, so the harmony keeps its bass.
void thin(std::uint8_t recipe, const sequencer::Song& song, const detail::SongSpans& spans,
          Clock c, std::vector<BassEvent>& events) {
    const std::uint64_t last_half = c.bar > c.tpq / 2 ? c.bar - c.tpq / 2 : 0;
    std::erase_if(events, [&](const BassEvent& e) {
        if (at_chord_start(spans, e)) return false;
        // Recipe 3 keeps quarter onsets and whatever falls in the last eighth of the bar, from
        // tick 1680 of a 1920-tick bar, so pickups into the next bar remain.
        if (recipe == 3) return e.start_tick % c.tpq != 0 && e.start_tick % c.bar < last_half;
        // The other recipes keep only onsets on a half-note grid. It is counted from the start of
        // the song, so in 3/4 it shifts against the bar lines.
        return e.start_tick % (2 * c.tpq) != 0;
    });
    for (std::size_t i = 0; i < events.size(); ++i) {
        BassEvent& e = events[i];
        // Removing notes leaves gaps, so each length is worked out again up to the next onset or
        // the chord end, whichever is first. A 960-tick gap gives 864, leaving a little air.
        std::uint64_t end = i + 1 < events.size() ? events[i + 1].start_tick : song.length_ticks;
        if (const sequencer::Chord* chord = spans.chords.holding(e.start_tick))
            end = std::min(end, detail::span_end(*chord));
        const std::uint64_t span = end > e.start_tick ? end - e.start_tick : 0;
        e.length = std::max<std::uint64_t>(span * 9 / 10, 1);
    }
}

void passing_tones(std::uint8_t recipe, std::uint64_t seed, const detail::SongSpans& spans,
                   Clock c, std::vector<BassEvent>& events) {
    if (events.empty()) return;
    // The reference is the last pitch sounded; 36 stands in when the first event has none.
    int reference = events.front().pitch.value_or(36);
    const bool walking_recipe = recipe == 11 || recipe == 12 || recipe == 13;
    for (BassEvent& e : events) {
        // Skipped events do not move the reference either.
        if (!e.pitch || e.role == NoteRole::GhostNote) continue;
        const sequencer::Chord* chord = spans.chords.holding(e.start_tick);
        if (chord == nullptr) continue;
        const bool off_quarter = e.start_tick % c.tpq != 0;
        bool left_alone = false;
        if (chord->start_tick != e.start_tick) {
            // Approach notes belong to the next chord and are kept. Recipes that do not walk also
            // keep their notes on the quarters, so only off-beat ones change.
            if (e.role == NoteRole::Approach) left_alone = true;
            else if (!walking_recipe && !off_quarter) left_alone = true;
            if (!left_alone) {
                const std::uint64_t index = e.start_tick / c.bar;
                const std::uint64_t u = 8 * (e.start_tick % c.bar) / c.bar;
                // Divides the bar into eight slots and mirrors them in the second half of the
                // group: a note in slot 1 of bar 1 uses the draw of slot 6 when it returns in bar
                // 3.
                const std::uint64_t slot = bit1(index) ? 7 - u : u;
                const std::uint64_t degree =
                    pick(4, seed, index / 4, rhythm::rotated_tag(slot + kPassingSalt));
                const auto candidate =
                    nearest_chord_degree_pitch(chord->symbol, reference, degree, kLow, kHigh);
                // Leaps over a fifth are refused, and the note then keeps its pitch and role.
                if (candidate && std::abs(*candidate - reference) <= 7) {
                    e.pitch = candidate;
                    e.role = NoteRole::PassingTone;
                }
            }
        }
        // Also applies to off-quarter notes at a chord start. The test uses the pitch just chosen,
        // and the result can reach 60, so kHigh does not bound these notes.
        if (!left_alone && recipe == 7 && *e.pitch <= 48 && off_quarter) {
            e.pitch = static_cast<std::uint8_t>(*e.pitch + 12);
            e.role = NoteRole::Octave;
        }
        // Follows the final pitch, so after an octave lift the next choice is measured from the
        // higher note.
        reference = *e.pitch;
    }
}

void answer_notes(const sequencer::Song& song, const style::StyleEngine& engine,
                  const GenerationOptions& options, const detail::SongSpans& spans, Clock c,
                  std::vector<BassEvent>& events) {
    const std::uint64_t bars = (song.length_ticks + c.bar - 1) / c.bar;
    const std::uint64_t seed = options.seed;
    const std::uint64_t tolerance = c.tpq / 16;
    // At most two answers per bar are added, which is the second argument.
    detail::ForwardEvents live(events, 2 * bars);
    for (std::uint64_t b = 0; b < bars; ++b) {
        // The sparsest density answers only in odd bars, once; otherwise each bar gets two tries.
        const int answers = options.bass_density == 0 ? (b % 2 == 1 ? 1 : 0) : 2;
        const std::uint64_t group = b / 4;
        const std::uint64_t bar_start = b * c.bar;
        for (int i = 0; i < answers; ++i) {
            // Bars 0 and 1 of a group share their positions, and so do bars 2 and 3.
            const std::uint8_t m =
                motif_sixteenth(seed, group, static_cast<std::uint8_t>(i), bit1(b));
            // A motif value of 6 in a 1920-tick bar means 720 ticks in, before the style's feel
            // moves it. A tick moved out of its bar is dropped below.
            const std::uint64_t tick =
                apply_style_feel_to_tick(song, engine, bar_start + m * c.bar / 16);
            if (tick >= song.length_ticks || tick >= bar_start + c.bar) continue;
            const sequencer::Chord* chord = spans.chords.holding(tick);
            if (chord == nullptr) continue;
            std::vector<BassEvent>& front = live.through(tick + tolerance);
            const BassEvent* source = nullptr;
            // Walks back to the latest sounding note of the same chord, including one on the tick
            // itself. Without one there is nothing to answer. Decrementing inside the test lets
            // the unsigned index reach 0 without wrapping.
            for (std::size_t j = first_bass_event_from(front, tick + 1); j-- > 0;) {
                const BassEvent& e = front[j];
                if (e.pitch && e.role != NoteRole::GhostNote && e.chord_label &&
                    *e.chord_label == chord->id) {
                    source = &e;
                    break;
                }
            }
            if (source == nullptr) continue;
            const std::size_t near =
                first_bass_event_from(front, tick > tolerance ? tick - tolerance : 0);
            // The list in front is taken to end at tick plus tolerance, so whatever is found lies
            // close enough to clash.
            const bool occupied = near < front.size();
            // Notes on a quarter and ghost notes hold their place, and the answer is given up.
            if (occupied && (front[near].start_tick % c.tpq == 0 ||
                             front[near].role == NoteRole::GhostNote))
                continue;
            // The bar is not part of the draw, so an answer repeats its degree through the four
            // bars of a group.
            const std::uint64_t degree =
                pick(4, seed, group, rhythm::rotated_tag(static_cast<std::uint64_t>(i) + kAnswerSalt));
            const auto pitch = nearest_chord_degree_pitch(chord->symbol, *source->pitch, degree,
                                                          kLow, kHigh);
            if (!pitch) continue;
            // Copied before the list changes: source points into it and would be overwritten or
            // left dangling. The copy also brings the chord label along.
            BassEvent answer = *source;
            answer.pitch = pitch;
            answer.required = false;
            answer.role = NoteRole::PassingTone;
            answer.technique = BassTechnique::Finger;
            // The answer is softer than its source, 82 for 100.
            answer.velocity = static_cast<std::uint8_t>(std::clamp<long long>(
                detail::round_half_away(source->velocity * 0.82), 1, 127));
            if (occupied) {
                // A nearby off-beat note is replaced rather than doubled, so the rhythm of the
                // line does not change.
                answer.start_tick = front[near].start_tick;
                answer.length = front[near].length;
                front[near] = std::move(answer);
                reorder_bass_event(front, near);
                continue;
            }
            const std::uint64_t end = live.next_onset_after(tick, detail::span_end(*chord));
            // A gap of a single tick is too small for a note.
            if (tick + 1 >= end) continue;
            answer.start_tick = tick;
            // Fills three quarters of the gap, 180 of 240 ticks.
            answer.length = std::max<std::uint64_t>(3 * (end - tick) / 4, 1);
            insert_bass_event(front, std::move(answer));
        }
    }
}

void retarget_approaches(std::uint64_t seed, Clock c, std::vector<BassEvent>& events) {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        BassEvent& e = events[i];
        const BassEvent& next = events[i + 1];
        // Only an approach directly followed by a pitched root is touched, since that root is the
        // target.
        if (e.role != NoteRole::Approach || next.role != NoteRole::Root || !next.pitch) continue;
        const int target = *next.pitch;
        const int reference = i > 0 && events[i - 1].pitch ? *events[i - 1].pitch : target;
        std::vector<int> candidates;
        for (int offset : {-2, -1, 1, 2}) {
            const int p = target + offset;
            // Candidates lie one or two semitones from the target, inside the range and at most 7
            // from the previous note. If none fits, the approach stays as it was.
            if (p >= kLow && p <= kHigh && std::abs(p - reference) < 8) candidates.push_back(p);
        }
        if (candidates.empty()) continue;
        // Nearest to the previous note first, ties keeping the lower pitch first. For target 40
        // after 43 the order is 42, 41, 39, 38, and the draw takes one of the first three.
        std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
            return std::abs(a - reference) < std::abs(b - reference);
        });
        const std::uint64_t group = e.start_tick / c.bar / 4;
        const std::uint64_t salt = rhythm::rotated_tag((e.start_tick / c.tpq) ^ kApproachSalt);
        const std::uint64_t choice =
            pick(std::min<std::uint64_t>(candidates.size(), 3), seed, group, salt);
        e.pitch = static_cast<std::uint8_t>(candidates[choice]);
    }
}

// Keeps roles and timing and changes pitches only. A line with any unpitched event is left as it
// is, because the voice leading needs a pitch for each note.
std::expected<void, BassLineError> refit_walking(const detail::SongSpans& spans,
                                                 std::vector<BassEvent>& events) {
    if (!std::all_of(events.begin(), events.end(), [](const BassEvent& e) { return e.pitch.has_value(); }))
        return {};
    std::vector<std::uint8_t> pitches;
    std::vector<PitchClassSet> allowed;
    // std::vector<bool> has no contiguous storage to view as a span.
    const auto approach = std::make_unique<bool[]>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const BassEvent& e = events[i];
        pitches.push_back(*e.pitch);
        // By default a note may change octave but not pitch class: pitch 40 sets bit 4. This also
        // covers chords whose symbol does not parse.
        PitchClassSet set = static_cast<PitchClassSet>(1u << (*e.pitch % 12));
        const sequencer::Chord* chord = spans.chords.holding(e.start_tick);
        // Notes that are neither roots nor at a chord start may move to any tone of their chord.
        if (e.role != NoteRole::Root && chord != nullptr && chord->start_tick != e.start_tick) {
            if (const auto parsed = harmony::parse_chord_symbol(chord->symbol)) {
                set = 0;
                for (harmony::PitchClass pc : harmony::chord_pitch_classes(*parsed))
                    set = static_cast<PitchClassSet>(set | (1u << pc));
            }
        }
        allowed.push_back(set);
        approach[i] = e.role == NoteRole::Approach && i + 1 < events.size() &&
                      events[i + 1].role == NoteRole::Root;
    }
    auto fitted = voice_lead_bass_line(
        pitches, allowed, std::span<const bool>(approach.get(), events.size()), kLow, kHigh);
    // Returns before any pitch is written here, though the earlier steps have already altered the
    // events.
    if (!fitted) return std::unexpected(fitted.error());
    for (std::size_t i = 0; i < events.size(); ++i) events[i].pitch = (*fitted)[i];
    return {};
}

}  // namespace

std::optional<std::uint8_t> nearest_chord_degree_pitch(std::string_view symbol, int reference,
                                                       std::uint64_t degree, int low, int high) {
    const auto parsed = harmony::parse_chord_symbol(symbol);
    if (!parsed || parsed->intervals.empty()) return std::nullopt;
    // Degrees wrap around the chord: degree 3 of a three-note chord is its first interval again.
    const int interval = parsed->intervals[degree % parsed->intervals.size()];
    const int pitch_class = (parsed->root + interval) % 12;
    std::optional<std::uint8_t> best;
    for (int p = std::max(low, 0); p <= std::min(high, 127); ++p) {
        if (p % 12 != pitch_class) continue;
        // The strict comparison lets the lower pitch win a tie. For pitch class 7 near 36, 31 is 5
        // away and beats 43 at 7. The result stays empty when the range holds no such pitch.
        if (!best || std::abs(p - reference) < std::abs(*best - reference))
            best = static_cast<std::uint8_t>(p);
    }
    return best;
}

std::expected<void, BassLineError> compose_bass_answer(const sequencer::Song& song,
                                                       const style::StyleEngine& engine,
                                                       const GenerationOptions& options,
                                                       std::vector<BassEvent>& events) {
    const std::uint8_t recipe = style::phrase_recipe_index(engine);
    // Without a phrase recipe the events are left untouched and the call succeeds.
    if (recipe == style::kNoPhraseRecipe) return {};
    const auto ts = song.time_signature;
    const Clock c{song.ticks_per_quarter,
                  std::uint64_t{ts.numerator} * song.ticks_per_quarter * 4 / ts.denominator};
    const detail::SongSpans spans(song);
    // Thinning has to come first, as it would otherwise remove the answers added later.
    if (recipe == 3 || recipe == 6 || recipe == 9) thin(recipe, song, spans, c, events);
    passing_tones(recipe, options.seed, spans, c, events);
    answer_notes(song, engine, options, spans, c, events);
    // Runs after the answers, because an inserted note can change which event precedes an approach
    // or follows it.
    retarget_approaches(options.seed, c, events);
    if (recipe == 11 || recipe == 12 || recipe == 13) return refit_walking(spans, events);
    return {};
}

}  // namespace arranger
