/*
 * Chooses the stroke cells a guitar part repeats and adapts them to the playing mode. A built-in
 * style, where the manifest names one, supplies its own strum row; otherwise the strum pattern
 * number borrows the row of a built-in style. catalog_stroke_cells reshapes the whole list once,
 * and map_cell_articulation later translates the kind and position of a single stroke, so both
 * must agree on what a mode class means. With no playing mode set, both hand back what they were
 * given.
 */
#include "arranger/strum/catalog_cells.hpp"

#include <array>

#include "arranger/style/builtin_styles.hpp"
#include "cell_row.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

// Holds at most 12 positions: kCycles is constexpr, so a longer list would index past the array
// during constant evaluation and fail to compile. An empty list must not be added, because
// catalog_stroke_cells takes the cell index modulo count.
struct Cycle {
    std::array<std::uint8_t, 12> positions{};
    std::uint8_t count = 0;
    constexpr Cycle(std::initializer_list<std::uint8_t> list) {
        for (std::uint8_t p : list) positions[count++] = p;
    }
};

// Arpeggio rows of playing mode 1; the last serves every pattern the others do not list.
constexpr std::array<CellRow, 5> kArpeggioRows{{
    {{0, 1, 1, 3, 0, 2}, {0, 0, 0, 3, 2, 4}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 3, 3, 10}, {0, 0, 0, 3, 4, 12}, {0, 0, 0, 3, 1, 14}},  // patterns 3, 4, 6, 10, 19
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 2}, {0, 0, 0, 3, 5, 4}, {0, 0, 0, 3, 1, 6}, {0, 1, 1, 3, 4, 8}, {0, 0, 0, 3, 2, 10}, {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}},  // patterns 5, 21
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 2, 3}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 4, 11}, {0, 0, 0, 3, 1, 14}},  // patterns 7, 22, 23, 26
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 1, 2}, {0, 0, 0, 3, 2, 4}, {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 4, 10}, {0, 0, 0, 3, 5, 12}},  // patterns 8, 13, 25
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 2, 2}, {0, 0, 0, 3, 3, 4}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 3, 4, 8}, {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 2, 12}, {0, 0, 0, 3, 1, 14}},  // patterns 9, 11, 12, 14, 15, 16, 17, 18, 20, 24 and any other
}};
// Maps a strum pattern to an index in kArpeggioRows: entry 21 holds 1, so pattern 21 plays the
// second row. Reordering the rows means renumbering this table.
constexpr std::array<std::uint8_t, 27> kArpeggioRowOfPattern{4, 4, 4, 0, 0, 1, 0, 2, 3, 4, 0, 4, 4, 3, 4, 4, 4, 4, 4, 0, 4, 1, 2, 2, 4, 3, 2};
// Position cycles of the single-string modes; shared cycles are stored once.
constexpr std::array<Cycle, 41> kCycles{{
    {0, 3, 2, 1, 5, 3},  // 0
    {0, 2, 4, 1, 3, 5},  // 1
    {0, 5, 3, 5, 0, 3, 5, 3, 0, 3, 5},  // 2
    {0, 2, 4, 3, 5},  // 3
    {0, 2, 4, 5},  // 4
    {0, 2, 4, 3},  // 5
    {0, 4, 2, 5},  // 6
    {0, 3, 5, 2},  // 7
    {0, 0, 3, 1, 0, 4},  // 8
    {0, 2, 4, 5, 1, 2, 4, 5},  // 9
    {0, 1, 3, 0, 4, 5},  // 10
    {0, 0, 3, 0, 0, 4, 1, 1, 3, 1, 1, 5},  // 11
    {0, 2, 4, 1, 3, 5, 0, 2, 4, 1, 3, 5},  // 12
    {0, 0, 3, 1, 4, 2},  // 13
    {0, 3, 2, 0, 5, 4},  // 14
    {0, 2, 5, 1, 3, 4},  // 15
    {0, 3, 5, 1, 2, 4},  // 16
    {0, 2, 5, 1, 3, 0},  // 17
    {0, 4},  // 18
    {0, 3, 1, 5},  // 19
    {0, 3, 2, 5},  // 20
    {0, 3, 1, 5, 2},  // 21
    {0, 2, 5},  // 22
    {0, 2, 5, 3, 4},  // 23
    {0, 3, 4, 5},  // 24
    {0, 4, 2},  // 25
    {0, 5, 3},  // 26
    {0, 2, 4, 2},  // 27
    {0, 2, 3, 5, 1, 3, 4, 5},  // 28
    {0, 3, 5, 2, 1, 4},  // 29
    {0, 3, 5},  // 30
    {0, 5, 3, 5, 1, 3, 4, 5},  // 31
    {0, 3, 5, 0, 3, 5, 1, 4},  // 32
    {0, 5, 2, 4},  // 33
    {0, 5, 3, 4},  // 34
    {0, 3, 5, 1, 4, 2},  // 35
    {0, 3, 5, 2, 4},  // 36
    {0, 3, 4, 1, 2, 5},  // 37
    {0, 2, 3, 5, 1, 2, 3, 5},  // 38
    {0, 5},  // 39
    {0, 2, 4, 3, 1, 5},  // 40
}};
// By BuiltinStyle; no cycle listed for: none
constexpr std::array<std::uint8_t, 54> kCycleOfStyle{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 6, 19, 20, 21, 22, 23, 24, 1, 25, 19, 26, 4, 7, 4, 27, 28, 29, 30, 31, 3, 19, 32, 33, 4, 34, 6, 15, 35, 36, 37, 38, 18, 39, 30, 1};
// Used in place of kCycleOfStyle when the manifest has no catalog recipe. Patterns 3 and 4 both
// hold 20, so they share the cycle 0, 3, 2, 5.
constexpr std::array<std::uint8_t, 27> kCycleOfPattern{40, 40, 16, 20, 20, 19, 34, 15, 30, 31, 34, 27, 29, 30, 9, 9, 11, 15, 15, 20, 19, 32, 15, 15, 38, 30, 15};

// The style whose strum row each strum pattern plays.
constexpr std::array<BuiltinStyle, 27> kStyleOfPattern{
    BuiltinStyle::ModernPop,   BuiltinStyle::ClassicRock,      BuiltinStyle::TraditionalBlues,
    BuiltinStyle::Funk,        BuiltinStyle::Swing,            BuiltinStyle::Country,
    BuiltinStyle::Reggae,      BuiltinStyle::BossaNova,        BuiltinStyle::Cinematic,
    BuiltinStyle::SynthPop,    BuiltinStyle::Reggae,           BuiltinStyle::Techno,
    BuiltinStyle::DrumAndBass, BuiltinStyle::Ambient,          BuiltinStyle::HardRock,
    BuiltinStyle::Punk,        BuiltinStyle::HeavyMetal,       BuiltinStyle::GrooveMetal,
    BuiltinStyle::ProgressiveMetal, BuiltinStyle::Bebop,       BuiltinStyle::Trap,
    BuiltinStyle::Bluegrass,   BuiltinStyle::Samba,            BuiltinStyle::Salsa,
    BuiltinStyle::Classical,   BuiltinStyle::Orchestral,       BuiltinStyle::World,
};

// An empty optional equals none of the three styles, so a manifest without a catalog recipe
// answers false.
bool is_folk_bass_style(std::optional<BuiltinStyle> style) {
    return style == BuiltinStyle::Folk || style == BuiltinStyle::Americana ||
           style == BuiltinStyle::FolkRock;
}

// Patterns and styles whose low single-string cells stay a bass note in the layered modes.
bool keeps_bass_note(const GuitarSetup& setup) {
    // The pattern number alone is enough here, whatever the style is.
    switch (setup.strum_choice) {
        case 2: case 5: case 7: case 14: case 16: case 17: case 18: case 26: return true;
        default: break;
    }
    // In the style table of families.cpp these three have pattern 1, which classic rock has too,
    // so the switch above cannot single them out and they are tested by name.
    const auto style = setup.manifest.engine.catalog_recipe;
    return style == BuiltinStyle::GarageRock || style == BuiltinStyle::BluesRock ||
           style == BuiltinStyle::FolkRock;
}

std::span<const StrokeCell> base_cells(const GuitarSetup& setup) {
    // A catalog recipe takes precedence, and strum_choice is then neither read nor range-checked
    // here.
    if (const auto style = setup.manifest.engine.catalog_recipe) {
        return style::builtin_style_strum_steps(*style);
    }
    return custom_pattern_cells(setup.strum_choice);
}

const Cycle& position_cycle(const GuitarSetup& setup) {
    // Must prefer the style over the pattern just as base_cells does, or the positions would come
    // from a different source than the rhythm they are laid on.
    if (const auto style = setup.manifest.engine.catalog_recipe) {
        return kCycles[kCycleOfStyle[static_cast<std::size_t>(*style)]];
    }
    // Only this branch needs the check, since the style branch never indexes with strum_choice.
    support::require_invariant(setup.strum_choice < kCycleOfPattern.size(),
                               "strum pattern must be 0..=26");
    return kCycles[kCycleOfPattern[setup.strum_choice]];
}

}  // namespace

std::optional<std::uint8_t> playing_mode_of(const GuitarSetup& setup) {
    // kNoPlayingMode and every value above it count as no mode, so callers test the optional
    // instead of comparing numbers.
    if (setup.input.playing_mode >= kNoPlayingMode) return std::nullopt;
    return setup.input.playing_mode;
}

// Modes 6 and 7 share the cell rules of 4 and 5. The folding keeps a mode even or odd, so the
// single-string classes 1, 3 and 5 correspond exactly to the odd modes that Settings::odd picks
// out in catalog_strokes.cpp.
std::uint8_t playing_mode_class(std::uint8_t mode) {
    if (mode == 6) return 4;
    if (mode == 7) return 5;
    return mode;
}

std::span<const StrokeCell> custom_pattern_cells(std::uint8_t pattern) {
    support::require_invariant(pattern < kStyleOfPattern.size(), "strum pattern must be 0..=26");
    return style::builtin_style_strum_steps(kStyleOfPattern[pattern]);
}

// The result depends on the mode class: class 1 replaces the rhythm, classes 2 and 4 may alter one
// slot, classes 3 and 5 keep the rhythm but rewrite kind and position, and class 0 keeps the
// authored cells.
std::vector<StrokeCell> catalog_stroke_cells(const GuitarSetup& setup) {
    const auto base = base_cells(setup);
    const auto mode = playing_mode_of(setup);
    if (!mode) return {base.begin(), base.end()};
    const std::uint8_t mode_class = playing_mode_class(*mode);
    if (mode_class == 1) {
        // Arpeggio rows are picked by pattern even when a catalog style is set, and with a style
        // nothing has checked strum_choice yet. The clamp keeps the lookup in range: a choice of
        // 40 reads entry 26, which is row 2.
        const std::size_t pattern = setup.strum_choice < kArpeggioRowOfPattern.size()
                                        ? setup.strum_choice : kArpeggioRowOfPattern.size() - 1;
        const auto row = kArpeggioRows[kArpeggioRowOfPattern[pattern]].view();
        return {row.begin(), row.end()};
    }
    std::vector<StrokeCell> cells(base.begin(), base.end());
    if (mode_class == 2 || mode_class == 4) {
        // For Folk and Americana the bass note written here survives map_cell_articulation only
        // when strum_choice is one that keeps_bass_note lists, such as 5; FolkRock is listed there
        // by name.
        if (is_folk_bass_style(setup.manifest.engine.catalog_recipe)) {
            for (StrokeCell& cell : cells) {
                if (cell.slot != 8) continue;  // beat 3, on the beat
                cell.kind = style::kStrokeSingleString;
                cell.position = 0;
            }
        }
    } else if (mode_class == 3 || mode_class == 5) {
        const Cycle& cycle = position_cycle(setup);
        // Positions follow the order of cells in the list, not their slots. With cycle 18, which
        // is 0, 4, five cells get 0, 4, 0, 4, 0 however far apart they fall.
        for (std::size_t n = 0; n < cells.size(); ++n) {
            cells[n].kind = style::kStrokeSingleString;
            cells[n].position = cycle.positions[n % cycle.count];
        }
    }
    return cells;
}

// Classes 1, 3 and 5 turn strums into single strings, while classes 0, 2 and 4 turn single strings
// into strums. The kinds that already suit the class pass through unchanged.
CellArticulation map_cell_articulation(const GuitarSetup& setup, std::uint8_t kind,
                                       std::uint8_t position) {
    const auto mode = playing_mode_of(setup);
    if (!mode) return {kind, position};
    const std::uint8_t c = playing_mode_class(*mode);
    const bool single_string_class = c == 1 || c == 3 || c == 5;
    switch (kind) {
        case 0: return single_string_class ? CellArticulation{3, 0} : CellArticulation{kind, position};
        case 1: return single_string_class ? CellArticulation{3, 5} : CellArticulation{kind, position};
        // Kind 2 becomes a single string in class 5 alone; classes 1 and 3 keep it as it is.
        case 2: return c == 5 ? CellArticulation{3, 2} : CellArticulation{kind, position};
        case 3:
            if (single_string_class) return {kind, position};
            // The position is kept and decides the strum kind: in class 2, position 4 gives kind 1
            // and position 2 gives kind 0.
            if (position > 0) return {static_cast<std::uint8_t>(position > 2 ? 1 : 0), position};
            // Position 0 is the bass note. Class 0 always widens it to kind 0, and the layered
            // classes 2 and 4 do so unless keeps_bass_note holds it back.
            if (c == 0) return {0, 0};
            return keeps_bass_note(setup) ? CellArticulation{3, 0} : CellArticulation{0, 0};
        default: return {kind, position};
    }
}

}  // namespace arranger
