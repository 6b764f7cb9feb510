#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <malloc.h>

namespace testhelpers
{
/** Heap allocations (operator new and the C allocation functions) that work makes
    on the calling thread. */
long countAllocations (const std::function<void()>& work);

/** The bytes that the heap has handed out and not taken back (with what the
    allocator adds to each), or none where it cannot be told: under a
    sanitizer, whose allocator glibc's figures do not count. A large block
    (from 128 KiB, a threshold glibc raises as it runs) is mapped on its own and
    counted apart from the rest: one array that grows would otherwise go unseen. */
inline std::optional<size_t> heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::nullopt;
#else
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
} // namespace testhelpers
