// A session of the opening chart whose takes are the hand-built default takes (the composer of
// every role is not needed to test the output path), and a repaint slot that counts requests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>

#include "player/chart/chart_preset.hpp"
#include "player/session/session.hpp"
#include "player/testing/default_takes.hpp"
#include "support/repaint_slot.hpp"

namespace audio_out::testing {

inline player::session::Session open_default_take_session(player::session::PartRole role) {
    player::chart::ChartPreset preset = player::chart::kChartPreset;
    preset.role = role;
    player::session::SessionSeams seams;
    seams.preparation.generate = [](const player::session::Settings&, const player::chart::ChartPreset& p,
                                    std::uint32_t) -> std::expected<player::parts::PreparedScore, std::string> {
        return player::testing::default_take(p.role, 4);
    };
    auto session = player::session::open_session(preset, nullptr, std::move(seams));
    if (!session) throw std::runtime_error(session.error().message);
    return *std::move(session);
}

// Counts repaint requests; a test waits for a count with a deadline.
struct CountingRepaint {
    struct Count {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint32_t value = 0;
    };
    CountingRepaint() : slot(std::make_shared<support::RepaintSlot>()) {
        support::install_repaint_notifier(*slot, [count = count] {
            {
                std::lock_guard lock(count->mutex);
                ++count->value;
            }
            count->changed.notify_all();
        });
    }
    // True once at least `n` repaints were requested in all, false when `timeout` passes first.
    bool wait_for(std::uint32_t n, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(count->mutex);
        return count->changed.wait_for(lock, timeout, [&] { return count->value >= n; });
    }
    std::uint32_t seen() const {
        std::lock_guard lock(count->mutex);
        return count->value;
    }
    std::shared_ptr<Count> count = std::make_shared<Count>();
    std::shared_ptr<support::RepaintSlot> slot;
};

}  // namespace audio_out::testing
