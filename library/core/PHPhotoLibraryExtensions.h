// New library items: camera-style "IMG_" file names continuing the camera roll's numbering, items from
// encoded data, from platform images and from rendered images with an optional DNG companion and an
// optional adjusted rendition with adjustment data, and insertion into a named album.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/photos/Asset.h"
#include "platform/ui/Image.h"

namespace PHPhotoLibraryExtensions {

// Error domain of the failures these operations report (the design reported some of them with
// neither an error nor an item).
inline constexpr const char* kErrorDomain = "PHPhotoLibraryExtensions";
enum ErrorCode : std::int64_t {
    kErrorNoImage = 1,            // no image, or neither processed image nor DNG data
    kErrorMissingAdjustment = 2,  // adjusted image without adjustment data
    kErrorUnknownType = 3,        // a format type identifier that cannot be written
    kErrorWrite = 4,              // the temporary file could not be written
};

// Called once with (error or none, new item or none) on the photo library's queue.
using Completion = std::function<void(std::optional<base::Error> error, photos::AssetPtr asset)>;

// A rendered image with its property dictionary (orientation, EXIF, TIFF, GPS ...).
struct RenderedImage {
    imageio::Bitmap bitmap;
    base::Dictionary properties;
};

// An image of the image-filter framework with its property dictionary (orientation, EXIF, TIFF, GPS ...).
struct FilterImage {
    imaging::Image image;
    base::Dictionary properties;
};

// "IMG_%04ld": one more than the newest "IMG_" name among the camera roll's last 100 items, wrapping
// at 10000; IMG_0001 when none has such a name. Stores the number under "LastAssetIndex".
std::string nextAssetFilename();
// The number a resource file name yields ("IMG_0041.JPG" -> 42, "IMG_9999.HEIC" -> 0).
long nextNumberAfterFilename(const std::string& originalFilename);
// "JPG", "TIF", "PNG", "HEIC" for a format type identifier; empty when unknown.
std::string fileExtensionForType(const std::string& uti);

// `encodedFromPixelsInHand`: the caller encoded the data itself from pixels it holds (the camera's own
// photo), so the library stores it without decoding it again.
void createAssetWithImageData(const base::Data& data, const std::string& pathExtension, Completion completion,
                              bool encodedFromPixelsInHand = false);
void createNewAssetWithImageData(const base::Data& data, const std::string& pathExtension,
                                 const std::optional<std::string>& filename,
                                 const std::optional<std::string>& albumName, Completion completion,
                                 bool encodedFromPixelsInHand = false);
void createNewAssetWithImage(const ui::Image& image, const base::Dictionary& metadata, Completion completion);
void createNewAssetWithImage(const ui::Image& image, const std::optional<std::string>& formatUTI,
                             std::optional<double> lossyCompressionAmount,
                             const std::optional<std::string>& filename,
                             const std::optional<base::Dictionary>& metadata,
                             const std::optional<std::string>& albumName, Completion completion);
// The rendered-image path (the caller renders with its image context): JPEG (default), TIFF, PNG or
// HEIF; an optional DNG companion; an optional adjusted rendition that requires adjustment data. The
// photo and its DNG make one item or none: when either file cannot be written nothing is made, the
// operation's files are removed and the error is reported.
void createNewAssetWithProcessedImage(const std::optional<RenderedImage>& processedImage,
                                      const std::optional<RenderedImage>& adjustedImage,
                                      const std::optional<photos::AdjustmentData>& adjustmentData,
                                      const std::optional<base::Data>& dngData,
                                      const std::optional<std::string>& formatUTI,
                                      std::optional<double> compressionQuality,
                                      const std::optional<std::string>& filename,
                                      const std::optional<std::string>& albumName, Completion completion);

// The image-filter path: the images are rendered (over their extent) with the render context, in the
// pixel format (kept by TIFF and PNG: a half-float render is written at 16 bits; JPEG and HEIF are
// written at 8 bits) and the colour space given, whose ICC profile the files carry; then written as
// by the rendered-image path. A failed render of the processed image is reported as the write error;
// an adjusted image that cannot be rendered is logged and left out.
void createNewAssetWithProcessedImage(
    const std::optional<FilterImage>& processedImage, const std::optional<FilterImage>& adjustedImage,
    const std::optional<photos::AdjustmentData>& adjustmentData, const std::optional<base::Data>& dngData,
    const imaging::Context& context, imaging::PixelFormat ciFormat, imaging::ColorSpace colorSpace,
    const std::optional<std::string>& formatUTI, std::optional<double> compressionQuality,
    const std::optional<std::string>& filename, const std::optional<std::string>& albumName,
    Completion completion);
// The same with this image as the processed image and no adjusted image, adjustment data or DNG (the
// editor's export).
void createNewAssetWithImage(const FilterImage& image, const imaging::Context& context,
                             imaging::PixelFormat ciFormat, imaging::ColorSpace colorSpace,
                             const std::optional<std::string>& formatUTI,
                             std::optional<double> compressionQuality,
                             const std::optional<std::string>& filename,
                             const std::optional<std::string>& albumName, Completion completion);

}  // namespace PHPhotoLibraryExtensions
