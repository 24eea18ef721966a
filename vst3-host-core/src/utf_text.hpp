// UTF-8 checks and conversions the host objects and messages need at the plug-in boundary.
#pragma once

#include "support/unicode_text.hpp"

#include <string>
#include <string_view>

namespace vst3_host {

using support::append_utf8;
using support::is_valid_utf8;

// The text with every malformed byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// UTF-16 code units of the text; malformed bytes become U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace vst3_host

namespace vst3_host {
// UTF-8 of UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);
}  // namespace vst3_host
