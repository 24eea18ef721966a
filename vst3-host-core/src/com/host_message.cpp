/*
 * Carries a message id and an attribute list between host and plug-in. getMessageID returns a bare
 * pointer into the current string, so setMessageID never edits or frees that string: it installs a
 * new one and moves the old one to retired_ids_, where earlier pointers stay valid.
 */
#include "vst3_host/com/host_message.hpp"

namespace vst3_host {

using namespace vst3_abi;

HostMessage::HostMessage(ComPtr<HostAttributeList> attributes)
    : current_id_(std::make_unique<const std::string>()), attributes_(std::move(attributes)) {}

FIDString HostMessage::getMessageID() noexcept {
    // Static, so the fallback pointer outlives the call.
    static constexpr char kEmpty[] = "";
    try {
        auto guard = mutex_.lock();
        if (!guard) return kEmpty;
        return current_id_->c_str();
    } catch (...) {
        return kEmpty;
    }
}

void HostMessage::setMessageID(FIDString id) noexcept {
    guarded_void([&] {
        // A null id is stored as an empty string, so current_id_ always has a string to point at.
        auto next = std::make_unique<const std::string>(id != nullptr ? id : "");
        auto guard = mutex_.lock();
        if (!guard) return;
        retired_ids_.reserve(retired_ids_.size() + 1);  // nothing moves if this fails
        retired_ids_.push_back(std::move(current_id_));
        current_id_ = std::move(next);
    });
}

IAttributeList* HostMessage::getAttributes() noexcept { return attributes_.get(); }

ComPtr<HostMessage> new_host_message() {
    auto attributes = new_host_attribute_list();
    return ComPtr<HostMessage>::adopt(new HostMessage(std::move(attributes)));
}

}  // namespace vst3_host
