/*
 * Keeps undo and redo as two stacks of document snapshots. A push records the state before an edit
 * and clears redo, while a pop swaps the current state for a stored one and hands that back. The
 * document itself is not changed here; the caller applies what it receives. The time of the last
 * merging push is shared between them and decides whether a run of edits becomes one entry.
 */
#include "player_kit/app/edit_history.hpp"

namespace player_kit {

using player::session::Document;
using player::session::Settings;

Settings capture_part_snapshot(const Settings& take) { return take; }

HistorySnapshot capture_history_snapshot(const Document& document) {
    HistorySnapshot snapshot;
    snapshot.takes[0] = capture_part_snapshot(document.takes[0]);
    snapshot.takes[1] = capture_part_snapshot(document.takes[1]);
    snapshot.level = document.level;
    snapshot.version = document.version;
    snapshot.alternate = document.alternate;
    snapshot.follow = document.follow;
    snapshot.role = document.role;
    return snapshot;
}

void push_history_snapshot(EditHistory& history, const Document& current, bool merge,
                           std::chrono::steady_clock::time_point now) {
    bool record = true;
    if (merge) {
        if (history.last_push) {
            // A clock that went backwards counts as no time at all, so the push merges.
            const auto elapsed = now > *history.last_push ? now - *history.last_push
                                                          : std::chrono::steady_clock::duration::zero();
            // The time moves forward even when the push merges, so the window is measured from the
            // latest push. A long drag stays one entry as long as its pushes keep coming within
            // the window.
            history.last_push = now;
            if (elapsed < kHistoryMergeWindow) record = false;
        } else {
            history.last_push = now;
        }
    } else {
        // A push that does not merge ends the run, so the next merging push records again.
        history.last_push.reset();
    }
    // Floats compare by value, so a NaN level never matches and such a push records.
    if (record && !history.undo.empty() && history.undo.back() == current) record = false;
    if (record) {
        history.undo.push_back(capture_history_snapshot(current));
        if (history.undo.size() > kHistoryLimit) history.undo.pop_front();
    }
    // Redo is cleared even when nothing was recorded, since a new edit makes the undone states
    // stale.
    history.redo.clear();
}

std::optional<HistorySnapshot> pop_history_snapshot(EditHistory& history, bool redo, const Document& current) {
    // Forgetting the time makes the next merging push start its own entry instead of joining a run
    // from before the undo. With an empty stack this is the one change made.
    history.last_push.reset();
    if (!redo) {
        if (history.undo.empty()) return std::nullopt;
        HistorySnapshot restored = std::move(history.undo.back());
        history.undo.pop_back();
        history.redo.push_back(capture_history_snapshot(current));
        return restored;
    }
    if (history.redo.empty()) return std::nullopt;
    HistorySnapshot restored = std::move(history.redo.back());
    history.redo.pop_back();
    history.undo.push_back(capture_history_snapshot(current));
    return restored;
}

}  // namespace player_kit
