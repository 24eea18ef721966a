// What the double's component and controller share: the switches' answers, the host context and
// handler they were given, the edit-controller face (the component wears it as a single object)
// and the connection-point face with its message exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_abi/midi_mapping.hpp"
#include "vst3_abi/unit_info.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace test_double_module {

namespace recorder = vst3_host::test_double;
using namespace vst3_abi;

// The switch's override for `call` when it has one, else `usual`.
tresult answer(const recorder::ComponentSwitches& switches, const std::string& call,
               tresult usual);

// Records `event`, then raises the restart cue when it names this call.
void called(const recorder::ComponentSwitches& switches, const std::string& event);

// The handler the latest controller was given (borrowed), so the component can restart too, as
// a real plug-in's processor would through its own controller.
void set_current_handler(IComponentHandler* handler);

// Reads a stream to its end.
std::vector<std::uint8_t> read_all(IBStream* stream);
// Writes `bytes` whole; the stream's result.
tresult write_all(IBStream* stream, std::vector<std::uint8_t> bytes);

// What every object of the double has: its switches, its transcript name ("component",
// "controller", "view"), its references and the host context it was initialised with. It counts
// as live from construction to destruction.
class PluginObject {
protected:
    PluginObject(recorder::ComponentSwitches switches, std::string who)
        : switches_(std::move(switches)), who_(std::move(who)) {
        recorder::object_created();
    }
    ~PluginObject() { recorder::object_destroyed(); }
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;

    // Gives `face` to the caller with a reference of its own; kNoInterface when it is null.
    tresult hand_out(void** obj, void* face) {
        if (obj == nullptr) return kInvalidArgument;
        *obj = face;
        if (face == nullptr) return kNoInterface;
        ++references_;
        return kResultOk;
    }
    std::uint32_t add_reference() { return ++references_; }
    template <typename Self>
    std::uint32_t drop_reference(Self* self) {
        const std::uint32_t left = --references_;
        if (left == 0) {
            recorder::record(who_ + " release");
            delete self;
        }
        return left;
    }
    tresult initialize_with(FUnknown* context) {
        called(switches_, who_ + " initialize");
        host_ = ComPtr<FUnknown>::share(context);
        return answer(switches_, who_ + " initialize", kResultOk);
    }
    tresult terminate_now() {
        called(switches_, who_ + " terminate");
        host_.reset();
        return answer(switches_, who_ + " terminate", kResultOk);
    }

    recorder::ComponentSwitches switches_;
    const std::string who_;
    ComPtr<FUnknown> host_;

private:
    std::atomic<std::uint32_t> references_{1};
};

// IEditController without IPluginBase and FUnknown, which the final object answers.
class ControllerFace : public IEditController {
public:
    // `who` prefixes the transcript names that a component and a controller both have.
    ControllerFace(recorder::ComponentSwitches& switches, std::string who)
        : settings_(switches), name_(std::move(who)) {}

    tresult setComponentState(IBStream* state) override;
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;
    std::int32_t getParameterCount() override { return 0; }
    tresult getParameterInfo(std::int32_t, ParameterInfo*) override { return kInvalidArgument; }
    tresult getParamStringByValue(std::uint32_t, double, String128) override {
        return kNotImplemented;
    }
    tresult getParamValueByString(std::uint32_t, const TChar*, double*) override {
        return kNotImplemented;
    }
    double normalizedParamToPlain(std::uint32_t, double value) override { return value; }
    double plainParamToNormalized(std::uint32_t, double value) override { return value; }
    double getParamNormalized(std::uint32_t) override { return 0; }
    // The edit cue: the editor "moves" the parameter, so the double tells the host through
    // beginEdit, performEdit and endEdit, passing the value on untouched.
    tresult setParamNormalized(std::uint32_t id, double value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    IPlugView* createView(FIDString name) override;

protected:
    ~ControllerFace() = default;
    void drop_handler() { handler_.reset(); }

private:
    recorder::ComponentSwitches& settings_;
    std::string name_;
    ComPtr<IComponentHandler> handler_;
};

// IConnectionPoint. When messages are exchanged, the controller sends on connect and the
// component answers what it receives.
class PointFace : public IConnectionPoint {
public:
    PointFace(recorder::ComponentSwitches& switches, std::string who, ComPtr<FUnknown>& host)
        : settings_(switches), name_(std::move(who)), host_context_(host) {}

    tresult connect(IConnectionPoint* other) override;
    tresult disconnect(IConnectionPoint* other) override;
    tresult notify(IMessage* message) override;

protected:
    ~PointFace() = default;
    void drop_peer() { peer_.reset(); }

private:
    // A message from the host application with the attributes of `source` (or the fixed ones).
    void send(const char* id, IMessage* source);

    recorder::ComponentSwitches& settings_;
    std::string name_;
    ComPtr<FUnknown>& host_context_;
    ComPtr<IConnectionPoint> peer_;
};

// IMidiMapping and IMidiMapping2 over the switches' tables, for whichever object is the edit
// controller.
class MappingFace : public IMidiMapping, public IMidiMapping2 {
public:
    explicit MappingFace(recorder::ComponentSwitches& switches) : settings_(switches) {}

    tresult getMidiControllerAssignment(std::int32_t bus, std::int16_t channel,
                                        std::int16_t controller, std::uint32_t* id) override;
    std::uint32_t getNumMidi2ControllerAssignments(std::int32_t direction) override;
    tresult getMidi2ControllerAssignments(
        std::int32_t direction, const Midi2ControllerParamIdAssignmentList& list) override;
    std::uint32_t getNumMidi1ControllerAssignments(std::int32_t direction) override;
    tresult getMidi1ControllerAssignments(
        std::int32_t direction, const Midi1ControllerParamIdAssignmentList& list) override;

protected:
    ~MappingFace() = default;
    // The face answering `iid`, or null when the switches say it is not offered.
    void* mapping_face(const TUID iid);

private:
    recorder::ComponentSwitches& settings_;
};

// IUnitInfo over the switches' program list.
class UnitFace : public IUnitInfo {
public:
    UnitFace(recorder::ComponentSwitches& switches, std::string who)
        : settings_(switches), name_(std::move(who)) {}

    std::int32_t getUnitCount() override { return 1; }
    tresult getUnitInfo(std::int32_t, UnitInfo*) override { return kNotImplemented; }
    std::int32_t getProgramListCount() override;
    tresult getProgramListInfo(std::int32_t list_index, ProgramListInfo* info) override;
    tresult getProgramName(std::int32_t list_id, std::int32_t index, String128 name) override;
    tresult getProgramInfo(std::int32_t list_id, std::int32_t index, const char* attribute,
                           String128 value) override;
    tresult hasProgramPitchNames(std::int32_t, std::int32_t) override { return kResultFalse; }
    tresult getProgramPitchName(std::int32_t, std::int32_t, std::int16_t, String128) override {
        return kNotImplemented;
    }
    std::int32_t getSelectedUnit() override { return 0; }
    tresult selectUnit(std::int32_t) override { return kNotImplemented; }
    tresult getUnitByBus(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t*) override {
        return kNotImplemented;
    }
    tresult setUnitProgramData(std::int32_t, std::int32_t, IBStream*) override {
        return kNotImplemented;
    }

protected:
    ~UnitFace() = default;
    // This face when the switches offer IUnitInfo on this object and `iid` asks for it.
    void* unit_face(const TUID iid, bool offered) {
        return offered && uid_equals(iid, IUnitInfo::iid) ? static_cast<IUnitInfo*>(this)
                                                          : nullptr;
    }

private:
    recorder::ComponentSwitches& settings_;
    std::string name_;
};

// A new separate controller with one reference for the caller, answering `iid`.
tresult create_controller(const char* iid, void** obj);

}  // namespace test_double_module
