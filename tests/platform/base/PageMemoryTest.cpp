// Page memory for large pixel buffers: zeros on arrival, writable to its last byte, given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/PageMemory.h"

TEST(PageMemoryTest, GivesZerosWritableToTheLastByte) {
    const std::size_t huge = std::size_t(2) << 20;
    for (std::size_t bytes :
         {std::size_t(1), std::size_t(4096), std::size_t(1) << 20, huge, huge + 1, 5 * huge + 123}) {
        SCOPED_TRACE(bytes);
        auto* memory = static_cast<std::uint8_t*>(base::allocatePageMemory(bytes));
        ASSERT_NE(memory, nullptr);
        const std::vector<std::uint8_t> zeros(bytes, 0);
        EXPECT_EQ(std::memcmp(memory, zeros.data(), bytes), 0);
        // Buffers of whole huge pages start on one, so that the kernel can back them with huge pages.
        if (bytes >= huge) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % huge, 0u);
        }
        std::memset(memory, 0xA5, bytes);
        EXPECT_EQ(memory[bytes - 1], 0xA5);
        base::releasePageMemory(memory, bytes);
    }
}

TEST(PageMemoryTest, RefusesNothingAndTheImpossible) {
    EXPECT_EQ(base::allocatePageMemory(0), nullptr);
    EXPECT_EQ(base::allocatePageMemory(SIZE_MAX), nullptr);
    base::releasePageMemory(nullptr, 4096);  // a no-op
}
