// Property dictionaries to and from the metadata blocks of image files (Exif, IPTC, XMP) through exiv2.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ByteSource.h"

#include <cstddef>
#include <cstdint>

namespace imageio::metadata {

// Reads the Exif, IPTC and XMP blocks of an encoded file (JPEG, PNG, TIFF, DNG, camera RAW) into
// the dictionary layout: top-level "Orientation", "DPIWidth", "DPIHeight" and the "{TIFF}", "{Exif}",
// "{GPS}", "{IPTC}", "{ExifAux}" sub-dictionaries (absent when empty). A file without metadata gives an
// empty dictionary; a block that cannot be parsed gives an error, never a crash.
base::Result<base::Dictionary> readFromFile(const std::uint8_t* data, std::size_t size);
// The colour space the file's Exif names (ColorSpace 1, or 65535 with the interoperability index
// "R03"); Unspecified when it names none or cannot be read.
ExifSpace exifColorSpaceOfFile(const std::uint8_t* data, std::size_t size);
// The same for a TIFF left in its file: its directories and the values their tags hold are read
// from the file where they are (the strips and tiles never), to the offsets they stand at.
base::Result<base::Dictionary> readFromTiff(const ByteSource& file);
ExifSpace exifColorSpaceOfTiff(const ByteSource& file);
// The same for a bare Exif block (a TIFF header and its directories), as HEIF files carry it.
base::Result<base::Dictionary> readFromExifBlock(const std::uint8_t* data, std::size_t size);
// The same for an XMP packet (only the entries the dictionary layout keeps from XMP).
base::Result<base::Dictionary> readFromXMPPacket(const std::uint8_t* data, std::size_t size);

// Replaces the metadata of an encoded JPEG, PNG or TIFF file by the dictionary's entries.
base::Result<base::Data> writeToFile(const base::Data& encoded, const base::Dictionary& properties);
// An Exif block (TIFF header form, little-endian) holding the dictionary's entries; empty when none.
base::Data exifBlock(const base::Dictionary& properties);
// An XMP packet holding the dictionary's "{ExifAux}" entries; empty when none.
base::Data xmpPacket(const base::Dictionary& properties);

// The value conversions shared by every format.
// A real as an unsigned or signed rational "numerator/denominator" (exact for n/1 and 1/n).
std::string rationalText(double value, bool isSigned);
// Degrees, minutes and seconds rationals of an angle ("d/1 m/1 s/100").
std::string degreesText(double degrees);
// "HH:mm:ss.SS" as three rationals, and back.
std::string gpsTimeText(const std::string& time);
std::string gpsTimeFromRationals(double hours, double minutes, double seconds);

// Merges source into target: sub-dictionaries are merged entry by entry, other entries replaced.
void merge(base::Dictionary& target, const base::Dictionary& source);

}  // namespace imageio::metadata
