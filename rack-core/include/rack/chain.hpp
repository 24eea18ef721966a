// The run-time rack: one module of every kind, the processing order and enabled flags of a rack
// state, the master output stage and a meter record shared with whoever draws the meters.
//
//   rack::PreparedChain chain = rack::prepare_rack_chain(rack::default_rack_state(), 48000);  // off the audio thread
//   std::shared_ptr<const rack::RackMeters> meters = chain.meters;                             // for the UI
//   rack::process_rack_chain(chain, left, right);  // audio thread, at most 1024 frames a call
//   float out_db = meters->output_db.load(std::memory_order_relaxed);
//
// The input is summed to mono and stays mono until the first module that needs a stereo pair.
// Preparation allocates; processing, reset and the meters never allocate, lock or throw.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fx/outputdynamics/rack.hpp"
#include "rack/module.hpp"
#include "rack/rack_state.hpp"

namespace rack {

inline constexpr std::size_t kRackMaxBlock = 1024;
inline constexpr unsigned kRackMaxSampleRate = 384000;

// Overwritten once per processed block with relaxed stores; a reader on another thread sees each
// field as of one block or the next, and never holds up the audio thread.
struct RackMeters {
    std::atomic<float> input_db{-60.0f};      // peak of the mono input sum
    std::atomic<float> output_db{-60.0f};     // sample peak of the output
    std::atomic<float> peak_db{-60.0f};       // true peak when the output stage measures one
    std::atomic<float> reduction_db{0.0f};    // the largest gain reduction in the rack
    std::atomic<float> comp_reduction_db{0.0f};
    std::atomic<float> gate{0.0f};            // 0 open .. 1 closed
    std::atomic<float> drive{0.0f};
    std::atomic<bool> clip{false};            // held 1.5 s after the peak reached -0.1 dB
};

struct PreparedChain {
    std::array<ModuleSlot, kRackModuleCount> slots;  // kind order
    std::array<float, kRackMaxBlock> scratch{};      // the mono working buffer
    fx::RackOutputStage output;
    std::shared_ptr<RackMeters> meters;
    std::array<std::uint8_t, kRackModuleCount> order{};
    std::uint8_t len = 0;
    std::array<bool, kRackModuleCount> enabled{};
    float sample_rate = 48000.0f;
    std::uint64_t processed = 0;
    std::uint64_t clip_until = 0;
    // The cab plays "Custom WAV" in the chain but has no response installed, so it falls back.
    bool custom_cabinet_missing = false;
};

// 20·log10 x held to -60..12; -60 for zero, negative or non-finite x.
float meter_db(float x);

// The rate is held to 8000..384000 Hz.
PreparedChain prepare_rack_chain(const RackState& state, unsigned sample_rate);
// Takes over a new state without rebuilding the modules; signal history stays.
void apply_rack_state(PreparedChain& chain, const RackState& state);
// In place over n = min(left, right, 1024) frames; later frames are not touched. Non-finite
// samples are zeroed before and after processing. The modules run with subnormal numbers flushed
// to zero; the caller's floating-point modes are restored before it returns.
void process_rack_chain(PreparedChain& chain, std::span<float> left, std::span<float> right);
// Clears all signal history, never settings; the meter record keeps its last values.
void reset_rack_chain(PreparedChain& chain);

// True when the last applied state asks the cab for a custom response it does not hold.
inline bool custom_cabinet_missing(const PreparedChain& chain) { return chain.custom_cabinet_missing; }

}  // namespace rack
