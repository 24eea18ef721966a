// The instance's link to the host's user interface side, shared by the instance and its editor
// views: the host's component handler, the queue of host edits an editor thread leaves for the
// host's thread, and the open editors, all closed together when the instance is terminated.
//
//   auto link = new_controller_link();
//   store_component_handler(*link, handler);     // setComponentHandler
//   flush_host_edits(*link);                     // on the host's UI thread
//   close_all_editors(*link);                    // terminate and the last release
//
// The three locks are never held together, and the handler is called with only a reference
// taken under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/edit_controller.hpp"

namespace player_kit::vst {

enum class HostEditKind : std::int32_t { BeginEdit = 0, PerformEdit = 1, EndEdit = 2, ValuesChanged = 3 };

struct HostEdit {
    HostEditKind kind = HostEditKind::BeginEdit;
    std::uint32_t id = 0;
    double value = 0.0;  // PerformEdit only
    bool operator==(const HostEdit&) const = default;
};

inline constexpr std::size_t kMaxQueuedHostEdits = 4096;

// What the link knows of an open editor: enough to close it when the instance goes.
class EditorShare {
public:
    virtual ~EditorShare() = default;
    // Closes the editor's session and lets go of the host's frame; never throws.
    virtual void close_editor() noexcept = 0;
};

struct ControllerLink {
    support::PoisonableMutex editors_mutex;
    std::vector<std::weak_ptr<EditorShare>> editors;
    support::PoisonableMutex handler_mutex;
    vst3_abi::ComPtr<vst3_abi::IComponentHandler> handler;
    support::PoisonableMutex queue_mutex;
    std::deque<HostEdit> pending;
    std::atomic<std::uint8_t> closing{0};
};

std::shared_ptr<ControllerLink> new_controller_link();

// Forgets editors that are gone and remembers this one.
void register_editor(ControllerLink& link, const std::shared_ptr<EditorShare>& editor);

// setComponentHandler: keeps a reference to `handler` (none while closing) in place of the old
// one, which is released after the lock. kResultFalse when the lock is poisoned.
vst3_abi::tresult store_component_handler(ControllerLink& link, vst3_abi::IComponentHandler* handler);

// Appends an edit for the next flush, dropping the oldest beyond kMaxQueuedHostEdits; nothing
// while closing.
void queue_host_edit(ControllerLink& link, HostEdit edit);
// Delivers an edit at once on the calling (host UI) thread; nothing while closing or without a
// handler.
void send_host_edit_now(ControllerLink& link, HostEdit edit);

// One edit to the handler; the handler's results are ignored.
void dispatch_host_edit(vst3_abi::IComponentHandler& handler, const HostEdit& edit);

// Delivers the queue in order on the host's UI thread; without a handler the edits are dropped.
void flush_host_edits(ControllerLink& link);

// Closing for good: every open editor is closed, the queue emptied and the handler released.
void close_all_editors(ControllerLink& link);

}  // namespace player_kit::vst
