// The shared-material route search: candidate grips per harmonic span from the physical voicing
// search, one phrase step per span, and the optimizer's choice over all steps at once.
#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>

#include "arranger/strum/route.hpp"
#include "arranger/style/no_chord.hpp"
#include "fret/phrase_optimizer.hpp"
#include "fret/voicing_search.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

// route_optimizer_config hands one edge and path pair to the optimizer according to the source
// kind. The step limits below travel separately, as arguments of the optimizer calls in
// optimize_route.
constexpr std::uint64_t kCanonicalEdges = 2'000'000;
constexpr std::uint64_t kCanonicalPaths = 16'000'000;
constexpr std::uint64_t kCatalogEdges = 4'194'304;
constexpr std::uint64_t kCatalogPaths = 64'000'000;
// Each harmonic span becomes one phrase step, so these limits belong together with
// kMaxCanonicalSpans and kMaxCatalogSpans. If a span limit grew past its step limit, a song could
// pass the span check and still reach the optimizer with more steps than the limit given there.
constexpr std::uint64_t kCanonicalStepLimit = 64;
constexpr std::uint64_t kCatalogStepLimit = 4096;

// Modes 6 and 7 (fingerstyle and single-string picking) have both bits set.
bool fingerstyle_mode(std::uint8_t playing_mode) { return (playing_mode & 0b110) == 0b110; }

// The order of the voicings is part of the contract. phrase_step builds its candidates in the same
// order, and the index the optimizer picks is then used in both lists.
struct SpanCandidates {
    std::vector<fret::PhysicalVoicing> voicings;
    // Copied from the search and left alone by the later filtering, so it tells about the search,
    // not about how many voicings remain. It ends up as summary_byte in the route.
    bool budget_reached = false;
};

// Compares each sounding string with the previous sounding one in array order and skips silent
// strings. Pitches 40, 47, silent, 52 pass; 40, 47, 47 fail because an equal pitch does not rise.
// The start value of -1 lets a first pitch of 0 pass.
bool pitches_rise(const fret::PhysicalVoicing& v) {
    int previous = -1;
    for (const auto& pitch : v.sounding) {
        if (!pitch) continue;
        if (static_cast<int>(*pitch) <= previous) return false;
        previous = *pitch;
    }
    return true;
}

// Measures the distance between the lowest and highest fretted positions and leaves out strings
// that are not fretted. Frets 3, 5 and 6 give 3 and pass; frets 2 and 6 give 4 and fail. With
// nothing fretted, low stays 255 and high stays 0, so the first half of the test passes the grip.
bool narrow_spread(const fret::PhysicalVoicing& v) {
    std::uint8_t low = 255;
    std::uint8_t high = 0;
    for (const auto& s : v.strings) {
        if (!s.is_fretted()) continue;
        low = std::min(low, s.fret);
        high = std::max(high, s.fret);
    }
    return high <= low || high - low <= 3;
}

// Keeps only the candidates that satisfy `rule`, when any does.
template <typename Rule>
void prefer(std::vector<fret::PhysicalVoicing>& candidates, Rule rule) {
    // Without this return, a rule that no candidate meets would empty the list and turn a
    // preference into a failure. An empty list also leaves here unchanged.
    if (std::none_of(candidates.begin(), candidates.end(), rule)) return;
    std::erase_if(candidates, [&](const fret::PhysicalVoicing& v) { return !rule(v); });
}

GuitarPlanError chord_error(const sequencer::Chord& chord, std::string_view text) {
    return GuitarPlanError::chord(chord.id, chord.symbol, text);
}

// Builds one request and runs one search. A symbol that does not parse and a search that fails
// both come back as an error tied to this chord.
std::expected<SpanCandidates, GuitarPlanError> search_once(const sequencer::Chord& chord,
                                                           const StrumPlannerInput& input,
                                                           RouteRequestMode mode,
                                                           std::uint64_t max_candidates,
                                                           RouteSearchStats& stats) {
    const auto request = build_route_voicing_request(chord.symbol, input, mode, max_candidates);
    if (!request) return std::unexpected(chord_error(chord, request.error().message));
    // Counted only once the request exists: a symbol that fails to parse adds nothing, while a
    // search that then fails still counts.
    ++stats.voicing_searches;
    // No cancel hook: a route search is never abandoned half way.
    auto found = fret::search_physical_voicings(fret::to_physical_voicing_request(*request));
    if (!found) return std::unexpected(chord_error(chord, found.error().message));
    // An empty list is a success at this level. search_span uses it to fall back, and
    // search_shared_material_route turns it into an error.
    return SpanCandidates{std::move(found->voicings), found->budget_reached};
}

// Chooses the request mode for one chord. Canonical sources get a single search, while fingerstyle
// catalog sources may get a strict search first and a plain catalog search when that finds
// nothing.
std::expected<SpanCandidates, GuitarPlanError> search_span(const sequencer::Chord& chord,
                                                           const StrumPlannerInput& input,
                                                           bool catalog,
                                                           std::uint64_t max_candidates,
                                                           RouteSearchStats& stats) {
    if (chord.kind == harmony::ChordKind::Unrecognised) {
        return std::unexpected(chord_error(chord, "unresolved evidence is not concrete guitar harmony"));
    }
    if (!catalog) return search_once(chord, input, RouteRequestMode::Canonical, max_candidates, stats);
    // The strict pass belongs to the kRouteCandidates limit and the fingerstyle modes. A run with
    // another limit goes straight to the plain catalog request, so its candidates are not thinned
    // out by the two preferences below.
    if (max_candidates != kRouteCandidates || !fingerstyle_mode(input.playing_mode)) {
        return search_once(chord, input, RouteRequestMode::Catalog, max_candidates, stats);
    }
    auto strict = search_once(chord, input, RouteRequestMode::StrictCatalog, max_candidates, stats);
    // A failed strict search ends the span here; only a successful search with an empty list goes
    // on to the plain catalog request.
    if (!strict) return strict;
    // The order ranks the two preferences, since the second sees only what the first left. If one
    // grip rises over 5 frets and another spans 2 frets without rising, the first filter keeps the
    // rising one, and narrow_spread then matches nothing and leaves it in place.
    prefer(strict->voicings, pitches_rise);
    prefer(strict->voicings, narrow_spread);
    if (!strict->voicings.empty()) return strict;
    return search_once(chord, input, RouteRequestMode::Catalog, max_candidates, stats);
}

// Checks each voicing against the open pitches and collects the checked forms, one per voicing and
// in the same order. A single voicing that fails ends the whole step; skipping it instead would
// shift the indices that route_voicing relies on.
std::expected<fret::PhraseStep, GuitarPlanError> phrase_step(const SpanCandidates& candidates,
                                                             const fret::OpenPitches& open) {
    fret::PhraseStep step;
    step.candidates.reserve(candidates.voicings.size());
    for (const auto& voicing : candidates.voicings) {
        auto checked = fret::validate_fretted_strings(open, voicing.strings);
        if (!checked) return std::unexpected(GuitarPlanError::performance(checked.error().message));
        step.candidates.push_back(std::move(*checked));
    }
    return step;
}

// Sections are half-open, so a chord that starts on a boundary belongs to the later section. If
// sections overlap, the first in the list wins, and a tick outside them all gives no provenance.
std::optional<std::string> provenance_of(const sequencer::Song& song, std::uint64_t tick) {
    for (const auto& section : song.sections) {
        if (section.start_tick <= tick && tick < section.end_tick) return section.id;
    }
    return std::nullopt;
}

// Here `chosen` indexes the search voicings and the checked step alike, without a range check. The
// step must therefore come from these same candidates, and the index from the selection made over
// it.
GuitarVoicing route_voicing(const sequencer::Song& song, const sequencer::Chord& chord,
                            const SpanCandidates& candidates, const fret::PhraseStep& step,
                            std::uint64_t chosen) {
    const auto& voicing = candidates.voicings[chosen];
    GuitarVoicing out;
    out.label = chord.id;
    out.chord_symbol = chord.symbol;
    out.fingering = voicing.fingers;
    out.provenance = provenance_of(song, chord.start_tick);
    out.start_tick = chord.start_tick;
    out.end_tick = sat_add(chord.start_tick, chord.length_ticks);
    out.setup = 0;
    // Records which candidate won and out of how many: index 2 in a list of 5 gives occurrence 2
    // and occurrence_count 5. The count is taken after the preferences were applied.
    out.occurrence_count = candidates.voicings.size();
    out.occurrence = chosen;
    out.pitches = step.candidates[chosen].sounding;
    out.frets = step.candidates[chosen].strings;
    out.barre = voicing.barre;
    out.summary_byte = candidates.budget_reached ? 1 : 0;
    return out;
}

// Runs the optimizer over all steps and returns one candidate index per step. Only catalog sources
// pass the material check as a callback; canonical sources are judged by the configuration alone.
std::expected<std::vector<std::uint64_t>, GuitarPlanError> optimize_route(
    const std::vector<fret::PhraseStep>& steps, const StrumPlannerInput& input, bool catalog,
    const MaterialFitContext& context) {
    const auto config = route_optimizer_config(input, catalog);
    auto plan = catalog
                    ? fret::optimize_phrase_voicings_with_limit(
                          steps, config, kCatalogStepLimit,
                          [&](std::uint64_t i, std::uint64_t j, const fret::FrettedVoicing& a,
                              const fret::FrettedVoicing& b) {
                              return strum_material_fits(i, j, a, b, context);
                          })
                    : fret::optimize_phrase_voicings(steps, config, kCanonicalStepLimit);
    if (plan) return std::move(plan->selection);
    // Keeps "no route exists" apart from other optimizer failures. search_catalog_route widens the
    // search on this kind of error and returns the others as they are.
    if (plan.error().kind == fret::PhraseArrangementErrorKind::NoRoute) {
        return std::unexpected(GuitarPlanError::witness_at_tick(kNoRouteText, 0));
    }
    return std::unexpected(GuitarPlanError::performance("shared candidate-graph phrase search: " +
                                                        plan.error().message));
}

}  // namespace

// A capo raises each open string by its fret number, so an open pitch of 40 with the capo at 2
// sounds as 42. The voicing request and the check in phrase_step both use this result, which keeps
// them on the same tuning.
fret::OpenPitches sounding_open_pitches(const StrumPlannerInput& input) {
    fret::OpenPitches pitches{};
    for (std::size_t s = 0; s < pitches.size(); ++s) {
        pitches[s] = static_cast<std::uint8_t>(input.open_strings[s] + input.capo);
    }
    return pitches;
}

std::expected<fret::PlannerVoicingRequest, harmony::ChordParseError> build_route_voicing_request(
    std::string_view chord_symbol, const StrumPlannerInput& input, RouteRequestMode mode,
    std::uint64_t max_candidates) {
    const auto parsed = harmony::parse_chord_suffix_intervals(chord_symbol);
    if (!parsed) return std::unexpected(parsed.error());
    const bool strict = mode == RouteRequestMode::StrictCatalog;
    fret::PlannerVoicingRequest request;
    // The required set comes from the suffix's voicing intervals and the optional set from its
    // full interval list, both placed on the parsed root.
    request.required_pitch_classes =
        harmony::pitch_class_set(parsed->root, parsed->suffix->voicing_intervals);
    request.optional_pitch_classes = harmony::pitch_class_set(parsed->root, parsed->suffix->intervals);
    request.max_candidates = max_candidates;
    request.open_pitches = sounding_open_pitches(input);
    request.shape_option = input.shape_option;
    // Only the plain catalog mode sets the flag. A strict catalog request leaves it at 0, as a
    // canonical one does.
    request.catalog_flag = mode == RouteRequestMode::Catalog ? 1 : 0;
    request.root_pitch_class = parsed->root;
    // A strict request for a chord with no written bass asks for the root in the bass. The other
    // modes pass kNoBass on, and a written bass is kept in each mode.
    request.bass_pitch_class = strict && parsed->bass == harmony::kNoBass ? parsed->root : parsed->bass;
    request.further_pitch_class = fret::kNoPitchClass;
    request.neck_low_fret = input.neck_low_fret;
    request.neck_high_fret = input.neck_high_fret;
    request.span_frets = input.span_frets;
    // Strict mode raises the minimum to four strings but never lowers it: an input of 3 becomes 4,
    // and 5 stays 5.
    request.min_sounding_strings =
        strict ? std::max<std::uint8_t>(input.min_sounding_strings, 4) : input.min_sounding_strings;
    return request;
}

fret::PhraseArrangementConfig route_optimizer_config(const StrumPlannerInput& input, bool catalog) {
    fret::PhraseArrangementConfig config;
    config.candidate_edges_budget = catalog ? kCatalogEdges : kCanonicalEdges;
    config.path_search_budget = catalog ? kCatalogPaths : kCanonicalPaths;
    config.transition_weights = {4, 48, 2, 3, 6, 2, 2, 2};
    config.span_weight = 1;
    config.fingers_weight = 1;
    config.barre_weight = 1;
    // Has to follow the general weights because it overwrites some of them: the second transition
    // weight drops from 48 to 13, while the span weight rises from 1 to 5 and the fingers weight
    // from 1 to 3. The barre weight stays at 1.
    if (fingerstyle_mode(input.playing_mode)) {
        config.transition_weights[1] = 13;
        config.span_weight = 5;
        config.fingers_weight = 3;
    }
    // Only the lowest bit counts, so a value of 2 is not cyclic and 3 is.
    config.cyclic = (input.looped & 1) != 0;
    return config;
}

// Makes one complete run at a single candidate limit: collect the concrete chords, find candidates
// for each, let the optimizer choose, then build the voicings. The result holds one voicing per
// concrete chord in song order, or an error and no partial route.
std::expected<std::vector<GuitarVoicing>, GuitarPlanError> search_shared_material_route(
    const sequencer::Song& song, const StrumPlannerInput& input, bool catalog,
    float planning_tempo_bpm, std::uint64_t max_candidates, std::span<const std::uint64_t> anchors,
    RouteSearchStats* stats) {
    RouteSearchStats local;
    RouteSearchStats& work = stats ? *stats : local;
    // Logged before the first check, so runs that fail early appear too. When the caller passes no
    // stats, the local object takes the counts and the code below needs no null tests.
    work.runs.push_back(max_candidates);

    // These pointers refer into song.chords, which must stay unchanged during the run. N.C. chords
    // are left out, so indices here and in `anchors` count concrete chords only.
    std::vector<const sequencer::Chord*> spans;
    for (const auto& chord : song.chords) {
        if (!style::is_no_chord(chord)) spans.push_back(&chord);
    }
    if (!catalog && spans.size() > kMaxCanonicalSpans) {
        return std::unexpected(
            GuitarPlanError::bounded_preparation("at most64 harmonic spans per canonical source"));
    }
    if (catalog && spans.size() > kMaxCatalogSpans) {
        return std::unexpected(
            GuitarPlanError::bounded_preparation("catalog source exceeds4096 harmonic spans"));
    }
    if (catalog && anchors.size() != spans.size()) {
        return std::unexpected(GuitarPlanError::performance(
            "catalog anchor count differs from concrete harmonic spans"));
    }
    // Comes after the anchor check, so a catalog song of N.C. chords with a stray anchor still
    // fails, while one without anchors gives an empty route as a success.
    if (spans.empty()) return std::vector<GuitarVoicing>{};

    const fret::OpenPitches open = sounding_open_pitches(input);
    // Catalog sources repeat their chords: each symbol is searched once. Canonical sources keep
    // one entry per span. A deque keeps the entries where the spans point at them.
    std::deque<SpanCandidates> found;
    // The symbol is enough as a key because the input, mode and limit are fixed for the run. The
    // cache ends with the call, so a second run with a wider limit searches afresh.
    std::unordered_map<std::string, const SpanCandidates*> cache;
    std::vector<const SpanCandidates*> span_candidates;
    std::vector<fret::PhraseStep> steps;
    span_candidates.reserve(spans.size());
    steps.reserve(spans.size());
    for (const sequencer::Chord* chord : spans) {
        const SpanCandidates* candidates = nullptr;
        if (catalog) {
            if (const auto hit = cache.find(chord->symbol); hit != cache.end()) {
                candidates = hit->second;
                ++work.cache_hits;
            }
        }
        if (!candidates) {
            auto searched = search_span(*chord, input, catalog, max_candidates, work);
            if (!searched) return std::unexpected(std::move(searched.error()));
            candidates = &found.emplace_back(std::move(*searched));
            if (catalog) cache.emplace(chord->symbol, candidates);
        }
        if (candidates->voicings.empty()) {
            return std::unexpected(chord_error(
                *chord, "bounded shared material search found no candidate; other fingerings may exist"));
        }
        // Built for each span even after a cache hit, because the optimizer expects one step per
        // harmonic span.
        auto step = phrase_step(*candidates, open);
        if (!step) return std::unexpected(std::move(step.error()));
        span_candidates.push_back(candidates);
        steps.push_back(std::move(*step));
    }

    // Borrows the hand, anchors and spans instead of owning them. They outlive the optimizer call
    // below, which is the only user of the context.
    const MaterialFitContext context{&input.hand, planning_tempo_bpm, song.ticks_per_quarter,
                                     song.length_ticks, anchors, spans};
    const auto selection = optimize_route(steps, input, catalog, context);
    if (!selection) return std::unexpected(selection.error());
    std::vector<GuitarVoicing> route;
    route.reserve(spans.size());
    for (std::size_t s = 0; s < spans.size(); ++s) {
        route.push_back(route_voicing(song, *spans[s], *span_candidates[s], steps[s], (*selection)[s]));
    }
    return route;
}

// Tries the smaller candidate limit first and pays for the wider one only when the optimizer found
// no route. The outcome of the second run is final, error or not. Both runs write to the same
// stats, so a retry leaves two entries in `runs` and summed counters.
std::expected<std::vector<GuitarVoicing>, GuitarPlanError> search_catalog_route(
    const sequencer::Song& song, const StrumPlannerInput& input, float planning_tempo_bpm,
    std::span<const std::uint64_t> anchors, RouteSearchStats* stats) {
    auto narrow = search_shared_material_route(song, input, true, planning_tempo_bpm,
                                               kRouteCandidates, anchors, stats);
    if (narrow || narrow.error().kind != GuitarPlanErrorKind::WitnessAtTick) return narrow;
    return search_shared_material_route(song, input, true, planning_tempo_bpm,
                                        kWideRouteCandidates, anchors, stats);
}

}  // namespace arranger
