// The recipe table, one row per built-in style in catalogue order. The step lists and extra hits
// are constants the rows point at, so a recipe is a handful of views.
#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"

#include <array>

#include "support/internal_error.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using T = BassTechnique;

// An empty list leaves a part out of a style: swing has no snare list, and bluegrass has neither
// kick nor snare.
constexpr std::span<const std::uint8_t> kNone{};
// Extra hits need their own empty span because their elements carry a piece and a further value
// besides the step.
constexpr std::span<const RecipeHit> kNoHits{};

// The three grids the table abbreviates: eighths, sixteenths and two bars of eighths.
constexpr std::array<std::uint8_t, 8> kEighths{0, 4, 8, 12, 16, 20, 24, 28};
// A sixteenth is two steps, so a bar has 32 steps and its beats fall on 0, 8, 16 and 24. Thrash
// metal uses this grid for both bass and kick.
constexpr std::array<std::uint8_t, 16> kSixteenths{0,  2,  4,  6,  8,  10, 12, 14,
                                                   16, 18, 20, 22, 24, 26, 28, 30};
// Steps from 32 up lie in the second bar, so a row using this grid must set pattern bars to 2, as
// progressive metal, latin jazz, bossa nova and salsa do.
constexpr std::array<std::uint8_t, 16> kEighthsTwice{0,  4,  8,  12, 16, 20, 24, 28,
                                                     32, 36, 40, 44, 48, 52, 56, 60};

// Steps 0, 16 and 24 fall on beats and stay put when the onsets are phrased, while 6, 12 and 28
// may move or drop out. At bass density 0 only 0 and 16 survive from the list.
constexpr std::array<std::uint8_t, 6> kModernPopBass{0, 6, 12, 16, 24, 28};
constexpr std::array<std::uint8_t, 4> kModernPopKick{0, 12, 16, 22};
// Beats two and four. Many styles repeat this pair under their own names, so one style's snare can
// change without affecting another.
constexpr std::array<std::uint8_t, 2> kModernPopSnare{8, 24};
// Step 14 is one sixteenth ahead of beat three and leads into the kick on 16.
constexpr std::array<std::uint8_t, 4> kPopRockKick{0, 14, 16, 20};
constexpr std::array<std::uint8_t, 2> kPopRockSnare{8, 24};
constexpr std::array<std::uint8_t, 6> kSynthPopBass{0, 4, 12, 16, 20, 28};
// A kick on each beat, with the time list below filling the eighths halfway between them.
constexpr std::array<std::uint8_t, 4> kSynthPopKick{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kSynthPopSnare{8, 24};
constexpr std::array<std::uint8_t, 4> kSynthPopTime{4, 12, 20, 28};
// Steps 14 and 16 form a sixteenth pickup into beat three.
constexpr std::array<std::uint8_t, 5> kIndiePopBass{0, 8, 14, 16, 24};
constexpr std::array<std::uint8_t, 3> kIndiePopKick{0, 16, 28};
constexpr std::array<std::uint8_t, 2> kIndiePopSnare{8, 24};
constexpr std::array<std::uint8_t, 4> kIndiePopTime{0, 8, 16, 24};
// Step 28 is absent from this style's time list, so the open hat adds a hit on the last eighth
// instead of doubling a closed one.
constexpr std::array<RecipeHit, 1> kIndiePopExtra{{{P::OpenHiHat, 28, 0}}};
// Both steps are multiples of 16, so density 0 does not thin this line. At the row's 96 percent
// gate, a gap of 960 ticks gives 921 before intensity shortens it.
constexpr std::array<std::uint8_t, 2> kBalladBass{0, 16};
constexpr std::array<std::uint8_t, 2> kBalladKick{0, 16};
constexpr std::array<std::uint8_t, 2> kBalladSnare{8, 24};
constexpr std::array<std::uint8_t, 4> kBalladTime{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 3> kClassicRockKick{0, 12, 16};
constexpr std::array<std::uint8_t, 2> kClassicRockSnare{8, 24};
// Step 10 falls one sixteenth after beat two, and the kick list below shares it.
constexpr std::array<std::uint8_t, 6> kAlternativeBass{0, 4, 10, 16, 24, 28};
constexpr std::array<std::uint8_t, 4> kAlternativeKick{0, 10, 16, 28};
constexpr std::array<std::uint8_t, 2> kAlternativeSnare{8, 24};
constexpr std::array<std::uint8_t, 5> kIndieRockBass{0, 8, 12, 16, 28};
// Step 22 has no matching bass onset; the kick plays alone there, a sixteenth before beat four.
constexpr std::array<std::uint8_t, 3> kIndieRockKick{0, 16, 22};
constexpr std::array<std::uint8_t, 2> kIndieRockSnare{8, 24};
constexpr std::array<std::uint8_t, 4> kIndieRockTime{0, 8, 16, 24};
// The plain eighth grid with one added sixteenth at step 18, just after beat three.
constexpr std::array<std::uint8_t, 9> kHardRockBass{0, 4, 8, 12, 16, 18, 20, 24, 28};
constexpr std::array<std::uint8_t, 4> kHardRockKick{0, 4, 16, 20};
constexpr std::array<std::uint8_t, 2> kHardRockSnare{8, 24};
// After the downbeat, the kick plays only on offbeat eighths and stays clear of the snare on 8 and
// 24.
constexpr std::array<std::uint8_t, 4> kPunkKick{0, 12, 20, 28};
constexpr std::array<std::uint8_t, 2> kPunkSnare{8, 24};
// Bass and kick share the four beats, but as separate lists, so either can be edited alone.
constexpr std::array<std::uint8_t, 4> kGarageRockBass{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 4> kGarageRockKick{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kGarageRockSnare{8, 24};
// The crash falls on the same step as the first closed hat of the eighth grid, so the downbeat has
// a hit on both pieces.
constexpr std::array<RecipeHit, 1> kGarageRockExtra{{{P::Crash, 0, 0}}};
// These are the eighths without 8 and 24, the two steps the snare takes, so kick and snare
// together fill the grid.
constexpr std::array<std::uint8_t, 6> kHeavyMetalKick{0, 4, 12, 16, 20, 28};
constexpr std::array<std::uint8_t, 2> kHeavyMetalSnare{8, 24};
constexpr std::array<std::uint8_t, 2> kThrashMetalSnare{8, 24};
// Steps 3 and 19 are odd, so they lie between sixteenths. The figure 0, 3, 6, 8 repeats 16 steps
// later, and 28 is added as a lead into the next bar.
constexpr std::array<std::uint8_t, 9> kGrooveMetalBass{0, 3, 6, 8, 16, 19, 22, 24, 28};
constexpr std::array<std::uint8_t, 6> kGrooveMetalKick{0, 3, 6, 16, 19, 22};
// A single hit on beat three gives a half-time backbeat against the eighth-note time list.
constexpr std::array<std::uint8_t, 1> kGrooveMetalSnare{16};
constexpr std::array<std::uint8_t, 6> kAlternativeMetalBass{0, 4, 8, 16, 22, 24};
// Steps 6 and 12 fall between the bass onsets, while 22 coincides with one.
constexpr std::array<std::uint8_t, 5> kAlternativeMetalKick{0, 6, 12, 22, 28};
constexpr std::array<std::uint8_t, 1> kAlternativeMetalSnare{16};
constexpr std::array<std::uint8_t, 4> kAlternativeMetalTime{0, 8, 16, 24};
// The second bar is not a copy of the first: less 32, its steps are 0, 4, 10, 16, 20, 26 and 28.
// With pattern bars set to 1 the two halves could not alternate.
constexpr std::array<std::uint8_t, 13> kProgressiveMetalBass{0, 6, 12, 16, 22, 28, 32, 36, 42, 48, 52, 58, 60};
// Each kick step also appears in the bass list, so a change to one list should be checked against
// the other.
constexpr std::array<std::uint8_t, 9> kProgressiveMetalKick{0, 6, 12, 22, 28, 32, 42, 48, 58};
constexpr std::array<std::uint8_t, 4> kProgressiveMetalSnare{8, 24, 40, 56};
constexpr std::array<std::uint8_t, 2> kTraditionalBluesKick{0, 16};
constexpr std::array<std::uint8_t, 2> kTraditionalBluesSnare{8, 24};
// The eighth grid with an extra sixteenth at 26, right after beat four.
constexpr std::array<std::uint8_t, 9> kBluesRockBass{0, 4, 8, 12, 16, 20, 24, 26, 28};
constexpr std::array<std::uint8_t, 4> kBluesRockKick{0, 12, 16, 28};
constexpr std::array<std::uint8_t, 2> kBluesRockSnare{8, 24};
// Steps 14 and 22 each come a sixteenth before a beat. The kick below uses only steps found here.
constexpr std::array<std::uint8_t, 6> kSoulBass{0, 8, 14, 16, 22, 28};
constexpr std::array<std::uint8_t, 3> kSoulKick{0, 14, 16};
constexpr std::array<std::uint8_t, 2> kSoulSnare{8, 24};
// Only 0 and 16 fall on beats, so phrasing can move or drop the other six, and density 0 removes
// them from the pattern.
constexpr std::array<std::uint8_t, 8> kFunkBass{0, 6, 10, 14, 16, 22, 26, 30};
constexpr std::array<std::uint8_t, 4> kFunkKick{0, 6, 14, 20};
constexpr std::array<std::uint8_t, 2> kFunkSnare{8, 24};
// These snare hits sit on offbeat eighths between the main hits on 8 and 24.
constexpr std::array<RecipeHit, 2> kFunkExtra{{{P::Snare, 12, 1}, {P::Snare, 28, 1}}};
constexpr std::array<std::uint8_t, 8> kMotownBass{0, 6, 8, 12, 16, 22, 24, 28};
constexpr std::array<std::uint8_t, 4> kMotownKick{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kMotownSnare{8, 24};
// Step 30 is the last sixteenth of the bar, so this hit leads into the next downbeat.
constexpr std::array<RecipeHit, 1> kMotownExtra{{{P::Snare, 30, 1}}};
// One note per beat. The row sets bass figure 3, which gives no answers at density 1 and otherwise
// places them half a pulse before the bar ends.
constexpr std::array<std::uint8_t, 4> kSwingBass{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kSwingKick{0, 16};
constexpr std::array<std::uint8_t, 6> kSwingTime{0, 8, 12, 16, 24, 28};
// The pedal hat marks beats two and four, which the row leaves without a snare.
constexpr std::array<RecipeHit, 2> kSwingExtra{{{P::PedalHiHat, 8, 0}, {P::PedalHiHat, 24, 0}}};
// Quarter notes over two bars, plus a last pickup at 60. In a four-pulse bar that is also where
// the walking answer falls, so the answer adds no second onset there.
constexpr std::array<std::uint8_t, 9> kBebopBass{0, 8, 16, 24, 32, 40, 48, 56, 60};
constexpr std::array<std::uint8_t, 2> kBebopKick{0, 32};
// Both hits are offbeat: 20 follows beat three in the first bar, and 44 follows beat two in the
// second.
constexpr std::array<std::uint8_t, 2> kBebopSnare{20, 44};
constexpr std::array<std::uint8_t, 12> kBebopTime{0, 8, 12, 16, 24, 28, 32, 40, 44, 48, 56, 60};
constexpr std::array<RecipeHit, 4> kBebopExtra{{{P::PedalHiHat, 8, 0}, {P::PedalHiHat, 24, 0}, {P::PedalHiHat, 40, 0}, {P::PedalHiHat, 56, 0}}};
// Two notes per bar with figure 1, so unlike swing and bebop the answers take their steps from the
// call and answer pair.
constexpr std::array<std::uint8_t, 2> kCoolJazzBass{0, 16};
constexpr std::array<std::uint8_t, 1> kCoolJazzKick{0};
constexpr std::array<std::uint8_t, 1> kCoolJazzSnare{28};
constexpr std::array<std::uint8_t, 4> kCoolJazzTime{0, 8, 16, 24};
constexpr std::array<RecipeHit, 2> kCoolJazzExtra{{{P::PedalHiHat, 8, 0}, {P::PedalHiHat, 24, 0}}};
// The kick below plays 0, 6, 16 and 22 of this list and leaves 12 and 28 to the bass.
constexpr std::array<std::uint8_t, 6> kJazzFusionBass{0, 6, 12, 16, 22, 28};
constexpr std::array<std::uint8_t, 4> kJazzFusionKick{0, 6, 16, 22};
constexpr std::array<std::uint8_t, 2> kJazzFusionSnare{8, 24};
constexpr std::array<std::uint8_t, 5> kSmoothJazzBass{0, 10, 16, 24, 28};
constexpr std::array<std::uint8_t, 3> kSmoothJazzKick{0, 16, 22};
constexpr std::array<std::uint8_t, 2> kSmoothJazzSnare{8, 24};
// The second bar repeats the first 32 steps later, and the kick list is built the same way. Only
// the snare distinguishes the two bars.
constexpr std::array<std::uint8_t, 8> kLatinJazzBass{0, 12, 24, 28, 32, 44, 56, 60};
constexpr std::array<std::uint8_t, 8> kLatinJazzKick{0, 12, 16, 28, 32, 44, 48, 60};
// Three hits in the first bar and two in the second form a 3-2 son clave. Swapping the halves
// would reverse its direction.
constexpr std::array<std::uint8_t, 5> kLatinJazzSnare{0, 12, 24, 40, 48};
constexpr std::array<RecipeHit, 4> kLatinJazzExtra{{{P::PedalHiHat, 8, 0}, {P::PedalHiHat, 24, 0}, {P::PedalHiHat, 40, 0}, {P::PedalHiHat, 56, 0}}};
constexpr std::array<std::uint8_t, 4> kBoomBapBass{0, 10, 16, 28};
constexpr std::array<std::uint8_t, 4> kBoomBapKick{0, 6, 18, 28};
constexpr std::array<std::uint8_t, 2> kBoomBapSnare{8, 24};
// Step 27 is odd and falls between sixteenths; the kick shares it, so the two should be edited
// together.
constexpr std::array<std::uint8_t, 4> kTrapBass{0, 14, 16, 27};
constexpr std::array<std::uint8_t, 4> kTrapKick{0, 14, 22, 27};
constexpr std::array<std::uint8_t, 1> kTrapSnare{16};
// With 24 and 28 from the eighth grid, these hits fill each step from 24 to 31, making an unbroken
// hat roll over the last beat.
constexpr std::array<RecipeHit, 6> kTrapExtra{{{P::ClosedHiHat, 25, 0}, {P::ClosedHiHat, 26, 0}, {P::ClosedHiHat, 27, 0}, {P::ClosedHiHat, 29, 0}, {P::ClosedHiHat, 30, 0}, {P::ClosedHiHat, 31, 0}}};
// Identical to the kick list. The style is among the unphrased ones, so phrasing does not pull the
// bass away from these steps.
constexpr std::array<std::uint8_t, 4> kModernHipHopBass{0, 12, 20, 28};
constexpr std::array<std::uint8_t, 4> kModernHipHopKick{0, 12, 20, 28};
constexpr std::array<std::uint8_t, 1> kModernHipHopSnare{16};
// The eighth grid plus step 30, which adds a sixteenth before the next bar.
constexpr std::array<std::uint8_t, 9> kModernHipHopTime{0, 4, 8, 12, 16, 20, 24, 28, 30};
constexpr std::array<std::uint8_t, 5> kContemporaryRnbBass{0, 6, 14, 16, 26};
constexpr std::array<std::uint8_t, 3> kContemporaryRnbKick{0, 14, 22};
constexpr std::array<std::uint8_t, 2> kContemporaryRnbSnare{8, 24};
// Only the downbeat falls on a beat, so phrasing may move or drop each of the other onsets.
constexpr std::array<std::uint8_t, 5> kNeoSoulBass{0, 10, 14, 20, 28};
constexpr std::array<std::uint8_t, 4> kNeoSoulKick{0, 10, 22, 28};
// The second hit is at 26, a sixteenth after beat four, so this pair is not the usual 8 and 24.
constexpr std::array<std::uint8_t, 2> kNeoSoulSnare{8, 26};
// Each beat is paired with the sixteenth just before the next beat, giving a long-short pattern.
constexpr std::array<std::uint8_t, 8> kNeoSoulTime{0, 6, 8, 14, 16, 22, 24, 30};
// The bass fills the gaps between kicks. The row turns off bass on chord changes, otherwise each
// chord start would add a note on top of the kick.
constexpr std::array<std::uint8_t, 4> kHouseBass{4, 12, 20, 28};
constexpr std::array<std::uint8_t, 4> kHouseKick{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kHouseSnare{8, 24};
constexpr std::array<std::uint8_t, 4> kHouseTime{4, 12, 20, 28};
// Unlike house and trance, this row does add chord starts, which matters for chords that begin
// away from these steps.
constexpr std::array<std::uint8_t, 6> kTechnoBass{0, 6, 12, 16, 22, 28};
constexpr std::array<std::uint8_t, 4> kTechnoKick{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 1> kTechnoSnare{24};
// Open hats fall on steps where the sixteenth grid also has a closed hat.
constexpr std::array<RecipeHit, 2> kTechnoExtra{{{P::OpenHiHat, 4, 0}, {P::OpenHiHat, 20, 0}}};
// All sixteenths except the four kick steps. The row leaves out chord starts for the same reason
// as house, and density 0 keeps only 4 and 20.
constexpr std::array<std::uint8_t, 12> kTranceBass{2, 4, 6, 10, 12, 14, 18, 20, 22, 26, 28, 30};
constexpr std::array<std::uint8_t, 4> kTranceKick{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kTranceSnare{8, 24};
constexpr std::array<RecipeHit, 4> kTranceExtra{{{P::OpenHiHat, 4, 0}, {P::OpenHiHat, 12, 0}, {P::OpenHiHat, 20, 0}, {P::OpenHiHat, 28, 0}}};
// Only 24 and the downbeat fall on beats. Density 0 keeps step 0 alone, because 16 is not in the
// list.
constexpr std::array<std::uint8_t, 6> kDrumAndBassBass{0, 6, 14, 18, 24, 30};
// Step 11 is the one odd step here, a half-sixteenth after step 10.
constexpr std::array<std::uint8_t, 5> kDrumAndBassKick{0, 11, 16, 22, 28};
constexpr std::array<std::uint8_t, 2> kDrumAndBassSnare{8, 24};
constexpr std::array<RecipeHit, 3> kDrumAndBassExtra{{{P::Snare, 6, 1}, {P::Snare, 18, 1}, {P::Snare, 26, 1}}};
// Step 28 is a pickup into the next bar; density 0 removes it and keeps the two long notes.
constexpr std::array<std::uint8_t, 3> kDowntempoBass{0, 16, 28};
constexpr std::array<std::uint8_t, 2> kDowntempoKick{0, 22};
constexpr std::array<std::uint8_t, 1> kDowntempoSnare{16};
// The kick takes beats one and three, while the row borrows the shared eighth grid for the bass.
constexpr std::array<std::uint8_t, 2> kSynthwaveKick{0, 16};
constexpr std::array<std::uint8_t, 2> kSynthwaveSnare{8, 24};
constexpr std::array<std::uint8_t, 2> kFolkBass{0, 16};
constexpr std::array<std::uint8_t, 2> kFolkKick{0, 16};
// Beat two only; beat four has no snare, which leaves the second half of the bar lighter.
constexpr std::array<std::uint8_t, 1> kFolkSnare{8};
constexpr std::array<std::uint8_t, 4> kFolkTime{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 3> kCountryBass{0, 16, 28};
constexpr std::array<std::uint8_t, 2> kCountryKick{0, 16};
constexpr std::array<std::uint8_t, 2> kCountrySnare{8, 24};
// Snare hits on the four offbeat eighths surround the main hits on 8 and 24 without touching them.
constexpr std::array<RecipeHit, 4> kCountryExtra{{{P::Snare, 4, 1}, {P::Snare, 12, 1}, {P::Snare, 20, 1}, {P::Snare, 28, 1}}};
constexpr std::array<std::uint8_t, 2> kBluegrassBass{0, 16};
// These hits alternate with the bass on 0 and 16, so the two parts cover the four beats without a
// kick or snare. The row's soft kit flag also limits high densities to one answer per cadence bar.
constexpr std::array<std::uint8_t, 2> kBluegrassTime{8, 24};
constexpr std::array<std::uint8_t, 4> kAmericanaBass{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kAmericanaKick{0, 16};
constexpr std::array<std::uint8_t, 1> kAmericanaSnare{24};
// The time list plays between the beats, while the bass above holds the beats themselves.
constexpr std::array<std::uint8_t, 4> kAmericanaTime{4, 12, 20, 28};
constexpr std::array<std::uint8_t, 6> kFolkRockBass{0, 8, 12, 16, 24, 28};
constexpr std::array<std::uint8_t, 3> kFolkRockKick{0, 12, 16};
constexpr std::array<std::uint8_t, 2> kFolkRockSnare{8, 24};
constexpr std::array<RecipeHit, 1> kFolkRockExtra{{{P::OpenHiHat, 28, 0}}};
// The list has no step 0, and the row leaves out chord starts so that a chord change does not put
// a bass note on the downbeat. Density 0 keeps 4, 16 and 20.
constexpr std::array<std::uint8_t, 5> kReggaeBass{4, 12, 16, 20, 28};
// Kick and snare meet on beat three, the only step either list holds.
constexpr std::array<std::uint8_t, 1> kReggaeKick{16};
constexpr std::array<std::uint8_t, 1> kReggaeSnare{16};
constexpr std::array<std::uint8_t, 4> kReggaeTime{4, 12, 20, 28};
constexpr std::array<std::uint8_t, 4> kSkaBass{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 4> kSkaKick{0, 8, 16, 24};
constexpr std::array<std::uint8_t, 2> kSkaSnare{8, 24};
constexpr std::array<std::uint8_t, 4> kSkaTime{4, 12, 20, 28};
// Bass and kick hold the same eight steps, and the second bar repeats the first. An edit to one
// bar or part needs its counterpart changed to keep that match.
constexpr std::array<std::uint8_t, 8> kBossaNovaBass{0, 12, 16, 28, 32, 44, 48, 60};
constexpr std::array<std::uint8_t, 8> kBossaNovaKick{0, 12, 16, 28, 32, 44, 48, 60};
// The first bar matches the latin jazz snare, but the last hit comes at 56 instead of 48, on beat
// four of the second bar.
constexpr std::array<std::uint8_t, 5> kBossaNovaSnare{0, 12, 24, 40, 56};
// Each beat is preceded by a sixteenth pickup, and the kick list is the same. Density 0 reduces
// the bass to 0 and 16.
constexpr std::array<std::uint8_t, 8> kSambaBass{0, 6, 8, 14, 16, 22, 24, 30};
constexpr std::array<std::uint8_t, 8> kSambaKick{0, 6, 8, 14, 16, 22, 24, 30};
constexpr std::array<std::uint8_t, 5> kSambaSnare{0, 6, 12, 20, 26};
// The low tom accents beats two and four, where the kick also plays.
constexpr std::array<RecipeHit, 2> kSambaExtra{{{P::LowTom, 8, 0}, {P::LowTom, 24, 0}}};
// Neither bar has a note on its downbeat, and the row leaves chord starts out to keep it so. This
// is the list that needs the separate salsa rule at density 0.
constexpr std::array<std::uint8_t, 4> kSalsaBass{12, 24, 44, 56};
constexpr std::array<std::uint8_t, 4> kSalsaKick{0, 16, 32, 48};
constexpr std::array<std::uint8_t, 5> kSalsaSnare{0, 12, 24, 40, 48};
// The time list already places the ride on these four steps, so here the hits differ only by their
// last value.
constexpr std::array<RecipeHit, 4> kSalsaExtra{{{P::Ride, 4, 5}, {P::Ride, 20, 5}, {P::Ride, 36, 5}, {P::Ride, 52, 5}}};
constexpr std::array<std::uint8_t, 6> kLatinPopBass{0, 6, 12, 16, 22, 28};
constexpr std::array<std::uint8_t, 4> kLatinPopKick{0, 12, 16, 28};
// Step 20 adds an offbeat hit between the two backbeats.
constexpr std::array<std::uint8_t, 3> kLatinPopSnare{8, 20, 24};
constexpr std::array<std::uint8_t, 4> kClassicalBass{0, 8, 16, 24};
constexpr std::array<RecipeHit, 1> kClassicalExtra{{{P::LowTom, 24, 0}}};
constexpr std::array<std::uint8_t, 2> kOrchestralBass{0, 16};
// With kick, snare and time empty, these two hits are the whole drum part of the style.
constexpr std::array<RecipeHit, 2> kOrchestralExtra{{{P::LowTom, 0, 2}, {P::Crash, 16, 0}}};
constexpr std::array<std::uint8_t, 6> kCinematicBass{0, 6, 12, 16, 22, 28};
constexpr std::array<std::uint8_t, 2> kCinematicKick{0, 16};
// The toms fall on the bass steps that the kick leaves free, so kick and toms together trace the
// full bass rhythm 0, 6, 12, 16, 22, 28.
constexpr std::array<RecipeHit, 4> kCinematicExtra{{{P::LowTom, 6, 0}, {P::MidTom, 12, 0}, {P::LowTom, 22, 0}, {P::HighTom, 28, 0}}};
// One onset per bar at a 100 percent gate: at full intensity the note lasts until the next note or
// the end of its chord.
constexpr std::array<std::uint8_t, 1> kAmbientBass{0};
constexpr std::array<RecipeHit, 1> kAmbientExtra{{{P::Crash, 0, 1}}};
constexpr std::array<std::uint8_t, 3> kWorldBass{0, 12, 24};
// Low tom on 0 and 24 and mid tom on 12 coincide with the bass; the remaining hits fall between
// its notes.
constexpr std::array<RecipeHit, 6> kWorldExtra{{{P::LowTom, 0, 2}, {P::HighTom, 6, 0}, {P::MidTom, 12, 0}, {P::HighTom, 20, 0}, {P::LowTom, 24, 0}, {P::MidTom, 28, 0}}};

// Arguments are positional, and neighbours share types: the four step lists, and the gate and
// pattern bars. Swapping two of them still compiles, so check a new row against the column
// comment.
constexpr CatalogRecipe row(std::span<const std::uint8_t> bass, std::span<const std::uint8_t> kick,
                            std::span<const std::uint8_t> snare, std::span<const std::uint8_t> time,
                            std::span<const RecipeHit> extra, std::uint8_t gate,
                            std::uint8_t pattern_bars, P time_piece, T technique,
                            std::uint8_t snare_articulation, std::uint8_t figure, bool soft_kit,
                            bool bass_on_chord_changes) {
    return CatalogRecipe{bass,         kick,         snare,      time,
                         extra,        gate,         pattern_bars, time_piece,
                         technique,    snare_articulation, figure, soft_kit,
                         bass_on_chord_changes};
}

// Columns: bass, kick, snare, time, extra hits, gate %, pattern bars, time piece, technique,
// snare articulation, bass figure, soft kit, bass on chord changes.
constexpr std::array<CatalogRecipe, style::kBuiltinStyleCount> kRecipes{
    row(kModernPopBass, kModernPopKick, kModernPopSnare, kEighths, kNoHits, 80, 1, P::ClosedHiHat, T::Finger, 0, 0, false, true),  // 0 modern_pop
    row(kEighths, kPopRockKick, kPopRockSnare, kEighths, kNoHits, 75, 1, P::ClosedHiHat, T::Pick, 0, 1, false, true),  // 1 pop_rock
    row(kSynthPopBass, kSynthPopKick, kSynthPopSnare, kSynthPopTime, kNoHits, 80, 1, P::OpenHiHat, T::Finger, 0, 2, false, true),  // 2 synth_pop
    row(kIndiePopBass, kIndiePopKick, kIndiePopSnare, kIndiePopTime, kIndiePopExtra, 80, 1, P::ClosedHiHat, T::Finger, 0, 4, false, true),  // 3 indie_pop
    row(kBalladBass, kBalladKick, kBalladSnare, kBalladTime, kNoHits, 96, 1, P::ClosedHiHat, T::Legato, 4, 1, false, true),  // 4 ballad
    row(kEighths, kClassicRockKick, kClassicRockSnare, kEighths, kNoHits, 82, 1, P::ClosedHiHat, T::Pick, 0, 0, false, true),  // 5 classic_rock
    row(kAlternativeBass, kAlternativeKick, kAlternativeSnare, kEighths, kNoHits, 92, 1, P::ClosedHiHat, T::Sustain, 0, 4, false, true),  // 6 alternative
    row(kIndieRockBass, kIndieRockKick, kIndieRockSnare, kIndieRockTime, kNoHits, 90, 1, P::Ride, T::Pick, 0, 1, false, true),  // 7 indie_rock
    row(kHardRockBass, kHardRockKick, kHardRockSnare, kEighths, kNoHits, 62, 1, P::OpenHiHat, T::PalmMute, 0, 1, false, true),  // 8 hard_rock
    row(kEighths, kPunkKick, kPunkSnare, kEighths, kNoHits, 64, 1, P::OpenHiHat, T::Pick, 0, 1, false, true),  // 9 punk
    row(kGarageRockBass, kGarageRockKick, kGarageRockSnare, kEighths, kGarageRockExtra, 74, 1, P::ClosedHiHat, T::Pick, 0, 0, false, true),  // 10 garage_rock
    row(kEighths, kHeavyMetalKick, kHeavyMetalSnare, kEighths, kNoHits, 70, 1, P::Ride, T::Pick, 0, 1, false, true),  // 11 heavy_metal
    row(kSixteenths, kSixteenths, kThrashMetalSnare, kEighths, kNoHits, 48, 1, P::ClosedHiHat, T::PalmMute, 0, 0, false, true),  // 12 thrash_metal
    row(kGrooveMetalBass, kGrooveMetalKick, kGrooveMetalSnare, kEighths, kNoHits, 60, 1, P::ClosedHiHat, T::PalmMute, 0, 1, false, true),  // 13 groove_metal
    row(kAlternativeMetalBass, kAlternativeMetalKick, kAlternativeMetalSnare, kAlternativeMetalTime, kNoHits, 72, 1, P::OpenHiHat, T::Pick, 0, 2, false, true),  // 14 alternative_metal
    row(kProgressiveMetalBass, kProgressiveMetalKick, kProgressiveMetalSnare, kEighthsTwice, kNoHits, 58, 2, P::Ride, T::PalmMute, 0, 4, false, true),  // 15 progressive_metal
    row(kEighths, kTraditionalBluesKick, kTraditionalBluesSnare, kEighths, kNoHits, 85, 1, P::ClosedHiHat, T::Finger, 0, 1, false, true),  // 16 traditional_blues
    row(kBluesRockBass, kBluesRockKick, kBluesRockSnare, kEighths, kNoHits, 76, 1, P::Ride, T::Pick, 0, 4, false, true),  // 17 blues_rock
    row(kSoulBass, kSoulKick, kSoulSnare, kEighths, kNoHits, 88, 1, P::ClosedHiHat, T::Legato, 4, 1, false, true),  // 18 soul
    row(kFunkBass, kFunkKick, kFunkSnare, kSixteenths, kFunkExtra, 52, 1, P::ClosedHiHat, T::Finger, 0, 2, false, true),  // 19 funk
    row(kMotownBass, kMotownKick, kMotownSnare, kEighths, kMotownExtra, 72, 1, P::ClosedHiHat, T::PalmMute, 0, 4, false, true),  // 20 motown
    row(kSwingBass, kSwingKick, kNone, kSwingTime, kSwingExtra, 94, 1, P::Ride, T::Finger, 0, 3, false, true),  // 21 swing
    row(kBebopBass, kBebopKick, kBebopSnare, kBebopTime, kBebopExtra, 92, 2, P::Ride, T::Finger, 0, 3, false, true),  // 22 bebop
    row(kCoolJazzBass, kCoolJazzKick, kCoolJazzSnare, kCoolJazzTime, kCoolJazzExtra, 97, 1, P::Ride, T::Legato, 4, 1, false, true),  // 23 cool_jazz
    row(kJazzFusionBass, kJazzFusionKick, kJazzFusionSnare, kSixteenths, kNoHits, 66, 1, P::Ride, T::Finger, 0, 4, false, true),  // 24 jazz_fusion
    row(kSmoothJazzBass, kSmoothJazzKick, kSmoothJazzSnare, kEighths, kNoHits, 92, 1, P::ClosedHiHat, T::Legato, 4, 4, false, true),  // 25 smooth_jazz
    row(kLatinJazzBass, kLatinJazzKick, kLatinJazzSnare, kEighthsTwice, kLatinJazzExtra, 80, 2, P::Ride, T::Finger, 4, 5, false, true),  // 26 latin_jazz
    row(kBoomBapBass, kBoomBapKick, kBoomBapSnare, kEighths, kNoHits, 76, 1, P::ClosedHiHat, T::PalmMute, 0, 1, false, true),  // 27 boom_bap
    row(kTrapBass, kTrapKick, kTrapSnare, kEighths, kTrapExtra, 98, 1, P::ClosedHiHat, T::Sustain, 0, 0, false, true),  // 28 trap
    row(kModernHipHopBass, kModernHipHopKick, kModernHipHopSnare, kModernHipHopTime, kNoHits, 95, 1, P::ClosedHiHat, T::Sustain, 0, 2, false, true),  // 29 modern_hip_hop
    row(kContemporaryRnbBass, kContemporaryRnbKick, kContemporaryRnbSnare, kSixteenths, kNoHits, 88, 1, P::ClosedHiHat, T::Legato, 4, 4, false, true),  // 30 contemporary_rnb
    row(kNeoSoulBass, kNeoSoulKick, kNeoSoulSnare, kNeoSoulTime, kNoHits, 92, 1, P::ClosedHiHat, T::Finger, 4, 4, false, true),  // 31 neo_soul
    row(kHouseBass, kHouseKick, kHouseSnare, kHouseTime, kNoHits, 80, 1, P::OpenHiHat, T::Finger, 0, 2, false, false),  // 32 house
    row(kTechnoBass, kTechnoKick, kTechnoSnare, kSixteenths, kTechnoExtra, 46, 1, P::ClosedHiHat, T::PalmMute, 0, 0, false, true),  // 33 techno
    row(kTranceBass, kTranceKick, kTranceSnare, kEighths, kTranceExtra, 48, 1, P::ClosedHiHat, T::PalmMute, 0, 2, false, false),  // 34 trance
    row(kDrumAndBassBass, kDrumAndBassKick, kDrumAndBassSnare, kSixteenths, kDrumAndBassExtra, 90, 1, P::ClosedHiHat, T::Sustain, 0, 0, false, true),  // 35 drum_and_bass
    row(kDowntempoBass, kDowntempoKick, kDowntempoSnare, kEighths, kNoHits, 96, 1, P::ClosedHiHat, T::Legato, 4, 1, false, true),  // 36 downtempo
    row(kEighths, kSynthwaveKick, kSynthwaveSnare, kSixteenths, kNoHits, 70, 1, P::ClosedHiHat, T::PalmMute, 0, 2, false, true),  // 37 synthwave
    row(kFolkBass, kFolkKick, kFolkSnare, kFolkTime, kNoHits, 90, 1, P::ClosedHiHat, T::Finger, 4, 1, false, true),  // 38 folk
    row(kCountryBass, kCountryKick, kCountrySnare, kEighths, kCountryExtra, 80, 1, P::ClosedHiHat, T::Pick, 0, 1, false, true),  // 39 country
    row(kBluegrassBass, kNone, kNone, kBluegrassTime, kNoHits, 74, 1, P::PedalHiHat, T::PalmMute, 0, 1, true, true),  // 40 bluegrass
    row(kAmericanaBass, kAmericanaKick, kAmericanaSnare, kAmericanaTime, kNoHits, 92, 1, P::ClosedHiHat, T::Legato, 4, 4, false, true),  // 41 americana
    row(kFolkRockBass, kFolkRockKick, kFolkRockSnare, kEighths, kFolkRockExtra, 82, 1, P::ClosedHiHat, T::Pick, 0, 1, false, true),  // 42 folk_rock
    row(kReggaeBass, kReggaeKick, kReggaeSnare, kReggaeTime, kNoHits, 72, 1, P::ClosedHiHat, T::PalmMute, 4, 1, false, false),  // 43 reggae
    row(kSkaBass, kSkaKick, kSkaSnare, kSkaTime, kNoHits, 76, 1, P::OpenHiHat, T::Pick, 0, 1, false, true),  // 44 ska
    row(kBossaNovaBass, kBossaNovaKick, kBossaNovaSnare, kEighthsTwice, kNoHits, 83, 2, P::ClosedHiHat, T::Finger, 4, 1, false, true),  // 45 bossa_nova
    row(kSambaBass, kSambaKick, kSambaSnare, kSixteenths, kSambaExtra, 70, 1, P::ClosedHiHat, T::Finger, 4, 1, false, true),  // 46 samba
    row(kSalsaBass, kSalsaKick, kSalsaSnare, kEighthsTwice, kSalsaExtra, 94, 2, P::Ride, T::Finger, 4, 5, false, false),  // 47 salsa
    row(kLatinPopBass, kLatinPopKick, kLatinPopSnare, kEighths, kNoHits, 78, 1, P::ClosedHiHat, T::Finger, 4, 2, false, true),  // 48 latin_pop
    row(kClassicalBass, kNone, kNone, kNone, kClassicalExtra, 98, 1, P::ClosedHiHat, T::Legato, 0, 4, true, true),  // 49 classical
    row(kOrchestralBass, kNone, kNone, kNone, kOrchestralExtra, 98, 1, P::ClosedHiHat, T::Sustain, 0, 0, true, true),  // 50 orchestral
    row(kCinematicBass, kCinematicKick, kNone, kNone, kCinematicExtra, 60, 1, P::ClosedHiHat, T::PalmMute, 0, 0, true, true),  // 51 cinematic
    row(kAmbientBass, kNone, kNone, kNone, kAmbientExtra, 100, 1, P::ClosedHiHat, T::Sustain, 0, 0, true, true),  // 52 ambient
    row(kWorldBass, kNone, kNone, kNone, kWorldExtra, 84, 1, P::ClosedHiHat, T::Finger, 0, 1, true, true),  // 53 world
};

}  // namespace

// The enum value is the row index, so rows must stay in enum order. Inserting a style in the
// middle of the enum without a row at the same place would shift each later style onto the wrong
// recipe.
CatalogRecipe catalog_recipe_for_style(style::BuiltinStyle style) {
    const auto index = static_cast<std::size_t>(style);
    // The cast accepts values outside the enum, so the bound is checked before indexing.
    if (index >= kRecipes.size()) throw support::InternalError("catalog branch");
    // The copy is small because its lists are views, and they stay valid since the arrays last for
    // the whole program.
    return kRecipes[index];
}

}  // namespace arranger
