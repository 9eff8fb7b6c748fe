// Run-length coding of mask snapshots: the pinned encodings, round trips and broken streams.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/RLECompression.h"

using RLECompression::Bytes;
using RLECompression::rleCompressedData;
using RLECompression::rleDecompressedData;

namespace {

Bytes repeated(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(RLECompression, PinnedEncodings) {
    struct Case {
        const char* name;
        Bytes input, encoded;
    };
    const Case cases[] = {
        {"three equal then one", {0x41, 0x41, 0x41, 0x42}, {0xFF, 0x03, 0x41, 0x42}},
        {"two equal stay literal", {0x41, 0x41}, {0x41, 0x41}},
        {"255 equal", repeated(9, 255), {0xFF, 0xFE, 9, 9}},
        {"257 equal", repeated(9, 257), {0xFF, 0xFE, 9, 0xFF, 0x03, 9}},
        {"single FF", {0xFF}, {0xFF, 0xFF}},
        {"three FF", {0xFF, 0xFF, 0xFF}, {0xFF, 0x03, 0xFF}},
        {"run reaching the end", {1, 7, 7, 7, 7}, {1, 0xFF, 0x04, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = rleCompressedData(c.input);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(*encoded, c.encoded);
        auto decoded = rleDecompressedData(*encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.input);
    }
}

TEST(RLECompression, DecodesCountsAsWritten) {
    EXPECT_EQ(*rleDecompressedData(Bytes{1, 0xFF, 0x00, 5, 2}), (Bytes{1, 2}));
    EXPECT_EQ(*rleDecompressedData(Bytes{0xFF, 0x05, 3}), repeated(3, 5));
}

TEST(RLECompression, EmptyInputGivesNoBuffer) {
    EXPECT_FALSE(rleCompressedData(Bytes{}));
    EXPECT_FALSE(rleDecompressedData(Bytes{}));
}

TEST(RLECompression, TruncatedStreamIsAnErrorNotAnOverRead) {
    // Each stream ends inside an escape item; heap copies of the exact length let the sanitizers
    // catch any read past the end.
    const Bytes cases[] = {{0xFF}, {0x41, 0xFF}, {0xFF, 0x05}, {0x41, 0xFF, 0x10}};
    for (const auto& stream : cases) {
        auto exact = std::make_unique<std::uint8_t[]>(stream.size());
        std::copy(stream.begin(), stream.end(), exact.get());
        base::Error error;
        EXPECT_FALSE(rleDecompressedData(exact.get(), stream.size(), &error));
        EXPECT_EQ(error.domain, "RLECompression");
    }
}

TEST(RLECompression, RoundTripsMixedData) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial) {
        Bytes input;
        const int pieces = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < pieces; ++i) {
            const std::uint8_t byte = (random() % 3 == 0) ? 0xFF : static_cast<std::uint8_t>(random());
            input = concat(input, repeated(byte, 1 + random() % 600));
        }
        auto decoded = rleDecompressedData(*rleCompressedData(input));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, input);
    }
}

TEST(RLECompression, UniformMaskSnapshotSize) {
    // A 2048 x 1536 one-byte mask, rows padded to a multiple of 4 bytes (2048 already is).
    const std::size_t width = 2048, height = 1536;
    const std::size_t rowBytes = (width + 3) / 4 * 4;
    Bytes mask(rowBytes * height, 0);
    auto encoded = rleCompressedData(mask);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->size(), 37155u);
    EXPECT_EQ(rleDecompressedData(*encoded)->size(), mask.size());
}

// A stream is decoded only as far as the caller's limit (a mask snapshot's length): one that would decode to
// far more fails there, and a short stream is decoded without the large first buffer.
TEST(RLECompression, DecodingStopsAtTheLimit) {
    Bytes runs;
    for (int i = 0; i < 4000; ++i) runs = concat(runs, Bytes{0xFF, 0xFE, 0x07});
    base::Error error;
    EXPECT_FALSE(rleDecompressedData(runs, &error, 16));
    EXPECT_EQ(error.domain, "RLECompression");
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(rleDecompressedData(runs)->size(), 4000u * 0xFE);
    // Exactly at the limit is fine.
    EXPECT_EQ(rleDecompressedData(Bytes{0xFF, 0x10, 0x01}, nullptr, 16)->size(), 16u);
    EXPECT_EQ(*rleDecompressedData(Bytes{0x2A}, nullptr, 4), Bytes{0x2A});
}
