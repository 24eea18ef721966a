// HostedEditorView: a plug-in's editor view together with what must outlive it. Both editor
// roads (an X11 window of its own, or embedded in the program's window) start from one.
//
//   auto view = create_editor_view(insert);   // none: no controller, or no "editor" view
//
// Dropping it releases the view, then the insert clone, then the module handle: the module stays
// loaded until the view's code can no longer run.
#pragma once

#include <optional>

#include "vst3_abi/plug_view.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"

namespace vst3_host {

struct HostedEditorView {
    // Declared in the reverse of their release order.
    ModuleHandle module;
    HostedInsert insert;
    ComPtr<vst3_abi::IPlugView> view;
};

// Waits for the insert's runtime; a poisoned lock gives none, as does a plug-in without a
// controller or one that offers no "editor" view.
std::optional<HostedEditorView> create_editor_view(const HostedInsert& insert);

// The view's IPlugViewContentScaleSupport, when it answers one, is sent `scale`.
void send_content_scale(vst3_abi::IPlugView& view, float scale);

}  // namespace vst3_host
