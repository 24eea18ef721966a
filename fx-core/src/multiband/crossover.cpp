/*
 * Builds, tunes and clears a crossover made of two equally tuned filter sections; retuning
 * computes the first design and copies it to the second.
 */
#include "fx/multiband/crossover.hpp"

namespace fx {
namespace {
// 1 / sqrt(2): each section is 3 dB down at the crossover frequency, so two in series are 6 dB
// down, as Linkwitz-Riley requires.
constexpr double kButterworthQ = 0.7071067811865476;
}

LinkwitzRileyCrossover new_crossover(float sample_rate) {
    LinkwitzRileyCrossover crossover{{fft::new_svf(sample_rate), fft::new_svf(sample_rate)}};
    for (auto& s : crossover.sections) fft::set_svf(s, s.frequency, kButterworthQ);
    return crossover;
}

// Both sections share one design.
void set_crossover_frequency(LinkwitzRileyCrossover& crossover, double frequency) {
    fft::set_svf(crossover.sections[0], frequency, kButterworthQ);
    copy_svf_design(crossover.sections[0], crossover.sections[1]);
}

void copy_crossover_design(const LinkwitzRileyCrossover& from, LinkwitzRileyCrossover& to) {
    for (std::size_t i = 0; i < 2; ++i) copy_svf_design(from.sections[i], to.sections[i]);
}

void reset_crossover(LinkwitzRileyCrossover& crossover) {
    for (auto& s : crossover.sections) s.s1 = s.s2 = 0.0;
}

}  // namespace fx
