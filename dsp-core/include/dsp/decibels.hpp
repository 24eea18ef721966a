// Decibels and linear gain, each in the precision of its argument.
//   dsp::db_to_gain(-6.0f)          10^(dB / 20)
//   dsp::db_to_gain_product(-6.0)   10^(0.05 · dB), the product form some processors keep: it can
//                                   differ from db_to_gain in the last place
//   dsp::gain_to_db(0.5)            20 · log10(gain)
#pragma once

#include <cmath>
#include <concepts>

namespace dsp {

template <std::floating_point T>
T db_to_gain(T db) {
    return std::pow(T(10), db / T(20));
}

template <std::floating_point T>
T db_to_gain_product(T db) {
    return std::pow(T(10), T(0.05) * db);
}

template <std::floating_point T>
T gain_to_db(T gain) {
    return T(20) * std::log10(gain);
}

}  // namespace dsp
