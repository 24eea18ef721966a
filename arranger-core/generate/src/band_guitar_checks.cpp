// The band guitar checks this library reaches through the table arranger-band installs
// explicitly (see BandGuitarChecks in arranger/services.hpp).
#include <atomic>

#include "arranger/services.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Set by arranger-band's initialize_band_guitar_checks() from whichever thread composes first;
// other threads may be validating at the same moment, hence the atomic pointer.
constinit std::atomic<const BandGuitarChecks*> installed_checks{nullptr};

const BandGuitarChecks& checks() {
    const BandGuitarChecks* table = installed_checks.load(std::memory_order_acquire);
    if (!table || !table->verify_captured_guitar || !table->check_captured_guitar_notes ||
        !table->verify_guitar_performance_sources) {
        throw support::InternalError(
            "a guitar capture needs arranger::initialize_band_guitar_checks() called first");
    }
    return *table;
}

}  // namespace

void install_band_guitar_checks(const BandGuitarChecks& table) {
    installed_checks.store(&table, std::memory_order_release);
}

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
