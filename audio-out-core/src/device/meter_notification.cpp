/*
 * Runs a callback on its own thread whenever a waker is called, merging wakes that come in quick
 * succession into one run. Both sides share a single atomic word holding idle, pending or stop, so
 * a waker takes no lock and wakes the thread only on the step from idle to pending. The thread is
 * detached; it ends once it reads the stop value that the last waker leaves behind.
 */
#include "audio_out/device/meter_notification.hpp"

#include "support/named_thread.hpp"
#include "sync/address_wait.hpp"

namespace audio_out {
namespace {

constexpr std::uint32_t kIdle = 0;
constexpr std::uint32_t kPending = 1;
constexpr std::uint32_t kStop = 2;

struct SignalWord {
    std::atomic<std::uint32_t> value{kIdle};
};

}  // namespace

// The waker side: the word the thread parks on; the last waker's departure stores kStop.
struct MeterWaker::Signal {
    explicit Signal(std::shared_ptr<SignalWord> shared_word) : word(std::move(shared_word)) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() {
        word->value.store(kStop, std::memory_order_release);
        sync_core::wake_one_waiter(word->value);
    }
    std::shared_ptr<SignalWord> word;
};

void MeterWaker::operator()() const noexcept {
    if (!signal_) return;
    std::atomic<std::uint32_t>& value = signal_->word->value;
    if (value.exchange(kPending, std::memory_order_acq_rel) == kIdle) sync_core::wake_one_waiter(value);
}

std::expected<MeterWaker, std::string> spawn_meter_notification_thread(std::function<void()> notify) {
    auto word = std::make_shared<SignalWord>();
    auto thread = support::spawn_named_thread("meter notification", [word, notify = std::move(notify)] {
        for (;;) {
            // Reading and resetting in one exchange keeps a wake that arrives while notify() runs:
            // it leaves kPending behind, and the next round picks it up.
            const std::uint32_t seen = word->value.exchange(kIdle, std::memory_order_acq_rel);
            if (seen == kStop) return;
            if (seen == kPending) {
                if (notify) notify();
                continue;
            }
            sync_core::wait_on_address(word->value, kIdle);
        }
    });
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return MeterWaker(std::make_shared<MeterWaker::Signal>(std::move(word)));
}

}  // namespace audio_out
