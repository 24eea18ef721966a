// MemoryStream: the host's IBStream, a growable in-memory byte stream through which plug-in
// state travels. The host creates an empty one to receive state and one filled with saved bytes
// to give it back, then copies the received bytes out.
//
//   auto stream = new_memory_stream();
//   component->getState(stream.get());
//   std::vector<std::uint8_t> saved = memory_stream_bytes(*stream);
//
// Length and position never exceed kMemoryStreamCapacity (128 MiB); the position may lie beyond
// the end after a seek, and a later write fills the gap with zeros.
#pragma once

#include <cstdint>
#include <vector>

#include "support/poisonable_mutex.hpp"
#include "vst3_abi/ibstream.hpp"
#include "vst3_host/com/host_object.hpp"

namespace vst3_host {

inline constexpr std::uint64_t kMemoryStreamCapacity = 134'217'728;

class MemoryStream final : public HostObject<MemoryStream, vst3_abi::IBStream> {
public:
    tresult read(void* buffer, std::int32_t num_bytes,
                 std::int32_t* num_bytes_read) noexcept override;
    tresult write(void* buffer, std::int32_t num_bytes,
                  std::int32_t* num_bytes_written) noexcept override;
    tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) noexcept override;
    tresult tell(std::int64_t* pos) noexcept override;

private:
    friend class HostObject<MemoryStream, vst3_abi::IBStream>;
    friend ComPtr<MemoryStream> memory_stream_from_bytes(std::vector<std::uint8_t> bytes);
    friend std::vector<std::uint8_t> memory_stream_bytes(const MemoryStream& stream);
    friend std::vector<std::uint8_t> take_memory_stream_bytes(MemoryStream& stream);

    explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    ~MemoryStream() = default;

    mutable support::PoisonableMutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// An empty stream at position 0, with one reference for the caller.
ComPtr<MemoryStream> new_memory_stream();
// A stream holding `bytes` at position 0; more than kMemoryStreamCapacity bytes is a caller's
// broken invariant (support::InternalError).
ComPtr<MemoryStream> memory_stream_from_bytes(std::vector<std::uint8_t> bytes);
// A copy of the whole contents, whatever the position; empty when the stream's lock is poisoned.
std::vector<std::uint8_t> memory_stream_bytes(const MemoryStream& stream);
// The whole contents moved out, leaving the stream empty: for a large state read once, where a
// copy would double the memory it needs.
std::vector<std::uint8_t> take_memory_stream_bytes(MemoryStream& stream);

}  // namespace vst3_host
