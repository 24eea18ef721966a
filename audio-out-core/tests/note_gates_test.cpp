/*
 * Feeds note and pedal events through a gate table block by block and checks the notes that come
 * out for the plug-in. apply_insert_note_events merges the channels into one gate per pitch and
 * returns the block's changes; commit_note_gates then records them as delivered. The table carries
 * held notes from block to block, so the order is push, apply, commit, and a block left
 * uncommitted is sent again.
 */
#include "audio_out/hosting/note_gates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audio_out {
namespace {

using player::stream::InsertEvent;
using player::stream::kInsertNoteOff;
using player::stream::kInsertNoteOn;
using player::stream::kInsertPedal;

// Leaves out velocity and note id to keep the tables short; a separate test checks those.
struct Sent {
    std::uint8_t kind;
    std::int16_t pitch;
    std::int32_t offset;
    bool operator==(const Sent&) const = default;
};

struct Block {
    std::vector<InsertEvent> events;
    // False means the insert is bypassed for this block.
    bool active = true;
    std::vector<Sent> expected;
    std::uint64_t frames = 64;
};

constexpr std::uint8_t On = kInsertNoteOn;
constexpr std::uint8_t Off = kInsertNoteOff;

// The event list is new for every block while gates is the caller's, so notes and pedal carry over
// from one block to the next.
std::vector<Sent> run_block(NoteGateTable& gates, const Block& block) {
    player::stream::InsertEventList list;
    for (const InsertEvent& e : block.events) push_insert_event(list, e);
    std::vector<Sent> sent;
    for (const InsertNote& n : apply_insert_note_events(gates, list, block.frames, block.active)) {
        sent.push_back({n.kind, n.pitch, n.block_offset});
    }
    commit_note_gates(gates);
    return sent;
}

TEST(NoteGates, MergeSourcesPedalOffsetsAndBypassIntoOneCleanStream) {
    struct Case {
        std::string name;
        std::vector<Block> blocks;
    };
    // Events list offset, channel, kind, pitch or pedal value, and velocity. In the two-channel
    // case the second note-on at 2 restarts pitch 50 with an off and an on; the note-off at 5
    // sends nothing because channel 15 still holds it, and the one at 6 ends it.
    const std::vector<Case> cases = {
        {"the pedal holds a performance note until it is lifted",
         {{{{2, 7, kInsertPedal, 1, 0}, {4, 7, kInsertNoteOn, 60, 100}, {10, 7, kInsertNoteOff, 60, 0}},
           true,
           {{On, 60, 4}}},
          {{{5, 7, kInsertPedal, 0, 0}}, true, {{Off, 60, 5}}}}},
        {"an audition note-off is never held by the pedal",
         {{{{0, 7, kInsertPedal, 1, 0}, {3, 15, kInsertNoteOn, 64, 90}, {9, 15, kInsertNoteOff, 64, 0}},
           true,
           {{On, 64, 3}, {Off, 64, 9}}}}},
        {"a note held by two channels ends with the second note-off",
         {{{{1, 7, kInsertNoteOn, 50, 80}, {2, 15, kInsertNoteOn, 50, 70}, {5, 7, kInsertNoteOff, 50, 0}},
           true,
           {{On, 50, 1}, {Off, 50, 2}, {On, 50, 2}}},
          {{{6, 15, kInsertNoteOff, 50, 0}}, true, {{Off, 50, 6}}}}},
        {"an event past the block changes the gate and is sent at the next block's start",
         {{{{70, 7, kInsertNoteOn, 62, 100}}, true, {}}, {{}, true, {{On, 62, 0}}}}},
        {"bypass turns held notes off at once and sends nothing new until it ends",
         {{{{0, 7, kInsertNoteOn, 40, 100}}, true, {{On, 40, 0}}},
          {{{3, 7, kInsertNoteOn, 41, 100}}, false, {{Off, 40, 0}}},
          {{}, false, {}},
          {{}, true, {{On, 40, 0}, {On, 41, 0}}}}},
        {"note numbers of 128 and above are ignored",
         {{{{0, 7, kInsertNoteOn, 128, 100}, {1, 7, kInsertNoteOn, 200, 100}}, true, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared by the blocks of one case, but new for the next case.
        NoteGateTable gates{};
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            EXPECT_EQ(run_block(gates, c.blocks[b]), c.blocks[b].expected);
        }
    }
}

TEST(NoteGates, VelocityIsScaledAndNoteIdIsTheKey) {
    NoteGateTable gates{};
    player::stream::InsertEventList list;
    push_insert_event(list, {3, 1, kInsertNoteOn, 64, 127});
    const auto sent = apply_insert_note_events(gates, list, 64, true);
    ASSERT_EQ(sent.size(), 1u);
    // Velocity 127 becomes 1.0, and 64 appears twice, as pitch and as note id.
    EXPECT_EQ(sent[0], (InsertNote{3, 1.0f, 64, 0, 64, kInsertNoteOn}));
}

TEST(NoteGates, AnOverflowingEventListTurnsEveryPluginNoteOff) {
    NoteGateTable gates{};
    player::stream::InsertEventList list;
    push_insert_event(list, {0, 7, kInsertNoteOn, 30, 100});
    push_insert_event(list, {0, 7, kInsertNoteOn, 31, 100});
    EXPECT_EQ(apply_insert_note_events(gates, list, 64, true).size(), 2u);
    commit_note_gates(gates);

    clear_insert_events(list);
    // 385 events are more than the list takes. The remainder keeps the pitches below 128, so they
    // would count as valid notes.
    for (int i = 0; i < 385; ++i) push_insert_event(list, {1, 7, kInsertNoteOn, static_cast<std::uint8_t>(i % 100), 90});
    ASSERT_EQ(list.overflow, 1);
    std::vector<Sent> sent;
    for (const InsertNote& n : apply_insert_note_events(gates, list, 64, true)) sent.push_back({n.kind, n.pitch, n.block_offset});
    // The queued note-ons are discarded, even those for 30 and 31, and the two notes the plug-in
    // holds end at the block's start.
    EXPECT_EQ(sent, (std::vector<Sent>{{Off, 30, 0}, {Off, 31, 0}}));
    commit_note_gates(gates);

    clear_insert_events(list);
    // Nothing comes back in the next block, so the overflow has emptied the gates as well.
    EXPECT_TRUE(apply_insert_note_events(gates, list, 64, true).empty());
}

TEST(NoteGates, AFullHostBufferDropsTheEventAndAsksForAReset) {
    NoteGateTable gates{};
    gates.count = kMaxHostNoteEvents;
    push_gate_event(gates, 60, true, 0);
    EXPECT_EQ(gates.count, kMaxHostNoteEvents);
    EXPECT_EQ(gates.reset, 1);
    // The dropped note-on must not be marked as sounding, since the plug-in will not receive it.
    EXPECT_EQ(gates.working[60], 0);
}

TEST(NoteGates, AFailedBlockResendsTheSameTransitions) {
    NoteGateTable gates{};
    player::stream::InsertEventList list;
    push_insert_event(list, {5, 7, kInsertNoteOn, 60, 100});
    ASSERT_EQ(apply_insert_note_events(gates, list, 64, true).size(), 1u);
    // Not committed: the plug-in never heard it.
    clear_insert_events(list);
    const auto again = apply_insert_note_events(gates, list, 64, true);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].kind, kInsertNoteOn);
    // The original event at offset 5 is gone. The change is found again by comparing the gate with
    // what was last committed, so it goes out at the block's start.
    EXPECT_EQ(again[0].block_offset, 0);
}

}  // namespace
}  // namespace audio_out
