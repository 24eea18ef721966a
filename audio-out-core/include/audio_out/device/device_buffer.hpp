// The output callbacks: one per device sample format. Each takes the stream's render state from
// its hand-over on the first call, renders the device buffer in chunks of at most the stream's
// buffer frames (the device render cuts those into 512-frame sub-blocks), and interleaves and
// converts the float render into the device's samples. Nothing here allocates, frees, locks or
// waits.
//
//   auto hand_over = std::make_shared<StreamHandOver>(std::move(render_state));
//   CallbackStorage storage{nullptr, hand_over, 48000};
//   write_device_buffer_i16(storage, std::span(device_samples, count), {});   // audio thread
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "player/stream/stream_render.hpp"

namespace audio_out {

// Hands the render state built on the stream thread to the callback, which claims it once.
// A stream dropped before its first callback frees the state with the hand-over.
struct StreamHandOver {
    explicit StreamHandOver(std::unique_ptr<player::stream::StreamRenderState> render_state)
        : state(std::move(render_state)) {}
    std::unique_ptr<player::stream::StreamRenderState> state;
    std::atomic<std::uint8_t> taken{0};
};

// Owned by the stream's data callback.
struct CallbackStorage {
    std::unique_ptr<player::stream::StreamRenderState> state;
    std::shared_ptr<StreamHandOver> hand_over;
    std::uint32_t sample_rate = 0;
    // Set when the render broke an invariant: the buffer went out silent, and the stream's owner
    // reports a stream error instead of the callback ending the process.
    bool render_failed = false;
};

// What the library tells a callback besides the buffer; the output does not depend on it.
struct CallbackInfo {
    std::optional<double> playback_seconds;
};

// A float sample as the device format stores it: non-finite → 0, clamped to −1..1, then scaled.
template <typename T>
T convert_device_sample(float sample) noexcept;

// The value of silence in each format (mid-scale for the unsigned ones).
template <typename T>
constexpr T device_silence() noexcept {
    if constexpr (std::is_floating_point_v<T> || std::is_signed_v<T>) {
        return T(0);
    } else {
        return static_cast<T>(T(1) << (sizeof(T) * 8 - 1));
    }
}

void write_device_buffer_i8(CallbackStorage& storage, std::span<std::int8_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_i16(CallbackStorage& storage, std::span<std::int16_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_i32(CallbackStorage& storage, std::span<std::int32_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_i64(CallbackStorage& storage, std::span<std::int64_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_u8(CallbackStorage& storage, std::span<std::uint8_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_u16(CallbackStorage& storage, std::span<std::uint16_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_u32(CallbackStorage& storage, std::span<std::uint32_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_u64(CallbackStorage& storage, std::span<std::uint64_t> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_f32(CallbackStorage& storage, std::span<float> buffer, const CallbackInfo& info) noexcept;
void write_device_buffer_f64(CallbackStorage& storage, std::span<double> buffer, const CallbackInfo& info) noexcept;

}  // namespace audio_out
