// Asking for the next frame. Inside a pass widgets book a repaint now or after a delay; the
// earliest booking wins and every booking's cause is logged. From any other thread a
// RepaintHandle sets a flag and wakes the window's loop; it never touches ImGui.
//
//   gui::RepaintHandle handle = ctx.repaint_handle();
//   std::thread worker([handle] { ...; handle.request(); });
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace gui {

struct RepaintCause {
    double after = 0.0;  // seconds from the pass
    std::string cause;
    bool operator==(const RepaintCause&) const = default;
};

class RepaintHandle {
public:
    struct Shared {
        std::atomic<bool> pending{false};
        std::mutex waker_lock;
        std::function<void()> waker;
    };

    RepaintHandle() = default;
    explicit RepaintHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Marks a repaint as pending and wakes the loop; safe from any thread.
    void request() const {
        if (!shared_) return;
        shared_->pending.store(true, std::memory_order_release);
        std::function<void()> waker;
        {
            std::lock_guard lock(shared_->waker_lock);
            waker = shared_->waker;
        }
        if (waker) waker();
    }

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace gui
