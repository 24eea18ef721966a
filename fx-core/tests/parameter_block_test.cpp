/*
 * Feeds random and special values through the parameter sanitiser for each node kind from code 1
 * upwards and compares the output with a simple reference rule. The catalogue rows supply the
 * ranges, and the previous values stand in for inputs that aren't finite.
 */
#include "fx/parameter_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fx/graph/descriptors.hpp"

namespace {

// The sanitiser is branch-free for speed; here every kind's rows are checked against a plain
// clamp to the row's range, with finite, out-of-range, signed-zero and non-finite inputs.
TEST(ParameterBlock, SanitiserMatchesAPlainClampForEveryKind) {
    std::mt19937_64 rng(37);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint8_t code = 1; code < fx::kNodeKindCount; ++code) {
        SCOPED_TRACE(static_cast<int>(code));
        const auto rows = fx::catalogue_rows(code);
        std::vector<double> in(rows.size()), previous(rows.size()), out(rows.size());
        for (int round = 0; round < 400; ++round) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const double span = rows[i].max - rows[i].min;
                // Extending the range by its own width on both sides puts about two thirds of
                // these draws out of range.
                std::uniform_real_distribution<double> wide(rows[i].min - span, rows[i].max + span);
                // The last two entries lie one representable step outside the range, where a wrong
                // comparison would show first.
                const double special[] = {nan, inf, -inf, 0.0, -0.0, rows[i].min, rows[i].max,
                                          std::nextafter(rows[i].max, inf), std::nextafter(rows[i].min, -inf)};
                in[i] = rng() % 3 == 0 ? special[rng() % std::size(special)] : wide(rng);
                previous[i] = wide(rng);
            }
            fx::sanitize_parameters(static_cast<fx::NodeKindCode>(code), in, previous, out);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const double lo = std::min(rows[i].min, rows[i].max), hi = std::max(rows[i].min, rows[i].max);
                // The previous value is returned as it is, even when it is out of range itself.
                const double expected = std::isfinite(in[i]) ? std::clamp(in[i], lo, hi) : previous[i];
                // Bits are compared because -0.0 == 0.0 holds, and clamping -0.0 to a range
                // starting at 0 must keep its sign.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(expected))
                    << "row " << i << " in " << in[i];
            }
        }
    }
}

}  // namespace
