/*
 * Exercises the search for one bass fingering witness that serves every play of a source, and the
 * grouping of notes it repairs. The tests build a song, its list of plays and a map of sources
 * keyed by the ids in those plays, then hand all three to the search, which may change the
 * witnesses in the map. Fixed cases pin an immediate success, a contour refusal and two ways of
 * giving up. Seeded random cases then hash the result together with the map as the search left it,
 * so the map must be read after the call, and any change to the generator or the hashed text
 * invalidates the recorded digests.
 */
#include "arranger/accompaniment/section_arrangement/repair_search/common_witness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

#include <fmt/format.h>

#include "arranger/accompaniment/section_arrangement/repair_search/witness_state.hpp"
#include "section_reachability_fixtures.hpp"
#include "support/fnv1a.hpp"

namespace arranger {
namespace {

using style::BassSourceKind;
using testing::Note;

// In the first group, s at 0 and 2 stands alone and stays inside. The pair q q at 4 and 5 splits
// the group: 4 closes the first stretch and 5 opens the second. The closing pair at 7 and 8 lends
// only 7, its nearest note, so 8 drops out. The result is 0 to 4 and 5 to 7.
TEST(RepairGroups, StretchesOfRepairableNotesKeepTheirNearestFixedSeams) {
    // r: repairable; s and q: preserved. Single preserved notes stay inside a stretch; two or
    // more in a row split it and mark their sources as preserved.
    SourceBassMap sources;
    sources["r"].repairable = true;
    sources["s"].repairable = false;
    sources["q"].repairable = false;
    const char* order[] = {"s", "r", "s", "r", "q", "q", "r", "q", "q"};
    std::vector<MappedBassNote> notes;
    // The second member is the note's own index, because notes.size() is read before the push: the
    // first s gets 0 and the last q gets 8. The groups below refer to notes by these indices.
    for (const char* id : order) notes.push_back({id, notes.size(), {}});
    const std::vector<BassGroup> groups = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, BassSourceKind::Pick},
        {{4, 5}, BassSourceKind::Finger},  // nothing to repair
    };
    std::set<std::string> preserved;
    EXPECT_EQ(build_repair_groups(groups, notes, sources, preserved),
              (std::vector<BassGroup>{{{0, 1, 2, 3, 4}, BassSourceKind::Pick},
                                      {{5, 6, 7}, BassSourceKind::Pick}}));
    // Only q occurs twice in a row. The source s is not repairable either but occurs singly, so it
    // is not reported.
    EXPECT_EQ(preserved, (std::set<std::string>{"q"}));

    // A leading run only lends its last note.
    preserved.clear();
    // Notes 4, 5 and 6 are q, q, r: 5 is the fixed neighbour of the repairable 6, and 4 is
    // dropped. The set was cleared first, so the q found below comes from this call alone.
    EXPECT_EQ(build_repair_groups(std::vector<BassGroup>{{{4, 5, 6}, BassSourceKind::Finger}},
                                  notes, sources, preserved),
              (std::vector<BassGroup>{{{5, 6}, BassSourceKind::Finger}}));
    // A run of two marks its source even at the edge of a group, where it splits nothing.
    EXPECT_EQ(preserved, (std::set<std::string>{"q"}));
}

// Places a note at exact ticks. The Note is built with zero start and length, which are then
// overwritten, so grace notes of 20 ticks can be written; the other fields stay as bass_note sets
// them.
FrettedEvent at_tick(std::uint8_t pitch, NoteRole role, std::uint64_t start, std::uint64_t length) {
    FrettedEvent e = testing::bass_note({pitch, role, 0, 0});
    e.start_tick = start;
    e.length = length;
    return e;
}

// One source, "a", played the given number of times for one bar each. The map starts empty, and a
// test must fill the entry "a" before calling run, since the plays name that id.
struct Search {
    sequencer::Song song;
    std::vector<sequencer::PerformanceRange> occurrences;
    SourceBassMap sources;

    Search(std::size_t plays, float tempo)
        : song(testing::performed_song(plays, 1, tempo)),
          occurrences(testing::plays_of(std::vector<std::string>(plays, "a"), 1)) {}

    // The map is passed by reference and the search may change its witnesses, so a second
    // independent run needs a fresh Search.
    std::expected<CommonWitness, GenerationError> run(bool maximum_clock) {
        return search_common_bass_witness(song, occurrences, true, sources, maximum_clock);
    }
};

// Four notes laid end to end. Three plays of them give the 12 mapped notes that the first search
// test counts.
const std::vector<Note> kLine = {{36, NoteRole::Root, 0, 4},
                                 {38, NoteRole::PassingTone, 4, 4},
                                 {40, NoteRole::Third, 8, 4},
                                 {43, NoteRole::Fifth, 12, 4}};

TEST(CommonWitnessSearch, AdmittedWitnessSucceedsOnItsFirstState) {
    for (const bool repairable : {true, false}) {
        SCOPED_TRACE(repairable);
        Search s(3, 120.0f);
        s.sources["a"] = testing::source_entry(testing::bass_line(kLine), repairable);
        // Taken before the run to show that a witness which already works is left exactly as it
        // was.
        const SourceBassMap before = s.sources;
        const auto found = s.run(true);
        ASSERT_TRUE(found.has_value()) << found.error().message;
        EXPECT_TRUE(found->messages.empty());
        EXPECT_EQ(s.sources, before);
        // Every mapped note has its fingering, unless no group needed proving.
        EXPECT_EQ(found->positions.size(), repairable ? 12u : 0u);
    }
}

// The source rises an octave from 36 to 48, but its witness is set to fall from 48 to 36. The
// refusal has the kind InvalidOptions, unlike the searches below that run out of states and end in
// IncompatibleLock.
TEST(CommonWitnessSearch, WitnessThatTurnsAWrittenOctaveFailsTheContour) {
    Search s(1, 120.0f);
    s.sources["a"] = testing::source_entry(
        testing::bass_line({{36, NoteRole::Octave, 0, 4}, {48, NoteRole::Root, 4, 4}}));
    s.sources["a"].witness[0]->pitch = 48;
    s.sources["a"].witness[1]->pitch = 36;
    const auto found = s.run(true);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, GenerationErrorKind::InvalidOptions);
    EXPECT_EQ(found.error().detail, "common source bass witness changes the original musical contour");
}

TEST(CommonWitnessSearch, GivesUpWhenNoStateIsLeftWithTheLastReason) {
    // A required grace note 10 ms before the next attack: no witness in any register plays it,
    // while the search keeps finding other registers and omissions of the passing tones to try.
    Search s(1, 120.0f);
    // At 120 bpm a beat of 960 ticks lasts 500 ms, so the 20 ticks from 1900 to 1920 are about 10
    // ms. The note after the grace note has index 9 in this line, which is the "a:9@1920" the
    // expected text looks for.
    const std::vector<FrettedEvent> line = {
        at_tick(40, NoteRole::Root, 0, 240),           at_tick(38, NoteRole::PassingTone, 240, 240),
        at_tick(41, NoteRole::PassingTone, 480, 240),
        at_tick(43, NoteRole::PassingTone, 720, 240),  at_tick(45, NoteRole::Root, 960, 240),
        at_tick(44, NoteRole::PassingTone, 1200, 240), at_tick(43, NoteRole::PassingTone, 1440, 240),
        at_tick(41, NoteRole::PassingTone, 1680, 200),
        at_tick(42, NoteRole::Root, 1900, 20),         at_tick(40, NoteRole::Root, 1920, 960),
        at_tick(42, NoteRole::Fifth, 2880, 960)};
    s.sources["a"] = testing::source_entry(line);
    const auto found = s.run(true);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, GenerationErrorKind::IncompatibleLock);
    // The registers and omissions worth trying run out before the state limit does.
    const std::regex expected(
        "source-canonical bass admission has no common witness after ([0-9]+) states \\(limit 128, "
        "frontier 32\\); Finger at mapped note [0-9]+: catalog Finger bass \\(Fingerstyle\\) is not "
        "reachable: required bass event [0-9]+ at tick 1920 has no reachable fingering under this "
        "policy; .*\\*a:9@1920 .*");
    // The match keeps positions inside the error's detail string, so it is read while found is
    // still alive. The number of states is captured and checked against the limit instead of being
    // fixed in the pattern.
    std::smatch match;
    ASSERT_TRUE(std::regex_match(found.error().detail, match, expected)) << found.error().detail;
    EXPECT_LE(std::stoi(match[1].str()), 128);

    // The same search again takes the same states to the same end.
    Search again(1, 120.0f);
    // A fresh Search is used because the first run may have changed its map. The comparison covers
    // the whole result, so the error text and its state count must agree as well.
    again.sources["a"] = testing::source_entry(line);
    EXPECT_EQ(again.run(true), found);
}

// Eighths of a sampled finger source alternating fingered roots and picked passing tones (each
// note its own one-hand run, free to move an octave either way), then a required grace note
// 20 ticks before a root, which no register makes playable.
std::vector<FrettedEvent> unsolvable_line() {
    std::vector<FrettedEvent> line;
    for (std::uint64_t i = 0; i < 12; ++i) {
        const bool picked = i % 2 == 1;
        // The pitch cycles through 40, 41, 42, 43, since i * 5 and i leave the same remainder by
        // 4. Each note lasts 400 of its 480 ticks, so neighbours never overlap.
        FrettedEvent e = at_tick(static_cast<std::uint8_t>(40 + (i * 5) % 4),
                                 picked ? NoteRole::PassingTone : NoteRole::Root, i * 480, 400);
        e.technique = picked ? BassTechnique::Pick : BassTechnique::Finger;
        line.push_back(e);
    }
    // The 12 eighths end at tick 5760, so the grace note starts at 5740 and ends exactly on the
    // next attack. It has index 12 and the root after it index 13.
    line.push_back(at_tick(41, NoteRole::Root, 12 * 480 - 20, 20));
    line.push_back(at_tick(42, NoteRole::Root, 12 * 480, 400));
    line.push_back(at_tick(40, NoteRole::Root, 13 * 480, 400));
    line.back().technique = BassTechnique::Pick;
    return line;
}

TEST(CommonWitnessSearch, GivesUpAfter128StatesWithTheLastReason) {
    Search s(1, 120.0f);
    // The line runs to tick 6640, so the one-bar song and plays from the constructor are replaced
    // by two-bar ones. Both must change together, because the plays are ranges within the song.
    s.song = testing::performed_song(1, 2, 120.0f);
    s.occurrences = testing::plays_of({"a"}, 2);
    s.sources["a"] = testing::source_entry(unsolvable_line(), true, BassSourceKind::Finger, true);
    const auto found = s.run(true);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, GenerationErrorKind::IncompatibleLock);
    const std::string prefix =
        "source-canonical bass admission has no common witness after 128 states (limit 128, "
        "frontier 32); ";
    // The reason is pinned word for word up to its last semicolon. What follows is only searched
    // for one entry: note 13 of source a at tick 5760, with its written pitch 42.
    const std::string reason =
        "Finger at mapped note 12: catalog Finger bass (Fingerstyle) is not reachable: required "
        "bass event 2 at tick 5760 has no reachable fingering under this policy; ";
    EXPECT_TRUE(found.error().detail.starts_with(prefix + reason)) << found.error().detail;
    EXPECT_NE(found.error().detail.find("; *a:13@5760 Some(42)->"), std::string::npos);
    // The message is the detail behind a fixed lead-in, which is why digest_of can hash the
    // message alone and still cover the detail.
    EXPECT_EQ(found.error().message, "locked accompaniment is incompatible: " + found.error().detail);
}


// Random searches whose whole outcome (result or error, and the witness left in the map) is
// pinned by a digest. The digests were taken from the plain search before its bookkeeping was
// made incremental, so they hold the faster search to exactly the same states and answers.
struct RandomSearch {
    sequencer::Song song;
    std::vector<sequencer::PerformanceRange> occurrences;
    SourceBassMap sources;
    bool canonical = true;
    bool maximum_clock = true;
};

// Builds a whole search from one seed. The draws and their order are part of the recorded digests:
// one draw added, removed or moved shifts all the later ones for that seed.
RandomSearch random_search(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // The output of mt19937_64 is fixed by the standard, while that of the library distributions
    // is not, so a plain remainder keeps the seeds reproducible across platforms. n must not be
    // zero.
    const auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(rng() % n); };
    constexpr NoteRole kRoles[] = {NoteRole::Root,        NoteRole::Fifth,    NoteRole::Octave,
                                   NoteRole::Third,       NoteRole::PassingTone,
                                   NoteRole::Approach,    NoteRole::GhostNote};
    // Finger is listed twice, so it comes up in half of the draws.
    constexpr BassSourceKind kKinds[] = {BassSourceKind::Finger, BassSourceKind::Finger,
                                         BassSourceKind::Pick, BassSourceKind::Acoustic};
    RandomSearch r;
    const std::size_t source_count = 1 + pick(3);
    const std::uint64_t bars = 1 + pick(2);
    for (std::size_t s = 0; s < source_count; ++s) {
        const BassSourceKind kind = kKinds[pick(std::size(kKinds))];
        const bool sampled = pick(2) == 0;
        const bool repairable = pick(5) != 0;
        const std::uint64_t grace = 3 + pick(40);  // one note in so many is a grace note
        std::vector<FrettedEvent> line;
        const std::uint64_t end = bars * testing::kBar;
        std::uint64_t at = pick(3) * 120;
        int pitch = 34 + static_cast<int>(pick(14));
        // More than 60 ticks must remain before the end of the source, so the last note always has
        // room for a positive length.
        while (at + 60 < end) {
            const NoteRole role = kRoles[pick(std::size(kRoles))];
            // The draw is made for octave notes too, although the next line then ignores step.
            // Skipping it for them would shift every later draw.
            const int step = static_cast<int>(pick(role == NoteRole::Octave ? 2 : 9)) - 4;
            // An octave goes down from above 41 and up otherwise, so 40 becomes 52. The clamp can
            // shorten the leap: 41 goes to 53 and is held at 52, and 42 goes to 30 and is held at
            // 31.
            pitch += role == NoteRole::Octave ? (pitch > 41 ? -12 : 12) : step;
            pitch = std::clamp(pitch, 31, 52);
            // A grace note leaves 20 to 79 ticks before the next attack, and other notes leave
            // 240, 480 or 720.
            const std::uint64_t gap = pick(grace) == 0 ? 20 + pick(60) : 240 * (1 + pick(3));
            // Half of the notes fill their gap and the rest lose a third of it: a gap of 240 gives
            // 240 or 160. The outer minimum cuts the last note at the end of the source, and no
            // length exceeds its gap, so notes do not overlap.
            const std::uint64_t length =
                std::min(end - at, std::max<std::uint64_t>(10, gap - pick(2) * gap / 3));
            FrettedEvent e = at_tick(static_cast<std::uint8_t>(pitch), role, at, length);
            if (pick(6) == 0) e.required = true;
            // Only sampled finger sources mix in picked notes. The third draw happens only when
            // the first two conditions hold, so the order of the conditions matters to the
            // digests.
            if (kind == BassSourceKind::Finger && sampled && pick(3) == 0) {
                e.technique = BassTechnique::Pick;
            }
            e.velocity = static_cast<std::uint8_t>(60 + pick(60));
            line.push_back(e);
            at += gap;
        }
        SourceBassEntry entry = testing::source_entry(std::move(line), repairable, kind, sampled);
        for (auto& slot : entry.witness) {
            // Starts some witnesses an octave above the written note, so the search does not
            // always begin from the written register. A pitch of 43 may rise to 55, while 44
            // stays. Sources that are not repairable make no draw here.
            if (repairable && pick(10) == 0 && *slot->pitch + 12 <= 55) *slot->pitch += 12;
        }
        r.sources[std::string(1, static_cast<char>('a' + s))] = std::move(entry);
    }
    std::vector<std::string> plays;
    const std::size_t play_count = source_count + pick(4);
    for (std::size_t i = 0; i < play_count; ++i) {
        // The first plays take each source once in order, so no source in the map goes unplayed;
        // up to three more repeat a random one. With two sources and three extra plays this gives
        // a, b and then three picks from a and b.
        plays.push_back(std::string(1, static_cast<char>('a' + (i < source_count ? i : pick(source_count)))));
    }
    r.occurrences = testing::plays_of(plays, bars);
    // The song must have as many plays and bars as the occurrences just built. The tempo runs from
    // 80 to 239 bpm.
    r.song = testing::performed_song(plays.size(), bars, static_cast<float>(80 + pick(160)));
    r.canonical = pick(2) == 0;
    r.maximum_clock = pick(4) != 0;
    return r;
}

// Three sampled sources of the unsolvable line, each played twice in turn.
RandomSearch interleaved_unsolvable(bool maximum_clock) {
    RandomSearch r;
    for (const char* id : {"a", "b", "c"}) {
        r.sources[id] = testing::source_entry(unsolvable_line(), true, BassSourceKind::Finger, true);
    }
    // Each play spans two bars, as long as the line needs, so the song below has six plays of two
    // bars. The canonical flag keeps its default of true.
    r.occurrences = testing::plays_of({"a", "b", "c", "a", "b", "c"}, 2);
    r.song = testing::performed_song(6, 2, 120.0f);
    r.maximum_clock = maximum_clock;
    return r;
}

// Turns an outcome into text and hashes it. The separators, field order and number formats all
// feed the hash, so changing any of them breaks every digest whose text they touch, even when the
// search behaves the same.
std::uint64_t digest_of(const std::expected<CommonWitness, GenerationError>& found,
                        const SourceBassMap& sources) {
    std::string text;
    if (found) {
        for (const std::string& m : found->messages) text += m + "\n";
        for (const auto& [at, c] : found->positions) {
            text += fmt::format("{}:{},{},{},{},{},{},{};", at, c.fretted, c.finger, c.pluck, c.pitch,
                                c.string, c.fret, c.hand_position);
        }
    } else {
        // The kind goes in as its number, so reordering the enumerators would change the digests
        // of failed searches.
        text += fmt::format("error {} {}\n", static_cast<int>(found.error().kind), found.error().message);
    }
    // The map is hashed after success and failure alike, so a search that gives the same answer
    // but leaves other witnesses behind is caught.
    for (const WitnessStateItem& item : encode_witness_state(sources)) {
        text += fmt::format("{}/{}/{} ", static_cast<int>(item.tag), item.pitch, item.length);
    }
    return support::fnv1a64(text);
}

// The position in the table is the seed, and the table's length sets how many searches run. The
// last two entries, 150 and 151, belong to the interleaved case, so new random seeds cannot simply
// be appended after them.
constexpr std::uint64_t kRecordedDigests[] = {
    0x2caece5ec3fc67daull, 0xfdd87858a9c3be73ull, 0xcc949e1520e155e6ull, 0x0e935ce9679cc6daull,
    0x1256756277929c6eull, 0xa839de399f0320c8ull, 0xb0813b5fcc93b8a9ull, 0x2f2e78d91d29a551ull,
    0x248317b9d4eb5176ull, 0x9a4afebfe44267fdull, 0xa7e569aa3a346780ull, 0xf26f01f4b7190db4ull,
    0x6deffa3ed1acd1c8ull, 0x257a7a1d0b8b532cull, 0x39c9250cd2bbd55aull, 0x6fc4d7f3eea1d9deull,
    0x6a66657a2a82c51cull, 0xc1c2d2f96827576dull, 0x23ec80a4cafe4bdeull, 0x24e2510b8e2723a2ull,
    0x1c6fa7a77fe34c86ull, 0xbe9b999d6f4f9a45ull, 0x8bdab9cc6f6df2c2ull, 0x96a21f022255bd89ull,
    0xb29a8b0e25f82bceull, 0xab4a21c5ffaa14bcull, 0xf7fc582f29d4a7efull, 0x98725ca53a189e25ull,
    0x157ccb154b2c8ae8ull, 0xd77f5d6f40050e32ull, 0xdf0c7498bc113569ull, 0xbb0a4ef861d219f2ull,
    0xef939ce9ec403877ull, 0x1754e6d26f00b004ull, 0x6e1f42526170f52bull, 0x993b25348c30f540ull,
    0x61af3065b40f57ebull, 0xbe46fce4dcddad22ull, 0xc2c0bb69e80d5b80ull, 0xd16b807b5133494aull,
    0x17343159ad152ad6ull, 0x32db8667d7539ddcull, 0x3b75b661887a18faull, 0xc7502d1b809ee9e8ull,
    0x661a26e7d7f65f8aull, 0x774bf18d19156906ull, 0x8856da4771bd31c0ull, 0xbce478c0b5fe466aull,
    0xad6170b27e16dc47ull, 0xeade5df3b1242b23ull, 0x2de5a7897a88ebb9ull, 0xcf7f39e60026b5afull,
    0x6c2cae6d9eeba3cdull, 0xa756c30402184accull, 0xc6f5d17dc95393beull, 0x0e459a93aa752fbdull,
    0x317d7b721f9d40a7ull, 0x582e332ee6925644ull, 0x668853e5e5b4285bull, 0x39bd88f78df1a719ull,
    0x5a129f94d51df458ull, 0xe44520b0e52fbf42ull, 0xa272911243753355ull, 0x06f820a5a7cacfc9ull,
    0x0f011ed5e6ea0921ull, 0x7cb81a4c2844c5b7ull, 0x2e84315738a01bcfull, 0x583e131c399ace70ull,
    0x2b4f5e6237e56acdull, 0xef18f36aa82ae6c8ull, 0x99637f1ab74ea52cull, 0x3f54fa0c09c75277ull,
    0x10b643518094d402ull, 0x25da11240c2fcf63ull, 0x3e9a34d0957773d9ull, 0x43c6f3a74b0ab875ull,
    0xfa83c13d6a63904cull, 0x718fa8c5e92e0c02ull, 0xf7e5a64dace77a13ull, 0x8055a12055403905ull,
    0xe730d0358e481f06ull, 0x7dc211d7f6e053a1ull, 0x3e9cadb76c3b33adull, 0x2e3f6fc78668cd53ull,
    0x485338f0bae12ba2ull, 0xdec6cc4761d85cf6ull, 0x73ae1e53261bcfd9ull, 0xba4a729672afbe9full,
    0xb35325d75e257a2eull, 0xfdf848d21f2e2b24ull, 0xf60959af131615b6ull, 0x5f0d37a37b91d8c9ull,
    0x75c78bd3517a34e9ull, 0x26f0ecb0e8ac909cull, 0x273bd29c8f1e4884ull, 0xd498637b3e355f99ull,
    0xf86fd2ef0bf26010ull, 0x0317d93b2a9d8427ull, 0x04ed82527f7a14b8ull, 0x977433b0b3d5ade6ull,
    0x3d4fa475b1cd0493ull, 0x651305b974eadc82ull, 0x00446904c116ea08ull, 0x7ab111b8c870e373ull,
    0x2924b02012fef2b1ull, 0x8db413d6434efaf3ull, 0x627f598f87140403ull, 0x274d643b870f2d64ull,
    0x512abb84a9dbbb46ull, 0x9b3f7492a8b5738full, 0x312eadc6c1262d3aull, 0xb05fcf34f089070eull,
    0x990abd3da87017a5ull, 0x70159a631fea8619ull, 0x024f8cb53c973bd6ull, 0xecf37242bba4d16aull,
    0x3cc28b4cb307903dull, 0x90a810eda1aab3a6ull, 0x8ab6d40025e89d69ull, 0x2a603b05d93bb913ull,
    0xbbbe43cb7b948161ull, 0x2278509cfba267d6ull, 0x6c616ebd29a282c7ull, 0xc6025611dab36e45ull,
    0x0a5902a570c3d8c3ull, 0x46166a2465eaa134ull, 0x9f1230b2ef5e59ecull, 0x18dca7fc1ba1e3e5ull,
    0x6a900a9923b47d2eull, 0xb622df58d761e0a9ull, 0x626f89e9463d2c32ull, 0xb1019e2533b9e4bcull,
    0xbc47a8b45e22ac17ull, 0x300c5e54874cb7b2ull, 0x1c99f1d71e3b18f9ull, 0x305d6ed3f5818db4ull,
    0x1d66b0f582094d84ull, 0xe5a1310b5c0ec0edull, 0x2629ff51c11b7a99ull, 0xceaa39b4729a1ffbull,
    0x36f86939af6c9cdeull, 0xa1517c878ebe78caull, 0xf6a706379bbcb13dull, 0x01c11fe52a17e9eeull,
    0x71316699085cf4fcull, 0x366ce47710abd35dull, 0xb74b036a21e4a0d6ull, 0x6ac00f07ef34f5cbull,
    0x5b09e0fc0e3afc4full, 0xf5af7d926ff3eb01ull, 0x6802877e8f5441dcull, 0xf7fb66364464b651ull,
};

TEST(CommonWitnessSearch, RandomSearchesKeepTheirRecordedOutcomes) {
    // Seeds 150 and 151: the interleaved unsolvable sources at each clock.
    for (std::uint64_t seed = 0; seed < std::size(kRecordedDigests); ++seed) {
        SCOPED_TRACE(seed);
        // Seed 150 runs the interleaved sources with maximum_clock true and 151 with it false;
        // lower seeds go to the random generator.
        RandomSearch r = seed < 150 ? random_search(seed) : interleaved_unsolvable(seed == 150);
        const auto found =
            search_common_bass_witness(r.song, r.occurrences, r.canonical, r.sources, r.maximum_clock);
        // The sources are read after the search has returned, so the digest covers the witnesses
        // as it left them.
        EXPECT_EQ(digest_of(found, r.sources), kRecordedDigests[seed]);
    }
}

}  // namespace
}  // namespace arranger
