/*
 * Builds the score to play from settings in three steps: generate the base take, splice in a take
 * for each variation, then apply the shaping. The cache keeps the result of the first two steps
 * with the settings that led to it, so a change of sound or shaping, or an added region, reuses
 * earlier work. The seams let a caller count the steps, replace the generator or hold generation
 * at a latch. The latch shares one mutex and condition variable between generating threads and
 * those that watch them.
 */
#include "player/session/score_preparation.hpp"


#include <utility>

#include "player/chart/take_composition.hpp"
#include "player/parts/expression/shaping.hpp"
#include "player/parts/expression/take_part.hpp"
#include "player/parts/region/region.hpp"

namespace player::session {
namespace {

// The preset's part of a composed take; a refusal is shown as its message.
std::expected<parts::PreparedScore, std::string> take_part_of(const chart::ComposedTake& take, PartRole role) {
    auto score = parts::generate_take_part(take.song, take.accompaniment, role);
    if (!score) return std::unexpected(std::move(score.error().message));
    return std::move(*score);
}

std::expected<parts::PreparedScore, std::string> generate_counted(const Settings& key,
                                                                  const chart::ChartPreset& preset,
                                                                  std::uint32_t take,
                                                                  const PreparationSeams& seams) {
    // Counted before the latch, so a thread waiting there is already included, as is a generation
    // that later fails.
    if (seams.counters) ++seams.counters->takes_generated;
    if (seams.latch) seams.latch->enter_and_wait();
    return seams.generate ? seams.generate(key, preset, take) : generate_take(key, preset, take);
}

// The cached score can be extended when `key` only appends regions to the cached key's.
bool extends_cached_key(const Settings& cached, const Settings& key) {
    if (cached.variations.size() > key.variations.size()) return false;
    Settings cut = key;
    // Cuts the new key to the cached length and compares everything. A cache with region A serves
    // A, B but not B, A, because splices build on each other in order.
    cut.variations.resize(cached.variations.size());
    return cut == cached;
}

}  // namespace

void GenerationLatch::enter_and_wait() {
    std::unique_lock lock(mutex_);
    ++entered_;
    // Wakes threads in wait_until_entered, which use the same condition variable. The wait then
    // frees the mutex, and passes at once when the latch is not held.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
}

// The count is a running total and does not fall when threads leave. Returns false if the timeout
// passes first.
bool GenerationLatch::wait_until_entered(std::uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_ >= count; });
}

std::uint64_t GenerationLatch::entered() {
    std::lock_guard lock(mutex_);
    return entered_;
}

void GenerationLatch::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void GenerationLatch::release() {
    {
        // The lock ends with this block, so woken threads need not wait for the notifier to let go
        // of the mutex.
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

std::expected<parts::PreparedScore, std::string> generate_take(const Settings& settings,
                                                               const chart::ChartPreset& preset,
                                                               std::uint32_t take) {
    Settings single = settings;
    // The argument replaces the take in the settings, so the same settings can produce the base
    // and each region's take.
    single.take = take;
    // Only a whole, unspliced take is made here; prepare_score applies the variations.
    single.variations.clear();
    auto composed = chart::compose_take_accompaniment(preset, single);
    if (!composed) return std::unexpected(std::move(composed.error()));
    return take_part_of(*composed, preset.role);
}

std::expected<parts::SharedScore, std::string> prepare_score(const chart::ChartPreset& preset,
                                                             const Settings& settings, ScoreCache& cache,
                                                             const PreparationSeams& seams) {
    Settings key = settings;
    // Sound and shaping are reset in the key because they do not affect the cached score.
    key.sound = Sound{};
    key.shaping = Shaping{};
    const Shaping shaping = settings.shaping;

    parts::SharedScore score;
    std::size_t next_variation = 0;
    if (cache && cache->key == key) {
        score = cache->score;
        // Skips the splice loop altogether.
        next_variation = key.variations.size();
    } else if (cache && extends_cached_key(cache->key, key)) {
        score = cache->score;
        // Resumes after the regions already in the cached score: with two cached and three wanted,
        // only the third is generated.
        next_variation = cache->key.variations.size();
    } else {
        auto base = generate_counted(key, preset, key.take, seams);
        if (!base) return std::unexpected(std::move(base.error()));
        score = std::make_shared<const parts::PreparedScore>(*std::move(base));
    }

    for (; next_variation < key.variations.size(); ++next_variation) {
        const Variation& region = key.variations[next_variation];
        auto other = generate_counted(key, preset, region.take, seams);
        if (!other) return std::unexpected(std::move(other.error()));
        if (seams.counters) ++seams.counters->splices;
        // Each splice makes a new score, so holders of the earlier shared one see no change.
        auto spliced = parts::splice_region(*score, region.beats.first, region.beats.end, *other);
        if (!spliced) return std::unexpected(std::move(spliced.error().message));
        score = std::make_shared<const parts::PreparedScore>(*std::move(spliced));
    }
    // Stored only after every step has succeeded, so an early return leaves the old entry in
    // place. It is the unshaped score, and it stays cached even if shaping fails below.
    cache = ScoreCacheEntry{std::move(key), score};

    // These values mean no shaping, and the cached score itself is returned without a copy.
    if (shaping.balance == 0.5f && shaping.ring == 1.0f) return score;
    if (seams.counters) ++seams.counters->shapings;
    auto shaped = parts::apply_shaping(*score, shaping.balance, shaping.ring);
    if (!shaped) return std::unexpected(std::move(shaped.error().message));
    return std::make_shared<const parts::PreparedScore>(*std::move(shaped));
}

}  // namespace player::session
