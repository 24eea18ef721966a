#include "base/testing/counter.hpp"
