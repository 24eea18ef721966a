// The strum planner's static tables against mechanical transcriptions of their Markdown tables
// (tests/data/*.md): one parser reads every file, and each table is compared through the public
// lookup that serves it, row by row and key by key.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/strum/catalog_cells.hpp"
#include "arranger/strum/figure_tables.hpp"
#include "arranger/strum/figures.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "strum_fixtures.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using testing_fixtures::manifest_of;

// Strips spaces, tabs and backticks from both ends, so an id or number written as inline code in a
// Markdown cell compares equal to the bare text. Text made only of those characters comes back
// empty.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t`");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t`");
    return std::string(text.substr(first, last - first + 1));
}

// Pieces that are empty after trimming are dropped, so a doubled space or a trailing separator
// adds no entry: "0, 1," split at commas gives "0" and "1". Column splitting needs empty pieces to
// hold their place, so read_table doesn't use this.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        if (const auto t = trim(part); !t.empty()) parts.push_back(t);
    }
    return parts;
}

// The body rows of a Markdown table, each split into trimmed columns.
std::vector<std::vector<std::string>> read_table(const std::string& name) {
    // TESSALY_SOURCE_DIR has to be defined by the build as the source root. A file that can't be
    // opened is reported here and again by the empty check at the end; these are EXPECTs because
    // an ASSERT can't be used in a function that returns a value.
    std::ifstream file(std::string(TESSALY_SOURCE_DIR) + "/arranger-core/strum/tests/data/" + name);
    EXPECT_TRUE(file.good()) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    int index = 0;
    while (std::getline(file, line)) {
        // Only lines whose first character is a pipe count as table lines, and index counts only
        // those, so prose above or below the table doesn't shift the two skipped ones. A second
        // table in the same file would have its header and separator read as body rows.
        if (line.empty() || line[0] != '|') continue;
        if (index++ < 2) continue;  // header and separator
        std::vector<std::string> columns;
        // Dropping the leading pipe makes the first cell column 0. The closing pipe adds no
        // column, because getline finds nothing after it: "| 3 | as x |" gives "3" and "as x".
        std::stringstream stream(line.substr(1));
        std::string column;
        while (std::getline(stream, column, '|')) columns.push_back(trim(column));
        rows.push_back(columns);
    }
    // The callers compare inside loops over the rows, so an empty table would otherwise let their
    // comparisons pass without running.
    EXPECT_FALSE(rows.empty()) << name;
    return rows;
}

// "b.s d/a/r/k/p, ..." as stroke cells.
std::vector<StrokeCell> parse_cells(const std::string& text) {
    std::vector<StrokeCell> cells;
    for (const std::string& item : split(text, ',')) {
        unsigned beat = 0, sixteenth = 0, d = 0, a = 0, r = 0, k = 0, p = 0;
        // All seven numbers must convert; if not, the item's text is reported and the cell is
        // still added, with zeros in the fields that weren't read. Beats and sixteenths count from
        // 0 and fold into one slot of four per beat, so "2.1 ..." becomes slot 2 * 4 + 1 = 9.
        EXPECT_EQ(std::sscanf(item.c_str(), "%u.%u %u/%u/%u/%u/%u", &beat, &sixteenth, &d, &a, &r, &k, &p), 7)
            << item;
        cells.push_back({std::uint8_t(d), std::uint8_t(a), std::uint8_t(r), std::uint8_t(k), std::uint8_t(p),
                         std::uint8_t(beat * 4 + sixteenth)});
    }
    return cells;
}

// "slot:code ..." as (slot, code) pairs.
std::vector<std::pair<int, int>> parse_figure(const std::string& text) {
    std::vector<std::pair<int, int>> cells;
    // The order in the file is kept and is compared too: "0:1 3:2" gives (0, 1) then (3, 2), and
    // the same pairs in another order wouldn't match.
    for (const std::string& item : split(text, ' ')) {
        int slot = 0, code = 0;
        EXPECT_EQ(std::sscanf(item.c_str(), "%d:%d", &slot, &code), 2) << item;
        cells.emplace_back(slot, code);
    }
    return cells;
}

// "3, 4, 6 and any other" / "0, 1, above 15" as numbers; "above 15" adds 16, 200 and 255.
std::vector<int> parse_keys(const std::string& text, bool* any_other = nullptr) {
    std::vector<int> keys;
    std::string rest = text;
    // The phrase has to be noticed before the split: std::stoi reads "6 and any other" as 6 and
    // ignores the rest, so it would vanish without a trace. The flag is only ever set here, so the
    // caller must start it at false.
    if (const auto at = rest.find(" and any other"); at != std::string::npos) {
        rest.erase(at);
        if (any_other) *any_other = true;
    }
    for (const std::string& item : split(rest, ',')) {
        // The keys added are the first value past 15, one in the middle and the largest a byte can
        // hold. The text must match exactly; another wording reaches std::stoi, which throws and
        // fails the test.
        if (item == "above 15") keys.insert(keys.end(), {16, 200, 255});
        else keys.push_back(std::stoi(item));
    }
    return keys;
}

// Reads a space-separated list such as a position cycle: "5 4 3" gives {5, 4, 3}.
std::vector<int> numbers(const std::string& text) {
    std::vector<int> out;
    for (const std::string& item : split(text, ' ')) out.push_back(std::stoi(item));
    return out;
}

// Looks the id up by exact match against the serialised names. An unknown id is recorded as a
// failure, and ModernPop is returned only so that the caller can carry on.
BuiltinStyle style_named(const std::string& id) {
    for (BuiltinStyle style : style::all_builtin_styles()) {
        if (style::builtin_style_serialised_name(style) == id) return style;
    }
    ADD_FAILURE() << "no built-in style " << id;
    return BuiltinStyle::ModernPop;
}

// Sets only the manifest and the mode. strum_choice keeps its default, so a test that depends on
// the strum pattern has to set it itself.
GuitarSetup builtin_setup(BuiltinStyle style, std::uint8_t mode) {
    GuitarSetup setup{manifest_of(style)};
    setup.input.playing_mode = mode;
    return setup;
}

// A custom style playing strum pattern `pattern`.
GuitarSetup custom_setup(std::uint8_t pattern, std::uint8_t mode) {
    GuitarSetup setup{manifest_of(BuiltinStyle::ModernPop)};
    // Without a catalog recipe the manifest no longer counts as a built-in style's, and
    // strum_choice selects the pattern. The setup holds its own manifest, so the shared ModernPop
    // one is untouched.
    setup.manifest.engine.catalog_recipe.reset();
    setup.strum_choice = pattern;
    setup.input.playing_mode = mode;
    return setup;
}

// Copies a lookup's result into a vector, because std::span has no == for EXPECT_EQ to use. The
// braces still pick the iterator-range constructor, as iterators don't convert to StrokeCell.
template <typename Span>
std::vector<StrokeCell> to_vector(Span span) {
    return {span.begin(), span.end()};
}

TEST(StrumTableTranscription, CustomPatternsPlayTheNamedStylesRow) {
    const auto rows = read_table("custom_pattern_cells.md");
    // Patterns run from 0 to 26, and row i must describe pattern i.
    ASSERT_EQ(rows.size(), 27u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int pattern = std::stoi(rows[i][0]);
        EXPECT_EQ(pattern, int(i));
        // rfind with position 0 tests for a prefix. It is an ASSERT because the next line cuts off
        // exactly those three characters to get the style id; trim then removes any backticks
        // around it.
        ASSERT_EQ(rows[i][1].rfind("as ", 0), 0u) << rows[i][1];
        const std::string id = trim(rows[i][1].substr(3));
        SCOPED_TRACE(id);
        EXPECT_EQ(to_vector(custom_pattern_cells(std::uint8_t(pattern))),
                  to_vector(style::builtin_style_strum_steps(style_named(id))));
        // Mode none plays the pattern's row unchanged for a custom style.
        EXPECT_EQ(catalog_stroke_cells(custom_setup(std::uint8_t(pattern), kNoPlayingMode)),
                  to_vector(custom_pattern_cells(std::uint8_t(pattern))));
    }
}

// Patterns listed in the table must play their row's cells in mode 1. One row may also say "and
// any other"; its cells are kept and then expected for each pattern from 0 to 26 that no row
// lists.
TEST(StrumTableTranscription, ArpeggioRowsOfModeOne) {
    const auto rows = read_table("arpeggio_rows.md");
    std::set<int> covered;
    std::vector<StrokeCell> other_row;
    for (const auto& row : rows) {
        const auto expected = parse_cells(row[1]);
        bool any_other = false;
        for (int pattern : parse_keys(row[0], &any_other)) {
            SCOPED_TRACE(testing::Message() << "pattern " << pattern);
            // insert reports false for a pattern seen before, so one listed in two rows fails even
            // if both rows agree.
            EXPECT_TRUE(covered.insert(pattern).second);
            EXPECT_EQ(catalog_stroke_cells(custom_setup(std::uint8_t(pattern), 1)), expected);
        }
        if (any_other) other_row = expected;
    }
    // Stops the test when no row carried the phrase, as the loop below would have nothing to
    // compare against.
    ASSERT_FALSE(other_row.empty());
    for (std::uint8_t pattern = 0; pattern < 27; ++pattern) {
        if (covered.contains(pattern)) continue;
        SCOPED_TRACE(testing::Message() << "unlisted pattern " << int(pattern));
        EXPECT_EQ(catalog_stroke_cells(custom_setup(pattern, 1)), other_row);
    }
    // A built-in style reads its arpeggio row by its strum pattern too.
    GuitarSetup bebop = builtin_setup(BuiltinStyle::Bebop, 1);
    // 19 is Bebop's own catalog pattern. The expectation reads rows[0], so the row that serves
    // pattern 19 has to stay first in the file.
    bebop.strum_choice = 19;
    EXPECT_EQ(catalog_stroke_cells(bebop), parse_cells(rows[0][1]));
}

// The single-string modes (3, and 7 read as 5) walk the cycle over the row's cells.
void expect_cycle(const GuitarSetup& base, const std::vector<int>& cycle) {
    // The mode already in base doesn't matter, since it is overwritten for both calls. The same
    // setup with no playing mode gives the plain row: slot, direction and accent must carry over
    // from it, while kind and position are replaced.
    for (std::uint8_t mode : {3, 5, 7}) {
        GuitarSetup setup = base;
        setup.input.playing_mode = mode;
        const auto cells = catalog_stroke_cells(setup);
        setup.input.playing_mode = kNoPlayingMode;
        const auto plain = catalog_stroke_cells(setup);
        ASSERT_EQ(cells.size(), plain.size());
        ASSERT_FALSE(cells.empty());
        for (std::size_t n = 0; n < cells.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " cell " << n);
            EXPECT_EQ(cells[n].kind, style::kStrokeSingleString);
            // The cycle advances per cell, not per slot, and wraps: with a cycle of three, cell 4
            // takes entry 4 % 3 = 1. The cycle must not be empty, or the remainder divides by
            // zero.
            EXPECT_EQ(cells[n].position, cycle[n % cycle.size()]);
            EXPECT_EQ(cells[n].slot, plain[n].slot);
            EXPECT_EQ(cells[n].direction, plain[n].direction);
            EXPECT_EQ(cells[n].accent, plain[n].accent);
        }
    }
}

TEST(StrumTableTranscription, PositionCyclesOfBuiltinStyles) {
    std::set<BuiltinStyle> covered;
    for (const auto& row : read_table("position_cycles_builtin.md")) {
        const auto cycle = numbers(row[0]);
        for (const std::string& id : split(row[1], ',')) {
            SCOPED_TRACE(trim(id));
            const BuiltinStyle style = style_named(trim(id));
            // A repeated style fails here, and the size check after the loop catches a style left
            // out, so together they require each built-in style exactly once.
            EXPECT_TRUE(covered.insert(style).second);
            expect_cycle(builtin_setup(style, 3), cycle);
        }
    }
    EXPECT_EQ(covered.size(), style::all_builtin_styles().size());
}

TEST(StrumTableTranscription, PositionCyclesOfCustomPatterns) {
    std::set<int> covered;
    for (const auto& row : read_table("position_cycles_custom.md")) {
        const auto cycle = numbers(row[0]);
        // No flag is passed, so an "and any other" in this table would be dropped unnoticed; the
        // patterns have to be listed one by one for the count of 27 to come out.
        for (int pattern : parse_keys(row[1])) {
            SCOPED_TRACE(testing::Message() << "pattern " << pattern);
            EXPECT_TRUE(covered.insert(pattern).second);
            expect_cycle(custom_setup(std::uint8_t(pattern), 3), cycle);
        }
    }
    EXPECT_EQ(covered.size(), 27u);
}

// Shared by the pair and triple tables. Columns are form, vocabulary keys, variant 1 and variant
// 2; lookup takes (vocabulary, variant, form) as ints and returns (slot, code) pairs in order.
template <typename Lookup>
void compare_figure_table(const std::string& file, Lookup lookup) {
    std::map<int, std::set<int>> covered;  // form -> vocabularies
    for (const auto& row : read_table(file)) {
        const int form = std::stoi(row[0]);
        const auto variant1 = parse_figure(row[2]);
        const auto variant2 = parse_figure(row[3]);
        for (int vocabulary : parse_keys(row[1])) {
            SCOPED_TRACE(testing::Message() << file << " form " << form << " vocabulary " << vocabulary);
            EXPECT_TRUE(covered[form].insert(vocabulary).second);
            EXPECT_EQ(lookup(vocabulary, 1, form), variant1);
            EXPECT_EQ(lookup(vocabulary, 2, form), variant2);
            // Any variant other than 1 is variant 2; any non-zero form is the short one.
            EXPECT_EQ(lookup(vocabulary, 0, form), variant2);
            EXPECT_EQ(lookup(vocabulary, 255, form), variant2);
            // Form 7 stands in for the non-zero forms that the table doesn't list, and must give
            // the same cells as form 1.
            if (form == 1) {
                EXPECT_EQ(lookup(vocabulary, 1, 7), variant1);
            }
        }
    }
    // Both forms must cover vocabularies 0 to 16, where 16 comes from an "above 15" key. A form
    // absent from the file gets an empty set from covered[form] and fails for each vocabulary.
    for (int form : {0, 1}) {
        for (int vocabulary = 0; vocabulary <= 16; ++vocabulary) {
            EXPECT_TRUE(covered[form].contains(vocabulary)) << file << " form " << form << " vocabulary " << vocabulary;
        }
    }
}

// The lambda narrows the ints to the bytes the lookup takes and widens the cells back to pairs.
// While doing so it holds each code it sees to at most 6.
TEST(StrumTableTranscription, PairFigures) {
    compare_figure_table("pair_figures.md", [](int v, int variant, int form) {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : pair_figure_cells(std::uint8_t(v), std::uint8_t(variant), std::uint8_t(form))) {
            EXPECT_LE(c.code, 6);
            out.emplace_back(c.slot, c.code);
        }
        return out;
    });
}

// Works like the pair test, but the codes stop at 4 and the third byte isn't part of the
// comparison, so it is checked on its own.
TEST(StrumTableTranscription, TripleFigures) {
    compare_figure_table("triple_figures.md", [](int v, int variant, int form) {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : triple_figure_cells(std::uint8_t(v), std::uint8_t(variant), std::uint8_t(form))) {
            EXPECT_EQ(c.third, 0);  // the triple table's third byte is always 0
            EXPECT_LE(c.code, 4);
            out.emplace_back(c.slot, c.code);
        }
        return out;
    });
}

TEST(StrumTableTranscription, AuthoredFigures) {
    // Playing mode 6: both authored-figure bits, bit 0 clear.
    std::map<BuiltinStyle, std::pair<std::optional<std::vector<StrokeCell>>, std::optional<std::vector<StrokeCell>>>> fixed;
    for (const auto& row : read_table("authored_figures.md")) {
        const BuiltinStyle style = style_named(row[0]);
        const auto cells = parse_cells(row[2]);
        // operator[] creates the style's entry with both figures unset, so an "even bars" row and
        // an "odd bars" row for one style fill the same pair, and "every bar" fills both halves.
        auto& [even, odd] = fixed[style];
        if (row[1] == "even bars" || row[1] == "every bar") even = cells;
        if (row[1] == "odd bars" || row[1] == "every bar") odd = cells;
        // Without this, a misspelt bar label would leave both halves unset and the style would be
        // expected to play as if it had no figure.
        ASSERT_TRUE(row[1] == "even bars" || row[1] == "odd bars" || row[1] == "every bar") << row[1];
    }
    EXPECT_EQ(fixed.size(), 11u);
    for (BuiltinStyle style : style::all_builtin_styles()) {
        const GuitarSetup setup = builtin_setup(style, 6);
        SCOPED_TRACE(std::string(style::builtin_style_serialised_name(style)));
        const auto it = fixed.find(style);
        // Styles without a fixed figure for a bar play their catalog cells on even bars; on odd
        // bars only the styles with an every-bar or odd-bar figure (or salsa's) answer.
        const auto catalog = catalog_stroke_cells(setup);
        // The two parities fall back differently. A style with only an even-bar row expects that
        // figure on even bars and nullopt on odd ones; a style with only an odd-bar row expects
        // its catalog cells on even bars.
        const std::optional<std::vector<StrokeCell>> even =
            it != fixed.end() && it->second.first ? it->second.first : std::optional{catalog};
        const std::optional<std::vector<StrokeCell>> odd =
            it != fixed.end() ? it->second.second : std::nullopt;
        // Bars 1000 and 1001 show that only parity decides, however far into the song the bar
        // lies.
        for (std::uint64_t bar : {0ull, 2ull, 1000ull}) EXPECT_EQ(authored_figure_override(setup, bar), even) << bar;
        for (std::uint64_t bar : {1ull, 3ull, 1001ull}) EXPECT_EQ(authored_figure_override(setup, bar), odd) << bar;
    }
}

}  // namespace
}  // namespace arranger
