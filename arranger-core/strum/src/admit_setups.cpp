// Setup admission: each setup's planner input, planning mode, chart pulse, identity, style
// manifest, strum choice and ceiling, and that one source keeps one instrument and one hand.
#include <cmath>

#include "arranger/strum/admission.hpp"
#include "arranger/strum/families.hpp"

namespace arranger {
namespace {

// The captured family (policy 1) or pattern (policy 2) must still be what the manifest maps to.
std::expected<void, GuitarPlanError> admit_strum_choice(const GuitarSetup& setup,
                                                        std::uint32_t policy) {
    // Policy 2 compares a catalog pattern; any other value takes the family path below.
    if (policy == 2) {
        auto pattern = catalog_strum_pattern(setup.manifest);
        if (!pattern) return std::unexpected(pattern.error());
        if (pattern->value != setup.strum_choice) {
            return std::unexpected(performance_error("captured family/pattern mismatch"));
        }
        return {};
    }
    auto family = strum_family_for_style(setup.manifest);
    if (!family) return std::unexpected(family.error());
    // On the family path the metric interpretation must be exactly 3.
    if (setup.metric_interpretation != 3) {
        return std::unexpected(
            performance_error("legacy score cannot acquire a catalog metric interpretation"));
    }
    if (family->value != setup.strum_choice) {
        return std::unexpected(performance_error("captured family/pattern mismatch"));
    }
    return {};
}

// Checks one setup by itself and then against the first setup of the source. The first refusal
// ends the run.
std::expected<void, GuitarPlanError> admit_setup(const CapturedGuitarSource& source,
                                                 const GuitarSetup& setup) {
    const std::uint32_t policy = source.policy_revision;
    if (auto valid = validate_strum_planner_input(setup.input); !valid) {
        return std::unexpected(valid.error());
    }
    // Applies to policy 1 only; there the mode must be the value that stands for no mode.
    if (policy == 1 && setup.input.playing_mode != kNoPlayingMode) {
        return std::unexpected(
            performance_error("legacy guitar cannot acquire an explicit catalog playing mode"));
    }
    // With a chart pulse, only revision 1 is accepted and metric interpretations 1 and 2 are
    // refused. A setup without a pulse skips all three tests.
    if (setup.kind != kSetupNoPulse &&
        (setup.pulse_revision != 1 || setup.metric_interpretation == 1 ||
         setup.metric_interpretation == 2)) {
        return std::unexpected(
            performance_error("unsupported chart-pulse revision or scaled chart clock"));
    }
    // An absent identity passes, but a present one must have a size from 1 to 1024.
    if (setup.identity && (setup.identity->empty() || setup.identity->size() > 1024)) {
        return std::unexpected(performance_error("source identity bounds"));
    }
    if (auto valid = style::validate_style_manifest(setup.manifest); !valid) {
        return std::unexpected(performance_error(valid.error().message));
    }
    // Runs after the manifest check because the lookup derives its answer from the manifest.
    if (auto choice = admit_strum_choice(setup, policy); !choice) return choice;
    // A NaN ceiling compares false and never refuses.
    if (source.tempo_bpm > setup_ceiling_bpm(setup, policy)) {
        return std::unexpected(performance_error("tempo exceeds captured physical planning ceiling"));
    }
    // Every setup is compared with the first one, which is enough to hold them all to one tuning,
    // neck and hand timing. The list cannot be empty here, since this setup came from it.
    const StrumPlannerInput& first = source.setups.front().input;
    if (!tuning_and_neck_equal(setup.input, first) || !hand_timing_equal(setup.input.hand, first.hand)) {
        return std::unexpected(performance_error(
            "one guitar cannot silently change captured setup/hand limits across sources"));
    }
    return {};
}

}  // namespace

// Admits the setups in stored order and returns the first refusal; an empty list passes.
std::expected<void, GuitarPlanError> admit_guitar_setups(const CapturedGuitarSource& source) {
    for (const auto& setup : source.setups) {
        if (auto admitted = admit_setup(source, setup); !admitted) return admitted;
    }
    return {};
}

}  // namespace arranger
