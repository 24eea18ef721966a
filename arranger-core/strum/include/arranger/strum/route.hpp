// The shared fretboard route: one grip per harmonic span, found by the physical voicing search
// and chosen over all spans at once by the phrase optimizer, so the whole chain of grip changes is
// reachable. The strum plan searches a canonical source (at most 64 spans); the native catalog
// score searches up to 4096 spans, each with its first attack as an anchor, and only admits grip
// changes the hands can make between those anchors at the planning ceiling.
//
//   auto route = search_catalog_route(song, input, ceiling_bpm, anchors);  // one voicing per span
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "fret/fretted_voicing.hpp"
#include "fret/phrase_layout.hpp"
#include "fret/planner_request.hpp"
#include "harmony/chord.hpp"
#include "sequencer/song.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxCanonicalSpans = 64;
inline constexpr std::uint64_t kMaxCatalogSpans = 4096;
inline constexpr std::uint64_t kRouteCandidates = 24;
inline constexpr std::uint64_t kWideRouteCandidates = 64;

inline constexpr char kNoRouteText[] =
    "no complete shared candidate route fits minimum gates and real chord-change preparation at "
    "the captured ceiling";

// The hand's cost of changing from one grip to another.
struct GripTransition {
    std::uint64_t cost_ms = 0;
    std::uint8_t shift = 0;    // frets the lowest fretted finger moves
    std::uint8_t changes = 0;  // weighted count of strings whose fretting changes

    bool operator==(const GripTransition&) const = default;
};

GripTransition grip_transition_cost(const fret::FrettedVoicing& a, const fret::FrettedVoicing& b,
                                    const HandTiming& hand);
// The grip a voicing stores.
fret::FrettedVoicing voicing_grip(const GuitarVoicing& voicing);

// The six sounding open-string pitches: the tuning raised by the capo.
fret::OpenPitches sounding_open_pitches(const StrumPlannerInput& input);

// How the voicing request of a span is made.
enum class RouteRequestMode : std::uint8_t { Canonical, Catalog, StrictCatalog };

// The request for one chord symbol. The chord's kind is not looked at: the caller refuses the
// unrecognised kind first.
std::expected<fret::PlannerVoicingRequest, harmony::ChordParseError> build_route_voicing_request(
    std::string_view chord_symbol, const StrumPlannerInput& input, RouteRequestMode mode,
    std::uint64_t max_candidates);

// Budgets and weights of the optimizer for a route.
fret::PhraseArrangementConfig route_optimizer_config(const StrumPlannerInput& input, bool catalog);

// What the catalog predicate reads besides the two grips.
struct MaterialFitContext {
    const HandTiming* hand = nullptr;
    double planning_tempo_bpm = 0.0;
    std::uint16_t ticks_per_quarter = 960;
    std::uint64_t song_length = 0;
    std::span<const std::uint64_t> anchors;               // one per span
    std::span<const sequencer::Chord* const> span_chords;  // one per span
};

// Whether the hands can move from span i's grip to span j's in time: the sweep and minimum gate
// must end inside span i's chord, the pick must be back, and the fretting hand ready, by span j's
// anchor (one song length later when j does not follow i).
bool strum_material_fits(std::uint64_t i, std::uint64_t j, const fret::FrettedVoicing& from,
                         const fret::FrettedVoicing& to, const MaterialFitContext& context);

// Work a route search did: voicing searches run and answered from the catalog cache, and the
// candidate limit of each run (two runs when the 24-candidate route failed).
struct RouteSearchStats {
    std::uint64_t voicing_searches = 0;
    std::uint64_t cache_hits = 0;
    std::vector<std::uint64_t> runs;

    bool operator==(const RouteSearchStats&) const = default;
};

// Canonical mode when `catalog` is false (no tempo or anchors read). `stats`, when given, is
// added to.
std::expected<std::vector<GuitarVoicing>, GuitarPlanError> search_shared_material_route(
    const sequencer::Song& song, const StrumPlannerInput& input, bool catalog,
    float planning_tempo_bpm, std::uint64_t max_candidates, std::span<const std::uint64_t> anchors,
    RouteSearchStats* stats = nullptr);

// 24 candidates per span; 64 only when no complete route exists with 24.
std::expected<std::vector<GuitarVoicing>, GuitarPlanError> search_catalog_route(
    const sequencer::Song& song, const StrumPlannerInput& input, float planning_tempo_bpm,
    std::span<const std::uint64_t> anchors, RouteSearchStats* stats = nullptr);

}  // namespace arranger
