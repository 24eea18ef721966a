// HostApplication: the object every hosted instance is initialised with. Through it a plug-in
// learns the host's name, asks which interfaces the host uses, and creates messages.
//
//   auto host = new_host_application("Tessaly");
//   component->initialize(host.get());   // IHostApplication is the first interface
#pragma once

#include <string>
#include <string_view>

#include "vst3_abi/host_application.hpp"
#include "vst3_host/com/host_object.hpp"

namespace vst3_host {

class HostApplication final
    : public HostObject<HostApplication, vst3_abi::IHostApplication,
                        vst3_abi::IPlugInterfaceSupport> {
public:
    tresult getName(vst3_abi::String128 name) noexcept override;
    tresult createInstance(vst3_abi::TUID cid, vst3_abi::TUID iid, void** obj) noexcept override;
    tresult isPlugInterfaceSupported(const vst3_abi::TUID iid) noexcept override;

private:
    friend class HostObject<HostApplication, vst3_abi::IHostApplication,
                            vst3_abi::IPlugInterfaceSupport>;
    friend ComPtr<HostApplication> new_host_application(std::string_view name);

    explicit HostApplication(std::u16string name) : name_(std::move(name)) {}
    ~HostApplication() = default;

    const std::u16string name_;  // converted once: getName never allocates
};

// A host application answering with `name` (UTF-8; malformed bytes show as U+FFFD).
ComPtr<HostApplication> new_host_application(std::string_view name);

}  // namespace vst3_host
