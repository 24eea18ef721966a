#include "fft/prepared_fft.hpp"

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

// Stages of half-span 1 and 2 (n >= 8), four butterflies per step: the halves of each group
// of eight entries are separated by shuffles, transformed lane-wise and put back.
template <bool Inverse, int HalfSpan>
void early_stage(const PreparedFft& fft, float* re, float* im) {
    const std::uint64_t n = fft.n;
    const float* cs = fft.cos.data() + (n - 2 * HalfSpan);
    const float* sn = fft.sin.data() + (n - 2 * HalfSpan);
    const Lanes c = HalfSpan == 1 ? Lanes{cs[0], cs[0], cs[0], cs[0]} : Lanes{cs[0], cs[1], cs[0], cs[1]};
    const Lanes s = HalfSpan == 1 ? Lanes{sn[0], sn[0], sn[0], sn[0]} : Lanes{sn[0], sn[1], sn[0], sn[1]};
    for (std::uint64_t i = 0; i < n; i += 8) {
        const Lanes r0 = load(re + i), r1 = load(re + i + 4), i0 = load(im + i), i1 = load(im + i + 4);
        Lanes ur, lr, ui, li;
        if constexpr (HalfSpan == 1) {
            ur = __builtin_shuffle(r0, r1, Index{0, 2, 4, 6});
            lr = __builtin_shuffle(r0, r1, Index{1, 3, 5, 7});
            ui = __builtin_shuffle(i0, i1, Index{0, 2, 4, 6});
            li = __builtin_shuffle(i0, i1, Index{1, 3, 5, 7});
        } else {
            ur = __builtin_shuffle(r0, r1, Index{0, 1, 4, 5});
            lr = __builtin_shuffle(r0, r1, Index{2, 3, 6, 7});
            ui = __builtin_shuffle(i0, i1, Index{0, 1, 4, 5});
            li = __builtin_shuffle(i0, i1, Index{2, 3, 6, 7});
        }
        butterfly_split<Inverse>(ur, ui, lr, li, c, s);
        if constexpr (HalfSpan == 1) {
            store(re + i, __builtin_shuffle(ur, lr, Index{0, 4, 1, 5}));
            store(re + i + 4, __builtin_shuffle(ur, lr, Index{2, 6, 3, 7}));
            store(im + i, __builtin_shuffle(ui, li, Index{0, 4, 1, 5}));
            store(im + i + 4, __builtin_shuffle(ui, li, Index{2, 6, 3, 7}));
        } else {
            store(re + i, __builtin_shuffle(ur, lr, Index{0, 1, 4, 5}));
            store(re + i + 4, __builtin_shuffle(ur, lr, Index{2, 3, 6, 7}));
            store(im + i, __builtin_shuffle(ui, li, Index{0, 1, 4, 5}));
            store(im + i + 4, __builtin_shuffle(ui, li, Index{2, 3, 6, 7}));
        }
    }
}

template <bool Inverse>
void first_stages(const PreparedFft& fft, float* re, float* im) {
    early_stage<Inverse, 1>(fft, re, im);
    early_stage<Inverse, 2>(fft, re, im);
}

template <bool Inverse>
void transform(const PreparedFft& fft, std::span<float> re_span, std::span<float> im_span) {
    check_lengths(fft, re_span, im_span);
    for (const auto& p : fft.swaps) swap_pair(re_span, im_span, p);
    float* re = re_span.data();
    float* im = im_span.data();
    const std::uint64_t n = fft.n;
    std::uint64_t first = 1;
    if (n >= 8) {
        first_stages<Inverse>(fft, re, im);
        first = 4;
    }
    std::uint64_t g = first;
    // Two stages at a time (half-spans g and 2g) while both can run four lanes wide: each entry
    // is loaded and stored once per pair. The butterflies and their order per entry are those
    // of the one-stage loop, so the numbers do not change.
    for (; g >= 4 && 4 * g <= n; g <<= 2) {
        const float* c1 = fft.cos.data() + (n - 2 * g);
        const float* s1 = fft.sin.data() + (n - 2 * g);
        const float* c2 = fft.cos.data() + (n - 4 * g);
        const float* s2 = fft.sin.data() + (n - 4 * g);
        for (std::uint64_t block = 0; block < n; block += 4 * g) {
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
    for (; g < n; g <<= 1) {
        const float* cs = fft.cos.data() + (n - 2 * g);
        const float* sn = fft.sin.data() + (n - 2 * g);
        for (std::uint64_t block = 0; block < n; block += 2 * g) {
            std::uint64_t v = 0;
            for (; v + 4 <= g; v += 4) butterfly_lanes<Inverse>(re, im, block + v, block + v + g, cs + v, sn + v);
            for (; v < g; ++v) butterfly_scalar<Inverse>(re, im, block + v, block + v + g, cs[v], sn[v]);
        }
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
