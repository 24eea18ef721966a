// The policy parts: the last stage of band compose. Over one bass-and-drums plan it applies the
// performance's played bass and drum instructions, adds the guitar (taken over under a lock, or
// captured and finished) and then the keyboard. Each stage returns a new plan or ends the build
// with a message for the user; nothing is retried.
//
//   auto finished = build_policy_parts(chart, sequence, defaults, {}, nullptr, std::move(plan));
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "arranger/options.hpp"
#include "arranger/records.hpp"
#include "arranger/services.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

inline constexpr std::uint16_t kPlayedControlPreparationMs = 32;

inline constexpr std::string_view kBassTechniqueTransition =
    "Played bass instructions across finger/pick source changes need an admitted technique "
    "transition; the existing arrangement is retained.";
inline constexpr std::string_view kGuitarNeedsSection =
    "Guitar requires an explicit reusable source section; add a section before enabling it.";

// The hand limits every section's bass agrees on: the first met, an acoustic section's in place
// of a different earlier one. Synth sections have no hand and never conflict; a change between
// alternate picking and fingers is refused with kBassTechniqueTransition.
std::expected<std::optional<HandLimits>, std::string> agree_bass_hand_limits(
    std::span<const Accompaniment> section_plans, const PlayerBassLimits& player);

// The limits the played controls run under: the agreed hand, the default kit bounds when some
// section's drums sit on a kit (or carry no timbre), the performance tempo and 32 ms.
std::expected<RhythmControlLimits, std::string> played_control_limits(
    std::span<const Accompaniment> section_plans, bool bass_instructions, bool drum_instructions,
    float performance_tempo);

std::expected<Accompaniment, std::string> build_policy_parts(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan);

// The keyboard over a chart the caller has validated.
std::expected<Accompaniment, std::string> generate_keyboard_stage(
    const sequencer::ValidatedSong& song, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan);

}  // namespace arranger
