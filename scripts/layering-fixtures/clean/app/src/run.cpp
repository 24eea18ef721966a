#include "app/run.hpp"
#include "multi/high/b.hpp"
