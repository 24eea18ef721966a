/*
 * Turns a module kind into its processor and wraps it in a slot. new_module_slot gets the
 * processor from create_rack_module_processor and records its channel mode beside it.
 * prepare_rack_chain does this for each index below kRackModuleCount, so the switch has to cover
 * that whole range.
 */
#include "rack/module.hpp"

#include <fmt/format.h>

#include "rack/filter_stage.hpp"
#include "rack/modules/amp_head.hpp"
#include "rack/modules/boost.hpp"
#include "rack/modules/cabinet.hpp"
#include "rack/modules/capture.hpp"
#include "rack/modules/chorus.hpp"
#include "rack/modules/compressor.hpp"
#include "rack/modules/drop_pitch.hpp"
#include "rack/modules/eq.hpp"
#include "rack/modules/exciter.hpp"
#include "rack/modules/gate.hpp"
#include "rack/modules/graph_backed.hpp"
#include "rack/modules/overdrive.hpp"
#include "rack/modules/peak_guard.hpp"
#include "rack/modules/phaser.hpp"
#include "rack/modules/stereo_delay.hpp"
#include "rack/modules/studio_reverb.hpp"
#include "rack/modules/tremolo.hpp"
#include "support/internal_error.hpp"

namespace rack {

std::unique_ptr<RackModuleProcessor> create_rack_module_processor(RackModuleKind kind, float sample_rate,
                                                                  std::size_t max_block) {
    const float fs = module_sample_rate(sample_rate);
    switch (kind) {
        case RackModuleKind::Gate: return std::make_unique<GateModule>(fs);
        case RackModuleKind::Comp: return std::make_unique<CompressorModule>(fs);
        case RackModuleKind::Boost: return std::make_unique<BoostModule>(fs);
        case RackModuleKind::Drive: return std::make_unique<OverdriveModule>(fs);
        case RackModuleKind::Amp: return std::make_unique<AmpHeadModule>(fs);
        case RackModuleKind::Capture: return std::make_unique<CaptureModule>(fs);
        case RackModuleKind::Eq: return std::make_unique<EqModule>(fs);
        case RackModuleKind::Exciter: return std::make_unique<ExciterModule>(fs);
        case RackModuleKind::Tremolo: return std::make_unique<TremoloModule>(fs);
        case RackModuleKind::Pitch: return std::make_unique<DropPitchModule>(fs);
        // The one module that is told the block limit; process_rack_chain keeps to it by capping n
        // at kRackMaxBlock, the value prepare_rack_chain passes. The class matters too, as
        // apply_rack_state casts this slot to CabinetModule.
        case RackModuleKind::Cab: return std::make_unique<CabinetModule>(fs, max_block);
        case RackModuleKind::Chorus: return std::make_unique<ChorusModule>(fs);
        case RackModuleKind::Delay: return std::make_unique<StereoDelayModule>(fs);
        case RackModuleKind::Reverb: return std::make_unique<StudioReverbModule>(fs);
        case RackModuleKind::Phaser: return std::make_unique<PhaserModule>(fs);
        case RackModuleKind::Limiter: return std::make_unique<PeakGuardModule>(fs);
        case RackModuleKind::DynamicEq: return std::make_unique<DynamicEqModule>(fs);
        case RackModuleKind::Expander: return std::make_unique<ExpanderModule>(fs);
        case RackModuleKind::Rotary: return std::make_unique<RotaryModule>(fs);
        case RackModuleKind::PatternDelay: return std::make_unique<PatternDelayModule>(fs);
        case RackModuleKind::HarmonicTremolo: return std::make_unique<HarmonicTremoloModule>(fs);
        // A cast can produce a value with no case, such as 21. It leaves the switch and throws,
        // because the chain would dereference a null module unchecked. A new kind without a case
        // therefore fails when the rack is prepared.
        default: break;
    }
    throw support::InternalError(
        fmt::format("rack module kind {} is out of range 0..20", static_cast<unsigned>(kind)));
}

ModuleSlot new_module_slot(RackModuleKind kind, float sample_rate, std::size_t max_block) {
    ModuleSlot slot;
    slot.module = create_rack_module_processor(kind, sample_rate, max_block);
    // Read once, here: process_rack_chain picks its mono or stereo path from this copy, so a
    // module's mode must not change after construction.
    slot.channel_mode = slot.module->channel_mode();
    return slot;
}

}  // namespace rack
