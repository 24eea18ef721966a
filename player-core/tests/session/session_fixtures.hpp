// Sessions driven through the preparation seam: takes of the opening chart built by hand, whose
// notes follow the take number where a test wants re-rolls to change something.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "player/chart/chart_preset.hpp"
#include "player/session/session.hpp"
#include "player/testing/default_takes.hpp"

namespace player::session::testing {

using namespace std::chrono_literals;

inline constexpr auto kGenerous = 60s;  // a deadline, never a pause

inline chart::ChartPreset preset_for(PartRole role) {
    chart::ChartPreset preset = chart::kChartPreset;
    preset.role = role;
    return preset;
}

enum class TakeEffect : std::uint8_t {
    MovesKeys,  // every note moves up by take % 4 semitones (keys and bass only)
    None,       // the take number changes nothing
};

struct FakeTakes {
    std::atomic<int> fail_next{0};    // that many generations fail with "Take refused"
    std::atomic<bool> wrong_role{false};  // generate the bass part whatever the preset says
    TakeEffect effect = TakeEffect::MovesKeys;
};

inline TakeGenerator fake_generator(std::shared_ptr<FakeTakes> takes) {
    return [takes](const Settings&, const chart::ChartPreset& preset,
                   std::uint32_t take) -> std::expected<parts::PreparedScore, std::string> {
        if (takes->fail_next.load() > 0) {
            --takes->fail_next;
            return std::unexpected(std::string("Take refused"));
        }
        const PartRole role = takes->wrong_role ? PartRole::Bass : preset.role;
        auto score = player::testing::default_take(role, 4);
        if (takes->effect == TakeEffect::MovesKeys && (role == PartRole::Keys || role == PartRole::Bass))
            for (auto& note : score.notes) note.key = static_cast<std::uint8_t>(note.key + take % 4);
        return score;
    };
}

struct Harness {
    std::shared_ptr<FakeTakes> takes = std::make_shared<FakeTakes>();
    std::shared_ptr<PreparationCounters> counters = std::make_shared<PreparationCounters>();
    std::shared_ptr<GenerationLatch> latch;  // set before open() to hold generations

    SessionSeams seams() const { return SessionSeams{PreparationSeams{fake_generator(takes), counters, latch}, false}; }

    Session open(PartRole role = PartRole::Keys) {
        auto session = open_session(preset_for(role), nullptr, seams());
        if (!session) throw std::runtime_error(session.error().message);
        return *std::move(session);
    }
};

inline std::string describe(const WorkerOutcome& outcome) {
    if (const auto* failed = std::get_if<Failed>(&outcome)) return "Failed: " + failed->message;
    if (const auto* same = std::get_if<Identical>(&outcome)) return "Identical " + std::to_string(same->revision);
    return "Prepared " + std::to_string(std::get<Prepared>(outcome).revision);
}

// Waits for the worker's answer to the latest edit and takes it.
inline std::optional<WorkerOutcome> next_outcome(Session& session) {
    if (!wait_for_session_result(session, kGenerous)) return std::nullopt;
    return poll_session_result(session);
}

}  // namespace player::session::testing
