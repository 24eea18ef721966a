#include "multi/high/b.hpp"
