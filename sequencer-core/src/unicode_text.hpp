// Unicode-aware helpers for the text rules of songs and sequences: trimming White_Space code
// points at both ends and counting Unicode scalar values. Bytes that are not valid UTF-8 count
// as one non-space character each, so a malformed text is never trimmed into something else.
#pragma once

#include <cstddef>
#include <string_view>

namespace sequencer::text {

std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
std::size_t count_scalar_values(std::string_view text);

}  // namespace sequencer::text
