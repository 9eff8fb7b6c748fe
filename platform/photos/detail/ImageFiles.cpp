#include "platform/photos/detail/ImageFiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include "platform/photos/detail/Files.h"

#if PIXQUA_PHOTOS_HAVE_IMAGEIO
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#endif

namespace photos::detail {

namespace {
int exifOrientationOf(QImageIOHandler::Transformations transformation) {
    switch (int(transformation)) {
        case QImageIOHandler::TransformationMirror:
            return 2;
        case QImageIOHandler::TransformationRotate180:
            return 3;
        case QImageIOHandler::TransformationFlip:
            return 4;
        case QImageIOHandler::TransformationFlipAndRotate90:
            return 5;
        case QImageIOHandler::TransformationRotate90:
            return 6;
        case QImageIOHandler::TransformationMirrorAndRotate90:
            return 7;
        case QImageIOHandler::TransformationRotate270:
            return 8;
        default:
            return 1;
    }
}

QImage decode(QImageReader& reader, int maxSide) {
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (maxSide > 0 && size.isValid()) {
        bool swaps = reader.transformation() & QImageIOHandler::TransformationRotate90;
        QSize stored = size;
        QSize upright = swaps ? stored.transposed() : stored;
        int longer = std::max(upright.width(), upright.height());
        if (longer > maxSide) {
            double factor = double(maxSide) / longer;
            reader.setScaledSize(QSize(std::max(1, int(stored.width() * factor + 0.5)),
                                       std::max(1, int(stored.height() * factor + 0.5))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    return image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
               ? image
               : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                               : QImage::Format_RGB32);
}
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
// Formats Qt has no reader for here (HEIF, TIFF, RAW) go through the image I/O layer.
std::shared_ptr<imageio::ImageSource> imageSource(const std::string& path) {
    auto source = imageio::ImageSource::createWithURL(path);
    return source ? *source : nullptr;
}

QImage toQImage(const imageio::Bitmap& bitmap) {
    if (bitmap.empty()) return {};
    QImage image(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.width * 4,
                 QImage::Format_RGBA8888);
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage decodeWithImageIO(const std::shared_ptr<imageio::ImageSource>& source, int maxSide) {
    if (!source) return {};
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true}};
    if (maxSide > 0)
        options[imageio::keys::SourceThumbnailMaxPixelSize] = maxSide;
    else
        options[imageio::keys::SourceThumbnailMaxPixelSize] = 16384;
    auto bitmap = source->thumbnailAtIndex(0, base::Value(options));
    return bitmap ? toQImage(*bitmap) : QImage();
}
#endif
}  // namespace

std::optional<ImageFileInfo> imageFileInfo(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    QSize size = reader.size();
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
    if (!size.isValid()) {
        auto source = imageSource(path);
        if (!source) return std::nullopt;
        auto properties = source->propertiesAtIndex(0);
        if (!properties) return std::nullopt;
        ImageFileInfo info;
        int width = int((*properties)[imageio::keys::PixelWidth].toInt());
        int height = int((*properties)[imageio::keys::PixelHeight].toInt());
        info.exifOrientation = int((*properties)[imageio::keys::Orientation].toInt(1));
        if (width <= 0 || height <= 0) return std::nullopt;
        bool swaps = info.exifOrientation >= 5 && info.exifOrientation <= 8;
        info.width = swaps ? height : width;
        info.height = swaps ? width : height;
        return info;
    }
#endif
    if (!size.isValid()) return std::nullopt;
    ImageFileInfo info;
    info.exifOrientation = exifOrientationOf(reader.transformation());
    bool swaps = info.exifOrientation >= 5;
    info.width = swaps ? size.height() : size.width();
    info.height = swaps ? size.width() : size.height();
    return info;
}

QImage decodeImageFile(const std::string& path, int maxSide) {
    QImageReader reader(QString::fromStdString(path));
    QImage image = decode(reader, maxSide);
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
    if (image.isNull()) image = decodeWithImageIO(imageSource(path), maxSide);
#endif
    return image;
}

QImage decodeImageData(const base::Data& data, int maxSide) {
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = decode(reader, maxSide);
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
    if (image.isNull()) {
        auto source = imageio::ImageSource::createWithData(data);
        if (source) image = decodeWithImageIO(*source, maxSide);
    }
#endif
    return image;
}

bool writeJPEG(const QImage& image, const std::string& path, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image))
        return false;
    base::Data data(bytes.begin(), bytes.end());
    return bool(writeFileDurably(path, data));
}

}  // namespace photos::detail
