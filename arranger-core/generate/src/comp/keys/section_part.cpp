// One section's keyboard: its grips and phrased line, built and checked together, and the test
// a locked section passes before its stored part is reused.
#include <cmath>

#include "arranger/comp/keys/harmony.hpp"
#include "arranger/comp/keys/phrasing.hpp"
#include "arranger/comp/keys/projection.hpp"
#include "arranger/comp/keys/validation.hpp"
#include "arranger/style/no_chord.hpp"
#include "rhythm/feel.hpp"

namespace arranger {
namespace {

bool unit(float value) { return value >= 0.0f && value <= 1.0f; }  // false for NaN

// Pattern 0 counts as unresolved here; the upper limits of pattern and touch are left to the
// builder. A NaN push is refused too, because its comparison with 1 is false. The rates can be
// compared exactly since 0.5, 1 and 2 have exact float values.
bool settings_bounded(const KeyboardSettings& s) {
    return s.pattern != 0 && s.density_tier <= 2 && std::fabs(s.push) <= 1.0f &&
           (s.rate == 2.0f || s.rate == 0.5f || s.rate == 1.0f) && unit(s.level) &&
           unit(s.density) && unit(s.humanize);
}

// Saturates instead of wrapping. A chord at tick 100 with length UINT64_MAX ends at UINT64_MAX,
// where plain addition would wrap round to 99 and put the end before the start.
std::uint64_t chord_end(const sequencer::Chord& chord) {
    return chord.length_ticks > UINT64_MAX - chord.start_tick ? UINT64_MAX
                                                              : chord.start_tick + chord.length_ticks;
}

}  // namespace

// Checks the raw song first and hands the checked form to the overload below, so both entries
// share one build path. A refused song yields its message alone.
std::expected<KeyboardSectionPart, std::string> build_keyboard_section_part(
    const sequencer::Song& section_song, const KeyboardSettings& settings) {
    auto checked = sequencer::checked_song(section_song);
    if (!checked) return std::unexpected(std::move(checked.error().message));
    return build_keyboard_section_part(*checked, settings);
}

std::expected<KeyboardSectionPart, std::string> build_keyboard_section_part(
    const sequencer::ValidatedSong& checked, const KeyboardSettings& settings) {
    const sequencer::Song& section_song = checked.song();
    // A pattern above 4 or a touch above 3 is unresolved too: the phrasing knows four of each.
    if (!settings_bounded(settings) || settings.pattern > 4 || settings.touch > 3) {
        return std::unexpected("Keyboard needs a resolved pattern and bounded controls.");
    }
    // The ratio is judged up front but counts only when the feel is Swing. With another feel, a
    // ratio of 0 or NaN does not stop the build here.
    const bool swing_ok = std::isfinite(settings.swing_ratio) && settings.swing_ratio >= 1.0f &&
                          settings.swing_ratio <= 3.0f;
    if (settings.feel_kind == static_cast<std::uint32_t>(rhythm::FeelKind::Swing) && !swing_ok) {
        return std::unexpected(rhythm::make_rhythm_error(rhythm::RhythmErrorKind::InvalidSwingRatio).message);
    }
    auto grips = build_keyboard_grips(section_song);
    if (!grips) return std::unexpected(std::move(grips.error()));
    auto performance = phrase_keyboard_section(section_song, *grips, settings);
    if (!performance) return std::unexpected(std::move(performance.error()));
    // The grips can be moved only now, because the phrasing above still reads them.
    KeyboardSectionPart part{
        .meter_points = section_song.meter_points,
        .chords = std::move(*grips),
        .performance = std::move(*performance),
        .length_ticks = section_song.length_ticks,
        .ticks_per_quarter = section_song.ticks_per_quarter,
        .numerator = section_song.time_signature.numerator,
        .denominator = section_song.time_signature.denominator,
    };
    // The finished part goes through the same validation as any other part, so a mismatch between
    // grips, notes and rests comes back as an error instead of a part.
    if (auto ok = validate_keyboard_section_part(part); !ok) return std::unexpected(std::move(ok.error()));
    return part;
}

// Compares timing and written harmony only; the notes, dampers and silences of the performance are
// not looked at. Symbols must be spelled alike, so a chord rewritten under another name fails the
// match.
bool keyboard_section_matches_source(const KeyboardSectionPart& part,
                                     const sequencer::Song& song) {
    // The chord counts must agree before the loop below, which uses one index for both lists.
    if (part.length_ticks != song.length_ticks || part.ticks_per_quarter != song.ticks_per_quarter ||
        part.numerator != song.time_signature.numerator ||
        part.denominator != song.time_signature.denominator ||
        part.meter_points.size() != song.meter_points.size() ||
        !sequencer::meter_points_equal(part.meter_points, song.meter_points) ||
        part.chords.size() != song.chords.size()) {
        return false;
    }
    for (std::size_t i = 0; i < part.chords.size(); ++i) {
        const KeyboardChordEntry& entry = part.chords[i];
        const sequencer::Chord& chord = song.chords[i];
        // The end is worked out with the same saturating sum for the song side. An entry without
        // keys is a rest, so it has to face a no-chord, and an entry with keys must not.
        if (entry.start_tick != chord.start_tick || entry.end_tick != chord_end(chord) ||
            entry.symbol != chord.symbol || entry.keys.empty() != style::is_no_chord(chord)) {
            return false;
        }
    }
    return true;
}

}  // namespace arranger
