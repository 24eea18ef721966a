// AudioBackend: the small face of the platform's audio device library that the device layer
// needs: find output devices, read what they offer, build a stream for one sample format around
// a data callback and an error callback, and play it. Two implementations: SDL2
// (`new_sdl_backend`) for the program, and the scripted `FakeBackend` for tests.
//
//   std::shared_ptr<AudioBackend> backend = new_sdl_backend();
//   auto device = backend->default_output_device();        // expected<optional<AudioDevice>>
//   auto config = backend->default_output_config(**device);
//   auto stream = backend->build_output_stream(**device, {2, 48000, 256}, SampleFormat::F32,
//                                               on_buffer, on_error);
//   (*stream)->play();                                      // releasing the stream stops it
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace audio_out {

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// Bytes of one sample of `format`.
std::size_t sample_bytes(SampleFormat format) noexcept;

struct BufferSizeRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    bool operator==(const BufferSizeRange&) const = default;
};

// What a device offers: its buffer size range (none when unknown), rate, channels and format.
struct OutputConfig {
    std::optional<BufferSizeRange> buffer_size;
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const OutputConfig&) const = default;
};

// One supported configuration: a rate range at one channel count and format.
struct SupportedConfigRange {
    std::uint16_t channels = 2;
    std::uint32_t min_sample_rate = 0;
    std::uint32_t max_sample_rate = 0;
    std::optional<BufferSizeRange> buffer_size;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const SupportedConfigRange&) const = default;
};

// A device as the backend names it: an index into its list, or the default device.
struct AudioDevice {
    static constexpr std::uint64_t kDefault = UINT64_MAX;
    std::uint64_t index = kDefault;
    bool operator==(const AudioDevice&) const = default;
};

// The stream to build: no fixed buffer asks for the device's default buffer.
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    std::optional<std::uint32_t> fixed_buffer_frames;
    bool operator==(const StreamConfig&) const = default;
};

enum class BackendStreamFault : std::uint8_t { DeviceNotAvailable, Other };

// Called on the library's callback thread with interleaved samples of the stream's format.
using DeviceBufferCallback = std::function<void(void* samples, std::size_t sample_count)>;
using StreamFaultCallback = std::function<void(BackendStreamFault)>;

// A built stream. Releasing it stops it; the data callback is not called after that.
class BackendStream {
public:
    virtual ~BackendStream() = default;
    virtual std::expected<void, std::string> play() = 0;
    // True once a stream that was playing has been stopped by the library (its device is gone).
    virtual bool device_stopped() = 0;
    // The buffer the device granted, in frames.
    virtual std::uint32_t granted_buffer_frames() const = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // None when the library knows no default output device.
    virtual std::expected<std::optional<AudioDevice>, std::string> default_output_device() = 0;
    virtual std::expected<std::vector<AudioDevice>, std::string> output_devices() = 0;
    virtual std::expected<std::string, std::string> device_name(const AudioDevice& device) = 0;
    virtual std::expected<std::vector<SupportedConfigRange>, std::string> supported_output_configs(
        const AudioDevice& device) = 0;
    virtual std::expected<OutputConfig, std::string> default_output_config(const AudioDevice& device) = 0;
    virtual std::expected<std::unique_ptr<BackendStream>, std::string> build_output_stream(
        const AudioDevice& device, const StreamConfig& config, SampleFormat format, DeviceBufferCallback on_buffer,
        StreamFaultCallback on_fault) = 0;
};

// The SDL2 backend over SDL's own driver choice (SDL_AUDIODRIVER picks another).
std::shared_ptr<AudioBackend> new_sdl_backend();

}  // namespace audio_out
