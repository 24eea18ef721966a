// HostAttributeList: the IAttributeList every HostMessage carries. Four independent maps (the
// same id may hold an integer, a float, a string and a binary at once) behind one mutex.
//
// An id is a non-empty, NUL-terminated UTF-8 text. Binary values are handed out as raw
// pointers that must stay valid until the list is destroyed, so a replaced binary is retired,
// never freed early.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/host_application.hpp"
#include "vst3_host/com/host_object.hpp"

namespace vst3_host {

inline constexpr std::size_t kAttributeStringMaxUnits = 65'535;
inline constexpr std::uint32_t kAttributeBinaryMaxBytes = 16'777'216;

class HostAttributeList final : public HostObject<HostAttributeList, vst3_abi::IAttributeList> {
public:
    tresult setInt(AttrID id, std::int64_t value) noexcept override;
    tresult getInt(AttrID id, std::int64_t* value) noexcept override;
    tresult setFloat(AttrID id, double value) noexcept override;
    tresult getFloat(AttrID id, double* value) noexcept override;
    tresult setString(AttrID id, const vst3_abi::TChar* string) noexcept override;
    tresult getString(AttrID id, vst3_abi::TChar* string,
                      std::uint32_t size_in_bytes) noexcept override;
    tresult setBinary(AttrID id, const void* data, std::uint32_t size_in_bytes) noexcept override;
    tresult getBinary(AttrID id, const void** data,
                      std::uint32_t* size_in_bytes) noexcept override;

private:
    friend class HostObject<HostAttributeList, vst3_abi::IAttributeList>;
    friend ComPtr<HostAttributeList> new_host_attribute_list();

    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    template <typename T>
    using Map = std::map<std::string, T, std::less<>>;

    HostAttributeList() = default;
    ~HostAttributeList() = default;

    template <typename T>
    tresult set_value(Map<T>& map, AttrID id, T value);
    template <typename T>
    tresult get_value(const Map<T>& map, AttrID id, T* value);

    support::PoisonableMutex mutex_;
    Map<std::int64_t> ints_;
    Map<double> floats_;
    Map<std::u16string> strings_;
    Map<Bytes> binaries_;
    std::vector<Bytes> retired_binaries_;
};

// An empty list with one reference for the caller.
ComPtr<HostAttributeList> new_host_attribute_list();

}  // namespace vst3_host
