// The band's guitar: each canonical source (a section the performance repeats) is planned once,
// reused under a lock, or declared silent; the sections are fitted at every boundary of the
// looping performance and stitched into one performed guitar, stored with its capture and
// re-verified on every validation of the plan.
//
//   auto captured = capture_band_guitar_sources(chart, performance, defaults, sections, controls,
//                                               previous);
//   auto plan = finish_band_guitar(performance, defaults, sections, controls, *captured, previous,
//                                  std::move(plan));
//
// capture_band_guitar_sources, finish_band_guitar, verify_captured_guitar,
// check_captured_guitar_notes and verify_guitar_performance_sources are declared with the
// cross-calls in arranger/services.hpp.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "arranger/options.hpp"
#include "arranger/records.hpp"
#include "arranger/services.hpp"

namespace arranger {

inline constexpr std::uint64_t kMaxCapturedGuitarGestures = 65536;
inline constexpr std::size_t kMaxCapturedGuitarRanges = 512;

// The section's stored guitar configuration with feel, seed, intensity and fill derived from
// its generation options; nothing when the section has no guitar.
std::optional<GuitarConfiguration> build_guitar_configuration(const SectionBandSettings& settings);

// "invalid generation options: {text}".
GenerationError capture_error_from_text(std::string_view text);

std::expected<void, GenerationError> validate_captured_guitar_sources(const GuitarCapture& capture);
std::expected<void, GenerationError> check_guitar_rest_mapping(const GuitarCapture& capture);

// The capture's sources as the source map composition reads.
BoundarySourceMap collect_guitar_source_plans(const GuitarCapture& capture);

// Installs this library's guitar checks for validate_accompaniment (arranger-generate reaches
// them through BandGuitarChecks). Every entry point that may validate a captured guitar calls it
// first; calling it again, from any thread, is harmless.
void initialize_band_guitar_checks();

}  // namespace arranger
