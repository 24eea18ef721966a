// The output stream: device and configuration choice, building the device stream for its sample
// format, and running it on a thread of its own ("audio-core output worker") that reports its
// start within a 5-second budget, watches for the device going away, and releases the stream when
// told to stop.
//
//   auto running = start_output_stream_thread(options, opener);   // opener builds and plays
//   if (!running) show(running.error().message);   // "audio stream start timed out after 5000 ms"
//   if (auto lost = describe_stream_error(*running->error_state)) { show(*lost); running.reset(); }
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "audio_out/device/backend.hpp"
#include "audio_out/device/device_buffer.hpp"
#include "support/channel.hpp"

namespace audio_out {

inline constexpr std::chrono::milliseconds kStreamStartBudget{5000};
// How often the stream thread looks at its device while it waits to be stopped.
inline constexpr std::chrono::milliseconds kDeviceWatchInterval{100};

struct OutputStreamOptions {
    std::optional<std::string> device_name;  // none: the default output device
    std::optional<std::uint32_t> sample_rate;  // none: the device's default rate
    std::uint32_t buffer_frames = 0;            // 0 asks for the default of 512
    std::uint8_t promote = 1;                   // raise the callback thread on its first call
    bool operator==(const OutputStreamOptions&) const = default;
};

enum class StreamStartErrorKind : std::uint8_t { DeviceError, StreamError, StartTimedOut };

struct StreamStartError {
    StreamStartErrorKind kind;
    std::string message;         // "audio device error: …", "audio stream error: …", …
    std::string detail;          // the wrapped text (empty for a time-out)
    std::uint64_t timed_out_ms = 0;
    bool operator==(const StreamStartError&) const = default;
};

StreamStartError device_error(std::string text);
StreamStartError stream_error(std::string text);
StreamStartError start_timed_out(std::uint64_t milliseconds);

// Written by the library's threads and the stream thread, read by the owner without locks.
struct StreamErrorState {
    static constexpr std::uint8_t kNone = 0;
    static constexpr std::uint8_t kDeviceLost = 1;
    static constexpr std::uint8_t kBackendError = 2;
    std::atomic<std::uint8_t> kind{kNone};
};

// Records a stream fault and wakes whoever waits on the kind.
void record_stream_fault(StreamErrorState& state, BackendStreamFault fault) noexcept;

// "audio output device is no longer available", "audio output backend reported a stream error",
// or none while the stream is sound.
std::optional<std::string> describe_stream_error(const StreamErrorState& state);

struct StreamInfo {
    std::string device_label;
    std::uint32_t sample_rate = 0;
    std::uint32_t buffer_frames = 0;          // the clamped request (also the render's max frames)
    std::uint16_t channels = 0;
    std::uint32_t granted_buffer_frames = 0;  // what the device actually granted
    bool operator==(const StreamInfo&) const = default;
};

// The latency the device buffer adds: granted frames × 1000 ÷ rate (0 for a zero rate).
double output_latency_ms(const StreamInfo& info) noexcept;

// Start channel messages: the opener's progress, then its one final report.
enum class StartupProgress : std::uint8_t { Suspend, Resume };
using StartupFinal = std::expected<StreamInfo, StreamStartError>;
using StartupMessage = std::variant<StartupProgress, StartupFinal>;
using StartupSender = support::Sender<StartupMessage>;

inline constexpr const char* kStartupNoLongerAwaited = "output startup is no longer being awaited";

// Suspend stops the start budget's clock (a long preparation follows), resume restarts it. Fails
// with StreamError("output startup is no longer being awaited") once the caller stopped waiting.
std::expected<void, StreamStartError> send_startup_report(StartupSender& sender, StartupProgress progress);

// Sends the final report and gives up the sender; true when the caller received it.
bool try_send_startup_report(StartupSender sender, StartupFinal report);

struct OpenedStream {
    std::unique_ptr<BackendStream> stream;
    StreamInfo info;
};

// Runs on the stream thread: opens and plays the device stream. It may report progress.
using StreamOpener = std::function<std::expected<OpenedStream, StreamStartError>(
    const OutputStreamOptions& options, StartupSender& start, const std::shared_ptr<StreamErrorState>& errors)>;

struct StopCommand {};

// A playing stream and the thread that keeps it. Releasing it stops the stream.
class RunningOutputStream {
public:
    RunningOutputStream(support::Sender<StopCommand> commands, StreamInfo info,
                        std::shared_ptr<StreamErrorState> error_state, std::thread thread);
    RunningOutputStream(RunningOutputStream&&) noexcept = default;
    RunningOutputStream& operator=(RunningOutputStream&& other) noexcept;
    ~RunningOutputStream();

    const StreamInfo& info() const { return info_; }
    const std::shared_ptr<StreamErrorState>& error_state() const { return error_state_; }

    // Sends the stop command and joins the stream thread (which releases the device stream).
    void stop() noexcept;

private:
    support::Sender<StopCommand> commands_;
    StreamInfo info_;
    std::shared_ptr<StreamErrorState> error_state_;
    std::thread thread_;
};

std::expected<AudioDevice, StreamStartError> select_output_device(AudioBackend& backend,
                                                                  const std::optional<std::string>& name);

std::expected<OutputConfig, StreamStartError> choose_output_config(AudioBackend& backend, const AudioDevice& device,
                                                                   std::optional<std::uint32_t> sample_rate);

// Builds the stream with the data callback of `format`, which takes its render state from
// `hand_over`, and the error callback that records faults in `errors`. The error is the library's
// text (wrapped as a StreamError).
std::expected<std::unique_ptr<BackendStream>, StreamStartError> build_output_stream(
    AudioBackend& backend, const AudioDevice& device, const StreamConfig& config, SampleFormat format,
    std::shared_ptr<StreamHandOver> hand_over, std::shared_ptr<StreamErrorState> errors);

// `budget` is the start time-out; only the program's default is used outside tests.
std::expected<RunningOutputStream, StreamStartError> start_output_stream_thread(
    OutputStreamOptions options, StreamOpener opener, std::chrono::milliseconds budget = kStreamStartBudget);

void stop_output_stream(RunningOutputStream&& stream) noexcept;

}  // namespace audio_out
