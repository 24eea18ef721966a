/*
 * Turns the plan's bass events into score notes. The whole line is first placed on a fretboard in
 * one go, and that result is all or nothing: if any check fails, the notes are still written, only
 * without string, fret or early release. The loop then walks the events in plan order, caps short
 * techniques, and picks a sample variant from a state that restarts whenever the section cursor
 * enters a new section. Fingering results are matched to events by index, so the solver's working
 * copy must keep the order and count of the written line.
 */
#include "player/parts/bass/bass_part.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "player/parts/expression/section_cursor.hpp"
#include "rhythm/humanize_hash.hpp"

namespace player::parts {
namespace {

using arranger::BassEvent;
using arranger::BassTechnique;

// The pitch band is added to this tag before each draw, so bands draw from separate random streams
// under one seed.
constexpr std::uint64_t kBassTag = rhythm::stream_tag("BASS");

// The hand the player assumes: the plucked and upright profiles, no octave moves, and no phrase
// release on the first attempt.
const arranger::PlayerBassLimits kPlayerHands{
    0,
    {30, 60, 8, 18, 4, 12, arranger::PickingTechnique::Fingerstyle, false},
    {35, 70, 10, 28, 3, 12, arranger::PickingTechnique::Fingerstyle, false},
    100,
};
constexpr std::uint16_t kPhraseReleaseMs = 32;
constexpr std::uint8_t kRetainedGatePercent = 50;

struct Position {
    std::uint8_t string = 0;  // from 1
    std::uint8_t fret = 0;
};

// Both vectors run parallel to the written line: entry i belongs to plan.bass[i]. A release is an
// absolute tick, set only where the solver shortened the note.
struct Fingering {
    std::vector<std::optional<Position>> positions;
    std::vector<std::optional<std::uint64_t>> releases;
};

// An unsigned sum that wraps comes out smaller than a, so the wrap is caught and pinned to the
// largest tick instead of landing before the start.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// Sections are half-open, so a tick on a boundary belongs to the later one. A tick in a gap or
// past the end gives nullptr.
const sequencer::Section* song_section_at(const sequencer::Song& song, std::uint64_t tick) {
    for (const sequencer::Section& section : song.sections)
        if (section.start_tick <= tick && tick < section.end_tick) return &section;
    return nullptr;
}

// The leap the solver may allow: the profile's, widened by leaps that cross into a new section;
// none when a pair is unpitched or a wide leap stays inside one section.
std::optional<std::uint8_t> allowed_leap(const sequencer::Song& song, std::span<const BassEvent> line,
                                         std::uint8_t profile) {
    std::uint8_t leap = profile;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const BassEvent& earlier = line[i - 1];
        const BassEvent& later = line[i];
        if (!earlier.pitch || !later.pitch) return std::nullopt;
        const int distance = std::abs(int{*later.pitch} - int{*earlier.pitch});
        if (distance <= profile) continue;
        const sequencer::Section* section = song_section_at(song, later.start_tick);
        // With a profile of 12 and a section starting at 1920, a leap of 15 from a note at 1800 to
        // one at 1920 is accepted and widens the result to 15. The same leap from 1920 to 2400
        // stays inside the section and rejects the line.
        if (!section || earlier.start_tick >= section->start_tick) return std::nullopt;
        leap = std::max(leap, static_cast<std::uint8_t>(distance));
    }
    return leap;
}

std::optional<arranger::FretboardSolution> solve(const sequencer::Song& song, const arranger::HandLimits& limits,
                                                 std::span<const BassEvent> line, std::vector<BassEvent>& copy) {
    copy.assign(line.begin(), line.end());
    auto strict = arranger::solve_fretboard_reachability(limits, song, copy, song.tempo_bpm, std::nullopt);
    // The strict answer counts only if the solver left the copy equal to the line; otherwise the
    // copy is refilled so the second attempt starts from the written notes.
    if (strict && copy.size() == line.size() && arranger::fretted_events_equal(copy, line)) return std::move(*strict);
    copy.assign(line.begin(), line.end());
    auto released = arranger::solve_fretboard_with_phrase_release(limits, song, copy, song.tempo_bpm, kPhraseReleaseMs,
                                                                  kRetainedGatePercent);
    if (released) return std::move(*released);
    return std::nullopt;
}

// Reads a solution back onto the written line; any disagreement leaves the line unplaced.
std::optional<Fingering> read_solution(const arranger::FretboardSolution& solution, std::span<const BassEvent> line,
                                       std::vector<BassEvent>& copy) {
    const std::size_t n = line.size();
    if (copy.size() != n) return std::nullopt;
    Fingering fingering{std::vector<std::optional<Position>>(n), std::vector<std::optional<std::uint64_t>>(n)};
    for (const auto& [index, added] : solution.shortened) {
        if (index >= n) return std::nullopt;
        BassEvent& event = copy[index];
        // The release must be taken before the length is restored. A note at 480 cut to 200 ticks
        // with 40 removed gets release 680, and its length then goes back to 240.
        fingering.releases[index] = saturating_add(event.start_tick, event.length);
        if (event.length + added < event.length) return std::nullopt;
        event.length += added;
    }
    // With the cut lengths added back, the copy has to match the written line; this is what shows
    // that shortening was the only change.
    if (!arranger::fretted_events_equal(copy, line)) return std::nullopt;
    for (const arranger::FretboardPlacement& placement : solution.placements) {
        const std::uint64_t index = placement.source_index;
        // Both indices must name the same event, as positions are stored by the index in the
        // written line.
        if (index != placement.solved_index || index >= n) return std::nullopt;
        const BassEvent& event = line[index];
        // String 0 is refused because strings count from 1 and the lane is string minus 1, which
        // would wrap to 255.
        if (placement.start_tick != event.start_tick || !event.pitch || *event.pitch != placement.candidate.pitch ||
            placement.candidate.string == 0)
            return std::nullopt;
        fingering.positions[index] = Position{placement.candidate.string, placement.candidate.fret};
    }
    return fingering;
}

std::optional<Fingering> place_on_fretboard(const sequencer::Song& song, const arranger::Accompaniment& plan) {
    std::span<const BassEvent> line = plan.bass;
    auto kind = plan.timbre ? plan.timbre->bass_source_kind : arranger::BassKind::Finger;
    // A synth source is fingered as if it were Finger, the same choice as for a plan without a
    // timbre.
    if (kind == arranger::BassKind::Synth) kind = arranger::BassKind::Finger;
    const auto hand = arranger::bass_hand_limits_for_technique(kind, line, kPlayerHands);
    if (!hand || !*hand) return std::nullopt;
    arranger::HandLimits limits = **hand;
    if (line.size() >= 2) {
        const auto leap = allowed_leap(song, line, limits.max_leap);
        if (!leap) return std::nullopt;
        // The widened leap applies to the whole line during solving, not just to the pair that
        // crosses into a new section.
        limits.max_leap = *leap;
    }
    std::vector<BassEvent> copy;
    const auto solution = solve(song, limits, line, copy);
    if (!solution) return std::nullopt;
    return read_solution(*solution, line, copy);
}

// Ticks of a span in milliseconds at the plan's clock, at least one.
std::uint64_t ms_ticks(double ms, const arranger::Accompaniment& plan) {
    // 35 ms at 480 ticks per quarter and 120 bpm is 33.6, so 34 ticks.
    const double ticks = std::round(ms * plan.ticks_per_quarter * static_cast<double>(plan.tempo_bpm) / 60000.0);
    // The upper bound lies just under 2^64, which keeps the cast defined; NaN fails the comparison
    // and gives 1.
    return ticks >= 1.0 ? static_cast<std::uint64_t>(std::min(ticks, 1.8e19)) : 1;
}

}  // namespace

// Draws among the variants other than the last one used in this band, so a band does not repeat
// itself back to back. With count 3 and last 1 the candidates are 0 and 2, and a draw of 0.6 gives
// index 1, hence variant 2. A band or count out of range returns 0 and leaves the state alone.
std::uint8_t pick_bass_variant(BassVariantState& state, std::uint64_t seed, std::uint64_t tick, std::uint8_t band,
                               std::uint8_t count) {
    if (band >= kBassBands || count < 2 || count > 4) return 0;
    std::array<std::uint8_t, 4> candidates{};
    std::size_t n = 0;
    for (std::uint8_t v = 0; v < count; ++v)
        if (v != state.last[band]) candidates[n++] = v;
    const double u = rhythm::seeded_unit(seed, tick, rhythm::shifted_tag(kBassTag + band));
    const std::size_t index = std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * u));
    state.last[band] = candidates[index];
    return candidates[index];
}

void generate_bass_part(const sequencer::Song& song, const arranger::Accompaniment& plan, PreparedScore& score) {
    const std::optional<Fingering> fingering = place_on_fretboard(song, plan);
    const std::uint64_t ghost_cap = ms_ticks(35.0, plan);
    const std::uint64_t muted_cap = ms_ticks(180.0, plan);
    SectionCursor cursor(plan);
    BassVariantState variants;
    for (std::size_t i = 0; i < plan.bass.size(); ++i) {
        const BassEvent& event = plan.bass[i];
        // Skipped events touch neither the cursor nor the variant history, so they do not alter
        // the choices for the notes around them.
        if (!event.pitch || event.velocity == 0) continue;
        std::uint64_t cap = UINT64_MAX;
        std::uint8_t velocity = event.velocity;
        if (event.technique == BassTechnique::PalmMute) cap = muted_cap;
        if (event.technique == BassTechnique::Ghost) {
            cap = ghost_cap;
            velocity = std::min<std::uint8_t>(velocity, 46);
        }
        // The cursor has to advance before its seeds are read below. Clearing the state keeps a
        // section's choices independent of what was played before it.
        if (cursor.advance(event.start_tick)) variants = BassVariantState{};
        const std::uint8_t pitch = *event.pitch;
        // Bands are three semitones wide from 28 up, with everything lower in band 0: pitch 30 is
        // band 0, 31 is band 1 and 40 is band 4.
        const auto band = static_cast<std::uint8_t>(pitch < 28 ? 0 : (pitch - 28) / 3);
        ScoreNote note;
        note.variant = pick_bass_variant(variants, cursor.seeds().bass, event.start_tick, band, 3);
        note.start = event.start_tick;
        note.end = saturating_add(event.start_tick, std::min(event.length, cap));
        note.key = pitch;
        note.velocity = velocity;
        if (fingering && fingering->positions[i]) {
            note.positioned = 1;
            note.fret = fingering->positions[i]->fret;
            note.lane = static_cast<std::uint8_t>(fingering->positions[i]->string - 1);
            // The end keeps the written length, apart from the technique cap; the solver's earlier
            // let-go travels separately here.
            note.release = fingering->releases[i];
        }
        score.notes.push_back(note);
    }
}

}  // namespace player::parts
