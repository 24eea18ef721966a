// The ids written in the style library's own tables; an invalid one is a fault of the program.
#pragma once

#include <string_view>

#include "arranger/style/style_id.hpp"
#include "support/internal_error.hpp"

namespace arranger::style {

inline StyleId constant_style_id(std::string_view text) {
    auto id = new_style_id(text);
    support::require_invariant(id.has_value(), "style ids in the constant tables must be valid");
    return *std::move(id);
}

}  // namespace arranger::style
