/*
 * Turns the host's calls on a plug-in view into work for one editor session at a time. Attaching
 * picks a road by platform type, a child X11 window or a frame surface served by its own thread,
 * and hands the new session to the shared editor state. Later calls for size, scale and focus
 * reach it as messages, and removal or the last release closes it. The view keeps its size in
 * logical units and converts by the scale where the host speaks in pixels. Edits waiting in the
 * controller link are flushed near the end of calls such as onSize, onFocus and removed.
 */
#include "player_kit/vst/editor_view.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "player_kit/vst/entry_guard.hpp"
#include "player_kit/vst/frame_surface_road.hpp"
#include "player_kit/vst/x11/child_editor.hpp"
#include "player_kit/vst/reference_count.hpp"

namespace player_kit::vst {

using vst3_abi::ComPtr;
using vst3_abi::FIDString;
using vst3_abi::IPlugFrame;
using vst3_abi::kInvalidArgument;
using vst3_abi::kResultFalse;
using vst3_abi::kResultOk;
using vst3_abi::kResultTrue;
using vst3_abi::tresult;
using vst3_abi::ViewRect;

namespace {

// Raised in the constructor and lowered in the destructor, so it also covers views the host has
// detached but not yet released.
std::atomic<std::int64_t> live_views{0};

// Passed as the limit wherever a physical side is then cast to a signed ViewRect coordinate, which
// could otherwise turn negative.
constexpr std::uint32_t kMaxRectSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// The type's bytes exactly: a prefix or a longer text is another type.
bool same_type(FIDString type, const char* known) { return std::strcmp(type, known) == 0; }

bool supported_type(FIDString type) {
    return same_type(type, vst3_abi::kPlatformTypeX11EmbedWindowID) ||
           same_type(type, vst3_abi::kFrameSurfacePlatformType);
}

// Widened first because the difference may not fit 32 bits: low -1 and high 2147483647 give
// 2147483648. A reversed rectangle gives a negative side, which callers must expect.
std::int64_t rect_side(std::int32_t low, std::int32_t high) {
    return static_cast<std::int64_t>(high) - static_cast<std::int64_t>(low);
}

// Sums in 64 bits and then clamps: 2147483000 plus 1000 yields 2147483647 instead of overflowing.
std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
    const std::int64_t v = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

PluginEditorView::PluginEditorView(PluginAppHandle handle, std::shared_ptr<ControllerLink> link)
    : handle_(std::move(handle)), link_(std::move(link)), shared_(std::make_shared<EditorShared>()) {
    live_views.fetch_add(1);
}

PluginEditorView::~PluginEditorView() { live_views.fetch_sub(1); }

// Returns null when there is no link or the controller is already closing. What gets registered is
// the shared state, not the view, so the link holds no pointer to an object that deletes itself in
// release.
PluginEditorView* new_plugin_editor_view(const PluginAppHandle& handle, const std::shared_ptr<ControllerLink>& link) {
    if (!link || link->closing.load(std::memory_order_acquire) != 0) return nullptr;
    auto* view = new PluginEditorView(handle, link);
    register_editor(*link, view->shared_handle());
    return view;
}

// Both sides are read under one lock, so a caller can't pair the old width with the new height
// while onSize is storing them.
std::pair<std::uint32_t, std::uint32_t> PluginEditorView::logical_size() {
    std::lock_guard lock(size_mutex_);
    return {width_, height_};
}

std::pair<std::uint32_t, std::uint32_t> PluginEditorView::physical_size(std::uint32_t max) {
    const auto [w, h] = logical_size();
    return {physical_side(w, scale_, max), physical_side(h, scale_, max)};
}

tresult PluginEditorView::queryInterface(const vst3_abi::TUID iid, void** obj) noexcept {
    return guard_result({}, "queryInterface", [&] {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        // The out pointer is already null here, so a failing query leaves no stale pointer behind.
        if (iid == nullptr) return kInvalidArgument;
        // FUnknown is answered through the IPlugView base. Keep it that way: COM identity needs
        // the same pointer for each FUnknown query, and the scale interface is a different base.
        if (vst3_abi::uid_equals(iid, vst3_abi::FUnknown::iid) || vst3_abi::uid_equals(iid, IPlugView::iid))
            *obj = static_cast<IPlugView*>(this);
        else if (vst3_abi::uid_equals(iid, IPlugViewContentScaleSupport::iid))
            *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        else
            return vst3_abi::kNoInterface;
        add_reference(references_);
        return kResultOk;
    });
}

std::uint32_t PluginEditorView::addRef() noexcept { return reported_count(add_reference(references_)); }

// The drop to zero ends the session and lets go of the host frame before the object is deleted.
// Errors are swallowed because nothing may leave a noexcept method, and the delete must still
// happen after one.
std::uint32_t PluginEditorView::release() noexcept {
    const std::int64_t now = drop_reference(references_);
    if (now == 0) {
        try {
            shared_->close_session();
            shared_->release_host_frame();
            flush_host_edits(*link_);
        } catch (...) {
        }
        delete this;
    }
    // Works on the local count, since the members may be gone by now. A count below zero is
    // reported as 0.
    return now < 0 ? 0 : reported_count(now);
}

tresult PluginEditorView::isPlatformTypeSupported(FIDString type) noexcept {
    return guard_result({}, "isPlatformTypeSupported", [&] {
        if (type == nullptr) return kInvalidArgument;
        return supported_type(type) ? kResultTrue : kResultFalse;
    });
}

tresult PluginEditorView::attached(void* parent, FIDString type) noexcept {
    return guard_result({}, "attached", [&] { return attach(parent, type); });
}

// Checks run from the type to the parent to the current state, and nothing is changed until they
// pass. The parent's meaning depends on the type: a window id for X11, a pointer to a descriptor
// for the frame surface.
tresult PluginEditorView::attach(void* parent, FIDString type) {
    if (type == nullptr || !supported_type(type)) return kInvalidArgument;
    // On X11 the parent is a window id: 0 names no window, as a bogus id names none.
    const bool child_window = same_type(type, vst3_abi::kPlatformTypeX11EmbedWindowID);
    if (parent == nullptr) return child_window ? kResultFalse : kInvalidArgument;
    // A second attach without removed in between is refused, so a running session is not replaced.
    if (link_->closing.load(std::memory_order_acquire) != 0 || shared_->session_open()) return kResultFalse;
    if (child_window) return attach_child_window(parent);

    auto descriptor = copy_frame_surface_descriptor(static_cast<const vst3_abi::FrameSurfaceDescriptor*>(parent));
    if (!descriptor) return kInvalidArgument;
    // Edits are queued rather than sent directly because this editor runs on its own thread; the
    // host's calls and the timer flush them later.
    auto link = std::make_unique<EditorHostLink>(handle_, HostEditSink{link_, /*direct=*/false});
    // Set before the session starts and put back to 0 on failure, because setFrame reads it to
    // choose the kind of timer update.
    frame_surface_ = 1;
    const auto [w, h] = physical_size(0xFFFFFFFFu);
    auto session = start_frame_surface_editor(std::move(link), FrameSurfaceClient(*descriptor), w, h,
                                              clamp_editor_scale(scale_));
    // Two failures end here: the editor didn't start, or the shared state refused to store the
    // session.
    if (!session || !shared_->store_session(std::move(session), *link_)) {
        frame_surface_ = 0;
        return kResultFalse;
    }
    shared_->update_timer(true, link_);
    return kResultOk;
}

// Host edits reach the host directly: this road runs on the host's UI thread.
tresult PluginEditorView::attach_child_window(void* parent) {
    frame_surface_ = 0;
    auto link = std::make_unique<EditorHostLink>(handle_, HostEditSink{link_, /*direct=*/true});
    const auto [w, h] = physical_size(0xFFFFFFFFu);
    // Holding the frame in a local keeps it alive while the child editor opens, even if the stored
    // one is replaced.
    const auto frame = shared_->host_frame();
    auto session = x11::open_child_editor(std::move(link), frame.get(), reinterpret_cast<std::uintptr_t>(parent), w,
                                          h, clamp_editor_scale(scale_));
    if (!session || !shared_->store_session(std::move(session), *link_)) return kResultFalse;
    shared_->update_timer(false, link_);
    return kResultOk;
}

tresult PluginEditorView::removed() noexcept {
    return guard_result({}, "removed", [&] {
        // Closing comes before the flush because an editor thread queues its pending EndEdit as it
        // ends, and this flush can then carry it. The host frame is let go last.
        shared_->close_session();
        frame_surface_ = 0;
        flush_host_edits(*link_);
        shared_->release_host_frame();
        return kResultOk;
    });
}

tresult PluginEditorView::onWheel(float) noexcept { return kResultFalse; }
tresult PluginEditorView::onKeyDown(char16_t, std::int16_t, std::int16_t) noexcept { return kResultFalse; }
tresult PluginEditorView::onKeyUp(char16_t, std::int16_t, std::int16_t) noexcept { return kResultFalse; }

tresult PluginEditorView::getSize(ViewRect* size) noexcept {
    return guard_result({}, "getSize", [&] {
        if (size == nullptr) return kInvalidArgument;
        const auto [w, h] = physical_size(kMaxRectSide);
        *size = ViewRect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
        return kResultOk;
    });
}

// Takes the host's pixels and stores logical units: 1200 by 900 at scale 1.5 becomes 800 by 600.
// Empty or reversed rectangles count as one pixel a side, while oversized ones are refused before
// any state changes.
tresult PluginEditorView::onSize(ViewRect* rect) noexcept {
    return guard_result({}, "onSize", [&] {
        if (rect == nullptr) return kInvalidArgument;
        const std::int64_t w = rect_side(rect->left, rect->right);
        const std::int64_t h = rect_side(rect->top, rect->bottom);
        if (w > kMaxEditorSide || h > kMaxEditorSide) return kInvalidArgument;
        const auto width = static_cast<std::uint32_t>(std::max<std::int64_t>(w, 1));
        const auto height = static_cast<std::uint32_t>(std::max<std::int64_t>(h, 1));
        // Sides that pass one by one can still be too large together; the product is taken in 64
        // bits so it can't wrap.
        if (static_cast<std::uint64_t>(width) * height > kMaxEditorPixels) return kInvalidArgument;
        const float s = clamp_editor_scale(scale_);
        {
            std::lock_guard lock(size_mutex_);
            // Rounding can give 0 for a tiny window at a large scale, so the stored side is held
            // at 1 or more.
            width_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(width / s)));
            height_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(height / s)));
        }
        // The message carries the physical pixels as received, not the rounded logical size. It is
        // sent after the lock is released.
        shared_->send(ResizeMessage{width, height});
        flush_host_edits(*link_);
        return kResultOk;
    });
}

tresult PluginEditorView::onFocus(vst3_abi::TBool state) noexcept {
    return guard_result({}, "onFocus", [&] {
        shared_->send(FocusMessage{state != 0});
        flush_host_edits(*link_);
        return kResultOk;
    });
}

tresult PluginEditorView::setFrame(IPlugFrame* frame) noexcept {
    return guard_result({}, "setFrame", [&] {
        // The timer goes first, while the frame it was registered through is still the stored one.
        shared_->unregister_timer();
        if (!shared_->store_host_frame(ComPtr<IPlugFrame>::share(frame))) return kResultFalse;
        // Without an open session there is nothing to time yet; attaching sets up the timer
        // itself.
        if (shared_->session_open()) shared_->update_timer(frame_surface_ != 0, link_);
        flush_host_edits(*link_);
        return kResultOk;
    });
}

tresult PluginEditorView::canResize() noexcept { return kResultTrue; }

// Grows a rectangle that is too small by moving its right and bottom edges; left and top stay
// where the host put them. The minimum is scaled to pixels and cut to a whole number.
tresult PluginEditorView::checkSizeConstraint(ViewRect* rect) noexcept {
    return guard_result({}, "checkSizeConstraint", [&] {
        if (rect == nullptr) return kInvalidArgument;
        const double s = clamp_editor_scale(scale_);
        const auto min_w = static_cast<std::int64_t>(kEditorMinWidth * s);
        const auto min_h = static_cast<std::int64_t>(kEditorMinHeight * s);
        if (rect_side(rect->left, rect->right) < min_w) rect->right = saturating_add(rect->left, min_w);
        if (rect_side(rect->top, rect->bottom) < min_h) rect->bottom = saturating_add(rect->top, min_h);
        return kResultOk;
    });
}

tresult PluginEditorView::setContentScaleFactor(float factor) noexcept {
    return guard_result({}, "setContentScaleFactor", [&] {
        // NaN needs its own test, since both range comparisons are false for it.
        if (!std::isfinite(factor) || factor < kMinEditorScale || factor > kMaxEditorScale) return kInvalidArgument;
        const float previous = clamp_editor_scale(scale_);
        scale_ = factor;
        // Sent before the resize request, because the host may answer that with onSize and the
        // session should know the new scale by then.
        shared_->send(ScaleMessage{factor});
        // The threshold is the gap between 1.0 and the next float, so a host repeating the same
        // factor triggers no resize.
        if (std::fabs(factor - previous) > 0x1p-23f) request_view_resize();
        flush_host_edits(*link_);
        return kResultOk;
    });
}

// The logical size is unchanged, so the host is asked for the same view at its new pixel size.
// Without a frame there is nobody to ask and the scale alone changes.
void PluginEditorView::request_view_resize() {
    auto frame = shared_->host_frame();
    if (!frame) return;
    const auto [w, h] = physical_size(kMaxRectSide);
    ViewRect rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    (void)frame->resizeView(this, &rect);
}

std::int64_t live_editor_view_count() noexcept { return live_views.load(); }

}  // namespace player_kit::vst
