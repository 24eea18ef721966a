// The band's checks, installed by a named call.
#pragma once

namespace band {
void initialize_checks();
}  // namespace band
