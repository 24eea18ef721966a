/*
 * Finds the score note that should light up on stage at the current position. A glow window fixes
 * the tick, the minimum glow and the search limit; a binary search then cuts the notes down to
 * those that have started, and a backward scan returns the newest one that still glows and fits
 * the caller's filter. Results point into the score's own notes, so the score must outlive them.
 */
#include "player_kit/stage/event_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace player_kit {
namespace {

using player::parts::PreparedScore;
using player::parts::ScoreNote;

template <typename Match>
const ScoreNote* latest_matching(ScoreNotes candidates, const GlowWindow& window, Match&& match) {
    // Each note examined uses up the limit, whether it matches or not, which bounds the cost on
    // long scores.
    std::size_t looked = 0;
    for (auto it = candidates.rbegin(); it != candidates.rend() && looked < window.limit; ++it, ++looked)
        if (match(*it) && note_glowing(*it, window)) return &*it;
    return nullptr;
}

}  // namespace

std::uint64_t saturating_tick_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t beats_to_tick(std::uint64_t ticks_per_beat, double beats) {
    const double tick = double(ticks_per_beat) * beats;
    // Written as a negation so that NaN also gives 0. The upper bound below rounds to 2^64 as a
    // double, so any smaller value fits the cast.
    if (!(tick > 0.0)) return 0;
    if (tick >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(tick);
}

GlowWindow stage_glow_window(const PreparedScore& score, double position, bool playing) {
    return {stage_tick(score, position), std::uint64_t{score.ticks_per_quarter} / 5, kStageSearchLimit, playing};
}

// Checks the end of the glow only; glow_candidates has already dropped notes that start too late.
// With a minimum of 96 ticks, a note from 1000 to 1010 glows until 1096, but a sustained note
// during playback stops at its release or end.
bool note_glowing(const ScoreNote& note, const GlowWindow& window) {
    std::uint64_t visible_end = 0;
    if (window.playing && note_sustained(note))
        visible_end = note.release && *note.release <= note.end ? *note.release : note.end;
    else
        visible_end = std::max(note.end, saturating_tick_add(note.start, window.min_glow));
    return window.now < visible_end;
}

// Needs notes sorted by start. When paused, the cut moves ahead by the minimum glow, so a note
// just after the playhead can light up too.
std::span<const ScoreNote> glow_candidates(const PreparedScore& score, const GlowWindow& window) {
    const std::uint64_t latest = window.playing ? window.now : saturating_tick_add(window.now, window.min_glow);
    const auto end = std::upper_bound(score.notes.begin(), score.notes.end(), latest,
                                      [](std::uint64_t tick, const ScoreNote& n) { return tick < n.start; });
    return {score.notes.data(), std::size_t(end - score.notes.begin())};
}

const ScoreNote* latest_glowing_event(ScoreNotes candidates, const GlowWindow& window) {
    return latest_matching(candidates, window, [](const ScoreNote&) { return true; });
}

const ScoreNote* latest_glowing_event_for_piece(ScoreNotes candidates, const GlowWindow& window, StageDrum piece) {
    return latest_matching(candidates, window, [piece](const ScoreNote& n) { return drum_piece_accepts(piece, n.key); });
}

const ScoreNote* latest_glowing_event_for_note(ScoreNotes candidates, const GlowWindow& window, std::uint8_t note) {
    return latest_matching(candidates, window, [note](const ScoreNote& n) { return n.key == note; });
}

const ScoreNote* latest_glowing_event_by_hand(ScoreNotes candidates, const GlowWindow& window, std::uint8_t hand) {
    return latest_matching(candidates, window, [hand](const ScoreNote& n) { return n.lane == hand; });
}

const ScoreNote* latest_glowing_unsustained_event(ScoreNotes candidates, const GlowWindow& window) {
    return latest_matching(candidates, window, [](const ScoreNote& n) { return !note_sustained(n); });
}

const ScoreNote* stage_event_for_piece(const StageFrame& frame, StageDrum piece) {
    if (!frame.score) return nullptr;
    const GlowWindow window = stage_glow_window(*frame.score, frame.position, frame.playing);
    return latest_glowing_event_for_piece(glow_candidates(*frame.score, window), window, piece);
}

}  // namespace player_kit
