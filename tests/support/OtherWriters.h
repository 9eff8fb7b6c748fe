// Image files as other programs write them, made with the formats' own libraries: all of a PNG's
// pixels in one chunk, ICC profiles and XMP packets far larger than a read's piece, a GIF extension
// of many sub-blocks, a TIFF or DNG whose tags hold hundreds of kilobytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport::writers {

using Bytes = std::vector<std::uint8_t>;

// An RGB ICC profile (sRGB, version 4.3) of at least `atLeast` bytes (a long description tag), which
// Little CMS opens.
Bytes iccProfileV4(std::size_t atLeast);
// An XMP packet of at least `atLeast` bytes (padding, as editors leave room) naming the lens "Lens".
std::string xmpPacket(std::size_t atLeast);

// A PNG of noise (which does not compress) whose image data is one IDAT chunk, 8 or 16 bits a
// channel, with the profile in an iCCP chunk and the XMP packet in an iTXt chunk when they are given.
Bytes pngInOneChunk(int width, int height, int bitDepth, const Bytes& iccProfile,
                    const std::string& xmp = {});
// A greyscale PNG (8 bits) of `grey` pixels, one byte each, with its grey profile in an iCCP chunk.
Bytes greyPng(int width, int height, const Bytes& grey, const Bytes& iccProfile);
// A JPEG whose profile is split across APP2 segments as it must be past 64 KB, with an XMP APP1.
Bytes jpegWithLargeSegments(int width, int height, const Bytes& iccProfile, const std::string& xmp);
// A GIF with an XMP application extension of many 255-byte sub-blocks before its image.
Bytes gifWithLargeExtension(int width, int height, std::size_t extensionBytes);
// A TIFF (RGB, one strip) with its profile and XMP packet in tags.
void writeTiffWithLargeTags(const std::string& path, int width, int height, const Bytes& iccProfile,
                            const std::string& xmp);
// A DNG file as it stands given a large XMP tag in its first directory, rewritten by libtiff.
void addLargeXmpTag(const std::string& path, const std::string& xmp);
// A HEIF written by libheif with its profile in a colr box and the XMP packet as an item; false when
// no HEVC encoder is present.
bool writeHeifWithLargeBoxes(const std::string& path, int width, int height, const Bytes& iccProfile,
                             const std::string& xmp);

// An AVIF (HEIF of AV1) written by libheif of one colour, at high quality; false when no AV1 encoder
// is present.
bool writeAvif(const std::string& path, int width, int height, const std::uint8_t rgb[3]);

// How a JPEG of inks stores them: CMYK as given (no Adobe marker), CMYK inverted (255 for no ink)
// with an Adobe marker, as print workflows write it, or YCCK (inverted, Adobe marker, transform 2).
enum class JpegInks { CMYK, InvertedCMYK, YCCK };
// A JPEG (quality 100, no subsampling) of `cmyk` pixels (four bytes each, C M Y K, 0 for no ink)
// stored as `inks`, with `iccProfile` in APP2 when it is given.
Bytes inkJpeg(int width, int height, const Bytes& cmyk, JpegInks inks, const Bytes& iccProfile = {});
// A greyscale JPEG (quality 100) of `grey` pixels, one byte each.
Bytes greyJpeg(int width, int height, const Bytes& grey);
// A CMYK output profile (Lab connection, a table) whose colours are far from the plain conversion's:
// cyan ink looks red, yellow blue (red and blue of the plain conversion change places).
Bytes cmykProfile();

// One of each into `folder`: what each file is, and what a reader must find in it.
struct WrittenFile {
    std::string name;
    std::string path;
    int width = 0, height = 0;
    Bytes iccProfile;        // the profile the picture must carry (empty: none written)
    bool lensInXmp = false;  // whether the XMP's lens must be read
};
std::vector<WrittenFile> writeFilesOfOtherWriters(const std::string& folder);

}  // namespace testsupport::writers
