// The song: the chart-level model every generator reads. Positions are integer ticks on the
// grid of `ticks_per_quarter`; meter changes and playback instructions need schema 3.
//
// Every consumer runs `validate_song` on the song it is given before relying on it:
//
//     if (auto ok = validate_song(song); !ok) return fail(ok.error().message);
//
// or takes a `ValidatedSong` (validated_song.hpp) its caller checked within the same call.
//
// `four_chord_session` builds the default song, one chord per 4/4 bar.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harmony/chord.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/time_signature.hpp"
#include "support/error.hpp"

namespace sequencer {

inline constexpr std::uint64_t kMaxSongLengthTicks = 0x0FFFFFFF;  // 268435455
// A long real chart has a few hundred sections and a few thousand chords; these caps keep a
// hostile song (and every performance compiled from it) within bounded memory.
inline constexpr std::size_t kMaxSongSections = 4096;
inline constexpr std::size_t kMaxSongChords = 65536;
inline constexpr std::uint8_t kNeutralSectionClass = 10;

// A named tick span; sections may overlap or leave gaps.
struct Section {
    std::string id;     // non-empty after trimming, unique (compared untrimmed)
    std::string label;  // non-empty after trimming
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;  // start_tick < end_tick <= song length
    float factor = 1.0f;         // carried and compared, never interpreted here
    std::uint8_t section_class = kNeutralSectionClass;  // 0..=10, 10 = neutral

    bool operator==(const Section&) const = default;
};

struct Chord {
    std::string id;      // non-empty after trimming, unique (compared untrimmed)
    std::string symbol;  // chord-symbol text, or the free label of an unrecognised chord
    std::string source = "user";
    std::uint64_t start_tick = 0;
    std::uint64_t length_ticks = 0;  // at least 1; start + length (saturating) <= song length
    float weight = 1.0f;
    harmony::PitchClass root = 0;
    harmony::PitchClass bass = harmony::kNoBass;  // kNoBass: no separate bass
    // Unrecognised keeps the chord as its free label only.
    harmony::ChordKind kind = harmony::ChordKind::Major;

    bool operator==(const Chord&) const = default;
};

// Carried unchanged through copies and compilation, compared, never interpreted.
struct SongAttachment {
    std::string text;
    float value = 0.0f;
    std::uint8_t code_a = 0;
    std::uint8_t code_b = 0;

    bool operator==(const SongAttachment&) const = default;
};

struct Song {
    std::string name;
    std::uint32_t schema = 2;               // 1..=3
    float tempo_bpm = 120.0f;               // finite, 20..=320
    TimeSignature time_signature{4, 4};     // must be the meter the clock reports at tick 0
    std::uint16_t ticks_per_quarter = 960;  // 24..=9600
    std::uint64_t length_ticks = 0;         // 1..=268435455
    std::vector<MeterPoint> meter_points;   // schema 3 only
    std::vector<PlaybackInstruction> playback_instructions;  // schema 3 only
    std::vector<Section> sections;
    std::vector<Chord> chords;
    std::optional<SongAttachment> attachment;

    // Field by field, floats by float equality (a NaN never matches).
    bool operator==(const Song&) const = default;
};

enum class SongErrorKind : std::uint8_t { InvalidModel, InvalidChord };

struct SongError {
    SongErrorKind kind;
    std::string message;  // the full display text: "invalid song model: ..." / "invalid chord: ..."
    std::string detail;   // the same text without its prefix, for callers that re-prefix it

    bool operator==(const SongError&) const = default;
};

// The default song: four chords of one 4/4 bar each at 960 ticks per quarter, one section "A".
std::expected<Song, SongError> four_chord_session(std::array<std::string_view, 4> symbols,
                                                  float tempo_bpm);

std::expected<void, SongError> validate_song(const Song& song);

// The song's clock (first bar ordinal 0); a timeline error becomes InvalidModel.
std::expected<MeterClock, SongError> build_song_clock(const Song& song);

// Fills root, bass, kind, weight, source and the canonical symbol from a parsed symbol; leaves
// the chord unchanged when the text does not parse.
std::expected<void, SongError> set_chord_from_symbol(Chord& chord, std::string_view text);
// As set_chord_from_symbol, but keeps the user's own (trimmed) text as the symbol.
std::expected<void, SongError> set_chord_symbol_text(Chord& chord, std::string_view text);

// Element-wise equality of two equally long lists.
bool sections_equal(std::span<const Section> a, std::span<const Section> b);
bool chords_equal(std::span<const Chord> a, std::span<const Chord> b);
bool attachments_equal(const std::optional<SongAttachment>& a,
                       const std::optional<SongAttachment>& b);

std::vector<Section> clone_sections(std::span<const Section> sections);
std::vector<Chord> clone_chords(std::span<const Chord> chords);

}  // namespace sequencer
