// A band plan that validate_accompaniment has accepted, as one call hands it to the steps inside
// it so they do not check it again. Only checked_accompaniment makes one. It refers to the plan,
// which must outlive it and stay unchanged; a changed plan is a new plan and is checked again.
//
//   auto checked = checked_accompaniment(plan);
//   if (!checked) return std::unexpected(checked.error());
//   inner_step(*checked);   // reads checked->..., validates nothing
#pragma once

#include <expected>

#include "arranger/accompaniment/generate/plan_validation.hpp"

namespace arranger {

class ValidatedAccompaniment;

std::expected<ValidatedAccompaniment, GenerationError> checked_accompaniment(
    const Accompaniment& plan);
// A temporary would be gone before the checked plan is read.
std::expected<ValidatedAccompaniment, GenerationError> checked_accompaniment(
    const Accompaniment&& plan) = delete;

class ValidatedAccompaniment {
public:
    const Accompaniment& plan() const { return *plan_; }
    const Accompaniment* operator->() const { return plan_; }

private:
    explicit ValidatedAccompaniment(const Accompaniment& plan) : plan_(&plan) {}
    friend std::expected<ValidatedAccompaniment, GenerationError> checked_accompaniment(
        const Accompaniment& plan);

    const Accompaniment* plan_;
};

inline std::expected<ValidatedAccompaniment, GenerationError> checked_accompaniment(
    const Accompaniment& plan) {
    if (auto ok = validate_accompaniment(plan); !ok) return std::unexpected(std::move(ok.error()));
    return ValidatedAccompaniment(plan);
}

}  // namespace arranger
