/*
 * Chooses a pair of positions, a call and an answer, for a group of bars. Two salted draws from
 * the same seed and bar group pick the entries independently, so the same inputs give the same
 * pair. One function shifts cells later by variant, while the other rotates through style tables
 * and may exchange the two.
 */
#include "arranger/accompaniment/generate/catalog_composition/call_answer.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "arranger/style/builtin_styles.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

std::size_t pick(double unit, std::size_t n) {
    return std::min(static_cast<std::size_t>(static_cast<double>(n) * unit), n - 1);
}

constexpr std::array<std::uint8_t, 6> kCallCells{3, 5, 7, 10, 13, 15};
constexpr std::array<std::uint8_t, 6> kAnswerCells{19, 21, 23, 26, 29, 31};
constexpr std::array<std::uint8_t, 6> kHipHopCalls{2, 4, 6, 8, 10, 14};
constexpr std::array<std::uint8_t, 5> kHipHopAnswers{18, 22, 24, 26, 30};
constexpr std::array<std::uint8_t, 3> kCalls{4, 8, 12};
constexpr std::array<std::uint8_t, 3> kAnswers{20, 24, 28};

}  // namespace

CallAnswer call_answer_cells(std::uint64_t seed, std::uint64_t bar_group, std::uint8_t variant) {
    const double c = rhythm::seeded_unit(seed, bar_group, kCallSalt);
    const double a = rhythm::seeded_unit(seed, bar_group, kAnswerSalt);
    const int raise = 2 * variant;
    // Each variant step moves both cells two places later. The caps keep the call at or below 15
    // and the answer at or below 31: call cell 13 with variant 2 would be 17 and becomes 15.
    return CallAnswer{
        static_cast<std::uint8_t>(std::min(raise + kCallCells[pick(c, kCallCells.size())], 15)),
        static_cast<std::uint8_t>(
            std::min(raise + kAnswerCells[pick(a, kAnswerCells.size())], 31))};
}

CallAnswer call_answer_steps(std::uint8_t style, std::uint64_t seed, std::uint64_t bar_group,
                             std::uint8_t variant, std::uint8_t order) {
    const bool hip_hop = style == static_cast<std::uint8_t>(BuiltinStyle::ModernHipHop);
    const std::span<const std::uint8_t> calls = hip_hop ? std::span<const std::uint8_t>(kHipHopCalls)
                                                        : std::span<const std::uint8_t>(kCalls);
    const std::span<const std::uint8_t> answers =
        hip_hop ? std::span<const std::uint8_t>(kHipHopAnswers)
                : std::span<const std::uint8_t>(kAnswers);
    const double c = rhythm::seeded_unit(seed, bar_group, kCallSalt);
    const double a = rhythm::seeded_unit(seed, bar_group, kAnswerSalt);
    // Here variant rotates the choice instead of shifting the step: entry 2 of three with variant
    // 1 wraps to entry 0.
    const std::size_t call = (pick(c, calls.size()) + variant) % calls.size();
    std::size_t answer = pick(a, answers.size()) + variant;
    if (answer >= answers.size()) answer -= answers.size();
    const CallAnswer pair{calls[call], answers[answer]};
    const bool cool_jazz = style == static_cast<std::uint8_t>(BuiltinStyle::CoolJazz);
    // Cool jazz exchanges the pair unless order is 2; other styles do so only for order 0. After
    // an exchange, the call field holds the later step.
    const bool swap = cool_jazz ? order != 2 : order == 0;
    return swap ? CallAnswer{pair.answer, pair.call} : pair;
}

}  // namespace arranger
