// Chord-symbol parsing: the alias path for common spellings, then the extended suffix table.
#include <algorithm>
#include <array>
#include <optional>

#include "chord_tables.hpp"
#include "harmony/chord.hpp"
#include "music_signs.hpp"
#include "support/ascii.hpp"
#include "support/format.hpp"
#include "support/internal_error.hpp"
#include "support/unicode_text.hpp"

namespace harmony {
namespace {

using Q = ChordQuality;

// The spelling must be stored in lower case, since the input is folded before the comparison and a
// capital here could never match.
struct QualityAlias {
    std::string_view spelling;  // compared after ASCII letters are lower-cased
    ChordQuality quality;
};

constexpr std::array<QualityAlias, 51> kQualityAliases{{
    {"+", Q::Augmented}, {"6", Q::Major6}, {"7", Q::Dominant7}, {"9", Q::Dominant9},
    {"m", Q::Minor}, {"m7", Q::Minor7}, {"\u00F8", Q::HalfDiminished}, {"\u00B0", Q::Diminished},
    {"m6", Q::Minor6}, {"m9", Q::Minor9}, {"11", Q::Dominant11}, {"13", Q::Dominant13},
    {"maj", Q::Major}, {"min", Q::Minor}, {"ma7", Q::Major7}, {"\u03947", Q::Major7},
    {"\u00F87", Q::HalfDiminished}, {"\u00B07", Q::Diminished7}, {"dim", Q::Diminished},
    {"aug", Q::Augmented}, {"sus", Q::Sus4}, {"ma9", Q::Major9}, {"dom7", Q::Dominant7},
    {"maj7", Q::Major7}, {"\u25B37", Q::Major7}, {"min7", Q::Minor7},
    {"m\u03947", Q::MinorMajor7}, {"m7b5", Q::HalfDiminished}, {"dim7", Q::Diminished7},
    {"sus2", Q::Sus2}, {"sus4", Q::Sus4}, {"7sus", Q::Dominant7Sus4},
    {"sus7", Q::Dominant7Sus4}, {"add9", Q::Add9}, {"min6", Q::Minor6}, {"maj9", Q::Major9},
    {"min9", Q::Minor9}, {"major", Q::Major}, {"minor", Q::Minor}, {"mmaj7", Q::MinorMajor7},
    {"m\u25B37", Q::MinorMajor7}, {"7sus4", Q::Dominant7Sus4}, {"major7", Q::Major7},
    {"minor7", Q::Minor7}, {"minor6", Q::Minor6}, {"major9", Q::Major9},
    {"minor9", Q::Minor9}, {"minmaj7", Q::MinorMajor7}, {"halfdim", Q::HalfDiminished},
    {"half-dim", Q::HalfDiminished}, {"minmajor7", Q::MinorMajor7},
}};

// Length in bytes, not characters. It sizes the folding buffer in alias_quality and rejects longer
// input, so a longer alias added to the table stays unreachable until this is raised.
constexpr std::size_t kLongestAlias = 9;  // "minmajor7"

// Case is kept because it carries meaning here: "M7" leads to "maj7", whereas "m7" is already a
// row name. The row text has to equal a suffix in the extended table exactly, or the lookup after
// it fails.
struct SuffixAlias {
    std::string_view spelling;  // compared exactly, case-sensitive
    std::string_view row;
};

// Spellings are matched after clean_chord_text, so they contain no parentheses, commas, spaces or
// music signs: "C-7(b5)" arrives as "-7b5" and becomes "m7b5". The replacement is applied once and
// not looked up again, so a row must be the final name, not another alias.
constexpr std::array<SuffixAlias, 57> kSuffixAliases{{
    {"-", "m"}, {"M", ""}, {"^", "maj7"}, {"h", "m7b5"}, {"2", "sus2"}, {"o", "dim"},
    {"+", "aug"}, {"M6", "6"}, {"M7", "maj7"}, {"^7", "maj7"}, {"-7", "m7"}, {"M9", "maj9"},
    {"^9", "maj9"}, {"-6", "m6"}, {"69", "6/9"}, {"-9", "m9"}, {"h7", "m7b5"}, {"h9", "m9b5"},
    {"o7", "dim7"}, {"\u00F8", "m7b5"}, {"\u00B0", "dim"}, {"maj", ""}, {"min", "m"},
    {"\u03947", "maj7"}, {"-^7", "mMaj7"}, {"M13", "maj13"}, {"^13", "maj13"},
    {"-69", "m6/9"}, {"-^9", "mMaj9"}, {"-11", "m11"}, {"-b6", "mb6"}, {"-#5", "m#5"},
    {"sus", "sus4"}, {"\u00F87", "m7b5"}, {"\u00B07", "dim7"}, {"\u25B37", "maj7"},
    {"min7", "m7"}, {"^7#5", "maj7#5"}, {"-7b5", "m7b5"}, {"7sus", "7sus4"},
    {"9sus", "9sus4"}, {"major", ""}, {"minor", "m"}, {"mmaj7", "mMaj7"},
    {"min^7", "mMaj7"}, {"^7#11", "maj7#11"}, {"^9#11", "maj9#11"}, {"min13", "m13"},
    {"13sus", "13sus4"}, {"min^11", "mMaj11"}, {"min^13", "mMaj13"}, {"min7b6", "m7b6"},
    {"min9b6", "m9b6"}, {"7b9sus", "7b9sus4"}, {"majadd4", "add11"}, {"minadd4", "madd11"},
    {"7b13sus", "7b13sus4"},
}};

// An enum can hold a value outside its named ones through a cast, so the range is checked here
// before the value indexes a table.
std::size_t quality_index(ChordQuality quality) {
    const auto index = static_cast<std::size_t>(quality);
    support::require_invariant(index < kChordQualityCount, "a chord quality is in 0..=20");
    return index;
}

bool equal_lists(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::ranges::equal(a, b);
}

bool contains(std::span<const std::uint8_t> list, std::uint8_t value) {
    return std::ranges::find(list, value) != list.end();
}

// The quality an extended row's full interval list stands for.
ChordQuality quality_of_intervals(std::span<const std::uint8_t> intervals) {
    // An exact match in length, order and values wins, so 0 4 7 10 gives Dominant7. Only lists
    // that equal no quality go on to the approximate rules below.
    for (std::size_t q = 0; q < kChordQualityCount; ++q)
        if (equal_lists(intervals, detail::quality_intervals_of(q)))
            return static_cast<ChordQuality>(q);
    const auto has = [&](std::uint8_t v) { return contains(intervals, v); };
    // The order of these tests matters. A list such as 0 3 6 10 14 also satisfies the Minor7 test,
    // so the diminished fifth has to be looked for first.
    if (has(3) && has(6) && has(10)) return Q::HalfDiminished;
    if (has(3) && has(11)) return Q::MinorMajor7;
    if (has(3) && has(10)) return Q::Minor7;
    if (has(3)) return Q::Minor;
    // Every list with a minor third (3) has returned by now, so the remaining tests only separate
    // lists by their seventh and by 5 standing without 4.
    if (has(11)) return Q::Major7;
    if (has(5) && has(10) && !has(4)) return Q::Dominant7Sus4;
    if (has(10)) return Q::Dominant7;
    // Reached without 3, 10 or 11. A suspended or altered list with no seventh also ends here
    // unless it matched a quality exactly.
    return Q::Major;
}

std::string canonical_text(PitchClass root, std::string_view suffix, PitchClass bass) {
    std::string text;
    // Room for a two-character root such as "A#", the suffix, and a slash with a two-character
    // bass.
    text.reserve(2 + suffix.size() + 3);
    text += pitch_class_name(root);
    text += suffix;
    // kNoBass is 12, which pitch_class_name treats as an internal error, so it must be filtered
    // out before the name is asked for.
    if (bass != kNoBass) {
        text += '/';
        text += pitch_class_name(bass);
    }
    return text;
}

// Common spellings decided with the quality table alone; no result means "try the table".
std::optional<ChordQuality> alias_quality(std::string_view rest) {
    // The capital-M spellings are decided before folding, because lower-casing would turn "M7"
    // into "m7" and make a major seventh a minor one.
    if (rest.empty() || rest == "M") return Q::Major;
    if (rest == "M6") return Q::Major6;
    if (rest == "M7") return Q::Major7;
    if (rest == "M9") return Q::Major9;
    // This check keeps the loop below inside the nine-byte buffer.
    if (rest.size() > kLongestAlias) return std::nullopt;
    std::array<char, kLongestAlias> folded{};
    for (std::size_t i = 0; i < rest.size(); ++i) folded[i] = support::ascii_lower(rest[i]);
    // The view covers only the bytes written, so the zero padding behind them takes no part in the
    // comparison.
    const std::string_view lower(folded.data(), rest.size());
    for (const QualityAlias& alias : kQualityAliases)
        if (alias.spelling.size() == lower.size() && alias.spelling == lower) return alias.quality;
    return std::nullopt;
}

// An empty result isn't an error: it hands the text to the extended parse, which either succeeds
// or supplies the error the caller sees.
std::optional<ChordSymbol> parse_alias_path(std::string_view text) {
    text = support::trim_unicode_space(text);
    if (text.empty()) return std::nullopt;
    std::string_view chord = text;
    PitchClass bass = kNoBass;
    // Splits at the first slash, unlike the extended parse, which uses the last. For "C6/9" the
    // bass text is "9", which is no note name, so this path gives up and the table gets to match
    // "6/9".
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        const std::string_view bass_text = support::trim_unicode_space(text.substr(slash + 1));
        if (bass_text.empty()) return std::nullopt;
        const auto parsed_bass = parse_pitch_class(bass_text);
        if (!parsed_bass) return std::nullopt;
        bass = *parsed_bass;
        chord = support::trim_unicode_space(text.substr(0, slash));
    }
    const auto split = split_chord_root(chord);
    if (!split) return std::nullopt;
    const auto root = parse_pitch_class(split->root);
    if (!root) return std::nullopt;
    const auto quality = alias_quality(support::trim_unicode_space(split->rest));
    if (!quality) return std::nullopt;
    const std::size_t q = static_cast<std::size_t>(*quality);
    const auto intervals = detail::quality_intervals_of(q);
    return ChordSymbol{canonical_text(*root, detail::quality_suffix_of(q), bass),
                       std::vector<std::uint8_t>(intervals.begin(), intervals.end()), *root, bass,
                       *quality};
}

// Trimmed, with the music flat and sharp signs spelled "b" and "#" and "(", ")", "," and " "
// removed anywhere.
std::string clean_chord_text(std::string_view text) {
    // Turns "F#m7(b5)" into "F#m7b5". Other multi-byte characters are copied byte by byte and
    // survive intact, because the four removed characters are ASCII and never occur inside a UTF-8
    // sequence.
    text = support::trim_unicode_space(text);
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view at = text.substr(i);
        if (at.starts_with(detail::kMusicFlat)) {
            cleaned += 'b';
            i += detail::kMusicFlat.size();
        } else if (at.starts_with(detail::kMusicSharp)) {
            cleaned += '#';
            i += detail::kMusicSharp.size();
        } else {
            const char c = text[i++];
            if (c != '(' && c != ')' && c != ',' && c != ' ') cleaned += c;
        }
    }
    return cleaned;
}

// The result is either a constant row name or the argument itself, so it may be used only while
// the text behind the argument lives.
std::string_view normalise_suffix(std::string_view suffix) {
    for (const SuffixAlias& alias : kSuffixAliases)
        if (alias.spelling == suffix) return alias.row;
    return suffix;
}

}  // namespace

std::string_view quality_suffix(ChordQuality quality) {
    return detail::quality_suffix_of(quality_index(quality));
}

std::span<const std::uint8_t> quality_intervals(ChordQuality quality) {
    return detail::quality_intervals_of(quality_index(quality));
}

// A cast can't replace the table because the two enums number their values differently: Dominant7
// is 2 as a quality and 9 as a kind.
ChordKind chord_kind_for_quality(ChordQuality quality) {
    return detail::quality_kind_of(quality_index(quality));
}

std::span<const ChordSuffix> chord_suffix_table() { return detail::suffix_table(); }

ChordParseError make_chord_parse_error(ChordParseErrorKind kind, std::string_view detail) {
    // Indexed by the numeric value of the kind, so the prefixes must stay in the order of
    // ChordParseErrorKind, and a new kind needs its entry at the matching position.
    static constexpr std::array<std::string_view, 7> kPrefixes = {
        "invalid root: ",  "invalid chord name: ", "unsupported chord quality: ",
        "invalid degree: ", "invalid scale: ",     "invalid pitch: ",
        "invalid melody targets: "};
    const auto index = static_cast<std::size_t>(kind);
    support::require_invariant(index < kPrefixes.size(), "a chord parse error kind is in 0..=6");
    std::string message(kPrefixes[index]);
    // The detail is what the chart said: its control and direction characters must not reach a
    // terminal or a log as such.
    message += support::escape_controls(detail);
    return {kind, std::move(message)};
}

std::expected<ExtendedChordSymbol, ChordParseError> parse_chord_suffix_intervals(
    std::string_view text) {
    // The split and the suffix below are views into this string, so it has to stay alive and
    // unchanged until the result or error has been built.
    const std::string cleaned = clean_chord_text(text);
    const auto split = split_chord_root(cleaned);
    if (!split) return std::unexpected(split.error());
    const auto root = parse_pitch_class(split->root);
    if (!root) return std::unexpected(root.error());

    std::string_view suffix = split->rest;
    PitchClass bass = kNoBass;
    // The last slash is tried as the bass separator and cut off only if a note name follows.
    // "C6/9/E" gives bass E and suffix "6/9", while in "C6/9" the slash stays part of the suffix.
    if (const auto slash = suffix.rfind('/'); slash != std::string_view::npos) {
        if (const auto parsed = parse_pitch_class(suffix.substr(slash + 1))) {
            bass = *parsed;
            suffix = suffix.substr(0, slash);
        }
    }
    // Aliases are applied after the bass is removed, since they match whole suffixes: "-7/E" must
    // first be reduced to "-7" to become "m7".
    const std::string_view key = normalise_suffix(suffix);
    // The row is bound by reference because its address goes into the result; the address of a
    // copy would dangle.
    for (const ChordSuffix& row : detail::suffix_table())
        if (row.suffix == key)
            return ExtendedChordSymbol{canonical_text(*root, row.suffix, bass), &row, *root, bass};
    // Reports the cleaned suffix before alias replacement and without a recognised bass, so the
    // message stays close to what was written.
    return std::unexpected(make_chord_parse_error(ChordParseErrorKind::UnsupportedQuality, suffix));
}

std::expected<ChordSymbol, ChordParseError> parse_chord_symbol(std::string_view text) {
    // Tried first because it ignores case for its spellings, while the table is case-sensitive:
    // "CMAJ7" is settled here, whereas "C^7#11" goes on to the row "maj7#11".
    if (auto symbol = parse_alias_path(text)) return std::move(*symbol);
    auto extended = parse_chord_suffix_intervals(text);
    if (!extended) return std::unexpected(std::move(extended.error()));
    // This span comes from the table row, not from the parsed object, so it stays valid when the
    // text is moved out below.
    const auto intervals = extended->suffix->intervals;
    return ChordSymbol{std::move(extended->text),
                       std::vector<std::uint8_t>(intervals.begin(), intervals.end()),
                       extended->root, extended->bass, quality_of_intervals(intervals)};
}

std::vector<PitchClass> chord_pitch_classes(const ChordSymbol& chord) {
    return pitch_class_set(chord.root, chord.intervals);
}

std::vector<PitchClass> chord_voicing_pitch_classes(const ChordSymbol& chord) {
    // Differing lists mean the quality is only an approximation, as for a "maj7#11" row reported
    // as Major7. The canonical text is then parsed again to find the row and its own voicing
    // tones. If that fails, the quality decides below.
    if (!equal_lists(chord.intervals, quality_intervals(chord.quality))) {
        if (const auto extended = parse_chord_suffix_intervals(chord.text))
            return pitch_class_set(extended->root, extended->suffix->voicing_intervals);
    }
    // These lists drop the fifth (7), and the eleventh and thirteenth chords also omit the ninth
    // (14). For G7 with root 7, the tones 0 4 10 give pitch classes 7, 11 and 5.
    static constexpr std::uint8_t k7[] = {0, 4, 10}, kMaj7[] = {0, 4, 11}, kM7[] = {0, 3, 10},
                                  kMMaj7[] = {0, 3, 11}, k7Sus4[] = {0, 5, 10},
                                  k9[] = {0, 4, 10, 14}, kMaj9[] = {0, 4, 11, 14},
                                  kM9[] = {0, 3, 10, 14}, k11[] = {0, 4, 10, 17},
                                  k13[] = {0, 4, 10, 21};
    // Qualities not listed in the switch, such as triads, sixths and add9, keep all their tones.
    std::span<const std::uint8_t> tones = chord.intervals;
    switch (chord.quality) {
        case Q::Dominant7: tones = k7; break;
        case Q::Major7: tones = kMaj7; break;
        case Q::Minor7: tones = kM7; break;
        case Q::MinorMajor7: tones = kMMaj7; break;
        case Q::Dominant7Sus4: tones = k7Sus4; break;
        case Q::Dominant9: tones = k9; break;
        case Q::Major9: tones = kMaj9; break;
        case Q::Minor9: tones = kM9; break;
        case Q::Dominant11: tones = k11; break;
        case Q::Dominant13: tones = k13; break;
        default: break;
    }
    return pitch_class_set(chord.root, tones);
}

}  // namespace harmony
