// RepaintSlot: the one shared way for work that ends off the UI thread to wake the window.
//
//   auto slot = std::make_shared<support::RepaintSlot>();      // empty until the UI installs
//   support::install_repaint_notifier(*slot, [context] { context->request_repaint(); });
//   support::request_repaint(*slot);                           // from any thread
//
// A reader-writer lock guards an optional notifier. A notifier that throws while it is being
// called poisons the slot: from then on nothing is called and installations are refused (the
// notifier handed in is dropped, releasing what it captured), so a broken toolkit handle can never
// take a worker thread down with it.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <shared_mutex>

namespace support {

class RepaintSlot {
public:
    using Notifier = std::function<void()>;

    RepaintSlot() = default;
    RepaintSlot(const RepaintSlot&) = delete;
    RepaintSlot& operator=(const RepaintSlot&) = delete;

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    bool has_notifier() const;

private:
    friend void install_repaint_notifier(RepaintSlot& slot, Notifier notifier);
    friend void request_repaint(RepaintSlot& slot) noexcept;

    mutable std::shared_mutex lock_;
    std::atomic<bool> poisoned_{false};
    std::optional<Notifier> notifier_;
};

// Replaces the installed notifier (the old one is destroyed once, with what it captured). On a
// poisoned slot the slot is left as it was and `notifier` is dropped.
void install_repaint_notifier(RepaintSlot& slot, RepaintSlot::Notifier notifier);

// Calls the notifier, if any; an empty or poisoned slot calls nothing. Never throws.
void request_repaint(RepaintSlot& slot) noexcept;

}  // namespace support
