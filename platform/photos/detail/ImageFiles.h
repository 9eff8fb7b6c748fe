// Reading image files for the library: pixel size and orientation from the header, decoding at a
// reduced size, writing JPEGs.
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace photos::detail {

struct ImageFileInfo {
    int width = 0, height = 0;  // upright (orientation applied)
    int exifOrientation = 1;
};

std::optional<ImageFileInfo> imageFileInfo(const std::string& path);
// Upright pixels whose longer side is at most maxSide (0: full size); decoders that can decode at a
// reduced scale do so. Null on failure.
QImage decodeImageFile(const std::string& path, int maxSide = 0);
QImage decodeImageData(const base::Data& data, int maxSide = 0);
bool writeJPEG(const QImage& image, const std::string& path, int quality = 90);

}  // namespace photos::detail
