#include "vst3_host/com/component_handler.hpp"

#include <algorithm>
#include <cmath>

namespace vst3_host {

namespace {

// Counters wrap like the plug-in's own 32-bit counts would; readers only compare for change.
void bump(std::atomic<std::uint32_t>& counter) noexcept { counter.fetch_add(1); }

constexpr std::uint32_t kValueChangeMask = vst3_abi::kParamValuesChanged;
constexpr std::uint32_t kIoChangeMask = vst3_abi::kReloadComponent | vst3_abi::kIoChanged;
constexpr std::uint32_t kPreparationMask =
    kIoChangeMask | vst3_abi::kMidiCCAssignmentChanged;

}  // namespace

HostComponentHandler::HostComponentHandler() { pending_.reserve(kInitialPendingEdits); }

tresult HostComponentHandler::beginEdit(std::uint32_t) noexcept { return vst3_abi::kResultOk; }

tresult HostComponentHandler::endEdit(std::uint32_t) noexcept { return vst3_abi::kResultOk; }

tresult HostComponentHandler::performEdit(std::uint32_t id, double value_normalized) noexcept {
    if (!std::isfinite(value_normalized)) return vst3_abi::kInvalidArgument;
    return guarded([&] {
        // An edit that cannot be kept (poisoned lock, full list, no memory) is still a change
        // the owner must notice, so the count rises whatever happens to the edit itself.
        try {
            if (auto guard = mutex_.lock(); guard && pending_.size() < kMaxPendingEdits)
                pending_.push_back({std::clamp(value_normalized, 0.0, 1.0), id, 0});
        } catch (...) {
        }
        bump(value_changes_);
        return vst3_abi::kResultOk;
    });
}

tresult HostComponentHandler::restartComponent(std::int32_t flags) noexcept {
    const auto bits = static_cast<std::uint32_t>(flags);
    if ((bits & kValueChangeMask) != 0) bump(value_changes_);
    if ((bits & kIoChangeMask) != 0) bump(io_changes_);
    if ((bits & kPreparationMask) != 0) bump(preparations_);
    restart_flags_.fetch_or(bits);
    return vst3_abi::kResultOk;
}

std::size_t HostComponentHandler::take_pending_edits(std::span<ParameterEdit> out) noexcept {
    auto guard = mutex_.try_lock();
    if (!guard) return 0;
    const std::size_t taken = std::min(out.size(), pending_.size());
    std::copy_n(pending_.begin(), taken, out.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    return taken;
}

std::size_t HostComponentHandler::pending_edit_count() {
    auto guard = mutex_.lock();
    return guard ? pending_.size() : 0;
}

ComPtr<HostComponentHandler> new_component_handler() {
    return ComPtr<HostComponentHandler>::adopt(new HostComponentHandler());
}

}  // namespace vst3_host
