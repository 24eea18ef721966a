/*
 * Holds two constant tables of semitone intervals, counted from the chord root, and hands out
 * views of them. One table is read by quality number and yields a suffix, an interval list and a
 * kind; the other pairs each extended suffix with its full interval list and a voicing. The rows
 * own their numbers inline, and a second array built at compile time exposes the suffix rows as
 * spans. Those spans point into static constants, so callers may keep them for the life of the
 * program.
 */
#include "chord_tables.hpp"

#include <array>
#include <initializer_list>

namespace harmony::detail {
namespace {

// Interval lists stored inline so the table is one constant block; at most seven tones.
struct Tones {
    std::array<std::uint8_t, 7> values{};
    std::size_t count = 0;

    // Not explicit, so that a nested list such as {0, 4, 7} in a table row converts to this type
    // by itself. An eighth value would index past the array, which a constant expression may not
    // do, so an overlong row in the constexpr tables fails to compile.
    constexpr Tones(std::initializer_list<int> list) {
        for (int v : list) values[count++] = static_cast<std::uint8_t>(v);
    }
    // Covers just the filled part: {0, 4, 7} gives a span of three, not seven with trailing zeros.
    // The span points into this object, so the object must outlive it.
    constexpr std::span<const std::uint8_t> view() const { return {values.data(), count}; }
};

struct QualityRow {
    std::string_view suffix;
    Tones intervals;
    ChordKind kind;
};

// A row's position is its quality number: "7" is quality 2 and "13" is quality 20. Moving a row
// therefore changes what a stored quality means. The kind is kept as its own column because its
// numbering differs from the row order.
constexpr std::array<QualityRow, kChordQualityCount> kQualities{{
    {"", {0, 4, 7}, ChordKind::Major},
    {"m", {0, 3, 7}, ChordKind::Minor},
    {"7", {0, 4, 7, 10}, ChordKind::Dominant7},
    {"maj7", {0, 4, 7, 11}, ChordKind::Major7},
    {"m7", {0, 3, 7, 10}, ChordKind::Minor7},
    {"mMaj7", {0, 3, 7, 11}, ChordKind::MinorMajor7},
    {"m7b5", {0, 3, 6, 10}, ChordKind::HalfDiminished},
    {"dim7", {0, 3, 6, 9}, ChordKind::Diminished7},
    {"dim", {0, 3, 6}, ChordKind::Diminished},
    {"aug", {0, 4, 8}, ChordKind::Augmented},
    {"sus2", {0, 2, 7}, ChordKind::Sus2},
    {"sus4", {0, 5, 7}, ChordKind::Sus4},
    {"7sus4", {0, 5, 7, 10}, ChordKind::Dominant7Sus4},
    {"add9", {0, 4, 7, 14}, ChordKind::Add9},
    {"6", {0, 4, 7, 9}, ChordKind::Major6},
    {"m6", {0, 3, 7, 9}, ChordKind::Minor6},
    {"9", {0, 4, 7, 10, 14}, ChordKind::Dominant9},
    {"maj9", {0, 4, 7, 11, 14}, ChordKind::Major9},
    {"m9", {0, 3, 7, 10, 14}, ChordKind::Minor9},
    {"11", {0, 4, 7, 10, 14, 17}, ChordKind::Dominant11},
    {"13", {0, 4, 7, 10, 14, 17, 21}, ChordKind::Dominant13},
}};

// The voicing is listed by hand, since no single rule derives it from the intervals: "7" drops the
// 7 and keeps 0, 4, 10, "7b5" keeps all four tones, and "7alt" goes from seven tones to five.
// Tones above the octave stay unreduced here, so a ninth is 14 and not 2.
struct SuffixRow {
    std::string_view suffix;
    Tones intervals;
    Tones voicing;
};

// Searched first row first; the order matters only for readability, since suffixes are unique.
constexpr std::array<SuffixRow, kChordSuffixCount> kSuffixRows{{
    {"", {0, 4, 7}, {0, 4, 7}},
    {"m", {0, 3, 7}, {0, 3, 7}},
    {"5", {0, 7}, {0, 7}},
    {"dim", {0, 3, 6}, {0, 3, 6}},
    {"aug", {0, 4, 8}, {0, 4, 8}},
    {"6", {0, 4, 7, 9}, {0, 4, 9}},
    {"m6", {0, 3, 7, 9}, {0, 3, 9}},
    {"6/9", {0, 4, 7, 9, 14}, {0, 4, 9, 14}},
    {"m6/9", {0, 3, 7, 9, 14}, {0, 3, 9, 14}},
    {"add9", {0, 4, 7, 14}, {0, 4, 7, 14}},
    {"madd9", {0, 3, 7, 14}, {0, 3, 7, 14}},
    {"add11", {0, 4, 7, 17}, {0, 4, 7, 17}},
    {"madd11", {0, 3, 7, 17}, {0, 3, 7, 17}},
    {"add#11", {0, 4, 7, 18}, {0, 4, 7, 18}},
    {"addb9", {0, 4, 7, 13}, {0, 4, 7, 13}},
    {"7", {0, 4, 7, 10}, {0, 4, 10}},
    {"maj7", {0, 4, 7, 11}, {0, 4, 11}},
    {"m7", {0, 3, 7, 10}, {0, 3, 10}},
    {"mMaj7", {0, 3, 7, 11}, {0, 3, 11}},
    {"m7b5", {0, 3, 6, 10}, {0, 3, 6, 10}},
    {"dim7", {0, 3, 6, 9}, {0, 3, 6, 9}},
    {"9", {0, 4, 7, 10, 14}, {0, 4, 10, 14}},
    {"maj9", {0, 4, 7, 11, 14}, {0, 4, 11, 14}},
    {"m9", {0, 3, 7, 10, 14}, {0, 3, 10, 14}},
    {"mMaj9", {0, 3, 7, 11, 14}, {0, 3, 11, 14}},
    {"11", {0, 4, 7, 10, 14, 17}, {0, 4, 10, 17}},
    {"m11", {0, 3, 7, 10, 14, 17}, {0, 3, 10, 17}},
    {"maj11", {0, 4, 7, 11, 14, 17}, {0, 4, 11, 17}},
    {"13", {0, 4, 7, 10, 14, 17, 21}, {0, 4, 10, 21}},
    {"maj13", {0, 4, 7, 11, 14, 21}, {0, 4, 11, 21}},
    {"m13", {0, 3, 7, 10, 14, 17, 21}, {0, 3, 10, 21}},
    {"mMaj13", {0, 3, 7, 11, 14, 21}, {0, 3, 11, 21}},
    {"sus2", {0, 2, 7}, {0, 2, 7}},
    {"sus4", {0, 5, 7}, {0, 5, 7}},
    {"7sus2", {0, 2, 7, 10}, {0, 2, 10}},
    {"7sus4", {0, 5, 7, 10}, {0, 5, 10}},
    {"9sus4", {0, 5, 7, 10, 14}, {0, 5, 10, 14}},
    {"13sus4", {0, 5, 7, 10, 14, 21}, {0, 5, 10, 21}},
    {"sus2add6", {0, 2, 7, 9}, {0, 2, 7, 9}},
    {"7b5", {0, 4, 6, 10}, {0, 4, 6, 10}},
    {"7#5", {0, 4, 8, 10}, {0, 4, 8, 10}},
    {"7b9", {0, 4, 7, 10, 13}, {0, 4, 10, 13}},
    {"7#9", {0, 4, 7, 10, 15}, {0, 4, 10, 15}},
    {"7#11", {0, 4, 7, 10, 18}, {0, 4, 10, 18}},
    {"7b13", {0, 4, 7, 10, 20}, {0, 4, 10, 20}},
    {"7add11", {0, 4, 7, 10, 17}, {0, 4, 10, 17}},
    {"7b9#11", {0, 4, 7, 10, 13, 18}, {0, 4, 10, 13, 18}},
    {"7b9b13", {0, 4, 7, 10, 13, 20}, {0, 4, 10, 13, 20}},
    {"7#9b13", {0, 4, 7, 10, 15, 20}, {0, 4, 10, 15, 20}},
    {"7b9sus4", {0, 5, 7, 10, 13}, {0, 5, 10, 13}},
    {"9#5", {0, 4, 8, 10, 14}, {0, 4, 8, 10, 14}},
    {"9b5", {0, 4, 6, 10, 14}, {0, 4, 6, 10, 14}},
    {"9#11", {0, 4, 7, 10, 14, 18}, {0, 4, 10, 14, 18}},
    {"13b9", {0, 4, 7, 10, 13, 21}, {0, 4, 10, 13, 21}},
    {"13#9", {0, 4, 7, 10, 15, 21}, {0, 4, 10, 15, 21}},
    {"13#11", {0, 4, 7, 10, 14, 18, 21}, {0, 4, 10, 18, 21}},
    {"maj7#5", {0, 4, 8, 11}, {0, 4, 8, 11}},
    {"maj7b5", {0, 4, 6, 11}, {0, 4, 6, 11}},
    {"maj7#11", {0, 4, 7, 11, 18}, {0, 4, 11, 18}},
    {"maj9#11", {0, 4, 7, 11, 14, 18}, {0, 4, 11, 14, 18}},
    {"maj13#11", {0, 4, 7, 11, 14, 18, 21}, {0, 4, 11, 18, 21}},
    {"m7add11", {0, 3, 7, 10, 17}, {0, 3, 10, 17}},
    {"m7b9", {0, 3, 7, 10, 13}, {0, 3, 10, 13}},
    {"m9b5", {0, 3, 6, 10, 14}, {0, 3, 6, 10, 14}},
    {"m11b5", {0, 3, 6, 10, 14, 17}, {0, 3, 6, 10, 17}},
    {"mb6", {0, 3, 7, 8}, {0, 3, 8}},
    {"m#5", {0, 3, 8}, {0, 3, 8}},
    {"m7b6", {0, 3, 7, 10, 20}, {0, 3, 10, 20}},
    {"m9b6", {0, 3, 7, 10, 14, 20}, {0, 3, 10, 14, 20}},
    {"mMaj11", {0, 3, 7, 11, 14, 17}, {0, 3, 11, 17}},
    {"7#9#5", {0, 4, 8, 10, 15}, {0, 4, 8, 10, 15}},
    {"7#9b5", {0, 4, 6, 10, 15}, {0, 4, 6, 10, 15}},
    {"7#9#11", {0, 4, 7, 10, 15, 18}, {0, 4, 10, 15, 18}},
    {"7b9b5", {0, 4, 6, 10, 13}, {0, 4, 6, 10, 13}},
    {"7b9#5", {0, 4, 8, 10, 13}, {0, 4, 8, 10, 13}},
    {"7b9#9", {0, 4, 7, 10, 13, 15}, {0, 4, 10, 13, 15}},
    {"7alt", {0, 4, 6, 8, 10, 13, 15}, {0, 4, 10, 13, 15}},
    {"7susadd3", {0, 4, 5, 7, 10}, {0, 4, 5, 10}},
    {"7b13sus4", {0, 5, 7, 10, 20}, {0, 5, 10, 20}},
    {"maj7#9", {0, 4, 7, 11, 15}, {0, 4, 11, 15}},
    {"7add13", {0, 4, 7, 10, 21}, {0, 4, 10, 21}},
}};

// Copies the rows in order, so index i names the same suffix in both arrays. The spans refer to
// kSuffixRows itself, whose static storage is what allows their addresses inside a constexpr
// value; spans into a local copy of a row would not compile.
constexpr std::array<ChordSuffix, kChordSuffixCount> kSuffixTable = [] {
    std::array<ChordSuffix, kChordSuffixCount> table{};
    for (std::size_t i = 0; i < kChordSuffixCount; ++i)
        table[i] = {kSuffixRows[i].suffix, kSuffixRows[i].intervals.view(),
                    kSuffixRows[i].voicing.view()};
    return table;
}();

}  // namespace

std::string_view quality_suffix_of(std::size_t quality) { return kQualities[quality].suffix; }

std::span<const std::uint8_t> quality_intervals_of(std::size_t quality) {
    return kQualities[quality].intervals.view();
}

ChordKind quality_kind_of(std::size_t quality) { return kQualities[quality].kind; }

// Returns a span over the same static array on each call, so the address of an element stays the
// same and can identify a row.
std::span<const ChordSuffix> suffix_table() { return kSuffixTable; }

}  // namespace harmony::detail
