// Writing an image as JPEG with a property dictionary, into memory or a file (the UIImage(Save)
// operations). The pixels are written as they are; the dictionary's orientation tells readers how to
// show them.
#pragma once

#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"

#include <optional>
#include <string>

namespace UIImageSave {

// JPEG data at quality 0..1 carrying the dictionary's entries (none: no metadata), or none after a
// logged failure.
std::optional<base::Data> jpegImageWithQuality(const imageio::Bitmap& image, double quality,
                                               const base::Value* metadata);
// Replaces the file at path by the JPEG; false after a logged failure.
bool saveJPEGToURLFilePath(const imageio::Bitmap& image, const std::string& path, double quality,
                           const base::Value& metadata);

}  // namespace UIImageSave
