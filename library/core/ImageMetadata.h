// Rewriting image property dictionaries before an image is saved: orientation and size, software
// tag, GPS, capture time stamps and TIFF device fields (the NSDictionary(ImageMetadata) operations).
#pragma once

#include "platform/ui/ImageOrientation.h"
#include "platform/base/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ImageMetadata {

// The software tag every caller passes.
inline constexpr const char* kSoftwareTag = "Pixqua Pro";

// The platform image's orientation numbers, as the integers the metadata operations take.
enum ImageOrientation : std::int64_t {
    ImageOrientationUp = std::int64_t(ui::ImageOrientation::Up),
    ImageOrientationDown = std::int64_t(ui::ImageOrientation::Down),
    ImageOrientationLeft = std::int64_t(ui::ImageOrientation::Left),
    ImageOrientationRight = std::int64_t(ui::ImageOrientation::Right),
    ImageOrientationUpMirrored = std::int64_t(ui::ImageOrientation::UpMirrored),
    ImageOrientationDownMirrored = std::int64_t(ui::ImageOrientation::DownMirrored),
    ImageOrientationLeftMirrored = std::int64_t(ui::ImageOrientation::LeftMirrored),
    ImageOrientationRightMirrored = std::int64_t(ui::ImageOrientation::RightMirrored),
};

// The stored (EXIF/TIFF) orientation number of an image orientation; none outside 0..7.
std::optional<std::int64_t> storedOrientationFromImageOrientation(std::int64_t imageOrientation);
// The image orientation of a stored number: 2..8 by the table; 1, none and anything else give up (0).
std::int64_t imageOrientationFromStoredOrientation(std::optional<std::int64_t> stored);

// What the size-and-orientation rewrite needs of an image: its orientation and size in pixels.
struct ImageGeometry {
    std::int64_t imageOrientation = ImageOrientationUp;
    double width = 0;
    double height = 0;
};

// A location fix and heading as the location manager reports them.
struct Location {
    base::Date timestamp;
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontalAccuracy = -1;  // negative: no valid position
    double verticalAccuracy = -1;    // negative: no valid altitude
    double speed = -1;               // metres per second; negative: no valid speed
};
struct Heading {
    double trueHeading = -1;  // degrees; negative: no valid heading
};
struct LocationInfo {
    std::optional<Location> location;
    std::optional<Heading> heading;
};

// Orientation, size, software tag and adjustment XMP (see the source for the steps). Width or height 0
// leave the size entries alone; an unknown orientation leaves the orientation entries alone.
base::Value metadataWithModifiedImageOrientation(const base::Value& metadata, std::int64_t imageOrientation,
                                                 std::uint64_t width, std::uint64_t height,
                                                 const std::optional<std::string>& softwareTag,
                                                 const std::optional<std::string>& adjustmentXMP);
// The same for an image's orientation and its size truncated to whole pixels; without an image,
// orientation unknown and no size.
base::Value metadataWithModifiedOrientationAndSizeForImage(const base::Value& metadata,
                                                           const std::optional<ImageGeometry>& image,
                                                           const std::optional<std::string>& softwareTag,
                                                           const std::optional<std::string>& adjustmentXMP);
// Sets (or, with none, removes) the TIFF "Software" entry.
base::Value metadataWithModifiedSoftwareTag(const base::Value& metadata,
                                            const std::optional<std::string>& softwareTag);
// The image orientation of the top-level "Orientation".
std::int64_t imageOrientation(const base::Value& metadata);
// Replaces "{GPS}" by the location and heading; without a manager the metadata come back unchanged.
base::Value metadataWithModifiedLocationInfoFromManager(const base::Value& metadata,
                                                        const LocationInfo* manager,
                                                        bool usingFrontFacingCamera);
// Capture and digitising time stamps (Exif, with milliseconds) and the TIFF date.
base::Value metadataWithModifiedTimeStamp(const base::Value& metadata, const std::optional<base::Date>& date);
// The TIFF device fields: system version, date, orientation and resolution. Make and model are left
// as given (they name the camera that took the picture).
base::Value metadataWithModifiedTIFFFields(const base::Value& metadata);
// "yyyy:MM:dd HH:mm:ss" in the current time zone.
std::string stringFromDate(base::Date date);

// The properties of a file's or data's first image (no pixels decoded); null when it is no image.
base::Value metadataForImageURL(const std::string& path);
base::Value metadataForImageData(const base::Data& data);

}  // namespace ImageMetadata
