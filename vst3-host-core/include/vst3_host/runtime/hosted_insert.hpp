// HostedInsert: the handle the rest of the program uses for one hosted instance. The insert slot
// keeps it, the output's insert processor runs it on the audio thread, the UI prepares it and
// saves its state, editors open its view; all hold clones sharing one runtime behind one mutex.
// The audio thread never waits for that mutex: it tries once and leaves the block dry when busy.
//
//   HostedInsert insert = new_hosted_insert(std::move(runtime));
//   insert.set_mix(0.5f);                                           // any thread, next block
//   auto outcome = process_insert_nonblocking(insert, l, r, dry_l, dry_r, context);   // audio
//   auto saved = save_insert_state(insert);                                             // UI
//   auto offline = instantiate_replacement_insert(*capture_replacement_source(insert), 44100, 512);
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "audio_out/insert_port.hpp"
#include "support/poisonable_mutex.hpp"
#include "vst3_host/model/host_error.hpp"
#include "vst3_host/model/plugin_descriptor.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/plugin_state.hpp"
#include "vst3_host/runtime/program_lists.hpp"
#include "vst3_host/runtime/replacement.hpp"

namespace vst3_host {

// Processed, Bypassed (bypass set or mix at or below 0: untouched) or Busy (the runtime was
// held elsewhere: untouched, dry); the output stream's own record.
using InsertOutcome = audio_out::InsertOutcome;

// A mix at or above this (or NaN) processes fully wet without a dry copy.
inline constexpr float kFullWetMix = 0.9999f;

class HostedInsert;

// The runtime while its mutex is held.
class LockedRuntime {
public:
    PluginRuntime& runtime() const { return runtime_; }
    PluginRuntime* operator->() const { return &runtime_; }

private:
    friend std::expected<LockedRuntime, support::LockFailure> lock_runtime(const HostedInsert&);
    LockedRuntime(support::PoisonableMutex::Guard guard, PluginRuntime& runtime)
        : guard_(std::move(guard)), runtime_(runtime) {}

    support::PoisonableMutex::Guard guard_;
    PluginRuntime& runtime_;
};

class HostedInsert {
public:
    const PluginDescriptor& descriptor() const { return descriptor_; }
    bool bypass() const { return shared_->bypass.load(std::memory_order_relaxed); }
    void set_bypass(bool bypass) { shared_->bypass.store(bypass, std::memory_order_relaxed); }
    float mix() const { return shared_->mix.load(std::memory_order_relaxed); }
    void set_mix(float mix) { shared_->mix.store(mix, std::memory_order_relaxed); }
    // The rate the runtime was last prepared at, readable without the lock.
    double sample_rate() const { return shared_->sample_rate.load(std::memory_order_relaxed); }

private:
    struct Shared {
        explicit Shared(PluginRuntime r)
            : runtime(std::move(r)), sample_rate(runtime.prepared_sample_rate()) {}
        support::PoisonableMutex mutex;
        PluginRuntime runtime;
        std::atomic<bool> bypass{false};
        std::atomic<float> mix{1.0f};
        std::atomic<double> sample_rate;
    };

    HostedInsert(PluginDescriptor descriptor, std::shared_ptr<Shared> shared)
        : descriptor_(std::move(descriptor)), shared_(std::move(shared)) {}

    friend HostedInsert new_hosted_insert(PluginRuntime runtime);
    friend std::expected<LockedRuntime, support::LockFailure> lock_runtime(const HostedInsert&);
    friend std::expected<void, HostError> prepare_insert(const HostedInsert&, double,
                                                         std::uint64_t);
    friend std::expected<InsertOutcome, HostError> process_insert_nonblocking(
        const HostedInsert&, std::span<float>, std::span<float>, std::span<float>,
        std::span<float>, const BlockContext&);

    PluginDescriptor descriptor_;
    std::shared_ptr<Shared> shared_;
};

HostedInsert new_hosted_insert(PluginRuntime runtime);

// Waits for the runtime; Poisoned when a holder failed while holding it.
std::expected<LockedRuntime, support::LockFailure> lock_runtime(const HostedInsert& insert);

// prepare_processing under the lock; a poisoned lock is "state encoding error: plugin mutex
// poisoned".
std::expected<void, HostError> prepare_insert(const HostedInsert& insert, double sample_rate,
                                              std::uint64_t max_block);

// The audio thread's entry: one attempt at the lock, nothing allocated. With a mix below full
// and scratch slices as long as the block, the dry input is kept there and mixed back in;
// shorter scratch processes fully wet.
std::expected<InsertOutcome, HostError> process_insert_nonblocking(
    const HostedInsert& insert, std::span<float> left, std::span<float> right,
    std::span<float> dry_left, std::span<float> dry_right, const BlockContext& context);

// The same for callers that may wait (offline renders); the dry copies are its own. Never Busy.
std::expected<InsertOutcome, HostError> process_insert_blocking(const HostedInsert& insert,
                                                                std::span<float> left,
                                                                std::span<float> right,
                                                                const BlockContext& context);

std::expected<std::uint32_t, HostError> insert_latency_samples(const HostedInsert& insert);

std::expected<SavedPluginState, HostError> save_insert_state(const HostedInsert& insert);

// The program the plug-in marks active; none when the lock is poisoned or nothing is found.
std::optional<std::uint32_t> active_preset_index(const HostedInsert& insert);

// The first program list, without a limit; empty when the lock is poisoned or reading fails.
std::vector<PresetEntry> list_insert_presets(const HostedInsert& insert);

// A snapshot for an offline replacement, taken between two audio blocks, with the handle's mix
// and bypass; ProcessorUnavailable when the lock is poisoned.
std::expected<ReplacementSource, HostError> capture_replacement_source(const HostedInsert& insert);

// The offline insert made from the source: its runtime (instantiate_replacement) in a handle that
// has the captured mix and bypass.
std::expected<HostedInsert, HostError> instantiate_replacement_insert(ReplacementSource source,
                                                                      double sample_rate,
                                                                      std::uint64_t max_block);

}  // namespace vst3_host
