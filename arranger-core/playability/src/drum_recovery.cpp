/*
 * Decides which hand or foot plays each drum stroke when a limb needs a minimum time between
 * strokes, and checks such an assignment made elsewhere. Both jobs start with the same
 * preparation, which validates the input, turns milliseconds into ticks and sorts stroke indices
 * by time. The builder then hands each stroke to the first free limb of its family, while the
 * checker follows the same order and measures the gap on each limb. Hands and feet never share
 * strokes, so the two families are handled independently.
 */
#include "arranger/accompaniment/playability/drum_recovery.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "arranger/accompaniment/playability/tempo_ceiling.hpp"
#include "ticks.hpp"

namespace arranger {
namespace {

using Unexpected = std::unexpected<GenerationError>;

// Feet play the kick and the pedal hi-hat (the pieces whose code has none of bits 0, 1 and 3).
bool played_by_feet(sequencer::DrumPiece piece) {
    // Bit 2 is not tested, so among codes 0 to 15 just 0 and 4 count as feet. Code 6 (0b0110) has
    // bit 1 set and goes to the hands.
    return (static_cast<unsigned>(piece) & 0b1011u) == 0;
}

// What the builder and the checker both need. It holds no reference to the song or the strokes,
// only indices into the latter.
struct RecoveryInput {
    std::array<std::uint64_t, 2> recovery;  // [hands, feet] in ticks, at least 1
    std::vector<std::size_t> order;         // by start tick, then piece, then index
};

// Over a song the caller has validated.
std::expected<RecoveryInput, GenerationError> prepare(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                      const sequencer::ValidatedSong& checked,
                                                      std::span<const DrumEvent> strokes,
                                                      float tempo_ceiling) {
    const sequencer::Song& song = checked.song();
    if (auto ok = check_playability_tempo_ceiling(song, tempo_ceiling); !ok) {
        return Unexpected(ok.error());
    }
    if (hand_ms < 1 || hand_ms > 1000 || foot_ms < 1 || foot_ms > 1000 ||
        strokes.size() > kMaxRecoveryStrokes) {
        return Unexpected(invalid_generation_options("invalid bounded drum recovery input"));
    }
    for (const DrumEvent& s : strokes) {
        // The third test keeps tick + length from wrapping around before the sum is used in the
        // fourth. A stroke may end exactly at the song's end: with 1920 ticks, tick 1900 and
        // length 20 pass, but length 21 fails.
        if (s.length == 0 || s.tick >= song.length_ticks || s.tick > UINT64_MAX - s.length ||
            s.tick + s.length > song.length_ticks) {
            return Unexpected(
                invalid_generation_options("drum recovery event is outside the actual clock"));
        }
    }
    // The floor of one tick means that two strokes on the same tick can never share a limb,
    // however short the recovery.
    auto to_ticks = [&](std::uint16_t ms) {
        return std::max<std::uint64_t>(
            1, playability_detail::ticks_up(ms, tempo_ceiling, song.ticks_per_quarter));
    };
    RecoveryInput input{{to_ticks(hand_ms), to_ticks(foot_ms)}, {}};
    // Indices are sorted instead of strokes, so the caller's list stays as it is and results can
    // be written back by input position. The index as last key makes the order total.
    input.order.resize(strokes.size());
    std::iota(input.order.begin(), input.order.end(), std::size_t{0});
    std::sort(input.order.begin(), input.order.end(), [&](std::size_t x, std::size_t y) {
        const DrumEvent& a = strokes[x];
        const DrumEvent& b = strokes[y];
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.piece != b.piece) return a.piece < b.piece;
        return x < y;
    });
    return input;
}

// Validates the song and passes the checked form to the overload above. `checked` needs to live
// only for that call.
std::expected<RecoveryInput, GenerationError> prepare(std::uint16_t hand_ms, std::uint16_t foot_ms,
                                                      const sequencer::Song& song,
                                                      std::span<const DrumEvent> strokes,
                                                      float tempo_ceiling) {
    auto checked = sequencer::checked_song(song);
    if (!checked) return Unexpected(generation_error_from_song(checked.error()));
    return prepare(hand_ms, foot_ms, *checked, strokes, tempo_ceiling);
}

// `SongInput` is a Song, validated first, or a ValidatedSong.
template <typename SongInput>
std::expected<std::vector<Limb>, GenerationError> build_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const SongInput& song,
    std::span<const DrumEvent> strokes, float tempo_ceiling) {
    auto input = prepare(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling);
    if (!input) return Unexpected(input.error());
    constexpr std::array<std::array<Limb, 2>, 2> kLimbs = {
        {{Limb::LeftHand, Limb::RightHand}, {Limb::LeftFoot, Limb::RightFoot}}};
    // Earliest tick at which each limb may strike again. Zero leaves all four free at the start.
    std::array<std::array<std::uint64_t, 2>, 2> free_from{};  // [family][limb]
    std::vector<Limb> witness(strokes.size());
    // Both limbs of a family have the same recovery and ticks never fall, so which free limb is
    // taken can't make a later stroke fail. With a recovery of 100, hand strokes at 0, 40 and 100
    // go left, right, left. One at 120 then fails, as the hands are free only from 200 and 140.
    for (std::size_t index : input->order) {
        const std::size_t family = played_by_feet(strokes[index].piece) ? 1 : 0;
        const std::uint64_t t = strokes[index].tick;
        std::size_t limb;
        if (t >= free_from[family][0]) {
            limb = 0;
        } else if (t >= free_from[family][1]) {
            limb = 1;
        } else {
            return Unexpected(invalid_generation_options(
                fmt::format("drum recovery needs more than two {} at tick {} (event {})",
                            family == 1 ? "feet" : "hands", t, index)));
        }
        const std::uint64_t recovery = input->recovery[family];
        // Keeps t + recovery from wrapping to a small tick, which would make a busy limb look
        // free.
        if (recovery > UINT64_MAX - t) {
            return Unexpected(invalid_generation_options("drum recovery clock overflow"));
        }
        free_from[family][limb] = t + recovery;
        // Stored by input position, so the result lines up with `strokes` and not with the sorted
        // order.
        witness[index] = kLimbs[family][limb];
    }
    return witness;
}

// Accepts any assignment that keeps the rules, not just the one build_witness would give. Left and
// right may be swapped freely within a family.
template <typename SongInput>
std::expected<void, GenerationError> check_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const SongInput& song,
    std::span<const DrumEvent> strokes, float tempo_ceiling, std::span<const Limb> witness) {
    auto input = prepare(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling);
    if (!input) return Unexpected(input.error());
    // Must come before the loop, which reads the witness with stroke indices.
    if (witness.size() != strokes.size()) {
        return Unexpected(invalid_generation_options("drum recovery witness coverage differs"));
    }
    // Empty until a limb has played, so its first stroke has no gap to meet.
    std::array<std::optional<std::uint64_t>, 4> previous_start;  // by limb
    for (std::size_t index : input->order) {
        const bool feet = played_by_feet(strokes[index].piece);
        const Limb limb = witness[index];
        const bool foot_limb = limb == Limb::LeftFoot || limb == Limb::RightFoot;
        // An enum can hold a value outside its named limbs. Refusing those here keeps the index
        // into the four-entry array below in range.
        const bool known = static_cast<unsigned>(limb) < 4;
        if (!known || foot_limb != feet) {
            return Unexpected(
                invalid_generation_options("drum recovery witness uses the wrong limb family"));
        }
        const std::uint64_t t = strokes[index].tick;
        auto& previous = previous_start[static_cast<std::size_t>(limb)];
        if (previous) {
            // Strokes come in tick order, so the gap is zero only when two share a tick. Recovery
            // is at least 1, so that is refused.
            const std::uint64_t gap = t > *previous ? t - *previous : 0;
            if (gap < input->recovery[feet ? 1 : 0]) {
                return Unexpected(invalid_generation_options(
                    "drum recovery witness violates the declared minimum"));
            }
        }
        previous = t;
    }
    return {};
}

}  // namespace

// The song is validated on each call. Callers that already hold a ValidatedSong can use the next
// overload to avoid the repetition.
std::expected<std::vector<Limb>, GenerationError> build_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const sequencer::Song& song,
    std::span<const DrumEvent> strokes, float tempo_ceiling) {
    return build_witness(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling);
}

// Skips only the song validation. The tempo ceiling, recovery ranges and stroke bounds are still
// checked.
std::expected<std::vector<Limb>, GenerationError> build_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
    const sequencer::ValidatedSong& song, std::span<const DrumEvent> strokes, float tempo_ceiling) {
    return build_witness(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling);
}

// An empty stroke list with an empty witness passes, provided that the song and the other settings
// are valid.
std::expected<void, GenerationError> check_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const sequencer::Song& song,
    std::span<const DrumEvent> strokes, float tempo_ceiling, std::span<const Limb> witness) {
    return check_witness(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling, witness);
}

// Same rules as above, for a song that has been validated already.
std::expected<void, GenerationError> check_drum_recovery_witness(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
    const sequencer::ValidatedSong& song, std::span<const DrumEvent> strokes, float tempo_ceiling,
    std::span<const Limb> witness) {
    return check_witness(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling, witness);
}

}  // namespace arranger
