// How a fretting hand holds a six-string voicing: fingers, an optional index-finger barre, and
// whether four fingers suffice at all.
//
// Placements and barres use string numbers: the string at index i is number 6 - i (string 6 is
// the lowest-pitched one). Muted and open strings never count in the shape measures.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fret/fretted_voicing.hpp"

namespace fret {

struct FingerPlacement {
    std::uint8_t string = 0;  // 1..=6
    std::uint8_t fret = 0;    // 1..=24
    std::uint8_t finger = 0;  // 1..=4, 1 = index finger
    bool operator==(const FingerPlacement&) const = default;
};

struct Barre {
    std::uint8_t fret = 0;
    std::uint8_t high_string = 0;  // end on the lower-pitched side (larger string number)
    std::uint8_t low_string = 0;   // end on the higher-pitched side
    std::uint8_t finger = 1;
    bool operator==(const Barre&) const = default;
};

struct FrettedShape {
    std::vector<FingerPlacement> fingers;  // string number descending
    std::uint64_t fingers_used = 0;
    std::optional<Barre> barre;
    bool operator==(const FrettedShape&) const = default;
};

// Absent when the shape needs more than four fingers.
std::optional<FrettedShape> summarize_fretted_shape(const SixStrings& strings, bool allow_barre);

std::uint8_t fretted_span(const SixStrings& strings);
std::optional<std::uint8_t> lowest_fretted_fret(const SixStrings& strings);
std::uint8_t highest_fretted_fret(const SixStrings& strings);

}  // namespace fret
