// Pixel memory that is not cleared when it is made or grows: decoders and renders write every byte
// of it, so the zero fill of a plain vector would be one more pass over the whole image for nothing.
// Ask for zeros where they are meant (`assign(n, 0)`, `PixelBytes(n, 0)`). Buffers of a megabyte and
// more are taken by the page (base::PageMemory): huge pages where the system has them, so a
// 12-megapixel picture's first write is a few dozen page faults, not twelve thousand.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/PageMemory.h"

namespace imaging {

template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() noexcept = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < base::kPageMemoryMinimum) return std::allocator<T>::allocate(count);
        void* memory = base::allocatePageMemory(bytes);
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        if (count * sizeof(T) < base::kPageMemoryMinimum)
            std::allocator<T>::deallocate(memory, count);
        else
            base::releasePageMemory(memory, count * sizeof(T));
    }
    // Made without a value: left as the memory holds it.
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

using PixelBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

}  // namespace imaging
