/*
 * Turns the player's stereo float render into interleaved samples of the device's format. Each
 * typed entry point runs the same template, which takes over the render state once it has been
 * handed over, renders the buffer in chunks that fit the state's left and right scratch, and
 * converts sample by sample. When there is no state, no scratch space or rendering throws, the
 * buffer is filled with that format's silence instead.
 */
#include "audio_out/device/device_buffer.hpp"

#include <algorithm>
#include <limits>

#include "audio_out/device/promotion.hpp"

namespace audio_out {
namespace {

using player::stream::StreamRenderState;

// The finite check has to come first: std::clamp would let NaN through, and casting NaN to an
// integer is undefined. Infinity also becomes 0, not full scale.
float sanitize_sample(float sample) noexcept {
    if (!std::isfinite(sample)) return 0.0f;
    return std::clamp(sample, -1.0f, 1.0f);
}

// Scales into a signed integer range, saturating at both ends and truncating toward zero.
template <typename I>
I scale_saturated(float sample) noexcept {
    // For 64 bits the maximum already rounds up to 2^63 as a double, and adding 1 leaves it there,
    // so the limit holds for every width.
    constexpr double kScale = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;  // 2^(bits−1)
    const double scaled = static_cast<double>(sample) * kScale;
    // At 16 bits 0.5 scales to 16384, but 1.0 scales to 32768, one more than the type holds, so it
    // must saturate before the cast.
    if (scaled >= kScale) return std::numeric_limits<I>::max();
    if (scaled <= -kScale) return std::numeric_limits<I>::min();
    return static_cast<I>(scaled);
}

template <typename T>
void fill_silence(std::span<T> buffer) noexcept {
    std::fill(buffer.begin(), buffer.end(), device_silence<T>());
}

// Moves the render state out of the hand-over once; a pointer move, so nothing is allocated.
void claim_hand_over(CallbackStorage& storage) noexcept {
    // Once the state is claimed, later callbacks return here without touching the atomic. The
    // exchange from 0 to 1 lets one claimant move the state; a loser keeps none and plays silence.
    if (storage.state || !storage.hand_over) return;
    std::uint8_t expected = 0;
    if (storage.hand_over->taken.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        storage.state = std::move(storage.hand_over->state);
    }
}

// Needs frames × channels to fit in `out` and both scratch sides to hold `frames`. Mono gets the
// average, so 0.5 and -0.1 give 0.2; channels past the second stay silent.
template <typename T>
void write_frames(std::span<T> out, const StreamRenderState& state, std::size_t frames, std::size_t channels) noexcept {
    std::size_t at = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (channels < 2) {
            out[at++] = convert_device_sample<T>((state.left[i] + state.right[i]) * 0.5f);
            continue;
        }
        out[at++] = convert_device_sample<T>(state.left[i]);
        out[at++] = convert_device_sample<T>(state.right[i]);
        for (std::size_t c = 2; c < channels; ++c) out[at++] = device_silence<T>();
    }
    // A trailing partial frame is silent.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), device_silence<T>());
}

template <typename T>
void render_into(CallbackStorage& storage, std::span<T> buffer) {
    claim_hand_over(storage);
    if (!storage.state) {
        fill_silence(buffer);
        return;
    }
    StreamRenderState& state = *storage.state;
    // Promotion runs on the thread that delivers the buffers. Clearing the flag first means it is
    // tried on one callback only.
    if (state.promote_pending == 1) {
        state.promote_pending = 0;
        promote_audio_thread(state.promote_frames, state.promote_rate);
    }
    const std::size_t frames_per_chunk = std::min<std::size_t>(
        {static_cast<std::size_t>(state.max_frames), state.left.size(), state.right.size()});
    // A channel count of 0 is treated as mono, which keeps the division below defined.
    const std::size_t channels = std::max<std::size_t>(static_cast<std::size_t>(state.channels), 1);
    // A chunk of 0 samples would never advance the loop below.
    if (frames_per_chunk == 0) {
        fill_silence(buffer);
        return;
    }
    // With 256 frames of stereo a chunk is 512 samples, so a 1200-sample buffer is rendered as
    // 512, 512 and 176 samples, the last being 88 frames. If the product overflows, the whole
    // buffer is one chunk, and its frame count still stays below frames_per_chunk.
    std::size_t chunk = 0;
    if (__builtin_mul_overflow(channels, frames_per_chunk, &chunk)) chunk = buffer.size();
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t take = std::min(chunk, buffer.size() - done);
        const std::size_t frames = take / channels;
        // Fewer samples than one frame render nothing, so the player does not advance;
        // write_frames fills them with silence.
        if (take >= channels) {
            player::stream::render_device_block(state, std::span(state.left).first(frames),
                                                std::span(state.right).first(frames));
        }
        write_frames(buffer.subspan(done, take), state, frames, channels);
        done += take;
    }
}

template <typename T>
void write_device_buffer(CallbackStorage& storage, std::span<T> buffer) noexcept {
    try {
        render_into(storage, buffer);
    } catch (...) {
        // A broken render invariant must not end the process from the library's thread.
        storage.render_failed = true;
        // Chunks already written before the throw are silenced too.
        fill_silence(buffer);
    }
}

}  // namespace

template <typename T>
T convert_device_sample(float sample) noexcept {
    const float s = sanitize_sample(sample);
    if constexpr (std::is_same_v<T, float>) {
        return s;
    } else if constexpr (std::is_same_v<T, double>) {
        return static_cast<double>(s);
    } else if constexpr (std::is_signed_v<T>) {
        return scale_saturated<T>(s);
    } else {
        // The unsigned formats are the signed value offset by half the range: flip the top bit.
        using S = std::make_signed_t<T>;
        // For 8 bits, -1.0 becomes -128 and then 0, 0.0 becomes 128, and 1.0 becomes 127 and then
        // 255.
        return static_cast<T>(static_cast<T>(scale_saturated<S>(s)) ^ device_silence<T>());
    }
}

// The template's body is visible only here, so other sources can link to just the formats
// instantiated below.
template std::int8_t convert_device_sample<std::int8_t>(float) noexcept;
template std::int16_t convert_device_sample<std::int16_t>(float) noexcept;
template std::int32_t convert_device_sample<std::int32_t>(float) noexcept;
template std::int64_t convert_device_sample<std::int64_t>(float) noexcept;
template std::uint8_t convert_device_sample<std::uint8_t>(float) noexcept;
template std::uint16_t convert_device_sample<std::uint16_t>(float) noexcept;
template std::uint32_t convert_device_sample<std::uint32_t>(float) noexcept;
template std::uint64_t convert_device_sample<std::uint64_t>(float) noexcept;
template float convert_device_sample<float>(float) noexcept;
template double convert_device_sample<double>(float) noexcept;

void write_device_buffer_i8(CallbackStorage& storage, std::span<std::int8_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_i16(CallbackStorage& storage, std::span<std::int16_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_i32(CallbackStorage& storage, std::span<std::int32_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_i64(CallbackStorage& storage, std::span<std::int64_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_u8(CallbackStorage& storage, std::span<std::uint8_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_u16(CallbackStorage& storage, std::span<std::uint16_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_u32(CallbackStorage& storage, std::span<std::uint32_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_u64(CallbackStorage& storage, std::span<std::uint64_t> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_f32(CallbackStorage& storage, std::span<float> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}
void write_device_buffer_f64(CallbackStorage& storage, std::span<double> buffer, const CallbackInfo&) noexcept {
    write_device_buffer(storage, buffer);
}

}  // namespace audio_out
