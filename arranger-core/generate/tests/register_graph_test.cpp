/*
 * Checks how bass notes are tied into clusters and how one pitch offset per cluster is chosen.
 * Kept notes get dense positions, linked notes share a cluster, and neighbouring notes yield edges
 * that carry the written interval and its allowed range. The solver then narrows each cluster's
 * list of offsets to one, so that the written interval plus the offset of the edge's end minus
 * that of its start stays in range. The steps must run in this order, as each takes the result of
 * the one before. Random tests compare the solver with an exhaustive search and the combined build
 * with the separate steps.
 */
#include "arranger/accompaniment/section_arrangement/register_graph/register_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BassSourceKind;

struct Written {
    std::uint8_t pitch;
    NoteRole role;
};

// One Finger source played once; every note kept, in one group, positions = slot indices.
struct Line {
    SourceBassMap sources;
    std::vector<MappedBassNote> notes;
    std::vector<BassGroup> groups;
    KeptNotePositions positions;

    explicit Line(const std::vector<Written>& written) {
        SourceBassEntry entry;
        BassGroup group;
        for (std::size_t i = 0; i < written.size(); ++i) {
            FrettedEvent e;
            e.start_tick = i * 240;
            e.length = 240;
            e.pitch = written[i].pitch;
            e.role = written[i].role;
            // The same event goes into the source list, the witness and the mapped notes, so the
            // three views agree until a test breaks one of them on purpose.
            entry.source_events.push_back(e);
            entry.witness.emplace_back(e);
            notes.push_back({"a", i, e});
            group.notes.push_back(i);
            // With one source and no gaps, slot, note index and kept position are the same number,
            // which lets the expected clusters below be read directly as slots.
            positions[{"a", i}] = i;
        }
        sources["a"] = std::move(entry);
        groups.push_back(std::move(group));
    }

    // Omitting a note here leaves the count and the positions as they were, so an omitted note
    // still gets a cluster of its own and merely loses its links.
    LinkedClusters clusters(const SourceNoteSet& omitted = {}) const {
        return build_linked_clusters(notes.size(), groups, notes, sources, positions, omitted);
    }
    std::vector<RegisterEdge> edges(const LinkedClusters& linked) const {
        return build_register_edges(groups, notes, sources, positions, linked.cluster_of);
    }
};

TEST(RegisterClustersAndEdges, BindAndBoundEachWrittenRelation) {
    const auto R = NoteRole::Root;
    struct Case {
        const char* name;
        Written a;
        Written b;
        bool linked;
        std::int16_t lowest;
        std::int16_t highest;
    };
    // Linked pairs are an octave role exactly 12 away and an approach at most 2 away in these
    // cases. The range depends on the roles even without a link: an approach keeps -2 to 2
    // although its written -3 lies outside, and a passing tone gets 7 either way for steps of 2
    // and 5 but 12 for leaps of 8 and 9.
    const std::vector<Case> cases{
        {"octave down from an octave", {52, NoteRole::Octave}, {40, R}, true, -12, -12},
        {"octave up into an octave", {40, R}, {52, NoteRole::Octave}, true, 12, 12},
        {"octave role, fifth apart", {52, NoteRole::Octave}, {47, R}, false, -12, 12},
        {"octave role into a passing step", {52, NoteRole::Octave}, {50, NoteRole::PassingTone},
         false, -7, 7},
        {"approach two below", {38, NoteRole::Approach}, {40, R}, true, -2, 2},
        {"approach three away", {43, NoteRole::Approach}, {40, R}, false, -2, 2},
        {"passing step of 5", {40, NoteRole::PassingTone}, {45, R}, false, -7, 7},
        {"passing leap of 9", {40, NoteRole::PassingTone}, {49, R}, false, -12, 12},
        {"into a passing leap of 8", {40, R}, {48, NoteRole::PassingTone}, false, -12, 12},
        {"root to root", {40, R}, {45, R}, false, -12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Line line({c.a, c.b});
        const LinkedClusters linked = line.clusters();
        EXPECT_EQ(linked.clusters.size(), c.linked ? 1u : 2u);
        const auto edges = line.edges(linked);
        ASSERT_EQ(edges.size(), 1u);
        // A linked pair still yields an edge, but from cluster 0 to itself. The written interval
        // is second pitch minus first, so 52 then 40 gives -12.
        EXPECT_EQ(edges[0], (RegisterEdge{0, c.linked ? 0u : 1u,
                                          static_cast<std::int16_t>(c.b.pitch - c.a.pitch),
                                          c.lowest, c.highest}));
    }
}

TEST(RegisterClustersAndEdges, ChainsJoinAtTheirFirstRootAndOmittedNotesBreakLinks) {
    const auto R = NoteRole::Root;
    // 0 -> 1 octave, 2 unlinked, 3 approach into 4, 4 -> 5 octave up.
    const Line line({{40, R}, {52, NoteRole::Octave}, {47, R}, {44, NoteRole::Approach},
                     {45, R}, {57, NoteRole::Octave}});
    // Links are transitive: 44 to 45 is an approach and 45 to 57 an octave, so slots 3, 4 and 5
    // form one cluster. Omitting slot 4 cuts both links and leaves three single notes.
    const LinkedClusters linked = line.clusters();
    EXPECT_EQ(linked.clusters,
              (std::vector<std::vector<std::uint64_t>>{{0, 1}, {2}, {3, 4, 5}}));
    EXPECT_EQ(linked.cluster_of, (std::vector<std::uint64_t>{0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(line.clusters({{"a", 4}}).clusters,
              (std::vector<std::vector<std::uint64_t>>{{0, 1}, {2}, {3}, {4}, {5}}));

    // The earlier clusters are reused with a source note that has lost its pitch. A missing pitch
    // or a missing source is a broken precondition, so it throws instead of returning an error.
    Line broken = line;
    broken.sources["a"].source_events[2].pitch.reset();
    EXPECT_THROW(broken.edges(linked), support::InternalError);
    broken.sources.clear();
    EXPECT_THROW(broken.clusters(), support::InternalError);
}

TEST(RegisterClustersAndEdges, KeptNotesAreDistinctSourceNotesOfUnomittedAttacks) {
    const Line line({{40, NoteRole::Root}, {45, NoteRole::Root}, {47, NoteRole::Root}});
    std::vector<MappedBassNote> notes = line.notes;
    notes.push_back(line.notes[0]);  // the same source note at a second occurrence
    // Three reasons shrink the kept set: velocity 0 drops slot 1, the omission drops slot 2, and
    // the repeated slot 0 counts once.
    notes[1].event.velocity = 0;
    const std::vector<BassGroup> groups{{{0, 1, 2, 3}, style::BassSourceKind::Finger}};
    const SourceNoteSet kept = collect_kept_notes(groups, notes, {{"a", 2}});
    EXPECT_EQ(kept, (SourceNoteSet{{"a", 0}}));
    // Positions are numbered over the kept notes, not the slots. With slot 1 silent, slot 2 moves
    // up to position 1.
    EXPECT_EQ(kept_note_positions(collect_kept_notes(groups, notes, {})),
              (KeptNotePositions{{{"a", 0}, 0}, {{"a", 2}, 1}}));
}

TEST(BuildRegisterGraph, DecidesInOrderAndPropagatesFixedIntervals) {
    const std::vector<RegisterOrderEntry> order{{0, 0}, {0, 1}, {0, 2}};
    {
        SCOPED_TRACE("no edges: first offsets");
        // The order inside a domain is a preference and not a sorted list: {12, 0} settles on 12.
        RegisterDomains domains{{12, 0}, {-12, 0, 12}, {0}};
        EXPECT_EQ(build_register_graph(domains, 3, {}, order), true);
        EXPECT_EQ(domains, (RegisterDomains{{12}, {-12}, {0}}));
    }
    {
        SCOPED_TRACE("fixed interval: equal offsets, an offset the neighbour lacks is skipped");
        // The edge from 0 to 1 fixes the interval at 12, so both offsets must be equal. -12 is
        // preferred first but cluster 1 lacks it, so both take 0. Cluster 2 can then keep its
        // first offset, as 3 - 12 - 0 = -9 lies within -12 to 12.
        RegisterDomains domains{{-12, 0, 12}, {0, 12}, {-12, 0, 12}};
        const std::vector<RegisterEdge> edges{{0, 1, 12, 12, 12}, {1, 2, 3, -12, 12}};
        EXPECT_EQ(build_register_graph(domains, 3, edges, order), true);
        EXPECT_EQ(domains, (RegisterDomains{{0}, {0}, {-12}}));
    }
    {
        SCOPED_TRACE("no assignment");
        // The single choice realises 12 + 12 - 0 = 24 where 12 is required. This is an answer of
        // false, not an error.
        RegisterDomains domains{{0}, {12}};
        const std::vector<RegisterEdge> edges{{0, 1, 12, 12, 12}};
        EXPECT_EQ(build_register_graph(domains, 2, edges, std::span(order).first(2)), false);
    }
    {
        SCOPED_TRACE("same-cluster edge outside its range");
        RegisterDomains domains{{0, 12}};
        // Both ends move together, so the offset cancels out and the written 5 stays outside -2 to
        // 2 whichever offset is picked.
        const std::vector<RegisterEdge> edges{{0, 0, 5, -2, 2}};
        EXPECT_EQ(build_register_graph(domains, 1, edges, std::span(order).first(1)), false);
    }
}

TEST(BuildRegisterGraph, RunsOutOfBudgetWithItsMessageRatherThanNoSolution) {
    RegisterDomains domains{{0, 12}, {0, 12}};
    // These edges accept each pairing of the offsets 0 and 12, so nothing but the budget can stop
    // the solver. One edge more than the budget already fails in the first pass over the edges.
    std::vector<RegisterEdge> edges(kRegisterGraphRevisionBudget + 1,
                                    RegisterEdge{0, 1, 0, -12, 12});
    const std::vector<RegisterOrderEntry> order{{0, 0}, {0, 1}};
    const auto refused = build_register_graph(domains, 2, edges, order);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              invalid_generation_options("source-canonical register graph exceeded 65536 edge "
                                         "revisions; no playability witness was committed"));
    edges.pop_back();
    // The solver narrows domains in place, so they are filled again before the next call.
    domains = {{0, 12}, {0, 12}};
    // The initial pass uses the whole budget; the first decision then has none left.
    EXPECT_FALSE(build_register_graph(domains, 2, edges, order).has_value());
    edges.resize(1000);
    EXPECT_EQ(build_register_graph(domains, 2, edges, order), true);
}

// Against an exhaustive search: a solved graph's offsets come from the domains and satisfy every
// edge; a graph with no assignment at all is never reported solved.
TEST(BuildRegisterGraph, AgreesWithExhaustiveSearchOnRandomGraphs) {
    std::mt19937 random(31);
    const std::vector<std::int16_t> offsets{-24, -12, 0, 12, 24};
    int solved_count = 0;
    int unsolvable_count = 0;
    for (int round = 0; round < 400; ++round) {
        const std::uint64_t clusters = 1 + random() % 5;
        RegisterDomains domains(clusters);
        for (auto& domain : domains) {
            for (const auto offset : offsets) {
                if (random() % 2 == 0) domain.push_back(offset);
            }
            // A cluster with no offsets could never be solved, so an empty draw gets one offset at
            // random.
            if (domain.empty()) domain.push_back(offsets[random() % offsets.size()]);
            std::shuffle(domain.begin(), domain.end(), random);
        }
        std::vector<RegisterEdge> edges(random() % 7);
        for (auto& edge : edges) {
            // Both ends are drawn independently, so edges inside one cluster and repeated edges
            // occur as well.
            edge.from = random() % clusters;
            edge.to = random() % clusters;
            edge.written = static_cast<std::int16_t>(static_cast<int>(random() % 25) - 12);
            const int kind = static_cast<int>(random() % 3);
            // Kind 0 fixes the interval, kind 1 allows 2 either way and the last kind 7, which
            // mirrors the ranges used for notes above.
            edge.lowest = kind == 0 ? edge.written : kind == 1 ? -2 : -7;
            edge.highest = kind == 0 ? edge.written : kind == 1 ? 2 : 7;
        }
        std::vector<RegisterOrderEntry> order;
        for (std::uint64_t c = 0; c < clusters; ++c) order.push_back({0, c});

        const auto satisfies = [&](const std::vector<std::int16_t>& pick) {
            return std::ranges::all_of(edges, [&](const RegisterEdge& e) {
                const int realised = e.written + pick[e.to] - pick[e.from];
                return realised >= e.lowest && realised <= e.highest;
            });
        };
        bool exists = false;
        std::vector<std::int16_t> pick(clusters);
        // The lambda receives itself as an argument because it cannot name itself while being
        // initialised. With at most five clusters of five offsets it tries no more than 3125
        // picks, and it stops at the first that fits.
        const auto search = [&](auto&& self, std::uint64_t c) -> void {
            if (exists) return;
            if (c == clusters) {
                exists = satisfies(pick);
                return;
            }
            for (const auto offset : domains[c]) {
                pick[c] = offset;
                self(self, c + 1);
            }
        };
        search(search, 0);

        // Kept because the call below overwrites the domains, and the chosen offsets must be
        // checked against the lists they came from.
        const RegisterDomains original = domains;
        const auto result = build_register_graph(domains, clusters, edges, order);
        ASSERT_TRUE(result.has_value());
        // Where an assignment exists, either answer is accepted here, and a positive one still has
        // to satisfy the edges below.
        if (!exists) {
            ++unsolvable_count;
            EXPECT_FALSE(*result) << "round " << round;
        }
        if (*result) {
            ++solved_count;
            std::vector<std::int16_t> chosen;
            for (std::uint64_t c = 0; c < clusters; ++c) {
                ASSERT_EQ(domains[c].size(), 1u) << "round " << round;
                EXPECT_NE(std::ranges::find(original[c], domains[c][0]), original[c].end());
                chosen.push_back(domains[c][0]);
            }
            EXPECT_TRUE(satisfies(chosen)) << "round " << round;
        }
    }
    // Without these floors a generator that produced one kind of graph would let the test pass
    // while checking little.
    EXPECT_GT(solved_count, 100);
    EXPECT_GT(unsolvable_count, 20);
}

// The one-pass build against the four steps it stands for, on random multi-source lists with
// repeated source notes, silent notes, overlapping groups and omissions.
TEST(RegisterClustersAndEdges, OnePassBuildMatchesTheStepsItReplaces) {
    std::mt19937_64 random(3112);
    constexpr NoteRole kRoles[] = {NoteRole::Root, NoteRole::Octave, NoteRole::PassingTone,
                                   NoteRole::Approach, NoteRole::Fifth};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        SourceBassMap sources;
        const std::size_t source_count = 1 + random() % 3;
        for (std::size_t s = 0; s < source_count; ++s) {
            // Each source has its own letter, so names never collide, while lengths of one or two
            // give keys such as "a" and "bb".
            SourceBassEntry& entry = sources[std::string(1 + random() % 2, static_cast<char>('a' + s))];
            const std::size_t slots = 1 + random() % 8;
            int pitch = 36 + static_cast<int>(random() % 8);
            for (std::size_t i = 0; i < slots; ++i) {
                FrettedEvent e;
                e.role = kRoles[random() % std::size(kRoles)];
                pitch += e.role == NoteRole::Octave ? (random() % 2 == 0 ? 12 : -12)
                                                    : static_cast<int>(random() % 5) - 2;
                // Clamping also varies the intervals: an octave up from 50 would be 62 but becomes
                // 55, so an octave role can sit 5 away and must not link.
                pitch = std::clamp(pitch, 28, 55);
                e.pitch = static_cast<std::uint8_t>(pitch);
                e.velocity = random() % 6 == 0 ? 0 : 90;
                entry.source_events.push_back(e);
                entry.witness.emplace_back(e);
            }
        }
        std::vector<MappedBassNote> notes;
        const std::size_t note_count = 1 + random() % 20;
        for (std::size_t n = 0; n < note_count; ++n) {
            auto it = sources.begin();
            std::advance(it, random() % sources.size());
            const std::uint64_t slot = random() % it->second.witness.size();
            // Notes are drawn with replacement and copy the witness event, so repeats of one
            // source note agree in pitch, role and velocity.
            notes.push_back({it->first, slot, *it->second.witness[slot]});
        }
        std::vector<BassGroup> groups(1 + random() % 3);
        for (BassGroup& group : groups) {
            for (std::uint64_t p = 0; p < notes.size(); ++p) {
                if (random() % 3 != 0) group.notes.push_back(p);
            }
        }
        SourceNoteSet omitted;
        for (const MappedBassNote& note : notes) {
            if (random() % 5 == 0) omitted.insert(note.key());
        }
        if (random() % 4 == 0) omitted.insert({"zz", 3});  // names no note at all

        // The reference path feeds each result into the next step. The combined build below must
        // give the same kept order, clusters and edges from the raw inputs alone.
        const SourceNoteSet kept = collect_kept_notes(groups, notes, omitted);
        const KeptNotePositions positions = kept_note_positions(kept);
        const LinkedClusters linked =
            build_linked_clusters(kept.size(), groups, notes, sources, positions, omitted);
        const auto edges = build_register_edges(groups, notes, sources, positions, linked.cluster_of);

        const KeptRegisterGraph fast = build_kept_register_graph(sources, notes, groups, omitted);
        EXPECT_EQ(fast.kept, std::vector<SourceNoteKey>(kept.begin(), kept.end()));
        EXPECT_EQ(fast.linked, linked);
        EXPECT_EQ(fast.edges, edges);
    }
}

}  // namespace
}  // namespace arranger
