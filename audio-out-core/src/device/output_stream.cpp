/*
 * Opens an output stream on a worker thread and gives the caller an owning object once the stream
 * is ready. The worker runs the opener, sends its result over a start channel, then keeps the
 * stream alive until a stop command comes or the command channel closes. The caller waits for that
 * result within a time budget, which the opener can pause by sending progress. Faults from the
 * backend, the render callback and the worker's device check all meet in one shared
 * StreamErrorState. Separate helpers pick the device and configuration and build the stream.
 */
#include "audio_out/device/output_stream.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

#include "support/named_thread.hpp"

namespace audio_out {
namespace {

constexpr std::size_t kListedDeviceNames = 8;
constexpr const char* kStreamThreadName = "audio-core output worker";

// Adapts a typed writer to the untyped buffer the backend passes in. T has to match the format the
// stream was opened with, because the pointer is simply cast, and count is in samples over all
// channels, not frames or bytes. The closure shares ownership of both states, so they live as long
// as the backend holds the callback.
template <typename T>
DeviceBufferCallback format_callback(std::shared_ptr<CallbackStorage> storage, std::shared_ptr<StreamErrorState> errors,
                                     void (*write)(CallbackStorage&, std::span<T>, const CallbackInfo&) noexcept) {
    return [storage = std::move(storage), errors = std::move(errors), write](void* samples, std::size_t count) {
        write(*storage, std::span<T>(static_cast<T*>(samples), count), CallbackInfo{});
        // Clearing the flag makes one failed render record one fault; left set, it would record
        // another on each later buffer.
        if (storage->render_failed) {
            storage->render_failed = false;
            record_stream_fault(*errors, BackendStreamFault::Other);
        }
    };
}

DeviceBufferCallback data_callback_for(SampleFormat format, std::shared_ptr<CallbackStorage> storage,
                                       std::shared_ptr<StreamErrorState> errors) {
    switch (format) {
        case SampleFormat::I8: return format_callback<std::int8_t>(storage, errors, write_device_buffer_i8);
        case SampleFormat::I16: return format_callback<std::int16_t>(storage, errors, write_device_buffer_i16);
        case SampleFormat::I32: return format_callback<std::int32_t>(storage, errors, write_device_buffer_i32);
        case SampleFormat::I64: return format_callback<std::int64_t>(storage, errors, write_device_buffer_i64);
        case SampleFormat::U8: return format_callback<std::uint8_t>(storage, errors, write_device_buffer_u8);
        case SampleFormat::U16: return format_callback<std::uint16_t>(storage, errors, write_device_buffer_u16);
        case SampleFormat::U32: return format_callback<std::uint32_t>(storage, errors, write_device_buffer_u32);
        case SampleFormat::U64: return format_callback<std::uint64_t>(storage, errors, write_device_buffer_u64);
        case SampleFormat::F32: return format_callback<float>(storage, errors, write_device_buffer_f32);
        case SampleFormat::F64: return format_callback<double>(storage, errors, write_device_buffer_f64);
    }
    // Reached only for a value not listed above, which is treated as 32-bit float, in step with
    // the 4 bytes that sample_bytes() returns in that case.
    return format_callback<float>(storage, errors, write_device_buffer_f32);
}

// The stream thread after a successful open: report, then keep the stream until told to stop,
// looking at the device between waits because the library has no loss callback.
void keep_stream(OpenedStream opened, StartupSender start, support::Receiver<StopCommand>& commands,
                 StreamErrorState& errors) {
    if (!try_send_startup_report(std::move(start), opened.info)) return;  // nobody waits: release now
    for (;;) {
        const auto command = commands.recv_timeout(kDeviceWatchInterval);
        // A stop command and a dropped sender both end the loop, and returning destroys the opened
        // stream on this thread. A timeout goes on to the device check.
        if (command || command.error().kind == support::ChannelErrorKind::Disconnected) break;
        // Recording only while no fault is stored keeps an earlier backend error from being
        // replaced by device loss, and avoids notifying waiters again at every interval.
        if (opened.stream->device_stopped() && errors.kind.load(std::memory_order_acquire) == StreamErrorState::kNone) {
            record_stream_fault(errors, BackendStreamFault::DeviceNotAvailable);
        }
    }
}

}  // namespace

// Size of one sample of one channel, so a stereo I16 frame takes 2 * 2 = 4 bytes. The result has
// to stay nonzero, since the SDL callback divides by it.
std::size_t sample_bytes(SampleFormat format) noexcept {
    switch (format) {
        case SampleFormat::I8:
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::I32:
        case SampleFormat::U32:
        case SampleFormat::F32: return 4;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64: return 8;
    }
    return 4;
}

// The text is carried twice, wrapped in the readable message and bare in the third field, so the
// message must be formatted before text is moved away.
StreamStartError device_error(std::string text) {
    auto message = fmt::format("audio device error: {}", text);
    return {StreamStartErrorKind::DeviceError, std::move(message), std::move(text), 0};
}

StreamStartError stream_error(std::string text) {
    auto message = fmt::format("audio stream error: {}", text);
    return {StreamStartErrorKind::StreamError, std::move(message), std::move(text), 0};
}

StreamStartError start_timed_out(std::uint64_t milliseconds) {
    return {StreamStartErrorKind::StartTimedOut, fmt::format("audio stream start timed out after {} ms", milliseconds),
            "", milliseconds};
}

// The newest fault overwrites the one before it. Anything but DeviceNotAvailable is stored as
// kBackendError, and notify_all() releases threads blocked in a wait on kind.
void record_stream_fault(StreamErrorState& state, BackendStreamFault fault) noexcept {
    state.kind.store(fault == BackendStreamFault::DeviceNotAvailable ? StreamErrorState::kDeviceLost
                                                                     : StreamErrorState::kBackendError,
                     std::memory_order_release);
    state.kind.notify_all();
}

// Reading does not clear the fault, so repeated calls give the same text until another kind is
// recorded. With no fault stored the result is empty.
std::optional<std::string> describe_stream_error(const StreamErrorState& state) {
    switch (state.kind.load(std::memory_order_acquire)) {
        case StreamErrorState::kDeviceLost: return "audio output device is no longer available";
        case StreamErrorState::kBackendError: return "audio output backend reported a stream error";
        default: return std::nullopt;
    }
}

// Time the granted buffer lasts: 480 frames at 48000 Hz give 480 * 1000 / 48000 = 10 ms. A zero
// rate yields 0.0 instead of a division by zero.
double output_latency_ms(const StreamInfo& info) noexcept {
    if (info.sample_rate == 0) return 0.0;
    return static_cast<double>(info.granted_buffer_frames) * 1000.0 / static_cast<double>(info.sample_rate);
}

// A failed send means the caller has stopped waiting for the start, so it comes back as an error
// that an opener can return to give up early.
std::expected<void, StreamStartError> send_startup_report(StartupSender& sender, StartupProgress progress) {
    if (!sender.send(StartupMessage(progress))) return std::unexpected(stream_error(kStartupNoLongerAwaited));
    return {};
}

bool try_send_startup_report(StartupSender sender, StartupFinal report) {
    // A blocking send: the start channel is a rendezvous, and its receiver only goes away when
    // the caller gives up, which makes the send fail at once.
    return sender.send(StartupMessage(std::move(report))).has_value();
}

RunningOutputStream::RunningOutputStream(support::Sender<StopCommand> commands, StreamInfo info,
                                         std::shared_ptr<StreamErrorState> error_state, std::thread thread)
    : commands_(std::move(commands)),
      info_(std::move(info)),
      error_state_(std::move(error_state)),
      thread_(std::move(thread)) {}

RunningOutputStream& RunningOutputStream::operator=(RunningOutputStream&& other) noexcept {
    if (this != &other) {
        // The current worker must be joined first: assigning over a joinable std::thread
        // terminates the program.
        stop();
        commands_ = std::move(other.commands_);
        info_ = std::move(other.info_);
        error_state_ = std::move(other.error_state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

RunningOutputStream::~RunningOutputStream() { stop(); }

// Sends the stop command without blocking, then drops the sender so the worker sees a disconnect
// even if the command did not fit. The join returns only after the worker has released the stream,
// so this must not run on the worker itself. Repeated calls, such as stop_output_stream() followed
// by the destructor, find no joinable thread.
void RunningOutputStream::stop() noexcept {
    (void)commands_.try_send(StopCommand{});
    commands_.reset();
    if (thread_.joinable()) thread_.join();
}

void stop_output_stream(RunningOutputStream&& stream) noexcept {
    RunningOutputStream stopping(std::move(stream));
    stopping.stop();
}

std::expected<AudioDevice, StreamStartError> select_output_device(AudioBackend& backend,
                                                                  const std::optional<std::string>& name) {
    if (!name) {
        auto device = backend.default_output_device();
        // A failed query and a query that finds no device lead to the same error.
        if (!device || !*device) return std::unexpected(device_error("no default output device available"));
        return **device;
    }
    auto devices = backend.output_devices();
    if (!devices) return std::unexpected(device_error(fmt::format("could not enumerate output devices: {}", devices.error())));
    std::vector<std::string> seen;
    for (const AudioDevice& device : *devices) {
        const auto configs = backend.supported_output_configs(device);
        // A device whose configurations are empty or unreadable is passed over before its name is
        // compared, so asking for it by name ends in "not found".
        if (!configs || configs->empty()) continue;
        auto device_name = backend.device_name(device);
        if (!device_name) continue;
        if (*device_name == *name) return device;
        // Only the error text is capped: with 12 devices and no match, all 12 are compared but the
        // message lists the first 8.
        if (seen.size() < kListedDeviceNames) seen.push_back(std::move(*device_name));
    }
    if (seen.empty()) return std::unexpected(device_error(fmt::format("output device not found: {}", *name)));
    return std::unexpected(device_error(
        fmt::format("output device not found: {}; available output devices: {}", *name, fmt::join(seen, ", "))));
}

std::expected<OutputConfig, StreamStartError> choose_output_config(AudioBackend& backend, const AudioDevice& device,
                                                                   std::optional<std::uint32_t> sample_rate) {
    auto fallback = backend.default_output_config(device);
    if (!fallback) {
        return std::unexpected(device_error(fmt::format("could not read the default output format: {}", fallback.error())));
    }
    // From here on, a rate that cannot be met is not an error: the default configuration is
    // returned, so callers must read the rate from the result and not assume the one they asked
    // for.
    if (!sample_rate || *sample_rate == fallback->sample_rate) return *fallback;
    const auto ranges = backend.supported_output_configs(device);
    if (!ranges) return *fallback;
    const SupportedConfigRange* chosen = nullptr;
    for (const auto& range : *ranges) {
        if (*sample_rate < range.min_sample_rate || *sample_rate > range.max_sample_rate) continue;
        // A range with the default's channels and format ends the search, while any other range
        // covering the rate is kept only as second choice. For a stereo F32 default and a request
        // for 44100, a mono I16 range listed first is remembered, then replaced by a later stereo
        // F32 range that also covers 44100.
        if (range.channels == fallback->channels && range.format == fallback->format) {
            chosen = &range;
            break;
        }
        if (chosen == nullptr) chosen = &range;
    }
    if (chosen == nullptr) return *fallback;
    return OutputConfig{chosen->buffer_size, *sample_rate, chosen->channels, chosen->format};
}

std::expected<std::unique_ptr<BackendStream>, StreamStartError> build_output_stream(
    AudioBackend& backend, const AudioDevice& device, const StreamConfig& config, SampleFormat format,
    std::shared_ptr<StreamHandOver> hand_over, std::shared_ptr<StreamErrorState> errors) {
    // After this function returns, the data callback's shared pointer is what keeps the storage
    // alive, so it lasts as long as the backend keeps the callback.
    auto storage = std::make_shared<CallbackStorage>();
    storage->hand_over = std::move(hand_over);
    storage->sample_rate = config.sample_rate;
    auto on_fault = [errors](BackendStreamFault fault) { record_stream_fault(*errors, fault); };
    auto stream = backend.build_output_stream(device, config, format, data_callback_for(format, storage, errors),
                                              std::move(on_fault));
    if (!stream) return std::unexpected(stream_error(std::move(stream.error())));
    return std::move(*stream);
}

std::expected<RunningOutputStream, StreamStartError> start_output_stream_thread(OutputStreamOptions options,
                                                                                StreamOpener opener,
                                                                                std::chrono::milliseconds budget) {
    // Capacity 0 makes each report wait until the caller takes it, so a worker learns whether
    // anyone is still listening. The command channel holds one entry, which lets stop() leave its
    // command without waiting for the worker.
    auto [start_tx, start_rx] = support::make_channel<StartupMessage>(0);
    auto [command_tx, command_rx] = support::make_channel<StopCommand>(1);
    auto errors = std::make_shared<StreamErrorState>();

    // The thread owns everything it touches: a timed-out start leaves it running on its own.
    auto body = [options, opener = std::move(opener), start = std::move(start_tx), commands = std::move(command_rx),
                 errors]() mutable {
        auto opened = opener(options, start, errors);
        if (!opened) {
            (void)try_send_startup_report(std::move(start), std::unexpected(std::move(opened.error())));
            return;
        }
        keep_stream(std::move(*opened), std::move(start), commands, *errors);
    };
    auto thread = support::spawn_named_thread(kStreamThreadName, std::move(body));
    if (!thread) return std::unexpected(stream_error(fmt::format("could not spawn output worker: {}", thread.error())));

    using Clock = std::chrono::steady_clock;
    // Only time spent outside a suspension counts. With a budget of 2000 ms and a Suspend after
    // 500 ms, 1500 ms remain; the suspension itself may last 30 s without cost, and the next
    // progress other than Suspend resumes with those 1500 ms.
    Clock::duration remaining = budget;
    bool suspended = false;
    for (;;) {
        const auto started = Clock::now();
        auto message = suspended ? start_rx.recv() : start_rx.recv_timeout(remaining);
        if (!suspended) remaining -= Clock::now() - started;
        if (!message) {
            if (message.error().kind == support::ChannelErrorKind::Timeout) {
                // Joining here could block far beyond the budget if the opener is stuck. Once this
                // function returns, the receiver is gone, so a late report fails to send and the
                // worker releases its stream by itself.
                thread->detach();
                return std::unexpected(start_timed_out(static_cast<std::uint64_t>(budget.count())));
            }
            thread->join();
            return std::unexpected(stream_error("output worker exited before the stream became ready"));
        }
        if (const auto* progress = std::get_if<StartupProgress>(&*message)) {
            suspended = *progress == StartupProgress::Suspend;
            continue;
        }
        auto& final_report = std::get<StartupFinal>(*message);
        if (!final_report) {
            // After sending an error the worker has nothing left to do but return, so the join is
            // short.
            thread->join();
            return std::unexpected(std::move(final_report.error()));
        }
        // Ownership of the thread and the command sender passes to the result, whose destructor
        // stops the stream.
        return RunningOutputStream(std::move(command_tx), std::move(*final_report), errors, std::move(*thread));
    }
}

}  // namespace audio_out
