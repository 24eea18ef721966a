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

// Butterflies run four at a time as 4-lane vectors. Each lane performs exactly the scalar
// butterfly's operations, so results are bit-identical to the one-at-a-time form used by the
// sliced transform.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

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

// Four adjacent butterflies of one block; with `Scaled` the results are multiplied by k as they
// are stored.
template <bool Inverse, bool Scaled = false>
inline void butterfly_lanes(float* re, float* im, std::uint64_t u, std::uint64_t l, const float* cs, const float* sn,
                            Lanes k) {
    Lanes ur = load(re + u), ui = load(im + u), lr = load(re + l), li = load(im + l);
    butterfly_split<Inverse>(ur, ui, lr, li, load(cs), load(sn));
    if constexpr (Scaled) {
        ur *= k, ui *= k, lr *= k, li *= k;
    }
    store(re + l, lr);
    store(im + l, li);
    store(re + u, ur);
    store(im + u, ui);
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

// The butterflies of half-span g and 2g on entries r + {0, 1, 2, 3} g (four adjacent columns
// each), loaded and stored once for both; c1/s1 and c2/s2 point at the twiddles of these
// columns for spans 2g and 4g. With `Scaled` every result is multiplied by k as it is stored
// (the inverse transform's 1/n after its last stage).
template <bool Inverse, bool Scaled>
[[gnu::always_inline]] inline void four_point(float* r, float* i, std::uint64_t g, const float* c1, const float* s1,
                                              const float* c2, const float* s2, Lanes k) {
    Lanes ar = load(r), ai = load(i), br = load(r + g), bi = load(i + g);
    Lanes cr = load(r + 2 * g), ci = load(i + 2 * g), dr = load(r + 3 * g), di = load(i + 3 * g);
    const Lanes w1c = load(c1), w1s = load(s1);
    butterfly_split<Inverse>(ar, ai, br, bi, w1c, w1s);
    butterfly_split<Inverse>(cr, ci, dr, di, w1c, w1s);
    butterfly_split<Inverse>(ar, ai, cr, ci, load(c2), load(s2));
    butterfly_split<Inverse>(br, bi, dr, di, load(c2 + g), load(s2 + g));
    if constexpr (Scaled) {
        ar *= k, ai *= k, br *= k, bi *= k, cr *= k, ci *= k, dr *= k, di *= k;
    }
    store(r, ar);
    store(i, ai);
    store(r + g, br);
    store(i + g, bi);
    store(r + 2 * g, cr);
    store(i + 2 * g, ci);
    store(r + 3 * g, dr);
    store(i + 3 * g, di);
}

// The stages of half-span g and 2g (g >= 4) on the blocks of 4g entries in [begin, end).
template <bool Inverse, bool Scaled = false>
void two_stages(const PreparedFft& fft, float* re, float* im, std::uint64_t g, std::uint64_t begin,
                std::uint64_t end, float scale = 1.0f) {
    const std::uint64_t n = fft.n;
    const float* c1 = fft.cos.data() + (n - 2 * g);
    const float* s1 = fft.sin.data() + (n - 2 * g);
    const float* c2 = fft.cos.data() + (n - 4 * g);
    const float* s2 = fft.sin.data() + (n - 4 * g);
    const Lanes k = broadcast(scale);
    if (g == 4) {
        // One group per block of sixteen, all with the same twiddles.
        for (std::uint64_t block = begin; block < end; block += 16) {
            four_point<Inverse, Scaled>(re + block, im + block, 4, c1, s1, c2, s2, k);
        }
        return;
    }
    for (std::uint64_t block = begin; block < end; block += 4 * g) {
#pragma GCC unroll 2
        for (std::uint64_t v = 0; v < g; v += 4) {
            four_point<Inverse, Scaled>(re + block + v, im + block + v, g, c1 + v, s1 + v, c2 + v, s2 + v, k);
        }
    }
}

// One stage of half-span g on the blocks of 2g entries in [begin, end); `Scaled` as above.
template <bool Inverse, bool Scaled = false>
void one_stage(const PreparedFft& fft, float* re, float* im, std::uint64_t g, std::uint64_t begin,
               std::uint64_t end, float scale = 1.0f) {
    const std::uint64_t n = fft.n;
    const float* cs = fft.cos.data() + (n - 2 * g);
    const float* sn = fft.sin.data() + (n - 2 * g);
    const Lanes k = broadcast(scale);
    for (std::uint64_t block = begin; block < end; block += 2 * g) {
        std::uint64_t v = 0;
        for (; v + 4 <= g; v += 4) {
            butterfly_lanes<Inverse, Scaled>(re, im, block + v, block + v + g, cs + v, sn + v, k);
        }
        for (; v < g; ++v) butterfly_scalar<Inverse>(re, im, block + v, block + v + g, cs[v], sn[v]);
    }
    if constexpr (Scaled) {
        if (g >= 4) return;  // scaled as stored
        for (std::uint64_t i = begin; i < end; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

// Stages from half-span `from` up to (not including) `to` on [begin, end), two at a time while
// both fit. When `to` is n the inverse transform's scaling rides on the last pass.
template <bool Inverse>
void stages(const PreparedFft& fft, float* re, float* im, std::uint64_t from, std::uint64_t to,
            std::uint64_t begin, std::uint64_t end) {
    const bool scales_last = Inverse && to == fft.n;
    const float scale = 1.0f / static_cast<float>(fft.n);
    std::uint64_t g = from;
    for (; g >= 4 && 4 * g <= to; g <<= 2) {
        if (scales_last && 4 * g == to) {
            two_stages<Inverse, true>(fft, re, im, g, begin, end, scale);
        } else {
            two_stages<Inverse>(fft, re, im, g, begin, end);
        }
    }
    for (; g < to; g <<= 1) {
        if (scales_last && 2 * g == to) {
            one_stage<Inverse, true>(fft, re, im, g, begin, end, scale);
        } else {
            one_stage<Inverse>(fft, re, im, g, begin, end);
        }
    }
}

// The bit-reversal permutation for n >= 16 together with the stages of half-span 1 and 2, four
// by four. Writing an index as (a, m, c) with two-bit a and c, its reverse is (rev c, rev m,
// rev a): the sixteen entries of tile m (rows a at stride n/4, four adjacent entries c each)
// become tile rev m transposed, with rows and lanes in two-bit reversed order. Loaded, row r of
// tile m holds, for each of four a, the entry that lands at c = rev r of tile rev m, so the two
// stages pair whole rows with one twiddle each before the transpose puts the entries in place.
// Tiles are swapped pairwise, so each entry moves once, by vectors.
template <bool Inverse>
struct FirstStages {
    Lanes c1, s1, c2a, s2a, c2b, s2b;

    explicit FirstStages(const PreparedFft& fft)
        : c1(broadcast(fft.cos[fft.n - 2])), s1(broadcast(fft.sin[fft.n - 2])),
          c2a(broadcast(fft.cos[fft.n - 4])), s2a(broadcast(fft.sin[fft.n - 4])),
          c2b(broadcast(fft.cos[fft.n - 3])), s2b(broadcast(fft.sin[fft.n - 3])) {}

    // Rows r = 0..3 carry c = 0, 2, 1, 3: half-span 1 pairs rows (0, 2) and (1, 3), half-span 2
    // pairs (0, 1) with v = 0 and (2, 3) with v = 1.
    void apply(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3, Lanes& i0, Lanes& i1, Lanes& i2, Lanes& i3) const {
        butterfly_split<Inverse>(r0, i0, r2, i2, c1, s1);
        butterfly_split<Inverse>(r1, i1, r3, i3, c1, s1);
        butterfly_split<Inverse>(r0, i0, r1, i1, c2a, s2a);
        butterfly_split<Inverse>(r2, i2, r3, i3, c2b, s2b);
        // Taking the rows in order 0, 2, 1, 3 puts the lanes of each column in c order, and
        // writing the columns back through the same names puts the rows in a order.
        transpose(r0, r2, r1, r3);
        transpose(i0, i2, i1, i3);
    }
};

struct Tile {
    Lanes r0, r1, r2, r3, i0, i1, i2, i3;

    static Tile load_from(const float* re, const float* im, std::uint64_t quarter) {
        return {load(re), load(re + quarter), load(re + 2 * quarter), load(re + 3 * quarter),
                load(im), load(im + quarter), load(im + 2 * quarter), load(im + 3 * quarter)};
    }
    void store_to(float* re, float* im, std::uint64_t quarter) const {
        store(re, r0);
        store(re + quarter, r1);
        store(re + 2 * quarter, r2);
        store(re + 3 * quarter, r3);
        store(im, i0);
        store(im + quarter, i1);
        store(im + 2 * quarter, i2);
        store(im + 3 * quarter, i3);
    }
    // Takes this tile's place, handing back what was there: each vector is read just before it
    // is overwritten, so only one more vector than the tile is live at a time.
    Tile exchange(float* re, float* im, std::uint64_t quarter) const {
        Tile old;
        old.r0 = load(re), store(re, r0);
        old.r1 = load(re + quarter), store(re + quarter, r1);
        old.r2 = load(re + 2 * quarter), store(re + 2 * quarter, r2);
        old.r3 = load(re + 3 * quarter), store(re + 3 * quarter, r3);
        old.i0 = load(im), store(im, i0);
        old.i1 = load(im + quarter), store(im + quarter, i1);
        old.i2 = load(im + 2 * quarter), store(im + 2 * quarter, i2);
        old.i3 = load(im + 3 * quarter), store(im + 3 * quarter, i3);
        return old;
    }
};

template <bool Inverse>
void reverse_bits_with_first_stages(const PreparedFft& fft, float* re, float* im) {
    const std::uint64_t n = fft.n;
    const std::uint64_t quarter = n / 4;
    const std::uint64_t tiles = n / 16;
    const FirstStages<Inverse> first(fft);
    std::uint64_t reversed = 0;  // m with its bits reversed, kept in step with m
    for (std::uint64_t m = 0; m < tiles; ++m) {
        if (m <= reversed) {
            Tile a = Tile::load_from(re + 4 * m, im + 4 * m, quarter);
            first.apply(a.r0, a.r1, a.r2, a.r3, a.i0, a.i1, a.i2, a.i3);
            if (m != reversed) {
                Tile b = a.exchange(re + 4 * reversed, im + 4 * reversed, quarter);
                first.apply(b.r0, b.r1, b.r2, b.r3, b.i0, b.i1, b.i2, b.i3);
                b.store_to(re + 4 * m, im + 4 * m, quarter);
            } else {
                a.store_to(re + 4 * m, im + 4 * m, quarter);
            }
        }
        // Counting in reverse: flip the highest clear bit and every bit above it.
        reversed ^= (tiles - 1) & ~(std::bit_floor(~reversed & (tiles - 1)) - 1);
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
        return;
    }
    reverse_bits_with_first_stages<Inverse>(fft, re, im);
    const std::uint64_t block = std::min(n, kCacheBlock);
    for (std::uint64_t b = 0; b < n; b += block) stages<Inverse>(fft, re, im, 4, block, b, b + block);
    stages<Inverse>(fft, re, im, block, n, 0, n);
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
