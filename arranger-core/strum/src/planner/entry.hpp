// What both planner entries do alike: the up-front input checks, the rests every source carries,
// and the final admission with its stored-witness verification.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/services.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger::planner {

// Song size, song model, style manifest and planner input, in that order; the validated input.
std::expected<StrumPlannerInput, GuitarPlanError> check_planning_inputs(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& input);

// One kind-0 rest per N.C. chord in chord order, then one kind-3 rest per comping Silence of
// `instructions` in their order.
std::vector<RestControlRange> source_rests(const sequencer::Song& song,
                                           std::span<const sequencer::PlaybackInstruction> instructions);

// Admits the source, stores the witness admission proves, and verifies it once more.
std::expected<CapturedGuitarSource, GuitarPlanError> admit_and_verify(CapturedGuitarSource source);

// A source under `policy` planned at `ceiling_bpm`, on the song's clock, with its setup and
// nothing planned yet; cyclic when bit 0 of `looped` is set.
CapturedGuitarSource source_shell(const sequencer::Song& song, std::uint32_t policy,
                                  float ceiling_bpm, std::uint8_t looped, GuitarSetup setup);

// assemble_guitar_source over a song already validated by the caller: the same checks after
// the song model, in the same order.
std::expected<CapturedGuitarSource, GuitarPlanError> assemble_checked_guitar_source(
    const sequencer::ValidatedSong& performed, const BoundarySourceMap& plans,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t admit);

}  // namespace arranger::planner
