/*
 * Edits image property dictionaries of the kind the image I/O layer returns: orientation and size,
 * software tag, location, time stamps and TIFF fields. Each editing function copies its input,
 * changes the copy and its Exif, TIFF or GPS sub-dictionaries, and returns it, so calls can be
 * chained and the caller's value stays as it was. The readers at the end supply such dictionaries
 * from a path or from bytes. No state is kept between calls.
 */
#include "library/core/ImageMetadata.h"

#include "platform/base/Format.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/ui/ImageOrientation.h"

#include <sys/utsname.h>

#include <array>
#include <cmath>
#include <ctime>

namespace ImageMetadata {
namespace {

namespace keys = imageio::keys;

// A value that is no dictionary, null included, yields an empty one, so the editing functions can
// build on missing metadata.
base::Dictionary dictionaryOf(const base::Value& value) {
    if (const auto* dictionary = value.dictionaryValue()) return *dictionary;
    return {};
}

// The result is detached from the metadata: a caller has to store it back under the key for its
// changes to count.
base::Dictionary subDictionaryCopy(const base::Dictionary& metadata, const char* key) {
    auto found = metadata.find(key);
    return found == metadata.end() ? base::Dictionary{} : dictionaryOf(found->second);
}

// struct tm counts years from 1900 and months from 0, so tm_year 124 becomes 2024 and tm_mon 0
// becomes 01. Date parts are joined by colons too, as Exif and TIFF date fields require.
std::string twoDigitSeconds(const std::tm& parts) {
    return base::format("%04d:%02d:%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// System name and kernel release joined by a space; the bare name stands in when uname fails.
std::string operatingSystemVersion() {
    utsname name{};
    if (uname(&name) != 0) return "Linux";
    return std::string(name.sysname) + " " + name.release;
}

}  // namespace

// The image orientation numbering differs from the EXIF one that files store, where upright is 1.
// A raw value that names no orientation gives none, which callers take as "leave the stored
// orientation alone".
std::optional<std::int64_t> storedOrientationFromImageOrientation(std::int64_t imageOrientation) {
    auto orientation = ui::imageOrientationFromRawValue(imageOrientation);
    if (!orientation) return std::nullopt;
    return ui::exifOrientationFromImageOrientation(*orientation);
}

std::int64_t imageOrientationFromStoredOrientation(std::optional<std::int64_t> stored) {
    if (!stored) return ImageOrientationUp;
    return std::int64_t(ui::imageOrientationFromExifOrUp(*stored));
}

// Arguments without a usable value change nothing: a zero width or height, an unknown orientation
// and an absent tag or XMP each leave their entries as they were. Width and height are handled
// separately, so one can change without the other.
base::Value metadataWithModifiedImageOrientation(const base::Value& metadata, std::int64_t imageOrientation,
                                                 std::uint64_t width, std::uint64_t height,
                                                 const std::optional<std::string>& softwareTag,
                                                 const std::optional<std::string>& adjustmentXMP) {
    base::Dictionary result = dictionaryOf(metadata);
    base::Dictionary exif = subDictionaryCopy(result, keys::ExifDictionary);
    base::Dictionary tiff = subDictionaryCopy(result, keys::TIFFDictionary);
    std::optional<std::int64_t> stored = storedOrientationFromImageOrientation(imageOrientation);
    if (width != 0) result[keys::PixelWidth] = std::int64_t(width);
    if (height != 0) result[keys::PixelHeight] = std::int64_t(height);
    // Orientation and size are each held at the top level and again in the Exif dictionary; both
    // copies are written together so that readers of either agree.
    if (stored) {
        result[keys::Orientation] = *stored;
        exif[keys::ExifOrientation] = *stored;
    }
    if (width != 0) exif[keys::ExifPixelXDimension] = std::int64_t(width);
    if (height != 0) exif[keys::ExifPixelYDimension] = std::int64_t(height);
    if (softwareTag) {
        tiff[keys::TIFFSoftware] = *softwareTag;
        if (stored) tiff[keys::TIFFOrientation] = *stored;
    }
    if (adjustmentXMP) {
        result.erase("AdjustmentXMP");
        // "AdjustmenXMP" is the key readers of these dictionaries look for.
        if (!adjustmentXMP->empty()) result["AdjustmenXMP"] = *adjustmentXMP;
    }
    // Empty sub-dictionaries are not stored, so metadata that had no TIFF or Exif part does not
    // gain a hollow one.
    if (!tiff.empty()) result[keys::TIFFDictionary] = std::move(tiff);
    if (!exif.empty()) result[keys::ExifDictionary] = std::move(exif);
    // The Apple maker note is dropped on every call, even when nothing else changes.
    result.erase(keys::MakerAppleDictionary);
    return result;
}

base::Value metadataWithModifiedOrientationAndSizeForImage(const base::Value& metadata,
                                                           const std::optional<ImageGeometry>& image,
                                                           const std::optional<std::string>& softwareTag,
                                                           const std::optional<std::string>& adjustmentXMP) {
    // Without an image the zero sizes keep the stored ones, while the software tag and XMP are
    // still applied.
    if (!image) return metadataWithModifiedImageOrientation(metadata, -1, 0, 0, softwareTag, adjustmentXMP);
    // Fractions are cut off, 4032.7 giving 4032. Negative, infinite and NaN sizes become 0, which
    // the function called below reads as "keep the stored size"; this also keeps them out of the
    // unsigned cast.
    auto whole = [](double size) {
        return std::isfinite(size) && size > 0 ? std::uint64_t(std::trunc(size)) : std::uint64_t(0);
    };
    return metadataWithModifiedImageOrientation(metadata, image->imageOrientation, whole(image->width),
                                                whole(image->height), softwareTag, adjustmentXMP);
}

// Here an absent tag removes the stored one, unlike in the orientation functions, where it leaves
// the tag in place.
base::Value metadataWithModifiedSoftwareTag(const base::Value& metadata,
                                            const std::optional<std::string>& softwareTag) {
    base::Dictionary result = dictionaryOf(metadata);
    base::Dictionary tiff = subDictionaryCopy(result, keys::TIFFDictionary);
    if (softwareTag)
        tiff[keys::TIFFSoftware] = *softwareTag;
    else
        tiff.erase(keys::TIFFSoftware);
    if (!tiff.empty()) {
        result[keys::TIFFDictionary] = std::move(tiff);
    } else {
        // Removing the only entry removes the sub-dictionary: keeping the receiver's would keep the tag.
        result.erase(keys::TIFFDictionary);
    }
    return result;
}

// A missing or non-numeric orientation counts as up.
std::int64_t imageOrientation(const base::Value& metadata) {
    const base::Value& orientation = metadata[keys::Orientation];
    if (!orientation.isNumber()) return ImageOrientationUp;
    return imageOrientationFromStoredOrientation(orientation.toInt());
}

base::Value metadataWithModifiedLocationInfoFromManager(const base::Value& metadata,
                                                        const LocationInfo* manager,
                                                        bool usingFrontFacingCamera) {
    // No manager means no change at all: existing GPS entries survive only on this path.
    if (!manager) return metadata;
    base::Dictionary gps;
    if (const auto& location = manager->location) {
        double unixTime = location->timestamp.unixTime();
        // Rounding down rather than toward zero keeps the fraction from going negative before
        // 1970: -0.25 splits into second -1 and 75 hundredths.
        double wholeSeconds = std::floor(unixTime);
        auto seconds = static_cast<std::time_t>(wholeSeconds);
        // GPS time is written in UTC, whereas the date texts made by stringFromDate use local
        // time.
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        // The cap matters when the subtraction rounds up to a full 1.0, as for a time a hair below
        // zero; 100 would break the two-digit field.
        int hundredths = std::min(99, int((unixTime - wholeSeconds) * 100.0));
        gps[keys::GPSTimeStamp] =
            base::format("%02d:%02d:%02d.%02d", parts.tm_hour, parts.tm_min, parts.tm_sec, hundredths);
        // A negative accuracy marks the coordinates as invalid. Valid ones are stored without
        // sign, the hemisphere going into the reference: latitude -33.9 becomes 33.9 with "S".
        if (location->horizontalAccuracy >= 0) {
            gps[keys::GPSLatitude] = std::fabs(location->latitude);
            gps[keys::GPSLatitudeRef] = location->latitude < 0 ? "S" : "N";
            gps[keys::GPSLongitude] = std::fabs(location->longitude);
            gps[keys::GPSLongitudeRef] = location->longitude < 0 ? "W" : "E";
        }
        if (location->verticalAccuracy >= 0) {
            gps[keys::GPSAltitude] = std::fabs(location->altitude);
            gps[keys::GPSAltitudeRef] = location->altitude < 0 ? 1 : 0;
        }
        // A negative speed means the fix has none: store nothing rather than a negative speed.
        if (location->speed >= 0) {
            // Metres per second become kilometres per hour, the unit "K" stands for: 10 is stored
            // as 36.
            gps[keys::GPSSpeed] = location->speed * 3.6;
            gps[keys::GPSSpeedRef] = "K";
        }
    }
    if (const auto& heading = manager->heading; heading && heading->trueHeading >= 0) {
        double direction = heading->trueHeading;
        // The front camera looks the opposite way from the heading. The remainder keeps the
        // direction below 360: 350 turns into 530 and then 170.
        if (usingFrontFacingCamera) direction = std::fmod(direction + 180.0, 360.0);
        gps[keys::GPSImgDirection] = direction;
        gps[keys::GPSImgDirectionRef] = "T";
    }
    base::Dictionary result = dictionaryOf(metadata);
    // The GPS dictionary is replaced, not merged, so entries of an earlier position cannot mix
    // with the new one. With neither location nor heading it is stored empty.
    result[keys::GPSDictionary] = std::move(gps);
    return result;
}

// Local time, with the fraction of a second dropped by rounding down, so times before 1970 do not
// slip into the following second.
std::string stringFromDate(base::Date date) {
    auto seconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return twoDigitSeconds(parts);
}

base::Value metadataWithModifiedTimeStamp(const base::Value& metadata,
                                          const std::optional<base::Date>& date) {
    if (!date) return metadata;
    // Milliseconds of the second, rounded; a fraction that rounds to 1000 carries into the seconds so
    // that the text keeps three digits and the date text names the next second.
    double whole = std::floor(date->secondsSinceReferenceDate);
    long milliseconds = std::lround((date->secondsSinceReferenceDate - whole) * 1000.0);
    // For 12.9996 the fraction rounds to 1000, so the texts name second 13 with "000" instead of
    // second 12 with a four-digit "1000".
    if (milliseconds >= 1000) {
        milliseconds -= 1000;
        whole += 1;
    }
    std::string dateText = stringFromDate(base::Date{whole});
    std::string millisecondsText = base::format("%03ld", milliseconds);
    base::Dictionary result = dictionaryOf(metadata);
    base::Dictionary exif = subDictionaryCopy(result, keys::ExifDictionary);
    // The original and digitized times get the same instant, and the TIFF date below repeats it
    // without the milliseconds.
    exif[keys::ExifDateTimeOriginal] = dateText;
    exif[keys::ExifDateTimeDigitized] = dateText;
    exif[keys::ExifSubsecTimeOriginal] = millisecondsText;
    exif[keys::ExifSubsecTimeDigitized] = millisecondsText;
    base::Dictionary tiff = subDictionaryCopy(result, keys::TIFFDictionary);
    tiff[keys::TIFFDateTime] = dateText;
    result[keys::ExifDictionary] = std::move(exif);
    result[keys::TIFFDictionary] = std::move(tiff);
    return result;
}

base::Value metadataWithModifiedTIFFFields(const base::Value& metadata) {
    base::Dictionary result = dictionaryOf(metadata);
    base::Dictionary tiff = subDictionaryCopy(result, keys::TIFFDictionary);
    // Make and model are the camera's that took the picture (its driver writes them); a desktop
    // computer is no camera, so what is there stays and nothing is made up.
    tiff[keys::TIFFSoftware] = operatingSystemVersion();
    // The capture time and orientation are copied as stored, without conversion; when one is
    // absent, the TIFF entry already there remains.
    const base::Value& original = metadata[keys::ExifDictionary][keys::ExifDateTimeOriginal];
    if (!original.isNull()) tiff[keys::TIFFDateTime] = original;
    const base::Value& orientation = metadata[keys::Orientation];
    if (!orientation.isNull()) tiff[keys::TIFFOrientation] = orientation;
    // Unit 2 means inches in TIFF, which makes the two values below 72 pixels per inch.
    tiff[keys::TIFFResolutionUnit] = 2;
    tiff[keys::TIFFXResolution] = 72;
    tiff[keys::TIFFYResolution] = 72;
    result[keys::TIFFDictionary] = std::move(tiff);
    return result;
}

// Properties of the first image in the file. A file that cannot be opened or has no readable
// properties gives a null value, which the editing functions treat as empty metadata.
base::Value metadataForImageURL(const std::string& path) {
    auto source = imageio::ImageSource::createWithURL(path);
    if (!source) return {};
    auto properties = (*source)->propertiesAtIndex(0);
    return properties ? *properties : base::Value();
}

// Same result and same null on failure as for a path, but read from bytes in memory.
base::Value metadataForImageData(const base::Data& data) {
    auto source = imageio::ImageSource::createWithData(data);
    if (!source) return {};
    auto properties = (*source)->propertiesAtIndex(0);
    return properties ? *properties : base::Value();
}

}  // namespace ImageMetadata
