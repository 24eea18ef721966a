/*
 * Implements a plug-in component whose behaviour is set by switches and whose calls are written to
 * a recorder, so that a host can be driven through normal and odd answers. create_component copies
 * the switches into a new Component, and its methods read that copy; some also change it, as when
 * an arrangement is accepted or a state is set. Many methods log the call first and then pass
 * their usual result through answer(), which may return another. process() reads the host's
 * structures by byte offset, logs them, applies a waiting state, scales the first output bus and
 * then emits the configured notes and parameter points.
 */
#include "double_component.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "double_plugin.hpp"
#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/event_list.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_abi/process_setup.hpp"

namespace test_double_module {
namespace {

// Two stereo buses print as "[0x3 0x3]/2" and a null array as "null/0". The count is always
// appended, so a log shows when pointer and count disagree. A non-null array must hold count
// entries.
std::string arrangement_list(const SpeakerArrangement* arrangements, std::int32_t count) {
    if (arrangements == nullptr) return "null/" + std::to_string(count);
    std::string text = "[";
    for (std::int32_t i = 0; i < count; ++i) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%s0x%llx", i > 0 ? " " : "",
                      static_cast<unsigned long long>(arrangements[i]));
        text += hex;
    }
    return text + "]/" + std::to_string(count);
}

const char* direction_name(std::int32_t direction) {
    return direction == kInput ? "Input" : direction == kOutput ? "Output" : "?";
}

// A mode outside the three known ones is logged as its number, so an unexpected value stays
// visible.
std::string mode_name(std::int32_t mode) {
    return mode == kRealtime ? "realtime"
           : mode == kPrefetch ? "prefetch"
           : mode == kOffline  ? "offline"
                               : std::to_string(mode);
}

// %g leaves out trailing zeros, so 44100.0 is logged as "44100", where std::to_string would add
// six decimals.
std::string rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

// The component, its own processor and, as a single object, its own edit controller.
class Component final : PluginObject,
                        public IComponent,
                        public IAudioProcessor,
                        public ControllerFace,
                        public PointFace,
                        public MappingFace,
                        public UnitFace {
public:
    // PluginObject is the first base and so is constructed before the faces, which are built from
    // switches_, who_ and host_. Moving it down the base list would change that order.
    explicit Component(recorder::ComponentSwitches switches)
        : PluginObject(std::move(switches), "component"),
          ControllerFace(switches_, who_),
          PointFace(switches_, who_, host_),
          MappingFace(switches_),
          UnitFace(switches_, who_) {}

    // The switches decide which interfaces exist. IEditController is offered only as a single
    // object, and IConnectionPoint only with a separate controller and its own switch on. An
    // interface that is not offered leaves face null, which is what hand_out then receives.
    tresult queryInterface(const TUID iid, void** obj) override {
        using recorder::ControllerKind;
        // Each cast picks one base before the pointer loses its type: the bases lie at different
        // addresses, and a void pointer can't be adjusted later. FUnknown and IPluginBase both go
        // through IComponent, so they give the same address on every query.
        void* face = nullptr;
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPluginBase::iid) ||
            uid_equals(iid, IComponent::iid))
            face = static_cast<IComponent*>(this);
        else if (uid_equals(iid, IAudioProcessor::iid) && switches_.audio_processor)
            face = static_cast<IAudioProcessor*>(this);
        else if (uid_equals(iid, IEditController::iid) &&
                 switches_.controller == ControllerKind::SingleObject)
            face = static_cast<IEditController*>(this);
        else if (uid_equals(iid, IConnectionPoint::iid) &&
                 switches_.controller == ControllerKind::Separate &&
                 switches_.component_connection_point)
            face = static_cast<IConnectionPoint*>(this);
        else if (uid_equals(iid, IUnitInfo::iid))
            face = unit_face(iid, switches_.program_lists.on_component);
        else if (switches_.controller == ControllerKind::SingleObject)
            face = mapping_face(iid);
        return hand_out(obj, face);
    }
    std::uint32_t addRef() override { return add_reference(); }
    std::uint32_t release() override { return drop_reference(this); }

    tresult initialize(FUnknown* context) override { return initialize_with(context); }
    // The peer and the handler are dropped before terminate_now runs, and whatever it answers.
    tresult terminate() override {
        drop_peer();
        drop_handler();
        return terminate_now();
    }
    tresult getControllerClassId(TUID class_id) override {
        called(switches_, "getControllerClassId");
        // Only a component with a separate controller has a class to name. A null class_id gets
        // the same usual result, so nothing is written through it.
        if (switches_.controller != recorder::ControllerKind::Separate || class_id == nullptr)
            return answer(switches_, "getControllerClassId", kNotImplemented);
        std::memcpy(class_id, recorder::kControllerClassId.data(), 16);
        return answer(switches_, "getControllerClassId", kResultOk);
    }
    tresult setIoMode(std::int32_t) override { return kResultOk; }

    // An override wins over the real list, so the count can disagree with the buses: with an
    // override of 5 and an empty list this returns 5, while getBusInfo refuses index 0. An unknown
    // media type or direction gives 0.
    std::int32_t getBusCount(std::int32_t media, std::int32_t direction) override {
        const auto* count = count_override(media, direction);
        if (count != nullptr && count->has_value()) return **count;
        const auto* buses = bus_list(media, direction);
        return buses == nullptr ? 0 : static_cast<std::int32_t>(buses->size());
    }

    tresult getBusInfo(std::int32_t media, std::int32_t direction, std::int32_t index,
                       BusInfo* info) override {
        const recorder::BusSwitches* bus = find_bus(media, direction, index);
        if (bus == nullptr || info == nullptr) return kInvalidArgument;
        // A configured failure returns before the struct is touched, so the caller keeps whatever
        // was in it.
        if (bus->info_result != kResultOk) return bus->info_result;
        // The reported media type and direction can be made to differ from those asked for;
        // without such a switch they repeat the request.
        info->media_type = bus->reported_media.value_or(media);
        info->direction = bus->reported_direction.value_or(direction);
        info->channel_count = bus->channel_count;
        // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would
        // widen to 0xFFE9. The copy stops at 128 units.
        for (std::size_t i = 0; i < bus->name.size() && i < 128; ++i)
            info->name[i] = static_cast<char16_t>(static_cast<unsigned char>(bus->name[i]));
        info->bus_type = bus->bus_type;
        info->flags = bus->flags;
        return kResultOk;
    }

    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }

    tresult activateBus(std::int32_t media, std::int32_t direction, std::int32_t index,
                        TBool state) override {
        // Recorded before the lookup, so a call for a bus that does not exist shows up in the log
        // as well.
        recorder::record(std::string("activateBus(") + (media == kAudio ? "audio" : "event") +
                         ", " + direction_name(direction) + ", " + std::to_string(index) + ", " +
                         std::to_string(state) + ")");
        const recorder::BusSwitches* bus = find_bus(media, direction, index);
        return bus == nullptr ? kInvalidArgument : bus->activate_result;
    }

    tresult setActive(TBool state) override {
        called(switches_, "setActive(" + std::to_string(state) + ")");
        // The bus is added before the result is chosen, so it stays even if answer() returns a
        // failure. Every activation adds another one, and a host that read the bus count earlier
        // then holds an outdated number.
        if (state != 0 && switches_.activation_adds_output_bus)
            switches_.audio_outputs.push_back(recorder::BusSwitches{});
        return answer(switches_, "setActive", kResultOk);
    }
    // Both faces have a setState and a getState of one signature, so as a single object the
    // component has one state, as such plug-ins do.
    tresult setState(IBStream* state) override { return set_component_state(state); }
    tresult getState(IBStream* state) override { return get_component_state(state); }

    tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t input_count,
                               SpeakerArrangement* outputs, std::int32_t output_count) override {
        recorder::record("setBusArrangements(in " + arrangement_list(inputs, input_count) +
                         ", out " + arrangement_list(outputs, output_count) + ")");
        using Answer = recorder::ArrangementAnswer;
        // Both refusals return before take(), so the buses keep their arrangements and a later
        // getBusArrangement shows the old ones.
        switch (switches_.arrangement_answer) {
            case Answer::RefuseAndKeep: return kResultFalse;
            case Answer::InvalidArgument: return kInvalidArgument;
            case Answer::Accept:
            case Answer::ChangeBusCounts: break;
        }
        take(switches_.audio_inputs, inputs, input_count);
        take(switches_.audio_outputs, outputs, output_count);
        // The extra output bus comes after take(), so it gets no arrangement from this call even
        // if the host passed one more than there were buses.
        if (switches_.arrangement_answer == Answer::ChangeBusCounts)
            switches_.audio_outputs.push_back(recorder::BusSwitches{});
        return kResultOk;
    }

    tresult getBusArrangement(std::int32_t direction, std::int32_t index,
                              SpeakerArrangement* arrangement) override {
        const recorder::BusSwitches* bus = find_bus(kAudio, direction, index);
        if (bus == nullptr || arrangement == nullptr) return kInvalidArgument;
        // A bus with no arrangement answers kNotImplemented, which leaves the host to use the
        // channel count from getBusInfo.
        if (!bus->arrangement) return kNotImplemented;
        *arrangement = *bus->arrangement;
        return kResultOk;
    }

    tresult canProcessSampleSize(std::int32_t size) override {
        // Only size 0 is supported, as process() handles its samples as float.
        return size == 0 ? kResultOk : kResultFalse;
    }
    std::uint32_t getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup* setup) override {
        // The null check stands before the log call because the text is built from the struct. A
        // usual entry reads "setupProcessing(realtime, 32, 512, 48000)".
        if (setup == nullptr) return kInvalidArgument;
        called(switches_, "setupProcessing(" + mode_name(setup->process_mode) + ", " +
                              (setup->symbolic_sample_size == kSample32 ? "32" : "64") + ", " +
                              std::to_string(setup->max_samples_per_block) + ", " +
                              rate_text(setup->sample_rate) + ")");
        return answer(switches_, "setupProcessing", kResultOk);
    }
    tresult setProcessing(TBool state) override {
        called(switches_, "setProcessing(" + std::to_string(state) + ")");
        return answer(switches_, "setProcessing", kResultOk);
    }
    tresult process(ProcessData* data) override;
    void record_process(ProcessData* data, std::int32_t frames);
    void write_outputs(ProcessData* data);
    std::uint32_t getTailSamples() override { return 0; }

private:
    using Buses = std::vector<recorder::BusSwitches>;

    // A state setState read that the next process applies (with `state_at_process`).
    std::optional<std::vector<std::uint8_t>> pending_state_;

    // Reads the whole stream before logging, since the log entry holds the size. If answer()
    // returns a failure, the bytes are dropped and the earlier state stays.
    tresult set_component_state(IBStream* state) {
        auto bytes = read_all(state);
        called(switches_, "component setState(" + std::to_string(bytes.size()) + " bytes)");
        const tresult result = answer(switches_, "component setState", kResultOk);
        if (result != kResultOk) return result;
        // With state_at_process the bytes wait in pending_state_, and getState goes on returning
        // the old state until process() runs. A second setState before that replaces the waiting
        // bytes.
        if (switches_.state_at_process)
            pending_state_ = std::move(bytes);
        else
            switches_.component_state = std::move(bytes);
        return result;
    }
    tresult get_component_state(IBStream* state) {
        called(switches_, "component getState");
        // Without a stored state the usual result is kNotImplemented. If answer() turns that into
        // kResultOk, the call succeeds with nothing written to the stream.
        const tresult usual = switches_.component_state ? kResultOk : kNotImplemented;
        const tresult result = answer(switches_, "component getState", usual);
        if (result == kResultOk && switches_.component_state)
            return write_all(state, *switches_.component_state);
        return result;
    }

    // Null means that the media type or direction is unknown, which differs from an empty list,
    // where the pair is known but has no buses.
    Buses* bus_list(std::int32_t media, std::int32_t direction) {
        if (direction != kInput && direction != kOutput) return nullptr;
        if (media == kAudio)
            return direction == kInput ? &switches_.audio_inputs : &switches_.audio_outputs;
        if (media == kEvent)
            return direction == kInput ? &switches_.event_inputs : &switches_.event_outputs;
        return nullptr;
    }
    // Has two levels of absence: a null pointer for an unknown media type or direction, and an
    // empty optional when no override is set. Callers must test both before reading the number.
    std::optional<std::int32_t>* count_override(std::int32_t media, std::int32_t direction) {
        if (direction != kInput && direction != kOutput) return nullptr;
        if (media == kAudio)
            return direction == kInput ? &switches_.audio_input_count
                                       : &switches_.audio_output_count;
        if (media == kEvent)
            return direction == kInput ? &switches_.event_input_count
                                       : &switches_.event_output_count;
        return nullptr;
    }
    // Returns a pointer into the vector, which is valid only until a bus is added. The negative
    // test has to come before the cast, which would turn -1 into a huge index.
    const recorder::BusSwitches* find_bus(std::int32_t media, std::int32_t direction,
                                          std::int32_t index) {
        const Buses* buses = bus_list(media, direction);
        if (buses == nullptr || index < 0 || static_cast<std::size_t>(index) >= buses->size())
            return nullptr;
        return &(*buses)[static_cast<std::size_t>(index)];
    }
    // Covers the buses that both sides have: surplus arrangements are ignored and surplus buses
    // keep theirs. The channel count is set along with the arrangement, so 0x3 gives 2 channels
    // and getBusInfo agrees with getBusArrangement.
    static void take(Buses& buses, const SpeakerArrangement* arrangements, std::int32_t count) {
        for (std::int32_t i = 0; i < count && static_cast<std::size_t>(i) < buses.size(); ++i) {
            buses[static_cast<std::size_t>(i)].arrangement = arrangements[i];
            buses[static_cast<std::size_t>(i)].channel_count = std::popcount(arrangements[i]);
        }
    }

    friend class PluginObject;
};


// The ProcessData and ProcessContext are read by byte offset, as a plug-in built against another
// declaration would, so the host's own declaration cannot hide a layout fault.
template <typename T>
T read_at(const void* base, std::size_t offset) {
    // Copying the bytes avoids the alignment and aliasing rules that a cast pointer would have to
    // meet. The offset counts bytes, and T must be trivially copyable.
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

// Writes the call itself, then the context, inputs, events and parameter changes, in that order,
// so a log can be compared line by line. It runs before process() changes any sample. The offsets
// hold for 8-byte pointers, as the neighbouring pointer fields at 24, 32 and 40 show.
void Component::record_process(ProcessData* data, std::int32_t frames) {
    called(switches_, "process(" + std::to_string(frames) + ")");
    if (const auto* context = read_at<const unsigned char*>(data, 72)) {
        char text[160];
        std::snprintf(text, sizeof text, "context(state 0x%x, tempo %g, %d/%d, sample %lld)",
                      read_at<std::uint32_t>(context, 0), read_at<double>(context, 72),
                      read_at<std::int32_t>(context, 80), read_at<std::int32_t>(context, 84),
                      static_cast<long long>(read_at<std::int64_t>(context, 16)));
        recorder::record(text);
    }
    const auto* inputs = read_at<const unsigned char*>(data, 24);
    // A null bus array counts as no inputs, whatever number the host put beside it.
    const std::int32_t input_count = inputs ? read_at<std::int32_t>(data, 12) : 0;
    for (std::int32_t b = 0; switches_.record_inputs && b < input_count; ++b) {
        // Bus entries are 24 bytes apart: the channel count lies at 0, the silence flags at 8 and
        // the channel pointers at 16. Bus 1 therefore starts at byte 24.
        const unsigned char* bus = inputs + 24 * b;
        std::string text = "input " + std::to_string(b) + ": silence 0x";
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx,",
                      static_cast<unsigned long long>(read_at<std::uint64_t>(bus, 8)));
        text += hex;
        auto** samples = read_at<float**>(bus, 16);
        for (std::int32_t c = 0; c < read_at<std::int32_t>(bus, 0); ++c) {
            char sample[32];
            // Only the first sample of each channel is logged. A block of zero frames prints 0
            // without touching the channel pointers, as there is no sample to read.
            std::snprintf(sample, sizeof sample, " %g", frames > 0 ? samples[c][0] : 0.0f);
            text += sample;
        }
        recorder::record(text);
    }
    auto* events = read_at<IEventList*>(data, 56);
    for (std::int32_t e = 0; switches_.record_events && events && e < events->getEventCount();
         ++e) {
        // The event is received in raw, 8-byte aligned storage so that its fields can be read by
        // offset too. The buffer is fresh and zeroed for each event, and an event the list fails
        // to deliver is left out of the log.
        alignas(8) unsigned char raw[48] = {};
        if (events->getEvent(e, reinterpret_cast<Event*>(raw)) != kResultOk) continue;
        char text[200];
        int used = std::snprintf(text, sizeof text, "event bus %d at %d ppq %g flags %u type %u",
                                 read_at<std::int32_t>(raw, 0), read_at<std::int32_t>(raw, 4),
                                 read_at<double>(raw, 8), read_at<std::uint16_t>(raw, 16),
                                 read_at<std::uint16_t>(raw, 18));
        // The type selects the layout of the bytes from 24 on. The two note events share the first
        // three fields and then part: offset 32 is the velocity of a note-on but the id of a
        // note-off. Other types are logged with the common fields only.
        const auto type = read_at<std::uint16_t>(raw, 18);
        if (type == kNoteOnEvent)
            std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                          " note %d/%d tuning %g velocity %g length %d id %d",
                          read_at<std::int16_t>(raw, 24), read_at<std::int16_t>(raw, 26),
                          read_at<float>(raw, 28), read_at<float>(raw, 32),
                          read_at<std::int32_t>(raw, 36), read_at<std::int32_t>(raw, 40));
        else if (type == kNoteOffEvent)
            std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                          " note %d/%d velocity %g id %d tuning %g",
                          read_at<std::int16_t>(raw, 24), read_at<std::int16_t>(raw, 26),
                          read_at<float>(raw, 28), read_at<std::int32_t>(raw, 32),
                          read_at<float>(raw, 36));
        recorder::record(text);
    }
    if (auto* changes = read_at<IParameterChanges*>(data, 40)) {
        for (std::int32_t q = 0; q < changes->getParameterCount(); ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            std::string text = "param " + std::to_string(queue->getParameterId()) + ":";
            for (std::int32_t p = 0; p < queue->getPointCount(); ++p) {
                std::int32_t offset = 0;
                double value = 0;
                queue->getPoint(p, &offset, &value);
                char point[48];
                std::snprintf(point, sizeof point, " %d@%g", offset, value);
                text += point;
            }
            recorder::record(text);
        }
    }
}

// The order matters: recording comes first, so the log shows the buffers as the host passed them,
// and a waiting state takes effect before the audio and output steps.
tresult Component::process(ProcessData* data) {
    if (data == nullptr) return kInvalidArgument;
    const auto frames = read_at<std::int32_t>(data, 8);
    if (switches_.record_process) record_process(data, frames);
    // The exchange empties pending_state_, so a state is applied by one process call only and
    // later blocks can't bring it back.
    if (pending_state_) switches_.component_state = std::exchange(pending_state_, std::nullopt);
    const auto outputs = read_at<std::int32_t>(data, 16);
    const auto* buses = read_at<const unsigned char*>(data, 32);
    // Only the first output bus is touched; further buses keep what the host left in them.
    if (outputs > 0 && buses != nullptr) {
        const auto channels = read_at<std::int32_t>(buses, 0);
        auto** samples = read_at<float**>(buses, 16);
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < frames; ++i) {
                // Scales what is already in the output buffer and copies nothing from the inputs.
                // With a gain of 0.5, a sample of 0.8 that the host put there becomes 0.4.
                samples[c][i] *= switches_.process_gain;
                // Written after the gain, so the first frame of every channel is NaN whatever the
                // gain is.
                if (i == 0 && switches_.process_nan) samples[c][i] = std::nanf("");
            }
    }
    write_outputs(data);
    return answer(switches_, "process", kResultOk);
}

// Uses the output lists at 64 and 48, which lie 8 bytes after their input counterparts at 56 and
// 40. A null list means the host takes no such output, and its items are skipped.
void Component::write_outputs(ProcessData* data) {
    if (auto* events = read_at<IEventList*>(data, 64))
        for (const auto& note : switches_.output_notes) {
            // Zeroing the event first leaves the fields not set here, such as bus and flags, at 0.
            // Going by the layout that record_process reads, the note has tuning 0, velocity 1,
            // length 0 and id -1.
            Event event{};
            event.sample_offset = note.offset;
            event.type = kNoteOnEvent;
            event.note_on = {0, note.pitch, 0.0f, 1.0f, 0, -1};
            events->addEvent(&event);
        }
    if (auto* changes = read_at<IParameterChanges*>(data, 48))
        for (const auto& point : switches_.output_points) {
            // The index only receives what the two calls report and is not read afterwards. If the
            // host returns no queue for the parameter, that point is skipped.
            std::int32_t index = 0;
            if (IParamValueQueue* queue = changes->addParameterData(&point.parameter_id, &index))
                queue->addPoint(point.offset, point.value, &index);
        }
}

}  // namespace

tresult create_component(const char* iid, void** obj) {
    // This is a copy, so changing the recorder's switches later affects new components but not
    // this one.
    const auto switches = recorder::switches().component;
    called(switches, "createInstance(component)");
    // A forced failure is returned before anything is created. obj may still be null here, so it
    // is cleared only if present.
    if (const tresult forced = answer(switches, "createInstance(component)", kResultOk);
        forced != kResultOk) {
        if (obj) *obj = nullptr;
        return forced;
    }
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    auto* component = new Component(switches);
    // If the query is refused, no reference goes to the caller, and the release below gives up the
    // one held here.
    const tresult result = component->queryInterface(iid, obj);
    component->release();  // the query's reference is the caller's
    return result;
}

}  // namespace test_double_module
