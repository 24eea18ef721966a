// A second instance of a live plug-in that behaves like the first: an offline render runs it at
// its own rate on its own thread while the audio device keeps the live one. The source is a
// snapshot taken between two audio blocks (module, class, host name, layout, event and MIDI
// mapping configuration, the state now); the replacement is built from it, offline.
//
//   auto source = capture_replacement_source(insert);        // under the live runtime's lock
//   auto runtime = instantiate_replacement(std::move(*source), 44100, 512);   // render thread
//
// An insert is rebuilt with instantiate_replacement_insert (hosted_insert.hpp), which also gives
// the new handle the live one's mix and bypass.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/model/host_error.hpp"
#include "vst3_host/model/plugin_descriptor.hpp"
#include "vst3_host/runtime/midi_mapping.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"
#include "vst3_host/runtime/plugin_state.hpp"

namespace vst3_host {

// Keeps the module loaded until it is instantiated or dropped.
struct ReplacementSource {
    ModuleHandle module;  // declared first: released last
    PluginDescriptor descriptor;
    std::string host_name;
    EventConfig events;
    AudioLayoutRequest layout;
    std::optional<MidiMappingConfig> midi_mapping;
    RestoreRecord state;
    // The live handle's mix and bypass, so the replacement sounds as the live insert does; a
    // source taken from a bare runtime keeps a new handle's.
    float mix = 1.0f;
    bool bypass = false;
};

// Reads the host name back from the instance's host application, copies the configuration and
// reads the plug-in's state (a separate controller's too); any failure drops what was taken.
std::expected<ReplacementSource, HostError> capture_replacement_source(PluginRuntime& runtime);

// A new runtime from the source, prepared offline at `sample_rate` and `max_block`, its state
// restored and its MIDI controller mapping prepared as the live one's was. A failure tears the
// new runtime down.
std::expected<PluginRuntime, HostError> instantiate_replacement(ReplacementSource source,
                                                                double sample_rate,
                                                                std::uint64_t max_block);

}  // namespace vst3_host
