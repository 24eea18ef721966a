// The guitar checks validate_accompaniment and the chart clock check run: a capture against the
// plan that holds it, and the stored performed guitar composed again from its sources.
#include <algorithm>
#include <bit>
#include <utility>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/strum/silence.hpp"

namespace arranger {
namespace {

using Check = std::expected<void, GenerationError>;

// Turns a refusal text into the error type the installed checks return, so the checks below can
// answer with plain words.
std::unexpected<GenerationError> refuse(std::string_view text) {
    return std::unexpected(capture_error_from_text(text));
}

// A chart revision counts as pulsed by itself. For other revisions one setup with a kind other
// than kSetupNoPulse is enough, in the performed guitar or in a stored source plan; sources
// without a plan are skipped before the dereference.
bool any_pulse_entry(const GuitarCapture& capture) {
    if (capture.revision == kGuitarCaptureChart) return true;
    const auto pulsed = [](const CapturedGuitarSource& s) {
        return std::ranges::any_of(s.setups, [](const GuitarSetup& g) { return g.kind != kSetupNoPulse; });
    };
    return pulsed(capture.performed) || std::ranges::any_of(capture.sources, [&](const auto& entry) {
               return entry.second.plan && pulsed(*entry.second.plan);
           });
}

// The same test by which finished_schema chooses schema 4, so a plan stored as 4 must still show
// one of these marks.
bool section_based(const Accompaniment& plan) {
    return plan.sampled_seeds.has_value() || any_section_flag_set(plan);
}

// Schema 6 needs a chart pulse and revision 3 or 4. Schemas 3, 4 and 5 must hold no pulse at all,
// and 4 and 5 must also carry the data that made finished_schema choose them. A schema outside 3
// to 6 fits no branch and is refused.
bool clocks_agree(const GuitarCapture& capture, const Accompaniment& plan) {
    const std::uint32_t schema = effective_schema(plan);
    if (schema == 6) {
        if (!plan.chart_pulse || (capture.revision != 3 && capture.revision != 4)) return false;
    } else {
        const bool schema_fits = schema == 3 || (schema == 4 && section_based(plan)) ||
                                 (schema == 5 && plan.rhythm_capture.has_value());
        if (plan.chart_pulse || any_pulse_entry(capture) || !schema_fits) return false;
    }
    const CapturedGuitarSource& p = capture.performed;
    // Tempos are compared by their bits, so the stored float must be identical: 0.0 and -0.0
    // differ here, while a NaN equals the same NaN.
    return plan.length_ticks == p.length_ticks && plan.ticks_per_quarter == p.ticks_per_quarter &&
           plan.numerator == p.numerator && plan.denominator == p.denominator &&
           std::bit_cast<std::uint32_t>(plan.tempo_bpm) == std::bit_cast<std::uint32_t>(p.tempo_bpm) &&
           !source_text_differs(plan.chart_pulse, capture);
}

// Two absent configurations agree, and one present against one absent does not. Seed, intensity
// and fill are not compared here, so a difference in those alone passes this check.
bool setups_agree(const std::optional<GuitarConfiguration>& requested,
                  const std::optional<GuitarConfiguration>& captured) {
    if (requested.has_value() != captured.has_value()) return false;
    if (!requested) return true;
    return requested->renderer == captured->renderer &&
           tuning_and_neck_equal(requested->input, captured->input) &&
           hand_timing_equal(requested->input.hand, captured->input.hand);
}

// The tests for a present pulse and chart meter stand before their dereferences in the && chain
// and must stay there.
bool chart_clock_agrees(const CapturedSourceClock& clock, const CapturedGuitarSection& section,
                        const GenerationOptions& options) {
    return clock.start == section.source_start && clock.end == section.source_end && clock.pulse &&
           options.chart_meter && *clock.pulse == options.chart_meter->mode &&
           clock.chart_meter_revision == options.chart_meter->revision &&
           !capture_entry_differs(section.plan ? &*section.plan : nullptr, clock);
}

Check check_requested_sources(const GuitarCapture& capture, const Accompaniment& plan) {
    for (const auto& [id, section] : capture.sources) {
        const auto settings = plan.section_settings.find(id);
        // A section without its own settings is judged by the options of the whole plan.
        const GenerationOptions& options =
            settings == plan.section_settings.end() ? plan.options : settings->second.options;
        if (!setups_agree(options.guitar, section.configuration)) {
            return refuse("captured guitar source disagrees with its requested membership/renderer/setup");
        }
        // Source clocks live inside the chart pulse, so a plan without one is checked on its
        // configurations only.
        if (!plan.chart_pulse) continue;
        const auto clock = plan.chart_pulse->source_clocks.find(id);
        if (clock == plan.chart_pulse->source_clocks.end()) {
            return refuse("chart guitar has no captured canonical clock");
        }
        if (!chart_clock_agrees(clock->second, section, options)) {
            return refuse("chart guitar disagrees with its band source pulse or clock");
        }
    }
    return {};
}

// The capture is checked on its own first, so the comparisons with the plan work on a capture
// whose revision, sources and ranges already fit together.
Check verify_guitar(const GuitarCapture& capture, const Accompaniment& plan) {
    if (auto ok = validate_captured_guitar_sources(capture); !ok) return ok;
    if (!clocks_agree(capture, plan)) return refuse("captured guitar and accompaniment clocks/revisions disagree");
    const bool enabled = std::ranges::any_of(capture.sources, [](const auto& entry) {
        return entry.second.configuration.has_value();
    });
    if (!enabled) return refuse("an all-disabled guitar has no captured part");
    return check_requested_sources(capture, plan);
}

// Answers false for an invalid capture too, so false does not prove that a guitar sounds.
bool plays_nothing(const GuitarCapture& capture) {
    if (!validate_captured_guitar_sources(capture)) return false;
    return is_plain_uncontrolled_note(capture.performed) &&
           std::ranges::all_of(capture.sources, [](const auto& entry) {
               return !entry.second.plan || is_plain_uncontrolled_note(*entry.second.plan);
           });
}

// Composes the guitar again from the stored source plans and ranges and compares it with the
// stored result. The chart revision does not record whether instructions shaped the guitar, so
// there the song's own instructions choose between the controlled and the plain composer.
Check verify_performance(const GuitarCapture& capture, const sequencer::Song& performed) {
    if (auto ok = validate_captured_guitar_sources(capture); !ok) return ok;
    const BoundarySourceMap plans = collect_guitar_source_plans(capture);
    const bool instructions = !performed.playback_instructions.empty();
    const auto composed =
        capture.control_entries
            ? compose_controlled_entries(performed, plans, capture.ranges, 1, true)
        : capture.revision == kGuitarCaptureControlled ||
                (capture.revision == kGuitarCaptureChart && instructions)
            ? compose_controlled_entries(performed, plans, capture.ranges, 1, false)
            : assemble_guitar_source(performed, plans, capture.ranges, 1);
    if (!composed) return refuse(composed.error().message);
    if (!captured_guitar_sources_equal(*composed, capture.performed)) {
        return refuse("captured guitar performance differs from its canonical sources");
    }
    return {};
}

// The entries are matched by position, so their order must follow the members of BandGuitarChecks.
constexpr BandGuitarChecks kChecks{verify_guitar, plays_nothing, verify_performance};

}  // namespace

// finish_band_guitar calls this on each run before it validates, so installing the same table
// again must stay harmless.
void initialize_band_guitar_checks() { install_band_guitar_checks(kChecks); }

}  // namespace arranger
