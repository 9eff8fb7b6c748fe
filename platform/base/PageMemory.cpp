#include "platform/base/PageMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace base {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t pageMemorySystemPage() noexcept {
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? std::size_t(page) : std::size_t(4096);
    }();
    return size;
}

std::size_t pageMemoryRounded(std::size_t bytes, std::size_t unit) noexcept {
    return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* allocatePageMemory(std::size_t bytes) noexcept {
    if (bytes == 0 || bytes > (std::size_t(1) << 46)) return nullptr;
    const std::size_t length = pageMemoryRounded(bytes, pageMemorySystemPage());
    if (length < kHugePage) {
        void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    // Mapped with a huge page's worth to spare, then trimmed to start on a huge-page boundary, so
    // every whole 2 MB of the buffer can be one huge page (the tail past the last one stays in
    // small pages).
    const std::size_t reserved = length + kHugePage;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = pageMemoryRounded(start, kHugePage);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t end = aligned + length;
    if (start + reserved > end) ::munmap(reinterpret_cast<void*>(end), start + reserved - end);
    auto* memory = reinterpret_cast<void*>(aligned);
    // Advice only: where huge pages are off, the buffer is plain pages.
    ::madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

void releasePageMemory(void* memory, std::size_t bytes) noexcept {
    if (!memory || bytes == 0) return;
    ::munmap(memory, pageMemoryRounded(bytes, pageMemorySystemPage()));
}

}  // namespace base
