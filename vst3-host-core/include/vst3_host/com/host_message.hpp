// HostMessage: the IMessage a plug-in creates through the host application to talk between its
// component and controller. Each message owns one attribute list, handed out borrowed.
//
// getMessageID returns a pointer the plug-in may keep until the message is destroyed, so an id
// replaced by setMessageID is retired, never freed early.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/host_application.hpp"
#include "vst3_host/com/host_attribute_list.hpp"
#include "vst3_host/com/host_object.hpp"

namespace vst3_host {

class HostMessage final : public HostObject<HostMessage, vst3_abi::IMessage> {
public:
    vst3_abi::FIDString getMessageID() noexcept override;
    void setMessageID(vst3_abi::FIDString id) noexcept override;
    vst3_abi::IAttributeList* getAttributes() noexcept override;

private:
    friend class HostObject<HostMessage, vst3_abi::IMessage>;
    friend ComPtr<HostMessage> new_host_message();

    explicit HostMessage(ComPtr<HostAttributeList> attributes);
    ~HostMessage() = default;

    support::PoisonableMutex mutex_;
    // Each id on the heap of its own, so its text never moves while a plug-in holds it.
    std::unique_ptr<const std::string> current_id_;
    std::vector<std::unique_ptr<const std::string>> retired_ids_;
    // Declared last so it is released first, before the ids are freed.
    ComPtr<HostAttributeList> attributes_;
};

// A message with an empty id and a new empty attribute list, with one reference for the caller.
ComPtr<HostMessage> new_host_message();

}  // namespace vst3_host
