// The SDL2 audio backend. SDL picks its own driver (PipeWire, PulseAudio or ALSA; tests set
// SDL_AUDIODRIVER=disk or dummy) and converts any rate, so a device offers one range
// 8000..192000 Hz at its default channels and format, with no known buffer range.
#include <SDL2/SDL.h>

#include <atomic>
#include <mutex>

#include "audio_out/device/backend.hpp"

namespace audio_out {
namespace {

constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 192000;
// When the driver cannot describe its default device (the disk and dummy drivers), SDL still
// converts whatever we open, so this is as good as any.
constexpr OutputConfig kFallbackConfig{std::nullopt, 48000, 2, SampleFormat::F32};

// SDL keeps its error text per thread, so this has to be called on the thread where the SDL call
// failed. Empty text becomes a fixed phrase, so an error never arrives blank.
std::string sdl_error() {
    const char* text = SDL_GetError();
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown SDL error");
}

// SDL keeps per-thread state (its error text and the storage behind it) that it hands back
// only for threads it started itself. Ours, which open, query and close devices, hand theirs
// back when they end: a program that reopens its device would otherwise lose it every time.
struct SdlThreadState {
    ~SdlThreadState() { SDL_TLSCleanup(); }
};

// The thread-local object is built on a thread's first call and destroyed when that thread ends,
// so calling this repeatedly still gives one cleanup per thread.
void hand_back_thread_state_at_exit() {
    thread_local SdlThreadState state;
    (void)state;
}

// Threads may race here: the lock lets one of them start SDL audio while the others wait for the
// outcome. A failure leaves ready false, so the next call tries again. The cleanup is registered
// before the early return, because it is needed on each calling thread and not just on the one
// that does the start.
std::expected<void, std::string> init_audio_once() {
    hand_back_thread_state_at_exit();
    static std::mutex mutex;
    static bool ready = false;
    std::lock_guard lock(mutex);
    if (ready) return {};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(sdl_error());
    ready = true;
    return {};
}

// Byte order is dropped on purpose: this only describes a device, and streams are opened in native
// order whichever variant the device reports.
std::optional<SampleFormat> format_from_sdl(SDL_AudioFormat format) {
    switch (format) {
        case AUDIO_U8: return SampleFormat::U8;
        case AUDIO_S8: return SampleFormat::I8;
        case AUDIO_U16LSB:
        case AUDIO_U16MSB: return SampleFormat::U16;
        case AUDIO_S16LSB:
        case AUDIO_S16MSB: return SampleFormat::I16;
        case AUDIO_S32LSB:
        case AUDIO_S32MSB: return SampleFormat::I32;
        case AUDIO_F32LSB:
        case AUDIO_F32MSB: return SampleFormat::F32;
        default: return std::nullopt;
    }
}

// SDL has no 64-bit formats; a stream is always opened in the native-endian form.
std::optional<SDL_AudioFormat> format_to_sdl(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8: return AUDIO_U8;
        case SampleFormat::I8: return AUDIO_S8;
        case SampleFormat::U16: return AUDIO_U16SYS;
        case SampleFormat::I16: return AUDIO_S16SYS;
        case SampleFormat::I32: return AUDIO_S32SYS;
        case SampleFormat::F32: return AUDIO_F32SYS;
        // U32 ends up here along with the 64-bit formats, and build_output_stream() turns the
        // empty result into an error.
        default: return std::nullopt;
    }
}

// One open SDL device and the callback that fills it. SDL holds a raw pointer to this object as
// its user data, so the object must stay at one address until the device is closed;
// build_output_stream() therefore creates it on the heap before opening.
class SdlStream final : public BackendStream {
public:
    SdlStream(DeviceBufferCallback on_buffer, SampleFormat format)
        : on_buffer_(std::move(on_buffer)), sample_bytes_(sample_bytes(format)) {}
    ~SdlStream() override {
        hand_back_thread_state_at_exit();
        // Closing waits for a running callback to return; the callback storage dies after that.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    std::expected<void, std::string> open(const char* name, const StreamConfig& config, SDL_AudioFormat format) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(config.sample_rate);
        want.format = format;
        want.channels = static_cast<Uint8>(config.channels);
        // Zero leaves the buffer size to SDL. A fixed size fits in 16 bits because
        // build_output_stream() has already turned away larger ones.
        want.samples = static_cast<Uint16>(config.fixed_buffer_frames.value_or(0));
        want.callback = &SdlStream::callback;
        want.userdata = this;
        // Only the buffer size may differ from the request, and only if none was fixed. Rate,
        // channels and format may not change, because the data callback is already bound to one
        // sample type; SDL converts where the device differs.
        const int allowed = config.fixed_buffer_frames ? 0 : SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
        SDL_AudioSpec got{};
        device_ = SDL_OpenAudioDevice(name, 0, &want, &got, allowed);
        if (device_ == 0) return std::unexpected(sdl_error());
        granted_ = got.samples;
        return {};
    }

    std::expected<void, std::string> play() override {
        hand_back_thread_state_at_exit();
        // SDL opens devices paused, so callbacks begin here. Setting started_ afterwards means
        // device_stopped() can be true only for a stream that has been played.
        SDL_PauseAudioDevice(device_, 0);
        started_.store(true, std::memory_order_release);
        return {};
    }

    bool device_stopped() override {
        hand_back_thread_state_at_exit();
        return started_.load(std::memory_order_acquire) && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
    }

    std::uint32_t granted_buffer_frames() const override { return granted_; }

private:
    static void SDLCALL callback(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<SdlStream*>(userdata);
        // SDL gives the length in bytes, while the callback takes samples: 4096 bytes of F32 are
        // 4096 / 4 = 1024 samples, or 512 stereo frames.
        self->on_buffer_(stream, static_cast<std::size_t>(length) / self->sample_bytes_);
    }

    DeviceBufferCallback on_buffer_;
    std::size_t sample_bytes_;
    SDL_AudioDeviceID device_ = 0;
    std::uint32_t granted_ = 0;
    std::atomic<bool> started_{false};
};

// Keeps no state of its own: a device is just an index into SDL's list or kDefault. The methods
// reach init_audio_once() before their first SDL call, so they can be used in any order and from a
// new thread.
class SdlBackend final : public AudioBackend {
public:
    std::expected<std::optional<AudioDevice>, std::string> default_output_device() override {
        if (auto ready = init_audio_once(); !ready) return std::unexpected(ready.error());
        // Having no driver is reported as success without a device, which select_output_device()
        // turns into its own error.
        if (SDL_GetCurrentAudioDriver() == nullptr) return std::optional<AudioDevice>();
        return std::optional<AudioDevice>(AudioDevice{});
    }

    std::expected<std::vector<AudioDevice>, std::string> output_devices() override {
        if (auto ready = init_audio_once(); !ready) return std::unexpected(ready.error());
        // Indices refer to the list as of the latest call to this SDL function, so an AudioDevice
        // kept across a later enumeration may mean another device.
        const int count = SDL_GetNumAudioDevices(0);
        if (count < 0) return std::unexpected(sdl_error());
        std::vector<AudioDevice> devices;
        for (int i = 0; i < count; ++i) devices.push_back(AudioDevice{static_cast<std::uint64_t>(i)});
        return devices;
    }

    std::expected<std::string, std::string> device_name(const AudioDevice& device) override {
        if (auto ready = init_audio_once(); !ready) return std::unexpected(ready.error());
        if (device.index == AudioDevice::kDefault) {
            char* name = nullptr;
            SDL_AudioSpec spec{};
            if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0 || name == nullptr) return std::unexpected(sdl_error());
            std::string text(name);
            // This name was allocated for the caller and has to be freed after copying. The one
            // returned by SDL_GetAudioDeviceName() below belongs to SDL and is only copied.
            SDL_free(name);
            return text;
        }
        const char* name = SDL_GetAudioDeviceName(static_cast<int>(device.index), 0);
        if (name == nullptr) return std::unexpected(sdl_error());
        return std::string(name);
    }

    std::expected<std::vector<SupportedConfigRange>, std::string> supported_output_configs(
        const AudioDevice& device) override {
        auto config = default_output_config(device);
        if (!config) return std::unexpected(config.error());
        // The single range repeats the default's channels and format, so choose_output_config()
        // takes it at once for any rate within the limits.
        return std::vector<SupportedConfigRange>{{config->channels, kMinRate, kMaxRate, std::nullopt, config->format}};
    }

    std::expected<OutputConfig, std::string> default_output_config(const AudioDevice& device) override {
        if (auto ready = init_audio_once(); !ready) return std::unexpected(ready.error());
        SDL_AudioSpec spec{};
        const int status = device.index == AudioDevice::kDefault
                               ? SDL_GetDefaultAudioInfo(nullptr, &spec, 0)
                               : SDL_GetAudioDeviceSpec(static_cast<int>(device.index), 0, &spec);
        // A failed or implausible description is not an error here; only a failed SDL start
        // reaches the caller as one.
        if (status != 0 || spec.freq <= 0 || spec.channels == 0) return kFallbackConfig;
        const auto format = format_from_sdl(spec.format);
        return OutputConfig{std::nullopt, static_cast<std::uint32_t>(spec.freq), spec.channels,
                            format.value_or(SampleFormat::F32)};
    }

    // The fault callback is left unnamed because SDL has nothing to call it with; a lost device
    // shows up through device_stopped() instead.
    std::expected<std::unique_ptr<BackendStream>, std::string> build_output_stream(
        const AudioDevice& device, const StreamConfig& config, SampleFormat format, DeviceBufferCallback on_buffer,
        StreamFaultCallback) override {
        if (auto ready = init_audio_once(); !ready) return std::unexpected(ready.error());
        const auto sdl_format = format_to_sdl(format);
        if (!sdl_format) return std::unexpected(std::string("sample format not supported by SDL"));
        // The limit matches SDL's 16-bit field: 65535 passes, while 65536 would wrap to 0 in
        // open() and ask SDL to choose the size.
        if (config.fixed_buffer_frames && *config.fixed_buffer_frames > UINT16_MAX) {
            return std::unexpected(std::string("buffer size not supported by SDL"));
        }
        // SDL opens devices by name, not index, and takes null for the default device, so the name
        // stays empty in that case.
        std::string name;
        if (device.index != AudioDevice::kDefault) {
            auto device_text = device_name(device);
            if (!device_text) return std::unexpected(device_text.error());
            name = std::move(*device_text);
        }
        auto stream = std::make_unique<SdlStream>(std::move(on_buffer), format);
        if (auto opened = stream->open(name.empty() ? nullptr : name.c_str(), config, *sdl_format); !opened) {
            return std::unexpected(opened.error());
        }
        return std::unique_ptr<BackendStream>(std::move(stream));
    }
};

}  // namespace

std::shared_ptr<AudioBackend> new_sdl_backend() { return std::make_shared<SdlBackend>(); }

}  // namespace audio_out
