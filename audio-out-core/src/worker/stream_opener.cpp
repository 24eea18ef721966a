// The program's stream opener: runs on the stream thread ("audio-core output worker").
#include <fmt/format.h>

#include <algorithm>

#include "audio_out/worker/output_worker.hpp"

namespace audio_out {

using player::session::PartRole;
using player::stream::StreamRenderState;

// A request of 0 means the default size; others are first held within the program's limits, then
// within the device's range. A device maximum of 0 counts as no range.
std::uint32_t choose_buffer_frames(std::uint32_t requested, const std::optional<BufferSizeRange>& device_range) noexcept {
    std::uint32_t frames = requested == 0 ? kDefaultBufferFrames : std::clamp(requested, kMinBufferFrames, kMaxBufferFrames);
    if (device_range && device_range->max != 0) {
        // The lower bound is at least 1 and never above the maximum, as std::clamp needs ordered
        // bounds. A device reporting 1024 to 512 gives 512 for both.
        frames = std::clamp(frames, std::min(std::max(device_range->min, 1u), device_range->max), device_range->max);
    }
    return frames;
}

// Builds the engine and the render state for a chosen device format. It takes the bundle sender
// and the insert consumer out of the captures, so these can't serve a second call.
std::expected<std::unique_ptr<StreamRenderState>, StreamStartError> prepare_stream_render_state(
    StreamCaptures& captures, StartupSender& start, std::uint32_t sample_rate, std::uint32_t buffer_frames,
    std::uint64_t channels, std::uint8_t promote) {
    // The preparation may be long (the engine's banks); it must not count against the start budget.
    if (auto suspended = send_startup_report(start, StartupProgress::Suspend); !suspended) {
        return std::unexpected(suspended.error());
    }
    auto engine = player::stream::new_stream_render_state(captures.role, sample_rate);
    if (!engine) return std::unexpected(stream_error(engine.error().message));
    auto bundle = engine->bundle;
    // Set before sending, since the receiver gets its own bundle and would not see a later change.
    bundle.neutral_sound = captures.role == PartRole::Drums ? 0 : 1;
    // When nobody takes the bundle, its handles go with it and the stream plays with no producer.
    (void)captures.bundle.try_send(std::move(bundle));
    // Dropping the sender closes the channel, so a worker waiting for a bundle that was not
    // delivered gets an error instead of waiting on.
    captures.bundle.reset();
    auto state = std::make_unique<StreamRenderState>(player::stream::new_device_render_state(
        std::move(engine->context), std::move(captures.insert), captures.level, captures.meter_waker, sample_rate,
        buffer_frames, channels));
    state->promote_pending = promote;
    if (auto resumed = send_startup_report(start, StartupProgress::Resume); !resumed) {
        return std::unexpected(resumed.error());
    }
    return state;
}

// Picks the device and format first, so a missing device fails before the long engine preparation.
// Then it builds the stream, starts it and returns it with a description for the UI side.
std::expected<OpenedStream, StreamStartError> open_output_stream(AudioBackend& backend,
                                                                 const OutputStreamOptions& options,
                                                                 StreamCaptures captures, StartupSender& start,
                                                                 const std::shared_ptr<StreamErrorState>& errors) {
    auto device = select_output_device(backend, options.device_name);
    if (!device) return std::unexpected(device.error());
    // The label is the device's own name, or else the requested name, or else "default".
    std::string label = "default";
    if (auto name = backend.device_name(*device)) {
        label = std::move(*name);
    } else if (options.device_name) {
        label = *options.device_name;
    }
    auto config = choose_output_config(backend, *device, options.sample_rate);
    if (!config) return std::unexpected(config.error());
    const std::uint32_t frames = choose_buffer_frames(options.buffer_frames, config->buffer_size);
    // One or zero device channels render as mono; two or more keep the device's count, so 6 stays
    // 6.
    const std::uint16_t render_channels = config->channels >= 2 ? config->channels : 1;

    auto state = prepare_stream_render_state(captures, start, config->sample_rate, frames, render_channels,
                                             options.promote);
    if (!state) return std::unexpected(state.error());
    // The state sits in a shared box so that the second build attempt can still use it after the
    // first has failed.
    auto hand_over = std::make_shared<StreamHandOver>(std::move(*state));

    StreamConfig stream_config{config->channels, config->sample_rate, frames};
    auto stream = build_output_stream(backend, *device, stream_config, config->format, hand_over, errors);
    if (!stream) {
        // Some devices refuse a fixed buffer size, so the second try leaves the size to the
        // device.
        stream_config.fixed_buffer_frames.reset();
        auto fallback = build_output_stream(backend, *device, stream_config, config->format, hand_over, errors);
        if (!fallback) {
            return std::unexpected(stream_error(fmt::format("output stream failed with fixed buffer ({}); default buffer also failed: {}",
                                                           stream.error().message, fallback.error().message)));
        }
        stream = std::move(fallback);
    }
    if (auto played = (*stream)->play(); !played) {
        return std::unexpected(stream_error(fmt::format("could not start the output stream: {}", played.error())));
    }
    // The frames value stays the chosen size even after the fallback; the size actually granted is
    // reported beside it.
    StreamInfo info{std::move(label), config->sample_rate, frames, render_channels, (*stream)->granted_buffer_frames()};
    return OpenedStream{std::move(*stream), std::move(info)};
}

}  // namespace audio_out
