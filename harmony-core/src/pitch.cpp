// Note names, pitch-class sets and MIDI pitches.
#include <array>
#include <cmath>

#include "harmony/chord.hpp"
#include "harmony/pitch.hpp"
#include "music_signs.hpp"
#include "support/ascii.hpp"
#include "support/internal_error.hpp"
#include "support/unicode_text.hpp"

namespace harmony {
namespace {

constexpr std::array<std::string_view, 12> kPitchClassNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Pitch class of a note name already folded to lower case with flats as "b"; -1 when unknown.
int lookup_note_name(char first, char second, std::size_t length) {
    // With one character the second argument is not looked at; the caller passes a zero there.
    if (length == 1) {
        switch (first) {
            case 'c': return 0;
            case 'd': return 2;
            case 'e': return 4;
            case 'f': return 5;
            case 'g': return 7;
            case 'a': return 9;
            case 'b': return 11;
            default: return -1;
        }
    }
    struct Pair { char first, second; int pitch_class; };
    // Two names cross the octave boundary and wrap: "b#" is 0 and "cb" is 11. In {'b', 'b'} the
    // first character is the note and the second the flat.
    static constexpr std::array<Pair, 14> kPairs{{
        {'b', '#', 0}, {'c', '#', 1}, {'d', 'b', 1}, {'d', '#', 3}, {'e', 'b', 3}, {'f', 'b', 4},
        {'e', '#', 5}, {'f', '#', 6}, {'g', 'b', 6}, {'g', '#', 8}, {'a', 'b', 8}, {'a', '#', 10},
        {'b', 'b', 10}, {'c', 'b', 11},
    }};
    for (const Pair& p : kPairs)
        if (p.first == first && p.second == second) return p.pitch_class;
    return -1;
}

}  // namespace

std::expected<PitchClass, ChordParseError> parse_pitch_class(std::string_view text) {
    // Errors quote the text as it was passed in, before trimming.
    const auto invalid = [&] {
        return std::unexpected(make_chord_parse_error(ChordParseErrorKind::InvalidRoot, text));
    };
    std::string_view rest = support::trim_unicode_space(text);
    // The folded name has at most two ASCII characters; anything longer or non-ASCII is no note.
    std::array<char, 2> folded{};
    std::size_t length = 0;
    // A Unicode sign counts as an accidental only after a letter. Without this flag "♭B" would
    // fold to "bb" and be accepted as B flat.
    bool first = true;
    while (!rest.empty()) {
        const support::Utf8Char c = support::decode_utf8_at(rest, 0);
        const std::string_view bytes = rest.substr(0, c.length);
        rest.remove_prefix(c.length);
        char ascii;
        if (c.length == 1 && c.code_point < 0x80) {
            ascii = support::ascii_lower(static_cast<char>(c.code_point));
        } else if (!first && bytes == detail::kMusicFlat) {
            ascii = 'b';
        } else if (!first && bytes == detail::kMusicSharp) {
            ascii = '#';
        } else {
            return invalid();
        }
        // Tested before the write, so a third character, as in "Cbb", is refused and does not run
        // past the two slots.
        if (length == folded.size()) return invalid();
        folded[length++] = ascii;
        first = false;
    }
    if (length == 0) return invalid();
    const int pitch_class = lookup_note_name(folded[0], folded[1], length);
    if (pitch_class < 0) return invalid();
    return static_cast<PitchClass>(pitch_class);
}

std::expected<ChordRootSplit, ChordParseError> split_chord_root(std::string_view text) {
    const std::string_view trimmed = support::trim_unicode_space(text);
    if (trimmed.empty())
        return std::unexpected(make_chord_parse_error(ChordParseErrorKind::InvalidChordName, text));
    const char letter = support::ascii_lower(trimmed[0]);
    if (letter < 'a' || letter > 'g')
        return std::unexpected(make_chord_parse_error(ChordParseErrorKind::InvalidRoot, trimmed));
    std::size_t root_length = 1;
    const std::string_view after = trimmed.substr(1);
    if (!after.empty()) {
        // Takes at most one accidental, so "Cbb" splits into "Cb" and "b". A capital B here is a
        // flat too: "EBm" gives "EB" and "m". Both music signs take three bytes in UTF-8, so the
        // size of the flat also serves for the sharp.
        if (after[0] == '#' || after[0] == 'b' || after[0] == 'B')
            root_length += 1;
        else if (after.starts_with(detail::kMusicFlat) || after.starts_with(detail::kMusicSharp))
            root_length += detail::kMusicFlat.size();
    }
    // The rest is not trimmed again: "F♯ m" leaves " m". Both parts are views into the caller's
    // text and must not outlive it.
    return ChordRootSplit{trimmed.substr(0, root_length), trimmed.substr(root_length)};
}

std::vector<PitchClass> pitch_class_set(PitchClass root, std::span<const std::uint8_t> intervals) {
    std::vector<PitchClass> out;
    out.reserve(intervals.size());
    // A bit per pitch class seen so far keeps first-seen order without a search.
    unsigned seen = 0;
    for (const std::uint8_t interval : intervals) {
        // Root 11 with interval 4 gives 15, so pitch class 3; interval 12 gives 23, which folds
        // back to 11 and is skipped as already seen.
        const auto pc = static_cast<PitchClass>((unsigned{root} + interval) % 12);
        if (seen & (1u << pc)) continue;
        seen |= 1u << pc;
        out.push_back(pc);
    }
    return out;
}

std::string_view pitch_class_name(PitchClass pitch_class) {
    // The array access below has no bounds check of its own.
    support::require_invariant(pitch_class < 12, "a pitch class is in 0..=11");
    return kPitchClassNames[pitch_class];
}

StringPitch string_pitch_from_midi(int midi) {
    // Floor division and a non-negative remainder, so MIDI numbers below 0 still name a pitch.
    const int pitch_class = ((midi % 12) + 12) % 12;
    StringPitch pitch;
    // MIDI 69 is the A at 440 Hz, and twelve semitones double the frequency: 81 gives 880.
    pitch.frequency = 440.0f * std::exp2(static_cast<float>(midi - 69) / 12.0f);
    pitch.midi = static_cast<std::int16_t>(midi);
    // Taking the pitch class off first makes the division exact, so rounding toward zero cannot
    // shift negative numbers. MIDI 60 gives 60 / 12 - 1 = 4; MIDI -1 has pitch class 11 and gives
    // -12 / 12 - 1 = -2.
    pitch.octave = static_cast<std::int8_t>((midi - pitch_class) / 12 - 1);
    pitch.pitch_class = static_cast<PitchClass>(pitch_class);
    return pitch;
}

}  // namespace harmony
