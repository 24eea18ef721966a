// The shape every oversampled drive module shares: per-sample filtering at the base rate, the
// curve at four times the rate, per-sample filtering and mixing back at the base rate. It runs
// in chunks, one step over the whole chunk at a time, so that the oversampler keeps its state in
// registers and the curve evaluations of a chunk are independent of each other and overlap.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "../fast_math.hpp"
#include "rack/filter_stage.hpp"

namespace rack::detail {

// Input samples per chunk.
inline constexpr std::size_t kChunk = 64;

// before(x) -> the value to oversample; curve(four values, index in chunk) -> shaped values;
// after(x, downsampled value) -> the output sample. x is the input with non-finite values as 0.
template <typename Before, typename Curve, typename After>
void run_oversampled(std::span<float> buffer, HalfbandOversampler& os, Before before, Curve curve, After after) {
    std::array<float, kChunk> low;
    std::array<float, 4 * kChunk> over;
    for (std::size_t start = 0; start < buffer.size(); start += kChunk) {
        const std::span<float> chunk = buffer.subspan(start, std::min(kChunk, buffer.size() - start));
        const std::size_t n = chunk.size();
        for (std::size_t i = 0; i < n; ++i) low[i] = before(std::isfinite(chunk[i]) ? chunk[i] : 0.0f, i);
        upsample_four(os, std::span(low).first(n), over);
        for (std::size_t i = 0; i < n; ++i) {
            F4 v;
            std::memcpy(&v, &over[4 * i], sizeof v);
            v = curve(v, i);
            std::memcpy(&over[4 * i], &v, sizeof v);
        }
        downsample_four(os, std::span(over).first(4 * n), low);
        for (std::size_t i = 0; i < n; ++i) chunk[i] = after(std::isfinite(chunk[i]) ? chunk[i] : 0.0f, low[i]);
    }
}

}  // namespace rack::detail
