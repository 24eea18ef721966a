#include "arranger/accompaniment/playability/enforcement.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "arranger/accompaniment/playability/tempo_ceiling.hpp"
#include "ticks.hpp"

namespace arranger {
namespace {

using Unexpected = std::unexpected<GenerationError>;
using playability_detail::saturating_add;
using playability_detail::saturating_sub;

constexpr std::uint8_t kLowestBassPitch = 28;
constexpr std::uint8_t kHighestBassPitch = 55;

// An ordered set of onsets; an onset blocks every tick closer than the recovery.
class OnsetSet {
public:
    bool blocks(std::uint64_t tick, std::uint64_t recovery) const {
        auto it = onsets_.lower_bound(saturating_sub(tick, recovery - 1));
        return it != onsets_.end() && *it <= saturating_add(tick, recovery - 1);
    }
    void add(std::uint64_t tick) { onsets_.insert(tick); }
    std::size_t size() const { return onsets_.size(); }

private:
    std::multiset<std::uint64_t> onsets_;
};

std::expected<void, GenerationError> check_song_and_ceiling(const sequencer::Song& song,
                                                            float tempo_ceiling) {
    if (auto ok = sequencer::validate_song(song); !ok)
        return Unexpected(generation_error_from_song(ok.error()));
    return check_playability_tempo_ceiling(song, tempo_ceiling);
}

bool played_by_feet(sequencer::DrumPiece piece) {
    return (static_cast<unsigned>(piece) & 0b1011u) == 0;
}

// The pitch of `pitch`'s class in the bass range within `leap` of `previous`, nearest the written
// pitch, the lower one on a tie.
std::uint8_t pitch_within_leap(std::uint8_t pitch, std::uint8_t previous, std::uint8_t leap) {
    int best = -1;
    for (int candidate = kLowestBassPitch; candidate <= kHighestBassPitch; ++candidate) {
        if (candidate % 12 != pitch % 12 || std::abs(candidate - previous) > leap) continue;
        if (best < 0 || std::abs(candidate - pitch) < std::abs(best - pitch)) best = candidate;
    }
    if (best < 0) return pitch;  // unreachable: a leap of 12 always holds one octave
    return static_cast<std::uint8_t>(best);
}

}  // namespace

std::uint64_t recovery_ticks(std::uint16_t milliseconds, float tempo_ceiling,
                             std::uint16_t ticks_per_quarter) {
    return std::max<std::uint64_t>(
        1, playability_detail::ticks_up(milliseconds, tempo_ceiling, ticks_per_quarter));
}

std::expected<BassPlayabilityCounts, GenerationError> enforce_bass_playability(
    std::uint16_t recovery_ms, std::uint8_t maximum_leap, const sequencer::Song& song,
    std::vector<FrettedEvent>& events, float tempo_ceiling) {
    if (recovery_ms < 1 || recovery_ms > 1000 || maximum_leap < 12 || maximum_leap > 24)
        return Unexpected(invalid_generation_options(
            "bass recovery must be 1..=1000 ms and maximum leap 12..=24 semitones"));
    if (auto ok = check_song_and_ceiling(song, tempo_ceiling); !ok) return Unexpected(ok.error());
    for (const FrettedEvent& e : events)
        if (e.pitch && (*e.pitch < kLowestBassPitch || *e.pitch > kHighestBassPitch))
            return Unexpected(invalid_generation_options(
                "bass playability requires pitched notes in MIDI range 28..=55"));

    const std::uint64_t recovery = recovery_ticks(recovery_ms, tempo_ceiling, song.ticks_per_quarter);
    std::stable_sort(events.begin(), events.end(), [](const FrettedEvent& a, const FrettedEvent& b) {
        if (a.required != b.required) return a.required;
        return a.start_tick < b.start_tick;
    });
    BassPlayabilityCounts counts;
    OnsetSet kept;
    std::erase_if(events, [&](const FrettedEvent& e) {
        if (kept.blocks(e.start_tick, recovery)) {
            ++counts.removed;
            return true;
        }
        kept.add(e.start_tick);
        return false;
    });
    std::stable_sort(events.begin(), events.end(), [](const FrettedEvent& a, const FrettedEvent& b) {
        return a.start_tick < b.start_tick;
    });

    std::optional<std::uint8_t> previous;
    for (FrettedEvent& e : events) {
        if (!e.pitch) continue;
        if (previous && std::abs(int{*e.pitch} - int{*previous}) > maximum_leap) {
            e.pitch = pitch_within_leap(*e.pitch, *previous, maximum_leap);
            ++counts.repitched;
        }
        previous = e.pitch;
    }
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        events[i].length =
            std::min(events[i].length, events[i + 1].start_tick - events[i].start_tick);
    return counts;
}

std::expected<DrumPlayabilityCounts, GenerationError> enforce_drum_playability(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const sequencer::Song& song,
    std::vector<DrumEvent>& strokes, float tempo_ceiling) {
    if (hand_recovery_ms < 1 || hand_recovery_ms > 1000 || foot_recovery_ms < 1 ||
        foot_recovery_ms > 1000)
        return Unexpected(
            invalid_generation_options("drummer recovery must be between 1 and 1000 milliseconds"));
    if (auto ok = check_song_and_ceiling(song, tempo_ceiling); !ok) return Unexpected(ok.error());

    const std::array<std::uint64_t, 2> recovery{
        recovery_ticks(hand_recovery_ms, tempo_ceiling, song.ticks_per_quarter),
        recovery_ticks(foot_recovery_ms, tempo_ceiling, song.ticks_per_quarter)};
    std::stable_sort(strokes.begin(), strokes.end(), [](const DrumEvent& a, const DrumEvent& b) {
        if (a.fill != b.fill) return !a.fill;
        const bool ghost_a = a.articulation == kGhostArticulation;
        const bool ghost_b = b.articulation == kGhostArticulation;
        if (ghost_a != ghost_b) return !ghost_a;
        if (a.accent != b.accent) return a.accent;
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.piece < b.piece;
    });
    DrumPlayabilityCounts counts;
    std::array<std::array<OnsetSet, 2>, 2> limbs;  // [hands, feet][limb]
    std::erase_if(strokes, [&](const DrumEvent& s) {
        const std::size_t family = played_by_feet(s.piece) ? 1 : 0;
        auto& pair = limbs[family];
        const bool free0 = !pair[0].blocks(s.tick, recovery[family]);
        const bool free1 = !pair[1].blocks(s.tick, recovery[family]);
        if (!free0 && !free1) {
            ++(family == 0 ? counts.hand_strokes_removed : counts.foot_strokes_removed);
            return true;
        }
        const bool second = !free0 || (free1 && pair[1].size() < pair[0].size());
        pair[second ? 1 : 0].add(s.tick);
        return false;
    });
    std::stable_sort(strokes.begin(), strokes.end(), [](const DrumEvent& a, const DrumEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.piece < b.piece;
    });
    return counts;
}

}  // namespace arranger
