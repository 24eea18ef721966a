// The groove and fill tables checked against the Markdown tables they were written from
// (tests/data/drum_tables.md), read here cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "arranger/accompaniment/performance/fills.hpp"
#include "arranger/groove/clocking.hpp"
#include "arranger/style/builtin_manifests.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using Row = std::vector<std::string>;

// Strips spaces only, not tabs or line ends. "  kick " has its first letter at 2 and its last at
// 5, so four characters are kept; a string of spaces becomes empty.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string{} : s.substr(first, last - first + 1);
}

// Returns one part more than there are separators, each trimmed, so an empty text gives a single
// empty part. The separator must not be empty, or the search would never move forward.
std::vector<std::string> split(const std::string& s, const std::string& by) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find(by, start)) != std::string::npos; start = at + by.size())
        out.push_back(trim(s.substr(start, at - start)));
    out.push_back(trim(s.substr(start)));
    return out;
}

// The body rows of every table, by the "## name" heading above it.
std::map<std::string, std::vector<Row>> read_tables() {
    // If the file cannot be opened the loop reads nothing and the map stays empty; the tests then
    // fail when at() throws for the missing heading.
    std::ifstream in(std::string(TESSALY_SOURCE_DIR) + "/arranger-core/generate/tests/data/drum_tables.md");
    std::map<std::string, std::vector<Row>> tables;
    std::string line;
    std::string name;
    int row = 0;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            name = line.substr(3);
            // The row count restarts under each heading, so the first row of each table is
            // recognised as its column titles and dropped. The "fill levels" table keeps that row,
            // because its titles are data. Separator lines are caught before the count and do not
            // add to it.
            row = 0;
        } else if (line.rfind("|---", 0) == 0) {
            continue;
        } else if (line.rfind("|", 0) == 0 && row++ >= (name == "fill levels" ? 0 : 1)) {
            // Cuts off the first and last characters, so a row must both begin and end with a bar:
            // "| a | b |" yields "a" and "b".
            Row cells = split(line.substr(1, line.size() - 2), "|");
            tables[name].push_back(cells);
        }
    }
    return tables;
}

// The file is read once, on first use, and the tests share the result.
const std::map<std::string, std::vector<Row>>& tables() {
    static const auto t = read_tables();
    return t;
}

P piece_named(const std::string& name) {
    static const std::map<std::string, P> kNames{
        {"kick", P::Kick},          {"snare", P::Snare},     {"closed hi-hat", P::ClosedHiHat},
        {"open hi-hat", P::OpenHiHat}, {"pedal hi-hat", P::PedalHiHat}, {"ride", P::Ride},
        {"crash", P::Crash},        {"low tom", P::LowTom},  {"mid tom", P::MidTom},
        {"high tom", P::HighTom}};
    auto it = kNames.find(name);
    // An unknown name fails the test without stopping it; the kick returned below is only a filler
    // that lets parsing go on.
    if (it == kNames.end()) ADD_FAILURE() << "unknown piece " << name;
    return it == kNames.end() ? P::Kick : it->second;
}

// "0.82 snare acc" (fills) or "snare 0.82 acc" (patterns).
GrooveSpec parse_spec(const std::string& text, bool level_first) {
    static const std::regex kLevelFirst(R"(^([\d.]+) (.+?)( acc| gh)?$)");
    static const std::regex kPieceFirst(R"(^(.+?) ([\d.]+)( acc| gh)?$)");
    std::smatch m;
    // The piece name is matched lazily, so a trailing " acc" or " gh" goes to the optional third
    // group and not into the name. If nothing matches, the groups are empty and std::stof throws,
    // which also fails the test.
    EXPECT_TRUE(std::regex_match(text, m, level_first ? kLevelFirst : kPieceFirst)) << text;
    GrooveSpec spec;
    spec.level = std::stof(m[level_first ? 1 : 2].str());
    spec.piece = piece_named(m[level_first ? 2 : 1].str());
    // The suffix sets two fields at once: "acc" means articulation 2 with an accent, "gh"
    // articulation 1 without one. No suffix leaves the defaults.
    if (m[3] == " acc") spec = {spec.level, spec.piece, 2, true};
    if (m[3] == " gh") spec = {spec.level, spec.piece, 1, false};
    return spec;
}

// Reads four neighbouring cells starting at first, which is 2 where a group and an index come
// before the hits and 1 where there is only a groove.
FillTemplate parse_fill(const Row& row, std::size_t first) {
    FillTemplate fill{};
    for (std::size_t i = 0; i < 4; ++i) {
        const GrooveSpec spec = parse_spec(row[first + i], true);
        // A fill hit has no articulation number, so the ghost mark is carried over as a flag, true
        // when the articulation is 1.
        fill[i] = FillHit{spec.level, spec.piece, spec.accent, spec.articulation == 1};
    }
    return fill;
}

TEST(DrumTables, PresetsMatchTheirTable) {
    const auto& rows = tables().at("presets");
    ASSERT_EQ(rows.size(), kGroovePresetCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const GroovePreset& p = groove_presets()[i];
        SCOPED_TRACE(r[1]);
        // The first cell has to equal the position, so the table and the preset array must be in
        // the same order.
        EXPECT_EQ(std::stoul(r[0]), i);
        // Ids and display names are written in quotes in the table, so the quotes are added here
        // before comparing.
        EXPECT_EQ("\"" + std::string(p.id) + "\"", r[1]);
        EXPECT_EQ("\"" + std::string(p.display_name) + "\"", r[2]);
        EXPECT_EQ(p.tempo, r[3] == "none" ? std::nullopt : std::optional<float>(std::stof(r[3])));
        // Floats are compared exactly here and below, so a rounded cell would fail.
        EXPECT_EQ(p.level, std::stof(r[4]));
        EXPECT_EQ(p.swing, std::stof(r[5]));
        EXPECT_EQ(p.density, std::stof(r[6]));
        EXPECT_EQ(p.subdivisions, std::stoul(r[7]));
    }
}

// Puts hits in a fixed order so that two lists compare equal whatever order their layers were
// added in. Duplicates are kept and still count.
std::vector<GrooveSpec> sorted(std::vector<GrooveSpec> specs) {
    std::sort(specs.begin(), specs.end(), [](const GrooveSpec& a, const GrooveSpec& b) {
        return std::tie(a.piece, a.level, a.articulation) < std::tie(b.piece, b.level, b.articulation);
    });
    return specs;
}

TEST(DrumTables, PatternLayersMatchTheirTable) {
    static const std::regex kEvenOdd(R"(^(.+) ([\d.]+) on even, ([\d.]+) on odd steps$)");
    const auto& rows = tables().at("patterns");
    ASSERT_EQ(rows.size(), 9u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r[0]);
        // std::stoul reads the leading digits and ignores what follows, so a cell such as "3 (12
        // steps)" gives 3, and the step count is picked out separately below.
        const auto kind = static_cast<std::uint8_t>(std::stoul(r[0]));
        const std::uint64_t steps = r[0].find("(12 steps)") != std::string::npos ? 12 : 16;
        std::vector<std::vector<GrooveSpec>> expected(steps);
        // A row marked "none" leaves each step's list empty, so the groove must play nothing
        // there.
        if (r[1].rfind("none", 0) != 0) {
            for (const std::string& clause : split(r[1], ";")) {
                std::smatch m;
                // This form gives one piece two levels. "ride 0.6 on even, 0.4 on odd steps"
                // becomes the spec "ride 0.6" on steps 0, 2, 4 and "ride 0.4" on 1, 3, 5. It has
                // to be tried first, as the general parsing below cannot read it.
                if (std::regex_match(clause, m, kEvenOdd)) {
                    for (std::uint64_t s = 0; s < steps; ++s)
                        expected[s].push_back(
                            parse_spec(m[1].str() + " " + m[s % 2 == 0 ? 2 : 3].str(), false));
                    continue;
                }
                // The last " on " separates the hits from their steps, and the 4 skips its length.
                const auto at = clause.rfind(" on ");
                const std::string where = clause.substr(at + 4);
                std::vector<std::uint64_t> on;
                for (std::uint64_t s = 0; s < steps; ++s)
                    if (where == "every step" || (where == "even steps" && s % 2 == 0))
                        on.push_back(s);
                // Nothing was collected, so the text is not one of the two phrases and must be a
                // list of step numbers.
                if (on.empty())
                    for (const std::string& n : split(where, ",")) on.push_back(std::stoul(n));
                // Hits joined by "and" share the same steps: "kick 0.9 and snare 0.5 on 0, 8" puts
                // both pieces on 0 and on 8.
                for (const std::string& hit : split(clause.substr(0, at), " and "))
                    for (std::uint64_t s : on) expected[s].push_back(parse_spec(hit, false));
            }
        }
        for (std::uint64_t s = 0; s < steps; ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(sorted(groove_pattern_hits(kind, s)), sorted(expected[s]));
            // The pattern repeats: step s + steps plays what step s plays.
            EXPECT_EQ(sorted(groove_pattern_hits(kind, s + steps)), sorted(expected[s]));
        }
    }
}

TEST(DrumTables, FillLevelFactorsMatchTheirTable) {
    const auto& rows = tables().at("fill levels");
    ASSERT_EQ(rows.size(), 2u);  // the heading row names the grooves
    const Row& grooves = rows[0];
    const Row& factors = rows[1];
    // Column 0 holds the row labels, so grooves start at 1, and each factor sits under its groove
    // in the second row.
    for (std::size_t c = 1; c < grooves.size(); ++c) {
        SCOPED_TRACE(grooves[c]);
        if (grooves[c] == "any other") {
            // These values stand for the grooves without a column of their own, including 255, the
            // largest a std::uint8_t can hold.
            for (int g : {0, 10, 255})
                EXPECT_EQ(fill_level_factor(static_cast<std::uint8_t>(g)), std::stof(factors[c]));
        } else {
            EXPECT_EQ(fill_level_factor(static_cast<std::uint8_t>(std::stoul(grooves[c]))),
                      std::stof(factors[c]));
        }
    }
}

// Drops underscores and hyphens so that "drum_and_bass" and "drum-and-bass" compare equal. Case is
// kept.
std::string folded(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '_' && c != '-') out.push_back(c);
    return out;
}

TEST(DrumTables, FillGroupsAndTemplatesMatchTheirTables) {
    const auto& groups = tables().at("fill groups");
    ASSERT_EQ(groups.size(), kFillGroupCount);
    std::map<std::string, std::size_t> group_index;
    std::vector<bool> listed(style::kBuiltinStyleCount, false);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The row position doubles as the FillGroup value, here and again for the catalog fills,
        // so the rows must follow the enum's order. The entry is made before the "rest" row is
        // skipped, because that group has templates too.
        group_index[groups[g][0]] = g;
        if (groups[g][0] == "rest") continue;
        for (const std::string& name : split(groups[g][1], ",")) {
            bool found = false;
            for (style::BuiltinStyle s : style::all_builtin_styles()) {
                // A table name may match either the style's id or its serialised name; a name that
                // matches neither is reported below.
                if (folded(style::builtin_style_id(s)) != folded(name) &&
                    folded(style::builtin_style_serialised_name(s)) != folded(name))
                    continue;
                found = true;
                listed[static_cast<std::size_t>(s)] = true;
                EXPECT_EQ(static_cast<std::size_t>(catalog_fill_group(s)), g) << name;
            }
            EXPECT_TRUE(found) << name;
        }
    }
    for (style::BuiltinStyle s : style::all_builtin_styles()) {
        // Styles named in a row were checked above; the remaining ones must all fall into the rest
        // group, so a new style left out of the table is caught unless it belongs there.
        if (listed[static_cast<std::size_t>(s)]) continue;
        EXPECT_EQ(catalog_fill_group(s), FillGroup::Rest) << style::builtin_style_id(s);
    }

    const auto& fills = tables().at("catalog fills");
    // Each group has four templates, and the second cell of a row picks one of them.
    ASSERT_EQ(fills.size(), 4 * kFillGroupCount);
    for (const Row& r : fills) {
        SCOPED_TRACE(r[0] + " " + r[1]);
        const auto group = static_cast<FillGroup>(group_index.at(r[0]));
        EXPECT_EQ(catalog_fill_templates(group)[std::stoul(r[1])], parse_fill(r, 2));
    }

    const auto& custom = tables().at("custom fills");
    ASSERT_EQ(custom.size(), 11u);
    for (const Row& r : custom) {
        SCOPED_TRACE(r[0]);
        const bool second = r[0].find("second form") != std::string::npos;
        if (r[0].rfind("any other", 0) == 0) {
            // The "any other" row is tried with 0, 1 and 10, in its first or second form as the
            // row says.
            for (int g : {0, 1, 10})
                EXPECT_EQ(custom_fill_template(static_cast<std::uint8_t>(g), second), parse_fill(r, 1));
        } else {
            EXPECT_EQ(custom_fill_template(static_cast<std::uint8_t>(std::stoul(r[0])), second),
                      parse_fill(r, 1));
        }
    }
}

}  // namespace
}  // namespace arranger
