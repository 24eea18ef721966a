// IBStream: a byte stream the host hands a plug-in to save or restore its state.
#pragma once

#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

// Seek modes of IBStream::seek.
inline constexpr std::int32_t kIBSeekSet = 0;
inline constexpr std::int32_t kIBSeekCur = 1;
inline constexpr std::int32_t kIBSeekEnd = 2;

class IBStream : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    virtual tresult read(void* buffer, std::int32_t num_bytes, std::int32_t* num_bytes_read) = 0;
    virtual tresult write(void* buffer, std::int32_t num_bytes,
                          std::int32_t* num_bytes_written) = 0;
    virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
    virtual tresult tell(std::int64_t* pos) = 0;

protected:
    ~IBStream() = default;
};

}  // namespace vst3_abi
