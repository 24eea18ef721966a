/*
 * Turns a guitar setup and a bar number into the cells of a one-bar strum figure, and turns a
 * single stroke into the strings it hits on a voicing. For the figure, an authored row for the
 * style is tried first, then a seeded draw picks between the catalogue row and a generated figure
 * whose tables are looked up by phrasing vocabulary. For the strings, the sounding strings are
 * listed from low index to high and the stroke's kind selects among them. The remaining functions
 * judge whether a stroke may ring on and whether a set of struck strings belongs to the figure.
 * Nothing is stored between calls, so equal inputs lead to the same bar.
 */
#include "arranger/strum/figures.hpp"

#include <algorithm>
#include <array>

#include "arranger/strum/catalog_cells.hpp"
#include "arranger/strum/figure_tables.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "cell_row.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

constexpr std::uint64_t kVariantSalt = 0x23ab19a8000000ULL;

// Vocabulary by strum choice 0..=26.
constexpr std::array<std::uint8_t, 27> kVocabularyOfChoice{
    0, 0, 2, 3, 4, 1, 5, 6, 14, 8, 5, 8, 11, 14, 9, 9, 10, 11, 11, 4, 14, 13, 6, 7, 12, 14, 6,
};

// The authored one-bar figures.
constexpr CellRow kModernPopEven = {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 1, 1, 2, 0, 6}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 0, 0, 12}};
// In each cell the last number is the slot, the place where figure_cells puts c.slot. Slots rise
// through a row and stay within 0..15.
constexpr CellRow kPopRockEven = {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 2, 0, 2}, {0, 1, 1, 0, 0, 4}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 8}, {0, 1, 1, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr CellRow kClassicRockEven = {{0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 4}, {0, 0, 0, 2, 0, 6}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 14}};
constexpr CellRow kClassicRockOdd = {{0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 4}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 2, 0, 12}};
constexpr CellRow kFunkEven = {{1, 1, 1, 1, 0, 2}, {0, 0, 0, 2, 0, 3}, {1, 0, 0, 1, 0, 5}, {0, 1, 1, 2, 0, 7}, {1, 1, 1, 1, 0, 10}, {0, 0, 0, 2, 0, 13}, {1, 0, 0, 1, 0, 15}};
constexpr CellRow kSwingEven = {{0, 0, 0, 2, 0, 0}, {0, 1, 1, 2, 0, 4}, {0, 0, 0, 2, 0, 8}, {0, 1, 1, 2, 0, 12}};
constexpr CellRow kCoolJazzEven = {{0, 1, 1, 2, 0, 2}, {0, 0, 0, 2, 0, 8}, {1, 0, 0, 1, 0, 14}};
constexpr CellRow kHouseEven = {{0, 1, 1, 2, 0, 2}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 2, 0, 10}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 2, 0, 14}};
constexpr CellRow kCountryEven = {{0, 1, 1, 3, 0, 0}, {0, 1, 1, 2, 0, 4}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 4, 0, 8}, {0, 1, 1, 0, 0, 12}, {1, 0, 0, 1, 0, 14}};
constexpr CellRow kReggaeEvery = {{1, 1, 1, 1, 0, 2}, {0, 1, 1, 2, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 2, 0, 14}};
constexpr CellRow kSkaEvery = {{1, 1, 1, 1, 0, 2}, {0, 1, 1, 0, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 0, 0, 14}};
constexpr CellRow kSalsaOdd = {{0, 1, 1, 2, 0, 2}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 2, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 2, 0, 14}};

bool bit(std::uint8_t byte, int index) { return (byte >> index) & 1; }

// 0, 1 or 2: the four-bar hash plus the bar's parity, so neighbouring bars differ.
std::uint64_t seeded_variant(const GuitarSetup& setup, std::uint64_t bar_index) {
    // Dividing by 4 gives bars 0 to 3 one shared draw. With u = 0.5 the product 1.5 truncates to
    // 1, so the four bars get 1, 2, 1, 2; with u = 0.8 they get 2, 0, 2, 0. The alternation holds
    // inside a block of four, and the next block draws afresh.
    const double u = rhythm::seeded_unit(setup.input.seed, bar_index / 4, kVariantSalt);
    return (bar_index % 2 + static_cast<std::uint64_t>(u * 3.0)) % 3;
}

std::vector<StrokeCell> cells_of(const CellRow& row) {
    const auto view = row.view();
    return {view.begin(), view.end()};
}

}  // namespace

// A listed style decides the vocabulary and strum_choice is then not even looked at; other styles,
// or no style, fall through to the table. Vocabulary 15 can be reached through a style alone,
// because the table stops at 14.
std::uint8_t phrasing_vocabulary(const GuitarSetup& setup) {
    if (const auto style = setup.manifest.engine.catalog_recipe) {
        switch (*style) {
            case BuiltinStyle::Ballad: return 12;
            case BuiltinStyle::GarageRock: return 9;
            case BuiltinStyle::BluesRock: return 2;
            case BuiltinStyle::Soul:
            case BuiltinStyle::Motown:
            case BuiltinStyle::ContemporaryRnB:
            case BuiltinStyle::NeoSoul: return 15;
            case BuiltinStyle::Americana:
            case BuiltinStyle::FolkRock: return 1;
            case BuiltinStyle::DrumAndBass: return 8;
            default: break;
        }
    }
    // Choice 27 would read past the table, so it is refused here. The test sits after the switch
    // because the styles above never index the table.
    support::require_invariant(setup.strum_choice < kVocabularyOfChoice.size(),
                               "strum choice must be 0..=26");
    return kVocabularyOfChoice[setup.strum_choice];
}

std::vector<StrokeCell> figure_cells(const GuitarSetup& setup, std::uint8_t variant,
                                     std::uint8_t form) {
    const std::uint8_t v = phrasing_vocabulary(setup);
    std::vector<StrokeCell> cells;
    // Bit 0 of the playing mode selects the pair tables, whose cells carry a code and a slot but
    // no third value, so the missing fields are derived from the slot.
    if (bit(setup.input.playing_mode, 0)) {
        for (const PairFigureCell& c : pair_figure_cells(v, variant, form)) {
            // Slots 0 and 8 are anchors, and the flag fills two fields. The first field comes from
            // bit 1 of the slot: slot 8 gives 0 with anchor 1, slot 10 gives 1 with anchor 0.
            const std::uint8_t anchor = c.slot % 8 == 0;
            cells.push_back({static_cast<std::uint8_t>((c.slot >> 1) & 1), anchor, anchor,
                             static_cast<std::uint8_t>(c.code == 6 ? 4 : 3), c.code, c.slot});
        }
        return cells;
    }
    for (const TripleFigureCell& c : triple_figure_cells(v, variant, form)) {
        const bool offbeat_vocabulary = v == 3 || v == 5;
        // Vocabularies 3 and 5 anchor on slots 2, 6, 10 and 14. The others anchor on 0 and 8, and
        // form 1 adds slot 4, so the same table cell can be an anchor in one form and not in the
        // other.
        const std::uint8_t anchor = offbeat_vocabulary
                                        ? c.slot % 4 == 2
                                        : (c.slot % 8 == 0 || (c.slot == 4 && form == 1));
        cells.push_back({static_cast<std::uint8_t>(c.code == 1), anchor, anchor, c.code, c.third,
                         c.slot});
    }
    return cells;
}

// A draw of 0 is folded into variant 1 here, so this path yields a form 1 figure for each bar and
// never the catalogue row.
std::vector<StrokeCell> bar_figure_cells(const GuitarSetup& setup, std::uint64_t bar_index) {
    return figure_cells(setup, seeded_variant(setup, bar_index) == 2 ? 2 : 1, 1);
}

// Falls back in a fixed order: the authored override, then the catalogue row on a draw of 0, then
// the generated variant 1 or 2 in form 0. The draw is skipped when an override exists.
std::vector<StrokeCell> bar_figure_cells_or_default(const GuitarSetup& setup,
                                                    std::uint64_t bar_index) {
    if (auto authored = authored_figure_override(setup, bar_index)) return std::move(*authored);
    const std::uint64_t c = seeded_variant(setup, bar_index);
    if (c == 0) return catalog_stroke_cells(setup);
    return figure_cells(setup, static_cast<std::uint8_t>(c), 0);
}

// An empty result means the style has no say for this bar and the caller should go on to its
// seeded choice. It is not an error.
std::optional<std::vector<StrokeCell>> authored_figure_override(const GuitarSetup& setup,
                                                                std::uint64_t bar_index) {
    const std::uint8_t mode = setup.input.playing_mode;
    const auto style = setup.manifest.engine.catalog_recipe;
    // Bits 1 and 2 must both be set, as in modes 6 and 7, and a style must be known.
    if (!bit(mode, 1) || !bit(mode, 2) || !style) return std::nullopt;
    const bool even = bar_index % 2 == 0;
    // With bit 0 set no authored row is used: even bars take the catalogue row, while odd bars and
    // the five styles listed below are left to the seeded choice.
    if (bit(mode, 0)) {
        if (!even) return std::nullopt;
        switch (*style) {
            case BuiltinStyle::Ballad:
            case BuiltinStyle::Folk:
            case BuiltinStyle::Classical:
            case BuiltinStyle::Orchestral:
            case BuiltinStyle::Ambient: return std::nullopt;
            default: return catalog_stroke_cells(setup);
        }
    }
    // These four styles also define their odd bars, so they have to be handled before the test
    // that sends odd bars away.
    switch (*style) {
        case BuiltinStyle::Reggae: return cells_of(kReggaeEvery);
        case BuiltinStyle::Ska: return cells_of(kSkaEvery);
        case BuiltinStyle::ClassicRock: return cells_of(even ? kClassicRockEven : kClassicRockOdd);
        case BuiltinStyle::Salsa: return even ? catalog_stroke_cells(setup) : cells_of(kSalsaOdd);
        default: break;
    }
    if (!even) return std::nullopt;
    switch (*style) {
        case BuiltinStyle::ModernPop: return cells_of(kModernPopEven);
        case BuiltinStyle::PopRock: return cells_of(kPopRockEven);
        case BuiltinStyle::Funk: return cells_of(kFunkEven);
        case BuiltinStyle::Swing: return cells_of(kSwingEven);
        case BuiltinStyle::CoolJazz: return cells_of(kCoolJazzEven);
        case BuiltinStyle::House: return cells_of(kHouseEven);
        case BuiltinStyle::Country: return cells_of(kCountryEven);
        default: return catalog_stroke_cells(setup);
    }
}

// Decides whether a stroke may sound up to its deadline instead of being cut by a gate length.
// Without bit 0 the answer is no; modes 1 and 3 ring for all strokes; other modes depend on the
// vocabulary, and the stroke itself matters for vocabularies 6 and 7 alone.
bool figure_lets_ring(const GuitarSetup& setup, const CatalogStroke& stroke) {
    const std::uint8_t mode = setup.input.playing_mode;
    if (!bit(mode, 0)) return false;
    if (mode == 1 || mode == 3) return true;
    const std::uint8_t v = phrasing_vocabulary(setup);
    if (v > 11) return true;
    switch (v) {
        case 3: case 4: case 5: case 9: case 10: case 11: return false;
        case 6: case 7:
            return stroke.kind == style::kStrokeAlternateBass ||
                   (stroke.kind == style::kStrokeSingleString && stroke.position == 0);
        default: return true;
    }
}

// The indexes come out in rising order. gesture_matches_figure depends on that when it takes the
// front as the lowest string and compares runs.
std::vector<std::uint8_t> sounding_string_indexes(const fret::SixStrings& frets) {
    std::vector<std::uint8_t> indexes;
    for (std::uint8_t i = 0; i < frets.size(); ++i) {
        if (frets[i].sounds()) indexes.push_back(i);
    }
    return indexes;
}

bool gesture_matches_figure(const GuitarSetup& setup, const GuitarVoicing& voicing,
                            std::span<const std::uint8_t> struck_strings) {
    const std::uint8_t mode = setup.input.playing_mode;
    // Bit 2 set and bit 3 clear is required, so among modes 0 to 15 just 4 to 7 can match. An
    // empty strike is refused before its first element is read.
    if (!bit(mode, 2) || bit(mode, 3) || struck_strings.empty()) return false;
    const auto sounding = sounding_string_indexes(voicing.frets);
    const auto sounds = [&](std::uint8_t s) {
        return std::find(sounding.begin(), sounding.end(), s) != sounding.end();
    };
    // Once this passes, the sounding list cannot be empty, which the front() and the search
    // further down rely on.
    if (!std::all_of(struck_strings.begin(), struck_strings.end(), sounds)) return false;
    if (bit(mode, 0)) return struck_strings.size() == 1;
    if (struck_strings.size() == 1) {
        switch (phrasing_vocabulary(setup)) {
            case 1: case 2: case 6: case 9: case 10: case 11: case 12: case 13: break;
            default: return false;
        }
        // A lone string must be a bass note: either the lowest sounding string or the one the
        // alternate-bass rule would choose. That rule picks one string, so the direction of the
        // temporary stroke has no effect.
        const std::uint8_t s = struck_strings[0];
        if (s == sounding.front()) return true;
        CatalogStroke bass;
        bass.kind = style::kStrokeAlternateBass;
        const auto strings = choose_stroke_strings(voicing, bass);
        return !strings.empty() && strings.front().string == s;
    }
    // Sorting a copy lets down and up strokes over the same strings match alike.
    std::vector<std::uint8_t> ascending(struck_strings.begin(), struck_strings.end());
    std::sort(ascending.begin(), ascending.end());
    const auto first = std::find(sounding.begin(), sounding.end(), ascending.front());
    // std::equal does not know where the second range ends, so this length test keeps it from
    // reading past the sounding list.
    if (static_cast<std::size_t>(sounding.end() - first) < ascending.size()) return false;
    // The strike must be an unbroken run of sounding strings, not of string numbers. With strings
    // 0, 2, 3 and 4 sounding, {2, 0} matches because string 1 is silent, while {0, 3} skips string
    // 2 and fails.
    return std::equal(ascending.begin(), ascending.end(), first);
}

std::vector<StringEntry> sounding_string_entries(const GuitarVoicing& voicing) {
    std::vector<StringEntry> sounding;
    for (std::uint8_t i = 0; i < voicing.frets.size(); ++i) {
        const auto& f = voicing.frets[i];
        if (f.sounds()) sounding.push_back({i, f.is_fretted() ? f.fret : std::uint8_t{0}});
    }
    // Callers index the result with count - 1 and front(), so an empty list must never leave here.
    support::require_invariant(!sounding.empty(), "a stroke needs a voicing with a sounding string");
    return sounding;
}

// Returns the strings in the order they are struck, so the front is the first string hit. The list
// can be empty in one case: an upper pair asked of a voicing with a single sounding string.
std::vector<StringEntry> choose_stroke_strings(const GuitarVoicing& voicing,
                                               const CatalogStroke& stroke) {
    const std::vector<StringEntry> sounding = sounding_string_entries(voicing);
    const std::size_t count = sounding.size();
    std::vector<StringEntry> chosen;
    switch (stroke.kind) {
        case style::kStrokeUpperPair:
            if (count >= 3) chosen = {sounding[count - 2], sounding[count - 1]};
            else if (count == 2) chosen = {sounding[1]};
            break;
        case style::kStrokeMiddlePair: {
            support::require_invariant(count >= 2, "a middle pair needs two sounding strings");
            // Centres the pair and leans low when the count is odd: six strings give i = 2, five
            // give i = 1, and two give i = 0.
            const std::size_t i = (count - 2) / 2;
            chosen = {sounding[i], sounding[i + 1]};
            break;
        }
        case style::kStrokeSingleString:
            // Scales positions 0..5 onto the sounding strings, rounding down: position 3 of four
            // strings is 9 / 5 = 1. A position above 5 would run past the end once two or more
            // strings sound.
            chosen = {sounding[std::size_t{stroke.position} * (count - 1) / 5]};
            break;
        case style::kStrokeAlternateBass: {
            const auto pitch_of = [&](const StringEntry& e) {
                const auto pitch = voicing.pitches[e.string];
                support::require_invariant(pitch.has_value(), "a sounding string needs a pitch");
                return static_cast<int>(*pitch);
            };
            const int low = pitch_of(sounding.front());
            chosen = {sounding.front()};
            for (std::size_t i = 1; i < count; ++i) {
                const int pitch = pitch_of(sounding[i]);
                // Octaves are folded away, so 7 and 19 semitones above the low string both count
                // as a fifth. The pitch > low test keeps out a unison, whose interval is also 0.
                // If no string qualifies, the low string stays chosen.
                const int interval = (pitch - low) % 12;
                if (pitch > low && (interval == 0 || interval == 7)) {
                    chosen = {sounding[i]};
                    break;
                }
            }
            break;
        }
        default: chosen = sounding; break;
    }
    // The cases above build the list from low index to high, so direction 1 has to be turned round
    // at the end.
    if (stroke.direction == 1) std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace arranger
