// Checks shared by the fuzz targets: a broken property aborts, which libFuzzer reports as a crash
// with the input that caused it.
#pragma once

#include <cstdlib>
#include <string>

#include "support/unicode_text.hpp"

namespace fuzz_checks {

inline void require(bool holds) {
    if (!holds) std::abort();
}

// A reader's failure is a non-empty, well-formed UTF-8 text of bounded size.
inline void require_error_text(const std::string& message) {
    require(!message.empty() && message.size() < 4096 && support::is_valid_utf8(message));
}

}  // namespace fuzz_checks
