/*
 * Adds pickups and variations to an existing bass line and checks the resulting ticks, lengths,
 * pitches and roles. bass_embellish fills two slots in a bar, placed by the style's feel, and
 * bass_vary inserts or swaps one chord tone according to the seed and density. Both edit the
 * vector they are given, so each case starts from a fresh line or a copy.
 */
#include "arranger/accompaniment/generate/bass_embellish.hpp"

#include <gtest/gtest.h>

namespace arranger {
namespace {

// `bars` bars of 4/4 at 960 ticks per quarter, one chord a bar (C, then G), one section.
sequencer::Song bars_of(std::uint64_t bars) {
    sequencer::Song song;
    song.length_ticks = bars * 3840;
    song.sections.push_back({"s", "Verse", 0, song.length_ticks, 1.0f, 10});
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord c;
        c.id = "c" + std::to_string(i);
        c.start_tick = i * 3840;
        c.length_ticks = 3840;
        (void)sequencer::set_chord_from_symbol(c, i % 2 == 0 ? "C" : "G");
        song.chords.push_back(c);
    }
    return song;
}

BassEvent root(std::uint64_t start, std::uint64_t length, int pitch, std::string chord) {
    BassEvent e;
    e.chord_label = std::move(chord);
    e.start_tick = start;
    e.length = length;
    e.pitch = static_cast<std::uint8_t>(pitch);
    e.velocity = 100;
    e.required = true;
    return e;
}

// The straight feel keeps swing out of the expected ticks and leaves bass_feel as the one thing
// that differs between engines.
style::StyleEngine engine(std::uint8_t feel) {
    style::StyleEngine e;
    e.bass_feel = feel;
    e.groove_feel = rhythm::Feel{rhythm::FeelKind::Straight, 1.0f};
    return e;
}

std::vector<std::uint64_t> starts(const std::vector<BassEvent>& events) {
    std::vector<std::uint64_t> out;
    for (const BassEvent& e : events) out.push_back(e.start_tick);
    return out;
}

// For 36 and class 7 the choices are 31, five below, and 43, seven above. At the top of the range
// the nearer choice can be missing: from 125, class 10 would be 130, past MIDI's 127, so the
// answer is 118.
TEST(NearestPitchOfClass, StaysWithinAFifthAndPrefersTheLower) {
    EXPECT_EQ(nearest_pitch_of_class(36, 7), 31);
    EXPECT_EQ(nearest_pitch_of_class(36, 6), 30);  // a tritone either way: the lower
    EXPECT_EQ(nearest_pitch_of_class(3, 8), 8);
    EXPECT_EQ(nearest_pitch_of_class(125, 10), 118);
}

TEST(BassEmbellish, PicksTheSlotsOfTheFeel) {
    struct Case {
        std::uint8_t feel;
        std::uint64_t slot1;
        std::uint64_t slot2;
    };
    // In these rows the second slot lies half a bar, 1920 ticks, after the first: 1680 and 3600,
    // 480 and 2400.
    const Case cases[] = {{0, 1680, 3600}, {1, 1680, 3600}, {2, 1800, 3720}, {3, 480, 2400},
                          {7, 480, 2400}, {6, 1440, 3360}, {5, 1680, 3600}};
    const sequencer::Song song = bars_of(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.feel));
        std::vector<BassEvent> events{root(0, 3840, 36, "c0")};
        bass_embellish(song, engine(c.feel), {}, events);
        EXPECT_EQ(starts(events), (std::vector<std::uint64_t>{0, c.slot1, c.slot2}));
        EXPECT_EQ(events[0].length, c.slot1);  // cut where the pickup starts
        EXPECT_FALSE(events[1].required);
        EXPECT_EQ(events[1].velocity, 84);
    }
}

TEST(BassEmbellish, LengthFollowsRoomGateAndIntensity) {
    const sequencer::Song song = bars_of(1);
    struct Case {
        std::uint8_t feel;
        float intensity;
        std::uint64_t length;
    };
    // The next note starts 500 ticks after the slot, and the pickup takes four fifths of that
    // room, 400. At intensity 0 the feel's gate shortens it: feel 2 keeps 76 %, 304, and feel 0
    // keeps 86 %, 344.
    const Case cases[] = {{0, 1.0f, 400}, {2, 0.0f, 304}, {0, 0.0f, 344}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.feel));
        const std::uint64_t slot = c.feel == 2 ? 1800 : 1680;
        std::vector<BassEvent> events{root(0, 1000, 36, "c0"), root(slot + 500, 200, 36, "c0")};
        GenerationOptions options;
        options.intensity = c.intensity;
        bass_embellish(song, engine(c.feel), options, events);
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[1].start_tick, slot);
        EXPECT_EQ(events[1].length, c.length);
    }
}

TEST(BassEmbellish, OccupiedSlotsAndApproachesIntoTheNextBar) {
    const sequencer::Song song = bars_of(2);
    // A note already on slot 1: no pickup, except that metal plays its fifth there instead.
    std::vector<BassEvent> held{root(0, 1680, 36, "c0"), root(1680, 100, 40, "c0")};
    held[1].role = NoteRole::Third;
    std::vector<BassEvent> plain = held;
    bass_embellish(song, engine(0), {}, plain);
    EXPECT_EQ(starts(plain), (std::vector<std::uint64_t>{0, 1680, 3600}));
    EXPECT_EQ(plain[1], held[1]);
    std::vector<BassEvent> metal = held;
    // The room runs to the chord's end, 3840 - 1680 = 2160, and not to the pickup at 3600. Four
    // fifths of it is 1728, and the gate takes off 0.2 x 0.18 of that, leaving 1665.8, rounded to
    // 1666.
    bass_embellish(song, engine(4), {}, metal);
    EXPECT_EQ(starts(metal), (std::vector<std::uint64_t>{0, 1680, 3600}));
    EXPECT_EQ(metal[1].pitch, 43);  // the G nearest the E it replaces
    EXPECT_EQ(metal[1].role, NoteRole::Fifth);
    EXPECT_EQ(metal[1].length, 1666u);  // 4 x 2160 / 5 of room, gated 0.2 at intensity 0.82

    // Slot 2 leads into a pitched root by a semitone; a non-root keeps the source.
    std::vector<BassEvent> into_root{root(0, 3840, 36, "c0"), root(3840, 3840, 43, "c1")};
    // The line now holds ticks 0, 1680, 3600 and 3840, so index 2 is the second pickup. Its 42 is
    // the neighbour of 43 on the side of the source pitch, 36.
    bass_embellish(song, engine(0), {}, into_root);
    ASSERT_EQ(into_root[2].start_tick, 3600u);
    EXPECT_EQ(into_root[2].pitch, 42);
    EXPECT_EQ(into_root[2].role, NoteRole::Approach);
    std::vector<BassEvent> into_fifth{root(0, 3840, 36, "c0"), root(3840, 3840, 43, "c1")};
    into_fifth[1].role = NoteRole::Fifth;
    bass_embellish(song, engine(0), {}, into_fifth);
    EXPECT_EQ(into_fifth[2].pitch, 36);
    EXPECT_EQ(into_fifth[2].role, NoteRole::Root);
}

TEST(BassVary, SubstitutesOrInsertsOneChordTonePerBar) {
    const sequencer::Song song = bars_of(1);
    GenerationOptions options;
    // These seed offsets leave the bar unchanged, while offsets 1 and 2 below pick the fifth and
    // the third.
    for (std::uint64_t offset : {0u, 3u, 300u}) {
        options.seed = kDefaultGenerationSeed + offset;
        std::vector<BassEvent> events{root(0, 3840, 36, "c0")};
        bass_vary(song, engine(0), options, events);
        EXPECT_EQ(events.size(), 1u);
    }
    options.seed = kDefaultGenerationSeed + 1;
    options.bass_density = 0;
    std::vector<BassEvent> sparse{root(0, 3840, 36, "c0")};
    bass_vary(song, engine(0), options, sparse);
    EXPECT_EQ(sparse.size(), 1u);

    options.bass_density = 1;
    // Beat 2.5, counted from 1, is tick 1.5 x 960 = 1440, and the long root is cut there. The new
    // note lasts 1800, three quarters of the 2400 ticks left in the bar.
    std::vector<BassEvent> inserted{root(0, 3840, 36, "c0")};
    bass_vary(song, engine(0), options, inserted);  // k = 1: the fifth at beat 2.5
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(inserted[0].length, 1440u);
    EXPECT_EQ(inserted[1].start_tick, 1440u);
    EXPECT_EQ(inserted[1].length, 1800u);
    EXPECT_EQ(inserted[1].pitch, 31);
    EXPECT_EQ(inserted[1].role, NoteRole::Fifth);
    EXPECT_EQ(inserted[1].velocity, 84);

    // The note at 1470 is 30 ticks past the slot and still counts as filling it, so it keeps its
    // start, length and velocity and takes a new pitch. That pitch, 31, is the G nearest the root
    // on 36; measured from the old 38 it would be 43.
    std::vector<BassEvent> replaced{root(0, 1400, 36, "c0"), root(1470, 300, 38, "c0")};
    replaced[1].velocity = 70;
    bass_vary(song, engine(0), options, replaced);
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[1].start_tick, 1470u);
    EXPECT_EQ(replaced[1].length, 300u);
    EXPECT_EQ(replaced[1].velocity, 70);
    EXPECT_EQ(replaced[1].pitch, 31);

    options.seed = kDefaultGenerationSeed + 2;  // k = 2: the third at beat 3.5
    std::vector<BassEvent> third{root(0, 3840, 36, "c0")};
    bass_vary(song, engine(0), options, third);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[1].start_tick, 2400u);
    EXPECT_EQ(third[1].pitch, 40);
    EXPECT_EQ(third[1].role, NoteRole::Third);
}

}  // namespace
}  // namespace arranger
