#include "arranger/accompaniment/playability/enforcement.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "arranger/accompaniment/playability/tempo_ceiling.hpp"
#include "ticks.hpp"

namespace arranger {
namespace {

using Unexpected = std::unexpected<GenerationError>;
using playability_detail::saturating_add;
using playability_detail::saturating_sub;

constexpr std::uint8_t kLowestBassPitch = 28;
constexpr std::uint8_t kHighestBassPitch = 55;

// The onsets one limb (or the kept bass line) has played. The passes walk their notes in a few
// classes (required before optional; accented before plain, fills and ghosts last), each class
// by rising tick: so within a class the nearest onset of the class is always the last one, and
// only the earlier classes need a search. Each class is merged in when it ends.
class ClassedOnsets {
public:
    bool blocks(std::uint64_t tick, std::uint64_t recovery) const {
        if (!current_.empty() && tick - current_.back() < recovery) return true;
        auto it = std::lower_bound(earlier_.begin(), earlier_.end(), saturating_sub(tick, recovery - 1));
        return it != earlier_.end() && *it <= saturating_add(tick, recovery - 1);
    }
    void add(std::uint64_t tick) { current_.push_back(tick); }
    std::size_t size() const { return earlier_.size() + current_.size(); }
    void end_class() {
        const auto middle = static_cast<std::ptrdiff_t>(earlier_.size());
        earlier_.insert(earlier_.end(), current_.begin(), current_.end());
        std::inplace_merge(earlier_.begin(), earlier_.begin() + middle, earlier_.end());
        current_.clear();
    }

private:
    std::vector<std::uint64_t> earlier_;  // ascending
    std::vector<std::uint64_t> current_;  // ascending, this class only
};

// A note's place in the walk: its class, tick and piece, then its input position for stability.
struct WalkKey {
    std::uint64_t tick = 0;
    std::uint32_t index = 0;
    std::uint8_t rank = 0;
    std::uint8_t piece = 0;
};

constexpr auto walk_order = [](const WalkKey& a, const WalkKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.piece != b.piece) return a.piece < b.piece;
    return a.index < b.index;
};

// Leaves only the kept notes, in tick order (then piece), ties in walk order; `keys` are the kept
// ones in walk order. The list is permuted in place: a copy of a long part would cost more than
// the whole pass.
template <class Event>
void keep_in_tick_order(std::vector<Event>& events, std::vector<WalkKey>& keys) {
    // Each class is already in tick order: merging the classes in walk order keeps ties stable.
    constexpr auto tick_order = [](const WalkKey& a, const WalkKey& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.piece < b.piece;
    };
    for (auto run = keys.begin(); run != keys.end();) {
        auto next = std::find_if(run, keys.end(), [&](const WalkKey& k) { return k.rank != run->rank; });
        std::inplace_merge(keys.begin(), run, next, tick_order);
        run = next;
    }
    // source[j]: the input position of the note that ends at position j; dropped notes fill the
    // tail in any order.
    std::vector<std::uint32_t> source;
    source.reserve(events.size());
    std::vector<bool> used(events.size(), false);
    for (const WalkKey& key : keys) {
        source.push_back(key.index);
        used[key.index] = true;
    }
    for (std::uint32_t i = 0; i < events.size(); ++i)
        if (!used[i]) source.push_back(i);
    std::vector<bool> placed(events.size(), false);
    for (std::size_t start = 0; start < events.size(); ++start) {
        if (placed[start]) continue;
        Event held = std::move(events[start]);
        std::size_t at = start;
        while (source[at] != start) {
            events[at] = std::move(events[source[at]]);
            placed[at] = true;
            at = source[at];
        }
        events[at] = std::move(held);
        placed[at] = true;
    }
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(keys.size()), events.end());
}

std::expected<void, GenerationError> check_song_and_ceiling(const sequencer::Song& song,
                                                            float tempo_ceiling) {
    if (auto ok = sequencer::validate_song(song); !ok)
        return Unexpected(generation_error_from_song(ok.error()));
    return check_playability_tempo_ceiling(song, tempo_ceiling);
}

// The caller has validated the song: only the ceiling is left to check.
std::expected<void, GenerationError> check_song_and_ceiling(const sequencer::ValidatedSong& song,
                                                            float tempo_ceiling) {
    return check_playability_tempo_ceiling(song.song(), tempo_ceiling);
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

namespace {

// `SongInput` is a Song, validated here, or a ValidatedSong, validated by the caller.
template <typename SongInput>
std::expected<BassPlayabilityCounts, GenerationError> enforce_bass(
    std::uint16_t recovery_ms, std::uint8_t maximum_leap, const SongInput& input,
    std::vector<FrettedEvent>& events, float tempo_ceiling) {
    if (recovery_ms < 1 || recovery_ms > 1000 || maximum_leap < 12 || maximum_leap > 24)
        return Unexpected(invalid_generation_options(
            "bass recovery must be 1..=1000 ms and maximum leap 12..=24 semitones"));
    if (auto ok = check_song_and_ceiling(input, tempo_ceiling); !ok) return Unexpected(ok.error());
    const sequencer::Song& song = sequencer::song_of(input);
    for (const FrettedEvent& e : events)
        if (e.pitch && (*e.pitch < kLowestBassPitch || *e.pitch > kHighestBassPitch))
            return Unexpected(invalid_generation_options(
                "bass playability requires pitched notes in MIDI range 28..=55"));

    const std::uint64_t recovery = recovery_ticks(recovery_ms, tempo_ceiling, song.ticks_per_quarter);
    std::vector<WalkKey> keys(events.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i)
        keys[i] = {events[i].start_tick, i, static_cast<std::uint8_t>(events[i].required ? 0 : 1), 0};
    std::sort(keys.begin(), keys.end(), walk_order);
    BassPlayabilityCounts counts;
    ClassedOnsets kept;
    std::vector<WalkKey> survivors;
    survivors.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i].rank != keys[i - 1].rank) kept.end_class();
        if (kept.blocks(keys[i].tick, recovery)) {
            ++counts.removed;
            continue;
        }
        kept.add(keys[i].tick);
        survivors.push_back(keys[i]);
    }
    keep_in_tick_order(events, survivors);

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

template <typename SongInput>
std::expected<DrumPlayabilityCounts, GenerationError> enforce_drums(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const SongInput& input,
    std::vector<DrumEvent>& strokes, float tempo_ceiling) {
    if (hand_recovery_ms < 1 || hand_recovery_ms > 1000 || foot_recovery_ms < 1 ||
        foot_recovery_ms > 1000)
        return Unexpected(
            invalid_generation_options("drummer recovery must be between 1 and 1000 milliseconds"));
    if (auto ok = check_song_and_ceiling(input, tempo_ceiling); !ok) return Unexpected(ok.error());
    const sequencer::Song& song = sequencer::song_of(input);

    const std::array<std::uint64_t, 2> recovery{
        recovery_ticks(hand_recovery_ms, tempo_ceiling, song.ticks_per_quarter),
        recovery_ticks(foot_recovery_ms, tempo_ceiling, song.ticks_per_quarter)};
    // Plain strokes first, ghosts after them, fills last; accented before unaccented in each.
    std::vector<WalkKey> keys(strokes.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        const DrumEvent& s = strokes[i];
        const int rank = (s.fill ? 4 : 0) + (s.articulation == kGhostArticulation ? 2 : 0) +
                         (s.accent ? 0 : 1);
        keys[i] = {s.tick, i, static_cast<std::uint8_t>(rank), static_cast<std::uint8_t>(s.piece)};
    }
    std::sort(keys.begin(), keys.end(), walk_order);
    DrumPlayabilityCounts counts;
    std::array<std::array<ClassedOnsets, 2>, 2> limbs;  // [hands, feet][limb]
    std::vector<WalkKey> survivors;
    survivors.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i].rank != keys[i - 1].rank)
            for (auto& family : limbs)
                for (auto& limb : family) limb.end_class();
        const WalkKey& key = keys[i];
        const std::size_t family = played_by_feet(static_cast<sequencer::DrumPiece>(key.piece)) ? 1 : 0;
        auto& pair = limbs[family];
        const bool free0 = !pair[0].blocks(key.tick, recovery[family]);
        const bool free1 = !pair[1].blocks(key.tick, recovery[family]);
        if (!free0 && !free1) {
            ++(family == 0 ? counts.hand_strokes_removed : counts.foot_strokes_removed);
            continue;
        }
        const bool second = !free0 || (free1 && pair[1].size() < pair[0].size());
        pair[second ? 1 : 0].add(key.tick);
        survivors.push_back(key);
    }
    keep_in_tick_order(strokes, survivors);
    return counts;
}

}  // namespace

std::expected<BassPlayabilityCounts, GenerationError> enforce_bass_playability(
    std::uint16_t recovery_ms, std::uint8_t maximum_leap, const sequencer::Song& song,
    std::vector<FrettedEvent>& events, float tempo_ceiling) {
    return enforce_bass(recovery_ms, maximum_leap, song, events, tempo_ceiling);
}

std::expected<BassPlayabilityCounts, GenerationError> enforce_bass_playability(
    std::uint16_t recovery_ms, std::uint8_t maximum_leap, const sequencer::ValidatedSong& song,
    std::vector<FrettedEvent>& events, float tempo_ceiling) {
    return enforce_bass(recovery_ms, maximum_leap, song, events, tempo_ceiling);
}

std::expected<DrumPlayabilityCounts, GenerationError> enforce_drum_playability(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms, const sequencer::Song& song,
    std::vector<DrumEvent>& strokes, float tempo_ceiling) {
    return enforce_drums(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling);
}

std::expected<DrumPlayabilityCounts, GenerationError> enforce_drum_playability(
    std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
    const sequencer::ValidatedSong& song, std::vector<DrumEvent>& strokes, float tempo_ceiling) {
    return enforce_drums(hand_recovery_ms, foot_recovery_ms, song, strokes, tempo_ceiling);
}

}  // namespace arranger
