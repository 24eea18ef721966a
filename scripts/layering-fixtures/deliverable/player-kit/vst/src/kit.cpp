/*
 * kit_value passes on host_value's result unchanged, which is 1.
 */
#include "player_kit/vst/kit.hpp"
int kit_value() { return host_value(); }
