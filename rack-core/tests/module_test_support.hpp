// Small helpers for the module tests: a module block at its catalogue defaults, edits by control
// id, and deterministic test signals.
#pragma once

#include <cmath>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "rack/catalogue.hpp"
#include "rack/module.hpp"

namespace rack_test {

inline rack::ModuleValues defaults(rack::RackModuleKind kind) {
    const rack::RackModuleSpec& row = rack::rack_module(kind);
    rack::ModuleValues values{};
    for (std::size_t i = 0; i < row.controls.size(); ++i) values[i] = row.controls[i].default_value;
    return values;
}

inline void set(rack::ModuleValues& values, rack::RackModuleKind kind, std::string_view id, float v) {
    const rack::ControlIndex index = rack::control_index(rack::rack_module(kind), id);
    if (!index.found) throw std::logic_error("no such control");
    values[index.index] = v;
}

// Applies the catalogue defaults with the given edits to a module.
template <typename Module>
void configure(Module& module, rack::RackModuleKind kind,
               std::initializer_list<std::pair<std::string_view, float>> edits = {}) {
    rack::ModuleValues values = defaults(kind);
    for (const auto& [id, v] : edits) set(values, kind, id, v);
    module.apply_controls(values, rack::rack_module(kind));
}

inline std::vector<float> noise(std::size_t n, float amplitude, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Noise with NaN, +inf and -inf scattered through it.
inline std::vector<float> noise_with_bursts(std::size_t n, std::uint64_t seed) {
    std::vector<float> v = noise(n, 1.0f, seed);
    for (std::size_t i = 5; i < n; i += 37) {
        v[i] = std::numeric_limits<float>::quiet_NaN();
        if (i + 1 < n) v[i + 1] = std::numeric_limits<float>::infinity();
        if (i + 2 < n) v[i + 2] = -std::numeric_limits<float>::infinity();
    }
    return v;
}

inline std::vector<float> sine(std::size_t n, double hz, double rate, float amplitude) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

}  // namespace rack_test
