// Zero-latency uniformly partitioned convolver (mono). The first partition of the impulse
// response runs directly in the time domain; every later partition by overlap-save fast
// convolution with a frequency-domain delay line. The output is the full linear convolution,
// whatever block lengths the caller uses.
//
//   auto conv = fx::build_partitioned_convolver(ir, 128);   // allocates; not for the audio thread
//   fx::process_convolver_block(conv, samples);             // in place, any length
//
// `normalize_cabinet_ir` scales a cabinet response by the median of its magnitude between
// 150 and 4000 Hz, keeping its strongest resonance at most 3.5 times that level.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fft/prepared_fft.hpp"
#include "fx/move_only.hpp"

namespace fx {

struct PartitionedConvolver {
    fft::PreparedFft fft;
    std::vector<float> head_ir;    // first P samples of the response, reversed
    std::vector<float> head_ring;  // the previous block's inputs, then the current block's (2P floats)
    std::vector<std::vector<float>> tail_partitions;  // re bins 0..P, then im bins 0..P
    std::vector<std::vector<float>> delay_line;
    std::uint64_t delay_position = 0;
    std::vector<float> acc_re, acc_im;
    std::vector<float> work_re, work_im;
    std::vector<float> tail_output;
    std::uint64_t partition = 0;
    std::uint64_t ir_length = 0;
    std::uint64_t block_position = 0;
    [[no_unique_address]] MoveOnly move_only;
};

// Partition size for a request: the smallest power of two >= clamp(request, 16, 4096).
std::uint64_t convolver_partition_size(std::uint64_t request);
PartitionedConvolver build_partitioned_convolver(std::span<const float> impulse_response, std::uint64_t partition_request);
void load_convolver_ir(PartitionedConvolver& convolver, std::span<const float> impulse_response);
void process_convolver_block(PartitionedConvolver& convolver, std::span<float> samples);
void reset_convolver(PartitionedConvolver& convolver);
void normalize_cabinet_ir(std::span<float> impulse_response, std::uint32_t sample_rate);

}  // namespace fx
