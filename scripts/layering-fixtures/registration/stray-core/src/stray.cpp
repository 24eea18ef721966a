/*
 * Hands over its negating check twice: at load through at_start, later through initialize.
 */
#include "hooks/table.hpp"

namespace stray {
namespace {
int check(int value) { return -value; }
}  // namespace

void initialize() { hooks::install_band_guitar_checks(check); }

__attribute__((constructor)) void at_start() { hooks::add_checker(check); }
}  // namespace stray
