// Where a TIFF-structured file (TIFF, DNG and the camera RAWs built on it) keeps its parts: its
// directories with the values their tags hold out of line, and the image data they point at, read
// from the file a directory at a time.
#pragma once

#include "platform/base/Error.h"
#include "platform/imageio/ByteSource.h"

#include <cstdint>
#include <vector>

namespace imageio {

struct TiffLayout {
    struct Range {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    bool littleEndian = true;
    bool dng = false;  // a directory has DNGVersion: every byte the file uses is pointed at by a tag
    // The header, every directory (the main chain, SubIFDs, Exif, GPS, interoperability) and the values
    // of its entries longer than four bytes, as read.
    std::vector<Range> structure;
    // Where the last byte of anything the file points at ends, strips, tiles and embedded JPEGs too.
    std::uint64_t end = 0;
};

// An error when the header is not classic TIFF's, a directory or value lies past the file's end or
// the directories' values together pass maxStructureBytes.
base::Result<TiffLayout> readTiffLayout(const ByteSource& file, std::uint64_t maxStructureBytes);

}  // namespace imageio
