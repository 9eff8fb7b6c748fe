/*
 * Draws 16 random bytes, overwrites the bits that mark version and variant, and writes the rest
 * out as hexadecimal text.
 */
#include "app/core/UUIDString.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <random>

namespace StringUtil {

namespace {

// 16 bytes from the kernel's random source; std::random_device (the same source) when getrandom is
// interrupted or unavailable.
std::array<std::uint8_t, 16> randomBytes() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // May deliver fewer bytes than asked for, so the loop continues after those already
        // filled.
        ssize_t count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count <= 0) break;
        filled += std::size_t(count);
    }
    if (filled < bytes.size()) {
        std::random_device device;
        // Refills the whole array, including bytes already received; each call contributes its low
        // 8 bits.
        for (auto& byte : bytes) byte = std::uint8_t(device());
    }
    return bytes;
}

}  // namespace

std::string createUUID() {
    std::array<std::uint8_t, 16> bytes = randomBytes();
    // Only the upper bits are replaced: 0xAB here becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits: 32 digits plus 4
        // hyphens fill the 36 reserved characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace StringUtil
