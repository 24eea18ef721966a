#include "multi/low/a.hpp"
