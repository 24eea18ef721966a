/*
 * Composes a song's drum events and gives them human timing and velocity. Built-in styles start
 * from a catalog score, other styles from a generated groove; both then receive fills, are
 * humanized and are sorted again. Built-in styles finish with a cleanup of colliding hits and a
 * playability pass, which needs the final onsets. The two public compose overloads share one
 * template, and chart drums reuse its per-event humanizing with onsets taken from a catalog clock.
 */
#include "arranger/accompaniment/performance/drum_performance.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/performance/embellish.hpp"
#include "arranger/accompaniment/performance/fills.hpp"
#include "arranger/accompaniment/phrase/motif.hpp"
#include "arranger/accompaniment/playability/enforcement.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "drum_voicing.hpp"
#include "performance/onset_window.hpp"
#include "rhythm/humanize_hash.hpp"

namespace arranger {
namespace {

using Unexpected = std::unexpected<GenerationError>;

// Low density halves the style's subdivision, medium keeps it and anything higher doubles it up to
// 8, never going below 1. A subdivision of 4 becomes 2, 4 or 8; a subdivision of 3 becomes 1, 3 or
// 6, because the halving drops the remainder.
std::uint8_t groove_subdivisions(std::uint8_t s, std::uint8_t density) {
    switch (density) {
        case 0: return s / 2 >= 2 ? s / 2 : 1;
        case 1: return s >= 2 ? s : 1;
        default: return s == 0 ? 1 : static_cast<std::uint8_t>(std::min(2 * s, 8));
    }
}

// Length and velocity jitter after the onset has moved; `new_tick` is already placed.
void humanize_event(DrumEvent& e, std::uint64_t new_tick, const sequencer::Song& song,
                    const detail::SongSpans& spans, const rhythm::Humanize& humanizer,
                    const style::StyleEngine& engine) {
    // The section lookup and the velocity variation both use the original tick, so e.tick is
    // replaced only at the end. Writing it earlier could place a fill in a neighbouring section
    // and change its velocity.
    const std::uint64_t t = e.tick;
    std::uint64_t end = song.length_ticks;
    // A fill must stop at the end of its own section, while other hits may ring until the song
    // ends.
    if (e.fill)
        if (const auto* section = spans.sections.holding(t)) end = section->end_tick;
    // Testing end against new_tick first keeps the unsigned subtraction from wrapping when the
    // onset has moved to or past the limit; such a hit gets length 1. With an end of 1920, a new
    // tick of 1900 and a length of 48, the result is 20.
    e.length = std::max<std::uint64_t>(1, std::min(end > new_tick ? end - new_tick : 0, e.length));
    e.velocity = rhythm::humanize_velocity(humanizer, e.velocity, engine.drum_velocity_variation, t,
                                           drum_velocity_tag(e.piece),
                                           e.articulation == kGhostArticulation);
    e.tick = new_tick;
}

// The sort is stable, so hits of the same piece on the same tick keep the order in which they were
// written.
void order_by_tick_and_piece(std::vector<DrumEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const DrumEvent& a, const DrumEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.piece < b.piece;
    });
}

std::expected<std::vector<DrumEvent>, GenerationError> custom_style_drums(
    const sequencer::Song& song, std::span<const std::size_t> supported,
    const style::StyleEngine& engine, const GenerationOptions& options) {
    const ChordMeasures measures = measure_chords_by_section(song, supported);
    const std::vector<TimelineSection> timeline = section_timeline(song, measures);
    auto groove =
        generate_groove(timeline, measures.rest, custom_groove_request(song, engine, options));
    if (!groove) return Unexpected(generation_error_from(groove.error()));
    std::vector<DrumEvent> events = groove_hits_to_events(song, engine, options, groove->hits);
    // Embellishment is left to styles without a phrase recipe, while the motif is applied in
    // either case and sees the embellished events.
    if (style::phrase_recipe_index(engine) == style::kNoPhraseRecipe)
        events = embellish_drums(song, engine, options, std::move(events));
    apply_drum_motif(song, engine, options, events);
    return events;
}

}  // namespace

// Mixing the piece's General MIDI note into the tag gives pieces with different notes separate
// velocity variation, even on the same tick.
std::uint64_t drum_velocity_tag(sequencer::DrumPiece piece) {
    return rhythm::stream_tag("DRUM") ^ sequencer::general_midi_drum_note(piece, 0);
}

// Starts from the defaults of the style's groove and fits song, style and density settings into
// bounded ranges, so odd time signatures or style values still give a usable request.
GrooveRequest custom_groove_request(const sequencer::Song& song, const style::StyleEngine& engine,
                                    const GenerationOptions& options) {
    static constexpr std::array<float, 3> kDensityScale{0.45f, 1.0f, 1.35f};
    GrooveRequest request = groove_request_for(engine.drum_groove);
    const std::uint8_t numerator = song.time_signature.numerator;
    const std::uint8_t denominator = song.time_signature.denominator;
    request.tempo = song.tempo_bpm;
    request.beats_per_bar = numerator == 0 ? 1 : std::min<std::uint8_t>(numerator, 32);
    // Only powers of two up to 32 count as beat units: 8 stays 8, while 6 or 0 falls back to 4.
    request.beat_unit =
        denominator >= 1 && denominator <= 32 && std::has_single_bit(denominator) ? denominator : 4;
    request.subdivisions = groove_subdivisions(engine.drum_subdivision, options.drums_density);
    request.swing = std::clamp(engine.swing, 0.0f, 0.45f);
    request.feel = engine.groove_feel;
    request.level = std::clamp(request.level * engine.drum_intensity, 0.0f, 1.25f);
    // Densities above 2 use the last scale, matching the default case in groove_subdivisions. A
    // groove density of 0.7 at the highest setting would reach 0.945 and is held at 0.85.
    request.density = std::clamp(
        request.density * kDensityScale[std::min<std::size_t>(options.drums_density, 2)], 0.0f,
        0.85f);
    return request;
}

std::vector<DrumEvent> groove_hits_to_events(const sequencer::Song& song,
                                             const style::StyleEngine& engine,
                                             const GenerationOptions& options,
                                             std::span<const GrooveHit> hits) {
    const detail::SongSpans spans(song);
    const DrumGrooveFactors factors = drum_groove_factors(engine.drum_groove);
    const std::uint64_t song_end = song.length_ticks;
    std::vector<DrumEvent> events;
    events.reserve(hits.size());
    for (const GrooveHit& hit : hits) {
        // Keeps the onset on the song's last tick at the latest and the end at least one tick
        // after it. In a song of 3840 ticks, a hit that falls on 3840 moves to 3839 and ends at
        // 3840.
        const std::uint64_t m = std::min(song_end - 1, seconds_to_tick(song, hit.start_seconds));
        const std::uint64_t end = std::min(song_end, std::max(seconds_to_tick(song, hit.end_seconds), m + 1));
        DrumEvent event;
        if (const auto* chord = spans.chords.holding(m)) event.chord_id = chord->id;
        // The role has to be set before the velocity is computed below, since it scales the level.
        // A hit outside every section keeps the event's default id and role.
        if (const auto* section = spans.sections.holding(m)) {
            event.section_id = section->id;
            event.section_role = section->section_class;
        }
        event.tick = m;
        // Lower intensity shortens hits: with a length factor of 0.5 and intensity 0.6, 100 ticks
        // become 80. The second argument caps the result at what is left of the song.
        event.length = detail::drum_hit_length(end - m, std::max<std::uint64_t>(song_end - m, 1),
                                               options.intensity, factors);
        // Above intensity 0.5, accents grow and plain hits shrink by half as much, which widens
        // the contrast. With a dynamics factor of 0.4 and intensity 1, the two multipliers are 1.2
        // and 0.9.
        event.velocity = detail::drum_hit_velocity(hit.level, event.section_role, hit.accent,
                                                   options.intensity, factors);
        event.accent = hit.accent;
        event.fill = false;
        event.articulation = hit.articulation;
        event.piece = hit.piece;
        events.push_back(std::move(event));
    }
    return events;
}

namespace {

// `SongInput` is a Song, validated by the playability pass, or a ValidatedSong.
template <typename SongInput>
std::expected<std::vector<DrumEvent>, GenerationError> compose_drums(
    const SongInput& input, std::span<const std::size_t> supported,
    const style::StyleEngine& engine, const GenerationOptions& options, float playability_tempo) {
    const sequencer::Song& song = sequencer::song_of(input);
    // A catalog index below the sentinel marks a built-in style, and this one flag picks the
    // source of the events as well as the later cleanup and playability steps.
    const bool builtin = style::catalog_recipe_index(engine) < style::kNoBuiltinStyle;
    std::vector<DrumEvent> events;
    if (builtin) {
        auto score = compose_catalog_drum_score(song, engine, options);
        if (!score) return Unexpected(invalid_generation_options(score.error()));
        events = std::move(*score);
    } else {
        auto drums = custom_style_drums(song, supported, engine, options);
        if (!drums) return Unexpected(drums.error());
        events = std::move(*drums);
    }
    // Fills go in before humanizing so that their hits receive the same timing, length and
    // velocity treatment as the groove.
    place_fills(song, engine, options, events);
    if (builtin) adapt_fill_hits(engine, events);

    const rhythm::Humanize humanizer = performance_humanizer(song, engine, options);
    const detail::SongSpans spans(song);
    for (DrumEvent& e : events)
        humanize_event(e, detail::humanize_onset_in(song, spans, humanizer, e.tick), song, spans,
                       humanizer, engine);
    // Shifted onsets can overtake one another, so order is restored before the cleanup and the
    // playability pass read the events.
    order_by_tick_and_piece(events);

    if (builtin) {
        // Humanizing can bring two hits of one piece, or a closed and an open hi-hat, together.
        normalize_drum_events(events);
        // Runs on the humanized onsets because moving hits changes the time a hand or foot has to
        // recover. A failure here rejects the whole performance.
        auto playable = enforce_drum_playability(kDrumHandRecoveryMs, kDrumFootRecoveryMs, input,
                                                 events, playability_tempo);
        if (!playable) return Unexpected(playable.error());
    }
    return events;
}

}  // namespace

std::expected<std::vector<DrumEvent>, GenerationError> compose_drum_performance(
    const sequencer::Song& song, std::span<const std::size_t> supported,
    const style::StyleEngine& engine, const GenerationOptions& options, float playability_tempo) {
    return compose_drums(song, supported, engine, options, playability_tempo);
}

std::expected<std::vector<DrumEvent>, GenerationError> compose_drum_performance(
    const sequencer::ValidatedSong& song, std::span<const std::size_t> supported,
    const style::StyleEngine& engine, const GenerationOptions& options, float playability_tempo) {
    // Hands the validated type through unchanged, so enforce_drum_playability receives a
    // ValidatedSong instead of a bare Song.
    return compose_drums(song, supported, engine, options, playability_tempo);
}

// Works in place on events that already exist. Only the source of the onset differs from
// compose_drums: the catalog clock supplies it here. No fills are added, and neither the cleanup
// nor the playability pass is run.
void humanize_chart_drums(const sequencer::Song& song, const style::StyleEngine& engine,
                          const GenerationOptions& options, std::vector<DrumEvent>& events,
                          const CatalogClock& clock) {
    const rhythm::Humanize humanizer = performance_humanizer(song, engine, options);
    const detail::SongSpans spans(song);
    for (DrumEvent& e : events)
        humanize_event(e, humanize_catalog_tick(clock, song, humanizer, e.tick), song, spans,
                       humanizer, engine);
    order_by_tick_and_piece(events);
}

}  // namespace arranger
