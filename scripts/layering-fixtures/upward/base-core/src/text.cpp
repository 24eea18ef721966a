#include "base/text.hpp"

#include <fmt/format.h>
