# Writes a C++ source defining `std::span<const std::uint8_t> tessaly::<FUNCTION>()` over the
# bytes of INPUT, so the program carries its images without reading files at run time.
#   cmake -DINPUT=icon.png -DOUTPUT=icon.cpp -DFUNCTION=app_icon_png -P embed-bytes.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT} by embed-bytes.cmake; do not edit.
#include <cstdint>
#include <span>

namespace tessaly {
namespace {
const std::uint8_t kBytes[${size}] = {
    ${bytes}
};
}  // namespace

std::span<const std::uint8_t> ${FUNCTION}() { return kBytes; }

}  // namespace tessaly
")
