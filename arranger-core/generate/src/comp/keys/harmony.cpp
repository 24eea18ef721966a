// Written keyboard grips and the voice-leading search over a section's chords.
#include "arranger/comp/keys/harmony.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "fmt/format.h"
#include "harmony/chord.hpp"
#include "arranger/style/no_chord.hpp"
#include "voicing/keyboard.hpp"

namespace arranger {
namespace {

// The window of a grip's lowest key: a close voicing from here sits around middle C.
constexpr int kLowestGripKey = 54;
// Fourteen keys span more than an octave, so each pitch class occurs in the window at least once
// and can serve as the lowest key; classes 6 and 7 occur twice, an octave apart.
constexpr int kHighestGripKey = 67;
// Extra pitch classes of the full chord fill a voicing up to this many tones.
constexpr std::size_t kGripTones = 4;

std::uint64_t distance(int a, int b) { return static_cast<std::uint64_t>(std::abs(a - b)); }

// One-sided sum: each key of the first grip pays its distance to the closest key of the second.
// {60} against {60, 64} costs 0, the reverse costs 4, so the caller adds both directions. An empty
// second grip would leave the UINT64_MAX start value in the sum; voice_leading_cost rules that out
// first.
std::uint64_t nearest_distances(std::span<const std::uint8_t> from,
                                std::span<const std::uint8_t> to) {
    std::uint64_t total = 0;
    for (const std::uint8_t key : from) {
        std::uint64_t best = UINT64_MAX;
        for (const std::uint8_t other : to) best = std::min(best, distance(key, other));
        total += best;
    }
    return total;
}

// The voicing tones go in first and are not trimmed, even beyond kGripTones; the full chord's
// other classes only fill the places left over.
std::vector<std::uint8_t> extended_table_pitch_classes(const harmony::ExtendedChordSymbol& chord) {
    std::vector<std::uint8_t> classes =
        harmony::pitch_class_set(chord.root, chord.suffix->voicing_intervals);
    for (const std::uint8_t pc : harmony::pitch_class_set(chord.root, chord.suffix->intervals)) {
        if (classes.size() >= kGripTones) break;
        if (std::ranges::find(classes, pc) == classes.end()) classes.push_back(pc);
    }
    return classes;
}

// Only the pitch classes of the found voicings are used: both hands are folded into one set, and
// their octaves are dropped and rebuilt in close position.
std::expected<std::vector<KeyboardGrip>, std::string> searched_grips(std::string_view symbol) {
    const auto voicings = voicing::search_chord_voicings(symbol, voicing::comping_voicing_options());
    if (!voicings) return std::unexpected(fmt::format("Cannot voice {} on the keyboard.", symbol));
    std::vector<KeyboardGrip> grips;
    for (const voicing::ChordVoicing& v : *voicings) {
        std::vector<std::uint8_t> classes;
        for (const auto* hand : {&v.left_hand, &v.right_hand}) {
            for (const harmony::StringPitch& note : hand->notes) {
                // The second modulo keeps a negative midi number within 0 to 11: -1 becomes 11.
                classes.push_back(static_cast<std::uint8_t>(((note.midi % 12) + 12) % 12));
            }
        }
        add_close_position_grips(grips, classes);
    }
    return grips;
}

}  // namespace

// Appends one inversion for each window key whose class belongs to the chord. Classes {0, 4, 7}
// match at keys 55, 60, 64 and 67, and the one from 55 is {55, 60, 64}. Classes must be below 12
// to match; an empty set adds nothing.
void add_close_position_grips(std::vector<KeyboardGrip>& grips,
                              std::span<const std::uint8_t> pitch_classes) {
    std::vector<std::uint8_t> classes(pitch_classes.begin(), pitch_classes.end());
    std::ranges::sort(classes);
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    for (int k = kLowestGripKey; k <= kHighestGripKey; ++k) {
        const int k_class = k % 12;
        if (!std::ranges::binary_search(classes, static_cast<std::uint8_t>(k_class))) continue;
        KeyboardGrip grip;
        for (const std::uint8_t p : classes) {
            grip.push_back(static_cast<std::uint8_t>(k + ((p - k_class + 12) % 12)));
        }
        // The classes were ordered by number, not by height above k. Later code takes the first
        // key as the lowest and the last as the top, so the grip must ascend.
        std::ranges::sort(grip);
        if (grip.size() == 1) grip.push_back(static_cast<std::uint8_t>(k + 12));
        if (std::ranges::find(grips, grip) == grips.end()) grips.push_back(std::move(grip));
    }
}

// The voicing search runs only when the symbol does not parse. An empty result is an error because
// the path search needs at least one grip per chord.
std::expected<std::vector<KeyboardGrip>, std::string> keyboard_grip_candidates(
    std::string_view symbol) {
    std::vector<KeyboardGrip> grips;
    if (const auto parsed = harmony::parse_chord_suffix_intervals(symbol)) {
        add_close_position_grips(grips, extended_table_pitch_classes(*parsed));
    } else {
        auto searched = searched_grips(symbol);
        if (!searched) return searched;
        grips = std::move(*searched);
    }
    if (grips.empty()) {
        return std::unexpected(fmt::format("No playable keyboard shape for {}.", symbol));
    }
    return grips;
}

// Movement of the top key weighs most, and each semitone beyond four costs five more: a top move
// of 7 costs 21 + 15 = 36 before the nearest-key sums. A rest on either side costs nothing.
std::uint64_t voice_leading_cost(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.empty() || b.empty()) return 0;
    const std::uint64_t d = distance(*std::ranges::max_element(a), *std::ranges::max_element(b));
    const std::uint64_t leap = d > 4 ? d - 4 : 0;
    return 3 * d + 5 * leap + nearest_distances(a, b) + nearest_distances(b, a);
}

// Pulls the top key towards 66 and the bottom towards 58, and penalises spans under five
// semitones. {60, 64} costs 2 + 2 + 3 = 7.
std::uint64_t voicing_register_cost(std::span<const std::uint8_t> grip) {
    if (grip.empty()) return 0;
    const int top = *std::ranges::max_element(grip);
    const int bottom = *std::ranges::min_element(grip);
    const int span = top - bottom;
    const std::uint64_t narrow = span < 5 ? static_cast<std::uint64_t>(3 * (5 - span)) : 0;
    return distance(top, 66) + distance(bottom, 58) + narrow;
}

ClosestVoicing select_closest_voicing(std::span<const VoicingLayerEntry> previous,
                                      std::span<const std::uint8_t> grip, ClosestVoicing best) {
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const std::uint64_t cost = previous[i].cost + voice_leading_cost(previous[i].grip, grip);
        // The strict comparison keeps the earliest predecessor on a tie, so the result is
        // repeatable.
        if (cost < best.cost) best = {cost, i};
    }
    return best;
}

// Each entry stores the cheapest total of a path ending in that grip, plus the index of the grip
// before it. In the first layer the predecessor is a placeholder.
std::vector<VoicingLayerEntry> extend_voicing_register_costs(
    std::span<const VoicingLayerEntry> previous, std::span<const KeyboardGrip> candidates) {
    std::vector<VoicingLayerEntry> layer;
    layer.reserve(candidates.size());
    for (const KeyboardGrip& grip : candidates) {
        const std::uint64_t reg = voicing_register_cost(grip);
        if (previous.empty()) {
            layer.push_back({grip, reg, 0});
            continue;
        }
        const ClosestVoicing best = select_closest_voicing(previous, grip, ClosestVoicing{});
        layer.push_back({grip, best.cost + reg, best.index});
    }
    return layer;
}

std::expected<std::vector<KeyboardChordEntry>, std::string> build_keyboard_grips(
    const sequencer::Song& section_song) {
    const auto& chords = section_song.chords;
    if (chords.size() > kMaxKeyboardHarmonies) {
        return std::unexpected("Too many harmonies for the keyboard part.");
    }
    // Charts repeat a handful of symbols; each is voiced once.
    std::unordered_map<std::string_view, std::vector<KeyboardGrip>> candidates_by_symbol;
    // A rest is one empty grip rather than no candidates, so the path runs through it and its
    // entry ends up without keys.
    const std::vector<KeyboardGrip> rest_candidates{KeyboardGrip{}};
    std::vector<KeyboardChordEntry> entries;
    std::vector<std::vector<VoicingLayerEntry>> layers;
    entries.reserve(chords.size());
    layers.reserve(chords.size());
    for (const sequencer::Chord& chord : chords) {
        const std::vector<KeyboardGrip>* candidates = &rest_candidates;
        if (!style::is_no_chord(chord)) {
            auto known = candidates_by_symbol.find(chord.symbol);
            if (known == candidates_by_symbol.end()) {
                auto found = keyboard_grip_candidates(chord.symbol);
                if (!found) return std::unexpected(std::move(found.error()));
                known = candidates_by_symbol.emplace(chord.symbol, std::move(*found)).first;
            }
            candidates = &known->second;
        }
        // The end saturates instead of wrapping round to a tick before the start.
        const std::uint64_t end = chord.length_ticks > UINT64_MAX - chord.start_tick
                                      ? UINT64_MAX
                                      : chord.start_tick + chord.length_ticks;
        entries.push_back(KeyboardChordEntry{chord.symbol, {}, chord.start_tick, end});
        const std::span<const VoicingLayerEntry> previous =
            layers.empty() ? std::span<const VoicingLayerEntry>{} : layers.back();
        // The new layer is complete before push_back, so the view of the previous layer is no
        // longer needed if the vector moves.
        layers.push_back(extend_voicing_register_costs(previous, *candidates));
    }
    if (layers.empty()) return entries;
    const auto& last = layers.back();
    std::size_t chosen = static_cast<std::size_t>(
        std::ranges::min_element(last, {}, &VoicingLayerEntry::cost) - last.begin());
    // Walks back from the cheapest final grip; each predecessor indexes the layer before. The
    // value read at the first layer is not used.
    for (std::size_t i = layers.size(); i-- > 0;) {
        entries[i].keys = layers[i][chosen].grip;
        chosen = layers[i][chosen].predecessor;
    }
    return entries;
}

}  // namespace arranger
