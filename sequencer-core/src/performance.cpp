/*
 * Expands a sequence of section steps with repeat counts into a performed song, plus ranges that
 * tie each performed part to its source ticks. The compile entry points validate the song once and
 * hand it on as a ValidatedSong to compile_checked. That checks the sequence, returns the song as
 * it is when the sections play once in natural order, and otherwise lays copies end to end from
 * tick 0. The ranges then drive the remapping of the meter clock and playback instructions, and
 * the assembled song is validated before it is returned.
 */
#include "sequencer/performance.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "support/unicode_text.hpp"

namespace sequencer {
namespace {

using Kind = SequenceErrorKind;

SequenceError error(Kind kind, std::string message) {
    return {kind, std::move(message)};
}

// Wraps failures that arise after the song and the sequence have passed their own checks.
SequenceError invalid_compiled(std::string_view cause) {
    return error(Kind::InvalidCompiled, fmt::format("compiled performance is invalid: {}", cause));
}

SequenceError unknown_section(std::string_view id) {
    return error(Kind::UnknownSection,
                 fmt::format("sequence references unknown section id `{}`", id));
}

SequenceError timeline_overflow() {
    return error(Kind::TimelineOverflow, "the expanded performance timeline overflowed");
}

// Outer spaces make an id invalid; they are not trimmed away. Length counts Unicode scalar values,
// so 200 three-byte characters are within the 256 the messages state.
bool id_is_valid(std::string_view id) {
    return !id.empty() && support::trim_unicode_space(id) == id &&
           support::count_scalar_values(id) <= kMaxSequenceIdChars;
}

using SectionIndex = std::unordered_map<std::string_view, const Section*>;

// Ids are unique in a validated song; the first section keeps an id otherwise.
SectionIndex index_sections(const Song& song) {
    // Keys are views of the section ids and values point into song.sections, so the index holds
    // good only while the song lives and its sections stay unchanged.
    SectionIndex index;
    index.reserve(song.sections.size());
    for (const Section& section : song.sections) index.emplace(section.id, &section);
    return index;
}

// The default sequence and the identity test both take their order from here, which is why a
// default sequence counts as identity. The pointers refer into the song.
std::vector<const Section*> sections_in_natural_order(const Song& song) {
    std::vector<const Section*> sorted;
    sorted.reserve(song.sections.size());
    for (const Section& section : song.sections) sorted.push_back(&section);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Section* a, const Section* b) {
        if (a->start_tick != b->start_tick) return a->start_tick < b->start_tick;
        if (a->end_tick != b->end_tick) return a->end_tick < b->end_tick;
        return a->id < b->id;  // std::string compares bytes as unsigned char
    });
    return sorted;
}

// Copies the source chords that overlap the section, cut to it, into one performed repeat;
// false once the performance would hold more than kMaxPerformanceChords chords.
bool copy_section_chords(const Song& song, const Section& section, std::uint64_t cursor,
                         std::string_view key, std::vector<Chord>& out) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const Chord& chord : song.chords) {
        // A chord whose end would wrap is taken to run to the largest tick, and the section's end
        // then cuts it.
        const std::uint64_t chord_end = chord.length_ticks > kMax - chord.start_tick
                                            ? kMax
                                            : chord.start_tick + chord.length_ticks;
        // The overlap of two half-open ranges. For a section 3840..7680 and a chord 3000..5000, lo
        // is 3840 and hi 5000; at cursor 10000 the copy starts at 10000 and lasts 1160.
        const std::uint64_t lo = std::max(chord.start_tick, section.start_tick);
        const std::uint64_t hi = std::min(section.end_tick, chord_end);
        // Ranges that merely touch give lo == hi, and skipping them avoids zero-length chords.
        if (lo >= hi) continue;
        // out gathers chords across all parts, so the limit covers the whole performance, and
        // reaching it exactly is still accepted.
        if (out.size() == kMaxPerformanceChords) return false;
        Chord copy = chord;
        // The key joins step id and repeat number, so copies of one chord in different repeats get
        // different ids.
        copy.id = fmt::format("performance-chord:{}:{}", key, chord.id);
        copy.start_tick = lo - section.start_tick + cursor;
        copy.length_ticks = hi - lo;
        out.push_back(std::move(copy));
    }
    return true;
}

// Each range maps a section onto its own ticks with repeat index 0, so callers can read ranges the
// same way for an identity and an expanded performance.
Performance identity_performance(const Song& song, const PerformanceSequence& sequence) {
    Performance performance{song, {}, true};
    const SectionIndex sections = index_sections(song);
    for (const SequenceStep& step : sequence.steps) {
        const auto found = sections.find(step.section_id);
        // compile_checked arrives here after matching the steps to the song's sections, so this
        // skip is not expected to happen.
        if (found == sections.end()) continue;
        const Section& section = *found->second;
        performance.ranges.push_back(PerformanceRange{step.id, step.section_id, section.start_tick,
                                                      section.end_tick, section.start_tick,
                                                      section.end_tick, 0});
    }
    return performance;
}

SequenceError song_not_sequenceable(const SongError& cause) {
    return error(Kind::SongNotSequenceable, fmt::format("song cannot be sequenced: {}", cause));
}

// The sequence against a song already validated.
std::expected<void, SequenceError> check_sequence(const PerformanceSequence& sequence,
                                                  const Song& song) {
    if (sequence.schema != kPerformanceSequenceSchema)
        return std::unexpected(error(
            Kind::UnsupportedSchema,
            fmt::format("performance sequence schema {} is unsupported; this build supports {}",
                        sequence.schema, kPerformanceSequenceSchema)));
    if (sequence.steps.size() > kMaxSequenceSteps)
        return std::unexpected(error(
            Kind::TooManySteps, fmt::format("performance sequence has {} steps; the maximum is {}",
                                            sequence.steps.size(), kMaxSequenceSteps)));
    // No steps stands for the default order, so it passes here instead of failing as an empty
    // performance below.
    if (sequence.steps.empty()) return {};

    const SectionIndex sections = index_sections(song);
    std::unordered_set<std::string_view> step_ids;
    std::uint64_t parts = 0;
    std::uint64_t length = 0;
    for (const SequenceStep& step : sequence.steps) {
        if (!id_is_valid(step.id))
            return std::unexpected(error(
                Kind::InvalidId,
                fmt::format(
                    "sequence step id `{}` must be trimmed, non-empty, and at most 256 characters",
                    step.id)));
        if (!id_is_valid(step.section_id))
            return std::unexpected(
                error(Kind::InvalidId, fmt::format("section reference id `{}` must be trimmed, "
                                                   "non-empty, and at most 256 characters",
                                                   step.section_id)));
        if (!step_ids.insert(step.id).second)
            return std::unexpected(error(Kind::DuplicateStepId,
                                         fmt::format("duplicate sequence step id `{}`", step.id)));
        const auto found = sections.find(step.section_id);
        if (found == sections.end()) return std::unexpected(unknown_section(step.section_id));
        // Refusing zero here also protects the division by step.repeat further down.
        if (step.repeat < 1 || step.repeat > kMaxStepRepeat)
            return std::unexpected(
                error(Kind::RepeatOutOfRange,
                      fmt::format("sequence step `{}` repeat count {} must be in 1..={}", step.id,
                                  step.repeat, kMaxStepRepeat)));
        parts += step.repeat;
        // Tested step by step, so the message gives the total at the step that crossed the limit,
        // not the full expansion.
        if (parts > kMaxPerformedParts)
            return std::unexpected(
                error(Kind::TooManyParts,
                      fmt::format("performance sequence expands to {} parts; the maximum is {}",
                                  parts, kMaxPerformedParts)));
        const Section& section = *found->second;
        // Relies on the section not ending before it starts; the subtraction would wrap otherwise.
        const std::uint64_t span = section.end_tick - section.start_tick;
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        // Dividing avoids the overflow that multiplying first could cause. If kMax were 100, with
        // length 40 and repeat 3, the quotient is 20: a span of 20 reaches exactly 100 and 21 is
        // refused.
        if (span > (kMax - length) / step.repeat) return std::unexpected(timeline_overflow());
        length += step.repeat * span;
        if (length > kMaxSongLengthTicks)
            return std::unexpected(
                error(Kind::LengthExceeded,
                      fmt::format("compiled performance length {} ticks exceeds the maximum {}",
                                  length, kMaxSongLengthTicks)));
    }
    if (length == 0)
        return std::unexpected(error(Kind::EmptyPerformance, "the expanded performance is empty"));
    return {};
}

}  // namespace

std::expected<void, SequenceError> validate_performance_sequence(
    const PerformanceSequence& sequence, const Song& song) {
    // Comes first because check_sequence subtracts section bounds without testing them itself.
    if (auto ok = validate_song(song); !ok) return std::unexpected(song_not_sequenceable(ok.error()));
    return check_sequence(sequence, song);
}

// A song without sections gives a sequence without steps, so the result may still be empty.
PerformanceSequence default_sequence_from_sections(const Song& song) {
    PerformanceSequence sequence{{}, kPerformanceSequenceSchema};
    for (const Section* section : sections_in_natural_order(song))
        sequence.steps.push_back(
            SequenceStep{fmt::format("linear:{}", section->id), section->id, 1});
    return sequence;
}

PerformanceSequence performance_sequence_or_default(const PerformanceSequence& sequence,
                                                    const Song& song) {
    return sequence.steps.empty() ? default_sequence_from_sections(song) : sequence;
}

// Step ids are ignored; section order and repeats decide. For sections A and B, the steps A, B
// give true, while B, A or a repeat of 2 gives false.
bool sequence_is_identity(const PerformanceSequence& sequence, const Song& song) {
    if (sequence.steps.empty()) return true;
    const auto sorted = sections_in_natural_order(song);
    if (sequence.steps.size() != sorted.size()) return false;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (sequence.steps[i].section_id != sorted[i]->id || sequence.steps[i].repeat != 1)
            return false;
    return true;
}

namespace {

std::expected<Performance, SequenceError> compile_checked(const ValidatedSong& checked,
                                                          const PerformanceSequence& sequence) {
    const Song& song = checked.song();
    // Checks the sequence as it was given, before an empty one is replaced by the default.
    if (auto ok = check_sequence(sequence, song); !ok) return std::unexpected(ok.error());
    const PerformanceSequence effective = performance_sequence_or_default(sequence, song);
    // Returns before any copying, so the song keeps its own ids, meter and length. An empty
    // sequence over a song without sections also ends here, so the code below has at least one
    // step.
    if (sequence_is_identity(effective, song)) return identity_performance(song, effective);

    const SectionIndex sections = index_sections(song);
    std::vector<Section> performed_sections;
    std::vector<Chord> performed_chords;
    std::vector<PerformanceRange> ranges;
    std::uint64_t cursor = 0;
    for (const SequenceStep& step : effective.steps) {
        const auto found = sections.find(step.section_id);
        if (found == sections.end()) return std::unexpected(unknown_section(step.section_id));
        const Section& section = *found->second;
        const std::uint64_t span = section.end_tick - section.start_tick;
        for (std::uint16_t n = 0; n < step.repeat; ++n) {
            if (span > std::numeric_limits<std::uint64_t>::max() - cursor)
                return std::unexpected(timeline_overflow());
            const std::uint64_t end = cursor + span;
            // Repeat numbers in ids count from 1, while the range below stores n, counting from 0.
            const std::string key = fmt::format("{}:{}", step.id, n + 1);
            performed_sections.push_back(Section{fmt::format("performance-section:{}", key),
                                                 section.label, cursor, end, section.factor,
                                                 section.section_class});
            if (!copy_section_chords(song, section, cursor, key, performed_chords))
                return std::unexpected(
                    error(Kind::TooManyChords, fmt::format("compiled performance exceeds the maximum of {} chords",
                                                           kMaxPerformanceChords)));
            // The source side stays the same across repeats while the performed side advances: a
            // section at 0..3840 played twice maps to 0..3840 and then to 3840..7680.
            ranges.push_back(PerformanceRange{step.id, step.section_id, section.start_tick,
                                              section.end_tick, cursor, end, n});
            // Starting the next part exactly here keeps the spans contiguous, which
            // remap_meter_clock demands.
            cursor = end;
        }
    }

    std::vector<RemapSpan> spans;
    spans.reserve(ranges.size());
    for (const PerformanceRange& range : ranges) spans.push_back(range.remap_span());
    // Built from the source song, because the spans' source ticks refer to its timeline.
    const auto clock = build_song_clock(song);
    if (!clock) return std::unexpected(invalid_compiled(clock.error().message));
    // Empty spans are refused here, so a zero-length section among longer ones would fail at this
    // step even though check_sequence tests just the total.
    const auto remapped = remap_meter_clock(*clock, spans);
    if (!remapped) return std::unexpected(invalid_compiled(remapped.error().message));
    auto instructions =
        remap_playback_instructions(song.playback_instructions, song.length_ticks, spans);
    if (!instructions) return std::unexpected(invalid_compiled(instructions.error().message));
    // The performance may open with a section in another meter than the song's own, so the
    // top-level meter is read from the remapped clock.
    const auto first = locate_clock_position(*remapped, 0);
    if (!first) return std::unexpected(invalid_compiled(first.error().message));

    Song performed;
    // Fields are carried over one by one; a field added to Song keeps its default in performed
    // songs until it is copied here as well.
    performed.name = song.name;
    performed.tempo_bpm = song.tempo_bpm;
    performed.ticks_per_quarter = song.ticks_per_quarter;
    performed.attachment = song.attachment;
    performed.time_signature = TimeSignature{first->numerator, first->denominator};
    // The remapped clock's top-level meter equals the time signature set above, so points that
    // merely restate it drop out.
    performed.meter_points = canonical_meter_points(*remapped);
    performed.playback_instructions = std::move(*instructions);
    // Depends on the result, not on the source's schema: a performance left with neither meter
    // points nor instructions is written as 2.
    performed.schema =
        performed.meter_points.empty() && performed.playback_instructions.empty() ? 2 : 3;
    performed.sections = std::move(performed_sections);
    performed.chords = std::move(performed_chords);
    performed.length_ticks = cursor;
    // The earlier check covered the source song, not these cut and renamed copies, so the result
    // is validated in its own right.
    if (auto ok = validate_song(performed); !ok)
        return std::unexpected(invalid_compiled(ok.error().message));
    return Performance{std::move(performed), std::move(ranges), false};
}

}  // namespace

std::expected<Performance, SequenceError> compile_performance(const Song& song,
                                                              const PerformanceSequence& sequence) {
    auto checked = checked_song(song);
    if (!checked) return std::unexpected(song_not_sequenceable(checked.error()));
    return compile_checked(*checked, sequence);
}

std::expected<CheckedPerformance, SequenceError> compile_checked_performance(
    const Song& song, const PerformanceSequence& sequence) {
    auto checked = checked_song(song);
    if (!checked) return std::unexpected(song_not_sequenceable(checked.error()));
    auto performance = compile_checked(*checked, sequence);
    if (!performance) return std::unexpected(std::move(performance.error()));
    // The checked song refers to the caller's source song, not to the performance beside it, so
    // that source must outlive the returned value and stay unchanged.
    return CheckedPerformance{*checked, std::move(*performance)};
}

}  // namespace sequencer
