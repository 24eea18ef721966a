// Score preparation on the session worker: one take of the preset's part from a take's settings,
// with a one-entry cache so that adding regions costs only their takes and splices, and a shaping
// change costs one shaping pass.
//
//   ScoreCache cache;
//   auto score = prepare_score(preset, settings, cache);        // generates, splices, caches
//   auto again = prepare_score(preset, settings_with_other_sound, cache);   // the cached score
//
// The cache key is the settings with the default sound and neutral shaping: neither changes the
// notes, and shaping is applied to a copy after the cache.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "player/chart/chart_preset.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player/session/settings.hpp"

namespace player::session {

struct ScoreCacheEntry {
    Settings key;
    parts::SharedScore score;
};

using ScoreCache = std::optional<ScoreCacheEntry>;

// Makes one take of the preset's part: the settings' take number replaced by `take`, their
// variations ignored.
using TakeGenerator = std::function<std::expected<parts::PreparedScore, std::string>(
    const Settings& settings, const chart::ChartPreset& preset, std::uint32_t take)>;

// What tests observe and hold inside preparation; production passes none of it.
struct PreparationCounters {
    std::atomic<std::uint64_t> takes_generated{0};
    std::atomic<std::uint64_t> splices{0};
    std::atomic<std::uint64_t> shapings{0};
};

// Holds every generation that enters it until released, so a test can act while the worker is
// inside one without sleeping.
class GenerationLatch {
public:
    explicit GenerationLatch(bool held = true) : held_(held) {}
    void enter_and_wait();
    std::uint64_t entered();
    // True once `count` generations have entered, false when the deadline passes first.
    bool wait_until_entered(std::uint64_t count, std::chrono::milliseconds timeout);
    void hold();
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t entered_ = 0;
    bool held_;
};

struct PreparationSeams {
    TakeGenerator generate;  // empty: compose the take for real
    std::shared_ptr<PreparationCounters> counters;
    std::shared_ptr<GenerationLatch> latch;
};

// The real take: composition of the chart and band, then the preset's part of it.
std::expected<parts::PreparedScore, std::string> generate_take(const Settings& settings,
                                                               const chart::ChartPreset& preset,
                                                               std::uint32_t take);

// The take of `settings` with all of its regions spliced in and its shaping applied. A failure
// leaves the cache as it was after its last successful step.
std::expected<parts::SharedScore, std::string> prepare_score(const chart::ChartPreset& preset,
                                                             const Settings& settings, ScoreCache& cache,
                                                             const PreparationSeams& seams = {});

}  // namespace player::session
