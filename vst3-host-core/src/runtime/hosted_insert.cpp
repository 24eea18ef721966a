/*
 * Runs a plug-in as an insert effect whose runtime sits behind one mutex, so processing,
 * preparation, state and preset calls exclude each other. Audio passes through a bypass check, the
 * lock, a copy of the dry signal if needed, the plug-in and the blend. The nonblocking path gives
 * up when another call holds the lock; the others wait for it. Mix and bypass belong to the insert
 * and are read without that lock.
 */
#include "vst3_host/runtime/hosted_insert.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin_calls.hpp"
#include "vst3_host/runtime/processing_preparation.hpp"

namespace vst3_host {

namespace {

constexpr const char* kPoisoned = "plugin mutex poisoned";

// A mix of zero or less skips the plug-in entirely, so it doesn't see that block. NaN fails the
// comparison and therefore doesn't bypass.
bool bypassed(const HostedInsert& insert, float mix) { return insert.bypass() || mix <= 0.0f; }

// NaN is treated as fully wet, which keeps it out of the blend, where it would turn every sample
// into NaN.
bool partly_wet(float mix) { return !std::isnan(mix) && mix < kFullWetMix; }

// left = wet · mix + dry · (1 − mix), per sample, both sides.
void mix_in(std::span<float> left, std::span<float> right, std::span<const float> dry_left,
            std::span<const float> dry_right, float mix, std::size_t frames) {
    // With a mix of 0.25, a wet sample of 0.8 and a dry one of 0.4 give 0.2 + 0.3 = 0.5.
    const float dry = 1.0f - mix;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = left[i] * mix + dry_left[i] * dry;
        right[i] = right[i] * mix + dry_right[i] * dry;
    }
}

// The block under a held lock, fully wet or mixed with the dry copies given.
std::expected<void, HostError> run_block(PluginRuntime& runtime, std::span<float> left,
                                         std::span<float> right, std::span<float> dry_left,
                                         std::span<float> dry_right, float mix,
                                         const BlockContext& context) {
    // Sides of unequal length are cut to the shorter one: with 512 and 480 samples, 480 are
    // processed and the last 32 on the longer side stay untouched.
    const std::size_t frames = std::min(left.size(), right.size());
    left = left.first(frames);
    right = right.first(frames);
    // Dry buffers shorter than the block don't cause an error; the block then comes out fully wet.
    // Callers who want the mix honoured must supply at least as many samples as the block has.
    const bool keep_dry =
        partly_wet(mix) && dry_left.size() >= frames && dry_right.size() >= frames;
    if (keep_dry) {
        // The copy has to come before processing, because left and right hold the wet signal
        // afterwards and the dry one would be lost.
        std::copy_n(left.data(), frames, dry_left.data());
        std::copy_n(right.data(), frames, dry_right.data());
    }
    if (auto done = process_stereo_block(runtime, left, right, context); !done) return done;
    if (keep_dry) mix_in(left, right, dry_left, dry_right, mix, frames);
    return {};
}

}  // namespace

HostedInsert new_hosted_insert(PluginRuntime runtime) {
    // Taken before the runtime is moved into the shared state below, as it can't be relied on
    // afterwards.
    PluginDescriptor descriptor = runtime.descriptor();
    return HostedInsert(std::move(descriptor),
                        std::make_shared<HostedInsert::Shared>(std::move(runtime)));
}

std::expected<LockedRuntime, support::LockFailure> lock_runtime(const HostedInsert& insert) {
    auto guard = insert.shared_->mutex.lock();
    if (!guard) return std::unexpected(guard.error());
    // The guard travels with the reference, so the mutex stays locked as long as the returned
    // object lives. Callers must not keep the runtime reference beyond it.
    return LockedRuntime(std::move(*guard), insert.shared_->runtime);
}

std::expected<void, HostError> prepare_insert(const HostedInsert& insert, double sample_rate,
                                              std::uint64_t max_block) {
    auto locked = lock_runtime(insert);
    if (!locked) return std::unexpected(HostError::state_encoding(kPoisoned));
    auto prepared = prepare_processing(locked->runtime(), sample_rate, max_block);
    // Stored whether or not preparation succeeded, so the published rate follows what the runtime
    // itself reports. Relaxed order covers this one number only; a reader can't conclude from it
    // that other data is visible.
    insert.shared_->sample_rate.store(locked->runtime().prepared_sample_rate(),
                                      std::memory_order_relaxed);
    return prepared;
}

std::expected<InsertOutcome, HostError> process_insert_nonblocking(
    const HostedInsert& insert, std::span<float> left, std::span<float> right,
    std::span<float> dry_left, std::span<float> dry_right, const BlockContext& context) {
    // Read once per block, so the bypass decision and the blend use the same value even if another
    // thread changes the mix meanwhile.
    const float mix = insert.mix();
    if (bypassed(insert, mix)) return InsertOutcome::Bypassed;
    auto guard = insert.shared_->mutex.try_lock();
    if (!guard) {
        // A busy lock is an ordinary outcome, not an error: the samples are left as they were and
        // the caller carries on. Other lock failures mean the processor can't be used.
        if (guard.error() == support::LockFailure::Busy) return InsertOutcome::Busy;
        return std::unexpected(HostError::processor_unavailable());
    }
    auto done =
        run_block(insert.shared_->runtime, left, right, dry_left, dry_right, mix, context);
    if (!done) return std::unexpected(done.error());
    return InsertOutcome::Processed;
}

std::expected<InsertOutcome, HostError> process_insert_blocking(const HostedInsert& insert,
                                                                std::span<float> left,
                                                                std::span<float> right,
                                                                const BlockContext& context) {
    const float mix = insert.mix();
    if (bypassed(insert, mix)) return InsertOutcome::Bypassed;
    auto locked = lock_runtime(insert);
    if (!locked) return std::unexpected(HostError::processor_unavailable());
    std::vector<float> dry_left, dry_right;
    // Unlike the nonblocking version, this one allocates its own dry buffers, and only when a
    // blend is due. For a fully wet block they stay empty and run_block doesn't touch them.
    if (partly_wet(mix)) {
        const std::size_t frames = std::min(left.size(), right.size());
        dry_left.resize(frames);
        dry_right.resize(frames);
    }
    auto done = run_block(locked->runtime(), left, right, dry_left, dry_right, mix, context);
    if (!done) return std::unexpected(done.error());
    return InsertOutcome::Processed;
}

std::expected<std::uint32_t, HostError> insert_latency_samples(const HostedInsert& insert) {
    auto locked = lock_runtime(insert);
    if (!locked) return std::unexpected(HostError::processor_unavailable());
    auto& processor = locked->runtime().processor();
    return guarded_value(std::uint32_t{0}, [&] { return processor.getLatencySamples(); });
}

std::expected<SavedPluginState, HostError> save_insert_state(const HostedInsert& insert) {
    auto locked = lock_runtime(insert);
    if (!locked) return std::unexpected(HostError::state_encoding(kPoisoned));
    PluginRuntime& runtime = locked->runtime();
    // The controller is passed on only if it is separate from the component; otherwise the reader
    // gets nullptr and works from the component alone.
    return read_runtime_state(insert.descriptor().uid, runtime.component(),
                              runtime.has_separate_controller() ? runtime.controller() : nullptr);
}

std::optional<std::uint32_t> active_preset_index(const HostedInsert& insert) {
    auto locked = lock_runtime(insert);
    // A failed lock looks the same to the caller as having no active preset.
    if (!locked) return std::nullopt;
    PluginRuntime& runtime = locked->runtime();
    return read_active_preset_attribute(
        runtime.component(), runtime.has_separate_controller() ? runtime.controller() : nullptr);
}

std::vector<PresetEntry> list_insert_presets(const HostedInsert& insert) {
    auto locked = lock_runtime(insert);
    // A failed lock gives an empty list, which the caller can't tell from a plug-in without
    // presets.
    if (!locked) return {};
    PluginRuntime& runtime = locked->runtime();
    return program_list_or_empty(
        runtime.component(), runtime.has_separate_controller() ? runtime.controller() : nullptr);
}

std::expected<ReplacementSource, HostError> capture_replacement_source(const HostedInsert& insert) {
    auto locked = lock_runtime(insert);
    if (!locked) return std::unexpected(HostError::processor_unavailable());
    // Overload resolution picks the version taking a runtime, so this is no recursion. Mix and
    // bypass are added here because the runtime doesn't hold them.
    auto source = capture_replacement_source(locked->runtime());
    if (!source) return source;
    source->mix = insert.mix();
    source->bypass = insert.bypass();
    return source;
}

std::expected<HostedInsert, HostError> instantiate_replacement_insert(ReplacementSource source,
                                                                      double sample_rate,
                                                                      std::uint64_t max_block) {
    // Both settings are copied out first because source is moved into the call below. They are
    // applied to the new insert before it is returned, so the caller receives it with the old
    // settings in place.
    const float mix = source.mix;
    const bool bypass = source.bypass;
    auto runtime = instantiate_replacement(std::move(source), sample_rate, max_block);
    if (!runtime) return std::unexpected(std::move(runtime.error()));
    HostedInsert insert = new_hosted_insert(std::move(*runtime));
    insert.set_mix(mix);
    insert.set_bypass(bypass);
    return insert;
}

}  // namespace vst3_host
