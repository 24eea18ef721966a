/*
 * A scripted audio backend that needs no hardware: devices, refusals and errors come from the
 * script, and buffers are requested by hand. Building a stream creates a control shared between
 * the returned stream and the backend's list, so the control can still be inspected after the
 * stream is destroyed. Playing or destroying the stream updates the control first and then wakes
 * those waiting on the backend. Where both locks are needed, the backend's is taken before the
 * control's.
 */
#include "audio_out/device/fake_backend.hpp"

#include <algorithm>

namespace audio_out {

struct FakeBackend::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once set, so silent starts played later do not wait.
    bool silent_starts_released = false;
    std::vector<std::shared_ptr<FakeStreamControl>> streams;

    // The playing flag changes under the control's own lock, not this one. Taking this mutex
    // briefly stops the wake-up from falling between a waiter's check of the flag and its going to
    // sleep, where it would be lost.
    void notify() {
        { std::lock_guard lock(mutex); }
        changed.notify_all();
    }
};

namespace {

class FakeStream final : public BackendStream {
public:
    FakeStream(std::shared_ptr<FakeBackend::Shared> shared, std::shared_ptr<FakeStreamControl> control,
               std::optional<std::string> play_refusal, bool silent_start)
        : shared_(std::move(shared)),
          control_(std::move(control)),
          play_refusal_(std::move(play_refusal)),
          silent_start_(silent_start) {}
    ~FakeStream() override {
        // The control is updated before the wake-up, so woken waiters see the released state.
        control_->mark_released();
        shared_->notify();
    }

    std::expected<void, std::string> play() override {
        // Waits without a timeout until release_silent_starts is called, and does so before the
        // scripted refusal is looked at. The lock must end with this block, because notify below
        // takes the same mutex.
        if (silent_start_) {
            std::unique_lock lock(shared_->mutex);
            shared_->changed.wait(lock, [&] { return shared_->silent_starts_released; });
        }
        if (play_refusal_) return std::unexpected(*play_refusal_);
        control_->mark_playing();
        shared_->notify();
        return {};
    }

    bool device_stopped() override { return control_->stopped(); }
    std::uint32_t granted_buffer_frames() const override { return control_->granted_buffer_frames(); }

private:
    std::shared_ptr<FakeBackend::Shared> shared_;
    std::shared_ptr<FakeStreamControl> control_;
    std::optional<std::string> play_refusal_;
    bool silent_start_;
};

}  // namespace

FakeStreamControl::FakeStreamControl(std::size_t device, StreamConfig config, SampleFormat format,
                                     std::uint32_t granted, DeviceBufferCallback on_buffer,
                                     StreamFaultCallback on_fault)
    : device_(device),
      config_(config),
      format_(format),
      granted_(granted),
      on_buffer_(std::move(on_buffer)),
      on_fault_(std::move(on_fault)) {}

// Delivers one buffer request on the caller's thread; false means the callback did not run because
// the stream is not playing, was released or has stopped. The lock is held throughout, so a
// release on another thread waits for a running callback to finish. The caller must pass memory
// matching the stream's sample format, as nothing here checks it.
bool FakeStreamControl::run_callback(void* samples, std::size_t sample_count) {
    std::lock_guard lock(mutex_);
    if (!playing_ || released_ || stopped_) return false;
    on_buffer_(samples, sample_count);
    return true;
}

// Only sets the flag that device_stopped reports: no fault callback runs, and playing() keeps its
// value.
void FakeStreamControl::disconnect() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

void FakeStreamControl::report_fault(BackendStreamFault fault) {
    std::lock_guard lock(mutex_);
    // Faults can be reported before play and after a disconnect, but not after release.
    if (!released_ && on_fault_) on_fault_(fault);
}

bool FakeStreamControl::playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

bool FakeStreamControl::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

bool FakeStreamControl::wait_released(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return released_; });
}

void FakeStreamControl::mark_playing() {
    std::lock_guard lock(mutex_);
    playing_ = true;
}

// The callbacks are swapped into locals declared outside the locked block, so whatever they own is
// destroyed after the lock is released.
void FakeStreamControl::mark_released() {
    DeviceBufferCallback dropped_buffer;
    StreamFaultCallback dropped_fault;
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        playing_ = false;
        // Like a real library, the callbacks (and the render state they own) die with the stream.
        dropped_buffer.swap(on_buffer_);
        dropped_fault.swap(on_fault_);
    }
    changed_.notify_all();
}

bool FakeStreamControl::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

FakeBackend::FakeBackend(FakeBackendScript script)
    : script_(std::move(script)), shared_(std::make_shared<Shared>()) {}

// A device handle is just an index into the script's list; one past the end gives null, which
// callers turn into an error.
const FakeDevice* FakeBackend::find(const AudioDevice& device) const {
    if (device.index >= script_.devices.size()) return nullptr;
    return &script_.devices[device.index];
}

std::expected<std::optional<AudioDevice>, std::string> FakeBackend::default_output_device() {
    // A missing default and an index outside the list both count as success with no device, not as
    // an error.
    if (!script_.default_device || *script_.default_device >= script_.devices.size()) {
        return std::optional<AudioDevice>();
    }
    return std::optional<AudioDevice>(AudioDevice{*script_.default_device});
}

std::expected<std::vector<AudioDevice>, std::string> FakeBackend::output_devices() {
    if (script_.listing_error) return std::unexpected(*script_.listing_error);
    std::vector<AudioDevice> devices;
    for (std::size_t i = 0; i < script_.devices.size(); ++i) devices.push_back(AudioDevice{i});
    return devices;
}

std::expected<std::string, std::string> FakeBackend::device_name(const AudioDevice& device) {
    const FakeDevice* fake = find(device);
    if (fake == nullptr) return std::unexpected(std::string("no such device"));
    if (fake->name_unreadable) return std::unexpected(std::string("name unavailable"));
    return fake->name;
}

std::expected<std::vector<SupportedConfigRange>, std::string> FakeBackend::supported_output_configs(
    const AudioDevice& device) {
    const FakeDevice* fake = find(device);
    if (fake == nullptr) return std::unexpected(std::string("no such device"));
    if (fake->configs_error) return std::unexpected(*fake->configs_error);
    return fake->supported;
}

std::expected<OutputConfig, std::string> FakeBackend::default_output_config(const AudioDevice& device) {
    const FakeDevice* fake = find(device);
    if (fake == nullptr) return std::unexpected(std::string("no such device"));
    if (fake->default_config_error) return std::unexpected(*fake->default_config_error);
    return fake->default_config;
}

std::expected<std::unique_ptr<BackendStream>, std::string> FakeBackend::build_output_stream(
    const AudioDevice& device, const StreamConfig& config, SampleFormat format, DeviceBufferCallback on_buffer,
    StreamFaultCallback on_fault) {
    const FakeDevice* fake = find(device);
    if (fake == nullptr) return std::unexpected(std::string("no such device"));
    // The two refusals are separate, so a script can reject a fixed buffer size and still accept a
    // second attempt that leaves the size to the device.
    if (config.fixed_buffer_frames && fake->fixed_buffer_refusal) return std::unexpected(*fake->fixed_buffer_refusal);
    if (!config.fixed_buffer_frames && fake->default_buffer_refusal) {
        return std::unexpected(*fake->default_buffer_refusal);
    }
    // A fixed request is granted exactly, so 256 gives 256; without one the device's scripted
    // default applies.
    const std::uint32_t granted = config.fixed_buffer_frames.value_or(fake->default_buffer_frames);
    auto control = std::make_shared<FakeStreamControl>(static_cast<std::size_t>(device.index), config, format, granted,
                                                       std::move(on_buffer), std::move(on_fault));
    {
        std::lock_guard lock(shared_->mutex);
        // Registered before play, so a stream that later refuses to start is listed too; a refused
        // build never gets this far.
        shared_->streams.push_back(control);
    }
    shared_->changed.notify_all();
    return std::unique_ptr<BackendStream>(
        std::make_unique<FakeStream>(shared_, std::move(control), fake->play_refusal, fake->silent_start));
}

// Returns a snapshot in build order. Released streams stay in it, since nothing removes them.
std::vector<std::shared_ptr<FakeStreamControl>> FakeBackend::streams() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->streams;
}

// Without `playing` every stream ever built counts, released ones included; with it only those
// playing now. After two builds and one play, a count of 2 is met at once without `playing` but
// waits for the second play with it. Returns false if the timeout passes first.
bool FakeBackend::wait_for_streams(std::size_t count, bool playing, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(shared_->streams.begin(), shared_->streams.end(), [&](const auto& s) {
                   return !playing || s->playing();
               })) >= count;
    });
}

void FakeBackend::release_silent_starts() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->silent_starts_released = true;
    }
    shared_->changed.notify_all();
}

}  // namespace audio_out
