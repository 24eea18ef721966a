/*
 * Compares the recipe that each built-in style yields with a tab-separated transcription, then
 * checks rules that hold across the whole set. The small parsers above the first test turn text
 * cells into the integers a recipe holds, and an unknown name is reported as a test failure and
 * becomes -1. The later tests recompute seeded draws with an arithmetic form written out here and
 * collect call and answer steps over many seeds. All random input comes from fixed seeds, so a
 * failure repeats.
 */
#include <array>
#include <fstream>
#include <set>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "arranger/accompaniment/generate/catalog_composition/call_answer.hpp"
#include "arranger/accompaniment/generate/catalog_composition/phrasing.hpp"
#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using Steps = std::vector<int>;

// An empty item between two separators is kept, but one after the last separator is not: "a,,b"
// gives three items and "a,b," gives two. A table row whose last cell is empty therefore comes out
// one cell short and fails the count of 15.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, separator);) out.push_back(item);
    return out;
}

// Turns a step cell into the list it stands for. A dash means no steps, a shorthand word is
// expanded, and the rest is read as numbers parted by single spaces; a doubled space would give an
// empty word, on which std::stoi throws.
Steps expand_steps(const std::string& cell) {
    Steps out;
    if (cell == "—") return out;
    if (cell == "8ths" || cell == "16ths" || cell == "8ths×2") {
        const int step = cell == "16ths" ? 2 : 4;
        // A bar is 32 steps, so "8ths" gives 0, 4, ... 28 (8 hits), "16ths" gives 0, 2, ... 30 (16
        // hits), and "8ths×2" runs on to 60 across two bars.
        const int end = cell == "8ths×2" ? 64 : 32;
        for (int s = 0; s < end; s += step) out.push_back(s);
        return out;
    }
    for (const auto& word : split(cell, ' ')) out.push_back(std::stoi(word));
    return out;
}

// The position in this list is the number compared with the recipe's piece enum, so the order must
// match that enum: "ride" is 5.
int piece_code(const std::string& name) {
    const char* names[] = {"kick", "snare", "closed hi-hat", "open hi-hat", "pedal hi-hat",
                           "ride", "crash", "low tom",       "mid tom",     "high tom"};
    for (int i = 0; i < 10; ++i)
        if (name == names[i]) return i;
    ADD_FAILURE() << "unknown piece " << name;
    return -1;
}

// An empty name counts as normal because an extra hit may carry no articulation word. No name maps
// to 3.
int articulation_code(const std::string& name) {
    if (name.empty() || name == "normal") return 0;
    if (name == "ghost") return 1;
    if (name == "accent") return 2;
    if (name == "side stick") return 4;
    if (name == "bell") return 5;
    ADD_FAILURE() << "unknown articulation " << name;
    return -1;
}

std::string trim(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// "pedal hi-hat at 8,  at 24": a piece named once plays at every following step.
std::vector<std::array<int, 3>> expand_extra_hits(const std::string& cell) {
    std::vector<std::array<int, 3>> out;
    if (cell == "—") return out;
    // Carried from part to part, so that a part starting with "at " reuses the last named piece.
    // It stays -1 if the cell names no piece first, and no recipe hit should equal that.
    int piece = -1;
    for (const auto& part : split(cell, ',')) {
        const std::string text = trim(part);
        // Index of the "a" of "at ". For "pedal hi-hat at 8" the search finds 12, so this is 13:
        // the text before it trims to the piece name, and the text from 16 on is "8".
        const auto at = text.starts_with("at ") ? 0 : text.find(" at ") + 1;
        if (at > 0) piece = piece_code(trim(text.substr(0, at)));
        const std::string rest = text.substr(at + 3);
        const auto space = rest.find(' ');
        const int step = std::stoi(rest.substr(0, space));
        // Everything after the first space is kept, so a two-word articulation such as "side
        // stick" survives whole.
        const std::string art = space == std::string::npos ? "" : trim(rest.substr(space));
        out.push_back({piece, step, articulation_code(art)});
    }
    return out;
}

// As with the pieces, the list position must equal the numeric value of the technique enum:
// "PalmMute" is 2.
int technique_code(const std::string& name) {
    const char* names[] = {"Finger", "Pick", "PalmMute", "Slap", "Pop", "Ghost", "Legato", "Sustain"};
    for (int i = 0; i < 8; ++i)
        if (name == names[i]) return i;
    ADD_FAILURE() << "unknown technique " << name;
    return -1;
}

// Widens the bytes to int so that they compare with the parsed lists and print as numbers on a
// mismatch.
Steps as_steps(std::span<const std::uint8_t> steps) { return Steps(steps.begin(), steps.end()); }

TEST(CatalogRecipe, EveryRowMatchesTheTranscribedTable) {
    std::ifstream in(std::string(TESSALY_SOURCE_DIR) +
                     "/arranger-core/generate/tests/data/catalog_recipes.tsv");
    ASSERT_TRUE(in.good());
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto cells = split(line, '\t');
        ASSERT_EQ(cells.size(), 15u) << line;
        const int index = std::stoi(cells[0]);
        // Rows must run from 0 without gaps or repeats, because the index is cast straight to a
        // style and the final row count relies on it.
        ASSERT_EQ(index, rows);
        SCOPED_TRACE(cells[1]);
        const auto s = static_cast<BuiltinStyle>(index);
        // The names resolve through the catalogue; index 30 is spelt "contemporary_rnb" here.
        if (index != 30) {
            EXPECT_EQ(style::builtin_style_serialised_name(s), cells[1]);
        }
        const CatalogRecipe r = catalog_recipe_for_style(s);
        EXPECT_EQ(as_steps(r.bass_steps), expand_steps(cells[2]));
        EXPECT_EQ(as_steps(r.kick_steps), expand_steps(cells[3]));
        EXPECT_EQ(as_steps(r.snare_steps), expand_steps(cells[4]));
        EXPECT_EQ(as_steps(r.time_steps), expand_steps(cells[5]));
        EXPECT_EQ(static_cast<int>(r.time_piece), piece_code(cells[6]));
        std::vector<std::array<int, 3>> extras;
        for (const auto& h : r.extra_hits)
            extras.push_back({static_cast<int>(h.piece), h.step, h.articulation});
        // Vectors compare element by element, so the extra hits must also be in the order in which
        // the cell lists them.
        EXPECT_EQ(extras, expand_extra_hits(cells[7]));
        EXPECT_EQ(r.bass_gate_percent, std::stoi(cells[8]));
        EXPECT_EQ(r.pattern_bars, std::stoi(cells[9]));
        EXPECT_EQ(static_cast<int>(r.bass_technique), technique_code(cells[10]));
        EXPECT_EQ(r.snare_articulation, articulation_code(cells[11]));
        EXPECT_EQ(r.bass_figure, std::stoi(cells[12]));
        // Only the exact word "yes" reads as true; a misspelling counts as false and shows up only
        // where the recipe says true.
        EXPECT_EQ(r.soft_kit, cells[13] == "yes");
        EXPECT_EQ(r.bass_on_chord_changes, cells[14] == "yes");
        ++rows;
    }
    // Catches a table cut short, which the loop alone would accept.
    EXPECT_EQ(rows, 54);
}

TEST(CatalogRecipe, TableKeepsItsInvariants) {
    // These sets are compared for equality of membership, so a style missing from a set fails just
    // as a style wrongly listed does.
    const std::set<BuiltinStyle> two_bar{BuiltinStyle::ProgressiveMetal, BuiltinStyle::Bebop,
                                         BuiltinStyle::LatinJazz, BuiltinStyle::BossaNova,
                                         BuiltinStyle::Salsa};
    const std::set<BuiltinStyle> soft{BuiltinStyle::Bluegrass, BuiltinStyle::Classical,
                                      BuiltinStyle::Orchestral, BuiltinStyle::Cinematic,
                                      BuiltinStyle::Ambient, BuiltinStyle::World};
    const std::set<BuiltinStyle> no_chord_bass{BuiltinStyle::House, BuiltinStyle::Trance,
                                               BuiltinStyle::Reggae, BuiltinStyle::Salsa};
    for (BuiltinStyle s : style::all_builtin_styles()) {
        SCOPED_TRACE(static_cast<int>(s));
        const CatalogRecipe r = catalog_recipe_for_style(s);
        // A one-bar pattern may use steps 0 to 31 and a two-bar pattern steps 0 to 63.
        const unsigned limit = 32u * r.pattern_bars;
        for (auto list : {r.bass_steps, r.kick_steps, r.snare_steps, r.time_steps}) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                EXPECT_LT(list[i], limit);
                if (i > 0) {
                    // Strictly rising, so a step cannot occur twice in one list.
                    EXPECT_LT(list[i - 1], list[i]);
                }
            }
        }
        for (const auto& h : r.extra_hits) EXPECT_LT(h.step, limit);
        EXPECT_EQ(r.pattern_bars == 2, two_bar.contains(s));
        EXPECT_EQ(r.soft_kit, soft.contains(s));
        EXPECT_EQ(!r.bass_on_chord_changes, no_chord_bass.contains(s));
        EXPECT_GE(r.bass_gate_percent, 46);
        EXPECT_LE(r.bass_gate_percent, 100);
    }
    // Valid indices are 0 to 53, so 54 is the first value past the end.
    EXPECT_THROW(catalog_recipe_for_style(static_cast<BuiltinStyle>(54)), support::InternalError);
}

// The draw written out as the pickers describe it: the finaliser steps, then the XOR form.
double unit_by_xor_form(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    // Since x >> 42 equals (x >> 31) >> 11, this is the top 53 bits of x ^ (x >> 31). Dividing by
    // 2^53 gives a value from 0 up to but not including 1, with no rounding.
    return static_cast<double>((x >> 11) ^ (x >> 42)) / 9007199254740992.0;
}

TEST(CatalogDraws, XorFormEqualsTheSharedHashOverRandomWords) {
    std::mt19937_64 words(2024);
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t z = words();
        // Exact equality is right for these doubles, as 53-bit integers divided by a power of two
        // are represented exactly.
        ASSERT_EQ(unit_by_xor_form(z), rhythm::seeded_unit(z, 0, 0));
    }
    EXPECT_EQ(kPhraseSalt, 0x28242920800000ull);
}

TEST(CallAnswerCells, VariantOneStaysInsideItsHalves) {
    std::mt19937_64 seeds(7);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t seed = seeds();
        for (std::uint8_t variant : {0, 1}) {
            const CallAnswer cells = call_answer_cells(seed, i, variant);
            // Variant 1 raises both lower bounds by two: calls go from 3..15 to 5..15 and answers
            // from 19..31 to 21..31, while the upper bounds stay.
            EXPECT_GE(cells.call, 3 + 2 * variant);
            EXPECT_LE(cells.call, 15);
            EXPECT_GE(cells.answer, 19 + 2 * variant);
            EXPECT_LE(cells.answer, 31);
        }
    }
    // Independently drawn: the call index from "CALL" << 23 on the seed and bar.
    const std::uint64_t seed = 99;
    const std::uint64_t c = seed ^ (5 * 0x9E3779B97F4A7C15ULL) ^ (0x43414C4CULL << 23);
    const int cells[] = {3, 5, 7, 10, 13, 15};
    // The draw is scaled to six cells and truncated: 0.5 gives index 3, which is cell 10. The min
    // keeps the index inside the list.
    EXPECT_EQ(call_answer_cells(seed, 5, 0).call, cells[std::min(int(6 * unit_by_xor_form(c)), 5)]);
}

TEST(CallAnswerSteps, HipHopListsOrderByteAndCoolJazzSwap) {
    const auto hip_hop = static_cast<std::uint8_t>(BuiltinStyle::ModernHipHop);
    const auto cool = static_cast<std::uint8_t>(BuiltinStyle::CoolJazz);
    const auto funk = static_cast<std::uint8_t>(BuiltinStyle::Funk);
    std::set<int> calls, answers, other;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        // Order 1 is used here because it leaves these two styles unswapped, so calls gather in
        // the first bar half and answers in the second.
        const CallAnswer p = call_answer_steps(hip_hop, seed, seed, seed % 2, 1);
        calls.insert(p.call);
        answers.insert(p.answer);
        const CallAnswer f = call_answer_steps(funk, seed, seed, seed % 2, 1);
        other.insert(f.call);
        other.insert(f.answer);
        // Order 0 swaps for every style but cool_jazz, which swaps unless the order is 2.
        const CallAnswer f0 = call_answer_steps(funk, seed, seed, 0, 0);
        const CallAnswer f2 = call_answer_steps(funk, seed, seed, 0, 2);
        EXPECT_EQ(f0, (CallAnswer{f2.answer, f2.call}));
        const CallAnswer j1 = call_answer_steps(cool, seed, seed, 0, 1);
        const CallAnswer j2 = call_answer_steps(cool, seed, seed, 0, 2);
        EXPECT_EQ(j1, (CallAnswer{j2.answer, j2.call}));
        EXPECT_LT(j2.call, j2.answer);
    }
    // Equality of sets demands that each listed step turns up within the 400 seeds, as well as
    // that no other step does.
    EXPECT_EQ(calls, (std::set<int>{2, 4, 6, 8, 10, 14}));
    EXPECT_EQ(answers, (std::set<int>{18, 22, 24, 26, 30}));
    // Calls and answers share this set: 20, 24 and 28 are 4, 8 and 12 moved on by 16 steps.
    EXPECT_EQ(other, (std::set<int>{4, 8, 12, 20, 24, 28}));
}

}  // namespace
}  // namespace arranger
