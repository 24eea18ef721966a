/*
 * Runs a background thread that turns settings edits into scores and instrument sets and publishes
 * them to the audio engine. The session and the thread share a state with one slot for a waiting
 * edit and one for a finished result, guarded by one mutex and one condition variable. The thread
 * empties the edit slot, prepares without holding the lock, then locks again to publish, provided
 * that no newer edit or stop request has come in meanwhile. The handle's destructor and move
 * assignment stop and join the thread they own.
 */
#include "player/session/session_worker.hpp"

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "player/parts/region/region.hpp"
#include "support/named_thread.hpp"

namespace player::session {
namespace {

using Clock = std::chrono::steady_clock;

// What preparing one edit produced before publication.
struct Preparation {
    // Null with a message means failure; null without a message means the region came out
    // unchanged.
    parts::SharedScore score;
    std::optional<std::string> message;
    // Set only when the engine needs different instruments from those it already has.
    std::optional<InstrumentUpdate> update;
    bool abandoned = false;  // stopped or overtaken between re-roll attempts
};

// Must be called from inside a catch block: a bare throw with no active exception terminates the
// program.
std::string text_of_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Flags the thread's end for waiters, however the loop was left.
struct EndOfThread {
    SessionWorkerShared& shared;
    ~EndOfThread() {
        {
            // Setting the flag under the mutex keeps a waiter from missing it between testing its
            // condition and going to sleep.
            std::lock_guard lock(shared.mutex);
            shared.ended = true;
        }
        shared.wake.notify_all();
    }
};

class WorkerLoop {
public:
    WorkerLoop(std::shared_ptr<SessionWorkerShared> shared, const chart::ChartPreset& preset,
               std::shared_ptr<support::RepaintSlot> repaint, PreparationSeams seams)
        : shared_(std::move(shared)), preset_(preset), repaint_(std::move(repaint)), seams_(std::move(seams)) {}

    void run() {
        // Declared first so that its destructor runs on each way out of the loop, which lets
        // wait_for_result return instead of sitting out its timeout.
        EndOfThread end{*shared_};
        while (auto edit = take_edit()) {
            const auto start = Clock::now();
            Preparation prepared;
            try {
                prepared = prepare(*edit);
            } catch (...) {
                // An InternalError or an exhausted allocator fails this edit only; the session
                // keeps its playing score and the next edit starts afresh.
                prepared = Preparation{};
                prepared.message = text_of_current_exception();
            }
            // Nothing is reported for an abandoned edit. The next take_edit either sees the stop
            // flag or picks up the newer edit.
            if (prepared.abandoned) continue;
            if (!publish(*edit, prepared, start)) return;
        }
    }

private:
    std::optional<PendingEdit> take_edit() {
        std::unique_lock lock(shared_->mutex);
        shared_->wake.wait(lock, [&] { return shared_->stop || shared_->pending; });
        // Stop wins over a waiting edit, which is then left unprepared.
        if (shared_->stop) return std::nullopt;
        // The slot must really become empty. Moving out of the optional would leave it engaged,
        // and stopped_or_overtaken would then take the edit for a newer one.
        return std::exchange(shared_->pending, std::nullopt);
    }

    bool stopped_or_overtaken() {
        std::lock_guard lock(shared_->mutex);
        return shared_->stop || shared_->pending.has_value();
    }

    // Takes the edit by mutable reference because a re-roll advances the take numbers in its
    // settings, and publish hands those settings back to the session.
    Preparation prepare(PendingEdit& edit) {
        Preparation out;
        if (!edit.previous) {
            auto score = prepare_score(preset_, edit.settings, cache_, seams_);
            if (!score) out.message = std::move(score.error());
            else out.score = std::move(*score);
        } else if (!reroll(edit, out)) {
            return out;
        }
        if (out.score) build_instruments(edit, out);
        return out;
    }

    // Regenerates the selected region until it differs from the playing take, at most four times.
    // False when preparation ended without a score for a reason other than an unchanged region.
    bool reroll(PendingEdit& edit, Preparation& out) {
        std::optional<std::pair<std::uint16_t, std::uint16_t>> selection;
        std::optional<parts::BeatRange> beats;
        if (!edit.settings.variations.empty()) {
            // The region just selected is the last entry, because apply_region_selection appends
            // it. With no entries the whole take is re-rolled, and both optionals stay empty.
            const Beats last = edit.settings.variations.back().beats;
            selection = std::pair{last.first, last.end};
            beats = parts::BeatRange{last.first, last.end};
        }
        for (int attempt = 1; attempt <= 4; ++attempt) {
            if (attempt > 1) {
                // Checked between attempts only, so a preparation that is already running
                // completes first.
                if (stopped_or_overtaken()) {
                    out.abandoned = true;
                    return false;
                }
                // The first attempt uses the take number chosen by the session; each later one
                // selects the same region again to move on by one. If the edit arrives with take
                // 4, the attempts use 4, 5, 6 and 7. The repeated selection replaces its own
                // entry, so the number of regions does not grow.
                if (auto again = apply_region_selection(edit.settings, selection); !again) {
                    out.message = std::move(again.error().message);
                    return false;
                }
            }
            auto score = prepare_score(preset_, edit.settings, cache_, seams_);
            if (!score) {
                out.message = std::move(score.error());
                return false;
            }
            if (parts::region_differs(**score, *edit.previous, beats)) {
                out.score = std::move(*score);
                return true;
            }
        }
        return false;  // Identical: no score, no message
    }

    // Decides whether the edit needs new instruments and builds them. A failure clears the score
    // as well, so the whole edit is reported as failed and the new score is not published without
    // its sound.
    void build_instruments(const PendingEdit& edit, Preparation& out) {
        if (!edit.engine || edit.engine->performance->is_closed()) return;
        const stream::EngineBundle& bundle = *edit.engine;
        if (!sound_valid_for_role(edit.settings.sound, bundle.role)) {
            out.score = nullptr;
            out.message = "Incompatible instrument settings";
            return;
        }
        bundle.instruments->reclaim_returned_values();
        const bool neutral = bundle.neutral_sound != 0;
        // A bundle marked neutral ignores the chosen sound and gets the default one.
        const Sound chosen = neutral ? Sound{} : edit.settings.sound;
        // The key names the patch that will be heard, so bypass counts as the direct program.
        // Switching bypass on while the direct program is installed therefore rebuilds nothing.
        // The kit mix is not part of the key because it travels with each performance update.
        const SoundPatch key =
            neutral || chosen.bypass ? SoundPatch{companion_programs::DirectProgram{}} : chosen.patch;
        {
            // Held for the comparison alone, not during the build. The key is updated later, in
            // publish_take, once the new set has been accepted.
            std::lock_guard lock(bundle.instrument_key->mutex);
            if (bundle.instrument_key->key == key) return;
        }
        auto set = stream::build_instrument_set(bundle.role, bundle.sample_rate, chosen);
        if (!set) {
            out.score = nullptr;
            out.message = std::move(set.error().message);
            return;
        }
        custom_cabinet_missing_ = set->custom_cabinet_missing;
        out.update = InstrumentUpdate{key, std::make_unique<stream::InstrumentSet>(*std::move(set))};
    }

    // Publishes and stores the outcome; false when the worker must stop.
    bool publish(PendingEdit& edit, Preparation& prepared, Clock::time_point start) {
        std::optional<InstrumentUpdate> unpublished;  // freed after the lock is released
        {
            // Held from the overtaken check until the result is stored, so post cannot slip a
            // newer edit in between and then receive this older result.
            std::lock_guard lock(shared_->mutex);
            if (shared_->stop) return false;
            if (shared_->pending) return true;  // overtaken: the newer edit is handled next
            // Without an open engine the score is still stored as a result; it is just not sent
            // anywhere.
            if (prepared.score && edit.engine && !edit.engine->performance->is_closed()) {
                const Sound& sound = edit.settings.sound;
                const KitMix kit = sound.bypass ? KitMix{} : sound.kit;
                try {
                    auto published =
                        publish_take(*edit.engine, prepared.score, edit.revision, kit, std::move(prepared.update));
                    if (!published) prepared.message = std::move(published.error());
                } catch (...) {
                    prepared.message = text_of_current_exception();
                }
                // Without a score the session treats the result as a failure and rolls its
                // settings back.
                if (prepared.message) prepared.score = nullptr;
            }
            unpublished = std::move(prepared.update);
            // The settings are those the score was made from, including take numbers advanced by
            // re-rolling.
            shared_->result = WorkerResult{edit.settings, outcome_of(edit, prepared, start), prepared.score};
        }
        shared_->wake.notify_all();
        // Asked for after the result is stored and the lock released, so a repaint that polls will
        // find it.
        if (repaint_) support::request_repaint(*repaint_);
        return true;
    }

    // The order of the tests matters: a missing score counts as identical only when there is no
    // message. The elapsed time runs from taking the edit, so it covers re-rolls, instrument
    // building and publication.
    WorkerOutcome outcome_of(const PendingEdit& edit, const Preparation& prepared, Clock::time_point start) const {
        if (prepared.message) return Failed{*prepared.message, edit.revision};
        if (!prepared.score) return Identical{edit.revision};
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        return Prepared{edit.revision, prepared.score->notes.size(), static_cast<std::uint64_t>(elapsed.count()),
                        edit.engine.has_value() && custom_cabinet_missing_};
    }

    std::shared_ptr<SessionWorkerShared> shared_;
    // A copy, because the thread may outlive the preset that the caller passed by reference.
    chart::ChartPreset preset_;
    std::shared_ptr<support::RepaintSlot> repaint_;
    PreparationSeams seams_;
    // Needs no lock, as it is used only by code called from run.
    ScoreCache cache_;
    // Remembered between edits, because an edit whose key matches skips the build and would
    // otherwise have nothing to report.
    bool custom_cabinet_missing_ = false;
};

}  // namespace

// Sends the instruments before the performance that is to be played on them. The score must not be
// null. An error from the second step leaves the instruments already published and their key
// recorded.
std::expected<void, std::string> publish_take(const stream::EngineBundle& bundle, parts::SharedScore score,
                                              std::uint64_t revision, const KitMix& kit_mix,
                                              std::optional<InstrumentUpdate> update) {
    if (score->role != bundle.role) return std::unexpected(std::string("Incorrect part for this instrument"));
    if (update) {
        if (bundle.instruments->is_closed() || !bundle.instruments->publish_value(std::move(update->set)))
            return std::unexpected(std::string("Audio port closed"));
        // Written only after the set was accepted, so build_instruments compares against what was
        // really published.
        std::lock_guard lock(bundle.instrument_key->mutex);
        bundle.instrument_key->key = update->key;
    }
    bundle.performance->reclaim_returned_values();
    auto value = std::make_unique<stream::PerformanceUpdate>(stream::PerformanceUpdate{kit_mix, std::move(score), revision});
    if (!bundle.performance->publish_value(std::move(value))) return std::unexpected(std::string("Audio port closed"));
    return {};
}

std::expected<SessionWorker, EngineError> session_worker_spawn(const chart::ChartPreset& preset,
                                                               std::shared_ptr<support::RepaintSlot> repaint,
                                                               SessionSeams seams) {
    // Lets a caller provoke the thread start failure, with the system's text for EAGAIN, without
    // exhausting real threads.
    if (seams.fail_thread_spawn)
        return std::unexpected(EngineError{EngineErrorKind::WorkerStart,
                                           std::error_code(EAGAIN, std::system_category()).message()});
    auto shared = std::make_shared<SessionWorkerShared>();
    // The lambda shares ownership of the loop, and the loop shares the state with the handle, so
    // neither side can free what the other still uses.
    auto loop = std::make_shared<WorkerLoop>(shared, preset, std::move(repaint), std::move(seams.preparation));
    auto thread = support::spawn_named_thread(kSessionWorkerThreadName, [loop] { loop->run(); });
    if (!thread) return std::unexpected(EngineError{EngineErrorKind::WorkerStart, std::move(thread.error())});
    return SessionWorker(std::move(shared), *std::move(thread));
}

SessionWorker::SessionWorker(std::shared_ptr<SessionWorkerShared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

SessionWorker& SessionWorker::operator=(SessionWorker&& other) noexcept {
    if (this != &other) {
        // Joins the old thread first, since assigning over a joinable std::thread terminates the
        // program. The moved-from handle has no shared state left, so its own stop does nothing.
        stop();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

SessionWorker::~SessionWorker() { stop(); }

// Never queues: a waiting edit is overwritten and an unread result dropped. If the result of edit
// 5 is uncollected when edit 6 arrives, the session will see only the result of 6.
void SessionWorker::post(PendingEdit edit) {
    support::require_invariant(shared_ != nullptr, "session worker is running");
    // Declared outside the locked block so that the old edit and result, which may own large
    // scores, are destroyed after the mutex is released.
    std::optional<PendingEdit> replaced;
    std::optional<WorkerResult> discarded;
    {
        std::lock_guard lock(shared_->mutex);
        discarded = std::exchange(shared_->result, std::nullopt);
        replaced = std::exchange(shared_->pending, std::move(edit));
    }
    // All, not one: a UI thread waiting for a result shares the condition variable, and a single
    // wake-up could reach it instead of the worker.
    shared_->wake.notify_all();
}

// Does not wait for a result, and hands each one out once.
std::optional<WorkerResult> SessionWorker::take_result() {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->result, std::nullopt);
}

bool SessionWorker::wait_for_result(std::chrono::milliseconds timeout) {
    if (!shared_) return false;
    std::unique_lock lock(shared_->mutex);
    // An ended thread also wakes the waiter, since no result could follow. The return value then
    // tells whether one had been stored before.
    shared_->wake.wait_for(lock, timeout, [&] { return shared_->result || shared_->stop || shared_->ended; });
    return shared_->result.has_value();
}

// Only raises the flag and returns. The thread notices it when waiting for an edit, between
// re-roll attempts or before publishing.
void SessionWorker::request_stop() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
}

void SessionWorker::stop() {
    if (!shared_) return;
    request_stop();
    // May block until the preparation in progress has finished.
    if (thread_.joinable()) thread_.join();
    // Makes a second call a no-op, so the destructor can follow an explicit stop.
    shared_.reset();
}

}  // namespace player::session
