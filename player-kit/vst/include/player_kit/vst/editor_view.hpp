// The plug-in's editor view: the player's UI sized and scaled by the host, drawn into frames the
// program's window shows (platform type "MorvekFrameSurface") or into a child of the host's X11
// window ("X11EmbedWindowID", driven by the frame's run loop).
//
//   IPlugView* view = new_plugin_editor_view(handle, link);   // none once the instance terminated
//   view->setFrame(frame);
//   view->attached(&descriptor, "MorvekFrameSurface");
//   view->removed();  view->release();
//
// One reference count serves both interfaces; every entry catches everything its body throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "player_kit/vst/controller_link.hpp"
#include "player_kit/vst/editor_session.hpp"
#include "player_kit/vst/plugin_app.hpp"
#include "vst3_abi/plug_view.hpp"

namespace player_kit::vst {

inline constexpr std::uint32_t kEditorWidth = 1080;
inline constexpr std::uint32_t kEditorHeight = 670;
inline constexpr std::uint32_t kEditorMinWidth = 800;
inline constexpr std::uint32_t kEditorMinHeight = 548;

class PluginEditorView final : public vst3_abi::IPlugView, public vst3_abi::IPlugViewContentScaleSupport {
public:
    PluginEditorView(PluginAppHandle handle, std::shared_ptr<ControllerLink> link);
    PluginEditorView(const PluginEditorView&) = delete;
    PluginEditorView& operator=(const PluginEditorView&) = delete;

    vst3_abi::tresult queryInterface(const vst3_abi::TUID iid, void** obj) noexcept override;
    std::uint32_t addRef() noexcept override;
    std::uint32_t release() noexcept override;

    vst3_abi::tresult isPlatformTypeSupported(vst3_abi::FIDString type) noexcept override;
    vst3_abi::tresult attached(void* parent, vst3_abi::FIDString type) noexcept override;
    vst3_abi::tresult removed() noexcept override;
    vst3_abi::tresult onWheel(float distance) noexcept override;
    vst3_abi::tresult onKeyDown(char16_t key, std::int16_t key_code, std::int16_t modifiers) noexcept override;
    vst3_abi::tresult onKeyUp(char16_t key, std::int16_t key_code, std::int16_t modifiers) noexcept override;
    vst3_abi::tresult getSize(vst3_abi::ViewRect* size) noexcept override;
    vst3_abi::tresult onSize(vst3_abi::ViewRect* new_size) noexcept override;
    vst3_abi::tresult onFocus(vst3_abi::TBool state) noexcept override;
    vst3_abi::tresult setFrame(vst3_abi::IPlugFrame* frame) noexcept override;
    vst3_abi::tresult canResize() noexcept override;
    vst3_abi::tresult checkSizeConstraint(vst3_abi::ViewRect* rect) noexcept override;

    vst3_abi::tresult setContentScaleFactor(float factor) noexcept override;

    vst3_abi::IPlugView* view() { return this; }
    // For tests.
    std::pair<std::uint32_t, std::uint32_t> logical_size();
    float content_scale() const { return scale_; }
    bool frame_surface_attached() const { return frame_surface_ != 0; }
    EditorShared& shared() { return *shared_; }
    const std::shared_ptr<EditorShared>& shared_handle() const { return shared_; }
    std::atomic<std::int64_t>& reference_count() { return references_; }

private:
    ~PluginEditorView();
    std::pair<std::uint32_t, std::uint32_t> physical_size(std::uint32_t max);
    vst3_abi::tresult attach(void* parent, vst3_abi::FIDString type);
    vst3_abi::tresult attach_child_window(void* parent);
    void request_view_resize();

    std::atomic<std::int64_t> references_{1};
    PluginAppHandle handle_;
    std::shared_ptr<ControllerLink> link_;
    std::shared_ptr<EditorShared> shared_;
    std::mutex size_mutex_;
    std::uint32_t width_ = kEditorWidth;
    std::uint32_t height_ = kEditorHeight;
    float scale_ = 1.0f;
    std::uint8_t frame_surface_ = 0;
};

// createView's body for "editor": none when the controller link is closing.
PluginEditorView* new_plugin_editor_view(const PluginAppHandle& handle, const std::shared_ptr<ControllerLink>& link);

std::int64_t live_editor_view_count() noexcept;

}  // namespace player_kit::vst
