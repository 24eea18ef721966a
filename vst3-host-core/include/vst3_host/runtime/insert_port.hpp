// The hosted insert as the output stream sees it (audio_out::InsertPort): a block with the
// player's notes and transport, forwarded to the non-blocking or blocking processing; failures
// come back as the error's text.
//
//   std::unique_ptr<audio_out::InsertPort> port = new_insert_port(insert);   // a clone
//   port->process(left, right, dry_left, dry_right, notes, transport, false);
#pragma once

#include <memory>

#include "audio_out/insert_port.hpp"
#include "player/stream/playback_transport.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/runtime/process_clock.hpp"

namespace vst3_host {

// The player's transport as the fixed form a plug-in is given at `sample_rate`: the position
// (0 when none) in quarter notes, the tempo (120 when none), the sample position
// round(60 · quarters · rate / tempo) saturated to 64 bits (NaN gives 0), 4/4, the playing flag.
FixedTransport fixed_transport(const player::PlaybackTransport& transport, double sample_rate);

std::unique_ptr<audio_out::InsertPort> new_insert_port(HostedInsert insert);

}  // namespace vst3_host
