// The bass score dispatcher and the road of a style without a catalog recipe: a phrase (or
// walking) line from the bass feel, turned into gated, velocity-shaped events, then approaches,
// variation, embellishment and the answer phrase before the shared placement.
#include <algorithm>
#include <cmath>

#include "arranger/accompaniment/generate/bass_embellish.hpp"
#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/catalog_composition/bass.hpp"
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "arranger/accompaniment/phrase/answer.hpp"
#include "arranger/bassline/line_section.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "catalog_composition/song_spans.hpp"
#include "support/huge_pages.hpp"

namespace arranger {
namespace {

// The two names are easy to confuse. Feel 3 goes through the ordinary phrase composer with one
// step per beat; feel 7 selects the walking composer and skips approach repitching and variation.
constexpr std::uint8_t kWalkingJazzFeel = 3;
constexpr std::uint8_t kJazzWalkingFeel = 7;

// Starts from the feel's profile and overwrites tempo, meter, groove, swing and steps with those
// of the song and engine. The level is the exception: the profile's value is scaled by the bass
// intensity.
BassLineConfiguration line_configuration(const sequencer::Song& song,
                                         const style::StyleEngine& engine,
                                         const GenerationOptions& options) {
    BassLineConfiguration c = style::bass_feel_profile(engine.bass_feel);
    c.tempo_bpm = song.tempo_bpm;
    c.meter_numerator = song.time_signature.numerator;
    c.meter_denominator = song.time_signature.denominator;
    c.groove_feel = engine.groove_feel;
    c.swing = std::isfinite(engine.swing) ? std::clamp(engine.swing, 0.0f, 0.45f) : 0.0f;
    const float level = c.level * engine.bass_intensity;
    // A non-finite level is handed on as it is; clamping would turn infinity into 1.25.
    c.level = std::isfinite(level) ? std::clamp(level, 0.0f, 1.25f) : level;
    const std::uint8_t phrase = style::phrase_recipe_index(engine);
    if (engine.bass_feel == kJazzWalkingFeel) {
        // The walking feel gets one step per beat only if the density is not 0 and the phrase
        // index is neither 12 nor 13; otherwise it gets 0.
        c.steps_per_beat = options.bass_density != 0 && phrase != 12 && phrase != 13 ? 1 : 0;
    } else if (engine.bass_feel == kWalkingJazzFeel) {
        c.steps_per_beat = 1;
    } else {
        const std::uint8_t steps = std::clamp<std::uint8_t>(engine.bass_subdivision, 1, 8);
        // Density 0 halves the steps, so 4 becomes 2. The outer maximum matters for a subdivision
        // of 1, which would halve to 0.
        c.steps_per_beat = std::max<std::uint8_t>(options.bass_density == 0 ? steps / 2 : steps, 1);
    }
    return c;
}

// Converts seconds to ticks at the song's one tempo: 0.5 s at 120 bpm and 480 ticks per quarter is
// 480. Non-finite or non-positive times give 0, and the cap at the song's length comes before the
// cast, which keeps the cast in range.
std::uint64_t line_ticks(const sequencer::Song& song, float seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0.0f)) return 0;
    const double ticks = std::round(static_cast<double>(song.ticks_per_quarter) * song.tempo_bpm *
                                    static_cast<double>(seconds) / 60.0);
    if (!(ticks < static_cast<double>(song.length_ticks))) return song.length_ticks;
    return static_cast<std::uint64_t>(ticks);
}

// Builds one event from one line note. The song must be at least 1 tick long, since the last
// allowed start is its length minus 1.
BassEvent line_note_event(const sequencer::Song& song, const detail::SongSpans& spans,
                          const GenerationOptions& options, BassFeelFactors factors,
                          const BassLineNote& note) {
    BassEvent e;
    e.start_tick = std::min(line_ticks(song, note.start_seconds), song.length_ticks - 1);
    // The end lies at least 1 tick after the start and never past the song, so the subtraction
    // below cannot wrap.
    const std::uint64_t end = std::min(std::max(line_ticks(song, note.end_seconds), e.start_tick + 1),
                                       song.length_ticks);
    const sequencer::Chord* chord = spans.chords.holding(e.start_tick);
    const sequencer::Section* section = spans.sections.holding(e.start_tick);
    if (chord != nullptr) e.chord_label = chord->id;
    if (section != nullptr) e.source_label = section->id;
    e.attribute = section != nullptr ? section->section_class : sequencer::kNeutralSectionClass;
    const std::uint64_t chord_end = chord != nullptr ? detail::span_end(*chord) : song.length_ticks;
    const double intensity = options.intensity;
    // Lower intensity shortens the note: a gate factor of 0.2 at intensity 0.5 turns 100 ticks
    // into 90. At intensity 1 the full length stays.
    const long long gated = detail::round_half_away(static_cast<double>(end - e.start_tick) *
                                                    (1 - factors.gate * (1 - intensity)));
    // The chord's end limits the length, so a note does not ring into the next chord, and both
    // bounds are at least 1 tick.
    e.length = std::min<std::uint64_t>(
        std::max<std::uint64_t>(chord_end - e.start_tick, 1),
        static_cast<std::uint64_t>(std::max<long long>(gated, 1)));
    if (note.position)
        e.pitch = static_cast<std::uint8_t>(std::clamp<int>(note.position->pitch, 0, 127));
    const double level = std::isfinite(note.level) ? std::clamp(note.level, 0.0f, 1.0f) : 0.0;
    const double base = static_cast<double>(detail::round_half_away(level * 127));
    // Needs the attribute set above, which is the neutral class when no section holds the start.
    const double scaled = section_velocity_scale(base, e.attribute);
    // Accents move twice as far as other notes and in the opposite direction. With a factor of
    // 0.2, intensity 1 gives +0.1 and -0.05, intensity 0.5 gives no change, and below that
    // accented notes become the softer ones.
    const double a = note.accent ? factors.accent * (intensity - 0.5)
                                 : -0.5 * factors.accent * (intensity - 0.5);
    // With no accent change, a scaled 100 at intensity 0.25 becomes 100 * (0.4 + 0.6 * 0.5) = 70.
    // The lower bound of 1 keeps a quiet note from reaching velocity 0.
    e.velocity = static_cast<std::uint8_t>(std::clamp<long long>(
        detail::round_half_away(scaled * (0.4 + 0.6 * std::sqrt(intensity)) * (1 + a)), 1, 127));
    e.required = note.accent;
    e.role = note.role;
    e.technique = note.technique;
    return e;
}

}  // namespace

// Moves an approach note to a semitone beside the root that follows it. Only neighbours in the
// list are paired, so the events must already be in playing order.
void repitch_approach_notes(std::vector<BassEvent>& events) {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        BassEvent& e = events[i];
        const BassEvent& next = events[i + 1];
        if (e.role != NoteRole::Approach || next.role != NoteRole::Root || !e.pitch || !next.pitch)
            continue;
        const std::uint64_t end = e.start_tick + e.length;
        const std::uint64_t gap = next.start_tick > end ? next.start_tick - end : 0;
        // The root must follow closely: an approach of 120 ticks allows a gap of up to 62.
        // Overlapping notes count as gap 0.
        if (gap > e.length / 2 + 2) continue;
        const int p = *next.pitch;
        // At pitch 0 or 127 one neighbour would leave the MIDI range, so only the other is
        // offered.
        const std::optional<std::uint8_t> candidates[] = {
            p > 0 ? std::optional<std::uint8_t>(p - 1) : std::nullopt,
            p < 127 ? std::optional<std::uint8_t>(p + 1) : std::nullopt};
        e.pitch = nearest_pitch_candidate(*e.pitch, candidates);
    }
}

// Gives one event per note, in the order of the notes. The spans and feel factors are prepared
// once and shared by them all.
std::vector<BassEvent> bass_events_from_line(const sequencer::Song& song, std::uint8_t bass_feel,
                                             const GenerationOptions& options,
                                             std::span<const BassLineNote> notes) {
    const detail::SongSpans spans(song);
    const BassFeelFactors factors = bass_feel_factors(bass_feel);
    std::vector<BassEvent> events;
    // Room for every note is reserved first, so the buffer that gets the advice is the one being
    // filled and no reallocation replaces it.
    events.reserve(notes.size());
    // A long chart's events fill a large fresh buffer once, start to end.
    support::advise_huge_pages(events.data(), events.capacity() * sizeof(BassEvent));
    for (const BassLineNote& note : notes)
        events.push_back(line_note_event(song, spans, options, factors, note));
    return events;
}

namespace {

// Runs the steps in a fixed order on one event list, each changing it in place. Placement is left
// to the caller.
std::expected<std::vector<BassEvent>, GenerationError> compose_custom_bass_score(
    const sequencer::Song& song, std::span<const std::size_t> played_chords,
    const style::StyleEngine& engine, const GenerationOptions& options) {
    const std::vector<BassLineSegment> segments = build_bass_line_segments(song, played_chords);
    const BassLineConfiguration configuration = line_configuration(song, engine, options);
    const bool walking = engine.bass_feel == kJazzWalkingFeel;
    auto line = walking ? compose_jazz_walking_lines(segments, configuration, options.seed)
                        : compose_bass_lines(segments, configuration);
    if (!line) return std::unexpected(generation_error_from(line.error()));

    std::vector<BassEvent> events =
        bass_events_from_line(song, engine.bass_feel, options, line->notes);
    // Has to come before the approach step, which looks at each event and its successor.
    order_bass_events(events);
    if (!walking) repitch_approach_notes(events);
    // Variation applies only to a phrase line whose engine has no phrase recipe.
    if (!walking && style::phrase_recipe_index(engine) == style::kNoPhraseRecipe) {
        const GenerationOptions copy = options;
        bass_vary(song, engine, copy, events);
    }
    if (options.bass_density == 2) bass_embellish(song, engine, options, events);
    if (auto answered = compose_bass_answer(song, engine, options, events); !answered)
        return std::unexpected(generation_error_from(answered.error()));
    return events;
}

// `SongInput` is a Song, validated by the playability pass, or a ValidatedSong.
template <typename SongInput>
std::expected<std::vector<BassEvent>, GenerationError> compose_bass(
    const SongInput& input, std::span<const std::size_t> played_chords,
    const style::StyleEngine& engine, const GenerationOptions& options, float planning_tempo) {
    const sequencer::Song& song = sequencer::song_of(input);
    // Catalog styles leave here with their own finishing step, which takes the input in its
    // original type and the planning tempo. The played chords matter only to the custom road
    // below.
    if (style::catalog_recipe_index(engine) < style::kNoBuiltinStyle) {
        auto line = compose_catalog_bass_score(song, engine, options);
        if (!line) return std::unexpected(line.error());
        return finish_catalog_bass_score(input, engine, options, planning_tempo, std::move(*line));
    }
    auto events = compose_custom_bass_score(song, played_chords, engine, options);
    if (!events) return events;
    place_bass_events(song, engine, options, *events);
    return events;
}

}  // namespace

// Both overloads share compose_bass; the type of the song decides which form the catalog finishing
// step receives.
std::expected<std::vector<BassEvent>, GenerationError> compose_bass_score(
    const sequencer::Song& song, std::span<const std::size_t> played_chords,
    const style::StyleEngine& engine, const GenerationOptions& options, float planning_tempo) {
    return compose_bass(song, played_chords, engine, options, planning_tempo);
}

std::expected<std::vector<BassEvent>, GenerationError> compose_bass_score(
    const sequencer::ValidatedSong& song, std::span<const std::size_t> played_chords,
    const style::StyleEngine& engine, const GenerationOptions& options, float planning_tempo) {
    return compose_bass(song, played_chords, engine, options, planning_tempo);
}

}  // namespace arranger
