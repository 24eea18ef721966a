// Cross-calls whose owners have not landed. Each is reached only with a guitar capture, a
// chart-pulse capture or a rhythm capture in hand; none of those exists before
// its owner does, so reaching one of these is a broken invariant, never a fake success.
#include "arranger/services.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

[[noreturn]] void not_built(const char* name) {
    throw support::InternalError(std::string(name) + " not built yet");
}

}  // namespace

std::expected<CapturedGuitarSources, std::string> capture_band_guitar_sources(
    const sequencer::Song&, const sequencer::Performance&, const SectionBandSettings&,
    const SectionSettingsMap&, bool, const Accompaniment*) {
    not_built("capture_band_guitar_sources");
}

std::expected<Accompaniment, std::string> finish_band_guitar(
    const sequencer::Performance&, const SectionBandSettings&, const SectionSettingsMap&, bool,
    const CapturedGuitarSources&, const Accompaniment*, Accompaniment) {
    not_built("finish_band_guitar");
}

std::expected<void, GenerationError> verify_captured_guitar(const GuitarCapture&,
                                                            const Accompaniment&) {
    not_built("verify_captured_guitar");
}

std::expected<void, GuitarPlanError> admit_source_boundaries(
    BoundarySourceMap&, std::span<const sequencer::PerformanceRange>, std::uint64_t, bool,
    const std::set<std::string>&) {
    not_built("admit_source_boundaries");
}

std::expected<CapturedGuitarSource, GuitarPlanError> assemble_guitar_source(
    const sequencer::Song&, const BoundarySourceMap&, std::span<const sequencer::PerformanceRange>,
    std::uint8_t) {
    not_built("assemble_guitar_source");
}

std::expected<CapturedGuitarSource, GuitarPlanError> compose_controlled_entries(
    const sequencer::Song&, const BoundarySourceMap&, std::span<const sequencer::PerformanceRange>,
    std::uint8_t, bool) {
    not_built("compose_controlled_entries");
}

}  // namespace arranger
