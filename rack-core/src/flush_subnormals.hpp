// Subnormal numbers flushed to zero while an object of this class lives, in the vector unit's
// control register, which is restored as it was found:
//
//   { rack::detail::FlushSubnormals flush; process(...); }
//
// The rack's filters run in float and double without flushing each state; when the input falls
// silent, their decaying states and the limit cycles of their rounding sit among subnormal
// numbers indefinitely, where every operation costs the processor a slow path many times the
// usual one, and the rack would run several times slower in silence than while it plays.
#pragma once

#include <xmmintrin.h>

namespace rack::detail {

class FlushSubnormals {
public:
    FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushSubnormals() { _mm_setcsr(saved_); }
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;      // subnormal results become zero
    static constexpr unsigned kDenormalsAreZero = 0x0040;  // subnormal operands count as zero
    unsigned saved_;
};

}  // namespace rack::detail
