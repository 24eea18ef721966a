/*
 * Builds a rack with one processor per module kind, applies a state to it and runs audio blocks
 * through it in place. prepare_rack_chain creates the slots, the output stage and the meters, then
 * calls apply_rack_state and reset_rack_chain. process_rack_chain walks chain.order and skips
 * disabled kinds. The signal travels as one mono sum in the scratch buffer until the first stereo
 * module, and as left and right from there on. The output stage closes the block, and the levels
 * go to the shared RackMeters atomics.
 */
#include "rack/chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "fast_math.hpp"
#include "flush_subnormals.hpp"
#include "rack/filter_stage.hpp"
#include "rack/modules/cabinet.hpp"

namespace rack {
namespace {

// A kind's enum value doubles as its index into slots, enabled, state.modules and the catalogue,
// so those must keep the same order.
constexpr std::size_t kCab = static_cast<std::size_t>(RackModuleKind::Cab);
constexpr std::size_t kComp = static_cast<std::size_t>(RackModuleKind::Comp);

// The block-wide passes four samples at a time: one sample at a time they cost as much as the
// output stage. The maximum is the same in any order, as no value reaching it is a NaN.
using detail::F4;

// Copied through memcpy because a span may start at any float, while an F4 access needs 16-byte
// alignment.
F4 load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }

void zero_non_finite(std::span<float> samples) {
    const std::size_t n = samples.size(), whole = n - n % 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const F4 x = load(&samples[i]);
        // The comparison is false for infinities and for NaN, so those lanes get an all-zero mask
        // and become 0.0, while finite lanes keep their bits.
        const detail::I4 finite = detail::abs4(x) <= detail::splat(std::numeric_limits<float>::max());
        store(&samples[i], detail::bits_to_float(detail::float_to_bits(x) & finite));
    }
    for (std::size_t i = whole; i < n; ++i)
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
}

// Of finite or infinite samples.
float peak_of(std::span<const float> samples) {
    const std::size_t n = samples.size(), whole = n - n % 4;
    // Starting from zero makes an empty block peak at 0, which meter_db shows as -60.
    F4 peak4 = detail::splat(0.0f);
    for (std::size_t i = 0; i < whole; i += 4) peak4 = detail::max4(peak4, detail::abs4(load(&samples[i])));
    float peak = std::max(std::max(peak4[0], peak4[1]), std::max(peak4[2], peak4[3]));
    for (std::size_t i = whole; i < n; ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// mono[i] = (l[i] + r[i]) * 0.5 for the first mono.size() samples.
void mono_sum(std::span<const float> l, std::span<const float> r, std::span<float> mono) {
    const std::size_t n = mono.size(), whole = n - n % 4;
    for (std::size_t i = 0; i < whole; i += 4) store(&mono[i], (load(&l[i]) + load(&r[i])) * detail::splat(0.5f));
    for (std::size_t i = whole; i < n; ++i) mono[i] = (l[i] + r[i]) * 0.5f;
}

}  // namespace

float meter_db(float x) {
    // The negated test also catches NaN, so silence, negative and non-finite values read as the
    // floor. An x of 0.5 gives about -6 dB, and anything above about 3.98 is held at 12.
    if (!(x > 0.0f) || !std::isfinite(x)) return -60.0f;
    return std::clamp(20.0f * std::log10(x), -60.0f, 12.0f);
}

PreparedChain prepare_rack_chain(const RackState& state, unsigned sample_rate) {
    PreparedChain chain;
    chain.sample_rate = static_cast<float>(std::clamp(sample_rate, 8000u, kRackMaxSampleRate));
    for (std::size_t kind = 0; kind < kRackModuleCount; ++kind)
        chain.slots[kind] = new_module_slot(static_cast<RackModuleKind>(kind), chain.sample_rate, kRackMaxBlock);
    chain.output = fx::new_rack_output_stage(chain.sample_rate);
    chain.meters = std::make_shared<RackMeters>();
    for (std::size_t i = 0; i < kRackModuleCount; ++i) chain.order[i] = static_cast<std::uint8_t>(i);
    chain.len = static_cast<std::uint8_t>(kRackModuleCount);
    // Needs all slots and the output stage in place, since it dereferences each module without a
    // check.
    apply_rack_state(chain, state);
    reset_rack_chain(chain);
    return chain;
}

void apply_rack_state(PreparedChain& chain, const RackState& state) {
    // Cleared first so that a kind no longer listed in the state's chain stops running.
    chain.enabled.fill(false);
    chain.len = static_cast<std::uint8_t>(std::min<std::size_t>(state.chain.len, kRackModuleCount));
    for (std::size_t i = 0; i < chain.len; ++i) {
        // A state holds distinct kinds 0..20 in its chain; an out-of-range one is skipped rather
        // than indexing past the rack.
        const std::uint8_t kind = state.chain.kinds[i];
        chain.order[i] = kind;
        if (kind < kRackModuleCount) chain.enabled[kind] = state.modules[kind].enabled;
    }
    // Modules that are disabled or absent from the chain get their settings too, so they are up to
    // date when switched on.
    for (std::size_t kind = 0; kind < kRackModuleCount; ++kind) {
        RackModuleProcessor& module = *chain.slots[kind].module;
        module.set_tempo(static_cast<double>(state.master.tempo_bpm));
        module.apply_controls(state.modules[kind].values, rack_catalogue()[kind]);
    }
    // A NaN or infinite level falls back to unity gain; -6 dB gives about 0.5.
    const float level = std::isfinite(state.master.level_db) ? std::pow(10.0f, state.master.level_db / 20.0f) : 1.0f;
    fx::configure_rack_output_stage(chain.output, level, state.master.limiter ? 1 : 0, state.master.guard);

    const RackModuleSpec& cab_row = rack_catalogue()[kCab];
    // The cast relies on create_rack_module_processor making a CabinetModule for the Cab kind.
    const auto& cab = static_cast<const CabinetModule&>(*chain.slots[kCab].module);
    chain.custom_cabinet_missing = chain.enabled[kCab] &&
                                   round_choice(control_value(state.modules[kCab].values, cab_row, "model")) ==
                                       kCustomCabinetModel &&
                                   !cab.has_custom_ir();
}

void process_rack_chain(PreparedChain& chain, std::span<float> left, std::span<float> right) {
    const detail::FlushSubnormals flush;
    // A short right buffer shortens the block instead of ending the host's process.
    const std::size_t n = std::min({left.size(), right.size(), kRackMaxBlock});
    // Whatever lies past n is neither processed nor metered, so a caller with more than
    // kRackMaxBlock samples has to split them.
    const std::span<float> l = left.first(n), r = right.first(n);
    // Done before the sum, as a single NaN could settle in a module's filter state and outlast the
    // block.
    zero_non_finite(l);
    zero_non_finite(r);
    const std::span<float> mono(chain.scratch.data(), n);
    mono_sum(l, r, mono);
    const float input_db = meter_db(peak_of(mono));

    // While this is false, l and r still hold the input and only mono is current. It never turns
    // back within a block. A channel mode that is neither Mono nor Stereo follows the signal:
    // process_mono before the switch, process_stereo after it.
    bool stereo = false;
    float module_reduction = 0.0f, comp_reduction = 0.0f, gate = 0.0f, drive = 0.0f;
    for (std::size_t p = 0; p < chain.len; ++p) {
        const std::uint8_t kind = chain.order[p];
        // The range test comes first because order may hold an out-of-range kind, which must not
        // index enabled.
        if (kind >= kRackModuleCount || !chain.enabled[kind]) continue;
        const ModuleSlot& slot = chain.slots[kind];
        RackModuleProcessor& module = *slot.module;
        if (!stereo) {
            if (slot.channel_mode == ChannelMode::Stereo) {
                std::copy(mono.begin(), mono.end(), l.begin());
                std::copy(mono.begin(), mono.end(), r.begin());
                module.process_stereo(l, r);
                stereo = true;
            } else {
                module.process_mono(mono);
            }
        } else if (slot.channel_mode == ChannelMode::Mono) {
            // A mono module after the switch folds the sides together: 0.6 and 0.2 enter as 0.4,
            // and both sides get the same result.
            mono_sum(l, r, mono);
            module.process_mono(mono);
            std::copy(mono.begin(), mono.end(), l.begin());
            std::copy(mono.begin(), mono.end(), r.begin());
        } else {
            module.process_stereo(l, r);
        }
        const float reduction = module.reduction_meter();
        if (kind == kComp) comp_reduction = std::max(reduction, 0.0f);
        // The largest single reduction is shown, not the sum: modules at 3 and 5 dB read as 5.
        module_reduction = std::max(module_reduction, reduction);
        gate = std::max(gate, module.gate_meter());
        drive = std::max(drive, module.drive_meter());
    }
    // Without this copy the modules' work would be lost, as l and r still hold the input.
    if (!stereo) {
        std::copy(mono.begin(), mono.end(), l.begin());
        std::copy(mono.begin(), mono.end(), r.begin());
    }

    fx::apply_rack_output_level(chain.output, l, r);
    const fx::OutputStageReport report = fx::process_rack_output_stage(chain.output, l, r, false);
    zero_non_finite(l);
    zero_non_finite(r);

    // min_gain is a factor, so 0.5 becomes about 6 dB of reduction; the meter floor limits this
    // term to 60.
    const float reduction_db = std::max(-meter_db(report.min_gain), module_reduction);
    const float output_db = meter_db(std::max(peak_of(l), peak_of(r)));
    chain.processed += n;
    const float peak_db = report.has_true_peak ? meter_db(report.true_peak) : output_db;
    if (peak_db >= -0.1f) {
        // Holds the clip light for 1.5 seconds from the end of this block, 72000 samples at 48
        // kHz; a further peak extends it.
        chain.clip_until = chain.processed + static_cast<std::uint64_t>(chain.sample_rate) * 1500u / 1000u;
    }
    RackMeters& m = *chain.meters;
    // Each meter stands alone, so no ordering is needed, but a reader may see values from two
    // different blocks.
    constexpr auto relaxed = std::memory_order_relaxed;
    m.input_db.store(input_db, relaxed);
    m.output_db.store(output_db, relaxed);
    m.peak_db.store(peak_db, relaxed);
    m.reduction_db.store(reduction_db, relaxed);
    m.comp_reduction_db.store(comp_reduction, relaxed);
    m.gate.store(gate, relaxed);
    m.drive.store(drive, relaxed);
    m.clip.store(chain.processed < chain.clip_until, relaxed);
}

void reset_rack_chain(PreparedChain& chain) {
    for (ModuleSlot& slot : chain.slots) slot.module->reset();
    fx::reset_rack_output_stage(chain.output);
    chain.processed = 0;
    // Cleared together with processed: an old deadline against a restarted count would keep the
    // clip light on.
    chain.clip_until = 0;
}

}  // namespace rack
