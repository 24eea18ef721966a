/*
 * Tests the chord parser, the note name helpers and the constant tables behind them. Most tests
 * are a list of cases walked in a loop, with the current input put in the failure trace so that
 * one bad row is easy to find. The expected tables are written out again here in the same order as
 * the library's, so a changed, moved or added row must be changed in both places. The last test
 * joins random pieces of text and checks that canonical output parses back to an equal chord.
 */
#include "harmony/chord.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/internal_error.hpp"

namespace {

using harmony::ChordKind;
using harmony::ChordParseErrorKind;
using harmony::ChordQuality;
using harmony::kNoBass;
using Bytes = std::vector<std::uint8_t>;

// Copies the span into a vector, because spans have no equality operator and vectors compare by
// content.
Bytes to_bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// A failed parse is recorded, but the test goes on with a default symbol, so further mismatches
// may follow from the first one. The error is read only when the expectation fails, which matters
// because a successful result holds no error to read.
harmony::ChordSymbol parse_ok(std::string_view text) {
    auto parsed = harmony::parse_chord_symbol(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
    return parsed.value_or(harmony::ChordSymbol{});
}

// Roots spelled with flats on input; the canonical text spells them with sharps.
struct RootSpelling { const char* input; const char* canonical; std::uint8_t pitch_class; };
// The position of an entry equals its pitch class, so entry 3 is "Eb", written back as "D#", with
// pitch class 3. The row test below picks roots from this list by index.
const RootSpelling kRoots[] = {
    {"C", "C", 0},   {"Db", "C#", 1}, {"D", "D", 2},  {"Eb", "D#", 3}, {"E", "E", 4},
    {"F", "F", 5},   {"Gb", "F#", 6}, {"G", "G", 7},  {"Ab", "G#", 8}, {"A", "A", 9},
    {"Bb", "A#", 10}, {"B", "B", 11},
};

TEST(ChordSymbol, ParsesEverySuffixRowWithItsTextIntervalsAndQuality) {
    // The quality column is the number of one of the 21 basic qualities, and suffixes outside that
    // set fall back to one of them. "m11" reports 4, the quality of "m7"; "9sus4" reports 12, that
    // of "7sus4"; and "5", which has no third, reports 0 for major.
    struct Row { const char* suffix; Bytes intervals; Bytes voicing; int quality; };
    const std::vector<Row> rows = {
        {"", {0, 4, 7}, {0, 4, 7}, 0},
        {"m", {0, 3, 7}, {0, 3, 7}, 1},
        {"5", {0, 7}, {0, 7}, 0},
        {"dim", {0, 3, 6}, {0, 3, 6}, 8},
        {"aug", {0, 4, 8}, {0, 4, 8}, 9},
        {"6", {0, 4, 7, 9}, {0, 4, 9}, 14},
        {"m6", {0, 3, 7, 9}, {0, 3, 9}, 15},
        {"6/9", {0, 4, 7, 9, 14}, {0, 4, 9, 14}, 0},
        {"m6/9", {0, 3, 7, 9, 14}, {0, 3, 9, 14}, 1},
        {"add9", {0, 4, 7, 14}, {0, 4, 7, 14}, 13},
        {"madd9", {0, 3, 7, 14}, {0, 3, 7, 14}, 1},
        {"add11", {0, 4, 7, 17}, {0, 4, 7, 17}, 0},
        {"madd11", {0, 3, 7, 17}, {0, 3, 7, 17}, 1},
        {"add#11", {0, 4, 7, 18}, {0, 4, 7, 18}, 0},
        {"addb9", {0, 4, 7, 13}, {0, 4, 7, 13}, 0},
        {"7", {0, 4, 7, 10}, {0, 4, 10}, 2},
        {"maj7", {0, 4, 7, 11}, {0, 4, 11}, 3},
        {"m7", {0, 3, 7, 10}, {0, 3, 10}, 4},
        {"mMaj7", {0, 3, 7, 11}, {0, 3, 11}, 5},
        {"m7b5", {0, 3, 6, 10}, {0, 3, 6, 10}, 6},
        {"dim7", {0, 3, 6, 9}, {0, 3, 6, 9}, 7},
        {"9", {0, 4, 7, 10, 14}, {0, 4, 10, 14}, 16},
        {"maj9", {0, 4, 7, 11, 14}, {0, 4, 11, 14}, 17},
        {"m9", {0, 3, 7, 10, 14}, {0, 3, 10, 14}, 18},
        {"mMaj9", {0, 3, 7, 11, 14}, {0, 3, 11, 14}, 5},
        {"11", {0, 4, 7, 10, 14, 17}, {0, 4, 10, 17}, 19},
        {"m11", {0, 3, 7, 10, 14, 17}, {0, 3, 10, 17}, 4},
        {"maj11", {0, 4, 7, 11, 14, 17}, {0, 4, 11, 17}, 3},
        {"13", {0, 4, 7, 10, 14, 17, 21}, {0, 4, 10, 21}, 20},
        {"maj13", {0, 4, 7, 11, 14, 21}, {0, 4, 11, 21}, 3},
        {"m13", {0, 3, 7, 10, 14, 17, 21}, {0, 3, 10, 21}, 4},
        {"mMaj13", {0, 3, 7, 11, 14, 21}, {0, 3, 11, 21}, 5},
        {"sus2", {0, 2, 7}, {0, 2, 7}, 10},
        {"sus4", {0, 5, 7}, {0, 5, 7}, 11},
        {"7sus2", {0, 2, 7, 10}, {0, 2, 10}, 2},
        {"7sus4", {0, 5, 7, 10}, {0, 5, 10}, 12},
        {"9sus4", {0, 5, 7, 10, 14}, {0, 5, 10, 14}, 12},
        {"13sus4", {0, 5, 7, 10, 14, 21}, {0, 5, 10, 21}, 12},
        {"sus2add6", {0, 2, 7, 9}, {0, 2, 7, 9}, 0},
        {"7b5", {0, 4, 6, 10}, {0, 4, 6, 10}, 2},
        {"7#5", {0, 4, 8, 10}, {0, 4, 8, 10}, 2},
        {"7b9", {0, 4, 7, 10, 13}, {0, 4, 10, 13}, 2},
        {"7#9", {0, 4, 7, 10, 15}, {0, 4, 10, 15}, 2},
        {"7#11", {0, 4, 7, 10, 18}, {0, 4, 10, 18}, 2},
        {"7b13", {0, 4, 7, 10, 20}, {0, 4, 10, 20}, 2},
        {"7add11", {0, 4, 7, 10, 17}, {0, 4, 10, 17}, 2},
        {"7b9#11", {0, 4, 7, 10, 13, 18}, {0, 4, 10, 13, 18}, 2},
        {"7b9b13", {0, 4, 7, 10, 13, 20}, {0, 4, 10, 13, 20}, 2},
        {"7#9b13", {0, 4, 7, 10, 15, 20}, {0, 4, 10, 15, 20}, 2},
        {"7b9sus4", {0, 5, 7, 10, 13}, {0, 5, 10, 13}, 12},
        {"9#5", {0, 4, 8, 10, 14}, {0, 4, 8, 10, 14}, 2},
        {"9b5", {0, 4, 6, 10, 14}, {0, 4, 6, 10, 14}, 2},
        {"9#11", {0, 4, 7, 10, 14, 18}, {0, 4, 10, 14, 18}, 2},
        {"13b9", {0, 4, 7, 10, 13, 21}, {0, 4, 10, 13, 21}, 2},
        {"13#9", {0, 4, 7, 10, 15, 21}, {0, 4, 10, 15, 21}, 2},
        {"13#11", {0, 4, 7, 10, 14, 18, 21}, {0, 4, 10, 18, 21}, 2},
        {"maj7#5", {0, 4, 8, 11}, {0, 4, 8, 11}, 3},
        {"maj7b5", {0, 4, 6, 11}, {0, 4, 6, 11}, 3},
        {"maj7#11", {0, 4, 7, 11, 18}, {0, 4, 11, 18}, 3},
        {"maj9#11", {0, 4, 7, 11, 14, 18}, {0, 4, 11, 14, 18}, 3},
        {"maj13#11", {0, 4, 7, 11, 14, 18, 21}, {0, 4, 11, 18, 21}, 3},
        {"m7add11", {0, 3, 7, 10, 17}, {0, 3, 10, 17}, 4},
        {"m7b9", {0, 3, 7, 10, 13}, {0, 3, 10, 13}, 4},
        {"m9b5", {0, 3, 6, 10, 14}, {0, 3, 6, 10, 14}, 6},
        {"m11b5", {0, 3, 6, 10, 14, 17}, {0, 3, 6, 10, 17}, 6},
        {"mb6", {0, 3, 7, 8}, {0, 3, 8}, 1},
        {"m#5", {0, 3, 8}, {0, 3, 8}, 1},
        {"m7b6", {0, 3, 7, 10, 20}, {0, 3, 10, 20}, 4},
        {"m9b6", {0, 3, 7, 10, 14, 20}, {0, 3, 10, 14, 20}, 4},
        {"mMaj11", {0, 3, 7, 11, 14, 17}, {0, 3, 11, 17}, 5},
        {"7#9#5", {0, 4, 8, 10, 15}, {0, 4, 8, 10, 15}, 2},
        {"7#9b5", {0, 4, 6, 10, 15}, {0, 4, 6, 10, 15}, 2},
        {"7#9#11", {0, 4, 7, 10, 15, 18}, {0, 4, 10, 15, 18}, 2},
        {"7b9b5", {0, 4, 6, 10, 13}, {0, 4, 6, 10, 13}, 2},
        {"7b9#5", {0, 4, 8, 10, 13}, {0, 4, 8, 10, 13}, 2},
        {"7b9#9", {0, 4, 7, 10, 13, 15}, {0, 4, 10, 13, 15}, 2},
        {"7alt", {0, 4, 6, 8, 10, 13, 15}, {0, 4, 10, 13, 15}, 2},
        {"7susadd3", {0, 4, 5, 7, 10}, {0, 4, 5, 10}, 2},
        {"7b13sus4", {0, 5, 7, 10, 20}, {0, 5, 10, 20}, 12},
        {"maj7#9", {0, 4, 7, 11, 15}, {0, 4, 11, 15}, 3},
        {"7add13", {0, 4, 7, 10, 21}, {0, 4, 10, 21}, 2},
    };
    const auto table = harmony::chord_suffix_table();
    // An assertion that stops the test, since the loop indexes both lists with the same counter
    // and a shorter table would be read past its end.
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Changing the root from row to row covers all twelve roots without testing each pair. Row
        // 1 gives "Dbm", expected back as "C#m"; row 7 gives "G6/9", where the slash belongs to
        // the suffix; row 13 gives "Dbadd#11", where the root has a flat and the suffix a sharp.
        const RootSpelling& root = kRoots[i % 12];
        const std::string input = std::string(root.input) + row.suffix;
        SCOPED_TRACE(input);
        EXPECT_EQ(table[i].suffix, row.suffix);
        EXPECT_EQ(to_bytes(table[i].intervals), row.intervals);
        EXPECT_EQ(to_bytes(table[i].voicing_intervals), row.voicing);

        // The full parse must return the canonical root with the suffix unchanged, which shows
        // that a canonical suffix is not rewritten into some other row's spelling.
        const auto chord = parse_ok(input);
        EXPECT_EQ(chord.text, std::string(root.canonical) + row.suffix);
        EXPECT_EQ(chord.intervals, row.intervals);
        EXPECT_EQ(chord.root, root.pitch_class);
        EXPECT_EQ(chord.bass, kNoBass);
        EXPECT_EQ(static_cast<int>(chord.quality), row.quality);

        const auto extended = harmony::parse_chord_suffix_intervals(input);
        ASSERT_TRUE(extended.has_value());
        // Compares addresses, not contents: the result has to point at the table row itself. A
        // copy with equal values would fail here.
        EXPECT_EQ(extended->suffix, &table[i]);
        EXPECT_EQ(extended->text, chord.text);
        EXPECT_EQ(extended->root, root.pitch_class);
    }
}

TEST(ChordSymbol, QualityTableGivesSuffixIntervalsAndSongKind) {
    // The kind column is numbered apart from the quality, which is the position in the list. "7"
    // is quality 2 but kind 9, and "dim" is quality 8 but kind 2. The two numberings agree for 0
    // and 1 and again from 13 to 20, so a mix-up would go unnoticed if only those rows were
    // tested.
    struct Case { const char* suffix; Bytes intervals; int kind; };
    const std::vector<Case> cases = {
        {"", {0, 4, 7}, 0},           {"m", {0, 3, 7}, 1},         {"7", {0, 4, 7, 10}, 9},
        {"maj7", {0, 4, 7, 11}, 10},  {"m7", {0, 3, 7, 10}, 11},   {"mMaj7", {0, 3, 7, 11}, 12},
        {"m7b5", {0, 3, 6, 10}, 4},   {"dim7", {0, 3, 6, 9}, 3},   {"dim", {0, 3, 6}, 2},
        {"aug", {0, 4, 8}, 5},        {"sus2", {0, 2, 7}, 6},      {"sus4", {0, 5, 7}, 7},
        {"7sus4", {0, 5, 7, 10}, 8},  {"add9", {0, 4, 7, 14}, 13}, {"6", {0, 4, 7, 9}, 14},
        {"m6", {0, 3, 7, 9}, 15},     {"9", {0, 4, 7, 10, 14}, 16},
        {"maj9", {0, 4, 7, 11, 14}, 17}, {"m9", {0, 3, 7, 10, 14}, 18},
        {"11", {0, 4, 7, 10, 14, 17}, 19}, {"13", {0, 4, 7, 10, 14, 17, 21}, 20},
    };
    // The list must cover the whole range, because the loop counter is cast straight to a quality.
    ASSERT_EQ(cases.size(), harmony::kChordQualityCount);
    for (std::size_t q = 0; q < cases.size(); ++q) {
        SCOPED_TRACE(q);
        const auto quality = static_cast<ChordQuality>(q);
        EXPECT_EQ(harmony::quality_suffix(quality), cases[q].suffix);
        EXPECT_EQ(to_bytes(harmony::quality_intervals(quality)), cases[q].intervals);
        EXPECT_EQ(static_cast<int>(harmony::chord_kind_for_quality(quality)), cases[q].kind);
        // Closes the circle: the suffix given for a quality must parse back to that same quality.
        const auto chord = parse_ok(std::string("G") + cases[q].suffix);
        EXPECT_EQ(chord.quality, quality);
    }
    // Valid qualities run from 0 to 20, so 21 is the first value that has to be refused.
    EXPECT_THROW(harmony::chord_kind_for_quality(static_cast<ChordQuality>(21)),
                 support::InternalError);
}

TEST(ChordSymbol, ReadsEveryCommonSpellingOnTheAliasPath) {
    struct Case { const char* spelling; ChordQuality quality; };
    using Q = ChordQuality;
    // The first group depends on case: "M7" is a major seventh while "m7" is a minor one. Other
    // spellings may be written in any mix of cases, which is why "MAJ7" and "SUS2" are accepted.
    // The expected suffix is not listed, since the loop takes it from the quality table.
    const std::vector<Case> cases = {
        // Compared as they stand.
        {"", Q::Major}, {"M", Q::Major}, {"M6", Q::Major6}, {"M7", Q::Major7}, {"M9", Q::Major9},
        // Compared after ASCII letters are lower-cased.
        {"+", Q::Augmented}, {"6", Q::Major6}, {"7", Q::Dominant7}, {"9", Q::Dominant9},
        {"m", Q::Minor}, {"m7", Q::Minor7}, {"ø", Q::HalfDiminished}, {"°", Q::Diminished},
        {"m6", Q::Minor6}, {"m9", Q::Minor9}, {"11", Q::Dominant11}, {"13", Q::Dominant13},
        {"maj", Q::Major}, {"min", Q::Minor}, {"ma7", Q::Major7}, {"Δ7", Q::Major7},
        {"ø7", Q::HalfDiminished}, {"°7", Q::Diminished7}, {"dim", Q::Diminished},
        {"aug", Q::Augmented}, {"sus", Q::Sus4}, {"ma9", Q::Major9}, {"dom7", Q::Dominant7},
        {"maj7", Q::Major7}, {"△7", Q::Major7}, {"min7", Q::Minor7}, {"mΔ7", Q::MinorMajor7},
        {"m7b5", Q::HalfDiminished}, {"dim7", Q::Diminished7}, {"sus2", Q::Sus2},
        {"sus4", Q::Sus4}, {"7sus", Q::Dominant7Sus4}, {"sus7", Q::Dominant7Sus4},
        {"add9", Q::Add9}, {"min6", Q::Minor6}, {"maj9", Q::Major9}, {"min9", Q::Minor9},
        {"major", Q::Major}, {"minor", Q::Minor}, {"mmaj7", Q::MinorMajor7},
        {"m△7", Q::MinorMajor7}, {"7sus4", Q::Dominant7Sus4}, {"major7", Q::Major7},
        {"minor7", Q::Minor7}, {"minor6", Q::Minor6}, {"major9", Q::Major9},
        {"minor9", Q::Minor9}, {"minmaj7", Q::MinorMajor7}, {"halfdim", Q::HalfDiminished},
        {"half-dim", Q::HalfDiminished}, {"minmajor7", Q::MinorMajor7},
        // Case folding comes first: these are not the "M" forms above.
        {"MΔ7", Q::MinorMajor7}, {"MAJ7", Q::Major7}, {"Min", Q::Minor}, {"SUS2", Q::Sus2},
        {"HalfDim", Q::HalfDiminished}, {"Maj9", Q::Major9},
        // The rest is trimmed before it is compared.
        {" m7 ", Q::Minor7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling);
        const auto chord = parse_ok(std::string("D") + c.spelling);
        EXPECT_EQ(chord.quality, c.quality);
        // The canonical text is built from the quality alone, so different spellings end up the
        // same: "DM7", "Dma7" and "DΔ7" all become "Dmaj7".
        EXPECT_EQ(chord.text, "D" + std::string(harmony::quality_suffix(c.quality)));
        EXPECT_EQ(to_bytes(chord.intervals), to_bytes(harmony::quality_intervals(c.quality)));
    }
}

TEST(ChordSymbol, FoldsEveryExtendedAliasOntoItsRow) {
    // The second column names a row of the suffix table by its canonical suffix; an empty string
    // there is the plain major row. Several aliases lead to one row, as "h", "ø" and "-7b5" do to
    // "m7b5", and many of them, such as "9sus" or "-b6", reach rows that have no basic quality of
    // their own.
    struct Case { const char* spelling; const char* row; };
    const std::vector<Case> cases = {
        {"-", "m"}, {"M", ""}, {"^", "maj7"}, {"h", "m7b5"}, {"2", "sus2"}, {"o", "dim"},
        {"+", "aug"}, {"M6", "6"}, {"M7", "maj7"}, {"^7", "maj7"}, {"-7", "m7"},
        {"M9", "maj9"}, {"^9", "maj9"}, {"-6", "m6"}, {"69", "6/9"}, {"-9", "m9"},
        {"h7", "m7b5"}, {"h9", "m9b5"}, {"o7", "dim7"}, {"ø", "m7b5"}, {"°", "dim"},
        {"maj", ""}, {"min", "m"}, {"Δ7", "maj7"}, {"-^7", "mMaj7"}, {"M13", "maj13"},
        {"^13", "maj13"}, {"-69", "m6/9"}, {"-^9", "mMaj9"}, {"-11", "m11"}, {"-b6", "mb6"},
        {"-#5", "m#5"}, {"sus", "sus4"}, {"ø7", "m7b5"}, {"°7", "dim7"}, {"△7", "maj7"},
        {"min7", "m7"}, {"^7#5", "maj7#5"}, {"-7b5", "m7b5"}, {"7sus", "7sus4"},
        {"9sus", "9sus4"}, {"major", ""}, {"minor", "m"}, {"mmaj7", "mMaj7"},
        {"min^7", "mMaj7"}, {"^7#11", "maj7#11"}, {"^9#11", "maj9#11"}, {"min13", "m13"},
        {"13sus", "13sus4"}, {"min^11", "mMaj11"}, {"min^13", "mMaj13"},
        {"min7b6", "m7b6"}, {"min9b6", "m9b6"}, {"7b9sus", "7b9sus4"},
        {"majadd4", "add11"}, {"minadd4", "madd11"}, {"7b13sus", "7b13sus4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling);
        const std::string input = std::string("F") + c.spelling;
        const auto extended = harmony::parse_chord_suffix_intervals(input);
        // Stops the test on failure, because the lines after it follow the row pointer in the
        // result.
        ASSERT_TRUE(extended.has_value()) << extended.error().message;
        EXPECT_EQ(extended->suffix->suffix, c.row);
        EXPECT_EQ(extended->text, std::string("F") + c.row);
        // The same input also goes through the full parser, which has to agree on text and
        // intervals. This catches a spelling that the two ways of reading a suffix would resolve
        // to different rows.
        const auto chord = parse_ok(input);
        EXPECT_EQ(chord.text, std::string("F") + c.row);
        EXPECT_EQ(chord.intervals, to_bytes(extended->suffix->intervals));
    }
    // The extended aliases are case-sensitive: "MIN7" is no alias there and no row.
    EXPECT_EQ(harmony::parse_chord_suffix_intervals("FMIN7").error().message,
              "unsupported chord quality: MIN7");
}

TEST(ChordSymbol, ReadsSlashBasses) {
    struct Case { const char* input; const char* text; std::uint8_t root, bass; ChordQuality quality; };
    using Q = ChordQuality;
    // Basses are pitch classes, and the canonical text spells them with sharps like the root:
    // "Bb7/Ab" becomes "A#7/G#" with root 10 and bass 8. Spaces around the slash and the case of
    // the bass letter do not matter. In "C6/9/E" the first slash stays in the suffix and only the
    // last one starts the bass.
    const std::vector<Case> cases = {
        {"Bb7/Ab", "A#7/G#", 10, 8, Q::Dominant7},
        {"C/E", "C/E", 0, 4, Q::Major},
        {"Am7 / G", "Am7/G", 9, 7, Q::Minor7},
        {"D/f#", "D/F#", 2, 6, Q::Major},
        {"Eb/B♭", "D#/A#", 3, 10, Q::Major},
        {"Cmaj7/B", "Cmaj7/B", 0, 11, Q::Major7},
        // Not an alias: the extended parse takes the last slash as the bass.
        {"C7(b9)/E", "C7b9/E", 0, 4, Q::Dominant7},
        {"C6/9/E", "C6/9/E", 0, 4, Q::Major},
        {"C-7/Bb", "Cm7/A#", 0, 10, Q::Minor7},
        // A slash whose tail is no note name stays inside the suffix.
        {"C6/9", "C6/9", 0, kNoBass, Q::Major},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto chord = parse_ok(c.input);
        EXPECT_EQ(chord.text, c.text);
        EXPECT_EQ(chord.root, c.root);
        EXPECT_EQ(chord.bass, c.bass);
        EXPECT_EQ(chord.quality, c.quality);
    }
}

TEST(ChordSymbol, ReadsCaseVariantsParenthesesMusicSignsAndEnharmonicRoots) {
    // Intervals are counted from the root and may exceed an octave, while the two pitch class
    // columns are absolute and folded to 0..11. For "G7" the interval 10 gives 7 + 10 = 17, so
    // pitch class 5. For "C7(b9)" the interval 13 appears as 1 in the voicing.
    struct Case {
        const char* input;
        const char* text;
        ChordQuality quality;
        std::uint8_t bass;
        Bytes intervals;
        Bytes pitch_classes;  // empty: not checked
        Bytes voicing;        // empty: not checked
    };
    using Q = ChordQuality;
    const std::vector<Case> cases = {
        {"C", "C", Q::Major, kNoBass, {0, 4, 7}, {0, 4, 7}, {0, 4, 7}},
        {"c", "C", Q::Major, kNoBass, {0, 4, 7}, {}, {}},
        {"CM", "C", Q::Major, kNoBass, {0, 4, 7}, {}, {}},
        {"cm", "Cm", Q::Minor, kNoBass, {0, 3, 7}, {}, {}},
        {"C-", "Cm", Q::Minor, kNoBass, {0, 3, 7}, {}, {}},
        {"Bb7/Ab", "A#7/G#", Q::Dominant7, 8, {0, 4, 7, 10}, {}, {}},
        {"C7(b9)", "C7b9", Q::Dominant7, kNoBass, {0, 4, 7, 10, 13}, {}, {0, 4, 10, 1}},
        {"C6/9", "C6/9", Q::Major, kNoBass, {0, 4, 7, 9, 14}, {}, {}},
        {"C6/9/E", "C6/9/E", Q::Major, 4, {0, 4, 7, 9, 14}, {}, {}},
        {"C5", "C5", Q::Major, kNoBass, {0, 7}, {0, 7}, {0, 7}},
        {"Cm(maj7)", "CmMaj7", Q::MinorMajor7, kNoBass, {0, 3, 7, 11}, {}, {}},
        {"Csus7", "C7sus4", Q::Dominant7Sus4, kNoBass, {0, 5, 7, 10}, {}, {}},
        {"C7sus", "C7sus4", Q::Dominant7Sus4, kNoBass, {0, 5, 7, 10}, {}, {}},
        {"CΔ7", "Cmaj7", Q::Major7, kNoBass, {0, 4, 7, 11}, {}, {}},
        {"C△7", "Cmaj7", Q::Major7, kNoBass, {0, 4, 7, 11}, {}, {}},
        {"C13", "C13", Q::Dominant13, kNoBass, {0, 4, 7, 10, 14, 17, 21}, {0, 4, 7, 10, 2, 5, 9},
         {0, 4, 10, 9}},
        {"E#", "F", Q::Major, kNoBass, {0, 4, 7}, {}, {}},
        {"B#", "C", Q::Major, kNoBass, {0, 4, 7}, {}, {}},
        {"Fb", "E", Q::Major, kNoBass, {0, 4, 7}, {}, {}},
        {"Cb", "B", Q::Major, kNoBass, {0, 4, 7}, {}, {}},
        // Further spellings: "B" after a root letter is a flat, music signs, Unicode spaces.
        {"EBm", "D#m", Q::Minor, kNoBass, {0, 3, 7}, {}, {}},
        {"B♭7", "A#7", Q::Dominant7, kNoBass, {0, 4, 7, 10}, {}, {}},
        {"F♯m7(♭5)", "F#m7b5", Q::HalfDiminished, kNoBass, {0, 3, 6, 10}, {}, {}},
        {"\u00A0Am7\u3000", "Am7", Q::Minor7, kNoBass, {0, 3, 7, 10}, {}, {}},
        {"C^7#11", "Cmaj7#11", Q::Major7, kNoBass, {0, 4, 7, 11, 18}, {}, {0, 4, 11, 6}},
        {"Cmaj13", "Cmaj13", Q::Major7, kNoBass, {0, 4, 7, 11, 14, 21}, {}, {0, 4, 11, 9}},
        {"C7alt", "C7alt", Q::Dominant7, kNoBass, {0, 4, 6, 8, 10, 13, 15}, {}, {0, 4, 10, 1, 3}},
        {"Cm11b5", "Cm11b5", Q::HalfDiminished, kNoBass, {0, 3, 6, 10, 14, 17}, {}, {}},
        {"G7", "G7", Q::Dominant7, kNoBass, {0, 4, 7, 10}, {7, 11, 2, 5}, {7, 11, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto chord = parse_ok(c.input);
        EXPECT_EQ(chord.text, c.text);
        EXPECT_EQ(chord.quality, c.quality);
        EXPECT_EQ(chord.bass, c.bass);
        EXPECT_EQ(chord.intervals, c.intervals);
        // An empty list means that the column was left out for this row, not that the chord should
        // have no tones. Comparing without this test would make those rows fail.
        if (!c.pitch_classes.empty()) {
            EXPECT_EQ(harmony::chord_pitch_classes(chord), c.pitch_classes);
        }
        if (!c.voicing.empty()) {
            EXPECT_EQ(harmony::chord_voicing_pitch_classes(chord), c.voicing);
        }
    }
    // These roots are named after a neighbouring natural note. "B#" goes up past 11 to 0 and "Cb"
    // goes down past 0 to 11, so their pitch classes wrap around the octave.
    EXPECT_EQ(parse_ok("E#").root, 5);
    EXPECT_EQ(parse_ok("B#").root, 0);
    EXPECT_EQ(parse_ok("Fb").root, 4);
    EXPECT_EQ(parse_ok("Cb").root, 11);
    EXPECT_EQ(harmony::chord_kind_for_quality(parse_ok("G7").quality), ChordKind::Dominant7);
    // The number 2 is the kind of "dim", not its quality, which is 8.
    EXPECT_EQ(static_cast<int>(harmony::chord_kind_for_quality(parse_ok("Gdim").quality)), 2);
}

TEST(ChordSymbol, VoicingTonesFollowTheQualityForPlainChords) {
    struct Case { const char* input; Bytes voicing; };
    // Tones are listed in chord order and not sorted, so the ninth of "C9" comes last although it
    // folds to 2. "Bm6" keeps its fifth: 0, 3, 7, 9 above root 11 give 11, 2, 6, 8. The voicing in
    // the "m6" suffix row, 0, 3, 9, would give only 11, 2, 8, so the tones of this chord do not
    // come from that row.
    const std::vector<Case> cases = {
        {"C7", {0, 4, 10}},    {"Cmaj7", {0, 4, 11}},   {"Cm7", {0, 3, 10}},
        {"CmMaj7", {0, 3, 11}}, {"C7sus4", {0, 5, 10}}, {"C9", {0, 4, 10, 2}},
        {"Cmaj9", {0, 4, 11, 2}}, {"Cm9", {0, 3, 10, 2}}, {"C11", {0, 4, 10, 5}},
        {"Cm7b5", {0, 3, 6, 10}}, {"Cadd9", {0, 4, 7, 2}}, {"Bm6", {11, 2, 6, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(harmony::chord_voicing_pitch_classes(parse_ok(c.input)), c.voicing);
    }
}

TEST(ChordSymbol, ReportsErrorsWithTheirExactTexts) {
    struct Case { const char* input; ChordParseErrorKind kind; const char* message; };
    using K = ChordParseErrorKind;
    // The quoted part shows how far the parser got. Parentheses, commas and spaces are gone before
    // anything is quoted, so "(H7)" reports "H7" and "( , )" counts as empty. A valid bass is
    // split off first, so "Cxyz/E" reports only "xyz"; in "C/H" the tail is no note, so the slash
    // stays in the reported suffix.
    const std::vector<Case> cases = {
        {"H7", K::InvalidRoot, "invalid root: H7"},
        {"  h7 ", K::InvalidRoot, "invalid root: h7"},
        {"(H7)", K::InvalidRoot, "invalid root: H7"},
        {"/E", K::InvalidRoot, "invalid root: /E"},
        // The music flat is spelled "b" before the root is split: a B root and an "E" suffix.
        {"♭E", K::UnsupportedQuality, "unsupported chord quality: E"},
        {"Cxyz", K::UnsupportedQuality, "unsupported chord quality: xyz"},
        {"Cxyz/E", K::UnsupportedQuality, "unsupported chord quality: xyz"},
        {"Cmin/maj7", K::UnsupportedQuality, "unsupported chord quality: min/maj7"},
        {"CΔ", K::UnsupportedQuality, "unsupported chord quality: Δ"},
        {"C/", K::UnsupportedQuality, "unsupported chord quality: /"},
        {"C/H", K::UnsupportedQuality, "unsupported chord quality: /H"},
        {"C7 (b 9, #11x)", K::UnsupportedQuality, "unsupported chord quality: 7b9#11x"},
        {"   ", K::InvalidChordName, "invalid chord name: "},
        {"", K::InvalidChordName, "invalid chord name: "},
        {"( , )", K::InvalidChordName, "invalid chord name: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto parsed = harmony::parse_chord_symbol(c.input);
        // The text is printed only if the parse succeeds against expectation, and it shows what
        // the input was taken for. Stopping here also keeps the lines below from reading an error
        // that is not there.
        ASSERT_FALSE(parsed.has_value()) << parsed->text;
        EXPECT_EQ(parsed.error().kind, c.kind);
        EXPECT_EQ(parsed.error().message, c.message);
        // Formatting the error object must give its message and nothing more.
        EXPECT_EQ(fmt::format("{}", parsed.error()), c.message);
    }
}

// A chart's bytes never reach a terminal or log as control sequences: the quoted part of the
// message escapes them, and every other character stays as typed.
TEST(ChordParseError, EscapesControlsDirectionMarksAndMalformedBytesItQuotes) {
    // The input is a std::string because one case holds a zero byte: it is built with an explicit
    // length of 2, where a plain C string would end after "H".
    struct Case { std::string input; ChordParseErrorKind kind; std::string message; };
    using K = ChordParseErrorKind;
    const std::vector<Case> cases = {
        {"C\xffm", K::UnsupportedQuality, "unsupported chord quality: \\xffm"},
        {"C\x1b[2J", K::UnsupportedQuality, "unsupported chord quality: \\u{1b}[2J"},
        {"Cm\a", K::UnsupportedQuality, "unsupported chord quality: m\\u{7}"},
        {"C\x7f", K::UnsupportedQuality, "unsupported chord quality: \\u{7f}"},
        {"C\xc2\x9b" "2J", K::UnsupportedQuality, "unsupported chord quality: \\u{9b}2J"},  // C1 CSI
        {"C\xe2\x80\xaem7", K::UnsupportedQuality, "unsupported chord quality: \\u{202e}m7"},
        {"Cm\xe2\x81\xa6x\xe2\x81\xa9", K::UnsupportedQuality, "unsupported chord quality: m\\u{2066}x\\u{2069}"},
        {"C\xe2\x80", K::UnsupportedQuality, "unsupported chord quality: \\xe2\\x80"},  // cut short
        {"Cé\"q\\", K::UnsupportedQuality, "unsupported chord quality: é\"q\\"},
        {std::string("H\0", 2), K::InvalidRoot, "invalid root: H\\u{0}"},
        {"\x1b]0;x\x07", K::InvalidRoot, "invalid root: \\u{1b}]0;x\\u{7}"},
    };
    for (const Case& c : cases) {
        // The trace uses the expected message, which is already escaped, and not the raw input
        // with its control bytes.
        SCOPED_TRACE(c.message);
        const auto parsed = harmony::parse_chord_symbol(c.input);
        ASSERT_FALSE(parsed.has_value()) << parsed->text;
        EXPECT_EQ(parsed.error().kind, c.kind);
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

TEST(ChordParseError, EveryKindHasItsMessagePrefix) {
    struct Case { ChordParseErrorKind kind; const char* message; };
    using K = ChordParseErrorKind;
    // Covers kinds that the chord parser tests above do not produce, such as InvalidDegree and
    // InvalidScale, by building the error directly. The prefix depends on the kind alone and the
    // text follows it after a colon and a space.
    const std::vector<Case> cases = {
        {K::InvalidRoot, "invalid root: x"},
        {K::InvalidChordName, "invalid chord name: x"},
        {K::UnsupportedQuality, "unsupported chord quality: x"},
        {K::InvalidDegree, "invalid degree: x"},
        {K::InvalidScale, "invalid scale: x"},
        {K::InvalidPitch, "invalid pitch: x"},
        {K::InvalidMelodyTargets, "invalid melody targets: x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto error = harmony::make_chord_parse_error(c.kind, "x");
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.message, c.message);
    }
}

TEST(PitchClass, ParsesNoteNamesInEverySpelling) {
    struct Case { const char* text; int pitch_class; };  // -1: invalid root
    // In "bb" and "BB" the first letter is the note and the second a flat, giving 10. The rejected
    // names cover different reasons: "Cbb" and "B♭♭" have two accidentals, "♭B" starts with a
    // sign, "Cx" has two characters that form no known pair, "Cé" is not ASCII, and "#" has no
    // letter.
    const std::vector<Case> cases = {
        {"C", 0},   {"D", 2},   {"E", 4},   {"F", 5},   {"G", 7},   {"A", 9},   {"B", 11},
        {"B#", 0},  {"C#", 1},  {"Db", 1},  {"D#", 3},  {"Eb", 3},  {"Fb", 4},  {"E#", 5},
        {"F#", 6},  {"Gb", 6},  {"G#", 8},  {"Ab", 8},  {"A#", 10}, {"Bb", 10}, {"Cb", 11},
        {"bb", 10}, {"BB", 10}, {"B♭", 10}, {"c♯", 1},  {" f# ", 6}, {"\tg\n", 7},
        {"", -1},   {"  ", -1}, {"H", -1},  {"Cbb", -1}, {"E##", -1}, {"Cx", -1}, {"♭B", -1},
        {"B♭♭", -1}, {"Cé", -1}, {"#", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = harmony::parse_pitch_class(c.text);
        if (c.pitch_class < 0) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().kind, ChordParseErrorKind::InvalidRoot);
            // The text as passed in, untrimmed.
            EXPECT_EQ(parsed.error().message, std::string("invalid root: ") + c.text);
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, c.pitch_class);
        }
    }
}

TEST(PitchClass, SplitsTheRootFromTheRest) {
    struct Case { const char* text; const char* root; const char* rest; };
    // Outer white space is removed but the space inside "F♯ m" stays at the front of the rest. The
    // root keeps the spelling and case of the input, so "am" gives "a" and not "A"; turning it
    // into a pitch class is a separate step.
    const std::vector<Case> cases = {
        {"EBm", "EB", "m"}, {"am", "a", "m"}, {" C#m7 ", "C#", "m7"}, {"B♭7", "B♭", "7"},
        {"F♯ m", "F♯", " m"}, {"Gb", "Gb", ""}, {"Cmaj7", "C", "maj7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto split = harmony::split_chord_root(c.text);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(split->root, c.root);
        EXPECT_EQ(split->rest, c.rest);
    }
    // The two errors quote different texts. A blank input is quoted as passed in, with the space
    // kept and the tab shown as \t, while a wrong root letter is quoted after trimming, so " Xm "
    // is reported as "Xm".
    EXPECT_EQ(harmony::split_chord_root(" \t").error().message, "invalid chord name:  \\t");
    EXPECT_EQ(harmony::split_chord_root(" Xm ").error().message, "invalid root: Xm");
}

TEST(PitchClass, SetsKeepFirstSeenOrderWithoutRepeats) {
    const Bytes c13 = {0, 4, 7, 10, 14, 17, 21};
    EXPECT_EQ(harmony::pitch_class_set(0, c13), (Bytes{0, 4, 7, 10, 2, 5, 9}));
    // Above root 11 the intervals 0 and 12 both give 11, and 4 and 16 both give 3, so the later
    // one of each pair is dropped; 7 gives 18, which is 6. The result follows the order of the
    // input and is not sorted.
    EXPECT_EQ(harmony::pitch_class_set(11, Bytes{0, 12, 4, 16, 7}), (Bytes{11, 3, 6}));
    EXPECT_TRUE(harmony::pitch_class_set(5, Bytes{}).empty());
}

TEST(PitchClass, NamesAreSpelledWithSharps) {
    const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (std::uint8_t pc = 0; pc < 12; ++pc) EXPECT_EQ(harmony::pitch_class_name(pc), names[pc]);
    // Pitch classes end at 11, so 12 is the first value to be refused.
    EXPECT_THROW(harmony::pitch_class_name(12), support::InternalError);
}

// Any text that parses gives a canonical text that parses back to the same chord.
TEST(ChordSymbol, CanonicalTextIsAFixedPointOfTheParser) {
    // The pieces are picked to join into both valid and broken chords: roots, suffix parts,
    // slashes, brackets, music signs and UTF-8 sequences that are cut short.
    const std::vector<std::string> pieces = {
        "C", "d", "Bb", "F#", "E♭", "m", "M", "maj", "7", "9", "b", "#", "5", "13", "sus", "4",
        "/", "(", ")", " ", "-", "^", "o", "ø", "Δ", "add", "6", "11", "alt", "dim", "aug", "E",
        "\u00A0", "\t", "\xC3", "\xE2\x99", "\xFF",  // white space and broken UTF-8
    };
    // The fixed seed gives the same texts on every run, so a failure can be repeated. Plain
    // remainders are used below instead of a standard distribution, whose results may differ
    // between libraries.
    std::mt19937_64 rng(0x7E55A1);
    std::size_t parsed_count = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
        const auto chord = harmony::parse_chord_symbol(text);
        // Texts that do not parse are skipped, as the claim is only about those that do.
        if (!chord) continue;
        ++parsed_count;
        SCOPED_TRACE(text);
        const auto again = harmony::parse_chord_symbol(chord->text);
        ASSERT_TRUE(again.has_value()) << chord->text;
        // Compares the whole symbol, so a canonical text that names the right notes but changes on
        // the second parse would fail too.
        EXPECT_EQ(*again, *chord);
    }
    // Without this lower bound the test would pass with nothing checked if the parser refused all
    // the random texts.
    EXPECT_GT(parsed_count, 1000u);
}

}  // namespace
