// validate_accompaniment: the one consistency check of a band plan. Every generator runs it on
// its result, and band compose, the lock checks and the player engine run it before they reuse
// a plan. It reads the plan only and reports the first failure; nothing is ever repaired.
//
//   if (auto ok = validate_accompaniment(plan); !ok) return std::unexpected(ok.error());
//
// The order of the checks: the keyboard part (presence, structure, instructions, occurrences,
// membership, projection), then the plan (schema, tempo, practice ceiling, guitar, clock,
// options, captures, seeds, revisions, style, events) and last the section mapping.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"

namespace arranger {

// The schema each capture requires (a keyboard part keeps it as its base version).
inline constexpr std::uint32_t kChartPulseSchemaVersion = 6;
inline constexpr std::uint32_t kRhythmSchemaVersion = 5;
inline constexpr std::uint32_t kSectionBasedSchemaVersion = 4;  // sampled seeds or slow practice

std::expected<void, GenerationError> validate_accompaniment(const Accompaniment& plan);

// The keyboard checks alone (presence, then structure, instructions, occurrences, membership
// and projection when there is a keyboard part).
std::expected<void, GenerationError> validate_keyboard_plan(const Accompaniment& plan);

// Slow practice in the plan's options or in any section's options.
bool any_section_flag_set(const Accompaniment& plan);

// Exactly one of the two present, or their texts differ byte-wise.
bool style_ids_differ(const std::optional<std::string>& style_id,
                      const std::optional<style::StyleManifest>& manifest);

// Exactly one present, or some field differs (a NaN never equals anything).
bool timbres_differ(const std::optional<style::StyleTimbre>& a,
                    const std::optional<style::StyleTimbre>& b);

// A keyboard section part that no keyboard occurrence plays; false without a keyboard part.
bool any_unreferenced_keyboard_source(const Accompaniment& plan);

// Some section's style (that resolves) has a maximum tempo below the plan's tempo.
bool section_ceiling_below_tempo(const Accompaniment& plan);

}  // namespace arranger
