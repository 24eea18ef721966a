/*
 * Settles which SIMD level to use: the processor's features are reduced to one of three levels,
 * and an environment variable can then lower that level but not raise it.
 */
#include "raster/color/simd_level.hpp"

#include <algorithm>
#include <cstdlib>

namespace raster {

SimdLevel pick_simd_level(bool has_sse41, bool has_avx2) {
    // AVX2 counts only together with SSE4.1; has_avx2 alone falls through to Scalar.
    if (has_sse41 && has_avx2) return SimdLevel::Avx2;
    if (has_sse41) return SimdLevel::Sse41;
    return SimdLevel::Scalar;
}

SimdLevel cpu_simd_level() {
    __builtin_cpu_init();
    return pick_simd_level(__builtin_cpu_supports("sse4.1") != 0,
                           __builtin_cpu_supports("avx2") != 0);
}

std::optional<SimdLevel> parse_simd_cap(std::string_view text) {
    if (text == "scalar") return SimdLevel::Scalar;
    if (text == "sse41") return SimdLevel::Sse41;
    if (text == "avx2") return SimdLevel::Avx2;
    return std::nullopt;
}

SimdLevel detect_simd_level() {
    const SimdLevel cpu = cpu_simd_level();
    const char* cap_text = std::getenv("TESSALY_RASTER_SIMD");
    if (cap_text == nullptr) return cpu;
    const std::optional<SimdLevel> cap = parse_simd_cap(cap_text);
    // Needs enumerators that rise with capability: a cap of avx2 on an SSE4.1 processor stays
    // Sse41. Unrecognised text means no cap.
    return cap ? std::min(cpu, *cap) : cpu;
}

const char* simd_level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: return "avx2";
        case SimdLevel::Sse41: return "sse41";
        case SimdLevel::Scalar: break;
    }
    return "scalar";
}

}  // namespace raster
