// The jazz walking generator has not landed; the jazz walking feel reaches this seam only
// through a style whose bass feel asks for it, and reaching it is a broken invariant rather
// than a silent substitute line.
#include "arranger/bassline/line_section.hpp"
#include "support/internal_error.hpp"

namespace arranger {

std::expected<BassLine, BassLineError> compose_jazz_walking_lines(const BassLineInput&,
                                                                  const BassLineConfiguration&,
                                                                  std::uint64_t) {
    throw support::InternalError("compose_jazz_walking_lines not built yet");
}

}  // namespace arranger
