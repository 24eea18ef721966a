// Large, fresh buffers (a plug-in's state, its Base64 text) are touched once from start to end.
// Backed by 4 KiB pages that costs one page fault per page, which on a virtual machine outweighs
// the copying itself; asking for transparent huge pages before the first touch cuts the faults
// 512-fold.
//
//   bytes.reserve(size);
//   support::advise_huge_pages(bytes.data(), bytes.capacity());   // before writing into it
#pragma once

#include <cstddef>

namespace support {

// Advises the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages.
// Only advice: smaller ranges, and systems that refuse it, are left as they are.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace support
