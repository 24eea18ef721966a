/*
 * Keeps plug-in state in a growable byte vector behind the stream interface, with one position
 * shared by reads and writes. The position may lie past the end of the data but never past
 * kMemoryStreamCapacity: seek and write enforce this, and the arithmetic in write relies on it. A
 * mutex guards bytes and position together. The host creates a stream empty or from saved bytes,
 * lets the plug-in use it, then copies or takes the contents.
 */
#include "vst3_host/com/memory_stream.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "support/huge_pages.hpp"
#include "support/internal_error.hpp"

namespace vst3_host {

using namespace vst3_abi;

tresult MemoryStream::read(void* buffer, std::int32_t num_bytes,
                           std::int32_t* num_bytes_read) noexcept {
    return guarded([&] {
        if (buffer == nullptr || num_bytes < 0) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        const std::uint64_t length = bytes_.size();
        // After a seek past the end the plain subtraction would wrap to a huge value, so this case
        // counts as nothing available.
        const std::uint64_t available = position_ < length ? length - position_ : 0;
        // A short read is a success: with 100 bytes, position 90 and a request for 32, it copies
        // 10 and returns kResultOk. Callers detect the end through num_bytes_read.
        const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(num_bytes), available);
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (num_bytes_read != nullptr) *num_bytes_read = static_cast<std::int32_t>(n);
        return kResultOk;
    });
}

tresult MemoryStream::write(void* buffer, std::int32_t num_bytes,
                            std::int32_t* num_bytes_written) noexcept {
    return guarded([&] {
        if (buffer == nullptr || num_bytes < 0) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        if (num_bytes == 0) {
            if (num_bytes_written != nullptr) *num_bytes_written = 0;
            return kResultOk;
        }
        // position_ is at most the capacity, so this sum cannot overflow.
        const std::uint64_t end = position_ + static_cast<std::uint64_t>(num_bytes);
        // Refused before anything changes, so an oversized write stores no part of its data and
        // leaves the position alone.
        if (end > kMemoryStreamCapacity) return kOutOfMemory;
        const auto* source = static_cast<const std::uint8_t*>(buffer);
        if (end > bytes_.size()) {
            try {
                // Growing by a large step keeps a state of many small writes from
                // reallocating (and copying, and faulting in fresh pages) at every doubling.
                if (end > bytes_.capacity()) {
                    // With capacity 1024 and end 1500 this reserves 4096. From 64 MiB, four times
                    // as much would be 256 MiB, so the 128 MiB limit applies. From an empty vector
                    // the result is simply end.
                    bytes_.reserve(std::min(kMemoryStreamCapacity,
                                            std::max<std::uint64_t>(end, bytes_.capacity() * 4)));
                    // Covers only the unused tail just reserved, and has to follow reserve, which
                    // may move the data.
                    support::advise_huge_pages(bytes_.data() + bytes_.size(),
                                               bytes_.capacity() - bytes_.size());
                }
                if (position_ > bytes_.size()) bytes_.resize(position_);  // a seek's gap: zeros
            } catch (const std::bad_alloc&) {
                return kOutOfMemory;
            }
            // Room is reserved, so nothing below can fail: overwrite the tail, append the rest.
            const std::size_t inside = bytes_.size() - position_;
            std::memcpy(bytes_.data() + position_, source, inside);
            bytes_.insert(bytes_.end(), source + inside, source + num_bytes);
        } else {
            std::memcpy(bytes_.data() + position_, source, static_cast<std::size_t>(num_bytes));
        }
        position_ = end;
        if (num_bytes_written != nullptr) *num_bytes_written = num_bytes;
        return kResultOk;
    });
}

// Moves the position without touching the data; a gap past the end is filled only by a later
// write. With 100 bytes stored, kIBSeekEnd and -20 give 80. A failed seek leaves the position
// where it was.
tresult MemoryStream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) noexcept {
    return guarded([&] {
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        std::int64_t base = 0;
        switch (mode) {
            case kIBSeekSet: base = 0; break;
            case kIBSeekCur: base = static_cast<std::int64_t>(position_); break;
            case kIBSeekEnd: base = static_cast<std::int64_t>(bytes_.size()); break;
            default: return kInvalidArgument;
        }
        std::int64_t target = 0;
        // The sum is checked for overflow first, because signed overflow is undefined and could
        // hide an out-of-range target.
        if (__builtin_add_overflow(base, pos, &target) || target < 0) return kInvalidArgument;
        if (static_cast<std::uint64_t>(target) > kMemoryStreamCapacity) return kOutOfMemory;
        position_ = static_cast<std::uint64_t>(target);
        if (result != nullptr) *result = target;
        return kResultOk;
    });
}

tresult MemoryStream::tell(std::int64_t* pos) noexcept {
    return guarded([&] {
        if (pos == nullptr) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        *pos = static_cast<std::int64_t>(position_);
        return kResultOk;
    });
}

ComPtr<MemoryStream> new_memory_stream() { return memory_stream_from_bytes({}); }

ComPtr<MemoryStream> memory_stream_from_bytes(std::vector<std::uint8_t> bytes) {
    // Bytes taken from a caller skip the limit in write, so the limit is enforced here.
    support::require_invariant(bytes.size() <= kMemoryStreamCapacity,
                               "memory stream contents fit its 128 MiB capacity");
    return ComPtr<MemoryStream>::adopt(new MemoryStream(std::move(bytes)));
}

// Returns a copy and leaves the stream usable. An empty result can also mean that the lock was
// unusable.
std::vector<std::uint8_t> memory_stream_bytes(const MemoryStream& stream) {
    auto guard = stream.mutex_.lock();
    if (!guard) return {};
    return stream.bytes_;
}

// Moves the bytes out without copying them and leaves the stream empty. The position is not reset,
// so seek before reusing the stream.
std::vector<std::uint8_t> take_memory_stream_bytes(MemoryStream& stream) {
    auto guard = stream.mutex_.lock();
    if (!guard) return {};
    return std::exchange(stream.bytes_, {});
}

}  // namespace vst3_host
