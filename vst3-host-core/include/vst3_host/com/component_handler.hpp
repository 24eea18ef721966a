// HostComponentHandler: the host's IComponentHandler, set on every edit controller. It keeps
// the edits the plug-in's own editor performs and counts its restart requests.
//
//   auto handler = new_component_handler();
//   controller->setComponentHandler(handler.get());
//   ...
//   std::size_t taken = handler->take_pending_edits(room);   // audio thread: one try-lock
//   if (handler->io_change_count() != seen) ...              // the owner re-prepares
//
// Any plug-in thread may call in. Edits sit behind one lock that the audio thread only
// try-locks; the counters and flags are atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_host/com/host_object.hpp"

namespace vst3_host {

struct ParameterEdit {
    double value = 0;  // normalized, 0..1
    std::uint32_t parameter_id = 0;
    std::int32_t sample_offset = 0;  // always 0: an editor's edit has no place in a block

    bool operator==(const ParameterEdit&) const = default;
};

inline constexpr std::size_t kInitialPendingEdits = 64;
inline constexpr std::size_t kMaxPendingEdits = 4096;

class HostComponentHandler final
    : public HostObject<HostComponentHandler, vst3_abi::IComponentHandler> {
public:
    tresult beginEdit(std::uint32_t id) noexcept override;
    tresult performEdit(std::uint32_t id, double value_normalized) noexcept override;
    tresult endEdit(std::uint32_t id) noexcept override;
    tresult restartComponent(std::int32_t flags) noexcept override;

    // Moves up to `out.size()` of the oldest pending edits into `out` with one try-lock and
    // returns how many; the rest stay queued. Never allocates or waits.
    std::size_t take_pending_edits(std::span<ParameterEdit> out) noexcept;
    // For the owner's thread (not the audio thread): how many edits wait.
    std::size_t pending_edit_count();

    std::uint32_t restart_flags() const noexcept { return restart_flags_.load(); }
    // Clears `bits` from the restart flags and leaves the others.
    void clear_restart_flags(std::uint32_t bits) noexcept { restart_flags_.fetch_and(~bits); }
    std::uint32_t value_change_count() const noexcept { return value_changes_.load(); }
    std::uint32_t io_change_count() const noexcept { return io_changes_.load(); }
    std::uint32_t preparation_count() const noexcept { return preparations_.load(); }
    // The owner's own preparation: anything prepared against the old count must be prepared
    // again, as after a plug-in's restart request.
    void note_preparation() noexcept { preparations_.fetch_add(1); }

private:
    friend class HostObject<HostComponentHandler, vst3_abi::IComponentHandler>;
    friend ComPtr<HostComponentHandler> new_component_handler();

    HostComponentHandler();
    ~HostComponentHandler() = default;

    support::PoisonableMutex mutex_;
    std::vector<ParameterEdit> pending_;
    std::atomic<std::uint32_t> restart_flags_{0};
    std::atomic<std::uint32_t> value_changes_{0};
    std::atomic<std::uint32_t> io_changes_{0};
    std::atomic<std::uint32_t> preparations_{0};
};

// A handler with no edits and all counts 0, with one reference for the caller.
ComPtr<HostComponentHandler> new_component_handler();

}  // namespace vst3_host
