// The host behind the output stream's ports. audio_out::InsertPort is the hosted insert as the
// stream runs it: a block with the player's notes and transport, forwarded to the non-blocking
// or blocking processing. audio_out::InsertHost is the host as the insert slot uses it from the
// UI side: modules, instances, state, programs, replacements. Failures come back as the error's
// text.
//
//   std::unique_ptr<audio_out::InsertPort> port = new_insert_port(insert);   // a clone
//   port->process(left, right, dry_left, dry_right, notes, transport, false, zeroed);
//   std::unique_ptr<audio_out::InsertHost> host = new_insert_host();
#pragma once

#include <memory>

#include "audio_out/insert_host.hpp"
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

std::unique_ptr<audio_out::InsertHost> new_insert_host();

}  // namespace vst3_host
