// Source-canonical bass: the bass of each source section is composed once and played at every
// occurrence, so the reachability search, the register graph, the repair search and the
// projection all work on one model: the written notes of each source, a candidate realisation of
// them (the witness: per note a pitch and length, or omitted), and the song-time notes the
// occurrences map them to. These are its records and the pure operations on them.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/fretted_event.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/meter_clock.hpp"
#include "sequencer/performance.hpp"

namespace arranger {

struct SourceBassEntry {
    std::vector<FrettedEvent> source_events;  // written bass, in the source's own ticks
    std::vector<std::optional<FrettedEvent>> witness;  // one slot per source event; absent = omitted
    bool repairable = false;  // false: a preserved (locked or legacy) source, witness == written
    bool sampled = false;     // a sampled performance; only read for Finger
    style::BassSourceKind kind = style::BassSourceKind::Finger;

    bool operator==(const SourceBassEntry&) const = default;
};

// Keyed by source section id; std::less<std::string> orders byte-wise.
using SourceBassMap = std::map<std::string, SourceBassEntry>;

// One note of a source, whichever occurrence it was mapped from.
struct SourceNoteKey {
    std::string source_id;
    std::uint64_t event_index = 0;

    auto operator<=>(const SourceNoteKey&) const = default;
    bool operator==(const SourceNoteKey&) const = default;
};

using SourceNoteSet = std::set<SourceNoteKey>;

struct MappedBassNote {
    std::string source_id;
    std::uint64_t event_index = 0;  // slot in the source's witness list
    FrettedEvent event;             // in song ticks

    SourceNoteKey key() const { return {source_id, event_index}; }
    bool operator==(const MappedBassNote&) const = default;
};

struct BassGroup {
    std::vector<std::uint64_t> notes;  // ascending positions in the mapped-note list
    style::BassSourceKind kind = style::BassSourceKind::Finger;

    bool operator==(const BassGroup&) const = default;
};

struct TechniqueChange {
    std::uint64_t from_note = 0;  // last note of the preceding run
    std::uint64_t to_note = 0;    // first note of the new run

    bool operator==(const TechniqueChange&) const = default;
};

struct BassAdmissionGroups {
    std::vector<BassGroup> groups;  // in order of creation
    std::vector<TechniqueChange> changes;

    bool operator==(const BassAdmissionGroups&) const = default;
};

// A note with a pitch and a non-zero velocity.
constexpr bool is_bass_attack(const FrettedEvent& event) {
    return event.pitch.has_value() && event.velocity != 0;
}

// The entry of a source the caller knows is in the map, and the written event of a mapped note;
// a missing source or an index past its lists is a broken invariant.
const SourceBassEntry& source_entry_of(const SourceBassMap& sources, const std::string& id);
const FrettedEvent& written_event_of(const SourceBassMap& sources, const SourceNoteKey& key);

// `source_entry_of` for one mapped note after another. Notes of one source mostly come together,
// so the last entry found is tried before the map; `missing` names the broken invariant.
class SourceEntryLookup {
public:
    explicit SourceEntryLookup(const SourceBassMap& sources,
                               const char* missing = "no entry found for key")
        : sources_(sources), missing_(missing) {}

    const SourceBassEntry& operator()(const std::string& id);

private:
    const SourceBassMap& sources_;
    const char* missing_;
    const SourceBassEntry* last_ = nullptr;
    const std::string* last_id_ = nullptr;
};

// Numbers source ids in byte order, so (number, event index) pairs sort exactly as SourceNoteKeys
// do without comparing texts. Every id is added before `rank`; the ids must outlive the ranks.
class SourceIdRanks {
public:
    void add(const std::string& id);
    void rank();
    std::uint64_t of(const std::string& id) const;

private:
    std::vector<const std::string*> ids_;
};

// Every witness slot numbered, sources in key order and slots in order, so the numbers ascend as
// SourceNoteKeys do and vectors indexed by them stand in for ordered sets and maps of keys. The
// map must outlive the numbers and keep its sources and slot counts.
class SourceSlotNumbers {
public:
    explicit SourceSlotNumbers(const SourceBassMap& sources);

    std::uint64_t total() const { return total_; }
    // The slot of a key, or nothing when no source has it.
    std::optional<std::uint64_t> find(const std::string& id, std::uint64_t index);
    // The slot of a key the map holds; any other is a broken invariant.
    std::uint64_t of(const std::string& id, std::uint64_t index);
    SourceNoteKey key(std::uint64_t slot) const;

private:
    struct Source {
        const std::string* id;
        std::uint64_t slots;
        std::uint64_t first;
    };
    const Source* lookup(const std::string& id);

    std::vector<Source> sources_;
    const Source* last_ = nullptr;  // notes of one source mostly come together
    std::uint64_t total_ = 0;
};

// Every present witness note of every occurrence in song ticks, sorted stably by start.
// `canonical_labels`: the performance is the source song unchanged, so notes keep the section id
// as their source label and their chord labels as written.
std::expected<std::vector<MappedBassNote>, GenerationError> map_occurrence_source_bass(
    const SourceBassMap& sources, std::span<const sequencer::PerformanceRange> occurrences,
    bool canonical_labels);

// Splits the attacks into one-hand runs by source kind; Synth notes are in no group, and all
// Acoustic notes share one group that neither starts nor ends a run.
BassAdmissionGroups admit_bass_source_kind(std::span<const MappedBassNote> notes,
                                           const SourceBassMap& sources);

bool keeps_bass_contour(const SourceBassMap& sources, std::span<const MappedBassNote> notes,
                        std::span<const BassGroup> groups);

bool is_omittable_ornament(const SourceBassMap& sources, const SourceNoteSet& metrical,
                           const MappedBassNote& note);

// The notes that start on a beat of the meter in force, at any of their occurrences.
std::expected<SourceNoteSet, GenerationError> collect_metrical_notes(
    const sequencer::MeterClock& clock, std::span<const MappedBassNote> notes);

}  // namespace arranger
