// SimdLevel: which build of every pixel operation a renderer runs. Decided once, when the
// renderer is made, from the processor's features; TESSALY_RASTER_SIMD=scalar|sse41|avx2 caps it
// (tests and benchmarks use that to compare the builds).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace raster {

enum class SimdLevel : std::uint8_t { Scalar = 0, Sse41 = 1, Avx2 = 2 };

// The level a processor with these features gets: AVX2 counts only together with SSE4.1.
SimdLevel pick_simd_level(bool has_sse41, bool has_avx2);

// The widest level this processor supports.
SimdLevel cpu_simd_level();

// "scalar", "sse41" or "avx2"; anything else is no cap.
std::optional<SimdLevel> parse_simd_cap(std::string_view text);

// cpu_simd_level() lowered to the TESSALY_RASTER_SIMD cap when one is set.
SimdLevel detect_simd_level();

const char* simd_level_name(SimdLevel level);

}  // namespace raster
