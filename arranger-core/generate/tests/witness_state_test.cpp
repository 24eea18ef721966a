/*
 * Checks the bookkeeping of a search over changed bass notes: the witness slots are flattened into
 * a list of items, priced against the written notes, and kept in a frontier of states still to
 * try. The flattened list serves as the identity of a state, both for the visited set and for
 * spotting one already waiting. Applying a list back rebuilds the slots from the written notes
 * plus the stored pitch and length.
 */
#include "arranger/accompaniment/section_arrangement/repair_search/witness_state.hpp"

#include <gtest/gtest.h>

#include "support/internal_error.hpp"

namespace arranger {
namespace {

FrettedEvent written(std::uint8_t pitch, std::uint64_t length, std::uint8_t velocity = 100) {
    FrettedEvent e;
    e.chord_label = "G";
    e.length = length;
    e.pitch = pitch;
    e.velocity = velocity;
    e.role = NoteRole::PassingTone;
    return e;
}

SourceBassMap two_sources() {
    SourceBassMap sources;
    // Inserted with b first, so the encoding test shows that items follow key order and not
    // insertion order.
    for (const char* id : {"b", "a"}) {
        SourceBassEntry entry;
        entry.source_events = {written(40, 480), written(43, 240, 80)};
        entry.witness.assign(entry.source_events.begin(), entry.source_events.end());
        sources[id] = entry;
    }
    return sources;
}

TEST(WitnessState, EncodesInKeyOrderAndAppliesBackFromTheWrittenNotes) {
    SourceBassMap sources = two_sources();
    sources["a"].witness[0]->pitch = 52;
    sources["a"].witness[0]->length = 400;
    sources["b"].witness[0]->pitch.reset();
    sources["b"].witness[1].reset();
    const WitnessItems items = encode_witness_state(sources);
    // Items carry no source id or slot number: the first two belong to a and the last two to b by
    // position alone. That is why lists of three or five items are refused below.
    EXPECT_EQ(items, (WitnessItems{{WitnessItemTag::Pitched, 52, 400},
                                   {WitnessItemTag::Pitched, 43, 240},
                                   {WitnessItemTag::Unpitched, 0, 480},
                                   {WitnessItemTag::Omitted, 0, 0}}));

    SourceBassMap restored = two_sources();
    restored["a"].witness[1]->velocity = 1;  // not part of a state: rebuilt from the written note
    apply_witness_state(restored, items);
    EXPECT_EQ(restored, sources);

    // Two omissions are the same state whatever the slots held before.
    SourceBassMap other = sources;
    other["b"].witness[1] = written(30, 10);
    other["b"].witness[1].reset();
    EXPECT_EQ(encode_witness_state(other), items);

    EXPECT_THROW(apply_witness_state(restored, WitnessItems(3)), support::InternalError);
    EXPECT_THROW(apply_witness_state(restored, WitnessItems(5)), support::InternalError);
}

TEST(WitnessState, CostWeighsOmissionsThenPitchMovesThenCappedShortening) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> pitch;  // witness of a written 40 / 2000 ticks / velocity 100
        std::uint64_t length;
        bool omitted;
        std::uint64_t cost;
    };
    // A semitone costs 1000 and lost ticks are capped at 999, so shortening one note cannot
    // outweigh a pitch move: 41 with length 0 costs 1000 + 999. A longer note costs nothing
    // instead of going negative. An omission costs 100000 plus 100 times the written velocity,
    // here 110000 in all.
    const std::vector<Case> cases{
        {"as written", 40, 2000, false, 0},
        {"octave down", 28, 2000, false, 12000},
        {"shortened 100", 40, 1900, false, 100},
        {"shortened past the cap", 41, 0, false, 1000 + 999},
        {"longer than written", 40, 3000, false, 0},
        {"unpitched counts as 0", std::nullopt, 2000, false, 40000},
        {"omitted", 40, 2000, true, 100000 + 100 * 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceBassEntry entry;
        entry.source_events = {written(40, 2000)};
        FrettedEvent witness = written(40, c.length);
        witness.pitch = c.pitch;
        entry.witness = {witness};
        if (c.omitted) entry.witness[0].reset();
        // A slot past the shorter list is ignored.
        entry.source_events.push_back(written(50, 480));
        EXPECT_EQ(witness_cost(SourceBassMap{{"a", entry}}), c.cost);
    }
}

TEST(WitnessState, FrontierTakesFewestOmissionsThenLatestFailureThenCheapest) {
    const auto state = [](std::uint64_t omitted, std::uint64_t position, std::uint64_t cost,
                          std::uint8_t tag) {
        return SearchState{{{WitnessItemTag::Pitched, tag, 0}}, omitted, position, cost};
    };
    // The worst state goes to the front and the best to the back. One omission puts 2 first,
    // position 5 puts 1 next, and among the three at position 7 the cost of 50 puts 3 ahead of the
    // two at 20. Trimming to two then drops from the front.
    std::vector<SearchState> frontier{state(0, 5, 10, 1), state(1, 9, 0, 2), state(0, 7, 50, 3),
                                      state(0, 7, 20, 4), state(0, 7, 20, 5)};
    trim_frontier(frontier, 32);
    std::vector<int> order;
    for (const auto& s : frontier) order.push_back(s.items[0].pitch);
    // Back first: equal keys keep their order, so the later-pushed 5 is taken before 4.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 4, 5}));
    trim_frontier(frontier, 2);
    ASSERT_EQ(frontier.size(), 2u);
    EXPECT_EQ(frontier[0].items[0].pitch, 4);
    EXPECT_EQ(frontier[1].items[0].pitch, 5);
}

TEST(WitnessState, PushSkipsVisitedAndWaitingStates) {
    SourceBassMap sources = two_sources();
    std::set<WitnessItems> visited;
    std::vector<SearchState> frontier;
    push_search_state(sources, 3, visited, frontier);
    push_search_state(sources, 9, visited, frontier);  // already waiting
    ASSERT_EQ(frontier.size(), 1u);
    // The second push of an equal state is dropped whole, so the position stays 3 and is not
    // raised to 9.
    EXPECT_EQ(frontier[0].position, 3u);

    sources["a"].witness[1].reset();
    visited.insert(encode_witness_state(sources));
    push_search_state(sources, 4, visited, frontier);  // visited
    EXPECT_EQ(frontier.size(), 1u);

    sources["b"].witness[1]->length = 200;
    push_search_state(sources, 4, visited, frontier);
    ASSERT_EQ(frontier.size(), 2u);
    // One omitted note of velocity 80 costs 100000 + 8000, and shortening the other source's note
    // from 240 to 200 adds 40.
    EXPECT_EQ(frontier[1], (SearchState{encode_witness_state(sources), 1, 4,
                                        100000 + 100 * 80 + 40}));
}

}  // namespace
}  // namespace arranger
