/*
 * Moves a song onto the clock used for half or double time, and brings a plan made on that clock
 * back to the written one. alt_time_song scales tempo and ticks by the same factor and refuses
 * where an exact integer tick is impossible. map_alt_time_plan applies the inverse to the events,
 * where rounding and clamping are accepted instead, and then restores the written clock fields.
 * Resetting the keyboard state of a plan is a separate job at the end.
 */
#include "arranger/accompaniment/generate/practice_time.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/options.hpp"
#include "tick_math.hpp"

namespace arranger {
namespace {

// The smallest tick whose double no longer fits: twice this value wraps to 0. Test against it
// before multiplying.
constexpr std::uint64_t kDoublingLimit = std::uint64_t{1} << 63;

// The factor matches the tick scaling, so playing time stays the same: 3840 ticks at 120 bpm
// become 1920 ticks at 60 bpm in half time.
float alt_time_tempo_factor(std::uint8_t mode) {
    if (mode == kAltTimeOff) return 1.0f;
    return mode == kAltTimeDouble ? 2.0f : 0.5f;
}

std::expected<void, GenerationError> scale_in_place(std::uint8_t mode, std::uint64_t& tick) {
    auto scaled = scale_alt_time_tick(mode, tick);
    if (!scaled) return std::unexpected(std::move(scaled.error()));
    tick = *scaled;
    return {};
}

// Length first, then every chord's start and length, then every section's start and end; the
// first refusal wins.
std::expected<void, GenerationError> scale_song_ticks(std::uint8_t mode, sequencer::Song& song) {
    // A refusal midway leaves the song partly scaled, so run this on a copy, as alt_time_song
    // does.
    if (auto ok = scale_in_place(mode, song.length_ticks); !ok) return ok;
    for (sequencer::Chord& chord : song.chords) {
        if (auto ok = scale_in_place(mode, chord.start_tick); !ok) return ok;
        if (auto ok = scale_in_place(mode, chord.length_ticks); !ok) return ok;
    }
    for (sequencer::Section& section : song.sections) {
        if (auto ok = scale_in_place(mode, section.start_tick); !ok) return ok;
        if (auto ok = scale_in_place(mode, section.end_tick); !ok) return ok;
    }
    return {};
}

void clear_keyboard_request(GenerationOptions& options) {
    options.part_controls[kKeysPart] = PartControls{};
    options.takes[kKeysPart] = 0;
    options.locks[kKeysPart] = false;
    options.dynamics[kKeysPart] = 1;
    options.keyboard.reset();
}

}  // namespace

std::expected<std::uint64_t, GenerationError> scale_alt_time_tick(std::uint8_t mode,
                                                                  std::uint64_t tick) {
    if (mode == kAltTimeOff) return tick;
    if (mode == kAltTimeHalf) {
        // Tick 960 becomes 480, but 961 would have to round and shift a boundary, so odd ticks are
        // refused.
        if (tick % 2 != 0) {
            return std::unexpected(invalid_generation_options(
                "Half-time would lose a chord or section boundary at this tick resolution"));
        }
        return tick / 2;
    }
    if (tick >= kDoublingLimit) {
        return std::unexpected(invalid_generation_options("ALT TIME timeline overflowed"));
    }
    return tick * 2;
}

std::expected<sequencer::Song, GenerationError> alt_time_song(std::uint8_t mode,
                                                              const sequencer::Song& song) {
    // Checking the source first reports its own faults as song errors rather than as ALT TIME
    // ones.
    if (auto ok = sequencer::validate_song(song); !ok) {
        return std::unexpected(generation_error_from_song(ok.error()));
    }
    // scale_song_ticks touches only the length, chords and sections. Meter points and playback
    // instructions would stay on the old clock, so songs that have them are refused unless the
    // mode is off.
    if (mode != kAltTimeOff && (!song.meter_points.empty() || !song.playback_instructions.empty())) {
        return std::unexpected(invalid_generation_options(
            "ALT TIME is unavailable for songs with meter maps or playback instructions"));
    }
    sequencer::Song scaled = song;
    scaled.tempo_bpm = song.tempo_bpm * alt_time_tempo_factor(mode);
    if (auto ok = scale_song_ticks(mode, scaled); !ok) return std::unexpected(std::move(ok.error()));
    // Scaling can break a rule that the source kept, so the result is validated again.
    if (auto ok = sequencer::validate_song(scaled); !ok) {
        return std::unexpected(
            invalid_generation_options(fmt::format("ALT TIME is unavailable: {}", ok.error().message)));
    }
    return scaled;
}

// Start and end are mapped separately and the length is their difference, so events that touch
// still touch. In double time, start 5 and length 3 end at 8, which gives start 3, end 4 and
// length 1; an event starting at 8 then lands on 4.
TickSpan map_alt_time_event(std::uint8_t mode, std::uint64_t start, std::uint64_t length,
                            std::uint64_t written_length) {
    // The last tick an event may start on. The zero case keeps the subtraction from wrapping.
    const std::uint64_t last = written_length == 0 ? 0 : written_length - 1;
    std::uint64_t end = detail::saturating_end(start, length);
    std::uint64_t mapped_start;
    if (mode == kAltTimeDouble) {
        // Halving rounds up, so an event never collapses onto the tick before it.
        mapped_start = std::min(last, start - start / 2);
        end -= end / 2;
    } else if (mode == kAltTimeHalf) {
        mapped_start = start >= kDoublingLimit ? last : std::min(last, 2 * start);
        end = end >= kDoublingLimit ? detail::kLastTick : 2 * end;
    } else {
        mapped_start = std::min(last, start);
    }
    const std::uint64_t clamped_end = std::min(written_length, end);
    // Rounding or clamping can leave no length: in double time, start 3 and length 1 map to start
    // 2 and end 2. Such an event keeps one tick.
    const std::uint64_t mapped_length = clamped_end > mapped_start ? clamped_end - mapped_start : 1;
    return TickSpan{mapped_start, mapped_length};
}

std::expected<void, GenerationError> map_alt_time_plan(std::uint8_t mode,
                                                       const sequencer::Song& written,
                                                       Accompaniment& plan) {
    if (mode != kAltTimeOff && plan.chart_pulse) {
        return std::unexpected(
            invalid_generation_options("captured chart ALT requires an explicit scaled source clock"));
    }
    // The scaled song is dropped; the call is made for its refusals, before any event has been
    // changed.
    if (auto ok = alt_time_song(mode, written); !ok) return std::unexpected(std::move(ok.error()));
    const std::uint64_t length = written.length_ticks;
    for (BassEvent& event : plan.bass) {
        const TickSpan span = map_alt_time_event(mode, event.start_tick, event.length, length);
        event.start_tick = span.start;
        event.length = span.length;
    }
    for (DrumEvent& event : plan.drums) {
        const TickSpan span = map_alt_time_event(mode, event.tick, event.length, length);
        event.tick = span.start;
        event.length = span.length;
    }
    // The events are back on written ticks, so the clock fields must follow before validation
    // compares them. If that validation fails, the plan has already been changed.
    plan.tempo_bpm = written.tempo_bpm;
    plan.numerator = written.time_signature.numerator;
    plan.denominator = written.time_signature.denominator;
    plan.ticks_per_quarter = written.ticks_per_quarter;
    plan.length_ticks = written.length_ticks;
    return validate_accompaniment(plan);
}

void reset_accompaniment_runtime_state(Accompaniment& plan) {
    if (plan.keyboard) {
        // The base version must be copied out before the reset destroys the object holding it.
        plan.schema_version = plan.keyboard->base_schema_version;
        plan.keyboard.reset();
    }
    clear_keyboard_request(plan.options);
    for (auto& [id, settings] : plan.section_settings) clear_keyboard_request(settings.options);
}

}  // namespace arranger
