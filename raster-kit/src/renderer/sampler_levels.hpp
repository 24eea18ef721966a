// The span sampler's builds beyond the baseline, each in its own translation unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/renderer/frame_input.hpp"

namespace raster {

// What a bilinear run reads of an entry, as plain values: the AVX2 unit sees no library type, so
// no inline library code is built there with AVX2 for baseline callers to pick up.
struct SpanTexture {
    const std::uint32_t* texels;
    std::int32_t width, height;
    float width_f, height_f;
    TextureWrapMode wrap_mode;
    bool grey;  // every texel has four equal bytes
};

// A bilinear run with AVX2 (the entry's filter is linear, its texel count below 2^31).
void sample_bilinear_span_avx2(const SpanTexture& e, float& u, float& v, float du, float dv, std::uint32_t* out,
                               std::size_t n);

// One row of a planned run (SampleColumns): the two texel rows it reads, their weights, and the
// planned columns as plain arrays padded to whole steps of eight.
struct RowTaps {
    const std::uint32_t* row0;
    const std::uint32_t* row1;
    float fraction;  // weight of row1
    float rest;      // 1 - fraction
    bool grey;
};

struct ColumnTaps {
    const std::int32_t* first;
    const std::int32_t* second;
    const float* fraction;
    const float* rest;
    const std::int32_t* keep;
    std::size_t n;
    bool consecutive;  // as SampleColumns::consecutive
};

// A planned row with AVX2; out has room for n rounded up to a multiple of eight.
void sample_row_avx2(const RowTaps& row, const ColumnTaps& columns, std::uint32_t* out);

}  // namespace raster
