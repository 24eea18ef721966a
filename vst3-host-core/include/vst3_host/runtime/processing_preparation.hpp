// Preparing a runtime for processing: the rate, the largest block and the mode told to the
// processor, its buses arranged and activated, the per-bus buffers built, and the plug-in
// switched on. Preparing again with what it is already prepared for calls nothing.
//
//   if (auto ok = prepare_processing(runtime, 44100, 512); !ok) show(ok.error().message);
//
// A failed preparation leaves the runtime stopped (neither active nor processing), with the
// buffers of the last good preparation still allocated.
#pragma once

#include <cstdint>
#include <expected>

#include "vst3_host/model/host_error.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace vst3_host {

inline constexpr double kMinSampleRate = 8000;
inline constexpr double kMaxSampleRate = 384000;

std::expected<void, HostError> prepare_processing(PluginRuntime& runtime, double sample_rate,
                                                  std::uint64_t max_block);

// setProcessing(false) when processing, then setActive(false) when active; results ignored.
void stop_processing(PluginRuntime& runtime) noexcept;

}  // namespace vst3_host
