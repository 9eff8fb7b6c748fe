// Writing an image as JPEG with a property dictionary, into memory or a file, and as a new item of the
// photo library (the UIImage(Save) operations). The pixels are written as they are; the dictionary's
// orientation tells readers how to show them.
#pragma once

#include "library/core/PHPhotoLibraryExtensions.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"
#include "platform/ui/Image.h"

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

// Writes the image as a new library item: JPEG at the library's default quality, the next "IMG_" file
// name, no album. Returns at once; the completion gets (error or none, new item or none) on the photo
// library's queue.
void writeToCameraRollWithMetadata(const ui::Image& image, const base::Value& metadata,
                                   PHPhotoLibraryExtensions::Completion completion);
// The same with a format type identifier (none: JPEG), a lossy compression amount (none: the library's
// default), a property dictionary (a value that is not a dictionary: none) and an album to add the item
// to (none: no album). When the dictionary carries an orientation, the image's stored pixels are
// written and that orientation tells readers how to show them; without one, the upright pixels are.
void writeToCameraRollWithFormat(const ui::Image& image, const std::optional<std::string>& formatUTI,
                                 std::optional<double> lossyCompressionAmount, const base::Value& metadata,
                                 const std::optional<std::string>& albumName,
                                 PHPhotoLibraryExtensions::Completion completion);

}  // namespace UIImageSave
