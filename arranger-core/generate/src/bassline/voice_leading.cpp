/*
 * Chooses one pitch per note between low and high so that the whole line costs least, by dynamic
 * programming over slots, where slot s is pitch low + s. The forward pass keeps, for each slot,
 * the cheapest total that ends there and a link to the slot before it. The backward pass follows
 * those links from the cheapest last slot. Bad input, or a note that no permitted move can reach,
 * gives NoBassPosition.
 */
#include "arranger/bassline/voice_leading.hpp"

#include <array>
#include <cstdlib>
#include <limits>

namespace arranger {
namespace {

constexpr std::size_t kSlots = kMaxVoiceLeadSpan + 1;
constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();
constexpr std::uint8_t kNoLink = 0xFF;

BassLineError no_position() { return make_bass_line_error(BassLineErrorKind::NoBassPosition); }

bool is_candidate(int pitch, PitchClassSet allowed, bool any_pitch) {
    return any_pitch || ((allowed >> (pitch % 12)) & 1U) != 0;
}

// Pitch class outweighs distance: for a written 40, the octave 52 costs 24, while 41 costs 2 + 24
// = 26.
int own_cost(int pitch, int written) {
    return 2 * std::abs(pitch - written) + (pitch % 12 != written % 12 ? 24 : 0);
}

// An approach note must resolve by one or two semitones, so it cannot be repeated; other notes may
// repeat or leap up to seven.
bool move_allowed(int from, int to, bool after_approach) {
    const int leap = std::abs(to - from);
    return after_approach ? leap >= 1 && leap <= 2 : leap <= 7;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, BassLineError> voice_lead_bass_line(
    std::span<const std::uint8_t> pitches, std::span<const PitchClassSet> allowed,
    std::span<const bool> approach, std::uint8_t low, std::uint8_t high) {
    const std::size_t n = pitches.size();
    if (high < low || high - low > kMaxVoiceLeadSpan || high >= 128 || allowed.size() != n ||
        approach.size() != n || n > kMaxVoiceLeadNotes)
        return std::unexpected(no_position());
    for (const PitchClassSet set : allowed)
        if (set == 0 || set > 4095) return std::unexpected(no_position());
    if (n == 0) return std::vector<std::uint8_t>{};

    const int width = high - low + 1;
    // links[i * kSlots + s]: the slot of note i - 1 that note i's candidate s follows.
    std::vector<std::uint8_t> links(n * kSlots, kNoLink);
    std::array<std::int64_t, kSlots> totals{};
    std::array<std::int64_t, kSlots> next{};
    for (std::size_t i = 0; i < n; ++i) {
        // The last note has nothing to lead to, so even when marked as an approach it must keep to
        // its allowed set.
        const bool any_pitch = approach[i] && i + 1 < n;
        bool reached = false;
        for (int s = 0; s < width; ++s) {
            next[s] = kUnreached;
            const int p = low + s;
            if (!is_candidate(p, allowed[i], any_pitch)) continue;
            const int cost = own_cost(p, pitches[i]);
            if (i == 0) {
                next[s] = cost;
                reached = true;
                continue;
            }
            std::int64_t best = kUnreached;
            for (int r = 0; r < width; ++r) {
                const int q = low + r;
                // Skipping unreached slots also keeps the sum below from overflowing the sentinel.
                if (totals[r] == kUnreached || !move_allowed(q, p, approach[i - 1])) continue;
                // A repeat costs 5, between a semitone's 4 and a whole tone's 8.
                const std::int64_t total =
                    totals[r] + 4 * std::abs(p - q) + (p == q ? 5 : 0) + cost;
                if (total < best) {
                    best = total;
                    links[i * kSlots + s] = static_cast<std::uint8_t>(r);
                }
            }
            next[s] = best;
            reached = reached || best != kUnreached;
        }
        if (!reached) return std::unexpected(no_position());
        totals = next;
    }

    // Any reached slot beats an unreached one, and ties go to the lower pitch.
    int slot = 0;
    for (int s = 1; s < width; ++s)
        if (totals[s] < totals[slot]) slot = s;
    std::vector<std::uint8_t> result(n);
    for (std::size_t i = n; i-- > 0;) {
        result[i] = static_cast<std::uint8_t>(low + slot);
        if (i > 0) slot = links[i * kSlots + slot];
    }
    return result;
}

}  // namespace arranger
