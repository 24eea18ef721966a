// Channels between ordinary threads: a bounded queue with counted sender and receiver ends.
// Not for the audio thread (they lock and wait).
//
//   auto [tx, rx] = support::make_channel<Reply>(1);   // capacity 0 = rendezvous
//   std::thread([tx = std::move(tx)]() mutable { (void)tx.send(Reply{...}); }).detach();
//   auto reply = rx.recv_timeout(std::chrono::seconds(5));
//   if (!reply) show(reply.error().message);   // "receiving on a closed channel", ...
//
// The channel is disconnected once every sender or every receiver has gone: sends then fail,
// receives drain what is queued and then fail. A rendezvous send returns only once a receiver
// has taken its value; when the receivers go first, the value is dropped and the send fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace support {

enum class ChannelErrorKind : std::uint8_t {
    Disconnected,  // every peer of the other side has gone (and, for receives, nothing is queued)
    Full,          // try_send: no room, or no receiver waiting on a rendezvous channel
    Empty,         // try_recv: nothing queued
    Timeout,       // recv_timeout: nothing arrived in time
};

struct ChannelError {
    ChannelErrorKind kind;
    std::string message;
    bool operator==(const ChannelError&) const = default;
};

inline constexpr const char* kReceivingOnClosedChannel = "receiving on a closed channel";
inline constexpr const char* kSendingOnClosedChannel = "sending on a closed channel";

inline ChannelError channel_error(ChannelErrorKind kind) {
    switch (kind) {
        case ChannelErrorKind::Disconnected: return {kind, kReceivingOnClosedChannel};
        case ChannelErrorKind::Full: return {kind, "sending on a full channel"};
        case ChannelErrorKind::Empty: return {kind, "receiving on an empty channel"};
        case ChannelErrorKind::Timeout: return {kind, "timed out waiting on channel"};
    }
    return {kind, kReceivingOnClosedChannel};
}

namespace detail {

template <typename T>
struct ChannelCore {
    explicit ChannelCore(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    std::size_t capacity;                // 0: rendezvous
    std::size_t senders = 1;
    std::size_t receivers = 1;
    std::size_t waiting_receivers = 0;   // receivers blocked in recv, for rendezvous try_send
    std::uint64_t taken = 0;             // values handed to receivers so far
    std::uint64_t queued = 0;            // values ever queued

    bool disconnected() const { return senders == 0 || receivers == 0; }
    // A rendezvous channel holds at most the one value its sender is waiting on.
    std::size_t room() const { return capacity == 0 ? 1 : capacity; }
};

}  // namespace detail

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { reset(); }

    // Blocks while the channel is full (on a rendezvous channel, until a receiver takes the value).
    std::expected<void, ChannelError> send(T value) {
        if (!core_) return std::unexpected(closed());
        std::unique_lock lock(core_->mutex);
        core_->changed.wait(lock, [&] { return core_->disconnected() || core_->queue.size() < core_->room(); });
        if (core_->disconnected()) return std::unexpected(closed());
        return deliver(lock, std::move(value));
    }

    // Never waits for room; on a rendezvous channel it succeeds only when a receiver is waiting.
    std::expected<void, ChannelError> try_send(T value) {
        if (!core_) return std::unexpected(closed());
        std::unique_lock lock(core_->mutex);
        if (core_->disconnected()) return std::unexpected(closed());
        const bool room = core_->capacity == 0 ? core_->queue.empty() && core_->waiting_receivers > 0
                                               : core_->queue.size() < core_->capacity;
        if (!room) return std::unexpected(channel_error(ChannelErrorKind::Full));
        return deliver(lock, std::move(value));
    }

    // Gives up this end; the last sender's departure disconnects the channel.
    void reset() noexcept {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            --core_->senders;
        }
        core_->changed.notify_all();
        core_.reset();
    }

private:
    static ChannelError closed() { return {ChannelErrorKind::Disconnected, kSendingOnClosedChannel}; }

    std::expected<void, ChannelError> deliver(std::unique_lock<std::mutex>& lock, T value) {
        core_->queue.push_back(std::move(value));
        const std::uint64_t ticket = ++core_->queued;
        core_->changed.notify_all();
        if (core_->capacity != 0) return {};
        core_->changed.wait(lock, [&] { return core_->taken >= ticket || core_->receivers == 0; });
        if (core_->taken >= ticket) return {};
        // Nobody will ever take it: drop it outside the lock, it may own threads of its own.
        std::optional<T> undelivered(std::move(core_->queue.back()));
        core_->queue.pop_back();
        --core_->queued;
        lock.unlock();
        undelivered.reset();
        return std::unexpected(closed());
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(const Receiver& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->receivers;
        }
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Receiver() { reset(); }

    std::expected<T, ChannelError> recv() { return receive(std::nullopt); }

    std::expected<T, ChannelError> recv_timeout(std::chrono::nanoseconds timeout) {
        return receive(std::chrono::steady_clock::now() + timeout);
    }

    std::expected<T, ChannelError> try_recv() {
        if (!core_) return std::unexpected(channel_error(ChannelErrorKind::Disconnected));
        std::unique_lock lock(core_->mutex);
        if (!core_->queue.empty()) return take(lock);
        return std::unexpected(channel_error(core_->senders == 0 ? ChannelErrorKind::Disconnected
                                                                 : ChannelErrorKind::Empty));
    }

    // Gives up this end. Values still queued are dropped here, outside the lock.
    void reset() noexcept {
        if (!core_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(core_->mutex);
            if (--core_->receivers == 0 && core_->capacity != 0) dropped.swap(core_->queue);
        }
        core_->changed.notify_all();
        core_.reset();
    }

private:
    std::expected<T, ChannelError> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
        if (!core_) return std::unexpected(channel_error(ChannelErrorKind::Disconnected));
        std::unique_lock lock(core_->mutex);
        ++core_->waiting_receivers;
        core_->changed.notify_all();
        const auto ready = [&] { return !core_->queue.empty() || core_->senders == 0; };
        bool in_time = true;
        if (deadline) {
            in_time = core_->changed.wait_until(lock, *deadline, ready);
        } else {
            core_->changed.wait(lock, ready);
        }
        --core_->waiting_receivers;
        if (!core_->queue.empty()) return take(lock);
        if (!in_time) return std::unexpected(channel_error(ChannelErrorKind::Timeout));
        return std::unexpected(channel_error(ChannelErrorKind::Disconnected));
    }

    std::expected<T, ChannelError> take(std::unique_lock<std::mutex>&) {
        T value = std::move(core_->queue.front());
        core_->queue.pop_front();
        ++core_->taken;
        core_->changed.notify_all();
        return value;
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

// capacity 0 makes a rendezvous channel: every send waits until a receiver has taken its value.
template <typename T>
Channel<T> make_channel(std::size_t capacity) {
    auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
    return Channel<T>{Sender<T>(core), Receiver<T>(core)};
}

}  // namespace support
