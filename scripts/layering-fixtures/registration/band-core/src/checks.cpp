#include "band/checks.hpp"

#include <array>

#include "hooks/table.hpp"

namespace band {
namespace {

int check(int value) { return value; }

// A table computed on the spot calls nothing of another target.
constexpr std::array<int, 4> kSquares = [] {
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = check(i) * i;
    return out;
}();

// Registered before main: the edge the link picture cannot see.
const bool kRegistered = [] {
    hooks::add_checker(check);
    return true;
}();

// const bool kInCommentOnly = [] { hooks::add_checker(check); return true; }();
const char* const kText = "= [] { hooks::add_checker(check); }()";

}  // namespace

void initialize_checks() { hooks::install_band_guitar_checks(check); }

}  // namespace band
