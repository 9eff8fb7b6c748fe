#include "platform/photos/detail/ImageFiles.h"

#include <algorithm>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/media/Movie.h"
#include "platform/photos/detail/Index.h"
#include "platform/ui/ImageOrientation.h"

namespace photos::detail {

namespace {

// The longer side of the decode that proves a file's pixels.
constexpr int kProbeSide = 64;

// Every decode of the library takes the image I/O layer's road, at every size: the same file gives the
// same pixels whether it is shown as a thumbnail or in full (JPEG decodes at the DCT scale that covers
// the size there, and the orientation comes from the same table).
QImage decodeUpright(const base::Result<std::shared_ptr<imageio::ImageSource>>& source, int maxSide) {
    if (!source) return {};
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true},
                             {imageio::keys::SourceThumbnailMaxPixelSize, std::max(0, maxSide)}};
    auto bitmap = (*source)->thumbnailAtIndex(0, base::Value(options));
    if (!bitmap || bitmap->empty()) return {};
    QImage image = imageio::uiImageFromBitmap(*bitmap).qimage();
    return image.convertToFormat(bitmap->hasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

}  // namespace

std::optional<ImageFileInfo> imageFileInfo(const std::string& path) {
    auto source = imageio::ImageSource::createWithURL(path);
    if (!source) return std::nullopt;
    auto properties = (*source)->propertiesAtIndex(0);
    if (!properties) return std::nullopt;
    int width = int((*properties)[imageio::keys::PixelWidth].toInt());
    int height = int((*properties)[imageio::keys::PixelHeight].toInt());
    if (width <= 0 || height <= 0) return std::nullopt;
    ImageFileInfo info;
    auto orientation = ui::imageOrientationFromExifOrUp((*properties)[imageio::keys::Orientation].toInt(1));
    info.exifOrientation = ui::exifOrientationFromImageOrientation(orientation);
    bool swaps = ui::orientationSwapsAxes(orientation);
    info.width = swaps ? height : width;
    info.height = swaps ? width : height;
    return info;
}

QImage decodeImageFile(const std::string& path, int maxSide) {
    return decodeUpright(imageio::ImageSource::createWithURL(path), maxSide);
}

QImage decodeImageData(const base::Data& data, int maxSide) {
    return decodeUpright(imageio::ImageSource::createWithData(data), maxSide);
}

base::Result<void> describeMedia(AssetRecord& record, const std::string& stillPath,
                                 const std::string& moviePath, bool animated, const std::string& shownName) {
    if (!stillPath.empty() || moviePath.empty()) {
        record.mediaType = MediaType::Image;
        record.playbackStyle = (record.mediaSubtypes & kMediaSubtypePhotoLive) ? PlaybackStyle::LivePhoto
                               : animated                                      ? PlaybackStyle::ImageAnimated
                                                                               : PlaybackStyle::Image;
        auto info = imageFileInfo(stillPath);
        if (!info) return makeError(kErrorInvalidResource, shownName + " is not an image that can be read");
        // The header alone may promise pixels that are not there: a small decode proves them.
        if (decodeImageFile(stillPath, kProbeSide).isNull())
            return makeError(kErrorInvalidResource, shownName + " does not decode to an image");
        record.pixelWidth = info->width;
        record.pixelHeight = info->height;
        return {};
    }
    record.mediaType = MediaType::Video;
    record.playbackStyle = PlaybackStyle::Video;
    auto movie = media::Movie::open(moviePath);
    if (!movie) return makeError(kErrorInvalidResource, shownName + " is not a movie that can be read");
    record.pixelWidth = (*movie)->width();
    record.pixelHeight = (*movie)->height();
    record.duration = (*movie)->duration();
    if (record.pixelWidth <= 0 || record.pixelHeight <= 0)
        return makeError(kErrorInvalidResource, shownName + " is a movie without pictures");
    return {};
}

bool writeJPEG(const QImage& image, const std::string& path, int quality) {
    if (image.isNull()) return false;
    auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::JPEG);
    if (!destination) return false;
    destination->setProperties(base::Value::dictionary(
        {{imageio::keys::DestinationLossyCompressionQuality, std::clamp(quality, 0, 100) / 100.0}}));
    // JPEG has no alpha: the pixels are flattened onto black, as an opaque conversion does.
    destination->addImage(imageio::bitmapFromUIImage(ui::Image(image.convertToFormat(QImage::Format_RGB32))));
    return destination->finalize();
}

}  // namespace photos::detail
