// The instruments of one stream, built together on the session worker and handed to the audio
// thread whole through the instrument-set mailbox: the part instrument the score plays and the
// audition stream with an instrument of its own, both for the same role and rate.
//
//   auto set = build_instrument_set(PartRole::Guitar, 48000, settings.sound);
//   if (!set) show(set.error().message);
//   else if (!bundle.instruments.publish_value(std::make_unique<InstrumentSet>(*std::move(set)))) ...
#pragma once

#include <expected>

#include "player/stream/audition_stream.hpp"
#include "player/stream/part_instrument.hpp"

namespace player::stream {

struct InstrumentSet {
    AuditionStream audition;
    PartInstrument part;
    // The part's program asks for a user cabinet response it does not have and plays its
    // fallback cabinet instead; the status strip can say so.
    bool custom_cabinet_missing = false;
};

std::expected<InstrumentSet, StreamError> build_instrument_set(session::PartRole role, std::uint32_t sample_rate,
                                                               const session::Sound& sound);

}  // namespace player::stream
