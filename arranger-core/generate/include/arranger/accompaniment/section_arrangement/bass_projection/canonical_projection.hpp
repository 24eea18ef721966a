// Canonical bass projection: turns what the group oracle learnt into one new witness for every
// source at once. One register offset per linked-copy cluster (chosen through the register
// graph), new pitches and shorter lengths for repairable notes, and the asked-for weak ornaments
// omitted; the result says whether the witness changed and still keeps the written contour.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/group_oracle.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"
#include "sequencer/song.hpp"

namespace arranger {

using WitnessProposals = std::map<SourceNoteKey, std::vector<WitnessProposal>>;

// A note whose cluster must take one offset, whatever else is proposed.
struct ForcedRegister {
    SourceNoteKey note;
    std::int16_t offset = 0;
};

struct ProjectionRequest {
    std::span<const MappedBassNote> notes;
    std::span<const BassGroup> groups;
    const WitnessProposals* proposals = nullptr;
    const SourceNoteSet* omitted = nullptr;
    std::uint64_t failure_position = 0;
    bool free_register = false;  // false: every cluster keeps its current witness pitches
    std::optional<ForcedRegister> forced;
};

// True when the witness changed and keeps the contour. The map may be partly rewritten on a
// failure; the caller restores it.
std::expected<bool, GenerationError> project_canonical_bass(const sequencer::Song& song,
                                                            SourceBassMap& sources,
                                                            const ProjectionRequest& request);

}  // namespace arranger
