/*
 * Implements the controller side of the double, together with the stream, answer and recording
 * helpers its other objects call. A typical call writes its event to the transcript through
 * called(), does its small piece of work, and lets answer() swap the usual result for one set in
 * the switches, or throw. Controller joins the separate faces into one object with one reference
 * count, and the faces work on that object's own copy of the switches. Messages need both a host
 * context from initialize and a peer from connect. The current handler is the one piece of state
 * here that outlives a single object.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "double_plugin.hpp"
#include "double_view.hpp"
#include "vst3_abi/host_application.hpp"

namespace test_double_module {

namespace {

// Shared by the whole module: setComponentHandler stores it and called() loads it, whichever
// object raised the restart cue. A null handler stored here clears it.
std::atomic<IComponentHandler*> current_handler{nullptr};

// Seventeen significant digits are enough to tell any two doubles apart, which is why 0.1 appears
// as 0.10000000000000001. The longest result, with sign and exponent, is 24 characters and fits
// the buffer.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// UTF-16 to UTF-8 for the transcript; the double's own texts never leave the BMP.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        const char32_t c = *text;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: ü is U+00FC, so 0xFC >> 6 gives 3 and the bytes are C3
            // BC.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: ☃ is U+2603 and becomes E2 98 83.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "hello int=-1234567890123 float=0.10000000000000001 string=Grüße binary=00 01 ff"
std::string describe(IMessage* message) {
    if (message == nullptr) return "null";
    std::string text = message->getMessageID() ? message->getMessageID() : "(no id)";
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr) return text + " without attributes";
    std::int64_t i = 0;
    // Each attribute is printed only when its getter succeeds, so one that is missing from the
    // message is missing from the transcript too.
    if (attributes->getInt("int", &i) == kResultOk) text += " int=" + std::to_string(i);
    double f = 0;
    if (attributes->getFloat("float", &f) == kResultOk) text += " float=" + number(f);
    char16_t s[64] = {};
    // The size passed is in bytes, 128 for the 64 UTF-16 units of the buffer.
    if (attributes->getString("string", s, sizeof s) == kResultOk) text += " string=" + narrow(s);
    const void* data = nullptr;
    std::uint32_t size = 0;
    if (attributes->getBinary("binary", &data, &size) == kResultOk) {
        text += " binary=";
        for (std::uint32_t b = 0; b < size; ++b) {
            char hex[4];
            // Two digits and the terminator need three characters. Reading through unsigned char
            // keeps 0xFF at "ff"; a signed char would be widened to ffffffff.
            std::snprintf(hex, sizeof hex, "%02x", static_cast<const unsigned char*>(data)[b]);
            text += (b > 0 ? " " : "") + std::string(hex);
        }
    }
    return text;
}

// PluginObject is the first base, so switches_, who_ and host_ exist before the faces bind to
// them. The faces hold references to switches_, and PointFace one to host_, so a context stored
// later by initialize is seen without passing it on.
class Controller final : PluginObject,
                         public ControllerFace,
                         public PointFace,
                         public MappingFace,
                         public UnitFace {
public:
    explicit Controller(recorder::ComponentSwitches switches)
        : PluginObject(std::move(switches), "controller"),
          ControllerFace(switches_, who_),
          PointFace(switches_, who_, host_),
          MappingFace(switches_),
          UnitFace(switches_, who_) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        void* face = nullptr;
        // Several bases derive from FUnknown, so the cast has to pick one. Answering with the
        // IEditController base each time gives the object a single FUnknown identity.
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPluginBase::iid) ||
            uid_equals(iid, IEditController::iid))
            face = static_cast<IEditController*>(this);
        else if (uid_equals(iid, IConnectionPoint::iid) && switches_.controller_connection_point)
            face = static_cast<IConnectionPoint*>(this);
        else if (uid_equals(iid, IUnitInfo::iid))
            face = unit_face(iid, switches_.program_lists.on_controller);
        else
            face = mapping_face(iid);
        // A null face becomes kNoInterface here; any other face is handed over with one more
        // reference.
        return hand_out(obj, face);
    }
    std::uint32_t addRef() override { return add_reference(); }
    std::uint32_t release() override { return drop_reference(this); }

    tresult initialize(FUnknown* context) override { return initialize_with(context); }
    tresult terminate() override {
        // Connected points hold on to each other, so the peer is let go here even if the host
        // never called disconnect. Peer and handler go before terminate_now records the call and
        // drops the host context.
        drop_peer();
        drop_handler();
        return terminate_now();
    }

private:
    // drop_reference in PluginObject deletes the object, and the destructor is private so that
    // nothing outside can bypass the count.
    friend class PluginObject;
    ~Controller() = default;
};

}  // namespace

void* MappingFace::mapping_face(const TUID iid) {
    const auto& offered = settings_.midi_mapping;
    // The cast to the exact interface matters: the pointer travels as void*, and the two mapping
    // bases lie at different addresses.
    if (uid_equals(iid, IMidiMapping::iid) && offered.mapping)
        return static_cast<IMidiMapping*>(this);
    if (uid_equals(iid, IMidiMapping2::iid) && offered.mapping2)
        return static_cast<IMidiMapping2*>(this);
    return nullptr;
}

tresult MappingFace::getMidiControllerAssignment(std::int32_t bus, std::int16_t channel,
                                                 std::int16_t controller, std::uint32_t* id) {
    called(settings_, "getMidiControllerAssignment");
    // The first row matching bus, channel and controller wins. Without a match the id is left
    // untouched.
    for (const auto& a : settings_.midi_mapping.midi1)
        if (a.bus_index == bus && a.channel == channel && a.controller == controller) {
            *id = a.parameter_id;
            // The id is already written at this point, so an overridden result changes only what
            // is returned.
            return answer(settings_, "getMidiControllerAssignment", kResultOk);
        }
    return answer(settings_, "getMidiControllerAssignment", kResultFalse);
}

std::uint32_t MappingFace::getNumMidi1ControllerAssignments(std::int32_t) {
    called(settings_, "getNumMidi1ControllerAssignments");
    const auto& mapping = settings_.midi_mapping;
    // A midi1_count in the switches replaces the table's size, so the announced count can differ
    // from the rows that getMidi1ControllerAssignments fills.
    return mapping.midi1_count.value_or(static_cast<std::uint32_t>(mapping.midi1.size()));
}

std::uint32_t MappingFace::getNumMidi2ControllerAssignments(std::int32_t) {
    called(settings_, "getNumMidi2ControllerAssignments");
    return static_cast<std::uint32_t>(settings_.midi_mapping.midi2.size());
}

tresult MappingFace::getMidi1ControllerAssignments(
    std::int32_t, const Midi1ControllerParamIdAssignmentList& list) {
    called(settings_, "getMidi1ControllerAssignments(" + std::to_string(list.count) + ")");
    const auto& table = settings_.midi_mapping.midi1;
    // Bounded by both sides: a list with room for 4 over a table of 2 gets 2 entries, and the
    // other slots keep what the caller had in them.
    for (std::size_t i = 0; i < list.count && i < table.size(); ++i)
        list.map[i] = {table[i].parameter_id, table[i].bus_index, table[i].channel,
                       table[i].controller};
    return answer(settings_, "getMidi1ControllerAssignments", kResultOk);
}

tresult MappingFace::getMidi2ControllerAssignments(
    std::int32_t, const Midi2ControllerParamIdAssignmentList& list) {
    called(settings_, "getMidi2ControllerAssignments(" + std::to_string(list.count) + ")");
    const auto& table = settings_.midi_mapping.midi2;
    for (std::size_t i = 0; i < list.count && i < table.size(); ++i) {
        const auto& a = table[i];
        // Bank and registered flag share one byte, with the flag in the top bit: bank 5 gives
        // 0x05, or 0x85 when registered. The index is cut to 7 bits.
        list.map[i] = {a.parameter_id, a.bus_index, a.channel,
                       {static_cast<std::uint8_t>((a.bank & 0x7F) | (a.registered ? 0x80 : 0)),
                        static_cast<std::uint8_t>(a.index & 0x7F)}};
    }
    return answer(settings_, "getMidi2ControllerAssignments", kResultOk);
}

namespace {

// ASCII text into a String128, NUL-terminated.
void put_text(String128 field, const std::string& text) {
    std::size_t i = 0;
    // Stops at 127 characters, which leaves the last of the 128 units for the terminator.
    for (; i < text.size() && i < 127; ++i) field[i] = static_cast<char16_t>(text[i]);
    field[i] = 0;
}

}  // namespace

std::int32_t UnitFace::getProgramListCount() {
    called(settings_, name_ + " getProgramListCount");
    return settings_.program_lists.list_count;
}

tresult UnitFace::getProgramListInfo(std::int32_t list_index, ProgramListInfo* info) {
    const auto& lists = settings_.program_lists;
    called(settings_, name_ + " getProgramListInfo(" + std::to_string(list_index) + ")");
    // A forced failure returns before info is touched. The index is only recorded; it does not
    // select a list, so each index is given the same description.
    if (lists.list_info_result != kResultOk) return lists.list_info_result;
    info->id = lists.list_id;
    put_text(info->name, "Factory");
    info->program_count = lists.program_count;
    return kResultOk;
}

tresult UnitFace::getProgramName(std::int32_t list_id, std::int32_t index, String128 name) {
    const auto& lists = settings_.program_lists;
    // With a program_count of 3, indexes 0 to 2 are named "controller 0" to "controller 2" on the
    // controller. The index in name_fails_at is refused although getProgramListInfo still counts
    // it.
    if (list_id != lists.list_id || index < 0 || index >= lists.program_count ||
        lists.name_fails_at == index)
        return kInvalidArgument;
    put_text(name, name_ + " " + std::to_string(index));
    return kResultOk;
}

tresult UnitFace::getProgramInfo(std::int32_t list_id, std::int32_t index, const char* attribute,
                                 String128 value) {
    const auto& lists = settings_.program_lists;
    // std::string cannot be built from a null pointer, hence the check.
    const std::string id = attribute == nullptr ? "" : attribute;
    // Answered for list 0 and program 0 only, whatever list_id the switches use. Without an
    // active_preset the request falls through to the category test and ends as kResultFalse.
    if (id == "MorvekActivePreset" && list_id == 0 && index == 0 && lists.active_preset) {
        put_text(value, *lists.active_preset);
        return kResultOk;
    }
    if (id != "Category" || list_id != lists.list_id) return kResultFalse;
    const auto found = lists.categories.find(index);
    if (found == lists.categories.end()) return kResultFalse;
    put_text(value, found->second);
    return kResultOk;
}

tresult answer(const recorder::ComponentSwitches& switches, const std::string& call,
               tresult usual) {
    // A throw takes precedence over a result set for the same call. The key must equal the plain
    // call name, such as "controller setState", not the event text with its byte count.
    if (switches.throws.contains(call)) throw std::runtime_error(call + " threw");
    const auto found = switches.results.find(call);
    return found == switches.results.end() ? usual : found->second;
}

void called(const recorder::ComponentSwitches& switches, const std::string& event) {
    recorder::record(event);
    // The cue is compared with the full event text, arguments included, so "setComponentState(5
    // bytes)" matches only a state of that size.
    if (!switches.restart || switches.restart->call != event) return;
    IComponentHandler* handler = current_handler.load();
    if (handler == nullptr) {
        recorder::record("restartComponent without a handler");
        return;
    }
    // Runs inside the call that matched the cue, before that call goes on with its own work, so
    // the host must cope with being re-entered.
    const tresult result = handler->restartComponent(switches.restart->flags);
    recorder::record("restartComponent(" + std::to_string(switches.restart->flags) + ") -> " +
                     std::to_string(result));
}

void set_current_handler(IComponentHandler* handler) { current_handler.store(handler); }

std::vector<std::uint8_t> read_all(IBStream* stream) {
    std::vector<std::uint8_t> bytes;
    if (stream == nullptr) return bytes;
    std::uint8_t chunk[4096];
    for (;;) {
        std::int32_t got = 0;
        // A short read does not end the loop; a failure or zero bytes does. A 5000-byte stream
        // that fills each request yields 4096, then 904, then nothing.
        if (stream->read(chunk, sizeof chunk, &got) != kResultOk || got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

tresult write_all(IBStream* stream, std::vector<std::uint8_t> bytes) {
    if (stream == nullptr) return kInvalidArgument;
    std::int32_t written = 0;
    return stream->write(bytes.data(), static_cast<std::int32_t>(bytes.size()), &written);
}

tresult ControllerFace::setComponentState(IBStream* state) {
    const auto bytes = read_all(state);
    called(settings_, "setComponentState(" + std::to_string(bytes.size()) + " bytes)");
    return answer(settings_, "setComponentState", kResultOk);
}

tresult ControllerFace::setState(IBStream* state) {
    auto bytes = read_all(state);
    called(settings_, name_ + " setState(" + std::to_string(bytes.size()) + " bytes)");
    // The state is kept even when the switches force a failing result, and getState writes it back
    // later.
    settings_.controller_state = std::move(bytes);
    return answer(settings_, name_ + " setState", kResultOk);
}

tresult ControllerFace::getState(IBStream* state) {
    called(settings_, name_ + " getState");
    const tresult usual = settings_.controller_state ? kResultOk : kNotImplemented;
    const tresult result = answer(settings_, name_ + " getState", usual);
    // Both conditions are needed: the switches can force kResultOk when no state is stored, and
    // then nothing is written.
    if (result == kResultOk && settings_.controller_state)
        return write_all(state, *settings_.controller_state);
    return result;
}

tresult ControllerFace::setParamNormalized(std::uint32_t id, double value) {
    // Without a handler nothing is sent or recorded.
    if (!handler_) return kResultFalse;
    handler_->beginEdit(id);
    const tresult result = handler_->performEdit(id, value);
    handler_->endEdit(id);
    recorder::record("performEdit(" + std::to_string(id) + ", " + number(value) + ") -> " +
                     std::to_string(result));
    return kResultOk;
}

tresult ControllerFace::setComponentHandler(IComponentHandler* handler) {
    // The event comes before the new handler is stored, so a restart cue on this call goes to the
    // handler that was current until now.
    called(settings_, handler ? "setComponentHandler" : "setComponentHandler(null)");
    handler_ = ComPtr<IComponentHandler>::share(handler);
    set_current_handler(handler);
    return answer(settings_, "setComponentHandler", kResultOk);
}

IPlugView* ControllerFace::createView(FIDString name) {
    called(settings_, std::string("createView(") + (name ? name : "null") + ")");
    // createView has no result code to return, so any overridden failure becomes a null view. The
    // name is recorded but does not affect the choice.
    if (answer(settings_, "createView", kResultOk) != kResultOk) return nullptr;
    return new_double_view(settings_);
}

tresult PointFace::connect(IConnectionPoint* other) {
    called(settings_, name_ + " connect");
    if (other == nullptr) return kInvalidArgument;
    peer_ = ComPtr<IConnectionPoint>::share(other);
    // The peer must be stored first, because send returns at once without one. The component can
    // reply within this call only if it was connected earlier.
    if (name_ == "controller" && settings_.exchange_messages) send("hello", nullptr);
    return answer(settings_, name_ + " connect", kResultOk);
}

tresult PointFace::disconnect(IConnectionPoint*) {
    called(settings_, name_ + " disconnect");
    peer_.reset();
    return answer(settings_, name_ + " disconnect", kResultOk);
}

tresult PointFace::notify(IMessage* message) {
    recorder::record(name_ + " notify " + describe(message));
    // Only the component answers, so an exchange ends after one hello and one reply instead of
    // bouncing forever.
    if (name_ == "component" && message != nullptr) send("reply", message);
    return kResultOk;
}

void PointFace::send(const char* id, IMessage* source) {
    if (!peer_ || !host_context_) return;
    void* found = nullptr;
    if (host_context_->queryInterface(IHostApplication::iid, &found) != kResultOk) return;
    auto host = ComPtr<IHostApplication>::adopt(static_cast<IHostApplication*>(found));
    char cid[16];
    std::memcpy(cid, IMessage::iid.bytes.data(), 16);
    void* made = nullptr;
    // The message id serves as both class id and interface id. A null object is treated as a
    // failure even when the result is kResultOk.
    if (host->createInstance(cid, cid, &made) != kResultOk || made == nullptr) {
        recorder::record(name_ + " cannot create a message");
        return;
    }
    auto message = ComPtr<IMessage>::adopt(static_cast<IMessage*>(made));
    message->setMessageID(id);
    IAttributeList* out = message->getAttributes();
    if (source == nullptr) {
        // These values show up a lossy path: the integer needs more than 32 bits, the string has
        // two-byte and three-byte UTF-8 characters, and the binary has zeros that would cut it
        // short if it were handled as text.
        out->setInt("int", -1234567890123);
        out->setFloat("float", 0.1);
        out->setString("string", u"Grüße ☃");
        const unsigned char binary[] = {0x00, 0x01, 0x00, 0xFF};
        out->setBinary("binary", binary, sizeof binary);
    } else {
        IAttributeList* in = source->getAttributes();
        std::int64_t i = 0;
        double f = 0;
        char16_t s[64] = {};
        const void* data = nullptr;
        std::uint32_t size = 0;
        // Only attributes present in the source are copied, so a missing one stays missing in the
        // reply.
        if (in->getInt("int", &i) == kResultOk) out->setInt("int", i);
        if (in->getFloat("float", &f) == kResultOk) out->setFloat("float", f);
        if (in->getString("string", s, sizeof s) == kResultOk) out->setString("string", s);
        if (in->getBinary("binary", &data, &size) == kResultOk) out->setBinary("binary", data, size);
    }
    // The local reference to the message lasts until notify has returned.
    peer_->notify(message.get());
}

tresult create_controller(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // A copy taken at creation: later changes to the recorder's switches do not reach a controller
    // that already exists.
    const auto switches = recorder::switches().component;
    called(switches, "createInstance(controller)");
    if (const tresult forced = answer(switches, "createInstance(controller)", kResultOk);
        forced != kResultOk)
        return forced;
    // The object starts with one reference, a successful query makes it two, and the release below
    // leaves one. If the id is not offered, that release destroys the controller and obj stays
    // null.
    auto* controller = new Controller(switches);
    const tresult result = controller->queryInterface(iid, obj);
    controller->release();  // the query's reference is the caller's
    return result;
}

}  // namespace test_double_module
