/*
 * Exercises normalising, clipping, remapping and splitting lists of playback instructions, mostly
 * from tables of cases. An instruction covers ticks from its start up to, but not including, its
 * end, so spans that touch do not overlap. Successful results are compared as whole lists, which
 * makes order part of the contract, and refusals are compared by exact message text. A seeded
 * random test at the end ties the operations together: building twice must equal building once,
 * and an identity remap must give the same list as building.
 */
#include "sequencer/playback_instructions.hpp"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>


namespace sequencer {
namespace {

using enum PlaybackPart;

// Takes the part first and puts the arguments into the aggregate's own order. It checks nothing,
// so the refusal tests can use it for empty, reversed and invalid-part instructions too.
PlaybackInstruction mark(PlaybackPart part, std::uint64_t start, std::uint64_t end,
                         PlaybackKind kind) {
    return PlaybackInstruction{start, end, kind, part};
}

TEST(PlaybackInstructions, MergesTouchingSilencesAndSuppressionsAndOrdersByStartThenPart) {
    struct Case {
        const char* name;
        std::vector<PlaybackInstruction> input;
        std::uint64_t length;
        std::vector<PlaybackInstruction> expected;
    };
    // Merging needs one part, one kind and touching ends, whatever the input order: 960..1920
    // followed by 0..960 becomes 0..1920. Holds stay apart because each one carries its own flag,
    // which a merged span could not keep for both halves.
    const Case cases[] = {
        {"touching silences merge", {mark(Drums, 960, 1920, Silence{}), mark(Drums, 0, 960, Silence{})},
         1920, {mark(Drums, 0, 1920, Silence{})}},
        {"touching suppressions merge",
         {mark(Bass, 0, 10, SuppressAttacks{}), mark(Bass, 10, 20, SuppressAttacks{}),
          mark(Bass, 20, 30, SuppressAttacks{})},
         30, {mark(Bass, 0, 30, SuppressAttacks{})}},
        {"touching holds stay apart",
         {mark(Comping, 0, 960, Hold{true}), mark(Comping, 960, 1920, Hold{false})}, 1920,
         {mark(Comping, 0, 960, Hold{true}), mark(Comping, 960, 1920, Hold{false})}},
        {"touching silence and suppression stay apart",
         {mark(Bass, 0, 10, Silence{}), mark(Bass, 10, 20, SuppressAttacks{})}, 20,
         {mark(Bass, 0, 10, Silence{}), mark(Bass, 10, 20, SuppressAttacks{})}},
        {"different parts may overlap",
         {mark(Drums, 480, 1440, Shot{}), mark(Bass, 0, 960, Shot{})}, 1440,
         {mark(Bass, 0, 960, Shot{}), mark(Drums, 480, 1440, Shot{})}},
        {"equal starts order Bass, Drums, Comping",
         {mark(Comping, 0, 5, Shot{}), mark(Drums, 0, 5, Shot{}), mark(Bass, 0, 5, Shot{})}, 5,
         {mark(Bass, 0, 5, Shot{}), mark(Drums, 0, 5, Shot{}), mark(Comping, 0, 5, Shot{})}},
        {"an empty list over one tick", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = build_playback_instructions(c.input, c.length);
        // ASSERT leaves the test here on an error, so the dereference below never reads a missing
        // value.
        ASSERT_TRUE(out.has_value()) << out.error().message;
        EXPECT_EQ(*out, c.expected);
    }
}

TEST(PlaybackInstructions, RefusesBadListsWithExactTexts) {
    // One instruction over the limit, and each span runs backwards from 5 to 1. The count error
    // can win only if the count is checked before the spans.
    const std::vector<PlaybackInstruction> many(65537, mark(Bass, 5, 1, Shot{}));
    struct Case {
        const char* name;
        std::vector<PlaybackInstruction> input;
        std::uint64_t length;
        PlaybackInstructionErrorKind kind;
        const char* message;
    };
    // The instruction number in a message counts from zero in the input, so the bad span behind a
    // good one is number 1. The overlap case reports a tick instead: 900 lies inside 0..960, so
    // the later of the two starts is named, although that instruction came first in the input.
    const Case cases[] = {
        {"zero length", {}, 0, PlaybackInstructionErrorKind::EmptyTimeline,
         "playback instruction timeline must be nonempty"},
        {"65537 bad spans fail on the count first", many, 10,
         PlaybackInstructionErrorKind::TooManyInstructions, "playback instruction count exceeds 65536"},
        {"empty span", {mark(Bass, 0, 5, Shot{}), mark(Drums, 5, 5, Shot{})}, 10,
         PlaybackInstructionErrorKind::InvalidInstructionSpan,
         "instruction 1 has an empty, reversed, or out-of-bounds span"},
        {"span past the end", {mark(Bass, 0, 11, Shot{})}, 10,
         PlaybackInstructionErrorKind::InvalidInstructionSpan,
         "instruction 0 has an empty, reversed, or out-of-bounds span"},
        {"overlap names part and tick", {mark(Bass, 900, 1200, Shot{}), mark(Bass, 0, 960, Shot{})},
         2000, PlaybackInstructionErrorKind::Overlap, "playback instructions overlap for Bass at tick 900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = build_playback_instructions(c.input, c.length);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().kind, c.kind);
        EXPECT_EQ(out.error().message, c.message);
    }
    // The span 0..1 fits in 10 ticks, so the part value 3, one past Comping, is the sole ground
    // for refusal.
    const std::vector bad_part{mark(static_cast<PlaybackPart>(3), 0, 1, Shot{})};
    // A stored part byte outside the enumeration is the caller's input, refused as such.
    const auto refused = build_playback_instructions(bad_part, 10);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (PlaybackInstructionError{PlaybackInstructionErrorKind::InvalidPart,
                                                          "instruction 0 names playback part 3, outside 0..=2 "
                                                          "(Bass, Drums, Comping)"}));
    // Exactly 65536 instructions are allowed. They touch end to end and the last one ends at the
    // timeline's length, so an unchanged size also shows that neighbouring Shots are not merged.
    std::vector<PlaybackInstruction> limit;
    for (std::uint64_t i = 0; i < 65536; ++i) limit.push_back(mark(Drums, i, i + 1, Shot{}));
    EXPECT_EQ(build_playback_instructions(limit, 65536)->size(), 65536u);
}

TEST(PlaybackInstructions, CuttingAwayTheStartDropsTheAttack) {
    struct Case {
        const char* name;
        PlaybackKind kind;
        std::uint64_t clip_start, clip_end;
        std::vector<PlaybackInstruction> expected;
    };
    // Results are counted from the clip's start: clipping 0..960 to 480..3840 leaves 480..960,
    // which comes back as 0..480. Losing the start turns a Shot into SuppressAttacks and
    // Hold{true} into Hold{false}, so no new attack sounds at the cut. Losing the end changes the
    // length alone. A clip that begins at 960, where the mark ends, gives an empty list and no
    // error.
    const Case cases[] = {
        {"shot cut at its start", Shot{}, 480, 3840, {mark(Comping, 0, 480, SuppressAttacks{})}},
        {"shot cut at its end", Shot{}, 0, 480, {mark(Comping, 0, 480, Shot{})}},
        {"hold cut at its start", Hold{true}, 480, 3840, {mark(Comping, 0, 480, Hold{false})}},
        {"silence cut at its start", Silence{}, 480, 3840, {mark(Comping, 0, 480, Silence{})}},
        {"no overlap", Shot{}, 960, 3840, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector input{mark(Comping, 0, 960, c.kind)};
        const auto out = clip_playback_instructions(input, 3840, c.clip_start, c.clip_end);
        ASSERT_TRUE(out.has_value()) << out.error().message;
        EXPECT_EQ(*out, c.expected);
    }
    // The ranges are empty, one tick past the 3840-tick source, and reversed. The instruction list
    // is empty, so the range must be checked even when there is nothing to clip.
    for (auto [start, end] : {std::pair<std::uint64_t, std::uint64_t>{5, 5}, {0, 3841}, {6, 5}}) {
        const auto out = clip_playback_instructions({}, 3840, start, end);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message, "clip range is empty, reversed, or outside the source timeline");
    }
    // Placed at max - 5, a ten-tick span would end at max + 5, which wraps round to 4 in 64 bits.
    // The call must report this and not return an end before its start.
    const auto max = std::numeric_limits<std::uint64_t>::max();
    const auto overflow = clip_playback_instruction(mark(Bass, 0, 10, Shot{}), 0, 10, max - 5);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().message, "playback instruction tick arithmetic overflowed");
}

TEST(PlaybackInstructions, RemapCopiesEachSpanAndCutsMarksReachingIntoIt) {
    // A Shot at bar 0 and a hold across bars 1-2; perform bar 2 and then bars 0-1.
    const std::vector input{mark(Drums, 0, 960, Shot{}), mark(Comping, 3000, 5000, Hold{true})};
    // Each span gives source start and end, then performance start and end. The first moves
    // 3840..7680 to 0, so the hold keeps 3840..5000, lands on 0..1160 and loses its attack. The
    // second moves 0..3840 to 3840, so the Shot lands on 3840..4800 and the hold's first part,
    // 3000..3840, lands on 6840..7680 with its attack.
    const std::vector<RemapSpan> spans{{3840, 7680, 0, 3840}, {0, 3840, 3840, 7680}};
    const auto out = remap_playback_instructions(input, 7680, spans);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, (std::vector{mark(Comping, 0, 1160, Hold{false}),
                                 mark(Drums, 3840, 4800, Shot{}),
                                 mark(Comping, 6840, 7680, Hold{true})}));
}

TEST(PlaybackInstructions, RemapRefusesBadSpansWithExactTexts) {
    struct Case {
        std::vector<RemapSpan> spans;
        const char* message;
    };
    // Two cases break more than one rule and so fix the order of the checks. With all zeros, both
    // ranges are empty and the source is reported. In the second span of the two-span case, the
    // performance range is empty and the lengths differ, and the performance range is reported.
    const Case cases[] = {
        {{}, "instruction remapping needs 1..=65536 spans"},
        {{{0, 10, 10, 20}},
         "instruction remapping span 0: performance ranges must be nonempty, contiguous, and start at zero"},
        {{{0, 0, 0, 0}}, "instruction remapping span 0: invalid source range"},
        {{{0, 3841, 0, 3841}}, "instruction remapping span 0: invalid source range"},
        {{{0, 10, 0, 10}, {0, 10, 10, 10}},
         "instruction remapping span 1: performance ranges must be nonempty, contiguous, and start at zero"},
        {{{0, 10, 0, 12}}, "instruction remapping span 0: range lengths differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto out = remap_playback_instructions({}, 3840, c.spans);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message, c.message);
    }
}

TEST(PlaybackInstructions, PartRunsAreFoundInAListOrderedByPart) {
    // This order is part first, then start, unlike the builder's start-then-part order: Comping at
    // tick 1 follows Bass at tick 7. Runs are indexed by part value, and a part with no
    // instructions still gets an empty run.
    const std::vector sorted{mark(Bass, 0, 5, Shot{}), mark(Bass, 7, 9, Shot{}),
                             mark(Comping, 1, 2, Silence{})};
    const auto runs = split_instructions_by_part(sorted);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_TRUE(runs[1].empty());
    ASSERT_EQ(runs[2].size(), 1u);
    EXPECT_EQ(runs[2][0].start_tick, 1u);
    EXPECT_EQ(playback_kind_code(Hold{false}), 0);
    EXPECT_EQ(playback_kind_code(Hold{true}), 1);
    EXPECT_EQ(playback_kind_code(Shot{}), 4);
}

// Random valid lists: per part, disjoint spans with random gaps (often touching).
std::vector<PlaybackInstruction> random_marks(std::mt19937_64& rng, std::uint64_t length) {
    std::vector<PlaybackInstruction> out;
    for (PlaybackPart part : {Bass, Drums, Comping}) {
        std::uint64_t tick = rng() % 50;
        while (true) {
            // Lengths run from 1 to 400 ticks, so no span is empty. The first span that would pass
            // the end stops this part, and a short timeline may get no marks at all.
            const std::uint64_t end = tick + 1 + rng() % 400;
            if (end > length) break;
            PlaybackKind kind;
            switch (rng() % 5) {
                case 0: kind = SuppressAttacks{}; break;
                case 1: kind = Silence{}; break;
                case 2: kind = Shot{}; break;
                default: kind = Hold{rng() % 2 == 0}; break;
            }
            out.push_back(mark(part, tick, end, kind));
            // About a third of the draws force a gap of zero, so touching spans, which may have to
            // merge, come up often.
            tick = end + (rng() % 3 == 0 ? 0 : rng() % 200);
        }
    }
    // Removes the part and start order the loops produced, so the builder has to sort.
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

TEST(PlaybackInstructions, NormalisingIsIdempotentAndAnIdentityRemapChangesNothing) {
    // The fixed seed makes a failing round repeat on the next run, and the trace below names that
    // round.
    std::mt19937_64 rng(20260417);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t length = 1 + rng() % 20000;
        const auto input = random_marks(rng, length);
        const auto once = build_playback_instructions(input, length);
        ASSERT_TRUE(once.has_value()) << once.error().message;
        EXPECT_EQ(build_playback_instructions(*once, length), once);
        const std::vector<RemapSpan> identity{{0, length, 0, length}};
        // The remap receives the shuffled, unmerged input yet must equal the built list, so it has
        // to sort and merge its result as well.
        EXPECT_EQ(remap_playback_instructions(input, length, identity), once);
        EXPECT_TRUE(std::is_sorted(once->begin(), once->end(), [](const auto& a, const auto& b) {
            return std::pair(a.start_tick, a.part) < std::pair(b.start_tick, b.part);
        }));
    }
}

}  // namespace
}  // namespace sequencer
