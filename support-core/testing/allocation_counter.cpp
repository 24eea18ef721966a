/*
 * Replaces global allocation operators so that a test can count what its own thread allocates and
 * frees. The counters only grow, so a test compares readings taken before and after. A block freed
 * on another thread is counted there.
 */
#include "support/testing/allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_frees = 0;

void* counted_alloc(std::size_t size, std::size_t align) {
    // Counted before the attempt, so a failed allocation is included.
    ++t_allocations;
    // operator new must not return null for size 0, while malloc(0) may.
    if (size == 0) size = 1;
    // The size is rounded up to a multiple of the alignment: 10 bytes at 32 become 32. The forms
    // without an alignment pass 0 and take malloc.
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    ++t_frees;
    // free accepts blocks from both malloc and aligned_alloc, so the delete forms can share this
    // path.
    std::free(p);
}
}  // namespace

namespace support::testing {
std::size_t thread_allocation_count() { return t_allocations; }
std::size_t thread_free_count() { return t_frees; }
}  // namespace support::testing

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
