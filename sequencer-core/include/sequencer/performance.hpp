// Performance sequences and the compiled performance: a chart names its sections once, a
// sequence plays them in any order with repeats, and `compile_performance` lays the result out
// on one linear timeline as a new, validated song, with the source-to-performance range maps.
//
//     PerformanceSequence sequence{{{"intro", "section-a", 1}, {"verse", "section-b", 2}}, 1};
//     auto performance = compile_performance(song, sequence);
//     // performance->song: sections "performance-section:verse:2", ...
//     // performance->ranges: where each repeat came from
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "sequencer/meter_clock.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"
#include "support/error.hpp"

namespace sequencer {

inline constexpr std::size_t kMaxSequenceSteps = 128;
inline constexpr std::uint64_t kMaxPerformedParts = 512;
inline constexpr std::uint16_t kMaxStepRepeat = 32;
inline constexpr std::size_t kMaxSequenceIdChars = 256;
// Chords of one compiled performance (every repeat counts): the song's own chord cap, so that
// 512 performed parts of a dense song cannot multiply into millions of chords.
inline constexpr std::size_t kMaxPerformanceChords = 65536;
inline constexpr std::uint32_t kPerformanceSequenceSchema = 1;

struct SequenceStep {
    std::string id;            // trimmed, non-empty, at most 256 characters, unique
    std::string section_id;    // a section of the song, same text rules
    std::uint16_t repeat = 1;  // 1..=32

    bool operator==(const SequenceStep&) const = default;
};

struct PerformanceSequence {
    std::vector<SequenceStep> steps;  // empty = every section once in natural order
    std::uint32_t schema = kPerformanceSequenceSchema;

    bool operator==(const PerformanceSequence&) const = default;
};

// One performed occurrence of a source section.
struct PerformanceRange {
    std::string step_id;
    std::string section_id;
    std::uint64_t source_start = 0;
    std::uint64_t source_end = 0;
    std::uint64_t performance_start = 0;
    std::uint64_t performance_end = 0;
    std::uint16_t repeat_index = 0;  // 0 for the first play of its step

    RemapSpan remap_span() const {
        return {source_start, source_end, performance_start, performance_end};
    }
    bool operator==(const PerformanceRange&) const = default;
};

struct Performance {
    Song song;                             // the performed song, valid by validate_song
    std::vector<PerformanceRange> ranges;  // in performance order
    bool identity = false;  // the source song unchanged, every section once in natural order

    bool operator==(const Performance&) const = default;
};

enum class SequenceErrorKind : std::uint8_t {
    SongNotSequenceable,
    UnsupportedSchema,
    TooManySteps,
    TooManyParts,
    InvalidId,
    DuplicateStepId,
    UnknownSection,
    RepeatOutOfRange,
    EmptyPerformance,
    TimelineOverflow,
    LengthExceeded,
    InvalidCompiled,
    // Reserved for a step-by-step sequence editor; compilation never reports these.
    UnknownStepId,
    StepIdExists,
    NoPerformedParts,
    DestinationOutOfRange,
    InverseMismatch,
    TooManyChords,
};

struct SequenceError {
    SequenceErrorKind kind;
    std::string message;  // the full English text

    bool operator==(const SequenceError&) const = default;
};

std::expected<void, SequenceError> validate_performance_sequence(
    const PerformanceSequence& sequence, const Song& song);

// The sequence itself when it has steps, else the natural order of the song's sections.
PerformanceSequence performance_sequence_or_default(const PerformanceSequence& sequence,
                                                    const Song& song);

// Sections sorted by start, end and id; one step "linear:<section id>" each.
PerformanceSequence default_sequence_from_sections(const Song& song);

bool sequence_is_identity(const PerformanceSequence& sequence, const Song& song);

std::expected<Performance, SequenceError> compile_performance(const Song& song,
                                                              const PerformanceSequence& sequence);

// compile_performance that also hands back the song it validated, for the caller's inner steps
// to take checked. `song` refers to the caller's song, which must outlive it.
struct CheckedPerformance {
    ValidatedSong song;
    Performance performance;
};

std::expected<CheckedPerformance, SequenceError> compile_checked_performance(
    const Song& song, const PerformanceSequence& sequence);
// A temporary would be gone before the checked song is read.
std::expected<CheckedPerformance, SequenceError> compile_checked_performance(
    const Song&& song, const PerformanceSequence& sequence) = delete;

}  // namespace sequencer
