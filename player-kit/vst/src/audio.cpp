// setupProcessing and process: the renderer for the host's rate and the audio thread's block.
#include "player_kit/vst/audio.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "player/stream/stream_render.hpp"
#include "player_kit/vst/plugin_instance.hpp"
#include "support/internal_error.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

// Opens an engine at the host's rate and bundles it with the handle's shared state. A rate out of
// range, a failed lock or an engine that does not open each give nullopt, which setup_processing
// turns into kResultFalse.
std::optional<PluginRenderer> setup_app_renderer(const PluginAppHandle& handle, double sample_rate) {
    // The negated form also refuses NaN, for which both comparisons are false, so lround below
    // gets a finite, bounded value.
    if (!(sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate)) return std::nullopt;
    const auto whole = static_cast<std::uint32_t>(std::lround(sample_rate));
    std::optional<player::stream::RenderContext> engine;
    {
        // The app's mutex is held just long enough to open the engine; the guard ends with this
        // scope, before the renderer is put together.
        auto guard = handle.app->mutex.lock();
        if (!guard) return std::nullopt;
        engine = handle.app->callbacks->open_renderer(whole);
    }
    if (!engine) return std::nullopt;
    // The gain starts at the current level, so opening a renderer does not itself cause a ramp.
    // The last field, expected_position, starts empty, so the first host position is taken as it
    // stands.
    PluginRenderer renderer{std::move(*engine), handle.output, handle.follow, handle.reset, whole,
                            handle.output->level.load(std::memory_order_relaxed), std::nullopt};
    return renderer;
}

// A null context gives a default HostContext. Position and tempo count only with their valid bit
// set and a usable value; otherwise they are 0.0, so the has_ flags are what tells a real position
// 0.0 from a missing one.
HostContext read_process_context(const ProcessContext* context) noexcept {
    HostContext host;
    if (context == nullptr) return host;
    host.has_position = (context->state & kProjectTimeMusicValid) != 0 && std::isfinite(context->project_time_music);
    host.position = host.has_position ? context->project_time_music : 0.0;
    // The range test also drops a NaN tempo, since it fails both comparisons.
    host.has_tempo =
        (context->state & kTempoValid) != 0 && context->tempo >= kMinHostTempo && context->tempo <= kMaxHostTempo;
    host.tempo = host.has_tempo ? context->tempo : 0.0;
    host.playing = (context->state & kPlaying) != 0;
    return host;
}

namespace {

bool aligned(const void* p, std::uintptr_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }

}  // namespace

// Gives a view only if the host's pointers can serve as two separate float buffers of num_samples
// each. It relies on no earlier check, because process also calls it from its catch handlers,
// where process_block may have stopped anywhere.
std::optional<OutputView> view_output_bus(const ProcessData& data) noexcept {
    if (data.num_samples <= 0 || data.symbolic_sample_size != kSample32 || data.num_outputs != 1) return std::nullopt;
    AudioBusBuffers* bus = data.outputs;
    // The bus pointer is tested for null and alignment before num_channels is read through it; the
    // channel table and both channels get the same treatment below.
    if (bus == nullptr || !aligned(bus, 8) || bus->num_channels != 2) return std::nullopt;
    float** channels = bus->channel_buffers32;
    if (channels == nullptr || !aligned(channels, 8)) return std::nullopt;
    float* left = channels[0];
    float* right = channels[1];
    if (left == nullptr || right == nullptr || !aligned(left, 4) || !aligned(right, 4)) return std::nullopt;
    const auto bytes = static_cast<std::uintptr_t>(data.num_samples) * sizeof(float);
    const auto l = reinterpret_cast<std::uintptr_t>(left);
    const auto r = reinterpret_cast<std::uintptr_t>(right);
    // Neither buffer may run past the end of the address space, so start plus length cannot wrap.
    if (l > UINTPTR_MAX - bytes || r > UINTPTR_MAX - bytes) return std::nullopt;
    // The starts must lie at least one buffer length apart, or writing one channel would overwrite
    // the other. With 512 samples a buffer is 2048 bytes: starts 1024 bytes apart are refused,
    // 2048 apart pass. The smaller is taken from the larger because the unsigned difference would
    // otherwise wrap.
    if ((l > r ? l - r : r - l) < bytes) return std::nullopt;
    const auto n = static_cast<std::size_t>(data.num_samples);
    return OutputView{bus, std::span(left, n), std::span(right, n)};
}

void silence_outputs(OutputView& view) noexcept {
    std::fill(view.left.begin(), view.left.end(), 0.0f);
    std::fill(view.right.begin(), view.right.end(), 0.0f);
    // 3 sets bit 0 for left and bit 1 for right, the same layout silence_flags_of builds.
    view.bus->silence_flags = 3;
}

// Walks the changes over a block of length 0 with a callback that renders nothing, so the output
// state takes them without the engine moving. process_block uses it for empty blocks.
void apply_parameter_changes(IParameterChanges* changes, player::stream::OutputLevelState& output) {
    std::int32_t position = 0;
    split_block_at_parameter_changes(changes, 0, output, position, [](std::int32_t, std::int32_t) {});
}

Event build_midi_event(const player::stream::InsertEvent& event, std::int32_t sample_offset,
                       double ppq_position) noexcept {
    Event out;
    // Clears the whole struct, so bytes that the chosen event kind does not write reach the host
    // as zero rather than indeterminate.
    std::memset(&out, 0, sizeof out);
    out.bus_index = 0;
    out.sample_offset = sample_offset;
    out.ppq_position = ppq_position;
    out.flags = 0;
    // Just the low four bits are kept, so the channel lies in 0 to 15; 17 becomes 1.
    const auto channel = static_cast<std::int16_t>(event.channel & 0x0F);
    switch (event.kind) {
        case player::stream::kInsertNoteOn:
            out.type = kNoteOnEvent;
            // Velocity goes from 0..127 to 0..1: 127 gives 1.0 and 64 about 0.504. The closing -1
            // means the note has no id, so the host pairs on and off by channel and pitch.
            out.note_on = {channel, static_cast<std::int16_t>(event.data1), 0.0f,
                           static_cast<float>(event.data2) / 127.0f, 0, -1};
            break;
        case player::stream::kInsertNoteOff:
            out.type = kNoteOffEvent;
            // The field order differs from note on: velocity, id, then tuning.
            out.note_off = {channel, static_cast<std::int16_t>(event.data1), 0.0f, -1, 0.0f};
            break;
        default:
            out.type = kLegacyMIDICCOutEvent;
            // Every kind other than the two note kinds ends up here as a sustain pedal message.
            // Bit 0 of data1 picks fully down (127) or up (0).
            out.midi_cc_out = {kSustainController, static_cast<std::int8_t>(channel),
                               static_cast<std::int8_t>((event.data1 & 1) != 0 ? 127 : 0), 0};
            break;
    }
    return out;
}

// Turns an engine event, timed from the start of the rendered piece, into a host event timed from
// the start of the block. With a piece starting at 256, an event at 10 goes out at 266. A null
// list, which process_block passes while the event output is off, drops the event.
void MidiEventSink::push_engine_event(const player::stream::InsertEvent& event) noexcept {
    if (list_ == nullptr) return;
    const auto offset = static_cast<std::int32_t>(piece_offset_ + event.offset);
    // Without a host tempo beats_per_sample_ is 0, so events carry the block's own start position.
    const double ppq = host_.has_position ? host_.position + offset * beats_per_sample_ : 0.0;
    Event out = build_midi_event(event, offset, ppq);
    list_->addEvent(&out);
}

// Renders one piece: publishes the host tempo, carries out a pending reset, settles whose clock
// drives the engine, then renders and applies the output level. The transport is a copy, so
// clearing its fields here leaves the caller's position intact for its prediction of the next
// block.
void render_app_block(PluginRenderer& renderer, player::PlaybackTransport transport, bool offline,
                      std::span<float> left, std::span<float> right, player::stream::EngineEventSink* sink) {
    player::stream::OutputLevelState& output = *renderer.output;
    const bool follow = renderer.follow->load(std::memory_order_relaxed) != 0;
    const bool tempo_valid = transport.tempo && *transport.tempo >= kMinHostTempo && *transport.tempo <= kMaxHostTempo;
    // 0.0 stands for no usable host tempo.
    output.host_tempo.store(tempo_valid ? static_cast<float>(*transport.tempo) : 0.0f, std::memory_order_relaxed);
    // The exchange clears the request as it reads it, so one request resets one piece. The reset
    // comes before rendering, and the gain jumps to the current level instead of ramping from its
    // old value.
    if (renderer.reset->exchange(0, std::memory_order_relaxed) != 0) {
        player::stream::reset_render_state(renderer.engine, sink);
        renderer.gain = output.level.load(std::memory_order_relaxed);
    }
    const bool live = !offline;
    if (follow) {
        // In follow mode the host's state is copied into the live flag, so switching follow off
        // carries on from what the host last did.
        output.live.store(transport.playing ? 1 : 0, std::memory_order_relaxed);
    } else {
        // The engine runs on its own clock, started and stopped by the application.
        transport.playing = live && output.live.load(std::memory_order_relaxed) != 0;
        // Without position and tempo the engine has nothing of the host's timeline to follow. The
        // playing flag set just above is also false for an offline render, whatever the
        // application's flag says.
        transport.position.reset();
        transport.tempo.reset();
    }
    player::stream::render_engine_subblock(renderer.engine, transport, left, right, live, sink);
    player::stream::apply_output_level_ramp(output, left, right, renderer.gain, renderer.sample_rate);
}

// Replaces a host position that is within the jitter limit of the predicted one by the prediction,
// so small rounding errors do not look like jumps. A larger difference is a real move and passes
// through.
double steady_host_position(const PluginRenderer& renderer, double position) noexcept {
    // This only peeks at the reset request; render_app_block consumes it later. A pending reset
    // makes the host's position count as it stands.
    const bool resetting = renderer.reset->load(std::memory_order_relaxed) != 0;
    if (!resetting && renderer.expected_position && std::abs(position - *renderer.expected_position) <= kHostPositionJitter)
        return *renderer.expected_position;
    return position;
}

// The engine takes a position two samples off its own cursor as a move and restarts every held
// note; a host's tick-rounded position would do that on nearly every block.
void render_through_app(PluginRenderer& renderer, const HostContext& host, bool offline, IEventList* events,
                        std::uint32_t offset, std::span<float> left, std::span<float> right) {
    // At 120 beats per minute and 48000 Hz this is 120 / 2880000, or one beat per 24000 samples.
    // It is 0 without a tempo.
    const double beats_per_sample = (host.has_tempo ? host.tempo : 0.0) / (renderer.sample_rate * 60.0);
    player::PlaybackTransport transport;
    // The host gives the position of the block's first sample. A later piece needs the tempo to
    // work out its own, so without one it gets no position.
    if ((offset == 0 || beats_per_sample > 0.0) && host.has_position)
        transport.position = steady_host_position(renderer, host.position + beats_per_sample * offset);
    if (host.has_tempo) transport.tempo = host.tempo;
    transport.playing = host.playing;
    MidiEventSink sink(events, offset, host, beats_per_sample);
    render_app_block(renderer, transport, offline, left, right, &sink);
    // Predicts where the next piece starts: from 4.0 beats, 12000 samples at 120 and 48000 Hz lead
    // to 4.5. It builds on the steadied position, not the raw one. Stopped, or without tempo or
    // position, there is no prediction, and the next host position is taken unchanged.
    if (transport.position && transport.playing && beats_per_sample > 0.0)
        renderer.expected_position = *transport.position + beats_per_sample * static_cast<double>(left.size());
    else
        renderer.expected_position.reset();
}

namespace {

void require_segment(std::int32_t from, std::int32_t to, std::int32_t num_samples) {
    support::require_invariant(0 <= from && from <= to && to <= num_samples, "a block's segment lies inside it");
}

}  // namespace

// Bit 0 reports a silent left channel, bit 1 a silent right one. Negative zero counts as silent,
// NaN does not. With sound on the right alone the result is 1.
std::uint64_t silence_flags_of(std::span<const float> left, std::span<const float> right) noexcept {
    auto all_zero = [](std::span<const float> samples) {
        return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
    };
    return (all_zero(left) ? 1u : 0u) | (all_zero(right) ? 2u : 0u);
}

// Renders straight into the host's buffers, in pieces cut at the parameter changes, so that a
// change takes effect at its place within the block.
void render_into_outputs(PluginRenderer& renderer, OutputView& view, IParameterChanges* changes,
                         const HostContext& host, bool offline, IEventList* events) {
    const auto n = static_cast<std::int32_t>(view.left.size());
    auto render = [&](std::int32_t from, std::int32_t to) {
        require_segment(from, to, n);
        const auto at = static_cast<std::size_t>(from);
        const auto len = static_cast<std::size_t>(to - from);
        render_through_app(renderer, host, offline, events, static_cast<std::uint32_t>(from),
                           view.left.subspan(at, len), view.right.subspan(at, len));
    };
    std::int32_t position = 0;
    // The split moves `position` forward past the pieces it has rendered. With n = 512 and a last
    // cut at 128, the line below renders 128 to 512; with no changes it renders the whole block.
    split_block_at_parameter_changes(changes, n, *renderer.output, position, render);
    if (position < n) render(position, n);
    // Taken from the finished samples once all pieces are written, replacing whatever flags the
    // bus held.
    view.bus->silence_flags = silence_flags_of(view.left, view.right);
}

// Keeps the engine, its events and the parameters moving when the host connects no audio output;
// the samples go into scratch buffers on the stack and are dropped.
void render_without_outputs(PluginRenderer& renderer, std::int32_t num_samples, IParameterChanges* changes,
                            const HostContext& host, bool offline, IEventList* events) {
    std::array<float, kScratchFrames> left{};
    std::array<float, kScratchFrames> right{};
    auto render = [&](std::int32_t from, std::int32_t to) {
        require_segment(from, to, num_samples);
        for (std::int32_t at = from; at < to;) {
            // A segment may be longer than the scratch buffers, so it is cut again: two and a half
            // buffer lengths take three calls. Each call passes `at` as its offset, which keeps
            // event times relative to the block.
            const auto len = static_cast<std::size_t>(std::min<std::int32_t>(to - at, kScratchFrames));
            render_through_app(renderer, host, offline, events, static_cast<std::uint32_t>(at),
                               std::span(left).first(len), std::span(right).first(len));
            at += static_cast<std::int32_t>(len);
        }
    };
    std::int32_t position = 0;
    split_block_at_parameter_changes(changes, num_samples, *renderer.output, position, render);
    if (position < num_samples) render(position, num_samples);
}

tresult PluginInstance::setupProcessing(ProcessSetup* setup) noexcept {
    return guard_result(probe_, "setupProcessing", [&] { return setup_processing(setup); });
}

// Prepares a complete renderer before touching the current one, so a failure at any step leaves
// the old renderer, rate and block limit in force.
tresult PluginInstance::setup_processing(const ProcessSetup* setup) {
    if (setup == nullptr) return kInvalidArgument;
    // The renderer may not be swapped while the plugin is active, and just 32-bit samples are
    // supported.
    if (active_.load(std::memory_order_relaxed) != 0 || setup->symbolic_sample_size != kSample32)
        return kInvalidArgument;
    if (setup->max_samples_per_block < 1 || setup->max_samples_per_block > kMaxBlockSamples) return kInvalidArgument;
    auto renderer = setup_app_renderer(handle_, setup->sample_rate);
    if (!renderer) return kResultFalse;
    // Taken after the slow part, opening the engine, so that process_block finds the lock held for
    // no longer than the swap.
    auto guard = renderer_lock_.lock();
    if (!guard) return kResultFalse;
    // Stores the rounded rate the engine was opened with, not the host's value, and reads it
    // before the renderer is moved away.
    sample_rate_.store(renderer->sample_rate, std::memory_order_relaxed);
    renderer_ = std::move(renderer);
    max_block_.store(static_cast<std::uint32_t>(setup->max_samples_per_block), std::memory_order_relaxed);
    return kResultOk;
}

// An internal failure still leaves the host silence, never the last block's samples.
tresult PluginInstance::process(ProcessData* data) noexcept {
    if (data == nullptr) return kInvalidArgument;
    try {
        // The probe runs inside the try, so an exception from it also becomes a result code.
        if (probe_) probe_("process");
        return process_block(*data);
    } catch (const std::bad_alloc&) {
        // The view is worked out anew, since the one in process_block is gone once the exception
        // arrives here.
        if (auto view = view_output_bus(*data)) silence_outputs(*view);
        return kOutOfMemory;
    } catch (...) {
        if (auto view = view_output_bus(*data)) silence_outputs(*view);
        return kInternalError;
    }
}

// Checks the block, answers the cases that need no engine, then renders under the renderer lock.
// The outputs are validated before any branch that writes silence into them.
tresult PluginInstance::process_block(ProcessData& data) {
    const std::int32_t n = data.num_samples;
    // The negative test comes first; cast to unsigned, -1 would be a huge count.
    if (n < 0 || static_cast<std::uint32_t>(n) > max_block_.load(std::memory_order_relaxed)) return kInvalidArgument;
    // An empty block just delivers parameter changes. It needs neither an active plugin nor the
    // renderer lock.
    if (n == 0) {
        apply_parameter_changes(data.input_parameter_changes, *handle_.output);
        return kResultOk;
    }
    IEventList* events = event_output_active_.load(std::memory_order_relaxed) != 0 ? data.output_events : nullptr;
    const HostContext host = read_process_context(data.process_context);
    const bool offline = data.process_mode == kOffline;
    std::optional<OutputView> view;
    // No output bus at all is allowed and renders into scratch; one that is present but unusable
    // is an error.
    if (data.num_outputs != 0) {
        view = view_output_bus(data);
        if (!view) return kInvalidArgument;
    }
    if (active_.load(std::memory_order_relaxed) == 0 || processing_.load(std::memory_order_relaxed) == 0) {
        if (view) silence_outputs(*view);
        return kResultOk;
    }
    // The audio thread does not wait: while setup_processing swaps the renderer, this block is
    // silent.
    auto guard = renderer_lock_.try_lock();
    if (!guard) {
        if (view) silence_outputs(*view);
        return kResultFalse;
    }
    if (!renderer_) return kResultFalse;
    if (view)
        render_into_outputs(*renderer_, *view, data.input_parameter_changes, host, offline, events);
    else
        render_without_outputs(*renderer_, n, data.input_parameter_changes, host, offline, events);
    // The block is rendered first and silenced afterwards, so the engine's time and events go on
    // while the audio output is switched off.
    if (view && audio_output_active_.load(std::memory_order_relaxed) == 0) silence_outputs(*view);
    return kResultOk;
}

}  // namespace player_kit::vst
