// The session worker's parts that tests and the output side reach directly: spawning the thread
// and publishing one take to an engine bundle. The session (session.hpp) drives the rest.
//
//   auto worker = session_worker_spawn(preset, repaint, seams);   // thread "instrument-prepare"
//   worker->post(PendingEdit{settings, bundle, revision, nullptr});
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "player/session/session.hpp"
#include "player/stream/instrument_set.hpp"

namespace player::session {

// Guarded by `mutex`; the worker waits on `wake`. Posting wakes one waiter, a stored result (or
// the worker's end) wakes all.
struct SessionWorkerShared {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<PendingEdit> pending;
    std::optional<WorkerResult> result;
    bool stop = false;
    bool ended = false;  // the worker thread has left its loop
};

// An instrument set built for a new key, waiting to be published with its take.
struct InstrumentUpdate {
    SoundPatch key;
    std::unique_ptr<stream::InstrumentSet> set;
};

std::expected<SessionWorker, EngineError> session_worker_spawn(const chart::ChartPreset& preset,
                                                               std::shared_ptr<support::RepaintSlot> repaint,
                                                               SessionSeams seams);

// Publishes the instrument update (when given) and the performance of `score` through `bundle`:
// "Incorrect part for this instrument" when the score's role is not the bundle's, "Audio port
// closed" when a mailbox has lost its consumer.
std::expected<void, std::string> publish_take(const stream::EngineBundle& bundle, parts::SharedScore score,
                                              std::uint64_t revision, const KitMix& kit_mix,
                                              std::optional<InstrumentUpdate> update);

}  // namespace player::session
