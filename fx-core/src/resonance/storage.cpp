// The resonance suppressor's storage figure, apart from the engine so that graph planning needs
// only the transform's table sizes.
#include "fft/prepared_fft.hpp"
#include "fx/resonance/analyzer.hpp"
#include "fx/resonance/suppressor.hpp"

namespace fx {

StorageSize resonance_storage(const ResonancePlan& plan) {
    const std::uint64_t n = plan.size;
    const auto tables = fft::prepared_fft_table_sizes(n);
    const std::uint64_t transform = 4 * (tables.cosine_entries + tables.sine_entries) + 8 * tables.swap_pairs;
    const std::uint64_t bytes = transform + 2 * n * 8 + n * 4 + 2 * n * 4 + (n / 2 + 1) * 8 + (n / 2 + 2) * 8 + sizeof(ResonanceSuppressor);
    // The three transform tables, ring, window, two inputs, spectrum, prefix and the record.
    return {bytes, 10};
}

}  // namespace fx
