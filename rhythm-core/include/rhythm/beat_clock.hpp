// BeatClock: converts between seconds and beats, at a constant tempo or through a table of
// measured beat times (beat i falls at times[i]; outside the table the first or last interval
// is extended). The clock keeps its own copy of the table, so it never outlives its data.
//
//   auto clock = rhythm::new_beat_clock(rhythm::ConstantTempo{120.0f, 0.5f});
//   auto beats = rhythm::seconds_to_beats(*clock, 1.5f);  // 2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "support/error.hpp"

namespace rhythm {

enum class BeatClockErrorKind : std::uint8_t { InvalidClock = 0, NonFinite = 1 };

// Callers test for failure and fall back; the message is the kind's name.
struct BeatClockError {
    BeatClockErrorKind kind;
    std::string message;

    bool operator==(const BeatClockError&) const = default;
};

inline constexpr std::size_t kMaxBeatTimes = 131072;

struct ConstantTempo {
    float beats_per_minute = 120.0f;
    float offset_seconds = 0.0f;
};

struct BeatTimes {
    std::span<const float> seconds;  // copied by new_beat_clock
};

using BeatClockSource = std::variant<ConstantTempo, BeatTimes>;

class BeatClock {
public:
    struct Constant {
        double beats_per_minute;
        double offset_seconds;
        bool operator==(const Constant&) const = default;
    };
    struct Table {
        std::vector<float> times;  // 2..=131072 strictly increasing finite seconds
        bool operator==(const Table&) const = default;
    };

    const std::variant<Constant, Table>& form() const { return form_; }
    bool operator==(const BeatClock&) const = default;

private:
    explicit BeatClock(std::variant<Constant, Table> form) : form_(std::move(form)) {}
    friend std::expected<BeatClock, BeatClockError> new_beat_clock(const BeatClockSource&);

    std::variant<Constant, Table> form_;
};

std::expected<BeatClock, BeatClockError> new_beat_clock(const BeatClockSource& source);

std::expected<double, BeatClockError> seconds_to_beats(const BeatClock& clock, float seconds);

std::expected<float, BeatClockError> beats_to_seconds(const BeatClock& clock, double beats);

}  // namespace rhythm
