#include "fx/multiband/crossover.hpp"

namespace fx {
namespace {
constexpr double kButterworthQ = 0.7071067811865476;
}

LinkwitzRileyCrossover new_crossover(float sample_rate) {
    LinkwitzRileyCrossover crossover{{fft::new_svf(sample_rate), fft::new_svf(sample_rate)}};
    for (auto& s : crossover.sections) fft::set_svf(s, s.frequency, kButterworthQ);
    return crossover;
}

void set_crossover_frequency(LinkwitzRileyCrossover& crossover, double frequency) {
    for (auto& s : crossover.sections) fft::set_svf(s, frequency, kButterworthQ);
}

void reset_crossover(LinkwitzRileyCrossover& crossover) {
    for (auto& s : crossover.sections) s.s1 = s.s2 = 0.0;
}

}  // namespace fx
