/*
 * Supplies the steps of the voicing search: choosing the notes of each hand, finding which chord
 * tones sound and scoring the result. Both hands pick notes through nearest_pitch_in_range, the
 * left one aiming at fixed MIDI numbers and the right one at an anchor plus each tone's interval.
 * Both finish in make_keyboard_hand, which sorts the notes and measures the span that the score
 * uses. The functions share no state, so their results depend on the arguments alone.
 */
#include <algorithm>
#include <fmt/format.h>

#include "voicing/keyboard.hpp"

#include "support/internal_error.hpp"

namespace voicing {

using harmony::StringPitch;

std::vector<StringPitch> pitches_of_class_in_range(int low, int high, std::uint8_t pitch_class) {
    std::vector<StringPitch> out;
    if (pitch_class > 11) return out;
    // In C++ the remainder of a negative number is negative, hence the added 12. For low 28 and
    // class 0, -28 % 12 is -4, which becomes 8, so the first note is 36.
    const int first = low + ((pitch_class - low) % 12 + 12) % 12;
    for (int m = first; m <= high; m += 12) out.push_back(harmony::string_pitch_from_midi(m));
    return out;
}

std::optional<StringPitch> nearest_pitch_in_range(int low, int high, std::uint8_t pitch_class, int target) {
    std::optional<StringPitch> best;
    // Candidates come in ascending order and only a strictly closer one replaces the best, so a
    // tie keeps the lower note: for class 10 in 28..=60 and target 40, 34 wins over 46.
    for (const StringPitch& p : pitches_of_class_in_range(low, high, pitch_class))
        if (!best || std::abs(p.midi - target) < std::abs(best->midi - target)) best = p;
    return best;
}

KeyboardHand make_keyboard_hand(std::vector<StringPitch> notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const StringPitch& a, const StringPitch& b) { return a.midi < b.midi; });
    KeyboardHand hand;
    // The span must be read before notes is moved away.
    hand.span = notes.empty() ? 0 : static_cast<std::int16_t>(notes.back().midi - notes.front().midi);
    hand.notes = std::move(notes);
    return hand;
}

// For Am7 in 28..=60 the bass is 45, nearest to 40. With both options on, the fifth is 52 and the
// octave 57, each sought from the bass upwards so that the bass stays lowest.
std::expected<KeyboardHand, KeyboardVoicingError> voice_left_hand(const harmony::ChordSymbol& chord,
                                                                  MidiRange range,
                                                                  const KeyboardVoicingOptions& options) {
    const bool slash = chord.bass != harmony::kNoBass;
    const std::uint8_t bass_class = slash ? chord.bass : chord.root;
    auto no_room = [&] {
        return KeyboardVoicingError{
            KeyboardVoicingErrorKind::NoVoicing,
            fmt::format("no left-hand note of {} fits the left-hand range {}..={}",
                        harmony::pitch_class_name(bass_class), range.low, range.high),
            std::nullopt};
    };
    std::vector<StringPitch> notes;
    const auto bass = nearest_pitch_in_range(range.low, range.high, bass_class, 40);
    // A slash bass is required, but a plain root may be absent. In that case only the fifth can
    // still fill the hand, as the octave looks for the same class in the same range.
    if (bass) notes.push_back(*bass);
    else if (slash) return std::unexpected(no_room());
    const int floor = bass ? bass->midi : range.low;

    // Only a perfect fifth counts; a chord with an altered one (6 or 8) gets no fifth added.
    const bool has_fifth = std::any_of(chord.intervals.begin(), chord.intervals.end(),
                                       [](std::uint8_t v) { return v % 12 == 7; });
    if (options.add_fifth && has_fifth)
        if (auto fifth = nearest_pitch_in_range(floor, range.high, (chord.root + 7) % 12, 47))
            notes.push_back(*fifth);
    if (options.add_octave)
        if (auto octave = nearest_pitch_in_range(floor, range.high, bass_class, 52)) notes.push_back(*octave);

    // Sorting before the cut makes the limit drop the highest notes and keep the bass.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const StringPitch& a, const StringPitch& b) { return a.midi < b.midi; });
    const std::size_t keep = std::clamp<std::uint64_t>(options.max_notes_per_hand, 1, 3);
    if (notes.size() > keep) notes.resize(keep);
    if (notes.empty()) return std::unexpected(no_room());
    return make_keyboard_hand(std::move(notes));
}

// Only neighbours in sorted order are compared: {7, 0, 4, 7} gives {0, 4, 7}, while {0, 4, 7, 12}
// keeps its 12.
std::vector<std::uint8_t> voicing_tones(const std::vector<std::uint8_t>& intervals) {
    std::vector<std::uint8_t> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint8_t> tones;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i] % 12 != sorted[i - 1] % 12) tones.push_back(sorted[i]);
    if (tones.empty()) tones.push_back(0);
    return tones;
}

// With root 9, tones {0, 3, 7, 10}, rotation 1, anchor 57 and range 48..=84, the targets 60, 64,
// 67 and 69 are met exactly. A tone with no note in the range is skipped, so the hand can come out
// smaller or empty.
KeyboardHand voice_right_hand(std::uint8_t root, const std::vector<std::uint8_t>& tones,
                              std::size_t rotation, MidiRange range, std::uint64_t max_notes,
                              std::uint8_t fold_octaves, int anchor) {
    const std::size_t t = tones.size();
    // Every caller passes a chord's tones; an empty list would divide by zero below.
    support::require_invariant(t != 0, "keyboard right hand: at least one chord tone");
    const std::size_t n = max_notes == 0 ? 1 : std::min<std::uint64_t>({max_notes, t, 8});
    auto by_midi = [](const StringPitch& a, const StringPitch& b) { return a.midi < b.midi; };
    std::vector<StringPitch> notes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t p = (rotation + i) % t;
        // Tones rotated past the end of the list move up an octave.
        const int v = tones[p] + (p < rotation ? 12 : 0);
        const auto pitch_class = static_cast<std::uint8_t>((v % 12 + root) % 12);
        if (auto note = nearest_pitch_in_range(range.low, range.high, pitch_class, anchor + v))
            notes.push_back(*note);
    }
    // Gaps are measured between neighbours, so the notes are sorted first. 48 and 67 lie 19 apart,
    // so 67 drops to 55. A lowered note stays above the one before it, and the next gap is
    // measured from its new place.
    if (fold_octaves == 1) {
        std::stable_sort(notes.begin(), notes.end(), by_midi);
        for (std::size_t k = 1; k < notes.size(); ++k)
            while (notes[k].midi - notes[k - 1].midi > 14 && notes[k].midi - 12 >= range.low)
                notes[k] = harmony::string_pitch_from_midi(notes[k].midi - 12);
    }
    return make_keyboard_hand(std::move(notes));
}

std::vector<std::uint8_t> voicing_pitch_classes(const KeyboardHand& left, const KeyboardHand& right) {
    std::vector<std::uint8_t> out;
    for (const auto* hand : {&left, &right})
        for (const StringPitch& p : hand->notes) out.push_back(p.pitch_class);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// pitch_classes must be ascending for the binary search, as voicing_pitch_classes returns them.
// The result keeps the order of required.
std::vector<std::uint8_t> missing_voicing_tones(const std::vector<std::uint8_t>& required,
                                                const std::vector<std::uint8_t>& pitch_classes) {
    std::vector<std::uint8_t> missing;
    for (auto pc : required)
        if (!std::binary_search(pitch_classes.begin(), pitch_classes.end(), pc)) missing.push_back(pc);
    return missing;
}

// Right hand 60, 64, 67, 69 has mean 65 and span 9; with a left span of 12, nothing missing and
// rotation 1 the score is 0.08 + 1 = 1.08. A missing tone costs 12, as much as twelve rotation
// steps.
float score_keyboard_voicing(const KeyboardHand& left, const KeyboardHand& right,
                             std::size_t missing_count, std::size_t rotation) {
    float sum = 0.0f;
    for (const StringPitch& p : right.notes) sum += static_cast<float>(p.midi);
    const float mean = right.notes.empty() ? 0.0f : sum / static_cast<float>(right.notes.size());
    float score = 0.08f * std::abs(mean - 64.0f);
    score += 12.0f * static_cast<float>(missing_count);
    score += 0.8f * static_cast<float>(std::max(right.span - 15, 0));
    score += 0.5f * static_cast<float>(std::max(left.span - 12, 0));
    score += static_cast<float>(rotation);
    return score;
}

}  // namespace voicing
