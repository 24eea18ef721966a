// The hooks a higher target hands down.
#pragma once

namespace hooks {
void add_checker(int (*checker)(int));
void install_band_guitar_checks(int (*checker)(int));
}  // namespace hooks
