// Whether the processor runs the eight-lane (AVX2) builds of the true-peak paths. Those builds
// give results identical to the four-lane baseline, so the choice only changes speed.
#pragma once

namespace fx {

inline bool cpu_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

}  // namespace fx
