// The edit history on a hand-driven clock: merging by time, the equality skip, the 64-entry
// bound and the undo/redo hand-over between the two lists.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "player/chart/chart_preset.hpp"
#include "player_kit/app/edit_history.hpp"

namespace player_kit {
namespace {

using namespace std::chrono_literals;
using player::session::Document;
using Clock = std::chrono::steady_clock;

// Distinct documents: the active take's tempo carries the number.
Document document(int n) {
    // The number shows only in the tempo, so two calls with the same n compare equal and two with
    // different n do not. The largest n used here is 200, giving 240, well inside 16 bits.
    Document d = player::session::new_document_from_preset(player::chart::kChartPreset);
    d.takes[0].bpm = static_cast<std::uint16_t>(40 + n);
    return d;
}

// An arbitrary fixed instant, an hour past the clock's epoch, so that even t0 - 5s in the
// backwards case stays after it.
const Clock::time_point t0{std::chrono::hours(1)};

TEST(EditHistory, MergeWindowDecidesWhetherAPushRecords) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds gap;
        bool merge_free_between;
        std::size_t entries;
    };
    const Case cases[] = {
        {"449 ms merges", 449ms, false, 1},
        {"1 ns short of 450 ms merges", 450ms - 1ns, false, 1},
        {"450 ms records", 450ms, false, 2},
        {"a merge-free push between records even when close", 10ms, true, 3},
        {"a clock running backwards counts as no time", -5s, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditHistory h;
        push_history_snapshot(h, document(1), true, t0);
        // With the 10 ms gap this push lands at 5 ms and the last one 5 ms later. That last push
        // asks to merge and is still expected to record, so a merge-free push never opens a merge
        // window.
        if (c.merge_free_between) push_history_snapshot(h, document(2), false, t0 + c.gap / 2);
        push_history_snapshot(h, document(3), true, t0 + c.gap);
        EXPECT_EQ(h.undo.size(), c.entries);
        // A merged push throws away the newer snapshot and keeps the older one, so undo goes back
        // to the state before the whole gesture.
        EXPECT_EQ(h.undo.front(), document(1));
    }
}

TEST(EditHistory, AHeldDragStaysOneStepHoweverLongItLasts) {
    EditHistory h;
    // Each push comes 300 ms after the one before, so the window must be measured from the last
    // push, merged or not. Measured from the recorded entry, the push at 600 ms would already
    // start a second step.
    for (int i = 0; i < 100; ++i) push_history_snapshot(h, document(i), true, t0 + i * 300ms);
    ASSERT_EQ(h.undo.size(), 1u);
    EXPECT_EQ(h.undo.back(), document(0));
    // After a pause the next drag begins a new step.
    push_history_snapshot(h, document(200), true, t0 + 99 * 300ms + 450ms);
    EXPECT_EQ(h.undo.size(), 2u);
}

TEST(EditHistory, EqualDocumentAddsNothingButStillEmptiesRedo) {
    EditHistory h;
    push_history_snapshot(h, document(1), false, t0);
    push_history_snapshot(h, document(2), false, t0);
    // Undo hands back document 2 and puts the passed current document, 3, on redo. That leaves
    // document 1 as the newest undo entry, which the push below then repeats.
    ASSERT_TRUE(pop_history_snapshot(h, false, document(3)));
    ASSERT_EQ(h.redo.size(), 1u);
    ASSERT_EQ(h.undo.size(), 1u);
    push_history_snapshot(h, document(1), false, t0);
    EXPECT_EQ(h.undo.size(), 1u);
    EXPECT_TRUE(h.redo.empty());
}

TEST(EditHistory, NanLevelIsNeverEqualSoItRecords) {
    EditHistory h;
    Document d = document(1);
    // NaN compares unequal even to itself, so the equality skip cannot apply although the same d
    // is pushed twice.
    d.level = std::numeric_limits<float>::quiet_NaN();
    push_history_snapshot(h, d, false, t0);
    push_history_snapshot(h, d, false, t0);
    EXPECT_EQ(h.undo.size(), 2u);
}

TEST(EditHistory, TheSixtyFifthPushDropsTheOldest) {
    EditHistory h;
    // Merging is off, so pushes at the same instant all count. Documents 0 to 64 go in and
    // document 0 falls out.
    for (int i = 0; i < 65; ++i) push_history_snapshot(h, document(i), false, t0);
    ASSERT_EQ(h.undo.size(), kHistoryLimit);
    EXPECT_EQ(h.undo.front(), document(1));
    EXPECT_EQ(h.undo.back(), document(64));
    // Undo all the way and redo all the way: never more than 64 entries in both lists.
    Document current = document(65);
    while (auto back = pop_history_snapshot(h, false, current)) current = *back;
    // Each undo stores the current document on redo before moving back. After 64 steps document 1
    // is current and redo holds 2 to 65, exactly at the limit.
    EXPECT_EQ(current, document(1));
    EXPECT_EQ(h.redo.size(), kHistoryLimit);
    while (auto forward = pop_history_snapshot(h, true, current)) current = *forward;
    EXPECT_EQ(current, document(65));
    EXPECT_EQ(h.undo.size(), kHistoryLimit);
}

TEST(EditHistory, EmptyListsYieldNothingAndOnlyForgetTheLastPush) {
    for (const bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "redo" : "undo");
        EditHistory h;
        push_history_snapshot(h, document(1), true, t0);
        // In the redo case undo keeps two entries, so the pop must fail because of the empty redo
        // list alone and leave undo untouched.
        if (redo) push_history_snapshot(h, document(2), false, t0);
        if (!redo) h.undo.clear();
        // Set by hand so that both cases start with a remembered push, and the check below can see
        // the failed pop clear it.
        h.last_push = t0;
        const auto undo_before = h.undo;
        EXPECT_FALSE(pop_history_snapshot(h, redo, document(9)));
        EXPECT_EQ(h.undo, undo_before);
        EXPECT_TRUE(h.redo.empty());
        EXPECT_FALSE(h.last_push);
        // So the next merge-requesting push records even at once.
        push_history_snapshot(h, document(7), true, t0 + 1ms);
        // Had last_push survived, this push, 1 ms after t0, would have merged and document 7 would
        // be missing.
        EXPECT_EQ(h.undo.back(), document(7));
    }
}

TEST(EditHistory, UndoThenRedoReturnsTheDocumentBeforeTheUndo) {
    EditHistory h;
    push_history_snapshot(h, document(1), false, t0);
    const Document current = document(2);
    const auto before = pop_history_snapshot(h, false, current);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, document(1));
    // The caller passes what it shows now, document 1, and that goes back on undo while document 2
    // comes out of redo.
    const auto again = pop_history_snapshot(h, true, *before);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, current);
    EXPECT_EQ(h.undo.back(), document(1));
    // Any new push finds redo emptied.
    ASSERT_TRUE(pop_history_snapshot(h, false, current));
    push_history_snapshot(h, document(5), true, t0);
    EXPECT_FALSE(pop_history_snapshot(h, true, document(5)));
}

TEST(EditHistory, SnapshotsAreDeepCopiesOfBothTakes) {
    EditHistory h;
    Document d = document(1);
    d.takes[1].chart = "C | F";
    d.takes[1].variations.push_back({{0, 4}, 3});
    d.alternate = true;
    push_history_snapshot(h, d, false, t0);
    // Editing d after the push would show through in the entry if the two shared any storage.
    d.takes[1].chart = "Am";
    d.takes[1].variations.clear();
    EXPECT_EQ(h.undo.back().takes[1].chart, "C | F");
    EXPECT_EQ(h.undo.back().takes[1].variations.size(), 1u);
    EXPECT_TRUE(h.undo.back().alternate);
}

TEST(EditHistory, ResetByAFreshHistoryLeavesNothingToUndo) {
    EditHistory h;
    push_history_snapshot(h, document(1), true, t0);
    h = EditHistory{};
    EXPECT_FALSE(pop_history_snapshot(h, false, document(2)));
    EXPECT_FALSE(h.last_push);
}

}  // namespace
}  // namespace player_kit
