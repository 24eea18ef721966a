// The delay and space engines of an effect graph (stereo delay, room and acoustic room, flanger,
// stereo detune), built from a compiled node plan: its studio shape (sample rate and rings) and
// its bound values. The runtime configures, processes and resets them through the engines' own
// operations. Building runs off the audio thread; a plan that is not the kind's studio shape is
// a broken invariant (support::InternalError).
#pragma once

#include "fx/graph/compile.hpp"
#include "fx/spatial/detune.hpp"
#include "fx/spatial/flanger.hpp"
#include "fx/spatial/room.hpp"
#include "fx/spatial/stereo_delay.hpp"

namespace fx {

StereoDelayNode new_stereo_delay_graph_engine(const NodePlan& plan);
// Kind 13 builds the room, kind 27 the acoustic room.
RoomReverb new_room_graph_engine(const NodePlan& plan);
Flanger new_flanger_graph_engine(const NodePlan& plan);
StereoDetune new_stereo_detune_graph_engine(const NodePlan& plan);

}  // namespace fx
