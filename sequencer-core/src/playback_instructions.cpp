/*
 * Checks, orders, clips and re-maps lists of timed playback instructions, each tied to one part
 * and one half-open tick span. Input may arrive in any order: one pass rejects bad spans and
 * overlaps within a part, joins touching pieces and leaves the list grouped by part, and a merge
 * then puts it in start order. Clipping and re-mapping cut that checked list against tick windows
 * and send the pieces through the same pass again, so their results obey the same rules. Failures
 * come back as error values, and no state is kept between calls.
 */
#include "sequencer/playback_instructions.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>


namespace sequencer {
namespace {

using Error = PlaybackInstructionError;
using Kind = PlaybackInstructionErrorKind;

Error too_many() {
    return {Kind::TooManyInstructions,
            fmt::format("playback instruction count exceeds {}", kMaxPlaybackInstructions)};
}

// The index in the message counts from zero.
Error remap_span_error(std::size_t index, std::string_view reason) {
    return {Kind::InvalidRemapSpan,
            fmt::format("instruction remapping span {}: {}", index, reason)};
}

// A function object rather than a function pointer, so the merges inline the comparison.
constexpr auto by_start_then_part = [](const PlaybackInstruction& a, const PlaybackInstruction& b) {
    // On equal start ticks the lower part wins, so Bass precedes Drums. Two entries of one part
    // cannot tie here, because equal starts are rejected earlier as an overlap.
    if (a.start_tick != b.start_tick) return a.start_tick < b.start_tick;
    return a.part < b.part;
};

// Touching spans of these kinds say the same thing as one longer span.
bool merges_when_touching(const PlaybackKind& a, const PlaybackKind& b) {
    // Hold and Shot are left out because two touching spans of those kinds can each carry an
    // attack of their own, which a merge would lose.
    return (std::holds_alternative<SuppressAttacks>(a) &&
            std::holds_alternative<SuppressAttacks>(b)) ||
           (std::holds_alternative<Silence>(a) && std::holds_alternative<Silence>(b));
}

// Normalised list ordered by (part, start tick), the order clipping and re-mapping walk.
std::expected<PlaybackInstructions, Error> normalise_by_part(
    std::span<const PlaybackInstruction> instructions, std::uint64_t length_ticks) {
    if (length_ticks == 0)
        return std::unexpected(
            Error{Kind::EmptyTimeline, "playback instruction timeline must be nonempty"});
    // The limit counts the raw input, so a list that would shrink below it by merging is still
    // refused.
    if (instructions.size() > kMaxPlaybackInstructions) return std::unexpected(too_many());
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const PlaybackInstruction& instruction = instructions[i];
        // The end tick is exclusive, so it may equal the timeline length: 0..3840 fits a timeline
        // of 3840 ticks.
        if (instruction.start_tick >= instruction.end_tick || instruction.end_tick > length_ticks)
            return std::unexpected(Error{
                Kind::InvalidInstructionSpan,
                fmt::format("instruction {} has an empty, reversed, or out-of-bounds span", i)});
        // The part value indexes the arrays below, so this check has to finish for the whole list
        // before the scatter begins.
        if (instruction.part > PlaybackPart::Comping)
            return std::unexpected(Error{
                Kind::InvalidPart,
                fmt::format("instruction {} names playback part {}, outside 0..=2 (Bass, Drums, Comping)", i,
                            static_cast<unsigned>(instruction.part))});
    }
    // Stable order by (part, start): scatter by part, then sort each part's run by start.
    std::array<std::size_t, 4> offsets{};
    // Counts go one slot to the right, so the running sum turns offsets[p] into the start of part
    // p's run and offsets[p + 1] into its end. For Bass, Comping, Bass the counts {0, 2, 0, 1}
    // become {0, 2, 2, 3}, leaving the Drums run empty.
    for (const PlaybackInstruction& instruction : instructions) {
        ++offsets[static_cast<std::size_t>(instruction.part) + 1];
    }
    for (std::size_t p = 1; p < offsets.size(); ++p) offsets[p] += offsets[p - 1];
    PlaybackInstructions sorted(instructions.size());
    // The cursors advance while scattering; offsets must stay as it is because the sort below
    // still needs the run limits.
    std::array<std::size_t, 3> cursor{offsets[0], offsets[1], offsets[2]};
    for (const PlaybackInstruction& instruction : instructions)
        sorted[cursor[static_cast<std::size_t>(instruction.part)]++] = instruction;
    for (std::size_t p = 0; p < 3; ++p)
        std::stable_sort(sorted.begin() + static_cast<std::ptrdiff_t>(offsets[p]),
                         sorted.begin() + static_cast<std::ptrdiff_t>(offsets[p + 1]),
                         [](const auto& a, const auto& b) { return a.start_tick < b.start_tick; });

    PlaybackInstructions out;
    out.reserve(sorted.size());
    for (PlaybackInstruction& instruction : sorted) {
        if (!out.empty() && out.back().part == instruction.part) {
            PlaybackInstruction& last = out.back();
            // Starts rise within a part, so comparing with the last kept span is enough to find an
            // overlap. Equal starts are caught too: after 0..10, a span starting at 0 begins
            // before tick 10.
            if (instruction.start_tick < last.end_tick)
                return std::unexpected(Error{
                    Kind::Overlap,
                    fmt::format("playback instructions overlap for {} at tick {}",
                                playback_part_name(instruction.part), instruction.start_tick)});
            // Silence 0..480 followed by Silence 480..960 becomes one span 0..960, and the next
            // instruction is then checked against end 960. A gap, or a change of kind, starts a
            // new entry instead.
            if (instruction.start_tick == last.end_tick &&
                merges_when_touching(last.kind, instruction.kind)) {
                last.end_tick = instruction.end_tick;
                continue;
            }
        }
        out.push_back(std::move(instruction));
    }
    return out;
}

// Reorders a list ordered by (part, start) into (start, part) order. Each part's run already
// rises by start, so merging the three runs gives what a stable sort would, in linear time.
PlaybackInstructions order_by_start(const PlaybackInstructions& by_part) {
    const auto runs = split_instructions_by_part(by_part);
    // std::merge writes through plain iterators and does not grow the vector, so both outputs are
    // sized in advance.
    PlaybackInstructions first_two(runs[0].size() + runs[1].size());
    std::merge(runs[0].begin(), runs[0].end(), runs[1].begin(), runs[1].end(), first_two.begin(),
               by_start_then_part);
    PlaybackInstructions out(by_part.size());
    std::merge(first_two.begin(), first_two.end(), runs[2].begin(), runs[2].end(), out.begin(),
               by_start_then_part);
    return out;
}

// The order for callers: rising by start tick, then by part. The split helpers need the by-part
// order, so a result from here must not be handed to them.
std::expected<PlaybackInstructions, Error> normalise(
    std::span<const PlaybackInstruction> instructions, std::uint64_t length_ticks) {
    auto out = normalise_by_part(instructions, length_ticks);
    if (!out) return out;
    return order_by_start(*out);
}

}  // namespace

std::string_view playback_part_name(PlaybackPart part) {
    switch (part) {
        case PlaybackPart::Bass: return "Bass";
        case PlaybackPart::Drums: return "Drums";
        case PlaybackPart::Comping: return "Comping";
    }
    // Reached only when the value is none of the three enumerators, which a cast from a raw number
    // can produce.
    return "Unknown";
}

// A Hold takes code 0 or 1 depending on its strike flag, so the two forms get different codes.
// Code 4 is what remains after the tests, and Shot ends up there.
std::uint8_t playback_kind_code(const PlaybackKind& kind) {
    if (const Hold* hold = std::get_if<Hold>(&kind)) return hold->strike ? 1 : 0;
    if (std::holds_alternative<SuppressAttacks>(kind)) return 2;
    if (std::holds_alternative<Silence>(kind)) return 3;
    return 4;
}

std::expected<PlaybackInstructions, PlaybackInstructionError> build_playback_instructions(
    std::span<const PlaybackInstruction> instructions, std::uint64_t length_ticks) {
    return normalise(instructions, length_ticks);
}

// Cuts one instruction to the window and moves it so that clip_start lands on origin. With window
// 960..1920 and origin 1920, a span 480..1440 is cut to 960..1440, becomes 0..480 relative to the
// window, and is returned as 1920..2400. No overlap gives an empty optional, which is not an
// error.
std::expected<std::optional<PlaybackInstruction>, PlaybackInstructionError>
clip_playback_instruction(const PlaybackInstruction& instruction, std::uint64_t clip_start,
                          std::uint64_t clip_end, std::uint64_t origin) {
    const std::uint64_t lo = std::max(instruction.start_tick, clip_start);
    const std::uint64_t hi = std::min(instruction.end_tick, clip_end);
    if (lo >= hi) return std::optional<PlaybackInstruction>{};
    PlaybackInstruction cut = instruction;
    // Only a cut at the front changes the kind. When just the tail is cut, the start is still
    // inside the window and the attack stays.
    if (instruction.start_tick < clip_start) {
        // The attack lies before the clip, so the cut piece may not strike again.
        if (std::holds_alternative<Shot>(cut.kind)) cut.kind = SuppressAttacks{};
        if (Hold* hold = std::get_if<Hold>(&cut.kind)) hold->strike = false;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t start = lo - clip_start;
    const std::uint64_t end = hi - clip_start;
    // The test subtracts from the maximum because adding first could wrap round unnoticed. Since
    // start is below end, testing end covers both sums.
    if (end > kMax - origin)
        return std::unexpected(
            Error{Kind::TickOverflow, "playback instruction tick arithmetic overflowed"});
    cut.start_tick = start + origin;
    cut.end_tick = end + origin;
    return std::optional<PlaybackInstruction>{cut};
}

std::expected<PlaybackInstructions, PlaybackInstructionError> clip_playback_instructions(
    std::span<const PlaybackInstruction> instructions, std::uint64_t source_length_ticks,
    std::uint64_t clip_start, std::uint64_t clip_end) {
    // The source list is checked before the clip range, so when both are bad the instruction error
    // is the one reported.
    auto normalised = normalise(instructions, source_length_ticks);
    if (!normalised) return normalised;
    if (!(clip_start < clip_end && clip_end <= source_length_ticks))
        return std::unexpected(
            Error{Kind::InvalidClipRange,
                  "clip range is empty, reversed, or outside the source timeline"});
    PlaybackInstructions cut;
    for (const PlaybackInstruction& instruction : *normalised) {
        auto piece = clip_playback_instruction(instruction, clip_start, clip_end, 0);
        if (!piece) return std::unexpected(piece.error());
        if (*piece) cut.push_back(**piece);
    }
    // Cutting can create new neighbours to merge: a Shot cut at its front turns into
    // SuppressAttacks and may touch another one. The timeline length is now that of the clip.
    return normalise(cut, clip_end - clip_start);
}

std::expected<PlaybackInstructions, PlaybackInstructionError> remap_playback_instructions(
    std::span<const PlaybackInstruction> instructions, std::uint64_t source_length_ticks,
    std::span<const RemapSpan> spans) {
    // Kept grouped by part, since the binary search below needs runs in which both starts and ends
    // rise.
    auto sorted = normalise_by_part(instructions, source_length_ticks);
    if (!sorted) return sorted;
    if (spans.empty() || spans.size() > kMaxPlaybackInstructions)
        return std::unexpected(Error{
            Kind::InvalidRemapSpanCount,
            fmt::format("instruction remapping needs 1..={} spans", kMaxPlaybackInstructions)});
    // The performance end reached so far. Each span must begin exactly there, so the ranges cover
    // the new timeline from zero without gaps or overlaps, and the final value is its length.
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const RemapSpan& span = spans[i];
        if (span.source_start >= span.source_end || span.source_end > source_length_ticks)
            return std::unexpected(remap_span_error(i, "invalid source range"));
        if (span.performance_start != running || span.performance_end <= running)
            return std::unexpected(remap_span_error(
                i, "performance ranges must be nonempty, contiguous, and start at zero"));
        // Equal lengths mean ticks are only shifted, not stretched. Source ranges may repeat or go
        // backwards, so 0..960 can be played twice.
        if (span.source_end - span.source_start != span.performance_end - span.performance_start)
            return std::unexpected(remap_span_error(i, "range lengths differ"));
        running = span.performance_end;
    }

    const auto parts = split_instructions_by_part(*sorted);
    PlaybackInstructions collected;
    for (const RemapSpan& span : spans) {
        for (const auto& run : parts) {
            // Within one part the normalised spans are disjoint and sorted, so ends rise too.
            auto it = std::partition_point(run.begin(), run.end(), [&](const auto& instruction) {
                return instruction.end_tick <= span.source_start;
            });
            // The search skipped everything ending at or before the source range, and the loop
            // stops at the first start beyond it, so only overlapping instructions are visited.
            for (; it != run.end() && it->start_tick < span.source_end; ++it) {
                auto piece = clip_playback_instruction(*it, span.source_start, span.source_end,
                                                       span.performance_start);
                if (!piece) return std::unexpected(piece.error());
                if (!*piece) continue;
                // Repeated source ranges can multiply the pieces beyond the input count, so the
                // limit is tested as they are collected rather than after the vector has grown.
                if (collected.size() >= kMaxPlaybackInstructions)
                    return std::unexpected(too_many());
                collected.push_back(**piece);
            }
        }
    }
    // Pieces arrive span by span and part by part, so they need sorting again. This also rejoins a
    // Silence that was split between two adjoining spans.
    return normalise(collected, running);
}

// The list must already be grouped by rising part, because both ends are found by binary search.
// The result views the caller's storage, and a part with no entries gives an empty span.
std::span<const PlaybackInstruction> instructions_for_part(
    std::span<const PlaybackInstruction> by_part, PlaybackPart part) {
    const auto first = std::partition_point(by_part.begin(), by_part.end(),
                                            [&](const auto& i) { return i.part < part; });
    const auto last =
        std::partition_point(first, by_part.end(), [&](const auto& i) { return i.part == part; });
    return {first, last};
}

std::array<std::span<const PlaybackInstruction>, 3> split_instructions_by_part(
    std::span<const PlaybackInstruction> by_part) {
    return {instructions_for_part(by_part, PlaybackPart::Bass),
            instructions_for_part(by_part, PlaybackPart::Drums),
            instructions_for_part(by_part, PlaybackPart::Comping)};
}

// Order counts: the same instructions in another order compare unequal, as do lists of different
// length.
bool playback_instructions_equal(std::span<const PlaybackInstruction> a,
                                 std::span<const PlaybackInstruction> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace sequencer
