// The one interface every rack module sits behind, so the prepared chain can run any module
// without knowing its kind, and the factory that builds a module of a kind for a sample rate.
//
//   auto gate = rack::create_rack_module_processor(rack::RackModuleKind::Gate, 48000.0f, 1024);
//   gate->apply_controls(state.module(rack::RackModuleKind::Gate).values, rack::rack_module(rack::RackModuleKind::Gate));
//   gate->process_mono(block);
//   float closure = gate->gate_meter();
//
// Creation allocates; everything a module does afterwards (processing, reset, meters, tempo)
// runs on the audio thread without allocating, locking or waiting, for blocks of at most the
// maximum length it was created with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fx/convolution/partitioned_convolver.hpp"
#include "rack/catalogue.hpp"

namespace rack {

// What signal a module works on.
enum class ChannelMode : std::uint8_t {
    Mono = 0,    // one mono signal only
    Stereo = 1,  // a stereo pair only
    Either = 2,
};

// A prepared custom impulse response of the cabinet; empty means none.
using CustomIr = std::unique_ptr<fx::PartitionedConvolver>;

class RackModuleProcessor {
public:
    RackModuleProcessor() = default;
    RackModuleProcessor(const RackModuleProcessor&) = delete;
    RackModuleProcessor& operator=(const RackModuleProcessor&) = delete;
    virtual ~RackModuleProcessor() = default;

    virtual ChannelMode channel_mode() const = 0;
    // Takes over new settings: every value is read with `control_value`, clamped again to the
    // module's working range; filters are redesigned only when their inputs moved by more than
    // the module's tolerance.
    virtual void apply_controls(const ModuleValues& values, const RackModuleSpec& row) = 0;
    virtual void process_mono(std::span<float> buffer) { (void)buffer; }
    // When the lengths differ, the shorter one counts.
    virtual void process_stereo(std::span<float> left, std::span<float> right) {
        (void)left;
        (void)right;
    }
    // Clears signal history, never settings.
    virtual void reset() = 0;
    virtual float reduction_meter() const { return 0.0f; }  // dB of gain reduction, 0 or more
    virtual float gate_meter() const { return 0.0f; }       // 0 open .. 1 fully closed
    virtual float drive_meter() const { return 0.0f; }      // the amp's drive level
    virtual void set_tempo(double bpm) { (void)bpm; }
    virtual void sync_transport(bool running, double position) {
        (void)running;
        (void)position;
    }
    virtual void load_custom_ir(std::span<const float> samples) { (void)samples; }
    // Exchanges the installed custom response for `ir` and returns the old one. A module without
    // one returns none, and the response it was given is released here.
    virtual CustomIr swap_custom_ir(CustomIr ir) {
        ir.reset();
        return {};
    }
};

// One entry of a prepared chain: the module and its channel mode, read once at creation.
struct ModuleSlot {
    std::unique_ptr<RackModuleProcessor> module;
    ChannelMode channel_mode = ChannelMode::Mono;
};

// Builds a module of `kind` for `sample_rate` (non-finite counts as 48 kHz, then floored at
// 8 kHz) and blocks of at most `max_block` frames. A kind outside 0..20 throws
// support::InternalError.
std::unique_ptr<RackModuleProcessor> create_rack_module_processor(RackModuleKind kind, float sample_rate,
                                                                  std::size_t max_block);
ModuleSlot new_module_slot(RackModuleKind kind, float sample_rate, std::size_t max_block);

}  // namespace rack
