/*
 * Checks a stored rhythm capture by running it again: the captured song, bass and drums go back
 * through admission, and the resulting origins must equal the stored ones. Where a plan is at
 * hand, its bass and drums must equal the admitted events too. A plan can also be stripped to its
 * ordinary form, without rhythm or guitar capture; verification validates that form with the
 * captured lists in place, and restoring returns it. Clock or song comparisons come first, so a
 * capture that belongs to another song fails before admission runs.
 */
#include "arranger/accompaniment/rhythm_controls/capture_verification.hpp"

#include <utility>

#include "accompaniment/rhythm_controls/controlled_lists.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"
#include "arranger/services.hpp"

namespace arranger {
namespace {

using detail::control_source_failure;

constexpr std::uint32_t kPlainSchema = 1;
constexpr std::uint32_t kOccurrenceSchema = 2;

// The lock goes with the request: once the guitar capture is dropped, no captured guitar is left
// for a lock to hold.
void clear_guitar_request(GenerationOptions& options) {
    options.guitar.reset();
    options.locks[kGuitarPart] = false;
}

// The first match wins, so a plan with both a chart pulse and sampled seeds takes the chart-pulse
// schema. A plan with none of the flags gets 1 without source occurrences and 2 with them.
std::uint32_t ordinary_schema(const Accompaniment& plan) {
    if (plan.chart_pulse) return kChartPulseSchemaVersion;
    if (plan.sampled_seeds || any_section_flag_set(plan)) return kSectionBasedSchemaVersion;
    return plan.source_occurrences.empty() ? kPlainSchema : kOccurrenceSchema;
}

// Name and song schema aside, everything the admission reads from the song; floats compare by
// value, so a NaN tempo never matches.
bool same_performed_song(const sequencer::Song& a, const sequencer::Song& b) {
    return a.tempo_bpm == b.tempo_bpm && a.ticks_per_quarter == b.ticks_per_quarter &&
           a.length_ticks == b.length_ticks && a.time_signature == b.time_signature &&
           a.meter_points == b.meter_points && a.playback_instructions == b.playback_instructions &&
           sequencer::attachments_equal(a.attachment, b.attachment) && a.sections == b.sections &&
           a.chords == b.chords;
}

}  // namespace

std::expected<AdmittedRhythmControls, RhythmControlError> readmit_captured_rhythm(
    const RhythmPlaybackCapture& capture) {
    if (capture.schema != kRhythmCaptureSchema) {
        return control_source_failure("unsupported rhythm playback capture schema");
    }
    auto admitted = admit_played_bass_controls(capture.input, capture.limits);
    if (!admitted) return admitted;
    // A capture whose admission yields no instructions is refused, as is one whose origins differ
    // in value, order or count. Events are not compared here; that needs the plan and is left to
    // verify_captured_rhythm.
    const bool bound = !admitted->rhythm_instructions.empty() &&
                       admitted->bass_origins == capture.bass_origins &&
                       admitted->drum_origins == capture.drum_origins;
    if (!bound) return control_source_failure("captured rhythm control/origin binding differs");
    admitted->capture = capture;
    return admitted;
}

std::expected<void, RhythmControlError> verify_captured_rhythm(
    const RhythmPlaybackCapture& capture, const Accompaniment& plan) {
    if (!song_clock_matches_accompaniment(capture.input.song, plan)) {
        return control_source_failure("captured rhythm clock differs from its plan");
    }
    // The plan's own bass and drums are the controlled result, so the captured lists replace them
    // before validation. The copy carries no rhythm capture, so validating it cannot lead back to
    // this one.
    Accompaniment ordinary = ordinary_accompaniment_of(plan);
    ordinary.bass = capture.input.bass;
    ordinary.drums = capture.input.drums;
    if (auto ok = validate_accompaniment(ordinary); !ok) {
        return control_source_failure(ok.error().message);
    }
    auto admitted = readmit_captured_rhythm(capture);
    if (!admitted) return std::unexpected(std::move(admitted.error()));
    // List equality covers order as well as values, so the plan must keep the events in the order
    // admission returns them.
    if (plan.bass != admitted->bass || plan.drums != admitted->drums) {
        return control_source_failure("performed rhythm events differ from captured instructions");
    }
    return {};
}

std::expected<void, RhythmControlError> verify_rhythm_capture_binding(
    const RhythmPlaybackCapture& capture, const sequencer::Song& performed) {
    if (!same_performed_song(capture.input.song, performed)) {
        return control_source_failure(
            "captured rhythm harmony/sections/controls differ from current performed song");
    }
    auto admitted = readmit_captured_rhythm(capture);
    if (!admitted) return std::unexpected(std::move(admitted.error()));
    return {};
}

Accompaniment ordinary_accompaniment_of(const Accompaniment& plan) {
    Accompaniment ordinary = clone_accompaniment(plan);
    ordinary.rhythm_capture.reset();
    reset_accompaniment_runtime_state(ordinary);
    ordinary.guitar_capture.reset();
    clear_guitar_request(ordinary.options);
    for (auto& [id, settings] : ordinary.section_settings) clear_guitar_request(settings.options);
    // The schema is derived last, because it has to describe the plan after the captures and
    // guitar requests are gone.
    set_effective_schema(ordinary, ordinary_schema(ordinary));
    return ordinary;
}

// Validates twice: the incoming plan, so its capture is not read from a malformed plan, then the
// stripped result. Without a rhythm capture the plan's own bass and drums stay as they are.
std::expected<Accompaniment, GenerationError> restore_ordinary_accompaniment(
    const Accompaniment& plan) {
    if (auto ok = validate_accompaniment(plan); !ok) return std::unexpected(std::move(ok.error()));
    Accompaniment ordinary = ordinary_accompaniment_of(plan);
    if (plan.rhythm_capture) {
        ordinary.bass = plan.rhythm_capture->input.bass;
        ordinary.drums = plan.rhythm_capture->input.drums;
    }
    if (auto ok = validate_accompaniment(ordinary); !ok) return std::unexpected(std::move(ok.error()));
    return ordinary;
}

// Only the message survives the conversion; the kind is InvalidSongModel whatever the rhythm error
// was.
std::expected<void, GenerationError> drum_kit_error_to_message(
    const std::expected<void, RhythmControlError>& result) {
    if (result) return {};
    return std::unexpected(
        make_generation_error(GenerationErrorKind::InvalidSongModel, result.error().message));
}

std::expected<void, GenerationError> timeline_error_to_message(
    const std::expected<void, sequencer::PlaybackInstructionError>& result) {
    if (result) return {};
    return std::unexpected(
        make_generation_error(GenerationErrorKind::InvalidSongModel, result.error().message));
}

}  // namespace arranger
