#include "fft/prepared_fft.hpp"

#include <bit>
#include <cmath>
#include <numbers>

#include "support/internal_error.hpp"

namespace fft {
namespace {

unsigned checked_log2(std::uint64_t n) {
    if (n < 2 || !std::has_single_bit(n)) throw support::InternalError("FFT size must be a power of two >= 2");
    const auto bits = static_cast<unsigned>(std::countr_zero(n));
    if (bits > 32) throw support::InternalError("FFT size must fit the bit-reversal table");
    return bits;
}

std::uint64_t swap_count(std::uint64_t n, unsigned bits) {
    return (n - (std::uint64_t{1} << ((bits + 1) / 2))) / 2;
}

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

template <bool Inverse>
void transform(const PreparedFft& fft, std::span<float> re_span, std::span<float> im_span) {
    check_lengths(fft, re_span, im_span);
    for (const auto& p : fft.swaps) swap_pair(re_span, im_span, p);
    float* re = re_span.data();
    float* im = im_span.data();
    const std::uint64_t n = fft.n;
    for (std::uint64_t g = 1; g < n; g <<= 1) {
        const float* cs = fft.cos.data() + (n - 2 * g);
        const float* sn = fft.sin.data() + (n - 2 * g);
        for (std::uint64_t block = 0; block < n; block += 2 * g) {
            for (std::uint64_t v = 0; v < g; ++v) {
                const std::uint64_t u = block + v;
                const std::uint64_t l = u + g;
                if constexpr (Inverse) {
                    const float t_re = re[l] * cs[v] - im[l] * sn[v];
                    const float t_im = re[l] * sn[v] + im[l] * cs[v];
                    re[l] = re[u] - t_re;
                    im[l] = im[u] - t_im;
                    re[u] = re[u] + t_re;
                    im[u] = im[u] + t_im;
                } else {
                    forward_butterfly(re, im, u, l, cs[v], sn[v]);
                }
            }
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

FftTableSizes prepared_fft_table_sizes(std::uint64_t n) {
    const unsigned bits = checked_log2(n);
    return {n - 1, n - 1, swap_count(n, bits)};
}

PreparedFft new_prepared_fft(std::uint64_t n) {
    const unsigned bits = checked_log2(n);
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
    fft.swaps.reserve(swap_count(n, bits));
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t j = bit_reverse(i, bits);
        if (i < j) fft.swaps.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
    }
    support::require_invariant(fft.swaps.size() == swap_count(n, bits), "FFT swap count matches its size");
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
