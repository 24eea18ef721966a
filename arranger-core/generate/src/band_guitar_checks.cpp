// The band guitar checks this library reaches through the table arranger-band installs (see
// BandGuitarChecks in arranger/services.hpp).
#include "arranger/services.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Written once, before main, by arranger-band's installer; read-only afterwards.
constinit BandGuitarChecks installed_checks{};

const BandGuitarChecks& checks() {
    if (!installed_checks.verify_captured_guitar || !installed_checks.check_captured_guitar_notes ||
        !installed_checks.verify_guitar_performance_sources) {
        throw support::InternalError("a guitar capture needs arranger-band linked into the program");
    }
    return installed_checks;
}

}  // namespace

void install_band_guitar_checks(const BandGuitarChecks& table) { installed_checks = table; }

std::expected<void, GenerationError> verify_captured_guitar(const GuitarCapture& capture,
                                                            const Accompaniment& plan) {
    return checks().verify_captured_guitar(capture, plan);
}

std::expected<void, GenerationError> verify_guitar_performance_sources(
    const GuitarCapture& capture, const sequencer::Song& performed) {
    return checks().verify_guitar_performance_sources(capture, performed);
}

bool check_captured_guitar_notes(const std::optional<GuitarCapture>& capture) {
    if (!capture) return true;
    return checks().check_captured_guitar_notes(*capture);
}

}  // namespace arranger
