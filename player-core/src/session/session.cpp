/*
 * Turns user commands into numbered edits for a background worker and folds the worker's results
 * back into the session. Commands change the current settings at once, raise the revision and post
 * a copy, so the caller gets a status before anything has been prepared. Polling later either
 * adopts the finished score and its settings or rolls the current settings back to the last
 * applied ones. The same route serves a newly opened audio engine, since attaching one submits the
 * current settings again.
 */
#include "player/session/session.hpp"

#include <utility>

#include "player/session/session_worker.hpp"
#include "player/stream/audition_stream.hpp"

namespace player::session {
namespace {

EngineError invalid_argument(std::string message) {
    return EngineError{EngineErrorKind::InvalidArgument, std::move(message)};
}

// The single place where the revision rises and pending is set. A non-null previous score asks the
// worker to regenerate until the result differs from it; null asks for one plain preparation.
void submit_edit(Session& session, parts::SharedScore previous) {
    ++session.revision;
    session.pending = true;
    session.worker.post(PendingEdit{clone_settings(session.current), session.engine, session.revision,
                                    std::move(previous)});
}

std::expected<void, EngineError> apply(Session& session, ApplySettings& command) {
    if (!validate_settings(command.settings, session.preset))
        return std::unexpected(invalid_argument("Invalid performance settings"));
    // Redundant updates from a UI that re-sends its controls every frame cost nothing, unless the
    // session has neither a score nor an edit in flight (its last generation failed).
    if (settings_equal(command.settings, session.current) && (session.prepared || session.pending)) return {};
    session.current = std::move(command.settings);
    submit_edit(session, nullptr);
    return {};
}

std::expected<void, EngineError> select(Session& session,
                                        std::optional<std::pair<std::uint16_t, std::uint16_t>> selection) {
    // A refused selection returns before touching the settings, so the session stays as it was and
    // no edit is posted.
    if (auto applied = apply_region_selection(session.current, selection); !applied)
        return std::unexpected(invalid_argument(std::move(applied.error().message)));
    // If no score is ready yet, prepared is null and the worker treats the selection as a plain
    // preparation with nothing to compare against.
    submit_edit(session, session.prepared);
    return {};
}

}  // namespace

std::string_view engine_error_code(EngineErrorKind kind) {
    switch (kind) {
        case EngineErrorKind::InvalidArgument: return "invalid_argument";
        case EngineErrorKind::WorkerStart: return "worker_start";
    }
    // Reached only for a value outside the enumerators listed above.
    return "invalid_argument";
}

std::expected<Session, EngineError> open_session(const chart::ChartPreset& preset,
                                                 std::shared_ptr<support::RepaintSlot> repaint, SessionSeams seams) {
    Settings initial = default_settings_from_preset(preset);
    // Spawned before the session is filled, so a failed thread start returns an error with no
    // half-built session.
    auto worker = session_worker_spawn(preset, std::move(repaint), std::move(seams));
    if (!worker) return std::unexpected(std::move(worker.error()));
    Session session;
    session.current = clone_settings(initial);
    // Applied starts as the defaults although no score exists yet, which gives a failed first
    // generation something valid to roll back to.
    session.applied = std::move(initial);
    session.preset = preset;
    session.worker = *std::move(worker);
    submit_edit(session, nullptr);
    return session;
}

std::expected<SessionStatus, EngineError> apply_session_command(Session& session, SessionCommand command) {
    std::expected<void, EngineError> done;
    if (auto* apply_settings = std::get_if<ApplySettings>(&command)) {
        done = apply(session, *apply_settings);
    } else if (std::holds_alternative<ClearSelection>(command)) {
        done = select(session, std::nullopt);
    } else if (auto* beats = std::get_if<SelectBeats>(&command)) {
        done = select(session, std::pair{beats->first, beats->end});
    } else {
        // The remaining command alternative: everything, including sound and regions, returns to
        // the preset's defaults.
        session.current = default_settings_from_preset(session.preset);
        submit_edit(session, nullptr);
    }
    if (!done) return std::unexpected(std::move(done.error()));
    // Taken after the edit was posted, so the status already shows the new revision and pending
    // set.
    return session_status(session);
}

std::optional<WorkerOutcome> poll_session_result(Session& session) {
    auto result = session.worker.take_result();
    if (!result) return std::nullopt;
    // Pending is cleared here, when the result is collected, and not when the worker finishes.
    session.pending = false;
    if (result->score) {
        // Taken from the result and not from the session, because re-rolling may have advanced the
        // take numbers beyond those posted.
        session.current = std::move(result->settings);
        session.applied = clone_settings(session.current);
        session.prepared = std::move(result->score);
        // The session's own revision is correct here: posting discards an unread result, and the
        // worker drops an overtaken edit, so a result that arrives belongs to the newest edit.
        session.prepared_revision = session.revision;
        if (const auto* prepared = std::get_if<Prepared>(&result->outcome))
            session.custom_cabinet_missing = prepared->custom_cabinet_missing;
    } else {
        // Failed and identical results both land here. The earlier score stays in place, and the
        // settings again describe it.
        session.current = clone_settings(session.applied);
    }
    return std::move(result->outcome);
}

SessionStatus session_status(const Session& session) {
    return SessionStatus{session.prepared ? session.prepared_revision : std::nullopt,
                         clone_settings(session.current),
                         session.revision,
                         session.pending,
                         session.preset.role,
                         session.custom_cabinet_missing};
}

double session_position_beats(const Session& session) {
    if (!session.engine || !session.engine->audition) return 0.0;
    // A stream that ended closed the performance mailbox with its render side; what it stored last
    // is no longer a position of anything playing.
    const auto& performance = session.engine->performance;
    if (!performance || performance->is_closed()) return 0.0;
    return session.engine->audition->position_beats.load(std::memory_order_relaxed);
}

// Returns true at once when nothing is pending. False means the timeout passed, or the worker
// ended or was stopped, without a result to collect. The result itself still has to be fetched
// with poll_session_result.
bool wait_for_session_result(Session& session, std::chrono::milliseconds timeout) {
    if (!session.pending) return true;
    return session.worker.wait_for_result(timeout);
}

// No previous score is passed, so the unchanged settings are prepared once and published to the
// new bundle instead of being re-rolled.
void set_engine_bundle(Session& session, stream::EngineBundle bundle) {
    session.engine = std::move(bundle);
    submit_edit(session, nullptr);
}

std::expected<stream::RenderContext, EngineError> open_audio_engine(Session& session, std::uint32_t sample_rate) {
    if (sample_rate < stream::kMinStreamSampleRate || sample_rate > stream::kMaxStreamSampleRate)
        return std::unexpected(invalid_argument("Unsupported audio clock"));
    auto engine = stream::new_stream_render_state(session.preset.role, sample_rate);
    if (!engine) return std::unexpected(invalid_argument(std::move(engine.error().message)));
    set_engine_bundle(session, std::move(engine->bundle));
    // The bundle stays with the session for publishing, while the render context goes to the
    // caller for the audio side.
    return std::move(engine->context);
}

bool queue_audition_note(const stream::EngineBundle& bundle, std::uint64_t packed_note) {
    if (!stream::admit_audition_event(packed_note, bundle.role)) return false;
    if (bundle.performance->is_closed()) return false;
    const auto event = sync_core::split_audition_note(packed_note);
    // True only if the ring accepted the single event.
    return sync_core::push_audition_events(bundle.audition->ring, {&event, 1}) == 1;
}

}  // namespace player::session
