/*
 * Covers making a song from four chord symbols, validating whole songs, setting a chord from text,
 * building the clock and comparing songs. Many tests start from one valid session and change a few
 * fields, so a reported error can be traced to the change. The validator stops at its first
 * failure, and several cases plant two faults to pin down the order of its checks. Errors are
 * compared by exact text, and mostly by kind as well.
 */
#include "sequencer/song.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "harmony/chord.hpp"

namespace sequencer {
namespace {

using harmony::ChordKind;

// Gives a valid schema 2 song to edit. It throws because ASSERT macros work only in functions
// returning void; GoogleTest reports the exception as a failure of the calling test.
Song session() {
    auto song = four_chord_session({"C", "Am", "F", "G7"}, 120.0f);
    if (!song) throw std::runtime_error(song.error().message);
    return *song;
}

TEST(Song, FourChordSessionIsFourBarsOfFourFourWithOneChordEachInOneSection) {
    const auto song = four_chord_session({"C", "C", "C", "C"}, 96.5f);
    ASSERT_TRUE(song.has_value()) << song.error().message;
    EXPECT_EQ(song->name, "Four-chord session");
    EXPECT_EQ(song->schema, 2u);
    EXPECT_EQ(song->tempo_bpm, 96.5f);
    EXPECT_EQ(song->time_signature, (TimeSignature{4, 4}));
    EXPECT_EQ(song->ticks_per_quarter, 960);
    // Four bars of four quarters at 960 ticks each make 15360 ticks.
    EXPECT_EQ(song->length_ticks, 15360u);
    EXPECT_TRUE(song->meter_points.empty());
    EXPECT_TRUE(song->playback_instructions.empty());
    EXPECT_FALSE(song->attachment.has_value());
    EXPECT_EQ(song->sections, (std::vector<Section>{{"section-a", "A", 0, 15360, 1.0f, 10}}));
    ASSERT_EQ(song->chords.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Ids count from one while the index counts from zero: index 2 is chord-3, starting at
        // 7680 and lasting one 3840-tick bar.
        EXPECT_EQ(song->chords[i],
                  (Chord{"chord-" + std::to_string(i + 1), "C", "user", i * 3840, 3840, 1.0f, 0,
                         harmony::kNoBass, ChordKind::Major}));
    }
}

TEST(Song, FourChordSessionStoresCanonicalSymbolsAndRefusesBadInput) {
    // The tempo of 20 is the lowest allowed. Flats are stored as sharps, so Bb7/Ab becomes A#7/G#,
    // with root 10 and bass 8 counted in semitones up from C.
    const auto song = four_chord_session({"Am7", "Bb7/Ab", "Fmaj7", "G"}, 20.0f);
    ASSERT_TRUE(song.has_value()) << song.error().message;
    EXPECT_EQ(song->chords[1].symbol, "A#7/G#");
    EXPECT_EQ(song->chords[1].root, 10);
    EXPECT_EQ(song->chords[1].bass, 8);
    EXPECT_EQ(song->chords[1].kind, ChordKind::Dominant7);
    EXPECT_EQ(song->chords[0].kind, ChordKind::Minor7);

    struct Case {
        std::array<std::string_view, 4> symbols;
        float tempo;
        SongErrorKind kind;
        const char* message;
    };
    // The NaN case also has the bad symbol H7, and the tempo error wins, so the tempo is checked
    // before the chords are parsed. The last case puts H7 third, after two good symbols, to show
    // that later symbols are checked too.
    const Case cases[] = {
        {{"C", "C", "C", "C"}, 320.01f, SongErrorKind::InvalidModel,
         "invalid song model: tempo 320.01 must be finite and in 20..=320 BPM"},
        {{"H7", "C", "C", "C"}, std::nanf(""), SongErrorKind::InvalidModel,
         "invalid song model: tempo NaN must be finite and in 20..=320 BPM"},
        {{"C", "C", "H7", "C"}, 120.0f, SongErrorKind::InvalidChord, "invalid chord: invalid root: H7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto failed = four_chord_session(c.symbols, c.tempo);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind, c.kind);
        EXPECT_EQ(failed.error().message, c.message);
        // Formatting an error prints its message alone, without the kind.
        EXPECT_EQ(fmt::format("{}", failed.error()), c.message);
    }
}

// Every case changes a valid song; the expected text is the first failure in check order.
TEST(Song, ValidatorReportsTheFirstFailureInCheckOrder) {
    using Edit = std::function<void(Song&)>;
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Builds a point with no beat groups and n quarters to the bar. Cases that use it must also
    // set schema 3, unless the schema error is what they expect.
    const auto point_at = [](std::uint64_t tick, std::uint8_t n) {
        return MeterPoint{{}, tick, 0, n, 4};
    };
    // The session is 15360 ticks long, so 20000 lies past its end. Some cases plant this as a
    // second fault beside another one.
    const auto bad_section_span = [](Song& s) { s.sections[0].end_tick = 20000; };
    struct Case {
        const char* name;
        Edit edit;
        const char* message;  // nullptr: the song stays valid
        // The default covers most cases; those that fail on a chord's symbol or label name
        // InvalidChord.
        SongErrorKind kind = SongErrorKind::InvalidModel;
    };
    // The cases with two faults show this order: schema, tempo, time signature, ticks per quarter,
    // meter points, playback instructions, duplicate ids, sections, chords. Moving a check changes
    // which message a song with several faults gets. Numeric limits are tried on both sides, such
    // as 23 and 24 ticks per quarter. A length of 268435455 passes although the sections and
    // chords still end at 15360, so they need not fill the song.
    const Case cases[] = {
        {"schema 0, before a bad tempo", [](Song& s) { s.schema = 0; s.tempo_bpm = inf; },
         "invalid song model: unsupported song schema version 0"},
        {"schema 4", [](Song& s) { s.schema = 4; }, "invalid song model: unsupported song schema version 4"},
        {"tempo 20", [](Song& s) { s.tempo_bpm = 20.0f; }, nullptr},
        {"tempo 320", [](Song& s) { s.tempo_bpm = 320.0f; }, nullptr},
        {"tempo 19.99, before a bad meter", [](Song& s) { s.tempo_bpm = 19.99f; s.time_signature = {0, 4}; },
         "invalid song model: tempo 19.99 must be finite and in 20..=320 BPM"},
        {"tempo infinity", [](Song& s) { s.tempo_bpm = inf; },
         "invalid song model: tempo inf must be finite and in 20..=320 BPM"},
        {"numerator 0", [](Song& s) { s.time_signature = {0, 4}; s.ticks_per_quarter = 1; },
         "invalid song model: time-signature numerator 0 must be in 1..=32"},
        {"denominator 6", [](Song& s) { s.time_signature = {4, 6}; },
         "invalid song model: time-signature denominator 6 must be a power of two in 1..=32"},
        {"ticks per quarter 24", [](Song& s) { s.ticks_per_quarter = 24; }, nullptr},
        {"ticks per quarter 9600", [](Song& s) { s.ticks_per_quarter = 9600; }, nullptr},
        {"ticks per quarter 23", [](Song& s) { s.ticks_per_quarter = 23; },
         "invalid song model: ticks per quarter 23 must be in 24..=9600"},
        {"ticks per quarter 9601", [](Song& s) { s.ticks_per_quarter = 9601; },
         "invalid song model: ticks per quarter 9601 must be in 24..=9600"},
        {"length 268435455", [](Song& s) { s.length_ticks = 268435455; }, nullptr},
        {"length 0", [](Song& s) { s.length_ticks = 0; },
         "invalid song model: song length 0 ticks must be in 1..=268435455"},
        {"length 268435456", [](Song& s) { s.length_ticks = 268435456; },
         "invalid song model: song length 268435456 ticks must be in 1..=268435455"},
        {"schema 2 with a valid meter point", [&](Song& s) { s.meter_points = {point_at(3840, 3)}; },
         "invalid song model: meter maps and playback instructions require song schema 3"},
        {"schema 2 with a playback instruction",
         [](Song& s) { s.playback_instructions = {{0, 10, Shot{}, PlaybackPart::Bass}}; },
         "invalid song model: meter maps and playback instructions require song schema 3"},
        {"schema 3 with a meter change", [&](Song& s) { s.schema = 3; s.meter_points = {point_at(3840, 3)}; },
         nullptr},
        {"clock error", [&](Song& s) { s.schema = 3; s.meter_points = {point_at(15360, 3)}; },
         "invalid song model: meter point 0 must start before timeline end 15360"},
        {"first meter differs from the time signature, before bad instructions",
         [&](Song& s) {
             // Schema 3 is set so that the schema check lets the meter point through. The point at
             // tick 0 says 3/4 against the song's 4/4, and the empty span 0..0 is the second
             // fault, which must not be the one reported.
             s.schema = 3;
             s.meter_points = {point_at(0, 3)};
             s.playback_instructions = {{0, 0, Shot{}, PlaybackPart::Bass}};
         },
         "invalid song model: time_signature must be the actual initial meter"},
        {"a point at 0 may give the first bar a phase",
         [](Song& s) { s.schema = 3; s.meter_points = {MeterPoint{{}, 0, 960, 4, 4}}; }, nullptr},
        {"overlapping instructions, before duplicate ids",
         [](Song& s) {
             // The two Bass spans share ticks 900 to 960. The section copied below also repeats an
             // id, but instructions are checked first.
             s.schema = 3;
             s.playback_instructions = {{0, 960, Shot{}, PlaybackPart::Bass},
                                        {900, 1200, Silence{}, PlaybackPart::Bass}};
             s.sections.push_back(s.sections[0]);
         },
         "invalid song model: playback instructions overlap for Bass at tick 900"},
        {"a stored playback part byte past Comping",
         [](Song& s) {
             s.schema = 3;
             s.playback_instructions = {{0, 960, Shot{}, static_cast<PlaybackPart>(7)}};
         },
         "invalid song model: instruction 0 names playback part 7, outside 0..=2 (Bass, Drums, Comping)"},
        {"two empty section ids: duplicates before emptiness",
         [](Song& s) {
             // The id is cleared before the copy, so both sections have an empty id and count as
             // duplicates. The expected message ends in a space because the empty id is printed
             // after it. Passing an element of the same vector is allowed: push_back must copy it
             // correctly even when it reallocates.
             s.sections[0].id = "";
             s.sections.push_back(s.sections[0]);
         },
         "invalid song model: duplicate section id "},
        {"ids differing by a trailing space are not duplicates",
         [](Song& s) {
             // Ids are compared without trimming. The copy also covers the same ticks as the
             // original and the song stays valid, so sections may overlap.
             s.sections.push_back(s.sections[0]);
             s.sections[1].id += " ";
         },
         nullptr},
        {"duplicate chord id, before a bad section span",
         [&](Song& s) {
             // Ids are checked for duplicates in both lists before any span is looked at, so the
             // chord's id is reported ahead of the section's bad end.
             bad_section_span(s);
             s.chords[1].id = s.chords[0].id;
         },
         "invalid song model: duplicate chord id chord-1"},
        {"section id of spaces", [](Song& s) { s.sections[0].id = "   "; },
         "invalid song model: section IDs and labels must not be empty"},
        {"section label of Unicode spaces", [](Song& s) { s.sections[0].label = "\u3000\u2003"; },
         "invalid song model: section IDs and labels must not be empty"},
        {"section past the end, before a bad chord", [&](Song& s) {
             // All sections are checked before the chords, so the zero-length chord goes
             // unreported.
             bad_section_span(s);
             s.chords[0].length_ticks = 0;
         },
         "invalid song model: section section-a has an invalid tick span"},
        {"reversed section", [](Song& s) { s.sections[0].start_tick = s.sections[0].end_tick; },
         "invalid song model: section section-a has an invalid tick span"},
        {"chord of length 0", [](Song& s) { s.chords[2].length_ticks = 0; },
         "invalid song model: chord chord-3 has an invalid tick span"},
        {"chord end overflowing 64 bits", [](Song& s) {
             // Added in 64 bits, 100 plus the maximum wraps round to 99, which is below the song's
             // length. A plain test of start plus length against the end would accept this chord,
             // so the check has to guard against the wrap.
             s.chords[0].start_tick = 100;
             s.chords[0].length_ticks = std::numeric_limits<std::uint64_t>::max();
         },
         "invalid song model: chord chord-1 has an invalid tick span"},
        {"blank chord id", [](Song& s) { s.chords[0].id = " "; },
         "invalid song model: chord   has an invalid tick span"},
        {"unrecognised chord with a label",
         [](Song& s) { s.chords[0].kind = ChordKind::Unrecognised; s.chords[0].symbol = "riff"; },
         nullptr},
        {"unrecognised chord with a blank label",
         [](Song& s) { s.chords[0].kind = ChordKind::Unrecognised; s.chords[0].symbol = "  "; },
         "invalid chord: chord-1 has an empty unknown-chord label", SongErrorKind::InvalidChord},
        {"symbol that does not parse", [](Song& s) { s.chords[3].symbol = "Cxyz"; },
         "invalid chord: chord-4: unsupported chord quality: xyz", SongErrorKind::InvalidChord},
        {"stored root and kind are not compared with the symbol",
         [](Song& s) {
             // The symbol still reads C and parses, so the song is valid although root, kind and
             // bass all disagree with it. Code that reads these fields can't count on validation
             // to have matched them. The kind does matter when it is Unrecognised: then the symbol
             // is a free label that need not parse, only not be blank.
             s.chords[0].root = 7;
             s.chords[0].kind = ChordKind::Add9;
             s.chords[0].bass = 2;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh song for each case keeps one edit from leaking into the next.
        Song song = session();
        c.edit(song);
        const auto result = validate_song(song);
        // A valid result has no error to read, so these cases must leave the loop body before the
        // checks below.
        if (c.message == nullptr) {
            EXPECT_TRUE(result.has_value()) << result.error().message;
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(Song, SettingAChordFromTypedTextKeepsTheUsersSpelling) {
    // Starts with source import and factor 0.5 so that the change to user and 1.0 shows. Typing a
    // symbol replaces both, along with the kind, while the id and the span stay. Spaces around the
    // text are trimmed but the spelling is kept.
    Chord chord{"c1", "C", "import", 0, 960, 0.5f, 0, harmony::kNoBass, ChordKind::Major};
    ASSERT_TRUE(set_chord_symbol_text(chord, "  Cm7 ").has_value());
    EXPECT_EQ(chord,
              (Chord{"c1", "Cm7", "user", 0, 960, 1.0f, 0, harmony::kNoBass, ChordKind::Minor7}));

    // This setter stores the canonical spelling, not the text it was given.
    ASSERT_TRUE(set_chord_from_symbol(chord, "Bb7/Ab").has_value());
    EXPECT_EQ(chord.symbol, "A#7/G#");

    // A refused symbol must leave the whole chord as it was, so the text has to be parsed before
    // any field is written.
    const Chord before = chord;
    const auto failed = set_chord_symbol_text(chord, "H7");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, SongErrorKind::InvalidChord);
    EXPECT_EQ(failed.error().message, "invalid chord: invalid root: H7");
    // The detail holds the parser's text alone; the message puts the "invalid chord: " prefix in
    // front of it.
    EXPECT_EQ(failed.error().detail, "invalid root: H7");
    EXPECT_EQ(chord, before);
}

// Each quality's canonical spelling, set on a chord, stores the kind harmony's table gives it.
TEST(Song, ChordKindComesFromHarmonysQualityTable) {
    // Walks the qualities by number, which relies on the enumerators running from zero without
    // gaps up to the count. A newly added quality is then tested without a change here.
    for (std::size_t q = 0; q < harmony::kChordQualityCount; ++q) {
        const auto quality = static_cast<harmony::ChordQuality>(q);
        const std::string text = "G" + std::string(harmony::quality_suffix(quality));
        SCOPED_TRACE(text);
        Chord chord;
        ASSERT_TRUE(set_chord_from_symbol(chord, text).has_value());
        // G is seven semitones above C, and the suffix must not alter the root.
        EXPECT_EQ(chord.root, 7);
        EXPECT_EQ(chord.kind, harmony::chord_kind_for_quality(quality));
    }
}

TEST(Song, BuildingTheClockReportsTimelineErrorsAsInvalidModel) {
    Song song = session();
    song.schema = 3;
    // The groups 3 + 3 add up to 6 but the numerator is 5. The schema and the tick are valid, so
    // the groups are the only fault, and the timeline's own message comes back with the song
    // prefix.
    song.meter_points = {MeterPoint{{3, 3}, 3840, 0, 5, 8}};
    const auto clock = build_song_clock(song);
    ASSERT_FALSE(clock.has_value());
    EXPECT_EQ(clock.error().message,
              "invalid song model: meter point 0 groups must be positive and sum to the numerator");
}

TEST(Song, ComparisonTreatsNanFactorsAsUnequalAndComparesAttachments) {
    Song a = session();
    Song b = a;
    EXPECT_TRUE(a == b);
    // Only one side has an attachment here, which already makes the two unequal. Copying it across
    // below restores equality.
    b.attachment = SongAttachment{"x", 1.5f, 1, 2};
    EXPECT_FALSE(attachments_equal(a.attachment, b.attachment));
    a.attachment = b.attachment;
    EXPECT_TRUE(a == b);
    // NaN is not equal even to itself, so an exact copy of the sections compares as different.
    // Code that uses this comparison to detect changes will see one each time a factor is NaN.
    a.sections[0].factor = std::nanf("");
    const auto copy = clone_sections(a.sections);
    EXPECT_FALSE(sections_equal(a.sections, copy));
}

}  // namespace
}  // namespace sequencer
