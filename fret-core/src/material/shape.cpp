/*
 * Turns the fret state of six strings into a left-hand fingering: which finger stops which string,
 * whether finger 1 lies as a barre, and how many fingers are used. summarize_compact collects the
 * fretted strings, sorts them by fret, lets find_barre look for a barre on the lowest fret and
 * deals out the remaining fingers. Its result lives in fixed arrays, and expand copies that into
 * the vector-backed form that summarize_fretted_shape returns. The fret range helpers at the end
 * read the strings directly and need no fingering.
 */
#include <algorithm>

#include "material/shape_core.hpp"

namespace fret {
namespace detail {
namespace {

struct Position {
    std::uint8_t string;  // string number
    std::uint8_t fret;
};

// Stable insertion sort: at most six elements, and std::stable_sort would allocate a buffer.
template <typename T, typename Less>
void insertion_sort(T* first, std::size_t count, Less less) {
    for (std::size_t i = 1; i < count; ++i) {
        T value = first[i];
        std::size_t j = i;
        for (; j > 0 && less(value, first[j - 1]); --j) first[j] = first[j - 1];
        first[j] = value;
    }
}

// Index 0 is string 6 and index 5 is string 1, so a rising index means a falling string number.
std::uint8_t string_number(std::size_t index) { return static_cast<std::uint8_t>(6 - index); }

// The widest barre on the lowest fret, or none.
std::optional<Barre> find_barre(const SixStrings& strings, const std::array<Position, 6>& pos,
                                std::size_t count) {
    // Relies on pos being sorted by fret and on count being at least 1, so the first entry holds
    // the lowest fret.
    const std::uint8_t e = pos[0].fret;
    std::array<std::uint8_t, 6> at_e{};  // string numbers, descending thanks to the sort
    std::size_t n = 0;
    for (std::size_t k = 0; k < count && pos[k].fret == e; ++k) at_e[n++] = pos[k].string;

    std::optional<Barre> best;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const std::uint8_t high = at_e[i];
            const std::uint8_t low = at_e[j];
            const std::size_t stopped = j - i + 1;  // every string fretted at e lies in at_e
            // Two stopped strings make a barre only when at least four apart: 6 and 2 qualify, 4
            // and 1 do not.
            if (stopped == 2 && high - low <= 3) continue;
            bool crosses_open = false;
            // An open string under the barre would be stopped by it, so that pair is ruled out.
            // Muted strings and strings fretted higher do not block it.
            for (int number = low; number <= high; ++number)
                crosses_open |= strings[static_cast<std::size_t>(6 - number)].is_open();
            if (crosses_open) continue;
            if (!best || high - low > best->high_string - best->low_string)
                best = Barre{e, high, low, 1};
        }
    }
    return best;
}

}  // namespace

// Returns nullopt when the shape needs more than four fingers. For frets 1 3 3 2 1 1 from string 6
// to string 1, the barre covers 6 to 1, string 3 gets finger 2, string 5 finger 3 and string 4
// finger 4.
std::optional<CompactShape> summarize_compact(const SixStrings& strings, bool allow_barre) {
    std::array<Position, 6> pos{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < 6; ++i)
        if (strings[i].is_fretted()) pos[count++] = {string_number(i), strings[i].fret};
    CompactShape shape;
    // Nothing fretted is still a valid shape with zero fingers, not a failure.
    if (count == 0) return shape;

    // Fret first, then string number descending; find_barre needs both orders, and fingers are
    // dealt out in this sequence.
    insertion_sort(pos.data(), count, [](const Position& a, const Position& b) {
        if (a.fret != b.fret) return a.fret < b.fret;
        return a.string > b.string;
    });

    if (allow_barre) shape.barre = find_barre(strings, pos, count);

    std::uint8_t next = 1;
    std::array<std::uint8_t, 6> finger{};
    if (shape.barre) {
        for (std::size_t k = 0; k < count; ++k)
            if (pos[k].fret == shape.barre->fret && pos[k].string >= shape.barre->low_string &&
                pos[k].string <= shape.barre->high_string)
                finger[k] = 1;
        next = 2;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (finger[k] != 0) continue;
        // Tested before assigning, so finger 4 can be given out and a fifth request fails.
        if (next > 4) return std::nullopt;
        finger[k] = next++;
    }

    for (std::size_t k = 0; k < count; ++k) {
        shape.fingers[k] = {pos[k].string, pos[k].fret, finger[k]};
        shape.fingers_used = std::max(shape.fingers_used, finger[k]);
    }
    shape.count = static_cast<std::uint8_t>(count);
    // The working order was by fret, while CompactShape promises string numbers descending.
    insertion_sort(shape.fingers.data(), count, [](const FingerPlacement& a, const FingerPlacement& b) {
        return a.string > b.string;
    });
    return shape;
}

FrettedShape expand(const CompactShape& shape) {
    FrettedShape out;
    out.fingers.assign(shape.fingers.begin(), shape.fingers.begin() + shape.count);
    out.fingers_used = shape.fingers_used;
    out.barre = shape.barre;
    return out;
}

}  // namespace detail

std::optional<FrettedShape> summarize_fretted_shape(const SixStrings& strings, bool allow_barre) {
    const auto compact = detail::summarize_compact(strings, allow_barre);
    if (!compact) return std::nullopt;
    return detail::expand(*compact);
}

std::uint8_t fretted_span(const SixStrings& strings) {
    const auto low = lowest_fretted_fret(strings);
    // Zero means either no fretted string or all fretted strings on one fret.
    return low ? static_cast<std::uint8_t>(highest_fretted_fret(strings) - *low) : 0;
}

std::optional<std::uint8_t> lowest_fretted_fret(const SixStrings& strings) {
    std::optional<std::uint8_t> low;
    for (const StringFret& s : strings)
        if (s.is_fretted() && (!low || s.fret < *low)) low = s.fret;
    return low;
}

std::uint8_t highest_fretted_fret(const SixStrings& strings) {
    std::uint8_t high = 0;
    for (const StringFret& s : strings)
        if (s.is_fretted()) high = std::max(high, s.fret);
    return high;
}

}  // namespace fret
