// A scripted audio backend for tests: devices with their names, configurations and refusals, a
// start that never answers, disconnects, any of the ten formats and any buffer length. A test
// drives a built stream's data callback itself, on its own thread, through the stream's control.
//
//   auto fake = std::make_shared<FakeBackend>(FakeBackendScript{.devices = {FakeDevice{.name = "Desk"}}});
//   ... start a stream on it ...
//   auto control = fake->streams().back();
//   std::vector<std::int16_t> buffer(512);
//   control->run_callback(buffer.data(), buffer.size());
//   control->disconnect();                     // the stream thread reports the loss
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio_out/device/backend.hpp"

namespace audio_out {

struct FakeDevice {
    std::string name = "Fake Output";
    bool name_unreadable = false;
    std::optional<std::string> configs_error;  // the supported configurations cannot be read
    std::vector<SupportedConfigRange> supported{{2, 8000, 192000, std::nullopt, SampleFormat::F32}};
    OutputConfig default_config{std::nullopt, 48000, 2, SampleFormat::F32};
    std::optional<std::string> default_config_error;
    std::uint32_t default_buffer_frames = 512;
    std::optional<std::string> fixed_buffer_refusal;    // building with a fixed buffer fails so
    std::optional<std::string> default_buffer_refusal;  // building with the default buffer fails so
    std::optional<std::string> play_refusal;
    bool silent_start = false;  // play() does not return until release_silent_starts()
};

struct FakeBackendScript {
    std::vector<FakeDevice> devices{FakeDevice{}};
    std::optional<std::size_t> default_device = 0;
    std::optional<std::string> listing_error;
};

// The test's handle on one built stream. Thread-safe.
class FakeStreamControl {
public:
    FakeStreamControl(std::size_t device, StreamConfig config, SampleFormat format, std::uint32_t granted,
                      DeviceBufferCallback on_buffer, StreamFaultCallback on_fault);

    std::size_t device() const { return device_; }
    const StreamConfig& config() const { return config_; }
    SampleFormat format() const { return format_; }
    std::uint32_t granted_buffer_frames() const { return granted_; }

    // Calls the data callback as the library would; false (and nothing called) unless playing.
    bool run_callback(void* samples, std::size_t sample_count);
    // The library stops the stream: the device went away.
    void disconnect();
    // The library reports a stream error through the error callback.
    void report_fault(BackendStreamFault fault);

    bool playing() const;
    bool released() const;
    // Waits up to `timeout` for the stream's release; true once released.
    bool wait_released(std::chrono::milliseconds timeout) const;

    // Used by the fake stream.
    void mark_playing();
    void mark_released();
    bool stopped() const;

private:
    const std::size_t device_;
    const StreamConfig config_;
    const SampleFormat format_;
    const std::uint32_t granted_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    DeviceBufferCallback on_buffer_;
    StreamFaultCallback on_fault_;
    bool playing_ = false;
    bool released_ = false;
    bool stopped_ = false;
};

class FakeBackend final : public AudioBackend {
public:
    explicit FakeBackend(FakeBackendScript script);

    std::expected<std::optional<AudioDevice>, std::string> default_output_device() override;
    std::expected<std::vector<AudioDevice>, std::string> output_devices() override;
    std::expected<std::string, std::string> device_name(const AudioDevice& device) override;
    std::expected<std::vector<SupportedConfigRange>, std::string> supported_output_configs(
        const AudioDevice& device) override;
    std::expected<OutputConfig, std::string> default_output_config(const AudioDevice& device) override;
    std::expected<std::unique_ptr<BackendStream>, std::string> build_output_stream(
        const AudioDevice& device, const StreamConfig& config, SampleFormat format, DeviceBufferCallback on_buffer,
        StreamFaultCallback on_fault) override;

    // Every stream built so far, oldest first.
    std::vector<std::shared_ptr<FakeStreamControl>> streams() const;
    // Waits up to `timeout` until `count` streams have been built (and, with `playing`, play).
    bool wait_for_streams(std::size_t count, bool playing, std::chrono::milliseconds timeout) const;
    // Lets every silent start return (successfully).
    void release_silent_starts();

    // Shared with the streams, which outlive the backend on a detached stream thread.
    struct Shared;

private:
    const FakeDevice* find(const AudioDevice& device) const;

    FakeBackendScript script_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace audio_out
