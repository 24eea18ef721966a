// The output worker: connects the player engine to the audio device in the standalone program.
// `start_output_worker` starts "instrument-output", which opens the output stream (kept by the
// stream thread), builds the stream's render state and sends the engine bundle back with the
// running stream in one reply. The UI polls once per frame: the poll installs the bundle in the
// session, reclaims returned insert values and reports device errors, each once.
//
//   auto worker = start_output_worker(new_sdl_backend(), PartRole::Guitar, level, repaint);
//   if (!worker) fail_audio(*worker.error());
//   // every frame:
//   if (auto message = poll_output_worker(*worker, session)) status_strip(*message);
//   // insert slot:
//   if (auto done = set_output_insert(*worker, std::move(processor)); !done) show(done.error());
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "audio_out/device/backend.hpp"
#include "audio_out/device/meter_notification.hpp"
#include "audio_out/device/output_stream.hpp"
#include "player/session/part_role.hpp"
#include "player/stream/stream_render.hpp"
#include "support/channel.hpp"
#include "support/repaint_slot.hpp"
#include "sync/channel/owned_mailbox.hpp"

namespace player::session {
struct Session;
}

namespace audio_out {

inline constexpr std::uint32_t kWorkerBufferFrames = 256;
inline constexpr std::uint32_t kDefaultBufferFrames = 512;
inline constexpr std::uint32_t kMinBufferFrames = 16;
inline constexpr std::uint32_t kMaxBufferFrames = 16384;
inline constexpr const char* kAudioWorkerUnavailable = "Audio worker unavailable";
inline constexpr const char* kDeviceOffline = "Device offline";

// What the stream opener needs besides its options; taken once by the opener.
struct StreamCaptures {
    support::Sender<player::stream::EngineBundle> bundle;
    sync_core::MailboxConsumer<player::stream::InsertSlotValue> insert;
    std::shared_ptr<player::stream::OutputLevelState> level;
    player::stream::MeterWaker meter_waker;
    player::session::PartRole role = player::session::PartRole::Guitar;
};

// The device buffer for a request: 0 → 512, else clamped to 16..16384; then into the device's
// range when it reports one with a non-zero upper bound.
std::uint32_t choose_buffer_frames(std::uint32_t requested, const std::optional<BufferSizeRange>& device_range) noexcept;

// Builds the render state between a suspend and a resume of the start budget, and sends the
// engine bundle (neutral sound for every role but drums) on the captures' bundle channel.
std::expected<std::unique_ptr<player::stream::StreamRenderState>, StreamStartError> prepare_stream_render_state(
    StreamCaptures& captures, StartupSender& start, std::uint32_t sample_rate, std::uint32_t buffer_frames,
    std::uint64_t channels, std::uint8_t promote);

// The program's stream opener, run on the stream thread: device, configuration, render state,
// stream (fixed buffer, else the device's default), play.
std::expected<OpenedStream, StreamStartError> open_output_stream(AudioBackend& backend,
                                                                 const OutputStreamOptions& options,
                                                                 StreamCaptures captures, StartupSender& start,
                                                                 const std::shared_ptr<StreamErrorState>& errors);

struct OutputStarted {
    RunningOutputStream stream;
    player::stream::EngineBundle bundle;
};
using OutputReply = std::expected<OutputStarted, std::string>;

class OutputWorker {
public:
    OutputWorker(support::Receiver<OutputReply> reply,
                 sync_core::MailboxProducer<player::stream::InsertSlotValue> insert_mailbox);
    OutputWorker(OutputWorker&&) noexcept = default;
    OutputWorker& operator=(OutputWorker&&) noexcept = default;
    // Reply receiver first, then the running stream (stopped and joined), then the insert producer.
    ~OutputWorker();

    std::optional<support::Receiver<OutputReply>> reply;
    std::optional<RunningOutputStream> stream;
    std::optional<sync_core::MailboxProducer<player::stream::InsertSlotValue>> insert_mailbox;
};

// Fails only when the thread cannot be spawned (the system's text).
std::expected<OutputWorker, std::string> start_output_worker(std::shared_ptr<AudioBackend> backend,
                                                             player::session::PartRole role,
                                                             std::shared_ptr<player::stream::OutputLevelState> level,
                                                             std::shared_ptr<support::RepaintSlot> repaint);

// Never blocks. A message for the status strip, given once.
std::optional<std::string> poll_output_worker(OutputWorker& worker, player::session::Session& session);

// Publishes a new insert (none removes it); "Device offline" (and the processor freed) once the
// stream has gone.
std::expected<void, std::string> set_output_insert(OutputWorker& worker,
                                                   std::unique_ptr<player::hosting::InsertProcessor> processor);

}  // namespace audio_out
