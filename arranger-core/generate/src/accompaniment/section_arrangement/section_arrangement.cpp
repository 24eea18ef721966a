#include "arranger/accompaniment/section_arrangement/plan/section_arrangement.hpp"

#include "support/internal_error.hpp"

namespace arranger {

std::expected<Accompaniment, GenerationError> plan_section_arrangement(
    const sequencer::Song&, const sequencer::PerformanceSequence&, const SectionSettingsMap&,
    const Accompaniment*, SectionArrangementForm) {
    throw support::InternalError("plan_section_arrangement is being written");
}

std::expected<ChartMeterCapture, GenerationError> capture_section_chart_meter(
    const sequencer::Song&, const sequencer::Performance&, const Accompaniment&) {
    throw support::InternalError("capture_section_chart_meter is being written");
}

std::expected<void, GenerationError> check_chart_drum_recovery(const sequencer::Song&,
                                                               const Accompaniment&, float) {
    throw support::InternalError("check_chart_drum_recovery is being written");
}

std::expected<void, GenerationError> check_section_drum_recovery(const sequencer::Song&,
                                                                 const Accompaniment&) {
    throw support::InternalError("check_section_drum_recovery is being written");
}

}  // namespace arranger
