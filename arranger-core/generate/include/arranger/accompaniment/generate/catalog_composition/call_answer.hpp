// The two seeded pickers of call-and-answer positions: `call_answer_cells` gives the drum
// answers' steps, `call_answer_steps` the catalog bass's. Both draw per group of four bars, so a
// phrase answers itself across its bars; the variant (bit 1 of the bar index) shifts the pick.
#pragma once

#include <cstdint>

#include "rhythm/humanize_hash.hpp"

namespace arranger {

inline constexpr std::uint64_t kCallSalt = rhythm::shifted_tag(rhythm::stream_tag("CALL"));
inline constexpr std::uint64_t kAnswerSalt = rhythm::shifted_tag(rhythm::stream_tag("ANSW"));

struct CallAnswer {
    std::uint8_t call = 0;
    std::uint8_t answer = 0;

    bool operator==(const CallAnswer&) const = default;
};

// Call in 3..=15, answer in 19..=31 (steps of a 32-step bar); variant 1 raises both by 2, capped.
CallAnswer call_answer_cells(std::uint64_t seed, std::uint64_t bar_group, std::uint8_t variant);

// The bass's pair from the style's lists; swapped to (answer, call) for cool_jazz unless the order
// byte is 2, and for every other style when the order byte is 0. `style` is the built-in byte.
CallAnswer call_answer_steps(std::uint8_t style, std::uint64_t seed, std::uint64_t bar_group,
                             std::uint8_t variant, std::uint8_t order);

}  // namespace arranger
