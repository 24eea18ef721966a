/*
 * Both functions write the same pointer, so the latest call replaces the earlier checker.
 */
#include "hooks/table.hpp"

namespace hooks {
namespace {
int (*installed)(int) = nullptr;
}  // namespace
void add_checker(int (*checker)(int)) { installed = checker; }
void install_band_guitar_checks(int (*checker)(int)) { installed = checker; }
}  // namespace hooks
