// PNG images: the first byte chooses the reader (a print's full image, a print's first rows, or
// the product mark) and, for rows, how many. A decoded image keeps within its limits and its
// buffer holds exactly its rows.
#include <cstdint>
#include <span>

#include "dravo/images/png_decode.hpp"
#include "fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::span<const std::uint8_t> png(data + 2, size - 2);
    const dravo::PngLimits print_limits;
    const dravo::PngLimits mark_limits{512, 512 * 512, print_limits.memory};
    std::optional<dravo::DecodedPng> out;
    const dravo::PngLimits* limits = &print_limits;
    switch (data[0] % 3) {
        case 0: out = dravo::decode_png(png, dravo::PngTransform::Expand, print_limits); break;
        case 1: out = dravo::decode_png(png, dravo::PngTransform::Expand, print_limits, std::uint32_t{data[1]}); break;
        default:
            out = dravo::decode_png(png, dravo::PngTransform::None, mark_limits);
            limits = &mark_limits;
            break;
    }
    if (!out) return 0;
    fuzz_checks::require(out->channels == 3 || out->channels == 4);
    fuzz_checks::require(out->width >= 1 && out->width <= limits->max_side);
    fuzz_checks::require(out->height >= 1 && out->height <= limits->max_side);
    fuzz_checks::require(std::uint64_t{out->width} * out->height <= limits->max_texels);
    fuzz_checks::require(out->pixels.size() == std::size_t{out->width} * out->height * out->channels);
    if (data[0] % 3 == 1) fuzz_checks::require(out->height == data[1]);
    return 0;
}
