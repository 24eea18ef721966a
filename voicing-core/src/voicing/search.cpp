/*
 * Turns a chord symbol and hand options into a ranked list of two-hand keyboard voicings, or into
 * one error. The text is parsed first, then the ranges are checked and cut down to the keyboard,
 * and the left hand is voiced once and shared by every result. The right hand is voiced again for
 * up to four starting tones, and each attempt that yields notes becomes a candidate. Candidates
 * are sorted with the lowest score first and trimmed to the requested count.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "support/internal_error.hpp"
#include "voicing/keyboard.hpp"

namespace voicing {
namespace {

constexpr std::uint64_t kMostResults = 64;
constexpr std::size_t kMostRotations = 4;

KeyboardVoicingError range_error(std::string message) {
    return {KeyboardVoicingErrorKind::InvalidHandRange, std::move(message), std::nullopt};
}

std::expected<void, KeyboardVoicingError> check_range(const char* name, MidiRange r) {
    if (r.low <= r.high && r.low >= 0 && r.high <= 127) return {};
    return std::unexpected(range_error(fmt::format(
        "{} {}..={} must have low <= high with both ends in 0..=127", name, r.low, r.high)));
}

std::expected<MidiRange, KeyboardVoicingError> hand_range(const char* name, MidiRange hand,
                                                          MidiRange keyboard) {
    // The overlap of the two ranges. A hand of 0..=20 on a keyboard of 21..=108 gives 21..=20, so
    // low above high means they share no note.
    const MidiRange r{std::max(hand.low, keyboard.low), std::min(hand.high, keyboard.high)};
    if (r.low <= r.high) return r;
    return std::unexpected(range_error(fmt::format("{} {}..={} does not meet the keyboard range {}..={}",
                                                   name, hand.low, hand.high, keyboard.low, keyboard.high)));
}

}  // namespace

KeyboardVoicingOptions comping_voicing_options() { return KeyboardVoicingOptions{}; }

void sort_chord_voicings(std::vector<ChordVoicing>& voicings) {
    // Checked before sorting because a NaN score breaks the ordering std::stable_sort depends on,
    // which makes the sort undefined.
    for (const ChordVoicing& v : voicings)
        support::require_invariant(std::isfinite(v.score), "keyboard voicing scores are finite");
    std::stable_sort(voicings.begin(), voicings.end(), [](const ChordVoicing& a, const ChordVoicing& b) {
        if (a.score != b.score) return a.score < b.score;
        return a.inversion < b.inversion;
    });
}

std::expected<std::vector<ChordVoicing>, KeyboardVoicingError> search_chord_voicings(
    std::string_view chord_text, const KeyboardVoicingOptions& options) {
    auto chord = harmony::parse_chord_symbol(chord_text);
    if (!chord)
        return std::unexpected(KeyboardVoicingError{KeyboardVoicingErrorKind::InvalidChordSymbol,
                                                    chord.error().message, chord.error()});
    // All three ranges are checked as the caller gave them, so a crossed range is reported as
    // crossed and not as one that misses the keyboard.
    for (auto [name, range] : {std::pair{"keyboard range", options.keyboard},
                               std::pair{"left-hand range", options.left_hand},
                               std::pair{"right-hand range", options.right_hand}})
        if (auto checked = check_range(name, range); !checked) return std::unexpected(checked.error());
    const auto left_range = hand_range("left-hand range", options.left_hand, options.keyboard);
    if (!left_range) return std::unexpected(left_range.error());
    auto right_range = hand_range("right-hand range", options.right_hand, options.keyboard);
    if (!right_range) return std::unexpected(right_range.error());

    const auto left = voice_left_hand(*chord, *left_range, options);
    if (!left) return std::unexpected(left.error());
    if (chord->bass != harmony::kNoBass) {
        // The right hand stays above a slash bass.
        right_range->low = std::max<std::int16_t>(right_range->low, left->notes.front().midi);
        // The bass note itself stays allowed. With C/B the bass is 35, so a right-hand range of
        // 30..=34 becomes 35..=34 and nothing is left.
        if (right_range->low > right_range->high)
            return std::unexpected(KeyboardVoicingError{
                KeyboardVoicingErrorKind::NoVoicing,
                fmt::format("no room for the right hand above the slash bass {} in the right-hand range {}..={}",
                            left->notes.front().midi, options.right_hand.low, options.right_hand.high),
                std::nullopt});
    }

    const auto tones = voicing_tones(chord->intervals);
    // Looked up after the floor may have been raised, so the anchor is a root inside the final
    // range. When the range holds no root, as with C in 61..=62, 60 is used.
    const auto anchor_note = nearest_pitch_in_range(right_range->low, right_range->high, chord->root, 60);
    const int anchor = anchor_note ? anchor_note->midi : 60;
    const auto required = harmony::chord_voicing_pitch_classes(*chord);

    std::vector<ChordVoicing> voicings;
    for (std::size_t j = 0; j < std::min(tones.size(), kMostRotations); ++j) {
        KeyboardHand right = voice_right_hand(chord->root, tones, j, *right_range,
                                              options.max_notes_per_hand, options.fold_octaves, anchor);
        // An empty hand drops only this rotation, so inversion numbers in the results can have
        // gaps.
        if (right.notes.empty()) continue;
        ChordVoicing v;
        v.chord = chord->text;
        v.left_hand = *left;
        v.pitch_classes = voicing_pitch_classes(*left, right);
        v.missing = missing_voicing_tones(required, v.pitch_classes);
        v.score = score_keyboard_voicing(*left, right, v.missing.size(), j);
        v.inversion = j;
        // Moved last, since the pitch classes and the score above still read this hand.
        v.right_hand = std::move(right);
        voicings.push_back(std::move(v));
    }
    sort_chord_voicings(voicings);
    // A request for 0 still keeps one voicing. The size test below matters too, since resizing to
    // a larger count would append empty voicings.
    const std::uint64_t keep = std::clamp<std::uint64_t>(options.max_results, 1, kMostResults);
    if (voicings.size() > keep) voicings.resize(keep);
    if (voicings.empty())
        return std::unexpected(KeyboardVoicingError{
            KeyboardVoicingErrorKind::NoVoicing,
            fmt::format("no right-hand voicing of {} fits the right-hand range {}..={}", chord->text,
                        right_range->low, right_range->high),
            std::nullopt});
    return voicings;
}

}  // namespace voicing
