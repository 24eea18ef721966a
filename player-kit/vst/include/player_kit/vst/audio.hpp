// The audio thread's side of the plug-in: reading the host's transport, checking the output bus,
// splitting a block at the Volume points, rendering the engine into it and writing the engine's
// notes to the host's event list. Nothing here allocates, locks or waits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "player/stream/playback_transport.hpp"
#include "player/stream/insert_events.hpp"
#include "player_kit/vst/plugin_renderer.hpp"
#include "vst3_abi/event_list.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_abi/process_data.hpp"

namespace player_kit::vst {

// Only this many parameter queues are looked at.
inline constexpr std::int32_t kMaxParameterQueues = 64;
inline constexpr std::size_t kScratchFrames = 512;
inline constexpr double kMinHostTempo = 10.0;
inline constexpr double kMaxHostTempo = 500.0;
inline constexpr std::uint8_t kSustainController = 64;
// Hosts that count musical time in ticks (Ardour: 1920 to the quarter) report a running
// transport's position up to a tick off the sample clock. A position this close to where the
// last piece left off is the same unbroken transport, not a move.
inline constexpr double kHostPositionJitter = 1.0 / 480.0;  // quarter notes

struct HostContext {
    bool has_position = false;
    double position = 0.0;  // quarter notes at the block's start
    bool has_tempo = false;
    double tempo = 0.0;
    bool playing = false;
    bool operator==(const HostContext&) const = default;
};

HostContext read_process_context(const vst3_abi::ProcessContext* context) noexcept;

// The block's one stereo output, checked: none for any malformed layout.
struct OutputView {
    vst3_abi::AudioBusBuffers* bus = nullptr;
    std::span<float> left;
    std::span<float> right;
};
std::optional<OutputView> view_output_bus(const vst3_abi::ProcessData& data) noexcept;
void silence_outputs(OutputView& view) noexcept;
// Bit 0 when every left sample is exactly 0, bit 1 for the right (a NaN counts as sound).
std::uint64_t silence_flags_of(std::span<const float> left, std::span<const float> right) noexcept;

// Calls segment(from, to) for each stretch before a taken Volume point of the first queue with
// id 0, setting the level at each point; `position` ends at the last point taken.
template <typename Segment>
void split_block_at_parameter_changes(vst3_abi::IParameterChanges* changes, std::int32_t num_samples,
                                      player::stream::OutputLevelState& output, std::int32_t& position,
                                      Segment&& segment) {
    if (changes == nullptr) return;
    vst3_abi::IParamValueQueue* volume = nullptr;
    const std::int32_t queues = std::min(changes->getParameterCount(), kMaxParameterQueues);
    for (std::int32_t i = 0; i < queues && volume == nullptr; ++i) {
        vst3_abi::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue != nullptr && queue->getParameterId() == 0) volume = queue;
    }
    if (volume == nullptr) return;
    const std::int32_t end = std::max(num_samples, 1);
    const std::int32_t points = std::min(volume->getPointCount(), end);
    std::int32_t last = 0;
    for (std::int32_t k = 0; k < points; ++k) {
        std::int32_t offset = 0;
        double value = 0.0;
        if (volume->getPoint(k, &offset, &value) != vst3_abi::kResultOk || !std::isfinite(value) || offset < last ||
            offset >= end)
            continue;
        if (position < offset) segment(position, offset);
        output.level.store(static_cast<float>(std::clamp(value, 0.0, 1.0)), std::memory_order_relaxed);
        position = offset;
        last = offset;
    }
}

// numSamples 0: only a point at offset 0 of the Volume queue counts.
void apply_parameter_changes(vst3_abi::IParameterChanges* changes, player::stream::OutputLevelState& output);

// The engine's note events as the host's MIDI events of one rendered piece.
class MidiEventSink final : public player::stream::EngineEventSink {
public:
    MidiEventSink(vst3_abi::IEventList* list, std::uint32_t piece_offset, const HostContext& host,
                  double beats_per_sample) noexcept
        : list_(list), piece_offset_(piece_offset), host_(host), beats_per_sample_(beats_per_sample) {}
    void push_engine_event(const player::stream::InsertEvent& event) noexcept override;

private:
    vst3_abi::IEventList* list_;
    std::uint32_t piece_offset_;
    const HostContext& host_;
    double beats_per_sample_;
};

vst3_abi::Event build_midi_event(const player::stream::InsertEvent& event, std::int32_t sample_offset,
                                 double ppq_position) noexcept;

// The position the engine follows for a piece whose host position is `position`: the renderer's
// expected position when the host's is within kHostPositionJitter of it, else the host's.
double steady_host_position(const PluginRenderer& renderer, double position) noexcept;

// One piece [offset, offset + len) of the block through the engine.
void render_through_app(PluginRenderer& renderer, const HostContext& host, bool offline, vst3_abi::IEventList* events,
                        std::uint32_t offset, std::span<float> left, std::span<float> right);
void render_app_block(PluginRenderer& renderer, player::PlaybackTransport transport, bool offline,
                      std::span<float> left, std::span<float> right, player::stream::EngineEventSink* sink);

void render_into_outputs(PluginRenderer& renderer, OutputView& view, vst3_abi::IParameterChanges* changes,
                         const HostContext& host, bool offline, vst3_abi::IEventList* events);
void render_without_outputs(PluginRenderer& renderer, std::int32_t num_samples, vst3_abi::IParameterChanges* changes,
                            const HostContext& host, bool offline, vst3_abi::IEventList* events);

}  // namespace player_kit::vst
