// The section arrangement plan: the bass and drums of a performance composed section by
// section. Every source section is planned once, as a song of its own under its own band
// settings; every occurrence of it in the performance then takes that plan's drums, shifted to
// where it is played, and one bass line reachable across all occurrences is derived from the
// section plans.
//
//   auto plan = plan_section_arrangement(chart, sequence, settings, previous,
//                                        SectionArrangementForm::SlowPractice);
#pragma once

#include <expected>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/records.hpp"
#include "arranger/services.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

enum class SectionArrangementForm : std::uint8_t {
    // Every section composed from its written chart under the options' pulse policy.
    ChartSource,
    // Every section composed by its style's generator at no less than the style's minimum tempo.
    SlowPractice,
};

// `chart` carries no playback instructions; `previous` (null: none) is the plan whose locked
// sections are reused. Nothing given is changed; on failure nothing partial is returned.
std::expected<Accompaniment, GenerationError> plan_section_arrangement(
    const sequencer::Song& chart, const sequencer::PerformanceSequence& sequence,
    const SectionSettingsMap& section_settings, const Accompaniment* previous,
    SectionArrangementForm form);

// One clock per section band settings entry of `plan`, as the section was prepared from `chart`
// (validated by the caller), with the performed song's meter points.
std::expected<ChartMeterCapture, GenerationError> capture_section_chart_meter(
    const sequencer::ValidatedSong& chart, const sequencer::Performance& performance,
    const Accompaniment& plan);

// The plan's drums, ordered by start tick and then piece, must recover in time at `tempo`.
std::expected<void, GenerationError> check_chart_drum_recovery(const sequencer::Song& performed,
                                                               const Accompaniment& plan,
                                                               float tempo);

// Only for a plan with a slow-practice section: its drums, in stored order, must recover in
// time at the performed song's tempo.
std::expected<void, GenerationError> check_section_drum_recovery(
    const sequencer::Song& performed, const Accompaniment& plan);

}  // namespace arranger
