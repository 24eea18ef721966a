/*
 * Decides whether an accompaniment plan is acceptable by running a fixed list of checks over it.
 * Each check reads the plan without changing it and returns either success or a GenerationError,
 * and validate_accompaniment stops at the first error. The checks cover the plan's own numbers as
 * well as agreement between its parts, such as schema against captures, seeds against section
 * settings and style id against manifest. The small predicates at the end are defined outside the
 * unnamed namespace and are used by several of the checks.
 */
#include "arranger/accompaniment/generate/plan_validation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "arranger/options.hpp"
#include "arranger/services.hpp"
#include "arranger/style/manifest.hpp"
#include "arranger/style/style_id.hpp"
#include "plan_errors.hpp"
#include "tick_math.hpp"
#include "sequencer/time_signature.hpp"

namespace arranger {
namespace {

// Highest schema versions for plans that carry none of the captures or flags which demand an exact
// version.
constexpr std::uint32_t kGuitarSchemaCeiling = 3;
constexpr std::uint32_t kPlainSchemaCeiling = 2;
constexpr float kMinimumPlanTempo = 20.0f;
constexpr float kMaximumPlanTempo = 320.0f;
constexpr std::uint16_t kMinimumTicksPerQuarter = 24;
constexpr std::uint16_t kMaximumTicksPerQuarter = 9600;
constexpr std::size_t kMaxSeededSections = 512;
constexpr std::uint32_t kSeedCaptureRevision = 1;
constexpr std::uint32_t kMaxSampledRevision = 3;

using Check = std::expected<void, GenerationError>;

// Returning std::unexpected lets a check return the refusal directly as its own result.
std::unexpected<GenerationError> options_refusal(const char* text) {
    return std::unexpected(invalid_generation_options(text));
}

// Each capture demands its own schema; without one the ceiling depends on the guitar.
bool schema_admitted(const Accompaniment& plan, std::uint32_t version) {
    // The order is a precedence: a plan with both a chart pulse and sampled seeds must use the
    // chart pulse version, and the seeds are not consulted here.
    if (plan.chart_pulse) return version == kChartPulseSchemaVersion;
    if (plan.rhythm_capture) return version == kRhythmSchemaVersion;
    if (plan.sampled_seeds || any_section_flag_set(plan)) return version == kSectionBasedSchemaVersion;
    // Version 3 therefore passes with a guitar capture and fails without one; version 0 fails
    // either way.
    const std::uint32_t ceiling = plan.guitar_capture ? kGuitarSchemaCeiling : kPlainSchemaCeiling;
    return version >= 1 && version <= ceiling;
}

Check check_schema(const Accompaniment& plan) {
    const std::uint32_t version = effective_schema(plan);
    if (schema_admitted(plan, version)) return {};
    return std::unexpected(
        detail::invalid_song_model(fmt::format("unsupported accompaniment schema version {}", version)));
}

Check check_tempo(const Accompaniment& plan) {
    const float tempo = plan.tempo_bpm;
    // Both limits are inclusive, and a NaN or infinite tempo is refused by the first test.
    if (std::isfinite(tempo) && tempo >= kMinimumPlanTempo && tempo <= kMaximumPlanTempo) return {};
    return std::unexpected(
        detail::invalid_song_model("accompaniment tempo must be finite and in 20..=320 BPM"));
}

// A slow-practice plan must stay playable at the physical ceiling of every style it was
// captured with; a plan that plays nothing has nothing to hold to it.
Check check_practice_ceiling(const Accompaniment& plan) {
    // Only plans that ask for slow practice, globally or in some section, are held to the ceiling.
    if (!any_section_flag_set(plan)) return {};
    if (!plan.manifest) return options_refusal("slow-practice plans require a captured style manifest");
    const bool nothing_to_check = plan.bass.empty() && plan.drums.empty() &&
                                  check_captured_guitar_notes(plan.guitar_capture);
    if (nothing_to_check) return {};
    // A tempo equal to the ceiling passes. The plan's manifest and those of the sections are
    // tested separately, so one slower section style is enough to refuse the plan.
    if (plan.tempo_bpm > plan.manifest->tempo.maximum_bpm || section_ceiling_below_tempo(plan)) {
        return options_refusal("practice tempo exceeds a captured physical planning ceiling");
    }
    return {};
}

// A capture is verified whether or not the options ask for a guitar. Without a capture, a guitar
// request in the plan or in a single section is an error.
Check check_guitar(const Accompaniment& plan) {
    if (plan.guitar_capture) return verify_captured_guitar(*plan.guitar_capture, plan);
    const bool requested =
        plan.options.guitar.has_value() ||
        std::ranges::any_of(plan.section_settings,
                            [](const auto& entry) { return entry.second.options.guitar.has_value(); });
    if (requested) return options_refusal("requested guitar has no captured performance");
    return {};
}

Check check_clock(const Accompaniment& plan) {
    if (auto ok = sequencer::validate_time_signature(plan.numerator, plan.denominator); !ok) {
        return std::unexpected(detail::invalid_song_model(ok.error().message));
    }
    // Resolution may be 24 to 9600 ticks per quarter, ends included, and a timeline of zero ticks
    // is refused.
    const bool valid = plan.ticks_per_quarter >= kMinimumTicksPerQuarter &&
                       plan.ticks_per_quarter <= kMaximumTicksPerQuarter && plan.length_ticks != 0;
    if (!valid) {
        return std::unexpected(
            detail::invalid_song_model("accompaniment timeline has invalid resolution or length"));
    }
    return {};
}

Check check_captures(const Accompaniment& plan) {
    if (auto ok = validate_generation_options(plan.options); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = check_chart_pulse_capture(plan); !ok) return ok;
    if (plan.rhythm_capture) {
        if (auto ok = verify_captured_rhythm(*plan.rhythm_capture, plan); !ok) {
            // Rhythm errors are rewrapped as an invalid song model and keep only their message;
            // option and chart pulse errors pass through with their own kind.
            return std::unexpected(detail::invalid_song_model(ok.error().message));
        }
    }
    return {};
}

Check check_sampled_seeds(const Accompaniment& plan) {
    if (!plan.sampled_seeds) return {};
    const SampledSeedCapture& seeds = *plan.sampled_seeds;
    const std::uint32_t version = effective_schema(plan);
    // Seeds may also travel in a chart pulse or rhythm plan, but only when the capture belonging
    // to that version is present.
    const bool schema_fits = version == kSectionBasedSchemaVersion ||
                             (version == kChartPulseSchemaVersion && plan.chart_pulse) ||
                             (version == kRhythmSchemaVersion && plan.rhythm_capture);
    // Every seed must name a configured section and the two counts must match, so with distinct
    // ids neither side has an extra: seeds for A and B fail against settings for A, B and C. When
    // there are no section settings, the containment test lets only an empty seed list through.
    const bool sections_fit =
        seeds.seeds.size() <= kMaxSeededSections &&
        std::ranges::all_of(seeds.seeds,
                            [&](const auto& entry) { return plan.section_settings.contains(entry.first); }) &&
        (plan.section_settings.empty() || plan.section_settings.size() == seeds.seeds.size());
    if (schema_fits && seeds.revision == kSeedCaptureRevision && sections_fit) return {};
    return options_refusal(
        "captured sampled seeds require schema 4, revision 1, and exactly the captured canonical "
        "sources");
}

Check check_revisions(const Accompaniment& plan) {
    // An absent revision is accepted, but an explicit one must be 1 to 3. The section laws below
    // also admit 0.
    if (plan.sampled_revision &&
        (*plan.sampled_revision < 1 || *plan.sampled_revision > kMaxSampledRevision)) {
        return options_refusal("unsupported sampled performance revision");
    }
    const bool laws_fit = std::ranges::all_of(plan.section_laws, [&](const auto& law) {
        return law.second <= kMaxSampledRevision && plan.section_settings.contains(law.first);
    });
    if (!laws_fit) {
        return options_refusal(
            "section sampled performance laws require a captured source and revision 0, 1, 2 or 3");
    }
    return {};
}

std::unexpected<GenerationError> style_refusal(style::StyleRegistryError error) {
    return std::unexpected(generation_error_from(std::move(error)));
}

// The id and timbre are checked on their own first, then the manifest, and only a valid manifest
// is compared with them. Without a manifest there is nothing to match, so a lone style id or
// timbre is accepted.
Check check_style(const Accompaniment& plan) {
    if (plan.style_id) {
        if (auto ok = style::validate_style_id(*plan.style_id); !ok) return style_refusal(ok.error());
    }
    if (plan.timbre) {
        if (auto ok = style::validate_style_timbre(*plan.timbre); !ok) return style_refusal(ok.error());
    }
    if (!plan.manifest) return {};
    if (auto ok = style::validate_style_manifest(*plan.manifest); !ok) return style_refusal(ok.error());
    if (style_ids_differ(plan.style_id, plan.manifest)) {
        return style_refusal(style::StyleRegistryError::invalid_manifest(
            "accompaniment styleId must match the captured style manifest id"));
    }
    if (timbres_differ(plan.timbre, plan.manifest->timbre)) {
        return style_refusal(style::StyleRegistryError::invalid_manifest(
            "accompaniment timbre must match the captured style manifest timbre"));
    }
    return {};
}

// The saturating sum keeps a huge start plus length from wrapping round to a small end that would
// seem to fit. With a timeline of 1920, start 1800 and length 120 pass, length 121 fails, and a
// zero length always fails.
bool within_timeline(std::uint64_t start, std::uint64_t length, std::uint64_t timeline) {
    return length != 0 && detail::saturating_end(start, length) <= timeline;
}

// An empty bass or drum list passes, because there is no event that could fall outside.
Check check_events(const Accompaniment& plan) {
    const std::uint64_t timeline = plan.length_ticks;
    if (!std::ranges::all_of(plan.bass, [&](const BassEvent& e) {
            return within_timeline(e.start_tick, e.length, timeline);
        })) {
        return std::unexpected(
            detail::invalid_song_model("bass event falls outside the accompaniment timeline"));
    }
    if (!std::ranges::all_of(plan.drums, [&](const DrumEvent& e) {
            return within_timeline(e.tick, e.length, timeline);
        })) {
        return std::unexpected(
            detail::invalid_song_model("drum event falls outside the accompaniment timeline"));
    }
    return {};
}

}  // namespace

// True when slow practice is set on the plan itself or on at least one section. Both the schema
// choice and the practice ceiling depend on it.
bool any_section_flag_set(const Accompaniment& plan) {
    return plan.options.slow_practice.has_value() ||
           std::ranges::any_of(plan.section_settings, [](const auto& entry) {
               return entry.second.options.slow_practice.has_value();
           });
}

bool style_ids_differ(const std::optional<std::string>& style_id,
                      const std::optional<style::StyleManifest>& manifest) {
    // An id without a manifest, or the reverse, counts as a difference. Past this line both are
    // present or both absent, which makes reading the manifest below valid whenever there is an
    // id.
    if (style_id.has_value() != manifest.has_value()) return true;
    return style_id && *style_id != manifest->id.text();
}

bool timbres_differ(const std::optional<style::StyleTimbre>& a,
                    const std::optional<style::StyleTimbre>& b) {
    // The record's equality compares floats by value, so a NaN field always differs.
    return !(a == b);
}

// Sections that have no style manifest set no ceiling and are skipped.
bool section_ceiling_below_tempo(const Accompaniment& plan) {
    return std::ranges::any_of(plan.section_settings, [&](const auto& entry) {
        const auto manifest = section_style_manifest(entry.second);
        return manifest && (*manifest)->tempo.maximum_bpm < plan.tempo_bpm;
    });
}

std::expected<void, GenerationError> validate_accompaniment(const Accompaniment& plan) {
    using Step = Check (*)(const Accompaniment&);
    // The order decides which error a plan with several faults reports. The tempo check comes
    // before the practice ceiling, so that comparison never sees a NaN.
    static constexpr Step kSteps[] = {
        validate_keyboard_plan, check_schema,        check_tempo,     check_practice_ceiling,
        check_guitar,           check_clock,         check_captures,  check_sampled_seeds,
        check_revisions,        check_style,         check_events,    verify_section_arrangement_mapping,
    };
    for (Step step : kSteps) {
        if (auto ok = step(plan); !ok) return ok;
    }
    return {};
}

}  // namespace arranger
