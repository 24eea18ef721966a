#include "fft/prepared_fft.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "support/internal_error.hpp"

namespace fft {
namespace {

std::uint64_t bit_reverse(std::uint64_t i, unsigned bits) {
    std::uint64_t r = 0;
    for (unsigned b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
    return r;
}

void check_lengths(const PreparedFft& fft, std::span<float> re, std::span<float> im) {
    support::require_invariant(re.size() == fft.n && im.size() == fft.n,
                               "FFT buffers must hold exactly the prepared size");
}

inline void swap_pair(std::span<float> re, std::span<float> im, std::pair<std::uint32_t, std::uint32_t> p) {
    std::swap(re[p.first], re[p.second]);
    std::swap(im[p.first], im[p.second]);
}

// Forward butterfly: lower * (c - i s).
inline void forward_butterfly(float* re, float* im, std::uint64_t u, std::uint64_t l, float c, float s) {
    const float t_re = re[l] * c + im[l] * s;
    const float t_im = im[l] * c - re[l] * s;
    re[l] = re[u] - t_re;
    im[l] = im[u] - t_im;
    re[u] = re[u] + t_re;
    im[u] = im[u] + t_im;
}

// Four adjacent butterflies of one block as 4-lane vectors. Each lane performs exactly the
// scalar butterfly's operations, so results are bit-identical to the one-at-a-time form used by
// the sliced transform.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

template <bool Inverse>
inline void butterfly_lanes(float* re, float* im, std::uint64_t u, std::uint64_t l, const float* cs, const float* sn) {
    const Lanes c = load(cs), s = load(sn);
    const Lanes lr = load(re + l), li = load(im + l), ur = load(re + u), ui = load(im + u);
    Lanes t_re, t_im;
    if constexpr (Inverse) {
        t_re = lr * c - li * s;
        t_im = lr * s + li * c;
    } else {
        t_re = lr * c + li * s;
        t_im = li * c - lr * s;
    }
    store(re + l, ur - t_re);
    store(im + l, ui - t_im);
    store(re + u, ur + t_re);
    store(im + u, ui + t_im);
}

template <bool Inverse>
inline void butterfly_scalar(float* re, float* im, std::uint64_t u, std::uint64_t l, float c, float s) {
    if constexpr (Inverse) {
        const float t_re = re[l] * c - im[l] * s;
        const float t_im = re[l] * s + im[l] * c;
        re[l] = re[u] - t_re;
        im[l] = im[u] - t_im;
        re[u] = re[u] + t_re;
        im[u] = im[u] + t_im;
    } else {
        forward_butterfly(re, im, u, l, c, s);
    }
}

using Index = int __attribute__((vector_size(16)));

// The butterfly arithmetic on lanes already split into upper and lower halves.
template <bool Inverse>
inline void butterfly_split(Lanes& ur, Lanes& ui, Lanes& lr, Lanes& li, Lanes c, Lanes s) {
    Lanes t_re, t_im;
    if constexpr (Inverse) {
        t_re = lr * c - li * s;
        t_im = lr * s + li * c;
    } else {
        t_re = lr * c + li * s;
        t_im = li * c - lr * s;
    }
    lr = ur - t_re;
    li = ui - t_im;
    ur = ur + t_re;
    ui = ui + t_im;
}

inline Lanes broadcast(float x) { return Lanes{x, x, x, x}; }

// Transposes four rows of four lanes in place (rows become columns).
inline void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
    const Lanes ab_lo = __builtin_shuffle(a, b, Index{0, 4, 1, 5});
    const Lanes ab_hi = __builtin_shuffle(a, b, Index{2, 6, 3, 7});
    const Lanes cd_lo = __builtin_shuffle(c, d, Index{0, 4, 1, 5});
    const Lanes cd_hi = __builtin_shuffle(c, d, Index{2, 6, 3, 7});
    a = __builtin_shuffle(ab_lo, cd_lo, Index{0, 1, 4, 5});
    b = __builtin_shuffle(ab_lo, cd_lo, Index{2, 3, 6, 7});
    c = __builtin_shuffle(ab_hi, cd_hi, Index{0, 1, 4, 5});
    d = __builtin_shuffle(ab_hi, cd_hi, Index{2, 3, 6, 7});
}

// The stages of half-span 1, 2, 4 and 8 on each run of 16 entries in [begin, end), all in
// registers. Transposed, entries 4k + j sit in lane k of vector j, so the half-span 1 and 2
// butterflies pair whole vectors with one twiddle each; transposed back, the half-span 4 and 8
// butterflies pair whole vectors with a twiddle per lane.
template <bool Inverse>
void stages_of_sixteen(const PreparedFft& fft, float* re, float* im, std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t n = fft.n;
    const float* c = fft.cos.data();
    const float* s = fft.sin.data();
    const Lanes c1 = broadcast(c[n - 2]), s1 = broadcast(s[n - 2]);
    const Lanes c2a = broadcast(c[n - 4]), s2a = broadcast(s[n - 4]);
    const Lanes c2b = broadcast(c[n - 3]), s2b = broadcast(s[n - 3]);
    const Lanes c4 = load(c + n - 8), s4 = load(s + n - 8);
    const Lanes c8a = load(c + n - 16), s8a = load(s + n - 16);
    const Lanes c8b = load(c + n - 12), s8b = load(s + n - 12);
#pragma GCC unroll 2
    for (std::uint64_t i = begin; i < end; i += 16) {
        Lanes r0 = load(re + i), r1 = load(re + i + 4), r2 = load(re + i + 8), r3 = load(re + i + 12);
        Lanes i0 = load(im + i), i1 = load(im + i + 4), i2 = load(im + i + 8), i3 = load(im + i + 12);
        transpose(r0, r1, r2, r3);
        transpose(i0, i1, i2, i3);
        butterfly_split<Inverse>(r0, i0, r1, i1, c1, s1);
        butterfly_split<Inverse>(r2, i2, r3, i3, c1, s1);
        butterfly_split<Inverse>(r0, i0, r2, i2, c2a, s2a);
        butterfly_split<Inverse>(r1, i1, r3, i3, c2b, s2b);
        transpose(r0, r1, r2, r3);
        transpose(i0, i1, i2, i3);
        butterfly_split<Inverse>(r0, i0, r1, i1, c4, s4);
        butterfly_split<Inverse>(r2, i2, r3, i3, c4, s4);
        butterfly_split<Inverse>(r0, i0, r2, i2, c8a, s8a);
        butterfly_split<Inverse>(r1, i1, r3, i3, c8b, s8b);
        store(re + i, r0);
        store(re + i + 4, r1);
        store(re + i + 8, r2);
        store(re + i + 12, r3);
        store(im + i, i0);
        store(im + i + 4, i1);
        store(im + i + 8, i2);
        store(im + i + 12, i3);
    }
}

// The stages of half-span g and 2g (g >= 4) on the blocks of 4g entries in [begin, end): each
// entry is loaded and stored once for both.
template <bool Inverse>
void two_stages(const PreparedFft& fft, float* re, float* im, std::uint64_t g, std::uint64_t begin,
                std::uint64_t end) {
    const std::uint64_t n = fft.n;
    const float* c1 = fft.cos.data() + (n - 2 * g);
    const float* s1 = fft.sin.data() + (n - 2 * g);
    const float* c2 = fft.cos.data() + (n - 4 * g);
    const float* s2 = fft.sin.data() + (n - 4 * g);
    for (std::uint64_t block = begin; block < end; block += 4 * g) {
#pragma GCC unroll 2
        for (std::uint64_t v = 0; v < g; v += 4) {
            float* r = re + block + v;
            float* i = im + block + v;
            Lanes ar = load(r), ai = load(i), br = load(r + g), bi = load(i + g);
            Lanes cr = load(r + 2 * g), ci = load(i + 2 * g), dr = load(r + 3 * g), di = load(i + 3 * g);
            const Lanes w1c = load(c1 + v), w1s = load(s1 + v);
            butterfly_split<Inverse>(ar, ai, br, bi, w1c, w1s);
            butterfly_split<Inverse>(cr, ci, dr, di, w1c, w1s);
            butterfly_split<Inverse>(ar, ai, cr, ci, load(c2 + v), load(s2 + v));
            butterfly_split<Inverse>(br, bi, dr, di, load(c2 + v + g), load(s2 + v + g));
            store(r, ar);
            store(i, ai);
            store(r + g, br);
            store(i + g, bi);
            store(r + 2 * g, cr);
            store(i + 2 * g, ci);
            store(r + 3 * g, dr);
            store(i + 3 * g, di);
        }
    }
}

// One stage of half-span g on the blocks of 2g entries in [begin, end).
template <bool Inverse>
void one_stage(const PreparedFft& fft, float* re, float* im, std::uint64_t g, std::uint64_t begin,
               std::uint64_t end) {
    const std::uint64_t n = fft.n;
    const float* cs = fft.cos.data() + (n - 2 * g);
    const float* sn = fft.sin.data() + (n - 2 * g);
    for (std::uint64_t block = begin; block < end; block += 2 * g) {
        std::uint64_t v = 0;
        for (; v + 4 <= g; v += 4) butterfly_lanes<Inverse>(re, im, block + v, block + v + g, cs + v, sn + v);
        for (; v < g; ++v) butterfly_scalar<Inverse>(re, im, block + v, block + v + g, cs[v], sn[v]);
    }
}

// Stages from half-span `from` up to (not including) `to` on [begin, end), two at a time while
// both fit.
template <bool Inverse>
void stages(const PreparedFft& fft, float* re, float* im, std::uint64_t from, std::uint64_t to,
            std::uint64_t begin, std::uint64_t end) {
    std::uint64_t g = from;
    for (; g >= 4 && 4 * g <= to; g <<= 2) two_stages<Inverse>(fft, re, im, g, begin, end);
    for (; g < to; g <<= 1) one_stage<Inverse>(fft, re, im, g, begin, end);
}

// The bit-reversal permutation for n >= 16, four by four. Writing an index as (a, m, c) with
// two-bit a and c, its reverse is (rev c, rev m, rev a): the sixteen entries of tile m (rows a
// at stride n/4, four adjacent entries c each) become tile rev m transposed, with rows and lanes
// in two-bit reversed order. Tiles are swapped pairwise, so each entry moves once, by vectors.
inline void reverse_tile(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3) {
    // Taking the rows in order 0, 2, 1, 3 puts the lanes of each column in reversed order, and
    // writing the columns back through the same names puts them in reversed order too.
    transpose(r0, r2, r1, r3);
}

void reverse_bits_by_tiles(float* data, std::uint64_t n) {
    const std::uint64_t quarter = n / 4;
    const std::uint64_t tiles = n / 16;
    std::uint64_t reversed = 0;  // m with its bits reversed, kept in step with m
    for (std::uint64_t m = 0; m < tiles; ++m) {
        if (m <= reversed) {
            float* a = data + 4 * m;
            float* b = data + 4 * reversed;
            Lanes a0 = load(a), a1 = load(a + quarter), a2 = load(a + 2 * quarter), a3 = load(a + 3 * quarter);
            Lanes b0 = load(b), b1 = load(b + quarter), b2 = load(b + 2 * quarter), b3 = load(b + 3 * quarter);
            reverse_tile(a0, a1, a2, a3);
            reverse_tile(b0, b1, b2, b3);
            store(b, a0);
            store(b + quarter, a1);
            store(b + 2 * quarter, a2);
            store(b + 3 * quarter, a3);
            store(a, b0);
            store(a + quarter, b1);
            store(a + 2 * quarter, b2);
            store(a + 3 * quarter, b3);
        }
        std::uint64_t bit = tiles / 2;
        while (bit != 0 && (reversed & bit) != 0) {
            reversed ^= bit;
            bit >>= 1;
        }
        reversed |= bit;
    }
}

// Entries per block whose early stages all run before the next block is touched: its real and
// imaginary parts and their twiddles stay in the first-level cache.
constexpr std::uint64_t kCacheBlock = 1024;

// Any order of butterflies in which each entry meets its stages in turn gives the numbers of the
// stage-by-stage form, since every butterfly's arithmetic is the same.
template <bool Inverse>
void transform(const PreparedFft& fft, std::span<float> re_span, std::span<float> im_span) {
    check_lengths(fft, re_span, im_span);
    float* re = re_span.data();
    float* im = im_span.data();
    const std::uint64_t n = fft.n;
    if (n < 16) {
        for (const auto& p : fft.swaps) swap_pair(re_span, im_span, p);
        stages<Inverse>(fft, re, im, 1, n, 0, n);
    } else {
        reverse_bits_by_tiles(re, n);
        reverse_bits_by_tiles(im, n);
        const std::uint64_t block = std::min(n, kCacheBlock);
        for (std::uint64_t b = 0; b < n; b += block) {
            stages_of_sixteen<Inverse>(fft, re, im, b, b + block);
            stages<Inverse>(fft, re, im, 16, block, b, b + block);
        }
        stages<Inverse>(fft, re, im, block, n, 0, n);
    }
    if constexpr (Inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

}  // namespace

PreparedFft new_prepared_fft(std::uint64_t n) {
    const FftTableSizes sizes = prepared_fft_table_sizes(n);  // checks n
    const auto bits = static_cast<unsigned>(std::countr_zero(n));
    PreparedFft fft;
    fft.n = n;
    fft.cos.resize(n - 1);
    fft.sin.resize(n - 1);
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    const float size = static_cast<float>(n);
    for (std::uint64_t i = 0; i < n / 2; ++i) {
        const float angle = static_cast<float>(i) * two_pi / size;
        fft.cos[i] = std::cos(angle);
        fft.sin[i] = std::sin(angle);
    }
    // Each smaller span reuses every second twiddle of the span above it.
    for (std::uint64_t g = n / 4, stride = 2; g >= 1; g /= 2, stride *= 2) {
        for (std::uint64_t v = 0; v < g; ++v) {
            fft.cos[n - 2 * g + v] = fft.cos[v * stride];
            fft.sin[n - 2 * g + v] = fft.sin[v * stride];
        }
    }
    fft.swaps.reserve(sizes.swap_pairs);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t j = bit_reverse(i, bits);
        if (i < j) fft.swaps.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
    }
    support::require_invariant(fft.swaps.size() == sizes.swap_pairs, "FFT swap count matches its size");
    return fft;
}

void fft_forward(const PreparedFft& fft, std::span<float> re, std::span<float> im) {
    transform<false>(fft, re, im);
}

void fft_inverse(const PreparedFft& fft, std::span<float> re, std::span<float> im) {
    transform<true>(fft, re, im);
}

bool fft_forward_slice(const PreparedFft& fft, std::span<float> re, std::span<float> im, FftCursor& cursor,
                       std::uint64_t budget) {
    check_lengths(fft, re, im);
    const std::uint64_t n = fft.n;
    const std::uint64_t total_swaps = fft.swaps.size();
    const std::uint64_t limit = budget > total_swaps ? total_swaps
                                                     : std::min(total_swaps, cursor.swap_position + budget);
    std::uint64_t p = cursor.swap_position;
    for (; p < limit; ++p) swap_pair(re, im, fft.swaps[p]);
    budget -= p - cursor.swap_position;
    cursor.swap_position = p;
    cursor.half_span = std::max<std::uint64_t>(cursor.half_span, 1);
    if (budget == 0 || cursor.half_span >= n) return cursor.half_span == n;

    std::uint64_t g = cursor.half_span;
    std::uint64_t o = cursor.butterfly;
    while (budget > 0 && g < n) {
        const std::uint64_t v = o & (g - 1);
        const std::uint64_t u = 2 * o - v;
        forward_butterfly(re.data(), im.data(), u, u + g, fft.cos[n - 2 * g + v], fft.sin[n - 2 * g + v]);
        --budget;
        if (++o == n / 2) {
            o = 0;
            g <<= 1;
        }
    }
    cursor.half_span = g;
    cursor.butterfly = o;
    return g == n;
}

}  // namespace fft
