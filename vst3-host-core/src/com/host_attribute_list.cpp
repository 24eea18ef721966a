/*
 * Stores a message's attributes by id, with a separate map for integers, floats, strings and
 * binary blocks, so the same id can hold one value of each type without conflict. One mutex guards
 * the maps, and setters copy what they are given. Numbers and strings are copied out again, but
 * getBinary hands out a pointer into the list's own storage, which is why replaced blocks are
 * kept.
 */
#include "vst3_host/com/host_attribute_list.hpp"

#include <algorithm>
#include <cstring>

#include "utf_text.hpp"

namespace vst3_host {

using namespace vst3_abi;

namespace {

// The null test must come first, as the other two read through the pointer.
bool valid_id(IAttributeList::AttrID id) {
    return id != nullptr && *id != '\0' && is_valid_utf8(id);
}

}  // namespace

// Replaces an earlier value of the same type under this id. The id is checked before the lock is
// taken.
template <typename T>
tresult HostAttributeList::set_value(Map<T>& map, AttrID id, T value) {
    if (!valid_id(id)) return kInvalidArgument;
    auto guard = mutex_.lock();
    if (!guard) return kInternalError;
    map.insert_or_assign(std::string(id), std::move(value));
    return kResultOk;
}

// An id that is absent from this map gives kResultFalse and leaves *value untouched, even if
// another type's map has it.
template <typename T>
tresult HostAttributeList::get_value(const Map<T>& map, AttrID id, T* value) {
    if (value == nullptr || !valid_id(id)) return kInvalidArgument;
    auto guard = mutex_.lock();
    if (!guard) return kInternalError;
    const auto found = map.find(std::string_view(id));
    if (found == map.end()) return kResultFalse;
    *value = found->second;
    return kResultOk;
}

tresult HostAttributeList::setInt(AttrID id, std::int64_t value) noexcept {
    return guarded([&] { return set_value(ints_, id, value); });
}

tresult HostAttributeList::getInt(AttrID id, std::int64_t* value) noexcept {
    return guarded([&] { return get_value(ints_, id, value); });
}

tresult HostAttributeList::setFloat(AttrID id, double value) noexcept {
    return guarded([&] { return set_value(floats_, id, value); });
}

tresult HostAttributeList::getFloat(AttrID id, double* value) noexcept {
    return guarded([&] { return get_value(floats_, id, value); });
}

tresult HostAttributeList::setString(AttrID id, const TChar* string) noexcept {
    return guarded([&] {
        if (string == nullptr) return kInvalidArgument;
        // Never reads past the first zero unit or the length limit.
        std::size_t units = 0;
        while (units < kAttributeStringMaxUnits && string[units] != 0) ++units;
        // A longer string is cut to the limit and stored, not refused. The explicit length matters
        // because such a string has no terminator within the units read.
        return set_value(strings_, id, std::u16string(string, units));
    });
}

tresult HostAttributeList::getString(AttrID id, TChar* string,
                                     std::uint32_t size_in_bytes) noexcept {
    return guarded([&] {
        if (string == nullptr || size_in_bytes < 2 || !valid_id(id)) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kInternalError;
        const auto found = strings_.find(std::string_view(id));
        if (found == strings_.end()) return kResultFalse;
        // The size is in bytes and one unit is kept for the terminator: 8 bytes hold 3 units plus
        // the zero, and 2 bytes hold just the zero. Sizes below 2 were refused above, so the
        // subtraction cannot wrap. A cut string still returns kResultOk.
        const std::size_t n = std::min<std::size_t>(found->second.size(), size_in_bytes / 2 - 1);
        std::copy_n(found->second.data(), n, string);
        string[n] = 0;
        return kResultOk;
    });
}

tresult HostAttributeList::setBinary(AttrID id, const void* data,
                                     std::uint32_t size_in_bytes) noexcept {
    return guarded([&] {
        // Null data is accepted with size 0, which stores an empty block.
        if (size_in_bytes > kAttributeBinaryMaxBytes || (data == nullptr && size_in_bytes > 0) ||
            !valid_id(id))
            return kInvalidArgument;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The copy is made before locking, so other callers do not wait for a large block.
        auto block = std::make_shared<const std::vector<std::uint8_t>>(
            size_in_bytes > 0 ? std::vector<std::uint8_t>(bytes, bytes + size_in_bytes)
                              : std::vector<std::uint8_t>());
        auto guard = mutex_.lock();
        if (!guard) return kInternalError;
        auto found = binaries_.find(std::string_view(id));
        if (found == binaries_.end()) {
            binaries_.emplace(std::string(id), std::move(block));
        } else {
            // A plug-in may still hold the pointer getBinary gave it for the old block. Retiring
            // the block instead of freeing it keeps that pointer readable.
            retired_binaries_.push_back(std::move(found->second));
            found->second = std::move(block);
        }
        return kResultOk;
    });
}

// The pointer is borrowed from the list, not a copy: the caller must not free it or use it after
// the list is gone.
tresult HostAttributeList::getBinary(AttrID id, const void** data,
                                     std::uint32_t* size_in_bytes) noexcept {
    return guarded([&] {
        if (data == nullptr || size_in_bytes == nullptr || !valid_id(id)) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kInternalError;
        const auto found = binaries_.find(std::string_view(id));
        if (found == binaries_.end()) return kResultFalse;
        *data = found->second->data();
        *size_in_bytes = static_cast<std::uint32_t>(found->second->size());
        return kResultOk;
    });
}

ComPtr<HostAttributeList> new_host_attribute_list() {
    return ComPtr<HostAttributeList>::adopt(new HostAttributeList());
}

}  // namespace vst3_host
