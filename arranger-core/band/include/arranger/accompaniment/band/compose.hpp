// Band compose: the one call through which a take's chart, style and options become a finished
// band (bass, drums, guitar, keys) or one English message. It checks the style's meter, keeps a
// private registry for the style, checks a previous plan before reusing it, plans bass and
// drums on one of three roads (the section plan from the written chart, the same plan for slow
// practice, or the compatibility generator over the performed song), then hands the plan to the
// policy parts, which add played controls, the guitar and the keyboard.
//
//   auto plan = compose_band_accompaniment(chart, sequence, performance, manifest, options,
//                                          nullptr);
//   if (!plan) show(plan.error());
//
// Nothing the caller passes is changed, on success or failure.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/options.hpp"
#include "arranger/records.hpp"
#include "arranger/services.hpp"
#include "arranger/style/manifest.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"

namespace arranger {

// The options bass and drums are planned under: the request's with the guitar and the keyboard
// taken out (no configuration, no keys controls, take, lock or request, normal keys dynamics)
// and the guitar lock cleared. Everything else stays.
GenerationOptions band_options(const GenerationOptions& options);

std::expected<Accompaniment, std::string> compose_band_accompaniment(
    const sequencer::Song& chart, const sequencer::PerformanceSequence& sequence,
    const sequencer::Performance& performance, style::StyleManifest manifest,
    const GenerationOptions& options, const Accompaniment* previous);

// The previous plan a regeneration may reuse: with a rhythm capture, its ordinary form; without
// one, its normalized copy.
std::expected<Accompaniment, std::string> verify_previous_accompaniment(
    const Accompaniment& previous);

// A copy with runtime state and guitar capture dropped, the schema its captures imply, and band
// options throughout. Never fails.
Accompaniment check_previous_section_locks(const Accompaniment& previous);

// The slow-practice section plan of the sequence's sections, every one under `manifest` and
// the band options.
std::expected<Accompaniment, GenerationError> assemble_band_tracks(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
    const style::StyleManifest& manifest, const GenerationOptions& options,
    const Accompaniment* previous);

// The compatibility generator over `song`; a bass or drums lock needs a previous plan and is
// refused here.
std::expected<Accompaniment, GenerationError> generate_without_previous_plan(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    const style::StyleRegistry& registry);

std::expected<Accompaniment, GenerationError> regenerate_with_previous_plan(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    const Accompaniment& previous, const style::StyleRegistry& registry);

// Some performed section asks for a guitar: the caller goes on to capture it.
struct GuitarNeeded {
    bool operator==(const GuitarNeeded&) const = default;
};

// The planned plan (no guitar anywhere; seed locks verified when the previous plan recorded
// seeds), the guitar-needed answer, or the refusal's text.
using GuitarLockAnswer = std::variant<Accompaniment, GuitarNeeded, std::string>;

GuitarLockAnswer check_guitar_lock(const sequencer::Performance& performance,
                                   const SectionBandSettings& defaults,
                                   const SectionSettingsMap& sections,
                                   const Accompaniment* previous, Accompaniment planned);

inline constexpr std::string_view kGuitarLockWithoutSource =
    "A guitar lock requires an enabled compatible captured guitar source; it cannot silently "
    "disable the locked part.";

}  // namespace arranger
