// BMP through Qt's reader: the one format the library accepts that none of the image libraries here read.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

#include "platform/imageio/Codecs.h"

namespace imageio::codec {
namespace {

// Reads BMP data held in memory through QImageReader, either its header alone or the whole picture
// as RGBA. bmpInfo and bmpDecode each wrap the bytes in a reader of their own and pass it to
// bmpSize, so an unreadable or oversized header ends both before any pixel is read. They share no
// state and need no order between them.
base::Result<QSize> bmpSize(QImageReader& reader) {
    QSize size = reader.size();
    if (!size.isValid()) return makeError(kErrorCorrupt, "The BMP header cannot be read.");
    if (auto checked = checkDimensions(std::uint64_t(size.width()), std::uint64_t(size.height())); !checked)
        return checked.error();
    return size;
}

}  // namespace

bool isBmp(const std::uint8_t* data, std::size_t size) {
    // The length is tested first, so the two signature bytes are not read from shorter input.
    return size >= 26 && data[0] == 'B' && data[1] == 'M';
}

base::Result<Info> bmpInfo(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    auto dimensions = bmpSize(reader);
    if (!dimensions) return dimensions.error();
    Info info;
    info.width = dimensions->width();
    info.height = dimensions->height();
    info.hasAlpha = reader.imageFormat() == QImage::Format_ARGB32;
    return info;
}

base::Result<Bitmap> bmpDecode(const std::uint8_t* data, std::size_t size) {
    // fromRawData copies nothing: `data` must stay valid until the pixels have been read.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // The size is checked before Qt allocates anything for the pixels.
    if (auto dimensions = bmpSize(reader); !dimensions) return dimensions.error();
    QImage image = reader.read();
    if (image.isNull()) return makeError(kErrorCorrupt, "The BMP data cannot be decoded.");
    // RGBA8888 stores bytes as R, G, B, A with straight alpha, which is Bitmap's layout, so whole
    // rows can be copied.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Bitmap bitmap(image.width(), image.height());
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixel(0, y), image.constScanLine(y), std::size_t(bitmap.width) * 4);
    return bitmap;
}

}  // namespace imageio::codec
