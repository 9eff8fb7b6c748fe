/*
 * Converts UI images into tightly packed byte buffers and builds images from such buffers. Going
 * out, QImage first converts to the wanted format and rows are then copied one at a time; the
 * three colour planes are split from the 4-byte result. Coming in, rows are copied into a new
 * QImage, so the caller keeps its buffer. Offsets into the buffers come from the width alone, so
 * their rows must have no padding.
 */
#include "engine/core/UIImagePixelData.h"

#include <QColorSpace>
#include <algorithm>
#include <cstring>
#include <thread>

namespace UIImagePixelData {

std::optional<Bytes> pixelBGRAData(const ui::Image& image) {
    if (image.isNull()) return std::nullopt;
    const QImage rgba = image.qimage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const std::size_t rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
    Bytes bytes(rowBytes * static_cast<std::size_t>(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(bytes.data() + rowBytes * static_cast<std::size_t>(y), rgba.constScanLine(y), rowBytes);
    return bytes;
}

std::optional<Bytes> pixelGrayscaleData(const ui::Image& image) {
    if (image.isNull()) return std::nullopt;
    const QImage grey = image.qimage().convertToFormat(QImage::Format_Grayscale8);
    const auto width = static_cast<std::size_t>(grey.width());
    Bytes bytes(width * static_cast<std::size_t>(grey.height()));
    // QImage pads each row to a multiple of 4 bytes, so a width of 5 occupies 8; copying row by
    // row leaves the padding out.
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(bytes.data() + width * static_cast<std::size_t>(y), grey.constScanLine(y), width);
    return bytes;
}

bool pixelRedData(const ui::Image& image, Bytes& red, Bytes& green, Bytes& blue) {
    auto pixels = pixelBGRAData(image);
    if (!pixels) return false;
    // These sizes index the converted bytes, so they have to match the size of the underlying
    // QImage.
    const auto width = static_cast<std::size_t>(image.pixelWidth());
    const int height = image.pixelHeight();
    Bytes r(width * static_cast<std::size_t>(height)), g(r.size()), b(r.size());
    // Each task writes only its own rows of the three planes.
    const int tasks =
        std::max(1, std::min<int>(height, static_cast<int>(std::thread::hardware_concurrency())));
    // At least one task runs even when hardware_concurrency gives 0, and never more tasks than
    // rows otherwise.
    std::vector<std::thread> workers;
    for (int task = 0; task < tasks; ++task) {
        // The task number is captured by value because the loop changes it while earlier threads
        // run. With 4 tasks, task 1 takes rows 1, 5, 9 and so on.
        workers.emplace_back([&, task] {
            for (int y = task; y < height; y += tasks)
                for (std::size_t x = 0; x < width; ++x) {
                    const std::size_t index = static_cast<std::size_t>(y) * width + x;
                    r[index] = (*pixels)[index * 4];
                    g[index] = (*pixels)[index * 4 + 1];
                    b[index] = (*pixels)[index * 4 + 2];
                }
        });
    }
    // The threads hold references to the local planes and pixels, so they must finish before the
    // planes are moved out.
    for (auto& worker : workers) worker.join();
    red = std::move(r);
    green = std::move(g);
    blue = std::move(b);
    return true;
}

ui::Image imageWithBGRAData(const std::uint8_t* data, int width, int height, double scale,
                            ui::ImageOrientation orientation, std::optional<imaging::ColorSpace> colorSpace) {
    if (!data || width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), data + rowBytes * static_cast<std::size_t>(y), rowBytes);
    // Without a colour space the pixels are tagged sRGB; a value other than the two tested leaves
    // the image untagged. Tagging does not change the bytes.
    const auto space = colorSpace.value_or(imaging::ColorSpace::SRGB);
    if (space == imaging::ColorSpace::DisplayP3)
        image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    else if (space == imaging::ColorSpace::SRGB)
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return ui::Image(std::move(image), scale, orientation);
}

ui::Image imageWithBGRAData(const std::uint8_t* data, int width, int height, ui::ImageOrientation orientation,
                            std::optional<imaging::ColorSpace> colorSpace) {
    return imageWithBGRAData(data, width, height, 1, orientation, colorSpace);
}

ui::Image grayscaleImageWithData(const std::uint8_t* data, int width, int height,
                                 ui::ImageOrientation orientation) {
    if (!data || width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), data + static_cast<std::size_t>(width) * static_cast<std::size_t>(y),
                    static_cast<std::size_t>(width));
    return ui::Image(std::move(image), 1, orientation);
}

}  // namespace UIImagePixelData
