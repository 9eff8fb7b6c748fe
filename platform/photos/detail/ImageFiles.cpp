#include "platform/photos/detail/ImageFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>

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

// Digits of `text` from `start`, `count` of them; none when any is not a digit.
std::optional<int> digitsAt(const std::string& text, std::size_t start, std::size_t count) {
    if (start + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = start; i < start + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A GPS coordinate: degrees signed by their reference letter; none when absent or beyond `limit`.
std::optional<double> coordinate(const base::Value& gps, const char* key, const char* referenceKey,
                                 char negativeReference, double limit) {
    const base::Value& value = gps[key];
    if (!value.isNumber()) return std::nullopt;
    double degrees = value.toDouble();
    if (!std::isfinite(degrees) || std::fabs(degrees) > limit) return std::nullopt;
    std::string reference = gps[referenceKey].toString();
    if (!reference.empty() && std::toupper(static_cast<unsigned char>(reference[0])) == negativeReference)
        degrees = -std::fabs(degrees);
    return degrees;
}

// Why the image reader refused a file, without the file's path that its text ends with (the caller
// names the file its own way).
std::string reasonWithoutPath(const base::Error& error, const std::string& path) {
    std::string reason = error.localizedDescription;
    for (const std::string& suffix : {": " + path, " " + path})
        if (reason.size() > suffix.size() && reason.ends_with(suffix)) {
            reason.resize(reason.size() - suffix.size());
            break;
        }
    return reason;
}

}  // namespace

std::optional<base::Date> exifCaptureDate(const std::string& dateText, const std::string& offsetText,
                                          int* timeZoneOffset) {
    // "YYYY:MM:DD HH:MM:SS"; cameras without a set clock write blanks or zeros.
    if (dateText.size() < 19 || dateText[4] != ':' || dateText[7] != ':' || dateText[13] != ':' ||
        dateText[16] != ':')
        return std::nullopt;
    auto year = digitsAt(dateText, 0, 4), month = digitsAt(dateText, 5, 2), day = digitsAt(dateText, 8, 2);
    auto hour = digitsAt(dateText, 11, 2), minute = digitsAt(dateText, 14, 2),
         second = digitsAt(dateText, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*year < 1900 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // "+HH:MM" or "-HH:MM": the wall time is that far from UTC.
    if (offsetText.size() >= 6 && (offsetText[0] == '+' || offsetText[0] == '-') && offsetText[3] == ':') {
        auto offsetHours = digitsAt(offsetText, 1, 2), offsetMinutes = digitsAt(offsetText, 4, 2);
        if (offsetHours && offsetMinutes && *offsetHours <= 14 && *offsetMinutes <= 59) {
            const int offset = (*offsetHours * 60 + *offsetMinutes) * 60 * (offsetText[0] == '-' ? -1 : 1);
            if (timeZoneOffset) *timeZoneOffset = offset;
            return base::Date::fromUnixTime(double(::timegm(&parts)) - offset);
        }
    }
    parts.tm_isdst = -1;
    std::time_t local = std::mktime(&parts);
    if (local == std::time_t(-1)) return std::nullopt;
    // The machine's zone at that moment: the wall time stays what the camera's clock said.
    if (timeZoneOffset) *timeZoneOffset = int(parts.tm_gmtoff);
    return base::Date::fromUnixTime(double(local));
}

CaptureFacts captureFacts(const base::Value& properties) {
    CaptureFacts facts;
    const base::Value& exif = properties[imageio::keys::ExifDictionary];
    const base::Value& tiff = properties[imageio::keys::TIFFDictionary];
    // When it was taken, else when it was digitised, else when the file was last changed by the camera
    // or a program; each with the offset of its own kind (none: the wall time is local).
    int offset = 0;
    facts.date = exifCaptureDate(exif[imageio::keys::ExifDateTimeOriginal].toString(),
                                 exif[imageio::keys::ExifOffsetTimeOriginal].toString(), &offset);
    if (!facts.date)
        facts.date = exifCaptureDate(exif[imageio::keys::ExifDateTimeDigitized].toString(),
                                     exif[imageio::keys::ExifOffsetTimeDigitized].toString(), &offset);
    if (!facts.date)
        facts.date = exifCaptureDate(tiff[imageio::keys::TIFFDateTime].toString(),
                                     exif[imageio::keys::ExifOffsetTime].toString(), &offset);
    if (facts.date) facts.timeZoneOffset = offset;
    const base::Value& gps = properties[imageio::keys::GPSDictionary];
    auto latitude = coordinate(gps, imageio::keys::GPSLatitude, imageio::keys::GPSLatitudeRef, 'S', 90);
    auto longitude = coordinate(gps, imageio::keys::GPSLongitude, imageio::keys::GPSLongitudeRef, 'W', 180);
    if (latitude && longitude) {
        Location location{*latitude, *longitude, 0};
        const base::Value& altitude = gps[imageio::keys::GPSAltitude];
        if (altitude.isNumber() && std::isfinite(altitude.toDouble()))
            location.altitude =
                std::fabs(altitude.toDouble()) * (gps[imageio::keys::GPSAltitudeRef].toInt(0) == 1 ? -1 : 1);
        facts.location = location;
    }
    return facts;
}

std::optional<base::Date> fileModificationTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return base::Date::fromUnixTime(double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) * 1e-9);
}

std::shared_ptr<imageio::ImageSource> openImageFile(const std::string& path) {
    auto source = imageio::ImageSource::createWithURL(path);
    return source ? *source : nullptr;
}

std::optional<ImageFileInfo> imageFileInfo(const std::string& path) {
    auto source = openImageFile(path);
    return source ? imageFileInfo(*source) : std::nullopt;
}

std::optional<ImageFileInfo> imageFileInfo(const imageio::ImageSource& source) {
    auto properties = source.propertiesAtIndex(0);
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
    info.capture = captureFacts(*properties);
    return info;
}

// Every decode of the library takes the image I/O layer's road, at every size: the same file gives the
// same pixels whether it is shown as a thumbnail or in full (JPEG decodes at the DCT scale that covers
// the size there, and the orientation comes from the same table).
QImage decodeImage(const imageio::ImageSource& source, int maxSide) {
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true},
                             {imageio::keys::SourceThumbnailMaxPixelSize, std::max(0, maxSide)}};
    auto bitmap = source.thumbnailAtIndex(0, base::Value(options));
    if (!bitmap || bitmap->empty()) return {};
    const bool alpha = bitmap->hasAlpha();
    // Shown in sRGB, matched from the file's profile as the editor's working space matches it.
    QImage image = imageio::uiImageFromBitmap(std::move(*bitmap)).qimage();
    return image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage decodeImageFile(const std::string& path, int maxSide) {
    auto source = openImageFile(path);
    return source ? decodeImage(*source, maxSide) : QImage();
}

QImage decodeImageData(const base::Data& data, int maxSide) {
    auto source = imageio::ImageSource::createWithData(data);
    return source ? decodeImage(**source, maxSide) : QImage();
}

base::Result<void> describeMedia(AssetRecord& record, const std::string& stillPath,
                                 const std::string& moviePath, bool animated, const std::string& shownName,
                                 bool stillPixelsProven) {
    if (!stillPath.empty() || moviePath.empty()) {
        record.mediaType = MediaType::Image;
        record.playbackStyle = (record.mediaSubtypes & kMediaSubtypePhotoLive) ? PlaybackStyle::LivePhoto
                               : animated                                      ? PlaybackStyle::ImageAnimated
                                                                               : PlaybackStyle::Image;
        // One read of the file serves its header and the decode that proves it.
        auto source = imageio::ImageSource::createWithURL(stillPath);
        if (!source)
            return makeError(kErrorInvalidResource, shownName + " is not an image that can be read: " +
                                                        reasonWithoutPath(source.error(), stillPath));
        auto info = imageFileInfo(**source);
        if (!info) return makeError(kErrorInvalidResource, shownName + " is not an image that can be read");
        // The header alone may promise pixels that are not there: a small decode proves them.
        if (!stillPixelsProven && decodeImage(**source, kProbeSide).isNull())
            return makeError(kErrorInvalidResource, shownName + " does not decode to an image");
        record.pixelWidth = info->width;
        record.pixelHeight = info->height;
        if (info->capture.date) {
            record.creationDate = info->capture.date;
            record.creationTimeZoneOffset = info->capture.timeZoneOffset;
        }
        if (info->capture.location) record.location = info->capture.location;
        return {};
    }
    record.mediaType = MediaType::Video;
    record.playbackStyle = PlaybackStyle::Video;
    auto movie = media::Movie::open(moviePath);
    if (!movie) return makeError(kErrorInvalidResource, shownName + " is not a movie that can be read");
    record.pixelWidth = (*movie)->width();
    record.pixelHeight = (*movie)->height();
    record.duration = (*movie)->duration();
    if (auto date = (*movie)->creationDate()) record.creationDate = date;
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
