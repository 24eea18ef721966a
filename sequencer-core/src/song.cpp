/*
 * Validates songs, builds a ready-made four-chord song and fills chords from typed symbols.
 * Validation goes from simple limits to whole-song checks: resolution, length and list sizes are
 * bounded before the meter clock is built and the lists are walked. It leaves the song unchanged
 * and stops at the first failure. The session builder sets its chords through the same function
 * that is open to callers, then passes the finished song through validation. Errors from the
 * meter, the clock and the instruction list are rewrapped as invalid-model errors with their
 * message kept.
 */
#include "sequencer/song.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "support/format.hpp"
#include "support/unicode_text.hpp"

namespace sequencer {
namespace {

constexpr std::uint64_t kSessionBarTicks = 3840;  // one 4/4 bar at 960 ticks per quarter

SongError invalid_model(std::string detail) {
    // Braced initialisers are evaluated left to right, so the message copies the detail before the
    // last member moves it away. Swapping them would leave the message without its detail.
    return SongError{SongErrorKind::InvalidModel, "invalid song model: " + detail,
                     std::move(detail)};
}

SongError invalid_chord(std::string detail) {
    return SongError{SongErrorKind::InvalidChord, "invalid chord: " + detail, std::move(detail)};
}

std::expected<void, SongError> check_tempo(float tempo_bpm) {
    // The finiteness test is needed for NaN, which fails both range comparisons and would
    // otherwise pass. Both limits are included.
    if (!std::isfinite(tempo_bpm) || tempo_bpm < 20.0f || tempo_bpm > 320.0f)
        return std::unexpected(invalid_model(fmt::format(
            "tempo {} must be finite and in 20..=320 BPM", support::format_float(tempo_bpm))));
    return {};
}

// Overwrites what follows from the symbol and resets weight and source, but leaves the chord's id
// and tick span alone.
void fill_from_symbol(Chord& chord, const harmony::ChordSymbol& symbol) {
    chord.symbol = symbol.text;
    chord.root = symbol.root;
    chord.bass = symbol.bass;
    chord.kind = harmony::chord_kind_for_quality(symbol.quality);
    chord.weight = 1.0f;
    chord.source = "user";
}

// First id that repeats an earlier one, compared byte for byte.
template <typename Items>
const std::string* first_duplicate_id(const Items& items) {
    // The set holds views into the items' own ids, and the returned pointer refers to one of them
    // too, so the items must outlive its use.
    std::unordered_set<std::string_view> seen;
    seen.reserve(items.size());
    for (const auto& item : items)
        if (!seen.insert(item.id).second) return &item.id;
    return nullptr;
}

// Looks at each section by itself against the song length; how sections lie relative to one
// another is not tested here.
std::expected<void, SongError> check_sections(const Song& song) {
    for (const Section& section : song.sections) {
        if (support::is_blank(section.id) || support::is_blank(section.label))
            return std::unexpected(invalid_model("section IDs and labels must not be empty"));
        if (section.start_tick >= section.end_tick || section.end_tick > song.length_ticks)
            return std::unexpected(
                invalid_model(fmt::format("section {} has an invalid tick span", section.id)));
    }
    return {};
}

std::expected<void, SongError> check_chords(const Song& song) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (const Chord& chord : song.chords) {
        // The sum is held at the maximum instead of wrapping. A start ten below the maximum with
        // length 20 would otherwise wrap to 9 and look like a valid end.
        const std::uint64_t end = chord.length_ticks > kMax - chord.start_tick
                                      ? kMax
                                      : chord.start_tick + chord.length_ticks;
        if (support::is_blank(chord.id) || chord.length_ticks == 0 || end > song.length_ticks)
            return std::unexpected(
                invalid_model(fmt::format("chord {} has an invalid tick span", chord.id)));
        // An unrecognised chord has no text the parser must accept, so a label that is not blank
        // is enough.
        if (chord.kind == harmony::ChordKind::Unrecognised) {
            if (support::is_blank(chord.symbol))
                return std::unexpected(
                    invalid_chord(fmt::format("{} has an empty unknown-chord label", chord.id)));
            continue;
        }
        // Only that the text parses: the stored root, bass and kind are taken as they are.
        if (auto parsed = harmony::parse_chord_symbol(chord.symbol); !parsed)
            return std::unexpected(
                invalid_chord(fmt::format("{}: {}", chord.id, parsed.error().message)));
    }
    return {};
}

}  // namespace

// Takes the meter, resolution, length and meter points straight from the song, and reports a clock
// failure as an invalid model.
std::expected<MeterClock, SongError> build_song_clock(const Song& song) {
    auto clock = build_meter_clock(song.time_signature.numerator, song.time_signature.denominator,
                                   song.ticks_per_quarter, song.length_ticks, song.meter_points, 0);
    if (!clock) return std::unexpected(invalid_model(clock.error().message));
    return std::move(*clock);
}

// Success means that every check below passed, in this order; when several things are wrong, only
// the first is reported.
std::expected<void, SongError> validate_song(const Song& song) {
    if (song.schema < 1 || song.schema > 3)
        return std::unexpected(
            invalid_model(fmt::format("unsupported song schema version {}", song.schema)));
    if (auto ok = check_tempo(song.tempo_bpm); !ok) return ok;
    if (auto ok = validate_time_signature(song.time_signature); !ok)
        return std::unexpected(invalid_model(ok.error().message));
    if (song.ticks_per_quarter < 24 || song.ticks_per_quarter > 9600)
        return std::unexpected(invalid_model(
            fmt::format("ticks per quarter {} must be in 24..=9600", song.ticks_per_quarter)));
    if (song.length_ticks < 1 || song.length_ticks > kMaxSongLengthTicks)
        return std::unexpected(invalid_model(fmt::format("song length {} ticks must be in 1..={}",
                                                         song.length_ticks, kMaxSongLengthTicks)));
    if (song.sections.size() > kMaxSongSections)
        return std::unexpected(invalid_model(
            fmt::format("song has {} sections; the maximum is {}", song.sections.size(), kMaxSongSections)));
    if (song.chords.size() > kMaxSongChords)
        return std::unexpected(invalid_model(
            fmt::format("song has {} chords; the maximum is {}", song.chords.size(), kMaxSongChords)));
    // Older schemas must leave both lists empty, so a song using either one has to declare schema
    // 3.
    if (song.schema < 3 && (!song.meter_points.empty() || !song.playback_instructions.empty()))
        return std::unexpected(
            invalid_model("meter maps and playback instructions require song schema 3"));

    const auto clock = build_song_clock(song);
    if (!clock) return std::unexpected(clock.error());
    // The meter in force at tick 0 comes from the clock, which also takes in the meter points. If
    // it says 3/4 while the header says 4/4, the song is rejected, so readers of the header alone
    // get the right opening meter.
    const auto first = locate_clock_position(*clock, 0);
    if (!first) return std::unexpected(invalid_model(first.error().message));
    if (TimeSignature{first->numerator, first->denominator} != song.time_signature)
        return std::unexpected(invalid_model("time_signature must be the actual initial meter"));

    // Run only for its checks. The ordered and merged list is discarded, so the song's stored
    // instructions may still be unsorted.
    if (auto ok = build_playback_instructions(song.playback_instructions, song.length_ticks); !ok)
        return std::unexpected(invalid_model(ok.error().message));
    if (const std::string* id = first_duplicate_id(song.sections))
        return std::unexpected(invalid_model(fmt::format("duplicate section id {}", *id)));
    if (const std::string* id = first_duplicate_id(song.chords))
        return std::unexpected(invalid_model(fmt::format("duplicate chord id {}", *id)));
    // Runs after the duplicate checks, so two blank section ids are reported as duplicates rather
    // than as empty.
    if (auto ok = check_sections(song); !ok) return ok;
    return check_chords(song);
}

// Fails on a bad tempo before any symbol is parsed, then on the first symbol that does not parse.
std::expected<Song, SongError> four_chord_session(std::array<std::string_view, 4> symbols,
                                                  float tempo_bpm) {
    if (auto ok = check_tempo(tempo_bpm); !ok) return std::unexpected(ok.error());
    Song song;
    song.name = "Four-chord session";
    song.schema = 2;
    song.tempo_bpm = tempo_bpm;
    // The bar constant assumes this meter and the resolution set next, so the three must change
    // together.
    song.time_signature = TimeSignature{4, 4};
    song.ticks_per_quarter = 960;
    // Four bars make 15360 ticks. Chord index 2 starts at 7680 and gets the id chord-3, and the
    // last chord ends exactly at the song length.
    song.length_ticks = 4 * kSessionBarTicks;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        Chord chord;
        chord.id = fmt::format("chord-{}", i + 1);
        chord.start_tick = i * kSessionBarTicks;
        chord.length_ticks = kSessionBarTicks;
        if (auto ok = set_chord_from_symbol(chord, symbols[i]); !ok)
            return std::unexpected(ok.error());
        song.chords.push_back(std::move(chord));
    }
    song.sections.push_back(
        Section{"section-a", "A", 0, song.length_ticks, 1.0f, kNeutralSectionClass});
    if (auto ok = validate_song(song); !ok) return std::unexpected(ok.error());
    return song;
}

// Parsing finishes before anything is written, so a failed parse leaves the chord as it was. On
// success the symbol holds the parser's text, not necessarily what was typed.
std::expected<void, SongError> set_chord_from_symbol(Chord& chord, std::string_view text) {
    auto parsed = harmony::parse_chord_symbol(text);
    if (!parsed) return std::unexpected(invalid_chord(parsed.error().message));
    fill_from_symbol(chord, *parsed);
    return {};
}

// Sets the parsed fields first, then puts the typed spelling back without its outer space, so the
// user's wording is kept while root, bass and kind come from the parser.
std::expected<void, SongError> set_chord_symbol_text(Chord& chord, std::string_view text) {
    if (auto ok = set_chord_from_symbol(chord, text); !ok) return ok;
    chord.symbol = std::string(support::trim_unicode_space(text));
    return {};
}

// Compares element by element in order, so a different length or order makes the lists unequal.
bool sections_equal(std::span<const Section> a, std::span<const Section> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool chords_equal(std::span<const Chord> a, std::span<const Chord> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Two empty attachments are equal; an empty one never equals a filled one.
bool attachments_equal(const std::optional<SongAttachment>& a,
                       const std::optional<SongAttachment>& b) {
    return a == b;
}

// Returns a new vector with its own copy of each element, so it does not depend on the span's
// storage afterwards.
std::vector<Section> clone_sections(std::span<const Section> sections) {
    return {sections.begin(), sections.end()};
}

std::vector<Chord> clone_chords(std::span<const Chord> chords) {
    return {chords.begin(), chords.end()};
}

}  // namespace sequencer
