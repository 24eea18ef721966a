#include "fx/convolution/partitioned_convolver.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace fx {
namespace {

void zero(std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.0f); }

using Lanes = float __attribute__((vector_size(16)));

inline Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Dot product of two arrays of `n` floats (a multiple of 16) in eight interleaved partial sums.
inline float dot(const float* a, const float* b, std::uint64_t n) {
    Lanes s0{}, s1{};
    for (std::uint64_t i = 0; i < n; i += 8) {
        s0 += load(a + i) * load(b + i);
        s1 += load(a + i + 4) * load(b + i + 4);
    }
    const Lanes s = s0 + s1;
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// dot(a + k, b, n) for k = 0..3 into out[k], each summed exactly as dot sums it. The four
// products share each load of `b`, and their sums are four independent chains, so the adds
// overlap instead of each waiting on the one before.
inline void dot_four(const float* a, const float* b, std::uint64_t n, float* out) {
    // Named sums rather than arrays, so that all eight stay in registers.
    Lanes p0{}, q0{}, p1{}, q1{}, p2{}, q2{}, p3{}, q3{};
    for (std::uint64_t i = 0; i < n; i += 8) {
        const Lanes lo = load(b + i), hi = load(b + i + 4);
        p0 += load(a + i) * lo;
        q0 += load(a + i + 4) * hi;
        p1 += load(a + i + 1) * lo;
        q1 += load(a + i + 5) * hi;
        p2 += load(a + i + 2) * lo;
        q2 += load(a + i + 6) * hi;
        p3 += load(a + i + 3) * lo;
        q3 += load(a + i + 7) * hi;
    }
    const auto total = [](Lanes p, Lanes q) {
        const Lanes s = p + q;
        return (s[0] + s[1]) + (s[2] + s[3]);
    };
    out[0] = total(p0, q0);
    out[1] = total(p1, q1);
    out[2] = total(p2, q2);
    out[3] = total(p3, q3);
}

// The head's outputs b0 + j (j < run) of a block: the time-domain first partition plus the
// tail's overlap-save output.
void head_outputs(const float* ring, const float* h, const float* tail, float* out, std::uint64_t p,
                  std::uint64_t b0, std::uint64_t run) {
    std::uint64_t j = 0;
    for (; j + 4 <= run; j += 4) {
        float d[4];
        // Output b reads the last P inputs, ring[b + 1 .. b + P], oldest first.
        dot_four(ring + b0 + j + 1, h, p, d);
        for (int k = 0; k < 4; ++k) out[j + k] = tail[b0 + j + k] + d[k];
    }
    for (; j < run; ++j) out[j] = tail[b0 + j] + dot(ring + b0 + j + 1, h, p);
}

// The spectra of the delay line, newest first, against the tail partitions, summed per bin in
// partition order into acc. Bins run in the outer loop so each bin's sums stay in registers.
void accumulate_tail(PartitionedConvolver& c) {
    const std::uint64_t p = c.partition, lines = c.delay_line.size(), count = c.tail_partitions.size();
    float* ar = c.acc_re.data();
    float* ai = c.acc_im.data();
    std::uint64_t b = 0;
    for (; b + 4 <= p + 1; b += 4) {
        Lanes re{}, im{};
        std::uint64_t line = c.delay_position;
        for (std::uint64_t k = 0; k < count; ++k) {
            const float* x = c.delay_line[line].data();
            const float* h = c.tail_partitions[k].data();
            const Lanes r = load(x + b), i = load(x + p + 1 + b), hre = load(h + b), him = load(h + p + 1 + b);
            re = re + (r * hre - i * him);
            im = im + (r * him + i * hre);
            line = line == 0 ? lines - 1 : line - 1;
        }
        std::memcpy(ar + b, &re, sizeof re);
        std::memcpy(ai + b, &im, sizeof im);
    }
    for (; b <= p; ++b) {
        float re = 0.0f, im = 0.0f;
        std::uint64_t line = c.delay_position;
        for (std::uint64_t k = 0; k < count; ++k) {
            const float* x = c.delay_line[line].data();
            const float* h = c.tail_partitions[k].data();
            re += x[b] * h[b] - x[p + 1 + b] * h[p + 1 + b];
            im += x[b] * h[p + 1 + b] + x[p + 1 + b] * h[b];
            line = line == 0 ? lines - 1 : line - 1;
        }
        ar[b] = re;
        ai[b] = im;
    }
}

// Forward transform of P samples zero-padded to 2P; keeps bins 0..P.
void transform_partition(PartitionedConvolver& c, std::span<const float> samples, std::vector<float>& spectrum) {
    const std::uint64_t p = c.partition;
    zero(c.work_re);
    zero(c.work_im);
    std::copy(samples.begin(), samples.end(), c.work_re.begin());
    fft::fft_forward(c.fft, c.work_re, c.work_im);
    spectrum.assign(2 * (p + 1), 0.0f);
    std::copy_n(c.work_re.begin(), p + 1, spectrum.begin());
    std::copy_n(c.work_im.begin(), p + 1, spectrum.begin() + static_cast<std::ptrdiff_t>(p + 1));
}

void run_tail(PartitionedConvolver& c) {
    const std::uint64_t p = c.partition, n = 2 * p;
    std::copy(c.head_ring.begin(), c.head_ring.end(), c.work_re.begin());
    zero(c.work_im);
    // The block just ended becomes the previous one.
    std::copy_n(c.head_ring.begin() + static_cast<std::ptrdiff_t>(p), p, c.head_ring.begin());
    fft::fft_forward(c.fft, c.work_re, c.work_im);
    const std::uint64_t lines = c.delay_line.size();
    float* slot = c.delay_line[c.delay_position].data();
    std::copy_n(c.work_re.begin(), p + 1, slot);
    std::copy_n(c.work_im.begin(), p + 1, slot + p + 1);
    if (c.tail_partitions.empty()) {
        zero(c.tail_output);
        c.delay_position = (c.delay_position + 1) % lines;
        return;
    }
    accumulate_tail(c);
    c.delay_position = (c.delay_position + 1) % lines;
    for (std::uint64_t b = 0; b <= p; ++b) {
        c.work_re[b] = c.acc_re[b];
        c.work_im[b] = c.acc_im[b];
    }
    for (std::uint64_t j = 1; j < p; ++j) {
        c.work_re[n - j] = c.acc_re[j];
        c.work_im[n - j] = -c.acc_im[j];
    }
    fft::fft_inverse(c.fft, c.work_re, c.work_im);
    std::copy_n(c.work_re.begin() + static_cast<std::ptrdiff_t>(p), p, c.tail_output.begin());
}

}  // namespace

std::uint64_t convolver_partition_size(std::uint64_t request) {
    return std::bit_ceil(std::clamp<std::uint64_t>(request, 16, 4096));
}

PartitionedConvolver build_partitioned_convolver(std::span<const float> impulse_response, std::uint64_t partition_request) {
    PartitionedConvolver c;
    c.partition = convolver_partition_size(partition_request);
    const std::uint64_t p = c.partition;
    c.fft = fft::new_prepared_fft(2 * p);
    c.head_ir.assign(p, 0.0f);
    c.head_ring.assign(2 * p, 0.0f);
    c.acc_re.assign(p + 1, 0.0f);
    c.acc_im.assign(p + 1, 0.0f);
    c.work_re.assign(2 * p, 0.0f);
    c.work_im.assign(2 * p, 0.0f);
    c.tail_output.assign(p, 0.0f);
    load_convolver_ir(c, impulse_response);
    return c;
}

void load_convolver_ir(PartitionedConvolver& c, std::span<const float> ir) {
    const std::uint64_t p = c.partition;
    const std::uint64_t length = ir.size();
    c.ir_length = length;
    const std::uint64_t head = std::min(p, length);
    zero(c.head_ir);
    // Stored reversed: head_ir[j] = h[P - 1 - j], matching the ring's oldest-first window.
    for (std::uint64_t i = 0; i < head; ++i) c.head_ir[p - 1 - i] = ir[i];
    const std::uint64_t rest = length - head;
    const std::uint64_t count = (rest + p - 1) / p;
    c.tail_partitions.assign(count, {});
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t begin = p * (i + 1);
        const std::uint64_t end = std::min(p * (i + 2), length);
        transform_partition(c, ir.subspan(begin, end - begin), c.tail_partitions[i]);
    }
    c.delay_line.assign(std::max<std::uint64_t>(count, 1), std::vector<float>(2 * (p + 1), 0.0f));
    reset_convolver(c);
}

void reset_convolver(PartitionedConvolver& c) {
    zero(c.head_ring);
    for (auto& spectrum : c.delay_line) zero(spectrum);
    c.delay_position = 0;
    zero(c.tail_output);
    c.block_position = 0;
}

void process_convolver_block(PartitionedConvolver& c, std::span<float> samples) {
    const std::uint64_t p = c.partition;
    const float* h = c.head_ir.data();
    float* ring = c.head_ring.data();
    float* out = samples.data();
    std::uint64_t done = 0;
    while (done < samples.size()) {
        // A run up to the end of the current block: its inputs go in first, as each output reads
        // only inputs up to its own, and then the outputs are taken four at a time.
        const std::uint64_t b0 = c.block_position;
        const std::uint64_t run = std::min<std::uint64_t>(p - b0, samples.size() - done);
        std::copy_n(out + done, run, ring + p + b0);
        head_outputs(ring, h, c.tail_output.data(), out + done, p, b0, run);
        done += run;
        c.block_position = b0 + run;
        if (c.block_position == p) {
            run_tail(c);
            c.block_position = 0;
        }
    }
}

void normalize_cabinet_ir(std::span<float> ir, std::uint32_t sample_rate) {
    if (ir.empty()) return;
    std::array<double, 257> magnitude{};
    // Four frequencies advance together in two-lane vectors held in registers: independent
    // phasor chains keep the multipliers busy, and each lane does exactly one bin's arithmetic.
    using Pair = double __attribute__((vector_size(16)));
    for (int first = 0; first <= 256; first += 4) {
        double w[4];
        for (int b = 0; b < 4; ++b) w[b] = std::min(first + b, 256) * std::numbers::pi / 256.0;
        const Pair c0 = {std::cos(w[0]), std::cos(w[1])}, c1 = {std::cos(w[2]), std::cos(w[3])};
        const Pair s0 = {std::sin(w[0]), std::sin(w[1])}, s1 = {std::sin(w[2]), std::sin(w[3])};
        Pair re0{}, re1{}, im0{}, im1{};
        Pair pr0 = {1.0, 1.0}, pr1 = {1.0, 1.0}, pi0{}, pi1{};  // phasors e^{-iwj}
        for (const float v : ir) {
            const double x = v;
            re0 += x * pr0;
            im0 += x * pi0;
            re1 += x * pr1;
            im1 += x * pi1;
            const Pair n0 = pr0 * c0 + pi0 * s0;
            const Pair n1 = pr1 * c1 + pi1 * s1;
            pi0 = pi0 * c0 - pr0 * s0;
            pi1 = pi1 * c1 - pr1 * s1;
            pr0 = n0;
            pr1 = n1;
        }
        const double mags[4] = {std::hypot(re0[0], im0[0]), std::hypot(re0[1], im0[1]), std::hypot(re1[0], im1[0]),
                                std::hypot(re1[1], im1[1])};
        for (int b = 0; b < 4 && first + b <= 256; ++b) magnitude[first + b] = mags[b];
    }
    const double peak = *std::max_element(magnitude.begin(), magnitude.end());
    constexpr double kTiny = 1.1920928955078125e-07;
    if (peak <= kTiny) return;
    const double half = std::max<double>(sample_rate, 8000.0) / 2.0;
    auto low = static_cast<long>(std::round(150.0 / half * 256.0));
    low = std::clamp(low, 1L, 254L);
    auto high = static_cast<long>(std::round(4000.0 / half * 256.0));
    high = high > low ? std::min(high, 256L) : low + 1;
    std::vector<double> band(magnitude.begin() + low, magnitude.begin() + high + 1);
    std::sort(band.begin(), band.end());
    const double median = band[band.size() / 2];
    double gain = 1.0 / std::max(median, kTiny);
    if (peak * gain > 3.5) gain = 3.5 / peak;
    const auto g = static_cast<float>(gain);
    for (float& v : ir) v *= g;
}

}  // namespace fx
