/*
 * entry reaches host_value through kit_value and so returns 1.
 */
#include "player_kit/vst/kit.hpp"
int entry() { return kit_value(); }
