/*
 * Keeps a bass line in order and turns a written one into its performed form. Ordering is by start
 * tick, then pitch, and the insert, reorder and search helpers depend on it. Finishing a catalog
 * line moves onsets and velocities, limits lengths to the chord, restores the order and trims
 * overlaps, then runs the playability pass and closes the gaps after legato and sustained notes.
 * These steps compare neighbouring events, so a change that moves a start must be followed by
 * ordering.
 */
#include "arranger/accompaniment/generate/bass_score.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger/accompaniment/generate/catalog_composition/bass.hpp"
#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/accompaniment/performance/embellish.hpp"
#include "arranger/accompaniment/playability/enforcement.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "catalog_composition/song_spans.hpp"
#include "performance/onset_window.hpp"
#include "rhythm/humanize.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/huge_pages.hpp"

namespace arranger {
namespace {

constexpr std::uint64_t kBassTag = rhythm::stream_tag("BASS");
constexpr std::uint8_t kJazzWalkingFeel = 7;
constexpr std::uint8_t kMaxVelocityVariation = 64;
constexpr std::uint16_t kCatalogRecoveryMs = 30;
constexpr std::uint8_t kCatalogMaximumLeap = 12;

// An event without a pitch compares as pitch 0. Sorting, inserting and reordering must share this
// comparison, or their binary searches would miss.
bool bass_event_before(const BassEvent& a, const BassEvent& b) {
    if (a.start_tick != b.start_tick) return a.start_tick < b.start_tick;
    return a.pitch.value_or(0) < b.pitch.value_or(0);
}

bool is_catalog_style(const style::StyleEngine& engine) {
    return style::catalog_recipe_index(engine) < style::kNoBuiltinStyle;
}

// A tick that no chord holds is limited by the song end instead.
std::uint64_t chord_end_at(const sequencer::Song& song, const detail::SongSpans& spans,
                           std::uint64_t tick) {
    const auto* chord = spans.chords.holding(tick);
    return chord != nullptr ? detail::span_end(*chord) : song.length_ticks;
}

// Needs ordered events, as it compares direct neighbours only. A note at 0 with length 500 before
// one at 480 is cut to 480; two notes on the same tick leave the first with length 1. Ghost notes
// are not cut and do not cut others.
void trim_overlaps(std::vector<BassEvent>& events) {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        BassEvent& e = events[i];
        const BassEvent& next = events[i + 1];
        if (e.role == NoteRole::GhostNote || next.role == NoteRole::GhostNote) continue;
        if (next.start_tick < e.start_tick + e.length)
            e.length = std::max<std::uint64_t>(1, next.start_tick - e.start_tick);
    }
}

}  // namespace

void order_bass_events(std::vector<BassEvent>& events) {
    // Most passes leave the line in order; the check costs far less than a sort.
    if (std::is_sorted(events.begin(), events.end(), bass_event_before)) return;
    // Sorting small keys and then moving each record once beats a merge sort moving whole
    // records on every pass; the index makes every key distinct, so ties keep their order.
    struct Key {
        std::uint64_t tick;
        std::uint64_t pitch;
        std::size_t index;
        bool operator<(const Key& o) const {
            if (tick != o.tick) return tick < o.tick;
            if (pitch != o.pitch) return pitch < o.pitch;
            return index < o.index;
        }
    };
    std::vector<Key> keys;
    keys.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        keys.push_back({events[i].start_tick, events[i].pitch.value_or(0), i});
    std::sort(keys.begin(), keys.end());
    std::vector<BassEvent> ordered;
    ordered.reserve(events.size());
    support::advise_huge_pages(ordered.data(), ordered.capacity() * sizeof(BassEvent));
    // Moving from `events` in key order leaves its records hollow, so the whole vector is replaced
    // right after.
    for (const Key& key : keys) ordered.push_back(std::move(events[key.index]));
    events = std::move(ordered);
}

// Needs an ordered line. The event goes after those with the same tick and pitch, and the returned
// index is its new place; later indices shift by one.
std::size_t insert_bass_event(std::vector<BassEvent>& events, BassEvent event) {
    const auto at = std::upper_bound(events.begin(), events.end(), event, bass_event_before);
    return static_cast<std::size_t>(events.insert(at, std::move(event)) - events.begin());
}

// Only the event at `index` may be out of place; the others must already be in order for the
// search to work.
void reorder_bass_event(std::vector<BassEvent>& events, std::size_t index) {
    BassEvent event = std::move(events[index]);
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(index));
    // A stable re-order keeps the event's place among the events it ties with.
    const auto [low, high] = std::equal_range(events.begin(), events.end(), event, bass_event_before);
    // With ties at positions 3 to 7 an event from index 5 stays at 5; with ties at 2 to 4 it moves
    // only as far as 4.
    const auto at = std::clamp(events.begin() + static_cast<std::ptrdiff_t>(index), low, high);
    events.insert(at, std::move(event));
}

// Returns events.size() when nothing starts at or after the tick, so callers check the index
// before reading.
std::size_t first_bass_event_from(const std::vector<BassEvent>& events, std::uint64_t tick) {
    return static_cast<std::size_t>(
        std::partition_point(events.begin(), events.end(),
                             [&](const BassEvent& e) { return e.start_tick < tick; }) -
        events.begin());
}

// Only a strictly nearer candidate replaces the best, so list order settles ties. Empty candidates
// are skipped, and a list with none filled gives an empty result.
std::optional<std::uint8_t> nearest_pitch_candidate(
    int reference, std::span<const std::optional<std::uint8_t>> candidates) {
    std::optional<std::uint8_t> best;
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        if (!best || std::abs(*candidate - reference) < std::abs(*best - reference)) best = candidate;
    }
    return best;
}

std::expected<std::vector<BassEvent>, GenerationError> compose_catalog_bass_score(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options) {
    const auto clock = build_catalog_clock(song);
    // A song the clock cannot be built for is reported as invalid options, before any composing.
    if (!clock) return std::unexpected(invalid_generation_options(clock.error()));
    return compose_catalog_bass_line(song, engine, options, *clock);
}

void place_bass_events(const sequencer::Song& song, const style::StyleEngine& engine,
                       const GenerationOptions& options, std::vector<BassEvent>& events,
                       const CatalogClock* policy_clock) {
    const rhythm::Humanize humanizer = performance_humanizer(song, engine, options);
    const detail::SongSpans spans(song);
    const std::uint8_t cap = std::min(engine.bass_velocity_variation, kMaxVelocityVariation);
    for (BassEvent& e : events) {
        // The chord and the velocity variation are looked up by the written tick. Using the moved
        // one could pick the previous chord for a note pushed early across a chord change and cut
        // it to almost nothing.
        const std::uint64_t written = e.start_tick;
        e.start_tick = policy_clock != nullptr
                           ? humanize_catalog_tick(*policy_clock, song, humanizer, written)
                           : detail::humanize_onset_in(song, spans, humanizer, written);
        const std::uint64_t end = chord_end_at(song, spans, written);
        // A start moved to or past the chord end leaves no room: a note moved to 1930 with a chord
        // ending at 1920 gets room 0 and then length 1, instead of a wrapped difference.
        const std::uint64_t room = end > e.start_tick ? end - e.start_tick : 0;
        e.length = std::max<std::uint64_t>(1, std::min(e.length, room));
        const std::uint64_t tag = e.pitch ? (*e.pitch ^ kBassTag) : kBassTag;
        const bool soft = e.role == NoteRole::GhostNote || e.technique == BassTechnique::Ghost;
        e.velocity = rhythm::humanize_velocity(humanizer, e.velocity, cap, written, tag, soft);
    }
    // Moved onsets can change places with their neighbours, so ordering has to come before the
    // trimming below.
    order_bass_events(events);
    const bool catalog = policy_clock != nullptr || is_catalog_style(engine);
    // Lines that are not from the catalog, have no phrase recipe and do not use this walking feel
    // may keep overlapping notes.
    if (!catalog && style::phrase_recipe_index(engine) == style::kNoPhraseRecipe &&
        engine.bass_feel != kJazzWalkingFeel)
        return;
    trim_overlaps(events);
    if (catalog) connect_bass_tails(song, options, events);
}

// Lengthens legato and sustained notes until just before the next note. Needs ordered events; the
// last note has no successor and stays as it is.
void connect_bass_tails(const sequencer::Song& song, const GenerationOptions& options,
                        std::vector<BassEvent>& events) {
    const detail::SongSpans spans(song);
    const double intensity = options.intensity;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        BassEvent& e = events[i];
        const BassEvent& next = events[i + 1];
        if (!e.pitch || !next.pitch || next.role == NoteRole::GhostNote) continue;
        std::uint64_t span_end = chord_end_at(song, spans, e.start_tick);
        const auto* section = spans.sections.holding(e.start_tick);
        span_end = std::min(span_end, section != nullptr ? section->end_tick : song.length_ticks);
        // Leaves a note alone when its chord or section ends before the next note. A next note
        // exactly on that end still counts as connected.
        if (span_end < next.start_tick) continue;
        double base = 0;
        if (e.technique == BassTechnique::Legato) base = 8;
        else if (e.technique == BassTechnique::Sustain) base = 4;
        else continue;
        if (e.start_tick >= next.start_tick) continue;
        // Legato aims for an 8 ms gap and sustain for 4 ms, plus up to 4 ms as intensity falls.
        // Legato at intensity 0.5 gives 10 ms, which at 120 bpm and 480 ticks per quarter is 9.6,
        // rounded to 10 ticks.
        const double gap_ms = base + 4 * (1 - intensity);
        const std::uint64_t gap = static_cast<std::uint64_t>(std::max<long long>(
            1, detail::round_half_away(gap_ms * song.tempo_bpm * song.ticks_per_quarter / 60000)));
        // The comparison avoids an unsigned wrap when the gap is larger than the next start, and
        // the target stays at least one tick after the note's own start.
        const std::uint64_t target =
            std::max(next.start_tick > gap ? next.start_tick - gap : 0, e.start_tick + 1);
        // Takes the later of the current end and the target, but not beyond the next start. A note
        // from 480 to 780 before one at 960 with a gap of 10 ends at 950, while one reaching past
        // 960 is cut there.
        const std::uint64_t end = std::min(next.start_tick, std::max(e.start_tick + e.length, target));
        e.length = end - e.start_tick;
    }
}

namespace {

// `SongInput` is a Song, validated by the playability pass, or a ValidatedSong.
template <typename SongInput>
std::expected<std::vector<BassEvent>, GenerationError> finish_catalog_bass(
    const SongInput& input, const style::StyleEngine& engine, const GenerationOptions& options,
    float planning_tempo, std::vector<BassEvent> events) {
    const sequencer::Song& song = sequencer::song_of(input);
    place_bass_events(song, engine, options, events);
    auto enforced = enforce_bass_playability(kCatalogRecoveryMs, kCatalogMaximumLeap, input, events,
                                             planning_tempo);
    if (!enforced) return std::unexpected(enforced.error());
    // Closes the gaps once more, so the tails are measured on the line as it stands after the
    // playability pass.
    connect_bass_tails(song, options, events);
    return events;
}

}  // namespace

std::expected<std::vector<BassEvent>, GenerationError> finish_catalog_bass_score(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, float planning_tempo, std::vector<BassEvent> events) {
    return finish_catalog_bass(song, engine, options, planning_tempo, std::move(events));
}

std::expected<std::vector<BassEvent>, GenerationError> finish_catalog_bass_score(
    const sequencer::ValidatedSong& song, const style::StyleEngine& engine,
    const GenerationOptions& options, float planning_tempo, std::vector<BassEvent> events) {
    return finish_catalog_bass(song, engine, options, planning_tempo, std::move(events));
}

}  // namespace arranger
