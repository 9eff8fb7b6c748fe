// Memory for large pixel buffers, taken from the kernel by the page: it arrives cleared (no fill
// needed for zeros) and, from a few megabytes up, asks for transparent huge pages, so the first
// write costs one fault per 2 MB instead of one per 4 KB page. On virtual machines a 4 KB fault costs
// ~14 µs: a window-sized buffer's first use was ~15 ms of faults, ~0.4 ms with huge pages.
// Buffers smaller than `kPageMemoryMinimum` are better served by malloc.
#pragma once

#include <cstddef>

namespace base {

inline constexpr std::size_t kPageMemoryMinimum = std::size_t(1) << 20;

// `bytes` of zeros, or nullptr when the system has no memory to give (or `bytes` is 0).
void* allocatePageMemory(std::size_t bytes) noexcept;
// Gives back what `allocatePageMemory(bytes)` returned (the same `bytes`); nullptr is ignored.
void releasePageMemory(void* memory, std::size_t bytes) noexcept;

}  // namespace base
