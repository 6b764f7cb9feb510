#pragma once

#include <functional>

namespace testhelpers
{
/** Heap allocations (operator new and the C allocation functions) that work makes
    on the calling thread. */
long countAllocations (const std::function<void()>& work);
} // namespace testhelpers
