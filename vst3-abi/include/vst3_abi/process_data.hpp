// What one IAudioProcessor::process call is given: the buses' sample pointers, the parameter
// changes and events in and out, and the transport of the block (ProcessContext).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/event_list.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_abi/process_setup.hpp"  // process modes and sample sizes

namespace vst3_abi {

// Lays out the memory a host and a processor share for one block of audio. ProcessData is the
// root: it points to arrays of AudioBusBuffers, one entry per bus, to the parameter changes and
// events in each direction, and to a ProcessContext whose state bits tell which timing fields hold
// values. The records cross a binary boundary, so field order and padding are part of the
// contract, and the asserts stop the build if either drifts or pointers are not 8 bytes wide.
struct AudioBusBuffers {
    std::int32_t num_channels;
    std::uint64_t silence_flags;  // bit n: channel n is silent
    // Points to num_channels pointers, each leading to one channel's samples as 32-bit floats, the
    // kSample32 format.
    float** channel_buffers32;
};

static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silence_flags) == 8 &&
              offsetof(AudioBusBuffers, channel_buffers32) == 16);

// ProcessContext state bits.
inline constexpr std::uint32_t kPlaying = 0x2;
inline constexpr std::uint32_t kCycleActive = 0x4;
// The Valid bits vouch for fields, so test the bit before reading its field. For example, state
// 0x602 is kPlaying, kProjectTimeMusicValid and kTempoValid together, which leaves
// bar_position_music unvouched for.
inline constexpr std::uint32_t kProjectTimeMusicValid = 0x200;
inline constexpr std::uint32_t kTempoValid = 0x400;
inline constexpr std::uint32_t kBarPositionValid = 0x800;
// Covers both cycle_start_music and cycle_end_music; kCycleActive separately tells whether looping
// is on.
inline constexpr std::uint32_t kCycleValid = 0x1000;
inline constexpr std::uint32_t kTimeSigValid = 0x2000;
inline constexpr std::uint32_t kContTimeValid = 0x20000;

struct Chord {
    std::uint8_t key_note;
    std::uint8_t root_note;
    std::int16_t chord_mask;
};

struct FrameRate {
    std::uint32_t frames_per_second;
    std::uint32_t flags;
};

struct ProcessContext {
    std::uint32_t state;
    double sample_rate;
    std::int64_t project_time_samples;
    std::int64_t system_time;
    std::int64_t continuous_time_samples;
    // Musical positions count quarter notes: at tempo 120 and 48000 Hz, 24000 samples advance this
    // by 1.0.
    double project_time_music;
    double bar_position_music;
    double cycle_start_music;
    double cycle_end_music;
    double tempo;
    std::int32_t time_sig_numerator;
    std::int32_t time_sig_denominator;
    Chord chord;
    std::int32_t smpte_offset_subframes;
    FrameRate frame_rate;
    std::int32_t samples_to_next_clock;
};

// The last field ends at byte 108; the 8-byte alignment of the doubles rounds the size up to 112.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sample_rate) == 8 &&
              offsetof(ProcessContext, project_time_samples) == 16 &&
              offsetof(ProcessContext, system_time) == 24 &&
              offsetof(ProcessContext, continuous_time_samples) == 32 &&
              offsetof(ProcessContext, project_time_music) == 40 &&
              offsetof(ProcessContext, bar_position_music) == 48 &&
              offsetof(ProcessContext, cycle_start_music) == 56 &&
              offsetof(ProcessContext, cycle_end_music) == 64 &&
              offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, time_sig_numerator) == 80 &&
              offsetof(ProcessContext, time_sig_denominator) == 84 &&
              offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpte_offset_subframes) == 92 &&
              offsetof(ProcessContext, frame_rate) == 96 &&
              offsetof(ProcessContext, samples_to_next_clock) == 104);

struct ProcessData {
    std::int32_t process_mode;
    std::int32_t symbolic_sample_size;
    // Can be 0 when a host only flushes parameter changes, with no audio to render.
    std::int32_t num_samples;
    std::int32_t num_inputs;
    std::int32_t num_outputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* input_parameter_changes;
    IParameterChanges* output_parameter_changes;
    IEventList* input_events;
    IEventList* output_events;
    ProcessContext* process_context;
};

static_assert(sizeof(ProcessData) == 80);
// Five 4-byte integers end at byte 20, so 4 bytes of padding precede the first pointer at 24;
// seven pointers then reach 80.
static_assert(offsetof(ProcessData, num_outputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, input_parameter_changes) == 40 &&
              offsetof(ProcessData, output_parameter_changes) == 48 &&
              offsetof(ProcessData, input_events) == 56 &&
              offsetof(ProcessData, output_events) == 64 &&
              offsetof(ProcessData, process_context) == 72);

}  // namespace vst3_abi
