// Walks over a band plan's sections: the chart-source clock of every section with band
// settings, the plan of each section's first occurrence, and the legacy profile manifests.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "arranger/records.hpp"
#include "arranger/services.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

// For every section with band settings, in key order, the clock its chart source is performed
// on. Stops at the first failure: a missing section, a section song that cannot be built, or
// settings without a chart pulse policy ("performed chart source is missing its explicit pulse
// policy").
std::expected<std::vector<std::pair<std::string, CapturedSourceClock>>, GenerationError>
prepare_motif_section_source(const sequencer::Song& song, const SectionSettingsMap& section_settings);
// The same over a chart the caller has validated.
std::expected<std::vector<std::pair<std::string, CapturedSourceClock>>, GenerationError>
prepare_motif_section_source(const sequencer::ValidatedSong& song,
                             const SectionSettingsMap& section_settings);

struct SegmentsExhausted {};
struct SegmentFailed {};
using SectionSegmentStep = std::variant<Accompaniment, SegmentsExhausted, SegmentFailed>;

// The plan of the next section not yet in `seen`, taken at its first occurrence from `cursor`
// on. A section is marked seen before its plan is extracted; on failure the display text is
// left in `error`.
SectionSegmentStep extract_next_section_segment(std::size_t& cursor, std::set<std::string>& seen,
                                                const Accompaniment& plan,
                                                std::optional<std::string>& error);

// One plan per section, in order of first occurrence, or the display text of the first
// extraction error (and no plans).
std::expected<std::vector<Accompaniment>, std::string> split_plan_by_occurrence(
    const Accompaniment& plan);

// One manifest per row, in row order.
std::vector<style::StyleManifest> build_legacy_profile_manifests(
    std::span<const style::LegacyEngineRow> rows);

}  // namespace arranger
