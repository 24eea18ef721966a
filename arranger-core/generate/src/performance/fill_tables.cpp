// The fill templates, row for row as the fill tables list them.
#include <array>

#include "arranger/accompaniment/performance/fills.hpp"
#include "arranger/groove/clocking.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using S = style::BuiltinStyle;

// The three helpers differ only in the trailing flags, accent first and ghost second; no table
// entry sets both.
constexpr FillHit hit(float level, P piece) { return {level, piece, false, false}; }
constexpr FillHit acc(float level, P piece) { return {level, piece, true, false}; }
constexpr FillHit gh(float level, P piece) { return {level, piece, false, true}; }

constexpr P kSnare = P::Snare;
constexpr P kClosed = P::ClosedHiHat;
constexpr P kOpen = P::OpenHiHat;
constexpr P kHigh = P::HighTom;
constexpr P kMid = P::MidTom;
constexpr P kLow = P::LowTom;

// Indexed by the FillGroup value and then by the drawn variant, so the rows must keep the order of
// the enumerators. Each template holds four hits in playing order and ends on its only accent.
// When build_fill wants fewer hits it drops them from the front, so the closing accent stays.
// Levels are relative here and are scaled by groove and intensity before they become velocities.
constexpr std::array<std::array<FillTemplate, 4>, kFillGroupCount> kCatalogFills{{
    {{  // soul and funk
        {gh(0.22f, kSnare), hit(0.4f, kClosed), gh(0.28f, kSnare), acc(0.78f, kSnare)},
        {hit(0.42f, kClosed), gh(0.24f, kSnare), hit(0.52f, kSnare), acc(0.62f, kOpen)},
        {gh(0.24f, kSnare), gh(0.28f, kSnare), hit(0.46f, kClosed), acc(0.8f, kSnare)},
        {hit(0.54f, kSnare), gh(0.2f, kSnare), hit(0.5f, kMid), acc(0.76f, kSnare)},
    }},
    {{  // jazz
        {gh(0.2f, kSnare), hit(0.4f, kSnare), hit(0.44f, kHigh), acc(0.62f, kSnare)},
        {gh(0.22f, kSnare), hit(0.38f, kHigh), hit(0.44f, kMid), acc(0.58f, kLow)},
        {hit(0.38f, kHigh), gh(0.2f, kSnare), hit(0.46f, kSnare), acc(0.6f, kSnare)},
        {gh(0.2f, kSnare), hit(0.42f, kSnare), gh(0.24f, kSnare), acc(0.62f, kSnare)},
    }},
    {{  // folk and country
        {gh(0.22f, kSnare), hit(0.42f, kSnare), gh(0.26f, kSnare), acc(0.68f, kSnare)},
        {hit(0.42f, kSnare), gh(0.2f, kSnare), gh(0.24f, kSnare), acc(0.66f, kSnare)},
        {gh(0.2f, kSnare), gh(0.24f, kSnare), hit(0.48f, kSnare), acc(0.7f, kSnare)},
        {hit(0.44f, kSnare), hit(0.48f, kSnare), gh(0.22f, kSnare), acc(0.68f, kSnare)},
    }},
    {{  // latin and reggae
        {hit(0.44f, kHigh), hit(0.5f, kMid), hit(0.58f, kLow), acc(0.7f, kSnare)},
        {gh(0.24f, kSnare), hit(0.48f, kHigh), hit(0.54f, kMid), acc(0.68f, kLow)},
        {hit(0.48f, kSnare), gh(0.24f, kSnare), hit(0.56f, kLow), acc(0.72f, kSnare)},
        {hit(0.46f, kHigh), hit(0.5f, kHigh), hit(0.6f, kLow), acc(0.72f, kLow)},
    }},
    {{  // hip-hop and electronic
        {gh(0.26f, kSnare), hit(0.48f, kSnare), hit(0.6f, kSnare), acc(0.8f, kSnare)},
        {hit(0.4f, kClosed), hit(0.46f, kClosed), hit(0.58f, kSnare), acc(0.78f, kSnare)},
        {gh(0.24f, kSnare), gh(0.3f, kSnare), hit(0.48f, kClosed), acc(0.76f, kSnare)},
        {hit(0.48f, kSnare), hit(0.4f, kClosed), gh(0.28f, kSnare), acc(0.66f, kOpen)},
    }},
    {{  // orchestral and world
        {hit(0.32f, kHigh), hit(0.4f, kMid), hit(0.48f, kLow), acc(0.6f, kLow)},
        {hit(0.3f, kLow), hit(0.36f, kLow), hit(0.42f, kMid), acc(0.58f, kLow)},
        {hit(0.32f, kHigh), hit(0.38f, kHigh), hit(0.46f, kMid), acc(0.62f, kLow)},
        {hit(0.32f, kMid), hit(0.4f, kMid), hit(0.48f, kLow), acc(0.58f, kLow)},
    }},
    {{  // rest: pop, rock, metal and blues
        {hit(0.6f, kSnare), hit(0.64f, kHigh), hit(0.7f, kMid), acc(0.84f, kLow)},
        {hit(0.6f, kSnare), hit(0.56f, kSnare), hit(0.66f, kMid), acc(0.82f, kLow)},
        {hit(0.56f, kHigh), hit(0.62f, kHigh), hit(0.7f, kMid), acc(0.84f, kLow)},
        {hit(0.58f, kSnare), hit(0.62f, kMid), hit(0.72f, kLow), acc(0.86f, kSnare)},
    }},
}};

// Custom styles without a phrase recipe, by drum groove 2..=8, then 9 and the others in two forms.
constexpr std::array<FillTemplate, 7> kGrooveFills{{
    {gh(0.24f, kSnare), hit(0.42f, kClosed), gh(0.3f, kSnare), acc(0.8f, kSnare)},
    {gh(0.2f, kSnare), hit(0.5f, kSnare), hit(0.48f, kHigh), acc(0.66f, kSnare)},
    {acc(0.8f, kSnare), hit(0.74f, kHigh), hit(0.78f, kMid), acc(0.9f, kLow)},
    {hit(0.46f, kClosed), hit(0.58f, kSnare), hit(0.62f, kMid), acc(0.8f, kSnare)},
    {hit(0.54f, kHigh), hit(0.6f, kMid), hit(0.66f, kLow), acc(0.82f, kLow)},
    {acc(0.78f, kSnare), hit(0.68f, kSnare), hit(0.72f, kLow), acc(0.88f, kSnare)},
    {gh(0.24f, kSnare), hit(0.46f, kSnare), gh(0.28f, kSnare), acc(0.74f, kSnare)},
}};
// Custom styles on groove 9 count in threes, so build_fill starts reading at the second entry: the
// first form then plays levels 0.56, 0.66 and 0.66, and the second 0.55, 0.62 and 0.62.
constexpr std::array<FillTemplate, 2> kJazzComboFills{{
    {hit(0.54f, kSnare), hit(0.56f, kHigh), acc(0.66f, kSnare), acc(0.66f, kSnare)},
    {hit(0.52f, kSnare), hit(0.55f, kMid), acc(0.62f, kLow), acc(0.62f, kLow)},
}};
// Used for grooves 0 and 1 and anything above 9. Both forms share the same levels at the accents
// and differ in pieces, one walking down the toms and the other staying mostly on the snare.
constexpr std::array<FillTemplate, 2> kOtherGrooveFills{{
    {acc(0.7f, kSnare), hit(0.6f, kHigh), hit(0.64f, kMid), acc(0.84f, kLow)},
    {acc(0.7f, kSnare), hit(0.58f, kSnare), hit(0.64f, kMid), acc(0.84f, kSnare)},
}};

}  // namespace

// Maps a built-in style to the table row its fills come from. The grouping follows the fill
// character rather than the style's name: JazzFusion sits with soul and funk, LatinJazz with the
// latin styles and FolkRock with folk.
FillGroup catalog_fill_group(style::BuiltinStyle style) {
    switch (style) {
        case S::Soul:
        case S::Funk:
        case S::Motown:
        case S::JazzFusion:
        case S::ContemporaryRnB:
        case S::NeoSoul: return FillGroup::SoulAndFunk;
        case S::Swing:
        case S::Bebop:
        case S::CoolJazz:
        case S::SmoothJazz: return FillGroup::Jazz;
        case S::Folk:
        case S::Country:
        case S::Bluegrass:
        case S::Americana:
        case S::FolkRock: return FillGroup::FolkAndCountry;
        case S::LatinJazz:
        case S::Reggae:
        case S::Ska:
        case S::BossaNova:
        case S::Samba:
        case S::Salsa:
        case S::LatinPop: return FillGroup::LatinAndReggae;
        case S::BoomBap:
        case S::Trap:
        case S::ModernHipHop:
        case S::House:
        case S::Techno:
        case S::Trance:
        case S::DrumAndBass:
        case S::Downtempo:
        case S::Synthwave: return FillGroup::HipHopAndElectronic;
        case S::Classical:
        case S::Orchestral:
        case S::Cinematic:
        case S::Ambient:
        case S::World: return FillGroup::OrchestralAndWorld;
        // Catches each style not named above. A newly added style lands here silently, and the
        // compiler's check for unhandled enumerators does not speak up because of this default, so
        // add a case when another group is meant.
        default: return FillGroup::Rest;
    }
}

// Returns a view into the constant table, which lives as long as the program, so callers may keep
// it without copying.
std::span<const FillTemplate, 4> catalog_fill_templates(FillGroup group) {
    const auto index = static_cast<std::size_t>(group);
    // The group may have been cast from a number, so the index is checked before it reaches the
    // array.
    support::require_invariant(index < kFillGroupCount, "a fill group is one of seven");
    return kCatalogFills[index];
}

// The caller chooses the form, and it matters only outside grooves 2 to 8, which have a single
// template each.
FillTemplate custom_fill_template(std::uint8_t drum_groove, bool second_form) {
    // Groove 2 reads entry 0 and groove 8 entry 6, so the seven rows and this range have to change
    // together.
    if (drum_groove >= 2 && drum_groove <= 8) return kGrooveFills[drum_groove - 2];
    if (drum_groove == 9) return kJazzComboFills[second_form ? 1 : 0];
    return kOtherGrooveFills[second_form ? 1 : 0];
}

// Scales the template levels of a whole fill. build_fill multiplies the result by the engine's
// drum intensity, so on the neutral preset a hit of 0.84 becomes about 0.64 at intensity 1.
float fill_level_factor(std::uint8_t drum_groove) {
    // The groove presets' levels; the neutral preset's 0.76 stands for every unknown groove too.
    const auto presets = groove_presets();
    // Entry 0 is the fallback, which requires the preset list to be non-empty and to keep the
    // neutral preset first.
    return presets[drum_groove < presets.size() ? drum_groove : 0].level;
}

}  // namespace arranger
