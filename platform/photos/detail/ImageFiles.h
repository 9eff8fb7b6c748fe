// Reading image files for the library: pixel size and orientation from the header, decoding at a
// reduced size, writing JPEGs.
#pragma once

#include <QImage>

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/photos/Asset.h"

namespace imageio {
class ImageSource;
}

namespace photos::detail {

// What a file's metadata say of its capture: when (Exif DateTimeOriginal with OffsetTimeOriginal;
// a time without an offset is the machine's local time, as a camera's clock was) and where (GPS).
struct CaptureFacts {
    std::optional<base::Date> date;
    std::optional<int> timeZoneOffset;  // seconds east of UTC of the date's wall time, with the date
    std::optional<Location> location;
};

struct ImageFileInfo {
    int width = 0, height = 0;  // upright (orientation applied)
    int exifOrientation = 1;
    CaptureFacts capture;
};

// The capture facts of a property dictionary; none for entries that are absent, blank or out of range.
CaptureFacts captureFacts(const base::Value& properties);
// An Exif date text ("2026:12:13 01:50:45") with its offset text ("+01:00", or empty for local time);
// `timeZoneOffset`, when given, takes the offset the wall time was read in (the machine's zone at that
// moment for local time).
std::optional<base::Date> exifCaptureDate(const std::string& dateText, const std::string& offsetText,
                                          int* timeZoneOffset = nullptr);
// When a file was last written; none when it cannot be asked.
std::optional<base::Date> fileModificationTime(const std::string& path);

// An image file's bytes, read once (as far as its image goes) for its facts and its pixels; null when
// it cannot be read or is no image of a known type.
std::shared_ptr<imageio::ImageSource> openImageFile(const std::string& path);
std::optional<ImageFileInfo> imageFileInfo(const imageio::ImageSource& source);
std::optional<ImageFileInfo> imageFileInfo(const std::string& path);
// Upright pixels whose longer side is at most maxSide (0: full size); decoders that can decode at a
// reduced scale do so. Null on failure.
QImage decodeImage(const imageio::ImageSource& source, int maxSide = 0);
QImage decodeImageFile(const std::string& path, int maxSide = 0);
QImage decodeImageData(const base::Data& data, int maxSide = 0);
// An item's kind, upright pixel size, duration, playback style and (for a still that records them)
// capture date and location from its still (or from its movie
// when it has no still). An error, naming `shownName` (and the image reader's reason where it refuses
// the file), when the still does not decode to pixels or the movie cannot be opened: an item of 0 x 0
// is never made. A still its caller encoded from pixels in
// hand (`stillPixelsProven`) is not decoded again.
base::Result<void> describeMedia(AssetRecord& record, const std::string& stillPath,
                                 const std::string& moviePath, bool animated, const std::string& shownName,
                                 bool stillPixelsProven = false);
bool writeJPEG(const QImage& image, const std::string& path, int quality = 90);

}  // namespace photos::detail
