/*
 * Finds the score note that a stage frame should show at its cursor, or null when there is no
 * score. The four public lookups differ only in the search they hand to search_at_cursor and in
 * the note or string that search captures. The shared helper works out the glow window from the
 * score, the position and the playing flag, narrows the score to candidates, and then runs the
 * search on them.
 */
#include "player_kit/stage/stage_lookups.hpp"

namespace player_kit {
namespace {

using player::parts::ScoreNote;

template <typename Search>
const ScoreNote* search_at_cursor(const StageFrame& frame, Search&& search) {
    // This has to come first, because both calls below dereference the score.
    if (!frame.score) return nullptr;
    const GlowWindow window = stage_glow_window(*frame.score, frame.position, frame.playing);
    // The search gets the window as well as the candidates, so it can still test single notes
    // against it.
    return search(glow_candidates(*frame.score, window), window);
}

}  // namespace

const ScoreNote* find_bench_event(const StageFrame& frame) {
    return search_at_cursor(frame, [](ScoreNotes c, const GlowWindow& w) { return latest_glowing_event(c, w); });
}

const ScoreNote* find_bench_event_for_note(const StageFrame& frame, std::uint8_t note) {
    return search_at_cursor(
        frame, [note](ScoreNotes c, const GlowWindow& w) { return latest_glowing_event_for_note(c, w, note); });
}

const ScoreNote* find_bench_event_on_string(const StageFrame& frame, std::uint8_t string) {
    // Strings and hands are both the note's lane.
    return search_at_cursor(
        frame, [string](ScoreNotes c, const GlowWindow& w) { return latest_glowing_event_by_hand(c, w, string); });
}

const ScoreNote* find_bench_plain_event(const StageFrame& frame) {
    return search_at_cursor(frame,
                            [](ScoreNotes c, const GlowWindow& w) { return latest_glowing_unsustained_event(c, w); });
}

}  // namespace player_kit
