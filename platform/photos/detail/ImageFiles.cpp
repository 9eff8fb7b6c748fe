#include "platform/photos/detail/ImageFiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

#include "platform/photos/detail/Files.h"

#if PIXQUA_PHOTOS_HAVE_IMAGEIO
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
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

// The stored size of JPEG data from its frame header; 0 x 0 when there is none.
std::pair<int, int> jpegStoredSize(const base::Data& data) {
    std::size_t i = 2;
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return {0, 0};
    while (i + 4 <= data.size()) {
        if (data[i] != 0xFF) return {0, 0};
        std::uint8_t marker = data[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        std::size_t length = std::size_t(data[i + 2]) << 8 | data[i + 3];
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > data.size()) return {0, 0};
            return {int(data[i + 7]) << 8 | data[i + 8], int(data[i + 5]) << 8 | data[i + 6]};
        }
        if (marker == 0xDA || length < 2) return {0, 0};
        i += 2 + length;
    }
    return {0, 0};
}

QImage decodeWithImageIO(const std::shared_ptr<imageio::ImageSource>& source, int maxSide) {
    if (!source) return {};
    int requested = maxSide > 0 ? maxSide : 16384;
    // A JPEG is asked for at the DCT scale that covers the size (1/2, 1/4 or 1/8 of the stored
    // size) and reduced the rest of the way here: the smooth scaler is far cheaper than the
    // layer's box filter at these sizes.
    if (maxSide > 0 && source->type() == imageio::types::JPEG) {
        auto [width, height] = jpegStoredSize(source->data());
        int longer = std::max(width, height);
        int denominator = 1;
        while (denominator < 8 && (longer + denominator * 2 - 1) / (denominator * 2) >= maxSide)
            denominator *= 2;
        if (longer > maxSide) requested = (longer + denominator - 1) / denominator;
    }
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true},
                             {imageio::keys::SourceThumbnailMaxPixelSize, requested}};
    auto bitmap = source->thumbnailAtIndex(0, base::Value(options));
    if (!bitmap) return {};
    QImage image = toQImage(*bitmap);
    if (maxSide > 0 && std::max(image.width(), image.height()) > maxSide) {
        double factor = double(maxSide) / std::max(image.width(), image.height());
        image = image.scaled(std::max(1, int(std::lround(image.width() * factor))),
                             std::max(1, int(std::lround(image.height() * factor))), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    return image;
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
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
    // Reduced sizes go through the image I/O thumbnail path first (JPEG decodes at the DCT scale that
    // covers the size); Qt reads what that layer does not.
    if (maxSide > 0)
        if (QImage image = decodeWithImageIO(imageSource(path), maxSide); !image.isNull()) return image;
#endif
    QImageReader reader(QString::fromStdString(path));
    QImage image = decode(reader, maxSide);
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
    if (image.isNull() && maxSide == 0) image = decodeWithImageIO(imageSource(path), maxSide);
#endif
    return image;
}

QImage decodeImageData(const base::Data& data, int maxSide) {
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
    std::shared_ptr<imageio::ImageSource> source;
    if (auto created = imageio::ImageSource::createWithData(data)) source = *created;
    if (maxSide > 0)
        if (QImage image = decodeWithImageIO(source, maxSide); !image.isNull()) return image;
#endif
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = decode(reader, maxSide);
#if PIXQUA_PHOTOS_HAVE_IMAGEIO
    if (image.isNull() && maxSide == 0) image = decodeWithImageIO(source, maxSide);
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
