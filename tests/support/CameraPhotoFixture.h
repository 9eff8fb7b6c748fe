// A photo as a camera writes it: a JPEG whose Exif records when (with its offset from UTC) and where
// it was taken. Written in code so that the tests know the values they read back.
#pragma once

#include <QColor>
#include <QImage>

#include <string>
#include <tuple>

#include "platform/base/Value.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"

namespace testsupport {

struct CameraPhoto {
    std::string dateTimeOriginal = "2026:07:14 18:30:05";
    std::string offsetTimeOriginal = "+02:00";
    // The later dates a file may carry instead (empty: not written).
    std::string dateTimeDigitized, offsetTimeDigitized, dateTime, offsetTime;
    // Signed degrees; the file stores them unsigned with their reference letters.
    double latitude = 48.8566, longitude = -2.3522, altitude = 35;
    bool located = true;
    int width = 96, height = 64;
    QColor colour = QColor(90, 140, 60);
};

// 2026-07-14 16:30:05 UTC, the moment the default CameraPhoto names.
inline constexpr double kCameraPhotoUnixTime = 1784046605.0;

inline bool writeCameraJPEG(const std::string& path, const CameraPhoto& photo = {}) {
    using namespace imageio::keys;
    base::Dictionary exif, tiff{{TIFFMake, "Pixqua Test Camera Co."}};
    for (const auto& [dictionary, key, text] :
         {std::tuple{&exif, ExifDateTimeOriginal, &photo.dateTimeOriginal},
          {&exif, ExifOffsetTimeOriginal, &photo.offsetTimeOriginal},
          {&exif, ExifDateTimeDigitized, &photo.dateTimeDigitized},
          {&exif, ExifOffsetTimeDigitized, &photo.offsetTimeDigitized},
          {&tiff, TIFFDateTime, &photo.dateTime},
          {&exif, ExifOffsetTime, &photo.offsetTime}})
        if (!text->empty()) (*dictionary)[key] = *text;
    base::Dictionary properties{{TIFFDictionary, base::Value(tiff)}, {ExifDictionary, base::Value(exif)}};
    if (photo.located)
        properties[GPSDictionary] = base::Value::dictionary({
            {GPSLatitude, photo.latitude < 0 ? -photo.latitude : photo.latitude},
            {GPSLatitudeRef, photo.latitude < 0 ? "S" : "N"},
            {GPSLongitude, photo.longitude < 0 ? -photo.longitude : photo.longitude},
            {GPSLongitudeRef, photo.longitude < 0 ? "W" : "E"},
            {GPSAltitude, photo.altitude < 0 ? -photo.altitude : photo.altitude},
            {GPSAltitudeRef, photo.altitude < 0 ? 1 : 0},
        });
    QImage image(photo.width, photo.height, QImage::Format_RGB32);
    image.fill(photo.colour);
    auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::JPEG);
    if (!destination) return false;
    destination->addImage(imageio::bitmapFromUIImage(ui::Image(image)), base::Value(properties));
    return destination->finalize();
}

}  // namespace testsupport
