// Image orientations: the one table that ties the platform's orientation values, the EXIF/TIFF numbers
// stored in files and the map that puts a stored pixel where it is seen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace ui {

// The raw values match the orientation numbers stored in archived settings.
enum class ImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7
};

// One row per orientation. A stored pixel (x, y), origin top left, is seen at
// (xx * x + xy * y, yx * x + yy * y), moved so that the picture starts at (0, 0).
struct ImageOrientationEntry {
    ImageOrientation orientation;
    int exif;  // the number files store (1..8)
    int xx, xy, yx, yy;
};

inline constexpr std::array<ImageOrientationEntry, 8> kImageOrientationTable{{
    {ImageOrientation::Up, 1, 1, 0, 0, 1},
    {ImageOrientation::Down, 3, -1, 0, 0, -1},
    {ImageOrientation::Left, 8, 0, 1, -1, 0},
    {ImageOrientation::Right, 6, 0, -1, 1, 0},
    {ImageOrientation::UpMirrored, 2, -1, 0, 0, 1},
    {ImageOrientation::DownMirrored, 4, 1, 0, 0, -1},
    {ImageOrientation::LeftMirrored, 5, 0, 1, 1, 0},
    {ImageOrientation::RightMirrored, 7, 0, -1, -1, 0},
}};

inline constexpr const ImageOrientationEntry& orientationEntry(ImageOrientation orientation) {
    return kImageOrientationTable[std::size_t(orientation) & 7];
}

// The orientation of a raw archived value 0..7; none outside.
inline constexpr std::optional<ImageOrientation> imageOrientationFromRawValue(std::int64_t value) {
    if (value < 0 || value > 7) return std::nullopt;
    return ImageOrientation(int(value));
}

// The orientation of a stored EXIF/TIFF number 1..8; none outside (callers that must show something
// treat none as Up, the way files without the tag are read).
inline constexpr std::optional<ImageOrientation> imageOrientationFromExif(std::int64_t exif) {
    for (const auto& entry : kImageOrientationTable)
        if (entry.exif == exif) return entry.orientation;
    return std::nullopt;
}

inline constexpr ImageOrientation imageOrientationFromExifOrUp(std::int64_t exif) {
    return imageOrientationFromExif(exif).value_or(ImageOrientation::Up);
}

inline constexpr int exifOrientationFromImageOrientation(ImageOrientation orientation) {
    return orientationEntry(orientation).exif;
}

// True for the orientations that swap width and height when applied.
inline constexpr bool orientationSwapsAxes(ImageOrientation orientation) {
    return orientationEntry(orientation).xx == 0;
}

// Where the stored pixel (x, y) of a width x height picture is seen once the orientation is applied.
inline constexpr std::pair<int, int> orientedPixelPosition(ImageOrientation orientation, int x, int y,
                                                           int width, int height) {
    const auto& m = orientationEntry(orientation);
    int seenX = m.xx * x + m.xy * y, seenY = m.yx * x + m.yy * y;
    // Negative coefficients count from the far edge of the stored axis they read.
    if (m.xx < 0) seenX += width - 1;
    if (m.xy < 0) seenX += height - 1;
    if (m.yx < 0) seenY += width - 1;
    if (m.yy < 0) seenY += height - 1;
    return {seenX, seenY};
}

}  // namespace ui
