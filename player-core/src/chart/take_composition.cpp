#include "player/chart/take_composition.hpp"

#include "support/internal_error.hpp"

namespace player::chart {

std::expected<ComposedTake, std::string> compose_take_accompaniment(const ChartPreset&,
                                                                    const session::Settings&) {
    throw support::InternalError("compose_take_accompaniment is being composed");
}

}  // namespace player::chart
