// The last step of the band's guitar: the performed guitar is composed from the captured source
// plans, stored with its capture, and the whole plan is validated before it is handed back. No
// partial guitar is ever stored: a failure drops the plan that was moved in.
#include <algorithm>
#include <utility>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/generate/seed_locks.hpp"

namespace arranger {
namespace {

struct Composed {
    CapturedGuitarSource performed;
    bool explicit_policy = false;
};

std::expected<Composed, std::string> compose_performed(const sequencer::Performance& performance,
                                                       const BoundarySourceMap& plans,
                                                       bool played_guitar_controls) {
    const sequencer::Song& song = performance.song;
    if (!played_guitar_controls) {
        auto plain = assemble_guitar_source(song, plans, performance.ranges, 1);
        if (!plain) return std::unexpected(plain.error().message);
        return Composed{std::move(*plain), false};
    }
    auto controlled = compose_controlled_entries(song, plans, performance.ranges, 1, false);
    if (controlled) return Composed{std::move(*controlled), false};
    if (controlled.error().kind != GuitarPlanErrorKind::ControlledTemplate) {
        return std::unexpected(controlled.error().message);
    }
    auto explicit_entries = compose_controlled_entries(song, plans, performance.ranges, 1, true);
    if (!explicit_entries) return std::unexpected(explicit_entries.error().message);
    return Composed{std::move(*explicit_entries), true};
}

std::uint32_t finished_schema(const Accompaniment& plan) {
    if (plan.chart_pulse) return 6;
    if (plan.rhythm_capture) return 5;
    if (plan.sampled_seeds || any_section_flag_set(plan)) return 4;
    return 3;
}

const SectionBandSettings& settings_of(const SectionSettingsMap& sections, const std::string& id,
                                       const SectionBandSettings& defaults) {
    const auto found = sections.find(id);
    return found == sections.end() ? defaults : found->second;
}

std::uint32_t capture_revision(const Accompaniment& plan, bool explicit_policy, bool controls) {
    if (explicit_policy) return kGuitarCaptureExplicitControls;
    if (plan.chart_pulse) return kGuitarCaptureChart;
    return controls ? kGuitarCaptureControlled : kGuitarCapturePlain;
}

}  // namespace

std::expected<Accompaniment, std::string> finish_band_guitar(
    const sequencer::Performance& performance, const SectionBandSettings& defaults,
    const SectionSettingsMap& sections, bool played_guitar_controls,
    const CapturedGuitarSources& captured, const Accompaniment* previous, Accompaniment plan) {
    // Validation below reaches the guitar checks through the installed table.
    initialize_band_guitar_checks();
    auto composed = compose_performed(performance, captured.plans, played_guitar_controls);
    if (!composed) return std::unexpected(std::move(composed.error()));

    set_effective_schema(plan, finished_schema(plan));
    const bool occurrences = !plan.source_occurrences.empty() && !performance.ranges.empty();
    plan.options = occurrences
                       ? settings_of(sections, performance.ranges.front().section_id, defaults).options
                       : defaults.options;
    for (auto& [id, settings] : plan.section_settings) settings = settings_of(sections, id, defaults);
    reset_accompaniment_runtime_state(plan);

    const std::uint32_t revision =
        capture_revision(plan, composed->explicit_policy, played_guitar_controls);
    plan.guitar_capture = GuitarCapture{std::move(composed->performed), performance.ranges,
                                        captured.sources, revision,
                                        revision == kGuitarCaptureExplicitControls};
    // The seed capture hands the plan back checked as it now stands: nothing changes it after.
    if (auto checked = verify_sampled_seed_locks(plan, previous); !checked) {
        return std::unexpected(std::move(checked.error().message));
    }
    return plan;
}

}  // namespace arranger
