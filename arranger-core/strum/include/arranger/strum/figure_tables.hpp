// The two static tables the phrasing figures draw their cells from, keyed by phrasing
// vocabulary, variant and form. Both lookups are total: a vocabulary without a row of its own
// takes the shared row.
//
//   auto cells = pair_figure_cells(vocabulary, 1, 1);  // variant 1, short form
#pragma once

#include <cstdint>
#include <span>

namespace arranger {

struct PairFigureCell {
    std::uint8_t slot = 0;  // beat x 4 + sixteenth
    std::uint8_t code = 0;  // 0..=6

    bool operator==(const PairFigureCell&) const = default;
};

struct TripleFigureCell {
    std::uint8_t slot = 0;
    std::uint8_t code = 0;  // 0..=4
    std::uint8_t third = 0;

    bool operator==(const TripleFigureCell&) const = default;
};

// variant: 1 is variant 1, anything else variant 2; form: non-zero short, 0 long.
std::span<const PairFigureCell> pair_figure_cells(std::uint8_t vocabulary, std::uint8_t variant,
                                                  std::uint8_t form);
std::span<const TripleFigureCell> triple_figure_cells(std::uint8_t vocabulary,
                                                      std::uint8_t variant, std::uint8_t form);

}  // namespace arranger
