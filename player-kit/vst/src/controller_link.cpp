/*
 * Carries edits to the host's component handler and keeps weak references to the editors so that
 * they can be closed together. An edit is either sent at once or queued and later delivered in
 * order by flush_host_edits. Handler, editors and queue each have their own mutex, and the handler
 * is called with none of them held, through a counted reference. close_all_editors raises
 * `closing` first; edits offered after that are dropped and a newly given handler is not kept.
 */
#include "player_kit/vst/controller_link.hpp"

#include <utility>

namespace player_kit::vst {

using vst3_abi::ComPtr;
using vst3_abi::IComponentHandler;

namespace {

bool closing(const ControllerLink& link) { return link.closing.load(std::memory_order_acquire) != 0; }

ComPtr<IComponentHandler> take_handler_reference(ControllerLink& link) {
    auto guard = link.handler_mutex.lock();
    if (!guard) return {};
    return link.handler;
}

}  // namespace

std::shared_ptr<ControllerLink> new_controller_link() {
    return std::make_shared<ControllerLink>();
}

void register_editor(ControllerLink& link, const std::shared_ptr<EditorShare>& editor) {
    auto guard = link.editors_mutex.lock();
    if (!guard) return;
    // Clearing out dead entries at each registration keeps the list from growing as editors come
    // and go.
    std::erase_if(link.editors, [](const std::weak_ptr<EditorShare>& e) { return e.expired(); });
    link.editors.push_back(editor);
}

vst3_abi::tresult store_component_handler(ControllerLink& link, IComponentHandler* handler) {
    auto kept = closing(link) ? ComPtr<IComponentHandler>{} : ComPtr<IComponentHandler>::share(handler);
    // Declared outside the lock's scope, so the old handler is released after the mutex is free.
    ComPtr<IComponentHandler> old;
    {
        auto guard = link.handler_mutex.lock();
        if (!guard) return vst3_abi::kResultFalse;  // `kept` releases the new reference
        old = std::exchange(link.handler, std::move(kept));
    }
    return vst3_abi::kResultOk;
}

void queue_host_edit(ControllerLink& link, HostEdit edit) {
    if (closing(link)) return;
    auto guard = link.queue_mutex.lock();
    if (!guard) return;
    // A full queue gives up its oldest edit to make room for the new one.
    if (link.pending.size() >= kMaxQueuedHostEdits) link.pending.pop_front();
    link.pending.push_back(edit);
}

void send_host_edit_now(ControllerLink& link, HostEdit edit) {
    if (closing(link)) return;
    if (auto handler = take_handler_reference(link)) dispatch_host_edit(*handler, edit);
}

void dispatch_host_edit(IComponentHandler& handler, const HostEdit& edit) {
    switch (edit.kind) {
        case HostEditKind::BeginEdit: handler.beginEdit(edit.id); break;
        case HostEditKind::PerformEdit: handler.performEdit(edit.id, edit.value); break;
        case HostEditKind::EndEdit: handler.endEdit(edit.id); break;
        case HostEditKind::ValuesChanged: handler.restartComponent(vst3_abi::kParamValuesChanged); break;
    }
}

void flush_host_edits(ControllerLink& link) {
    std::deque<HostEdit> edits;
    {
        auto guard = link.queue_mutex.lock();
        if (!guard) return;
        if (closing(link)) {
            link.pending.clear();
            return;
        }
        if (link.pending.empty()) return;
        // Taking the whole queue lets edits be queued again while the handler is being called.
        edits.swap(link.pending);
    }
    auto handler = take_handler_reference(link);
    if (!handler) return;
    for (const HostEdit& edit : edits) {
        // Asked before each edit, since closing may begin partway through the batch.
        if (closing(link)) break;
        dispatch_host_edit(*handler, edit);
    }
}

void close_all_editors(ControllerLink& link) {
    link.closing.store(1, std::memory_order_release);
    std::vector<std::weak_ptr<EditorShare>> editors;
    // The list is taken out under the lock and the editors are closed without it, because closing
    // one may wait for its thread.
    if (auto guard = link.editors_mutex.lock()) editors.swap(link.editors);
    for (const auto& weak : editors)
        if (auto editor = weak.lock()) editor->close_editor();
    if (auto guard = link.queue_mutex.lock()) link.pending.clear();
    ComPtr<IComponentHandler> handler;
    if (auto guard = link.handler_mutex.lock()) handler = std::exchange(link.handler, {});
}

}  // namespace player_kit::vst
