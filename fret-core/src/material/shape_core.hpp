// Allocation-free form of the shape summary, for the voicing search's inner loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "fret/shape.hpp"

namespace fret::detail {

struct CompactShape {
    std::array<FingerPlacement, 6> fingers{};  // string number descending
    std::uint8_t count = 0;
    std::uint8_t fingers_used = 0;
    std::optional<Barre> barre;
};

std::optional<CompactShape> summarize_compact(const SixStrings& strings, bool allow_barre);
FrettedShape expand(const CompactShape& shape);

}  // namespace fret::detail
