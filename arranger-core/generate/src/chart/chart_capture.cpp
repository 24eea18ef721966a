/*
 * Ties a plan to the meter clocks of the chart sections it was made from, and proves that the
 * performed song still follows them. Each source is recorded as a range of chart ticks with its
 * meter points, from which its clock is rebuilt on demand. Verification compares key sets, budgets
 * and policies first, then walks the occurrences in performance order and compares a slice of the
 * source clock with the same stretch of the performed clock. Attaching builds a captured copy of a
 * plan and returns it only after passing these checks.
 */
#include "arranger/accompaniment/chart/chart_capture.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/rhythm_controls/capture_verification.hpp"

namespace arranger {
namespace {

std::unexpected<GenerationError> fail(std::string_view text) {
    return std::unexpected(invalid_generation_options(std::string(text)));
}

constexpr std::string_view kMembership = "chart meter capture requires schema 6 and exact source membership";
constexpr std::string_view kPolicyDiffers = "captured chart policy differs from its source settings";

// The two maps are walked in step, so they must hold the same section ids in the same order and
// number; the values are not compared here.
bool same_keys(const ChartMeterCapture& capture, const Accompaniment& plan) {
    return std::ranges::equal(capture.source_clocks, plan.section_settings,
                              [](const auto& a, const auto& b) { return a.first == b.first; });
}

// Segments compared without the bar ordinals: a slice keeps the ordinals of its source, and a
// source performed later in the chart counts its bars from elsewhere.
bool same_meter(const sequencer::MeterClock& a, const sequencer::MeterClock& b) {
    if (a.numerator() != b.numerator() || a.denominator() != b.denominator() ||
        a.ticks_per_quarter() != b.ticks_per_quarter() || a.length_ticks() != b.length_ticks()) {
        return false;
    }
    return std::ranges::equal(a.segments(), b.segments(), [](const auto& x, const auto& y) {
        return x.beat_groups == y.beat_groups && x.start_tick == y.start_tick &&
               x.phase_ticks == y.phase_ticks && x.numerator == y.numerator &&
               x.denominator == y.denominator && x.unit_ticks == y.unit_ticks &&
               x.bar_ticks == y.bar_ticks;
    });
}

}  // namespace

// The clock counts from zero at the start of the source, not from its chart address, so callers
// must subtract source.start before slicing it.
std::expected<sequencer::MeterClock, GenerationError> captured_source_meter_clock(
    const CapturedSourceClock& source, std::uint16_t ticks_per_quarter) {
    // An empty or reversed range stops here, because end minus start below is unsigned and would
    // wrap for a reversed one.
    if (source.end <= source.start) return fail("invalid captured chart source range");
    auto clock = sequencer::build_meter_clock(source.numerator, source.denominator,
                                              ticks_per_quarter, source.end - source.start,
                                              source.meter_points, 0);
    if (!clock) return fail(clock.error().message);
    return std::move(*clock);
}

// Adds to the caller's bar count instead of starting a new one, so a caller that passes the same
// variable for several clocks spends one shared budget. A total equal to the budget still passes.
std::expected<void, GenerationError> check_chart_source_bars(const sequencer::MeterClock& clock,
                                                             std::uint32_t revision,
                                                             sequencer::Pulse pulse,
                                                             std::uint64_t& bars) {
    auto walk = sequencer::begin_clock_walk(clock, 0, clock.length_ticks());
    std::optional<std::uint64_t> last_bar;
    while (auto piece = sequencer::next_clock_segment(walk)) {
        // A bar split by a meter point inside it counts once; each meter in it is still checked.
        if (last_bar != piece->bar && ++bars > kChartSourceBarBudget) {
            return fail("captured chart sources exceed the bar budget");
        }
        last_bar = piece->bar;
        auto meter = sequencer::compose_written_meter(piece->numerator, piece->denominator,
                                                      clock.ticks_per_quarter(),
                                                      piece->beat_groups, revision, pulse);
        if (!meter) return fail(meter.error().message);
    }
    return {};
}

// Validates the song and passes it to the ValidatedSong overload, which does the rest.
std::expected<CapturedSourceClock, GenerationError> chart_source_range_for_bars(
    const sequencer::Song& source, std::uint64_t start_address, std::uint32_t revision,
    sequencer::Pulse pulse) {
    auto checked = sequencer::checked_song(source);
    if (!checked) return std::unexpected(generation_error_from_song(checked.error()));
    return chart_source_range_for_bars(*checked, start_address, revision, pulse);
}

std::expected<CapturedSourceClock, GenerationError> chart_source_range_for_bars(
    const sequencer::ValidatedSong& checked, std::uint64_t start_address, std::uint32_t revision,
    sequencer::Pulse pulse) {
    const sequencer::Song& source = checked.song();
    // Tested by subtraction, so the check itself cannot wrap as start plus length could.
    if (source.length_ticks > std::numeric_limits<std::uint64_t>::max() - start_address) {
        return fail("chart source address overflow");
    }
    // The range is half open in chart ticks: a source of 3840 ticks at address 1920 is recorded as
    // 1920 to 5760. The meter points are copied unshifted from the song, which matches a clock
    // that counts from the source start.
    CapturedSourceClock record{
        .meter_points = source.meter_points,
        .chart_meter_revision = revision,
        .pulse = pulse,
        .start = start_address,
        .end = start_address + source.length_ticks,
        .numerator = source.time_signature.numerator,
        .denominator = source.time_signature.denominator,
    };
    // The clock is built only to prove that the record can be rebuilt and that its bars have valid
    // written meters. It is then dropped, and verification builds it again from the record. A song
    // of zero length cannot pass, since its range would be empty.
    auto clock = captured_source_meter_clock(record, source.ticks_per_quarter);
    if (!clock) return std::unexpected(std::move(clock.error()));
    std::uint64_t bars = 0;
    if (auto ok = check_chart_source_bars(*clock, revision, pulse, bars); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return record;
}

// Checks the capture against the plan alone, with no song at hand; verify_clock_capture adds the
// comparison with the song. The checks build on each other: the key comparison makes the later
// lookups by section id succeed, and the budgets bound the work of the walks.
std::expected<void, GenerationError> verify_chart_meter_capture(const ChartMeterCapture& capture,
                                                                const Accompaniment& plan) {
    const bool has_clocks = !capture.source_clocks.empty();
    const bool has_occurrences = !plan.source_occurrences.empty();
    if (capture.revision != 1 || effective_schema(plan) != 6 ||
        capture.source_clocks.size() > kChartSourceLimit ||
        plan.source_occurrences.size() > kChartSourceLimit || !same_keys(capture, plan) ||
        has_clocks != has_occurrences) {
        return fail(kMembership);
    }
    if (!plan.options.chart_meter) return fail(kPolicyDiffers);
    const ChartMeterRequest& primary = *plan.options.chart_meter;

    // Counted before any clock is built, so an oversized capture costs nothing.
    std::uint64_t points = capture.meter_points.size();
    for (const auto& [id, source] : capture.source_clocks) points += source.meter_points.size();
    if (points > sequencer::kMaxMeterPoints) return fail("captured chart maps exceed the point budget");

    auto performed = performed_chart_meter_clock(capture, plan);
    if (!performed) return std::unexpected(std::move(performed.error()));

    // The set is sorted and free of duplicates, so a section performed twice counts once and the
    // ids can be compared pairwise with the sorted map. With the earlier key check, this makes
    // clocks, settings and performed sections the same set.
    std::set<std::string_view> used;
    for (const auto& occurrence : plan.source_occurrences) used.insert(occurrence.section_id);
    if (!std::ranges::equal(used, capture.source_clocks,
                            [](std::string_view a, const auto& b) { return a == b.first; })) {
        return fail("chart capture must contain exactly its performed source clocks");
    }

    if (has_occurrences) {
        const auto first = plan.section_settings.find(plan.source_occurrences.front().section_id);
        const auto& asked = first->second.options.chart_meter;  // present: the key sets match
        // The plan's own request must repeat that of the section performed first; later sections
        // may ask for another pulse or revision, which is checked against their own clocks below.
        if (!asked || asked->mode != primary.mode || asked->revision != primary.revision) {
            return fail("chart plan's primary pulse differs from its first source");
        }
    }

    std::uint64_t bars = 0;
    // With no sources, the performed clock is what gets counted. Otherwise each source is counted
    // once below, however often it is performed, and the performed clock is not counted as well.
    if (!has_clocks) {
        if (auto ok = check_chart_source_bars(*performed, primary.revision, primary.mode, bars); !ok) {
            return ok;
        }
    }
    // The keys are views of the strings in capture.source_clocks, which outlives this local map.
    // Each clock is built once here and reused for every occurrence of its section.
    std::map<std::string_view, sequencer::MeterClock> clocks;
    for (const auto& [id, source] : capture.source_clocks) {
        const auto& asked = plan.section_settings.at(id).options.chart_meter;
        // The pulse must be present as well as equal, because it is dereferenced here and again
        // for the bar check.
        if (!asked || !source.pulse || asked->mode != *source.pulse ||
            asked->revision != source.chart_meter_revision) {
            return fail(kPolicyDiffers);
        }
        auto clock = captured_source_meter_clock(source, plan.ticks_per_quarter);
        if (!clock) return std::unexpected(std::move(clock.error()));
        if (auto ok = check_chart_source_bars(*clock, source.chart_meter_revision, *source.pulse,
                                              bars);
            !ok) {
            return ok;
        }
        clocks.emplace(id, std::move(*clock));
    }

    // Holds the performance tick where the next occurrence must begin. Ranges 0 to 1920 and 1920
    // to 3840 pass; a second start at 1900 or 2000 is refused as an overlap or a gap.
    std::uint64_t t = 0;
    for (const auto& occurrence : plan.source_occurrences) {
        if (occurrence.performance_start != t || occurrence.performance_end <= t) {
            return fail("captured chart occurrences must cover one contiguous performance");
        }
        const auto source = capture.source_clocks.find(occurrence.section_id);
        if (source == capture.source_clocks.end()) {
            return fail("chart occurrence has no captured source clock");
        }
        const std::uint64_t s = occurrence.source_start;
        const std::uint64_t e = occurrence.source_end;
        // The source range must lie inside its record and last as long as its performance, so no
        // stretching is allowed. The order matters: once s is at or after the start and e is after
        // s, the unsigned subtractions here and in the slices cannot wrap.
        if (s < source->second.start || e <= s || e > source->second.end ||
            e - s != occurrence.performance_end - t) {
            return fail("chart occurrence is outside its canonical source");
        }
        const auto& clock = clocks.at(source->first);
        // Moves chart ticks to clock ticks: with a source at 3840 to 7680, an occurrence of 4800
        // to 5760 is sliced at 960 to 1920. If it is performed at 0 to 960, that stretch of the
        // performed clock must have the same meter.
        auto from_source =
            sequencer::slice_meter_clock(clock, s - source->second.start, e - source->second.start);
        if (!from_source) return fail(from_source.error().message);
        auto from_performance = sequencer::slice_meter_clock(*performed, t, occurrence.performance_end);
        if (!from_performance) return fail(from_performance.error().message);
        if (!same_meter(*from_source, *from_performance)) {
            return fail("performed chart meter, grouping or phase differs from its source");
        }
        t = occurrence.performance_end;
    }
    // Catches a performance that is contiguous but stops short of the plan's length or runs past
    // it.
    if (has_occurrences && t != plan.length_ticks) {
        return fail("captured chart occurrences do not cover the whole performance");
    }
    return {};
}

namespace {

// `SongInput` is a Song, validated after the capture, or a ValidatedSong.
template <typename SongInput>
std::expected<void, GenerationError> verify_clock_capture(const ChartMeterCapture& capture,
                                                          const Accompaniment& plan,
                                                          const SongInput& input) {
    const sequencer::Song& performed = sequencer::song_of(input);
    // The capture is checked before the song, so when both are wrong the capture's error is the
    // one reported.
    if (auto ok = verify_chart_meter_capture(capture, plan); !ok) return ok;
    if (auto ok = sequencer::checked_song(input); !ok) {
        return std::unexpected(generation_error_from_song(ok.error()));
    }
    const bool played_rhythm =
        std::ranges::any_of(performed.playback_instructions, [](const auto& instruction) {
            return instruction.part == sequencer::PlaybackPart::Bass ||
                   instruction.part == sequencer::PlaybackPart::Drums;
        });
    // Bass or drum instructions in the song need a rhythm capture in the plan; without one they
    // would be lost silently. When a rhythm or guitar capture is present, it must also match this
    // song.
    if (played_rhythm && !plan.rhythm_capture) {
        return fail("chart clock capture cannot discard played rhythm instructions");
    }
    if (plan.rhythm_capture) {
        if (auto ok = verify_rhythm_capture_binding(*plan.rhythm_capture, performed); !ok) {
            return fail(ok.error().message);
        }
    }
    if (plan.guitar_capture) {
        if (auto ok = verify_guitar_performance_sources(*plan.guitar_capture, performed); !ok) {
            return ok;
        }
    }
    // Meter points are compared directly with the song's because the earlier checks read only the
    // capture and the plan. This refuses a capture whose song has since been given other meter
    // changes.
    if (!song_clock_matches_accompaniment(performed, plan) ||
        capture.meter_points != performed.meter_points) {
        return fail("captured chart clock differs from the current performed song");
    }
    return {};
}

template <typename SongInput>
std::expected<Accompaniment, GenerationError> attach_capture(
    const Accompaniment& plan, const SongInput& performed,
    std::map<std::string, CapturedSourceClock> sources) {
    // Works on a clone, so the caller's plan stays untouched whether this succeeds or fails.
    Accompaniment captured = clone_accompaniment(plan);
    // Must come before the verification, which refuses any effective schema but 6.
    set_effective_schema(captured, 6);
    captured.chart_pulse =
        ChartMeterCapture{sequencer::song_of(performed).meter_points, std::move(sources), 1};
    // The plan is validated with its capture already in place, then bound to the song, so a
    // returned plan has passed both.
    if (auto ok = validate_accompaniment(captured); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = verify_clock_capture(*captured.chart_pulse, captured, performed); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    return captured;
}

}  // namespace

// Both public overloads run the same checks; they differ only in whether the song arrives as a
// plain Song or as an already validated one.
std::expected<void, GenerationError> verify_chart_clock_capture(const ChartMeterCapture& capture,
                                                                const Accompaniment& plan,
                                                                const sequencer::Song& performed) {
    return verify_clock_capture(capture, plan, performed);
}

std::expected<void, GenerationError> verify_chart_clock_capture(
    const ChartMeterCapture& capture, const Accompaniment& plan,
    const sequencer::ValidatedSong& performed) {
    return verify_clock_capture(capture, plan, performed);
}

std::expected<Accompaniment, GenerationError> attach_chart_meter_capture(
    const Accompaniment& plan, const sequencer::Song& performed,
    std::map<std::string, CapturedSourceClock> sources) {
    return attach_capture(plan, performed, std::move(sources));
}

std::expected<Accompaniment, GenerationError> attach_chart_meter_capture(
    const Accompaniment& plan, const sequencer::ValidatedSong& performed,
    std::map<std::string, CapturedSourceClock> sources) {
    return attach_capture(plan, performed, std::move(sources));
}

// Removes, in place, the labels that begin with this exact prefix and keeps the others in their
// order.
void drop_meter_padding_labels(std::vector<std::string>& labels) {
    std::erase_if(labels, [](const std::string& label) {
        return label.starts_with("chord meter-padding:");
    });
}

// Copies the text, so the error does not depend on the caller's buffer.
GenerationError make_owned_error_text(std::string_view text) {
    return invalid_generation_options(std::string(text));
}

}  // namespace arranger
