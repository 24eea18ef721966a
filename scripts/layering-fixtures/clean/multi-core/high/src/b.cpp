#include "multi/high/b.hpp"
#include "multi/low/a.hpp"
#include "detail.hpp"

#include <nlohmann/json.hpp>
