/*
 * Holds the state that the host UI and an embedded plug-in view exchange, and the callbacks the
 * plug-in reaches it through. The plug-in presents pixels, reads or waits for input and sets a
 * pointer hint; the host polls the results. Frames, input and size have separate locks, and
 * repaint requests go out after those locks are released. The callbacks are noexcept, and failures
 * inside them end in a plain return or a zero.
 */
#include "vst3_host/editor/embedded_editor_shared.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vst3_host {

using namespace vst3_abi;

namespace {

EmbeddedEditorShared* shared_from(void* context) {
    return static_cast<EmbeddedEditorShared*>(context);
}

// Swallows exceptions because its callers are noexcept, where one escaping would terminate the
// process.
void call_repaint(const EmbeddedEditorShared& shared) noexcept {
    try {
        if (shared.repaint) shared.repaint();
    } catch (...) {
    }
}

}  // namespace

// When full, the oldest event is dropped. With a capacity of 4, head 3 and count 4, head wraps to
// 0, count falls to 3, and the new event lands in slot 3.
void SurfaceInputQueue::push(const SurfaceInputEvent& event) {
    if (count_ == kSurfaceInputCapacity) {
        head_ = (head_ + 1) % kSurfaceInputCapacity;
        --count_;
    }
    events_[(head_ + count_) % kSurfaceInputCapacity] = event;
    ++count_;
}

// Hands out the oldest events first and leaves those that do not fit for the next call.
std::size_t SurfaceInputQueue::pop_into(SurfaceInputEvent* out, std::size_t capacity) {
    const std::size_t n = std::min(capacity, count_);
    for (std::size_t i = 0; i < n; ++i) out[i] = events_[(head_ + i) % kSurfaceInputCapacity];
    head_ = (head_ + n) % kSurfaceInputCapacity;
    count_ -= n;
    return n;
}

// The scale is stored as given; open_embedded_editor clamps it beforehand.
std::shared_ptr<EmbeddedEditorShared> new_embedded_editor_state(float content_scale,
                                                                 RepaintCallback repaint) {
    auto shared = std::make_shared<EmbeddedEditorShared>();
    shared->repaint = std::move(repaint);
    shared->content_scale.store(content_scale);
    return shared;
}

void present_surface_frame(void* context, const std::uint32_t* pixels, std::uint32_t width,
                           std::uint32_t height) noexcept {
    if (context == nullptr || pixels == nullptr) return;
    // The side limits are checked before the byte count is formed. Rows are taken as tightly
    // packed, four bytes a pixel: 960 by 600 reads 2,304,000 bytes.
    if (width == 0 || width > kMaxSurfaceSide || height == 0 || height > kMaxSurfaceSide) return;
    auto& shared = *shared_from(context);
    try {
        if (auto guard = shared.frame_mutex.lock()) {
            const std::size_t bytes = std::size_t{width} * height * 4;
            try {
                shared.frame.pixels.resize(bytes);
            } catch (...) {
                return;  // no room for this frame: the last one stays, nothing to repaint
            }
            std::memcpy(shared.frame.pixels.data(), pixels, bytes);
            ++shared.frame.counter;
            shared.frame.width = width;
            shared.frame.height = height;
        }
    } catch (...) {
        return;
    }
    // Called with the frame lock released, so the callback may poll the frame itself.
    call_repaint(shared);
}

std::uint32_t read_surface_input_events(void* context, SurfaceInputEvent* out,
                                        std::uint32_t capacity) noexcept {
    if (context == nullptr || out == nullptr || capacity == 0) return 0;
    auto& shared = *shared_from(context);
    try {
        auto guard = shared.input_mutex.lock();
        if (!guard) return 0;
        return static_cast<std::uint32_t>(shared.input.queue.pop_into(out, capacity));
    } catch (...) {
        return 0;
    }
}

// Returns 1 when there is input, a wake or a close, and 0 on timeout. `wake` is used up by the
// call, but `closed` stays set, so waits after a close return 1 at once.
std::uint32_t wait_surface_input(void* context, std::uint32_t timeout_ms) noexcept {
    if (context == nullptr) return 0;
    auto& shared = *shared_from(context);
    try {
        auto guard = shared.input_mutex.lock();
        if (!guard) return 0;
        auto& input = shared.input;
        const auto pending = [&] { return input.closed || input.wake || !input.queue.empty(); };
        if (!pending()) {
            const auto limit = std::chrono::milliseconds(std::min(timeout_ms, kMaxSurfaceWaitMs));
            shared.input_changed.wait_for(guard->native(), limit, pending);
            // The wait gives the mutex up and takes it back, so it may have been poisoned in the
            // meantime.
            if (shared.input_mutex.is_poisoned()) return 0;
        }
        const bool result = pending();
        input.wake = false;
        return result ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void set_surface_hint(void* context, std::int32_t hint) noexcept {
    if (context == nullptr) return;
    // Stored unchecked, with relaxed order since no other data depends on it;
    // surface_pointer_shape checks the range when reading.
    shared_from(context)->hint.store(hint, std::memory_order_relaxed);
}

// The context is a borrowed raw pointer, so the caller must keep the state alive for as long as
// the plug-in can use the table.
FrameSurfaceDescriptor frame_surface_descriptor(EmbeddedEditorShared* context) {
    return FrameSurfaceDescriptor{kFrameSurfaceVersion,   sizeof(FrameSurfaceDescriptor),
                                  context,                &present_surface_frame,
                                  &read_surface_input_events, &wait_surface_input,
                                  &set_surface_hint};
}

SurfaceHint surface_pointer_shape(const EmbeddedEditorShared& shared) {
    const std::int32_t hint = shared.hint.load(std::memory_order_relaxed);
    // Plug-in values outside the enum's range, such as -1, fall back to the arrow before the cast.
    if (hint < 0 || hint > static_cast<std::int32_t>(SurfaceHint::ClosedHand))
        return SurfaceHint::Arrow;
    return static_cast<SurfaceHint>(hint);
}

// Turns the plug-in's physical size into logical units: 1920 by 1080 at scale 2 is stored as 960
// by 540. The scale is at least 0.5 here, so the division is defined.
void frame_surface_resize_request(EmbeddedEditorShared& shared, std::uint32_t width,
                                  std::uint32_t height) noexcept {
    float scale = shared.content_scale.load();
    scale = std::isnan(scale) ? 1.0f : std::clamp(scale, 0.5f, 4.0f);
    const auto logical = [&](std::uint32_t physical, float low, float high) {
        return static_cast<std::uint32_t>(
            std::clamp(std::round(static_cast<float>(physical) / scale), low, high));
    };
    try {
        if (auto guard = shared.size_mutex.lock()) {
            shared.view_width = logical(width, 360.0f, 1600.0f);
            shared.view_height = logical(height, 260.0f, 1080.0f);
        }
    } catch (...) {
    }
    call_repaint(shared);
}

ComPtr<FrameSurface> create_frame_surface(std::shared_ptr<EmbeddedEditorShared> shared) {
    // The callback owns a share of the state, so the reference it passes on stays valid for as
    // long as the callback exists.
    return new_frame_surface([shared = std::move(shared)](std::uint32_t w, std::uint32_t h) {
        frame_surface_resize_request(*shared, w, h);
    });
}

}  // namespace vst3_host
