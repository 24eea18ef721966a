/*
 * Lets a song with a meter map be composed on a nominal timeline of whole 4/4 bars and moves the
 * resulting bass and drum events back onto the song's own ticks. compose_nominal_song builds a
 * table of spans plus padded chords and shifted sections; the map_nominal functions read that same
 * table in the other direction, so the composition must stay alive until the mapping is done. The
 * last function works on a finished plan: it composes a reference bass at a tempo ceiling, admits
 * the plan's bass against it, then applies touch and validates. Errors return as GenerationError
 * values.
 */
#include "arranger/accompaniment/chart/meter_adapter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/generate/touch.hpp"
#include "arranger/accompaniment/performance/drum_performance.hpp"
#include "arranger/accompaniment/playability/enforcement.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "sequencer/meter_clock.hpp"

namespace arranger {
namespace {

using Unexpected = std::unexpected<GenerationError>;

// Beats per minute before alt time is counted in; phase_aware_ceiling divides it by the alt-time
// factor, giving 640 for half time and 160 for double time.
constexpr float kTempoCeiling = 320.0f;
// In ticks, and exclusive: a nominal length equal to this is already refused. At 4096 bars of four
// quarters it is reached from 16384 ticks per quarter upwards.
constexpr std::uint64_t kNominalLengthLimit = 0x10000000;
constexpr std::uint16_t kBassRecoveryMs = 30;
constexpr std::uint8_t kBassMaximumLeap = 12;

GenerationError invalid_song(std::string text) {
    return make_generation_error(GenerationErrorKind::InvalidSongModel, std::move(text));
}

// Tests the room left above start before adding, so the sum cannot wrap. A wrapped end would be a
// small number, and a very long chord would seem to stop before it starts.
std::uint64_t saturating_end(std::uint64_t start, std::uint64_t length) {
    return length > std::numeric_limits<std::uint64_t>::max() - start
               ? std::numeric_limits<std::uint64_t>::max()
               : start + length;
}

// The spans of the song's bars on nominal whole 4/4 bars; contiguous bars make one span.
std::expected<std::vector<NominalSpan>, GenerationError> nominal_spans(
    const sequencer::Song& song) {
    auto clock = sequencer::build_meter_clock(song.time_signature.numerator,
                                              song.time_signature.denominator,
                                              song.ticks_per_quarter, song.length_ticks,
                                              song.meter_points, 0);
    if (!clock) return Unexpected(invalid_song(clock.error().message));
    // The walk below runs from 0 to length_ticks, so the clock has to reach at least that far.
    if (song.length_ticks > clock->length_ticks())
        return Unexpected(invalid_song(
            sequencer::invalid_range_error(0, song.length_ticks, clock->length_ticks()).message));
    const std::uint64_t bar_ticks = 4ull * song.ticks_per_quarter;
    std::vector<NominalSpan> spans;
    auto walk = sequencer::begin_clock_walk(*clock, 0, song.length_ticks);
    while (auto bar = sequencer::next_clock_segment(walk)) {
        // A 4/4 bar is refused too when it carries its own beat groups, since the nominal song has
        // nowhere to keep them.
        if (bar->numerator != 4 || bar->denominator != 4 || !bar->beat_groups.empty())
            return Unexpected(invalid_song(
                "this phase-aware adapter admits actual uniform 4/4 only; mixed meter and grouping "
                "need the per-meter composer"));
        if (bar->bar >= kNominalBarLimit)
            return Unexpected(invalid_song("phase-aware composition exceeds 4096 nominal bars"));
        // The nominal place follows from the bar number and the offset within the bar, not from
        // the ticks played so far. At 480 ticks per quarter a bar is 1920 ticks; if bar 0 lasts
        // only 960, bar 1 starts at actual 960 but nominal 1920, and nominal 960 to 1920 stays a
        // hole.
        const std::uint64_t start = bar->bar * bar_ticks + bar->offset_ticks;
        const NominalSpan span{start, start + (bar->end_tick - bar->start_tick), bar->start_tick,
                               bar->end_tick};
        // Segments join only when they touch on both timelines, so within one span the shift
        // between nominal and actual ticks is constant. The short bar above gives two spans:
        // nominal 0 to 960 for actual 0 to 960, and nominal 1920 onwards for actual 960 onwards.
        if (!spans.empty() && spans.back().nominal_end == span.nominal_start &&
            spans.back().actual_end == span.actual_start) {
            spans.back().nominal_end = span.nominal_end;
            spans.back().actual_end = span.actual_end;
        } else {
            spans.push_back(span);
        }
    }
    // compose_nominal_song calls back() on this result, so an empty table must not leave here.
    if (spans.empty()) return Unexpected(invalid_song("empty meter clock"));
    return spans;
}

// The source section holding the tick: the first in song order.
const sequencer::Section* section_holding(const sequencer::Song& song, std::uint64_t tick) {
    // Section ranges are half-open: a tick equal to one section's end belongs to the next. The
    // returned pointer refers into song.sections and lives no longer than the song.
    for (const sequencer::Section& section : song.sections)
        if (section.start_tick <= tick && tick < section.end_tick) return &section;
    return nullptr;
}

// Turns the id of a cut chord back into the id of the song chord it came from. Padding chords are
// never entered in chord_origins, so an event over padding ends up with no chord.
std::optional<std::string> source_chord(const NominalComposition& composition,
                                        const std::optional<std::string>& nominal) {
    if (!nominal) return std::nullopt;
    const auto found = composition.chord_origins.find(*nominal);
    if (found == composition.chord_origins.end()) return std::nullopt;
    return found->second;
}

// Bass and drum events alike: `start` and `chord` name the onset and chord id fields;
// `set_section` writes the section holding the new onset (null: none).
template <class Event, class SetSection>
std::vector<Event> map_nominal_events(const NominalComposition& composition,
                                      const sequencer::Song& song, std::span<const Event> events,
                                      std::uint64_t Event::*start,
                                      std::optional<std::string> Event::*chord,
                                      SetSection set_section) {
    std::vector<Event> out;
    out.reserve(events.size());
    for (const Event& event : events) {
        // An event whose onset lies in padding is dropped, and one that runs past the end of its
        // span is shortened. Fields other than onset, length, chord and section are copied as they
        // are.
        const auto mapped = map_nominal_span(composition, event.*start, event.length);
        if (!mapped) continue;
        Event e = event;
        e.*start = mapped->start;
        e.length = mapped->length;
        e.*chord = source_chord(composition, event.*chord);
        // The lookup uses the actual onset, so it has to come after the new start is written; the
        // nominal onset could fall in a different section.
        set_section(e, section_holding(song, e.*start));
        out.push_back(std::move(e));
    }
    return out;
}

// Factor by which an alt-time mode speeds up or slows down the beat; any mode other than half or
// double counts as normal.
float alt_time_tempo_factor(std::uint8_t mode) {
    switch (mode) {
        case kAltTimeHalf: return 0.5f;
        case kAltTimeDouble: return 2.0f;
        default: return 1.0f;
    }
}

// The bass the plan is admitted against: composed at the ceiling with no part locked, through the
// nominal song when the chart has a meter map.
std::expected<std::vector<BassEvent>, GenerationError> reference_bass_line(
    const sequencer::Song& song, const Accompaniment& plan, const style::StyleManifest& manifest,
    float ceiling) {
    sequencer::Song fastest = song;
    fastest.tempo_bpm = ceiling;
    GenerationOptions options = plan.options;
    options.locks = {};
    const StyleRecipe recipe = capture_style_recipe(manifest.id.text(), manifest);
    // Without a meter map there is nothing to translate, so the composed bass is returned on the
    // ticks it was written in.
    if (fastest.meter_points.empty()) {
        auto composed = generate_accompaniment_compat(fastest, recipe, options, nullptr, false, 1.0f);
        if (!composed) return Unexpected(std::move(composed.error()));
        return std::move(composed->bass);
    }
    auto checked = sequencer::checked_song(fastest);
    if (!checked) return Unexpected(generation_error_from_song(checked.error()));
    auto validated = validate_generation_options(options);
    if (!validated) return Unexpected(std::move(validated.error()));
    // compose_nominal_song clears the instructions on its copy, so this test must come before it
    // or they would be lost without an error.
    if (!fastest.playback_instructions.empty())
        return Unexpected(invalid_song(
            "playback instructions require the shared sound/product control adapter; they cannot "
            "be discarded during meter-aware generation"));
    if (validated->alt_time != kAltTimeOff)
        return Unexpected(invalid_generation_options(
            "phase-aware ALT TIME needs an explicit scaled meter map; use normal bar length"));
    if (auto fits = check_song_fits_style(fastest, manifest); !fits)
        return Unexpected(std::move(fits.error()));
    auto nominal = compose_nominal_song(*checked);
    if (!nominal) return Unexpected(std::move(nominal.error()));
    auto composed = generate_accompaniment_compat(nominal->song, recipe, options, nullptr, false, 1.0f);
    if (!composed) return Unexpected(std::move(composed.error()));

    // From here the events go back to real ticks: fastest is the song with the original bars,
    // while nominal->song holds the padded one. The length must be replaced as well, because the
    // composed plan still has the rounded-up nominal length.
    Accompaniment mapped = std::move(*composed);
    drop_meter_padding_labels(mapped.warnings);
    mapped.bass = map_nominal_bass(*nominal, fastest, mapped.bass);
    mapped.drums = map_nominal_drums(*nominal, fastest, mapped.drums);
    mapped.length_ticks = fastest.length_ticks;
    const float maximum = manifest.tempo.maximum_bpm;
    auto bass = enforce_bass_playability(kBassRecoveryMs, kBassMaximumLeap, *checked, mapped.bass,
                                         maximum);
    if (!bass) return Unexpected(std::move(bass.error()));
    auto drums = enforce_drum_playability(kDrumHandRecoveryMs, kDrumFootRecoveryMs, *checked,
                                          mapped.drums, maximum);
    if (!drums) return Unexpected(std::move(drums.error()));
    connect_bass_tails(fastest, mapped.options, mapped.bass);
    // The whole mapped plan is validated although only its bass is returned, so an invalid drum
    // part also fails the reference.
    if (auto ok = validate_accompaniment(mapped); !ok) return Unexpected(std::move(ok.error()));
    return std::move(mapped.bass);
}

}  // namespace

// Fills a nominal stretch that no actual tick maps to, so the generator sees a chord there. The
// count passed in is the size of the chord list so far, which keeps ids unique: the fourth entry
// becomes meter-padding:3.
sequencer::Chord meter_padding_chord(std::uint64_t nominal_start, std::uint64_t nominal_end,
                                     std::size_t count) {
    sequencer::Chord chord;
    chord.id = fmt::format("meter-padding:{}", count);
    chord.symbol = "N.C.";
    chord.source = "unheard-meter-padding";
    chord.start_tick = nominal_start;
    chord.length_ticks = nominal_end - nominal_start;
    chord.weight = 1.0f;
    chord.root = 0;
    chord.bass = harmony::kNoBass;
    chord.kind = harmony::ChordKind::Unrecognised;
    return chord;
}

// Needs chords sorted by start. Comparing neighbours is enough: a chord reaching past some later
// start also reaches past the start right after its own. Chords that only touch, such as 0 to 480
// and 480 to 960, do not overlap.
bool chord_spans_overlap(std::span<const sequencer::Chord> sorted) {
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].start_tick <
            saturating_end(sorted[i - 1].start_tick, sorted[i - 1].length_ticks))
            return true;
    }
    return false;
}

// Keeps one section in one piece: the start comes from the first span it touches and the end from
// the last, so padding in between becomes part of it. With spans 0 to 960 at actual 0 and 1920 to
// 3840 at actual 960, a section at 480 to 1440 becomes 480 to 2400. The map must be in ascending
// order. A section touching no span gives nothing and is left out of the nominal song.
std::optional<sequencer::Section> map_section_to_nominal(std::span<const NominalSpan> map,
                                                         const sequencer::Section& section) {
    std::optional<sequencer::Section> mapped;
    for (const NominalSpan& span : map) {
        if (span.actual_end <= section.start_tick || section.end_tick <= span.actual_start) continue;
        if (!mapped) {
            mapped = section;
            mapped->start_tick =
                span.nominal_start + (std::max(section.start_tick, span.actual_start) - span.actual_start);
        }
        mapped->end_tick =
            span.nominal_start + (std::min(section.end_tick, span.actual_end) - span.actual_start);
    }
    return mapped;
}

std::expected<NominalComposition, GenerationError> compose_nominal_song(
    const sequencer::Song& song) {
    auto checked = sequencer::checked_song(song);
    if (!checked) return Unexpected(generation_error_from_song(checked.error()));
    return compose_nominal_song(*checked);
}

// Lays the song out on whole 4/4 bars. The spans come first, because both the chords and the
// sections are cut and shifted by them, and the finished song is validated before it is returned.
// The map and chord_origins go back with it, since the event mapping depends on both.
std::expected<NominalComposition, GenerationError> compose_nominal_song(
    const sequencer::ValidatedSong& checked) {
    const sequencer::Song& song = checked.song();
    auto spans = nominal_spans(song);
    if (!spans) return Unexpected(std::move(spans.error()));

    const std::uint64_t bar_ticks = 4ull * song.ticks_per_quarter;
    const std::uint64_t last = spans->back().nominal_end;
    // Rounds up to whole bars: with 1920-tick bars, a last nominal tick of 2400 gives 1 + 1 = 2
    // bars and a length of 3840.
    const std::uint64_t bars = last / bar_ticks + (last % bar_ticks != 0);
    std::uint64_t length = 0;
    // The product is tested for overflow before the limit, as a wrapped value could be small
    // enough to pass.
    if (__builtin_mul_overflow(bars, bar_ticks, &length) || length >= kNominalLengthLimit)
        return Unexpected(invalid_song("nominal composition clock is too long"));

    std::vector<sequencer::Chord> sorted = song.chords;
    // The overlap test compares neighbours only and the cut chords are appended in this order, so
    // both depend on the sort.
    std::ranges::stable_sort(sorted, {}, &sequencer::Chord::start_tick);
    if (chord_spans_overlap(sorted))
        return Unexpected(invalid_song("phase-aware harmony must not contain overlapping chord spans"));

    NominalComposition out;
    out.map = std::move(*spans);
    std::vector<sequencer::Chord> chords;
    std::uint64_t cursor = 0;
    // The cursor is the nominal tick up to which the timeline has been dealt with. Padding goes in
    // before the span's own chords, which keeps the list in time order.
    for (const NominalSpan& span : out.map) {
        if (cursor < span.nominal_start)
            chords.push_back(meter_padding_chord(cursor, span.nominal_start, chords.size()));
        for (const sequencer::Chord& chord : sorted) {
            const std::uint64_t end = saturating_end(chord.start_tick, chord.length_ticks);
            // A chord crossing a span edge is cut into one piece per span. With the spans 0 to 960
            // and 1920 to 3840, a chord at actual 480 to 1440 becomes 480 to 960 and 1920 to 2400,
            // with padding between them.
            if (end <= span.actual_start || span.actual_end <= chord.start_tick) continue;
            const std::uint64_t from = std::max(chord.start_tick, span.actual_start);
            sequencer::Chord cut = chord;
            // The list index keeps the ids of several pieces of one chord distinct; chord_origins
            // then leads each of them back to the same source id.
            cut.id = fmt::format("meter-composition:{}:{}", chords.size(), chord.id);
            cut.start_tick = span.nominal_start + (from - span.actual_start);
            cut.length_ticks = std::min(end, span.actual_end) - from;
            out.chord_origins.emplace(cut.id, chord.id);
            chords.push_back(std::move(cut));
        }
        cursor = span.nominal_end;
    }
    // Covers the unplayed rest of a final partial bar, up to the rounded length.
    if (cursor < length) chords.push_back(meter_padding_chord(cursor, length, chords.size()));

    out.song = song;
    out.song.schema = 2;
    // The nominal bars are uniform 4/4, so the meter map must not travel along. Tempo and
    // resolution stay as copied from the song.
    out.song.meter_points.clear();
    out.song.playback_instructions.clear();
    out.song.time_signature = {4, 4};
    out.song.chords = std::move(chords);
    out.song.sections.clear();
    for (const sequencer::Section& section : song.sections)
        if (auto mapped = map_section_to_nominal(out.map, section))
            out.song.sections.push_back(std::move(*mapped));
    out.song.length_ticks = length;
    if (auto ok = sequencer::validate_song(out.song); !ok)
        return Unexpected(generation_error_from_song(ok.error()));
    return out;
}

// Finds the first span ending after start, which relies on the map being in ascending order, then
// shifts the onset by that span's offset. With the span 1920 to 3840 at actual 960, start 2000 and
// length 3000 give start 1040 and length 1840. A start of 1800 lies in the hole before that span
// and gives nothing.
std::optional<TickSpan> map_nominal_span(const NominalComposition& composition,
                                         std::uint64_t start, std::uint64_t length) {
    const auto span = std::ranges::upper_bound(composition.map, start, {}, &NominalSpan::nominal_end);
    if (span == composition.map.end() || start < span->nominal_start) return std::nullopt;
    // Must precede the addition on the next line, which would otherwise wrap.
    if (length > std::numeric_limits<std::uint64_t>::max() - start) return std::nullopt;
    const std::uint64_t end = std::min(span->nominal_end, start + length);
    // A zero-length event ends here as well and is dropped by the caller.
    if (end <= start) return std::nullopt;
    return TickSpan{start - span->nominal_start + span->actual_start, end - start};
}

// Section label and class are taken from the real song at the mapped onset, replacing what the
// nominal song supplied. Outside all sections the label is cleared and the class is neutral. The
// drum version below follows the same rule.
std::vector<BassEvent> map_nominal_bass(const NominalComposition& composition,
                                        const sequencer::Song& song,
                                        std::span<const BassEvent> events) {
    return map_nominal_events(composition, song, events, &BassEvent::start_tick,
                              &BassEvent::chord_label,
                              [](BassEvent& e, const sequencer::Section* section) {
                                  e.source_label = section ? std::optional(section->id) : std::nullopt;
                                  e.attribute = section ? section->section_class
                                                        : sequencer::kNeutralSectionClass;
                              });
}

std::vector<DrumEvent> map_nominal_drums(const NominalComposition& composition,
                                         const sequencer::Song& song,
                                         std::span<const DrumEvent> events) {
    return map_nominal_events(composition, song, events, &DrumEvent::tick, &DrumEvent::chord_id,
                              [](DrumEvent& e, const sequencer::Section* section) {
                                  e.section_id = section ? std::optional(section->id) : std::nullopt;
                                  e.section_role = section ? section->section_class
                                                           : sequencer::kNeutralSectionClass;
                              });
}

// Takes the lower of the style's maximum and the scaled ceiling, but never less than the song's
// own tempo. With a maximum of 200 and double time the limit is min(200, 160) = 160; a song at 120
// gets 160, and a song at 180 gets 180.
float phase_aware_ceiling(float maximum_bpm, std::uint8_t alt_time, float song_tempo) {
    const float scaled = kTempoCeiling / alt_time_tempo_factor(alt_time);
    // A NaN maximum counts as no limit; it is tested first because std::min would return the NaN
    // when it is the first argument.
    const float ceiling = std::isnan(maximum_bpm) ? scaled : std::min(maximum_bpm, scaled);
    const float raised = std::max(ceiling, song_tempo);
    return std::isnan(raised) ? song_tempo : raised;
}

std::expected<void, GenerationError> generate_accompaniment_phase_aware(
    const sequencer::Song& song, Accompaniment& plan, const style::StyleManifest& manifest) {
    // Everything happens on a copy: the caller's plan changes only when every step succeeded.
    Accompaniment working = plan;
    // A plan of another recipe revision, an engine without a built-in catalog index or a locked
    // bass takes the short route: touch is applied with no admission, and no reference line is
    // composed.
    if (manifest.recipe_revision != style::kCatalogRecipeRevision ||
        style::catalog_recipe_index(manifest.engine) >= style::kNoBuiltinStyle ||
        working.options.locks[kBassPart]) {
        if (auto ok = apply_bass_touch_to_accompaniment(song, working, nullptr); !ok) return ok;
        plan = std::move(working);
        return {};
    }
    // Refused here although the policy parts count an absent timbre as a finger bass: this
    // stage admits a line on the instrument the plan captured, never on an assumed one.
    if (!working.timbre)
        return Unexpected(
            invalid_generation_options("new catalog bass requires its captured instrument"));
    const BassKind kind = working.timbre->bass_source_kind;
    const float ceiling =
        phase_aware_ceiling(manifest.tempo.maximum_bpm, working.options.alt_time, song.tempo_bpm);

    std::vector<BassEvent> reference = working.bass;
    // The plan's own bass serves as its reference when the bass is a synth or the song already
    // runs at the ceiling. Otherwise, say a finger bass at 120 under a ceiling of 160, the line is
    // composed again at the faster tempo.
    if (kind != BassKind::Synth && ceiling != song.tempo_bpm) {
        auto composed = reference_bass_line(song, working, manifest, ceiling);
        if (!composed) return Unexpected(std::move(composed.error()));
        reference = std::move(*composed);
    }
    auto admitted = admit_catalog_bass_reachability(song, kind, working.bass, reference, ceiling,
                                                    PlayerBassLimits{});
    if (!admitted)
        return Unexpected(invalid_generation_options(fmt::format(
            "style {} bass admission failed: {}", manifest.id.text(), admitted.error().message)));
    // Null when the successful result holds another alternative than BassAdmission; touch then
    // runs as on the short route. The pointer refers into admitted, which must outlive the call
    // below.
    const BassAdmission* admission = std::get_if<BassAdmission>(&*admitted);
    if (auto ok = apply_bass_touch_to_accompaniment(song, working, admission); !ok) return ok;
    if (auto ok = validate_accompaniment(working); !ok) return ok;
    plan = std::move(working);
    return {};
}

}  // namespace arranger
