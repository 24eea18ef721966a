/*
 * Plans one section whose tempo may lie below what its style supports. Both planners validate
 * their input, generate at a tempo raised to the style's minimum when the rules allow it, then
 * write the real tempo and the options back into the plan. They treat locks differently: the chart
 * planner composes everything without locks and copies the locked parts over the result, while the
 * slow-practice planner hands the locked plan to the generator. Each is a template, so a plain
 * song and an already validated one take the same path.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_planners.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/chart/chart_composition.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"

namespace arranger {
namespace {

// Slow-practice schema: generated at the planning tempo, stored at the practice tempo.
constexpr std::uint32_t kSlowPracticeSchema = 4;

bool slow_practice_requested(const GenerationOptions& options) {
    // Only the value 1 counts as a request; an empty option or another value does not.
    return options.slow_practice == 1u;
}

// The locked segment as the generator must see it: at the planning tempo, with no slow-practice
// flag left anywhere, and a slow-practice schema stepped back to the plain one it came from.
Accompaniment prepare_locked_segment(Accompaniment segment, float planning_tempo) {
    // The segment arrives by value, so the caller's locked plan keeps its practice tempo and
    // flags.
    segment.tempo_bpm = planning_tempo;
    segment.options.slow_practice.reset();
    for (auto& [id, settings] : segment.section_settings) settings.options.slow_practice.reset();
    // A plan with sampled seeds keeps its version. Otherwise 4 goes back to 1, or to 2 if the plan
    // has occurrences, the lowest version that the section mapping check accepts.
    if (effective_schema(segment) == kSlowPracticeSchema && !segment.sampled_seeds) {
        set_effective_schema(segment, segment.source_occurrences.empty() ? 1 : 2);
    }
    return segment;
}

bool same_tempo(float a, float b) {
    // There is no tolerance, so 119.99 does not match 120.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The previous canonical plan of a chart source: the same clock, the same meter map and the
// same pulse policy as the source is asked for now.
std::expected<void, GenerationError> check_locked_chart_source(const Accompaniment& locked,
                                                               const sequencer::Song& song,
                                                               const ChartMeterRequest& policy) {
    // An invalid plan is reported with its own error; the incompatible-lock error is kept for a
    // valid plan that does not fit the song.
    if (auto ok = validate_accompaniment(locked); !ok) return ok;
    const bool same = same_tempo(locked.tempo_bpm, song.tempo_bpm) &&
                      locked.numerator == song.time_signature.numerator &&
                      locked.denominator == song.time_signature.denominator &&
                      locked.ticks_per_quarter == song.ticks_per_quarter &&
                      locked.length_ticks == song.length_ticks && locked.chart_pulse &&
                      locked.chart_pulse->meter_points == song.meter_points &&
                      locked.options.chart_meter == policy;
    if (same) return {};
    return std::unexpected(make_generation_error(
        GenerationErrorKind::IncompatibleLock,
        "locked chart source differs in native tempo, meter, phase or pulse policy"));
}

// What the chart composer is given: no policy it would refuse and nothing locked (the planner
// puts the locked parts back itself).
GenerationOptions chart_composition_options(GenerationOptions options) {
    options.slow_practice.reset();
    options.guitar.reset();
    options.chart_meter.reset();
    options.locks = {};
    options.alt_time = kAltTimeOff;
    options.bass_hand = 0;
    return options;
}

// `SongInput` is a Song, validated here after the options, or a ValidatedSong.
template <typename SongInput>
std::expected<Accompaniment, GenerationError> plan_chart_source(
    const SongInput& input, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked) {
    const sequencer::Song& source_song = sequencer::song_of(input);
    auto validated = validate_generation_options(options);
    if (!validated) return std::unexpected(std::move(validated.error()));
    if (!validated->chart_meter) {
        return std::unexpected(invalid_generation_options(
            "every performed chart source needs its explicit pulse policy; legacy sources are not "
            "silently reinterpreted"));
    }
    const ChartMeterRequest policy = *validated->chart_meter;
    // Song errors come after option errors, so a request with both reports the options.
    if (auto ok = sequencer::checked_song(input); !ok) {
        return std::unexpected(generation_error_from_song(ok.error()));
    }
    if (validated->alt_time != kAltTimeOff || validated->guitar || validated->locks[kGuitarPart]) {
        return std::unexpected(invalid_generation_options(
            "chart source rhythm requires normal ALT and an independent guitar capture"));
    }
    const bool bass_locked = validated->locks[kBassPart];
    const bool drums_locked = validated->locks[kDrumsPart];
    // A supplied plan is checked even if neither part is locked. A bass or drum lock without a
    // plan is refused, so the copying further down can rely on the pointer.
    if (locked != nullptr) {
        if (auto ok = check_locked_chart_source(*locked, source_song, policy); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    } else if (bass_locked || drums_locked) {
        return std::unexpected(invalid_generation_options(
            "locked chart source requires its previous canonical capture"));
    }

    sequencer::Song song = source_song;
    const float minimum = manifest.tempo.minimum_bpm;
    // The negated comparison also catches NaN. With a minimum of 70, a song at 50 is composed at
    // 70 and one at 90 stays at 90; without slow practice the tempo passes through unchanged.
    if (slow_practice_requested(*validated) && !(song.tempo_bpm >= minimum)) song.tempo_bpm = minimum;

    // The registry is local and receives only this manifest, so the id passed to the composer
    // refers to the style given by the caller.
    style::StyleRegistry registry;
    if (auto ok = style::register_style_manifest(registry, manifest); !ok) {
        return std::unexpected(generation_error_from(ok.error()));
    }
    auto composed = compose_chart_meter_accompaniment(
        song, manifest.id, chart_composition_options(*validated), policy.revision, policy.mode,
        registry);
    if (!composed) return std::unexpected(std::move(composed.error()));

    Accompaniment plan = std::move(composed->plan);
    // Events are stored in ticks, so returning from the raised tempo to the real one changes this
    // field and no event.
    plan.tempo_bpm = source_song.tempo_bpm;
    // The composer saw reduced options, so the validated ones are put back, apart from the guitar
    // request and its lock.
    plan.options = *validated;
    plan.options.guitar.reset();
    plan.options.locks[kGuitarPart] = false;
    plan.options.alt_time = kAltTimeOff;
    if (locked != nullptr) {
        if (bass_locked) {
            plan.bass = locked->bass;
            // The revision follows the locked bass, even when it is empty. With only the drums
            // locked, an empty revision becomes 1 instead.
            plan.sampled_revision = locked->sampled_revision;
        }
        if (drums_locked) {
            plan.drums = locked->drums;
            if (!bass_locked) plan.sampled_revision = locked->sampled_revision.value_or(1);
        }
    }
    // The meter capture is attached last, when the tempo, options and locked parts are final.
    return attach_chart_meter_capture(plan, input, {});
}

template <typename SongInput>
std::expected<Accompaniment, GenerationError> plan_slow_practice(
    const SongInput& input, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked) {
    const sequencer::Song& section_song = sequencer::song_of(input);
    auto validated = validate_generation_options(options);
    if (!validated) return std::unexpected(std::move(validated.error()));
    if (auto ok = sequencer::checked_song(input); !ok) {
        return std::unexpected(generation_error_from_song(ok.error()));
    }
    const bool slow = slow_practice_requested(options);
    const float song_tempo = section_song.tempo_bpm;
    const float minimum = manifest.tempo.minimum_bpm;
    // The flags alone are not enough: without a previous plan there is nothing to preserve.
    const bool both_locked =
        options.locks[kBassPart] && options.locks[kDrumsPart] && locked != nullptr;
    const bool below = song_tempo < minimum;
    // With a minimum of 70, a song at 50 is refused here unless slow practice is requested or both
    // parts come from the locked plan.
    if (below && !slow && !both_locked) {
        return std::unexpected(invalid_generation_options(
            "below-style-minimum generation requires an explicit source slow-practice revision; "
            "old sources can only preserve both locked tracks"));
    }
    float planning_tempo = song_tempo;
    if (slow || (below && both_locked)) {
        // NaN is tested first because std::max would return it when it is the first argument.
        // Otherwise 50 with a minimum of 70 gives 70, and 90 stays at 90.
        planning_tempo = std::isnan(song_tempo) ? minimum : std::max(song_tempo, minimum);
    }
    // This must run before prepare_locked_segment, which overwrites the locked tempo and would
    // hide a mismatch.
    if (locked && (options.locks[kBassPart] || options.locks[kDrumsPart]) &&
        std::bit_cast<std::uint32_t>(locked->tempo_bpm) != std::bit_cast<std::uint32_t>(song_tempo)) {
        return std::unexpected(make_generation_error(
            GenerationErrorKind::IncompatibleLock,
            "locked sources must already match the actual practice tempo before reference planning"));
    }
    sequencer::Song planning_song = section_song;
    planning_song.tempo_bpm = planning_tempo;
    // The tempo has changed since the first check, so the planning song needs a check of its own.
    auto checked_planning = sequencer::checked_song(planning_song);
    if (!checked_planning) return std::unexpected(generation_error_from_song(checked_planning.error()));
    GenerationOptions generation_options = options;
    generation_options.slow_practice.reset();
    // The optional owns the adjusted copy for the length of the generator call, which receives a
    // pointer into it.
    std::optional<Accompaniment> prepared;
    if (locked) prepared = prepare_locked_segment(*locked, planning_tempo);

    auto plan = generate_accompaniment_for_style(*checked_planning, manifest, generation_options,
                                                 prepared ? &*prepared : nullptr);
    if (!plan) return std::unexpected(std::move(plan.error()));
    // The plan leaves with the practice tempo and the caller's options, including the
    // slow-practice flag removed for generation.
    plan->tempo_bpm = song_tempo;
    plan->options = options;
    // Only a slow-practice request marks the plan; one that merely preserves both locked parts
    // below the minimum keeps the generator's version.
    if (slow) set_effective_schema(*plan, kSlowPracticeSchema);
    if (auto ok = validate_accompaniment(*plan); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(*plan);
}

}  // namespace

std::expected<Accompaniment, GenerationError> plan_chart_source_section(
    const sequencer::Song& source_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked) {
    return plan_chart_source(source_song, manifest, options, locked);
}

std::expected<Accompaniment, GenerationError> plan_chart_source_section(
    const sequencer::ValidatedSong& source_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked) {
    return plan_chart_source(source_song, manifest, options, locked);
}

std::expected<Accompaniment, GenerationError> plan_slow_practice_section(
    const sequencer::Song& section_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked) {
    return plan_slow_practice(section_song, manifest, options, locked);
}

// A null locked plan is not refused by this planner even when locks are set; the generator then
// receives null.
std::expected<Accompaniment, GenerationError> plan_slow_practice_section(
    const sequencer::ValidatedSong& section_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked) {
    return plan_slow_practice(section_song, manifest, options, locked);
}

}  // namespace arranger
