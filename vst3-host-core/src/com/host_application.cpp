#include "vst3_host/com/host_application.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "utf_text.hpp"
#include "vst3_host/com/host_message.hpp"

namespace vst3_host {

using namespace vst3_abi;

namespace {

// What the host tells plug-ins it uses (and so what they may ask of it).
constexpr std::array kSupportedInterfaces = {
    kIComponentIid,   kIAudioProcessorIid,  kIEditControllerIid, kIConnectionPointIid,
    kIUnitInfoIid,    kIProgramListDataIid, kIMidiMappingIid,    kIMidiMapping2Iid,
};

constexpr std::size_t kNameUnits = 128;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

tresult HostApplication::getName(String128 name) noexcept {
    if (name == nullptr) return kInvalidArgument;
    std::size_t n = std::min(name_.size(), kNameUnits - 1);
    // A character cut in half would leave a lone high surrogate: drop it whole instead.
    if (n < name_.size() && n > 0 && is_high_surrogate(name_[n - 1])) --n;
    std::copy_n(name_.data(), n, name);
    std::fill(name + n, name + kNameUnits, u'\0');
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj) noexcept {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    // Messages are the only class the host creates; not even a stand-alone attribute list.
    if (!uid_equals(cid, IMessage::iid)) return kNotImplemented;
    if (!uid_equals(iid, FUnknown::iid) && !uid_equals(iid, IMessage::iid)) return kNoInterface;
    try {
        auto message = new_host_message();
        *obj = static_cast<IMessage*>(message.detach());
        return kResultOk;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
}

tresult HostApplication::isPlugInterfaceSupported(const TUID iid) noexcept {
    if (iid == nullptr) return kInvalidArgument;
    const bool supported = std::any_of(kSupportedInterfaces.begin(), kSupportedInterfaces.end(),
                                       [&](const Uid& uid) { return uid_equals(iid, uid); });
    return supported ? kResultTrue : kResultFalse;
}

ComPtr<HostApplication> new_host_application(std::string_view name) {
    return ComPtr<HostApplication>::adopt(new HostApplication(utf16_from_utf8(name)));
}

}  // namespace vst3_host
