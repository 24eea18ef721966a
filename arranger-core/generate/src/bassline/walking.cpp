/*
 * Makes the pitch and timing decisions of a walking bass without keeping state: the caller passes
 * in the current pitch, direction and counter. Pitches are searched in a register derived from the
 * tuning, and a candidate counts only if walking_position finds a fret for it. Targets take the
 * nearest pitch of a class, inner beats the cheapest chord tone, and approaches a neighbour of the
 * coming target. The beat grid is worked out separately from the pitches.
 */
#include "arranger/bassline/walking.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace arranger {
namespace {

constexpr int kMaxMove = 7;

BassLineError no_position() { return make_bass_line_error(BassLineErrorKind::NoBassPosition); }

bool playable(int pitch, const WalkingFretboard& board) {
    return walking_position(pitch, board).has_value();
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

// A lowest string of 28 gives 28 to 55 with a start of 36; one of 34 is capped at 60. A lowest
// string above 60 leaves the register empty, and the pitch searches then fail.
WalkingRegister walking_register(const fret::Tuning& tuning) {
    const int low = fret::lowest_string_pitch(tuning).midi;
    return {low, std::min(low + 27, 60), low + 8};
}

std::optional<fret::FretPosition> walking_position(int pitch, const WalkingFretboard& board) {
    if (pitch < 0 || pitch > 127) return std::nullopt;
    // A string sounds the pitch at one fret at most, so each string is asked once, in order;
    // the walk asks this for every candidate of every step.
    std::optional<std::size_t> best_index;
    int best_fret = 0;
    std::uint8_t best_string = 0;
    for (std::size_t s = 0; s < board.tuning.strings.size(); ++s) {
        const int f = pitch - fret::open_string_midi(board.tuning.strings[s]);
        if (f < 0 || f > board.max_fret || (f == 0 && !board.open_strings)) continue;
        const auto string_number = static_cast<std::uint8_t>(s >= 254 ? 255 : s + 1);
        // The lowest fret wins, which is the highest-tuned string that can still play the pitch.
        if (!best_index || f < best_fret || (f == best_fret && string_number < best_string)) {
            best_index = s;
            best_fret = f;
            best_string = string_number;
        }
    }
    if (!best_index) return std::nullopt;
    return fret::FretPosition{
        fret::string_pitch_at_fret(board.tuning, *best_index, static_cast<std::uint8_t>(best_fret)),
        best_string, static_cast<std::uint8_t>(best_fret)};
}

std::expected<int, BassLineError> target_pitch(int pitch_class, int current,
                                               const WalkingRegister& reg,
                                               const WalkingFretboard& board) {
    std::optional<int> best;
    for (int p = reg.low; p <= reg.high; ++p) {
        if (((p % 12) + 12) % 12 != pitch_class || !playable(p, board)) continue;
        // The strict comparison gives ties to the lower pitch: from 36, class 6 lies six away at
        // both 30 and 42, and 30 is kept.
        if (!best || std::abs(p - current) < std::abs(*best - current)) best = p;
    }
    if (!best) return std::unexpected(no_position());
    return *best;
}

std::expected<int, BassLineError> next_walking_pitch(std::span<const std::uint8_t> intervals,
                                                     int root, int current, int direction,
                                                     std::uint64_t counter,
                                                     const WalkingRegister& reg,
                                                     const WalkingFretboard& board) {
    // Seconds and the fourth clash with the walking pulse; the rest of the chord walks.
    static constexpr std::array<bool, 12> kWalks{true, false, false, true, true, false,
                                                 true, true,  true,  true, true, true};
    std::vector<int> tones;
    for (const std::uint8_t interval : intervals)
        if (kWalks[interval % 12]) tones.push_back(interval % 12);
    if (tones.empty()) return std::unexpected(no_position());
    // Each group of four counts starts one tone later: with four tones the indices run 0, 1, 2, 3,
    // then 1, 2, 3, 0.
    const int preferred = tones[(counter + counter / 4) % tones.size()];
    std::optional<int> best;
    int best_cost = 0;
    for (int p = reg.low; p <= reg.high; ++p) {
        const int interval = ((p - root) % 12 + 12) % 12;
        if (std::find(tones.begin(), tones.end(), interval) == tones.end()) continue;
        if (std::abs(p - current) > kMaxMove || !playable(p, board)) continue;
        // From 36 over root 36 with tones 0, 4 and 7, going up and preferring 4: 40 costs 8 - 8 =
        // 0, 43 costs 8 + 14 - 8 = 14, and repeating 36 costs 8 + 16 + 5 - 8 = 21. A repeat also
        // pays the direction charge, since its sign is 0.
        const int cost = 8 * (interval != preferred) + 16 * (p == current) +
                         2 * std::abs(p - current) + 5 * (sign(p - current) != direction) - 8;
        if (!best || cost < best_cost) {
            best = p;
            best_cost = cost;
        }
    }
    if (!best) return std::unexpected(no_position());
    return *best;
}

int approach_pitch(int target, int current, int direction, std::uint64_t seed,
                   const WalkingRegister& reg, const WalkingFretboard& board) {
    std::vector<int> candidates;
    for (const int p : {target - 1, target + 1, target - 2, target + 2})
        if (p >= reg.low && p <= reg.high && std::abs(p - current) <= kMaxMove && playable(p, board))
            candidates.push_back(p);
    // With no neighbour in reach the current pitch is repeated, however far it lies from the
    // target.
    if (candidates.empty()) return current;
    // Coming up (direction +1) the approach from below goes first on equal distance.
    const auto from_side = [&](int p) { return direction > 0 ? p < target : p > target; };
    // Distances tie only when current equals target. From 36 to 41 the full order is 39, 40, 42,
    // 43, so an even seed takes 39 and an odd one 40.
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        const int da = std::abs(a - current);
        const int db = std::abs(b - current);
        if (da != db) return da < db;
        return from_side(a) && !from_side(b);
    });
    return candidates[seed % std::min<std::size_t>(candidates.size(), 2)];
}

std::expected<BeatGrid, BassLineError> beat_grid(const rhythm::BeatClock& clock, float start_seconds,
                                                 float end_seconds, double spacing) {
    constexpr double kEdge = 0.00001;
    constexpr double kFarthest = 1e12;
    const auto invalid = [] { return make_bass_line_error(BassLineErrorKind::InvalidTiming); };
    const auto start = rhythm::seconds_to_beats(clock, start_seconds);
    const auto end = rhythm::seconds_to_beats(clock, end_seconds);
    if (!start || !end || !std::isfinite(*start) || !std::isfinite(*end) ||
        std::abs(*start) > kFarthest || std::abs(*end) > kFarthest || *start >= *end ||
        !std::isfinite(spacing) || spacing <= 0)
        return std::unexpected(invalid());
    // The start is a position even when it is off the grid, and multiples of spacing follow inside
    // the edges. With spacing 1, 0.5 to 4 gives 0.5, 1, 2, 3, and 4 to 8 gives 4, 5, 6, 7 with no
    // second beat at 4.
    BeatGrid grid{{*start}, *end};
    // Counted before any is stored, so a huge span is refused without being walked.
    const double first = std::floor((*start + kEdge) / spacing) + 1;
    const double last = std::ceil((*end - kEdge) / spacing) - 1;
    // The 2 makes the count of multiples inclusive and adds the start.
    if (last >= first && last - first + 2 > static_cast<double>(kMaxBeatGridPositions))
        return std::unexpected(invalid());
    for (double k = first; k <= last; ++k) {
        const double beat = k * spacing;
        if (beat > *start + kEdge && beat < *end - kEdge) grid.beats.push_back(beat);
    }
    return grid;
}

// The register's edges turn the line: with low at 28, pitches from 50 up head down, those from 33
// down head up, and between them the old direction holds.
int walking_direction(int pitch, int direction, const WalkingRegister& reg) {
    if (pitch >= reg.low + 22) return -1;
    if (pitch <= reg.low + 5) return 1;
    return direction;
}

}  // namespace arranger
