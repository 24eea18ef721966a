/*
 * Makes the editor view of a hosted plug-in and passes it the display scale.
 */
#include "vst3_host/editor/editor_view.hpp"

namespace vst3_host {

using namespace vst3_abi;

std::optional<HostedEditorView> create_editor_view(const HostedInsert& insert) {
    // Held until the function returns, so the view is made while the runtime is locked.
    auto locked = lock_runtime(insert);
    if (!locked) return std::nullopt;
    auto made = create_controller_view(locked->runtime());
    if (!made) return std::nullopt;
    return HostedEditorView{std::move(made->module), insert, std::move(made->view)};
}

void send_content_scale(IPlugView& view, float scale) {
    void* face = nullptr;
    try {
        if (view.queryInterface(IPlugViewContentScaleSupport::iid, &face) != kResultOk ||
            face == nullptr)
            return;
        // Adopting takes over the reference queryInterface added, so it is released exactly once.
        auto support = ComPtr<IPlugViewContentScaleSupport>::adopt(
            static_cast<IPlugViewContentScaleSupport*>(face));
        support->setContentScaleFactor(scale);
    } catch (...) {
    }
}

}  // namespace vst3_host
