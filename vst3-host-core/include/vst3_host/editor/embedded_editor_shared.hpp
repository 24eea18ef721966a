// EmbeddedEditorShared: the state behind the frame-surface context pointer, shared by the
// embedded editor (UI thread), its timer thread and the plug-in's renderer, which reaches it only
// through the descriptor's four callbacks.
//
//   auto shared = new_embedded_editor_state(2.0f, [&] { ui.request_repaint(); });
//   FrameSurfaceDescriptor d = frame_surface_descriptor(shared.get());
//   d.present_frame(d.context, pixels, 1920, 1080);   // plug-in side
//
// The callbacks never let a failure cross into the plug-in: they answer 0 or nothing instead.
// The input queue is a ring of 256 events; the oldest is dropped when a new one finds it full.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/frame_surface.hpp"
#include "vst3_host/com/frame_surface.hpp"

namespace vst3_host {

using RepaintCallback = std::function<void()>;

inline constexpr std::uint32_t kMaxSurfaceSide = 8192;
inline constexpr std::size_t kSurfaceInputCapacity = 256;
inline constexpr std::uint32_t kMaxSurfaceWaitMs = 100;
inline constexpr std::uint32_t kDefaultEmbeddedWidth = 980;
inline constexpr std::uint32_t kDefaultEmbeddedHeight = 620;

// The newest presented frame: 4 bytes per pixel, row after row, no padding.
struct SurfaceFrame {
    std::vector<std::uint8_t> pixels;
    std::uint64_t counter = 0;  // +1 per presented frame
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A bounded first-in first-out queue of input events; never allocates after construction.
class SurfaceInputQueue {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    vst3_abi::SurfaceInputEvent& back() { return events_[(head_ + count_ - 1) % kSurfaceInputCapacity]; }
    // Drops the oldest event when full.
    void push(const vst3_abi::SurfaceInputEvent& event);
    // Moves up to out.size() events from the front; returns how many.
    std::size_t pop_into(vst3_abi::SurfaceInputEvent* out, std::size_t capacity);

private:
    std::array<vst3_abi::SurfaceInputEvent, kSurfaceInputCapacity> events_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

struct SurfaceInput {
    SurfaceInputQueue queue;
    bool wake = false;
    bool closed = false;
};

struct EmbeddedEditorShared {
    RepaintCallback repaint;  // asks the UI for a new frame

    support::PoisonableMutex frame_mutex;
    SurfaceFrame frame;

    support::PoisonableMutex input_mutex;
    SurfaceInput input;
    std::condition_variable input_changed;  // paired with input_mutex

    std::atomic<std::int32_t> hint{0};
    std::atomic<float> content_scale{1.0f};

    support::PoisonableMutex size_mutex;
    std::uint32_t view_width = kDefaultEmbeddedWidth;  // logical
    std::uint32_t view_height = kDefaultEmbeddedHeight;
};

// An empty frame and queue, flags clear, hint 0, the scale as given, view size 980 x 620.
std::shared_ptr<EmbeddedEditorShared> new_embedded_editor_state(float content_scale,
                                                                 RepaintCallback repaint);

// The descriptor's callbacks, with `context` the address of an EmbeddedEditorShared.
void present_surface_frame(void* context, const std::uint32_t* pixels, std::uint32_t width,
                           std::uint32_t height) noexcept;
std::uint32_t read_surface_input_events(void* context, vst3_abi::SurfaceInputEvent* out,
                                        std::uint32_t capacity) noexcept;
std::uint32_t wait_surface_input(void* context, std::uint32_t timeout_ms) noexcept;
void set_surface_hint(void* context, std::int32_t hint) noexcept;

// Version 1, 48 bytes, `context`, and the four callbacks in order.
vst3_abi::FrameSurfaceDescriptor frame_surface_descriptor(EmbeddedEditorShared* context);

// The pointer shape the UI shows for the stored hint: any unknown value is the arrow.
vst3_abi::SurfaceHint surface_pointer_shape(const EmbeddedEditorShared& shared);

// The frame's resize callback: a physical size from the plug-in becomes the embedded editor's
// logical size (divided by the content scale, 360..1600 x 260..1080), then the UI repaints.
void frame_surface_resize_request(EmbeddedEditorShared& shared, std::uint32_t width,
                                  std::uint32_t height) noexcept;

// A new frame whose resize callback is frame_surface_resize_request on `shared`; the callback
// keeps its own reference to the state until it is dropped.
ComPtr<FrameSurface> create_frame_surface(std::shared_ptr<EmbeddedEditorShared> shared);

}  // namespace vst3_host
