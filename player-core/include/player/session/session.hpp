// The user-interface side of one performance of one part role. Every edit is answered at once
// with a status; a background worker ("instrument-prepare") prepares the score and instruments
// and hands them to the audio thread through the engine bundle's mailboxes; the UI polls once per
// frame for the outcome.
//
//   auto session = open_session(chart::kChartPreset, repaint_slot);      // first edit in flight
//   auto status = apply_session_command(*session, SelectBeats{4, 8});    // never waits
//   if (auto outcome = poll_session_result(*session)) show(*outcome);
//
// Everything here runs on one thread, the UI's. Dropping the session stops and joins its worker;
// a generation in progress is finished first and then thrown away.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "player/chart/chart_preset.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player/session/score_preparation.hpp"
#include "player/session/settings.hpp"
#include "player/stream/engine_bundle.hpp"
#include "support/repaint_slot.hpp"

namespace player::session {

inline constexpr std::string_view kSessionWorkerThreadName = "instrument-prepare";

enum class EngineErrorKind : std::uint8_t {
    InvalidArgument,  // a command or clock the engine refuses
    WorkerStart,      // the worker thread could not be created; the message is the system's text
};

struct EngineError {
    EngineErrorKind kind;
    std::string message;
    bool operator==(const EngineError&) const = default;
};

// "invalid_argument" or "worker_start": the class of the problem, for callers that branch on it.
std::string_view engine_error_code(EngineErrorKind kind);

struct ApplySettings {
    Settings settings;
};
struct ClearSelection {};
struct SelectBeats {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
};
struct ResetSettings {};

using SessionCommand = std::variant<ApplySettings, ClearSelection, SelectBeats, ResetSettings>;

struct SessionStatus {
    std::optional<std::uint64_t> prepared_revision;  // absent while there is no score
    Settings settings;                               // the session's current settings
    std::uint64_t revision = 0;                      // the last submitted edit
    bool pending = false;                            // an edit is in flight
    PartRole role = PartRole::Guitar;
    // The playing instruments' program wants a user cabinet response it does not have.
    bool custom_cabinet_missing = false;
    bool operator==(const SessionStatus&) const = default;
};

struct Prepared {
    std::uint64_t revision = 0;
    std::uint64_t note_count = 0;
    std::uint64_t elapsed_us = 0;  // from taking the edit to publishing it
    bool custom_cabinet_missing = false;
    bool operator==(const Prepared&) const = default;
};
// No re-roll of the selected region changed the notes there; nothing was published.
struct Identical {
    std::uint64_t revision = 0;
    bool operator==(const Identical&) const = default;
};
struct Failed {
    std::string message;
    std::uint64_t revision = 0;
    bool operator==(const Failed&) const = default;
};

using WorkerOutcome = std::variant<Prepared, Identical, Failed>;

// The newest edit the worker has not taken yet.
struct PendingEdit {
    Settings settings;
    std::optional<stream::EngineBundle> engine;
    std::uint64_t revision = 0;
    parts::SharedScore previous;  // the playing score when a beat selection changed, else null
};

struct WorkerResult {
    Settings settings;  // as prepared, with the take numbers a re-roll chose
    WorkerOutcome outcome;
    parts::SharedScore score;  // only with Prepared
};

struct SessionWorkerShared;

// The session's handle on its worker thread; dropping it stops and joins the thread.
class SessionWorker {
public:
    SessionWorker() = default;
    SessionWorker(std::shared_ptr<SessionWorkerShared> shared, std::thread thread);
    SessionWorker(SessionWorker&&) noexcept = default;
    SessionWorker& operator=(SessionWorker&& other) noexcept;
    ~SessionWorker();

    // A newer edit replaces a waiting one; an unread result is discarded.
    void post(PendingEdit edit);
    std::optional<WorkerResult> take_result();
    // Waits until a result is stored or the worker has stopped, at most `timeout`.
    bool wait_for_result(std::chrono::milliseconds timeout);
    // Asks the worker to stop at its next check without waiting for it; stop() also joins.
    void request_stop();
    void stop();

private:
    std::shared_ptr<SessionWorkerShared> shared_;
    std::thread thread_;
};

struct SessionSeams {
    PreparationSeams preparation;
    bool fail_thread_spawn = false;  // the worker thread "cannot be created"
};

struct Session {
    Session() = default;
    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;
    // Stops the worker before anything it might still be reading goes away.
    ~Session() { worker.stop(); }

    Settings current;
    Settings applied;
    chart::ChartPreset preset;
    std::optional<stream::EngineBundle> engine;
    SessionWorker worker;
    std::uint64_t revision = 0;
    std::optional<std::uint64_t> prepared_revision;
    parts::SharedScore prepared;
    bool pending = false;
    bool custom_cabinet_missing = false;
};

std::expected<Session, EngineError> open_session(const chart::ChartPreset& preset,
                                                 std::shared_ptr<support::RepaintSlot> repaint,
                                                 SessionSeams seams = {});

std::expected<SessionStatus, EngineError> apply_session_command(Session& session, SessionCommand command);

// At most one outcome; a Prepared one installs the new score and the worker's settings, the
// others put the current settings back to the applied ones.
std::optional<WorkerOutcome> poll_session_result(Session& session);

// Read without waiting; cannot fail.
SessionStatus session_status(const Session& session);
inline SessionStatus snapshot_player_status(const Session& session) { return session_status(session); }

// The output stream's playback position in quarter notes, as its audio thread last stored it in
// the audition record; 0 without a stream or once the stream has dropped its render side. One
// atomic load: no lock, no allocation, so every frame may ask.
double session_position_beats(const Session& session);

// True at once when nothing is in flight; otherwise whether a result arrived within `timeout`
// (false on time-out or when the worker has stopped). Takes nothing out.
bool wait_for_session_result(Session& session, std::chrono::milliseconds timeout);

// Installs the engine of a newly opened output stream and prepares the current settings for it.
void set_engine_bundle(Session& session, stream::EngineBundle bundle);

// A render context at a caller's clock (the headless self-test, the plug-in's processing);
// "Unsupported audio clock" outside 16000..=192000 Hz, the session then unchanged.
std::expected<stream::RenderContext, EngineError> open_audio_engine(Session& session, std::uint32_t sample_rate);

// One audition note into the audio thread's ring; false when the note does not fit the role, the
// stream has gone, or the ring is full or busy.
bool queue_audition_note(const stream::EngineBundle& bundle, std::uint64_t packed_note);

// The deep copy of a take's settings.
inline Settings clone_settings(const Settings& settings) { return settings; }

// Field by field, floats by value (a NaN equals nothing).
inline bool settings_equal(const Settings& a, const Settings& b) { return a == b; }
inline bool sound_equals(const Sound& a, const Sound& b) { return a == b; }

}  // namespace player::session
