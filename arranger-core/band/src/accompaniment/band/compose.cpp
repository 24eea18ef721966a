/*
 * Runs one request from chart to finished band while keeping two views of its inputs. Bass and
 * drums are planned from stripped inputs: options without guitar and keyboard, a previous plan
 * brought to a reusable form, and songs without playback instructions. The policy parts then
 * receive the full options, the chart with its instructions and the previous plan as the caller
 * passed it. The style has to be registered before planning starts, because planning looks it up
 * by id. Planning errors travel as GenerationError, and the outer call hands on just their
 * message.
 */
#include "arranger/accompaniment/band/compose.hpp"

#include <utility>

#include <fmt/format.h>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/band/policy_parts.hpp"
#include "arranger/accompaniment/chart/meter_adapter.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/generate/seed_locks.hpp"
#include "arranger/accompaniment/rhythm_controls/capture_verification.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_arrangement.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Works on a copy, so the chart that compose_band_accompaniment later gives to build_policy_parts
// still has its instructions.
sequencer::Song without_instructions(const sequencer::Song& song) {
    sequencer::Song copy = song;
    copy.playback_instructions.clear();
    return copy;
}

// Both numbers must match as written; meters are not reduced, so a style listing just 3/4 does not
// accept 6/8. An empty list accepts nothing.
bool supports_meter(const style::StyleManifest& manifest, sequencer::TimeSignature meter) {
    for (const auto& supported : manifest.supported_time_signatures) {
        if (supported.numerator == meter.numerator && supported.denominator == meter.denominator)
            return true;
    }
    return false;
}

// Every section the sequence plays, once, under the one style and the band options.
SectionSettingsMap sequence_band_settings(const sequencer::Song& song,
                                          const sequencer::PerformanceSequence& sequence,
                                          std::string_view style_id,
                                          const style::StyleManifest& manifest,
                                          const GenerationOptions& options) {
    SectionSettingsMap settings;
    for (const auto& step : sequencer::performance_sequence_or_default(sequence, song).steps) {
        // try_emplace leaves an existing key alone, so steps A, B, A give two entries.
        settings.try_emplace(step.section_id,
                             SectionBandSettings{std::string(style_id), manifest, options});
    }
    return settings;
}

// Fails at two points, on text that makes no valid id and on an id the registry cannot find, and
// turns both into GenerationError. Success gives a borrowed pointer, not a copy of the manifest.
std::expected<const style::StyleManifest*, GenerationError> find_style(
    const style::StyleRegistry& registry, std::string_view style_id) {
    auto id = style::new_style_id(style_id);
    if (!id) return std::unexpected(generation_error_from(std::move(id.error())));
    auto manifest = style::lookup_style_manifest(registry, *id);
    if (!manifest) return std::unexpected(generation_error_from(std::move(manifest.error())));
    return *manifest;
}

// Shared by both compatibility entry points; a null previous means a first generation. The song is
// checked against the style before any generating, so a misfit ends here with the fit error.
std::expected<Accompaniment, GenerationError> generate_compat(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    const Accompaniment* previous, const style::StyleRegistry& registry) {
    auto manifest = find_style(registry, style_id);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    if (auto fits = check_song_fits_style(song, **manifest); !fits)
        return std::unexpected(std::move(fits.error()));
    auto plan = generate_accompaniment_compat(song, capture_style_recipe(style_id, **manifest),
                                              options, previous, false, 1.0f);
    if (!plan) return plan;
    // A last gate: a generated plan is returned only if this step succeeds too.
    if (auto aware = generate_accompaniment_phase_aware(song, *plan, **manifest); !aware)
        return std::unexpected(std::move(aware.error()));
    return plan;
}

// Throws instead of returning a message because a missing style cannot come from user input here:
// compose_band_accompaniment registers it first and returns early when that fails.
const style::StyleManifest& registered_style(const style::StyleRegistry& registry,
                                             const style::StyleId& id) {
    auto manifest = style::lookup_style_manifest(registry, id);
    if (!manifest)
        throw support::InternalError("band compose: a style just registered is not found");
    return **manifest;
}

// The road: the chart-source section plan under a pulse policy, the slow-practice section plan,
// or the compatibility generator over the performed song (a lock on a slow-practice previous
// plan goes back to the section plan). Planning never sees playback instructions; the policy
// parts apply them afterwards.
std::expected<Accompaniment, GenerationError> plan_bass_and_drums(
    const sequencer::Song& chart, const sequencer::PerformanceSequence& sequence,
    const sequencer::Performance& performance, const style::StyleRegistry& registry,
    const style::StyleId& style_id, const GenerationOptions& band, const Accompaniment* previous) {
    const sequencer::Song plain_chart = without_instructions(chart);
    const style::StyleManifest& manifest = registered_style(registry, style_id);
    // Tested before slow practice, so a request with both takes the chart-source form.
    if (band.chart_meter) {
        const auto settings =
            sequence_band_settings(plain_chart, sequence, style_id.text(), manifest, band);
        return plan_section_arrangement(plain_chart, sequence, settings, previous,
                                        SectionArrangementForm::ChartSource);
    }
    if (band.slow_practice) return assemble_band_tracks(plain_chart, sequence, manifest, band, previous);
    // The section plans read the chart and its sequence, while the compatibility generator reads
    // the performed song, so that song needs its own stripping.
    const sequencer::Song plain_performed = without_instructions(performance.song);
    if (previous == nullptr)
        return generate_without_previous_plan(plain_performed, style_id.text(), band, registry);
    // band_options has already cleared the guitar and keys locks, so bass and drums are the ones
    // left to ask about.
    const bool locked = band.locks[kBassPart] || band.locks[kDrumsPart];
    // Both conditions are needed. With a bass lock and a flagged previous plan the section plan is
    // used again; the same previous plan without a lock goes to the compatibility generator below.
    if (locked && any_section_flag_set(*previous))
        return assemble_band_tracks(plain_chart, sequence, manifest, band, previous);
    return regenerate_with_previous_plan(plain_performed, style_id.text(), band, *previous, registry);
}

}  // namespace

GenerationOptions band_options(const GenerationOptions& options) {
    // Starting from a full copy means that a field not reset below reaches bass and drum planning
    // unchanged.
    GenerationOptions band = options;
    band.guitar.reset();
    band.part_controls[kKeysPart] = {};
    band.takes[kKeysPart] = 0;
    // The normal level is 1, so this reset differs from the take, which goes back to 0.
    band.dynamics[kKeysPart] = 1;
    band.locks[kGuitarPart] = false;
    band.locks[kKeysPart] = false;
    band.keyboard.reset();
    return band;
}

Accompaniment check_previous_section_locks(const Accompaniment& previous) {
    Accompaniment plan = clone_accompaniment(previous);
    reset_accompaniment_runtime_state(plan);
    plan.guitar_capture.reset();
    // The first match decides, so a plan with both a chart pulse and a rhythm capture becomes 6. A
    // stored 3 does not survive: without any of these features it drops to 1 when there are no
    // source occurrences and to 2 otherwise. Other numbers stay as they were.
    if (plan.chart_pulse) {
        plan.schema_version = 6;
    } else if (plan.rhythm_capture) {
        plan.schema_version = 5;
    } else if (plan.sampled_seeds || any_section_flag_set(plan)) {
        plan.schema_version = 4;
    } else if (plan.schema_version == 3) {
        plan.schema_version = plan.source_occurrences.empty() ? 1 : 2;
    }
    // The plan-wide options and each section's own are reduced alike, so no section keeps a guitar
    // or keys request that the plan has lost.
    plan.options = band_options(plan.options);
    for (auto& [id, settings] : plan.section_settings) settings.options = band_options(settings.options);
    return plan;
}

std::expected<Accompaniment, std::string> verify_previous_accompaniment(
    const Accompaniment& previous) {
    // Only restoring a rhythm capture can refuse; the other path is a plain normalization.
    if (!previous.rhythm_capture) return check_previous_section_locks(previous);
    auto ordinary = restore_ordinary_accompaniment(previous);
    if (!ordinary) return std::unexpected(std::move(ordinary.error().message));
    return std::move(*ordinary);
}

std::expected<Accompaniment, GenerationError> assemble_band_tracks(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
    const style::StyleManifest& manifest, const GenerationOptions& options,
    const Accompaniment* previous) {
    // Style text and manifest both come from the same manifest, so the settings cannot name one
    // style and carry another.
    const auto settings =
        sequence_band_settings(song, sequence, manifest.id.text(), manifest, options);
    return plan_section_arrangement(song, sequence, settings, previous,
                                    SectionArrangementForm::SlowPractice);
}

std::expected<Accompaniment, GenerationError> generate_without_previous_plan(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    const style::StyleRegistry& registry) {
    // Checked before the style lookup, so a locked request gets this message even when its style
    // id is unknown.
    if (options.locks[kBassPart] || options.locks[kDrumsPart]) {
        return std::unexpected(invalid_generation_options(
            "track locks require regenerate_accompaniment_for_style and a previous plan"));
    }
    return generate_compat(song, style_id, options, nullptr, registry);
}

std::expected<Accompaniment, GenerationError> regenerate_with_previous_plan(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    const Accompaniment& previous, const style::StyleRegistry& registry) {
    return generate_compat(song, style_id, options, &previous, registry);
}

GuitarLockAnswer check_guitar_lock(const sequencer::Performance& performance,
                                   const SectionBandSettings& defaults,
                                   const SectionSettingsMap& sections,
                                   const Accompaniment* previous, Accompaniment planned) {
    bool guitar = false;
    bool locked = false;
    // Walks what is performed, not what is configured: a section with guitar settings that is
    // never played has no say. A section without its own entry uses the defaults.
    for (const auto& range : performance.ranges) {
        const auto found = sections.find(range.section_id);
        const SectionBandSettings& settings = found == sections.end() ? defaults : found->second;
        guitar = guitar || settings.options.guitar.has_value();
        locked = locked || settings.options.locks[kGuitarPart];
    }
    // Guitar is tested before the lock. If one performed section has a guitar and another has just
    // a lock, the answer is GuitarNeeded; the refusal takes a lock with no guitar in any performed
    // section.
    if (guitar) return GuitarNeeded{};
    if (locked) return std::string(kGuitarLockWithoutSource);
    // Without recorded seeds in the previous plan there is nothing to compare, and the planned
    // result passes through as it is.
    if (previous != nullptr && previous->sampled_seeds) {
        if (auto verified = verify_sampled_seed_locks(planned, previous); !verified)
            return std::move(verified.error().message);
    }
    return planned;
}

std::expected<Accompaniment, std::string> compose_band_accompaniment(
    const sequencer::Song& chart, const sequencer::PerformanceSequence& sequence,
    const sequencer::Performance& performance, style::StyleManifest manifest,
    const GenerationOptions& options, const Accompaniment* previous) {
    // A previous plan or the finished one may hold a captured guitar, validated below.
    initialize_band_guitar_checks();
    // The performed song's meter is tested, not the chart's. A chart_meter request skips the test
    // and is planned by the chart-source form.
    const sequencer::TimeSignature meter = performance.song.time_signature;
    if (!options.chart_meter && !supports_meter(manifest, meter)) {
        return std::unexpected(fmt::format(
            "Style '{}' does not support {}/{}. Your source and chart are retained. Choose a "
            "compatible style or edit the chart meter before generating.",
            manifest.metadata.display_name, meter.numerator, meter.denominator));
    }

    style::StyleRegistry registry;
    // Copied before the manifest is moved into the registry; afterwards manifest must not be read
    // for its id.
    const style::StyleId style_id = manifest.id;
    if (auto registered = style::register_style_manifest(registry, std::move(manifest));
        !registered) {
        return std::unexpected(std::move(registered.error().message));
    }
    const std::string style_text(style_id.text());

    // Owns the reusable form for the rest of the call, so that prior stays valid during planning.
    std::optional<Accompaniment> previous_plan;
    if (previous != nullptr) {
        auto verified = verify_previous_accompaniment(*previous);
        if (!verified) return std::unexpected(std::move(verified.error()));
        previous_plan = std::move(*verified);
    }
    const Accompaniment* prior = previous_plan ? &*previous_plan : nullptr;

    const GenerationOptions band = band_options(options);
    auto planned = plan_bass_and_drums(chart, sequence, performance, registry, style_id, band, prior);
    if (!planned) return std::unexpected(std::move(planned.error().message));

    auto looked_up = style::lookup_style_manifest(registry, style_id);
    if (!looked_up) return std::unexpected(std::move(looked_up.error().message));
    // The manifest is read back from the registry because the parameter was moved from. The empty
    // section map makes these defaults apply to each section. The caller's own previous plan is
    // passed, not prior, since normalization drops the guitar capture that a guitar lock reuses.
    const SectionBandSettings request{style_text, **looked_up, options};
    return build_policy_parts(chart, sequence, request, {}, previous, std::move(*planned));
}

}  // namespace arranger
