// InternalError: thrown where an internal invariant is broken. Only thread entries, the session
// worker and plug-in entry points catch it; they report its message and carry on.
#pragma once

#include <stdexcept>
#include <string>

namespace support {

class InternalError : public std::logic_error {
public:
    explicit InternalError(const std::string& invariant)
        : std::logic_error("internal error: " + invariant) {}
};

// Checks an invariant that must hold whatever the input; throws InternalError naming it.
inline void require_invariant(bool holds, const char* invariant) {
    if (!holds) throw InternalError(invariant);
}

}  // namespace support
