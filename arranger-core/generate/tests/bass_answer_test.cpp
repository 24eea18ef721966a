#include "arranger/accompaniment/phrase/answer.hpp"

#include <gtest/gtest.h>

#include "arranger/accompaniment/phrase/motif.hpp"

namespace arranger {
namespace {

// `symbols.size()` bars of 4/4 at 960 ticks per quarter, one chord a bar, one section. A symbol
// that does not parse is kept as an unrecognised chord.
sequencer::Song bars(std::vector<std::string> symbols) {
    sequencer::Song song;
    song.length_ticks = symbols.size() * 3840;
    song.sections.push_back({"s", "Verse", 0, song.length_ticks, 1.0f, 10});
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        sequencer::Chord c;
        c.id = "c" + std::to_string(i);
        c.start_tick = i * 3840;
        c.length_ticks = 3840;
        if (!sequencer::set_chord_from_symbol(c, symbols[i])) {
            c.symbol = symbols[i];
            c.kind = harmony::ChordKind::Unrecognised;
        }
        song.chords.push_back(c);
    }
    return song;
}

BassEvent at(std::uint64_t start, int pitch, NoteRole role = NoteRole::Root,
             std::string chord = "c0") {
    BassEvent e;
    e.chord_label = std::move(chord);
    e.start_tick = start;
    e.length = 240;
    e.pitch = static_cast<std::uint8_t>(pitch);
    e.role = role;
    e.velocity = 100;
    return e;
}

style::StyleEngine recipe(std::optional<std::uint8_t> phrase) {
    style::StyleEngine engine;
    engine.phrase_recipe = phrase;
    return engine;
}

GenerationOptions sparse() {
    GenerationOptions options;
    options.bass_density = 0;  // answers only in odd bars
    return options;
}

TEST(NearestChordDegreePitch, PicksTheDegreeNearTheReference) {
    struct Case {
        const char* symbol;
        int reference;
        std::uint64_t degree;
        std::optional<std::uint8_t> pitch;
    };
    const Case cases[] = {
        {"C", 40, 0, 36},   {"C", 38, 1, 40},  {"C", 38, 4, 40},  // degree wraps the intervals
        {"C", 42, 0, 36},                                          // tie: the lower
        {"Am7", 45, 3, 43}, {"C", 20, 2, 31}, {"C", 70, 0, 48},    // kept inside 28..=55
        {"Hm7", 40, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.symbol << " " << c.reference << " " << c.degree);
        EXPECT_EQ(nearest_chord_degree_pitch(c.symbol, c.reference, c.degree, 28, 55), c.pitch);
    }
}

TEST(ComposeBassAnswer, NoRecipeLeavesTheLineAlone) {
    const sequencer::Song song = bars({"C", "G"});
    std::vector<BassEvent> events{at(0, 36), at(1200, 38, NoteRole::PassingTone), at(3840, 43)};
    const auto before = events;
    ASSERT_TRUE(compose_bass_answer(song, recipe(std::nullopt), {}, events).has_value());
    EXPECT_EQ(events, before);
}

TEST(ComposeBassAnswer, ThinningKeepsChordStartsAndRegates) {
    sequencer::Song song = bars({"C"});
    sequencer::Chord late = song.chords[0];
    song.chords[0].length_ticks = 2880;
    late.id = "c1";
    late.start_tick = 2880;
    late.length_ticks = 960;
    (void)sequencer::set_chord_from_symbol(late, "G");
    song.chords.push_back(late);
    struct Case {
        std::uint8_t recipe;
        std::vector<std::uint64_t> kept;
        std::uint64_t before_last;  // the length of the next-to-last note
    };
    const Case cases[] = {
        {6, {0, 1920, 2880}, 864},  // stops at its chord's end, 2880
        {9, {0, 1920, 2880}, 864},
        {3, {0, 960, 1920, 2880, 3600}, 648},  // the last half beat keeps its off-beat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.recipe));
        std::vector<BassEvent> events{at(0, 36), at(480, 36), at(960, 36), at(1920, 36),
                                      at(2400, 36), at(2880, 43, NoteRole::Root, "c1"),
                                      at(3600, 43, NoteRole::Root, "c1")};
        ASSERT_TRUE(compose_bass_answer(song, recipe(c.recipe), sparse(), events).has_value());
        std::vector<std::uint64_t> kept;
        for (const BassEvent& e : events) kept.push_back(e.start_tick);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(events.front().pitch, 36);
        EXPECT_EQ(events.front().role, NoteRole::Root);
        // 9/10 of the way to the next onset, never past the chord.
        EXPECT_EQ(events[1].start_tick - events[0].start_tick, c.recipe == 3 ? 960u : 1920u);
        EXPECT_EQ(events[0].length, c.recipe == 3 ? 864u : 1728u);
        EXPECT_EQ(events[c.kept.size() - 2].length, c.before_last);
    }
}

TEST(ComposeBassAnswer, OffBeatNotesBecomePassingTonesOrOctaveLifts) {
    const sequencer::Song song = bars({"C"});
    std::vector<BassEvent> events{at(0, 36), at(720, 38), at(960, 38), at(1200, 37, NoteRole::Approach)};
    ASSERT_TRUE(compose_bass_answer(song, recipe(0), sparse(), events).has_value());
    EXPECT_EQ(events[0].pitch, 36);  // the chord start stays the root
    EXPECT_EQ(events[1].role, NoteRole::PassingTone);
    const int tone = *events[1].pitch % 12;
    EXPECT_TRUE(tone == 0 || tone == 4 || tone == 7) << tone;
    EXPECT_EQ(events[2].pitch, 38);  // on the beat: left alone
    EXPECT_EQ(events[3].pitch, 37);  // an approach: left alone

    std::vector<BassEvent> low{at(0, 36), at(960, 40), at(1200, 36, NoteRole::Approach)};
    ASSERT_TRUE(compose_bass_answer(song, recipe(7), sparse(), low).has_value());
    EXPECT_EQ(low[2].pitch, 36);  // recipe 7 leaves approaches alone too
    std::vector<BassEvent> lift{at(0, 36), at(720, 36, NoteRole::Fifth)};
    ASSERT_TRUE(compose_bass_answer(bars({"Hm7"}), recipe(7), sparse(), lift).has_value());
    EXPECT_EQ(lift[1].pitch, 48);  // no degree for an unparsed chord, then the lift
    EXPECT_EQ(lift[1].role, NoteRole::Octave);
}

TEST(ComposeBassAnswer, AnswersTheOddBarAtItsSeededSixteenth) {
    const sequencer::Song song = bars({"C", "G"});
    const GenerationOptions options = sparse();
    const std::uint64_t tick = 3840 + motif_sixteenth(options.seed, 0, 0, false) * 240;
    ASSERT_NE(tick % 960, 0u);

    std::vector<BassEvent> events{at(0, 36), at(3840, 43, NoteRole::Root, "c1")};
    events[1].length = 3840;
    ASSERT_TRUE(compose_bass_answer(song, recipe(0), options, events).has_value());
    ASSERT_EQ(events.size(), 3u);  // nothing in bar 0, one answer in bar 1
    const BassEvent& answer = events[2];
    EXPECT_EQ(answer.start_tick, tick);
    EXPECT_EQ(answer.length, (7680 - tick) * 3 / 4);
    EXPECT_EQ(answer.role, NoteRole::PassingTone);
    EXPECT_EQ(answer.technique, BassTechnique::Finger);
    EXPECT_EQ(answer.velocity, 82);
    EXPECT_FALSE(answer.required);
    const int tone = *answer.pitch % 12;
    EXPECT_TRUE(tone == 7 || tone == 11 || tone == 2) << tone;

    // An off-beat note on the slot is replaced in place; a ghost note there blocks the answer.
    std::vector<BassEvent> replaced{at(0, 36), at(3840, 43, NoteRole::Root, "c1"),
                                    at(tick + 10, 30, NoteRole::Fifth, "c1")};
    replaced[2].length = 77;
    ASSERT_TRUE(compose_bass_answer(song, recipe(0), options, replaced).has_value());
    ASSERT_EQ(replaced.size(), 3u);
    EXPECT_EQ(replaced[2].start_tick, tick + 10);
    EXPECT_EQ(replaced[2].length, 77u);
    EXPECT_EQ(replaced[2].role, NoteRole::PassingTone);
    std::vector<BassEvent> ghosted = replaced;
    ghosted[2] = at(tick + 10, 30, NoteRole::GhostNote, "c1");
    const auto ghost_before = ghosted;
    ASSERT_TRUE(compose_bass_answer(song, recipe(0), options, ghosted).has_value());
    EXPECT_EQ(ghosted.size(), 3u);
    EXPECT_EQ(ghosted[2], ghost_before[2]);
}

TEST(ComposeBassAnswer, ApproachesLandNearTheirRoot) {
    const sequencer::Song song = bars({"C", "G"});
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        GenerationOptions options = sparse();
        options.seed = seed;
        std::vector<BassEvent> events{at(0, 36), at(2880, 30, NoteRole::Approach),
                                      at(3840, 43, NoteRole::Root, "c1")};
        events[2].length = 3840;
        ASSERT_TRUE(compose_bass_answer(song, recipe(0), options, events).has_value());
        const auto approach = std::find_if(events.begin(), events.end(), [](const BassEvent& e) {
            return e.role == NoteRole::Approach;
        });
        ASSERT_NE(approach, events.end());
        const int p = *approach->pitch;
        EXPECT_TRUE(p == 41 || p == 42 || p == 44) << p;  // 45 is 9 from the root before
    }
}

// Recipes 11 to 13 refit the line: a note inside a parsable chord must take one of its tones;
// inside an unparsable chord its own pitch class is all it may keep.
TEST(ComposeBassAnswer, WalkingRefitUsesTheChordMaskOrTheNotesOwnClass) {
    for (const char* symbol : {"C", "Hm7"}) {
        SCOPED_TRACE(symbol);
        std::vector<BassEvent> events{at(0, 36), at(960, 38, NoteRole::Approach)};
        ASSERT_TRUE(compose_bass_answer(bars({symbol}), recipe(11), sparse(), events).has_value());
        EXPECT_EQ(events[0].pitch, 36);
        EXPECT_EQ(events[1].pitch, std::string(symbol) == "C" ? 36 : 38);
    }
    std::vector<BassEvent> rest{at(0, 36), at(960, 38, NoteRole::Approach)};
    rest[1].pitch.reset();
    const auto before = rest;
    ASSERT_TRUE(compose_bass_answer(bars({"C"}), recipe(12), sparse(), rest).has_value());
    EXPECT_EQ(rest, before);  // a rest anywhere: no refit
}

}  // namespace
}  // namespace arranger
