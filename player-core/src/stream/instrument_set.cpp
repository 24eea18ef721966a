/*
 * Builds two separate instruments from one sound, one for the part and one for its audition
 * stream, so previews do not disturb the part's notes. The first failure is returned.
 */
#include "player/stream/instrument_set.hpp"

#include <utility>

namespace player::stream {

std::expected<InstrumentSet, StreamError> build_instrument_set(session::PartRole role, std::uint32_t sample_rate,
                                                               const session::Sound& sound) {
    auto part = build_part_synthesizer(role, sample_rate, sound);
    if (!part) return std::unexpected(std::move(part.error()));
    auto audition = new_audition_stream(role, sample_rate, sound);
    if (!audition) return std::unexpected(std::move(audition.error()));
    // Read before the part is moved into the result.
    const bool missing = part->program && rack::custom_cabinet_missing(*part->program);
    return InstrumentSet{*std::move(audition), *std::move(part), missing};
}

}  // namespace player::stream
