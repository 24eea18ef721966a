// One undo and redo history of the whole performance document, UI thread only. Each entry is
// the document as it was just before a change; at most 64 entries are kept, and a run of
// merge-requesting pushes closer than 450 ms to each other (a drag) is one step.
//
//   push_history_snapshot(history, document, /*merge=*/dragging);   // before applying a change
//   if (auto before = pop_history_snapshot(history, /*redo=*/false, document)) restore(*before);
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "player/session/document.hpp"

namespace player_kit {

inline constexpr std::size_t kHistoryLimit = 64;
inline constexpr std::chrono::nanoseconds kHistoryMergeWindow = std::chrono::milliseconds(450);

// A deep copy of a document: it owns both takes' texts and lists.
using HistorySnapshot = player::session::Document;

struct EditHistory {
    std::deque<HistorySnapshot> undo;  // oldest at the front
    std::vector<HistorySnapshot> redo;  // newest last
    std::optional<std::chrono::steady_clock::time_point> last_push;
};

player::session::Settings capture_part_snapshot(const player::session::Settings& take);
HistorySnapshot capture_history_snapshot(const player::session::Document& document);

void push_history_snapshot(EditHistory& history, const player::session::Document& current, bool merge,
                           std::chrono::steady_clock::time_point now);
inline void push_history_snapshot(EditHistory& history, const player::session::Document& current, bool merge) {
    push_history_snapshot(history, current, merge, std::chrono::steady_clock::now());
}

std::optional<HistorySnapshot> pop_history_snapshot(EditHistory& history, bool redo,
                                                    const player::session::Document& current);

}  // namespace player_kit
