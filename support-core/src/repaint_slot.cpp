#include "support/repaint_slot.hpp"

#include <mutex>
#include <utility>

namespace support {

bool RepaintSlot::has_notifier() const {
    std::shared_lock guard(lock_);
    return notifier_.has_value();
}

void install_repaint_notifier(RepaintSlot& slot, RepaintSlot::Notifier notifier) {
    std::optional<RepaintSlot::Notifier> replaced;
    {
        std::unique_lock guard(slot.lock_);
        if (slot.is_poisoned()) return;  // `notifier` goes out of scope here, releasing its handle
        replaced = std::exchange(slot.notifier_, std::move(notifier));
    }
    // The old notifier dies here, outside the lock, so whatever its captures do when they are
    // released cannot reach back into the slot while it is held.
}

void request_repaint(RepaintSlot& slot) noexcept {
    if (slot.is_poisoned()) return;
    try {
        std::shared_lock guard(slot.lock_);
        if (slot.is_poisoned() || !slot.notifier_ || !*slot.notifier_) return;
        try {
            (*slot.notifier_)();
        } catch (...) {
            slot.poisoned_.store(true, std::memory_order_release);
        }
    } catch (...) {
        // The lock itself could not be taken (a system error): skip this repaint.
    }
}

}  // namespace support
