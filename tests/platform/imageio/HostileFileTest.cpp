// Broken and hostile files: a clear error from the layer, no crash and no huge allocation.
#include "TestImages.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace imageio {
namespace {

void put16(base::Data& data, std::uint16_t value) {
    data.push_back(std::uint8_t(value));
    data.push_back(std::uint8_t(value >> 8));
}
void put32(base::Data& data, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) data.push_back(std::uint8_t(value >> (8 * i)));
}

struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// A little-endian TIFF with one directory of the given entries (values inline).
base::Data tiffWith(std::vector<TiffEntry> entries, bool canonSignature = false) {
    base::Data data = {'I', 'I', 42, 0};
    put32(data, canonSignature ? 16 : 8);
    if (canonSignature) data.insert(data.end(), {'C', 'R', 2, 0, 0, 0, 0, 0});
    put16(data, std::uint16_t(entries.size()));
    for (const auto& entry : entries) {
        put16(data, entry.tag);
        put16(data, entry.type);
        put32(data, entry.count);
        put32(data, entry.value);
    }
    put32(data, 0);
    data.resize(data.size() + 64, 0);
    return data;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

base::Data pngWithSize(std::uint32_t width, std::uint32_t height) {
    base::Data data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    base::Data chunk = {'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) chunk.push_back(std::uint8_t(v >> (8 * i)));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    std::uint32_t crc = crc32(chunk.data(), chunk.size());
    data.insert(data.end(), chunk.begin(), chunk.end());
    for (int i = 3; i >= 0; --i) data.push_back(std::uint8_t(crc >> (8 * i)));
    return data;
}

base::Data validJPEG(int width = 64, int height = 48) {
    auto destination = ImageDestination::createWithData(types::JPEG);
    destination->addImage(testing::drawnImage(width, height));
    destination->finalize();
    return destination->data();
}

// A JPEG whose Exif block points its directory far outside the block.
base::Data jpegWithBadExifOffsets() {
    base::Data jpeg = validJPEG();
    base::Data exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    put32(exif, 0xFFFFFF00u);
    exif.insert(exif.end(), {1, 0, 0x12, 0x01, 3, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
    base::Data segment = {0xFF, 0xE1, std::uint8_t((exif.size() + 2) >> 8), std::uint8_t(exif.size() + 2)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

enum class FailsAt { Creation, Properties, Image };

struct HostileCase {
    const char* name;
    base::Data data;
    FailsAt failsAt;
};

std::vector<HostileCase> hostileCases() {
    base::Data jpeg = validJPEG(512, 512);
    base::Data truncated(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
    base::Data garbageJPEG = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF,
                              0xFF, 0xFF, 0xFF, 0x03, 1,    2,    3};
    // 100000 x 100000 RGB: 30 GB of pixels if believed.
    base::Data hugeTIFF = tiffWith({{256, 4, 1, 100000},
                                    {257, 4, 1, 100000},
                                    {258, 3, 1, 8},
                                    {259, 3, 1, 1},
                                    {262, 3, 1, 2},
                                    {273, 4, 1, 8},
                                    {277, 3, 1, 3},
                                    {278, 4, 1, 100000},
                                    {279, 4, 1, 16}});
    // A camera RAW in name only (the CR2 signature): LibRaw rejects it.
    base::Data fakeRAW = tiffWith({{256, 4, 1, 16}, {257, 4, 1, 16}, {262, 3, 1, 32803}}, true);
    base::Data hugeGIF = {'G', 'I', 'F', '8', '9', 'a', 0x60, 0xEA, 0x60, 0xEA, 0, 0, 0, ';'};
    base::Data heifJunk = {0,   0,   0,   24,  'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0,   0,   0,   0,
                           'm', 'i', 'f', '1', 'h', 'e', 'i', 'c', 0,   0,   0,   8,   'm', 'e', 't', 'a'};
    return {
        {"empty", {}, FailsAt::Creation},
        {"not an image",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!'},
         FailsAt::Creation},
        {"truncated JPEG", truncated, FailsAt::Image},
        {"JPEG with a broken frame header", garbageJPEG, FailsAt::Properties},
        {"TIFF with huge dimensions", hugeTIFF, FailsAt::Properties},
        {"PNG with huge dimensions", pngWithSize(100000, 100000), FailsAt::Properties},
        {"RAW that LibRaw rejects", fakeRAW, FailsAt::Properties},
        {"GIF with a huge screen", hugeGIF, FailsAt::Creation},
        {"HEIF without boxes", heifJunk, FailsAt::Creation},
    };
}

TEST(HostileFileTest, EachGivesAClearErrorAtTheRightStep) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        auto source = ImageSource::createWithData(c.data);
        base::Error error;
        if (!source) {
            error = source.error();
            EXPECT_EQ(c.failsAt, FailsAt::Creation);
        } else if (auto properties = (*source)->propertiesAtIndex(0); !properties) {
            error = properties.error();
            EXPECT_EQ(c.failsAt, FailsAt::Properties);
        } else if (auto image = (*source)->imageAtIndex(0); !image) {
            error = image.error();
            EXPECT_EQ(c.failsAt, FailsAt::Image);
            // The thumbnail path fails the same way.
            EXPECT_FALSE((*source)->thumbnailAtIndex(
                0, base::Value::dictionary({{"kCGImageSourceThumbnailMaxPixelSize", 16}})));
        } else {
            ADD_FAILURE() << "decoded without an error";
        }
        EXPECT_EQ(error.domain, kErrorDomain);
        EXPECT_FALSE(error.localizedDescription.empty());
    }
}

TEST(HostileFileTest, ExifWithBadOffsetsLeavesTheImageReadable) {
    base::Data jpeg = jpegWithBadExifOffsets();
    auto metadata = metadata::readFromFile(jpeg.data(), jpeg.size());
    if (metadata) {
        EXPECT_FALSE(metadata->count("{TIFF}"));  // nothing believed from the broken block
    } else {
        EXPECT_EQ(metadata.error().domain, kErrorDomain);
    }
    auto source = ImageSource::createWithData(jpeg);
    ASSERT_TRUE(source);
    auto properties = (*source)->propertiesAtIndex(0);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)["PixelWidth"], base::Value(64));
    EXPECT_TRUE((*source)->imageAtIndex(0));
    // A bare Exif block that is nonsense is an error too.
    const std::uint8_t junk[] = {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0};
    auto block = metadata::readFromExifBlock(junk, sizeof junk);
    if (block) {
        EXPECT_TRUE(block->empty());
    }
}

}  // namespace
}  // namespace imageio
