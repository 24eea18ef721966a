// Storage plans of the delay-based studio engines: ring lengths from each engine's longest delay.
#include <array>
#include <bit>
#include <cmath>

#include "dsp/sample_rate.hpp"
#include "fx/resonance/analyzer.hpp"
#include "fx/spatial/detune.hpp"
#include "fx/spatial/flanger.hpp"
#include "fx/spatial/pattern.hpp"
#include "fx/spatial/room.hpp"
#include "fx/spatial/rotary.hpp"
#include "fx/spatial/stereo_delay.hpp"

namespace fx {
namespace {

// new_stereo_delay_node sanitises its rate with the same function, so plan and node work from the
// same value.
double plan_rate(float sample_rate) { return dsp::sanitize_sample_rate(static_cast<double>(sample_rate)); }

std::expected<HistoryPlan, StorageError> plan_pair(float sample_rate, double ms) {
    return plan_history_bank<2>(plan_rate(sample_rate), {ms, ms});
}

// Room size up to 2 doubles each line; 2 ms more leaves room for the line modulation.
constexpr std::array<double, 8> kRoomLineMs = {21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};

}  // namespace

std::expected<HistoryPlan, StorageError> plan_stereo_delay_storage(float sample_rate) {
    return plan_pair(sample_rate, 2006.0);
}

std::expected<HistoryPlan, StorageError> plan_flanger_storage(float sample_rate) { return plan_pair(sample_rate, 20.0); }

std::expected<HistoryPlan, StorageError> plan_stereo_detune_storage(float sample_rate) {
    return plan_pair(sample_rate, 147.0);
}

std::expected<HistoryPlan, StorageError> plan_rotary_storage(float sample_rate) {
    constexpr double kMs = 7.49271137026239;
    return plan_history_bank<4>(plan_rate(sample_rate), {kMs, kMs, kMs, kMs});
}

std::expected<PatternDelayStorage, StorageError> pattern_delay_storage(float sample_rate) {
    const double fs = plan_rate(sample_rate);
    auto plan = plan_history_bank<2>(fs, {6000.0, 6000.0});
    if (!plan) return std::unexpected(plan.error());
    // The sanitised rate travels with the plan, so its user need not repeat the step on the raw
    // rate.
    return PatternDelayStorage{static_cast<float>(fs), std::move(*plan)};
}

std::expected<RoomPlan, StorageError> plan_room_storage(float sample_rate) {
    const double fs = plan_rate(sample_rate);
    std::array<double, 8> lines{};
    // The shortest line becomes 2 * 21.48 + 2 = 44.96 ms and the longest 2 * 62.98 + 2 = 127.96
    // ms.
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = 2.0 * kRoomLineMs[i] + 2.0;
    auto predelay = plan_history_bank<2>(fs, {250.0, 250.0});
    auto early = plan_history_bank<2>(fs, {54.6, 63.4});
    auto diffusers = plan_history_bank<6>(fs, {2.31, 4.93, 8.17, 2.83, 5.59, 9.71});
    auto delay_lines = plan_history_bank<8>(fs, lines);
    // All four plans are made before one is checked, and the first failure in this order is
    // reported. The dereferences in the return below are valid only because this loop has passed.
    for (const auto* plan : {&predelay, &early, &diffusers, &delay_lines}) {
        if (!*plan) return std::unexpected(plan->error());
    }
    return RoomPlan{static_cast<float>(fs), std::move(*predelay), std::move(*early), std::move(*diffusers),
                    std::move(*delay_lines)};
}

std::expected<StorageSize, StorageError> room_heap_storage(const RoomPlan& plan) {
    std::optional<StorageSize> total = StorageSize{};
    for (const HistoryPlan* bank : {&plan.predelay, &plan.early, &plan.diffusers, &plan.delay_lines}) {
        total = add_storage(*total, bank->total);
        // An empty total means the sum overflowed. The check must sit inside the loop because the
        // next pass dereferences the total.
        if (!total) return std::unexpected(storage_error(StorageErrorKind::CapacityOverflow));
    }
    return *total;
}

ResonancePlan plan_resonance_analysis(float sample_rate) {
    const float fs = dsp::sanitize_sample_rate(sample_rate);
    // Truncation keeps the analysis rate at 36 kHz or above for inputs that start there: 96000 /
    // 36000 = 2.67 becomes 2, giving 48 kHz. Lower rates would truncate to 0, hence the floor of
    // 1.
    const auto decimation = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(fs / 36000.0f));
    const double analysis_rate = static_cast<double>(fs) / decimation;
    // Rounding up here and to a power of two below keeps analysis_rate divided by the final count
    // at 38 or less: 48000 / 38 gives 1264, which becomes 2048, or about 23.4 per bin.
    const auto bins = static_cast<std::uint64_t>(std::ceil(analysis_rate / 38.0));
    return ResonancePlan{analysis_rate, decimation, std::bit_ceil(std::max<std::uint64_t>(bins, 1)), fs};
}

}  // namespace fx
