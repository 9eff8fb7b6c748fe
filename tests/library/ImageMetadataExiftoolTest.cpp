// A JPEG saved the way the camera and the editor save one, read by exiftool (an independent reader).
#include "library/core/ImageMetadata.h"
#include "library/core/UIImageSave.h"

#include "platform/imageio/PropertyKeys.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


#include <cstdlib>

namespace {

using testsupport::runProgram;

// exiftool prints number-like texts as numbers: compare as text.
std::string text(const nlohmann::json& value) {
    // Strings come back without their JSON quotes; dump() would turn S into a quoted "S" and no
    // comparison below would match.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "<missing>";
    return value.dump();
}

TEST(ImageMetadataExiftoolTest, SavedJPEGCarriesWhatTheRewritesSet) {
    // An empty answer to the version query is taken as exiftool not being there, so the test is
    // skipped instead of failing.
    if (runProgram({"exiftool", "-ver"}).empty()) GTEST_SKIP() << "exiftool is not installed";
    // The Exif date texts carry no zone, so the zone is pinned: 1700000000 reads 22:13:20 on 14
    // November 2023 only in UTC. tzset makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();

    ImageMetadata::LocationInfo manager;
    ImageMetadata::Location fix;
    // The fix is given .25 s and the time stamp below .257 s, so the GPS time and the Exif
    // fractions can be told apart in the result.
    fix.timestamp = base::Date::fromUnixTime(1700000000.25);
    fix.latitude = -33.8568;
    fix.longitude = 151.2153;
    fix.altitude = 58;
    fix.horizontalAccuracy = 5;
    fix.verticalAccuracy = 3;
    fix.speed = 10;
    manager.location = fix;
    // With true passed to the location rewrite, this 350 is expected as 170, half a turn away.
    manager.heading = ImageMetadata::Heading{350};

    // The camera's order, then the editor's orientation and size rewrite.
    base::Value metadata;
    // Each rewrite returns a new value that is handed to the next one, starting from a null value;
    // dropping an assignment would lose that step's tags.
    metadata =
        ImageMetadata::metadataWithModifiedTimeStamp(metadata, base::Date::fromUnixTime(1700000000.257));
    metadata = ImageMetadata::metadataWithModifiedLocationInfoFromManager(metadata, &manager, true);
    metadata = ImageMetadata::metadataWithModifiedTIFFFields(metadata);
    metadata = ImageMetadata::metadataWithModifiedSoftwareTag(metadata, ImageMetadata::kSoftwareTag);
    // The size and orientation come last, as in the editor; Right is stored as 6, and the software
    // text is passed again so it stays the same.
    metadata = ImageMetadata::metadataWithModifiedImageOrientation(
        metadata, ImageMetadata::ImageOrientationRight, 64, 48, ImageMetadata::kSoftwareTag, std::nullopt);

    imageio::Bitmap image(64, 48);
    // Each fourth byte is an opaque alpha. The others cycle through 251 values, and as a row is
    // 256 bytes long, the pattern shifts by 5 from one row to the next.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : i % 251);
    testsupport::TempDir dir;
    std::string path = (dir.path() / "IMG_0001.JPG").string();
    ASSERT_TRUE(UIImageSave::saveJPEGToURLFilePath(image, path, 0.8, metadata));

    // With exceptions turned off, unreadable output gives a discarded value that fails the array
    // check below. The -n switch keeps raw numbers such as 6 for the orientation, and -G0 puts the
    // group in front of each tag name.
    auto parsed = nlohmann::json::parse(runProgram({"exiftool", "-json", "-n", "-G0", path}), nullptr, false);
    ASSERT_TRUE(parsed.is_array() && parsed.size() == 1) << parsed.dump();
    const nlohmann::json& tags = parsed[0];
    EXPECT_EQ(text(tags["EXIF:Software"]), "Pixqua Pro");
    EXPECT_EQ(text(tags["EXIF:Orientation"]), "6");
    // The File tags come from the JPEG itself and the Exif ones from the rewrite, so both are
    // checked against 64 x 48.
    EXPECT_EQ(text(tags["File:ImageWidth"]), "64");
    EXPECT_EQ(text(tags["File:ImageHeight"]), "48");
    EXPECT_EQ(text(tags["EXIF:ExifImageWidth"]), "64");
    EXPECT_EQ(text(tags["EXIF:ExifImageHeight"]), "48");
    EXPECT_FALSE(tags.contains("EXIF:Make")) << "a maker was made up";
    EXPECT_EQ(text(tags["EXIF:DateTimeOriginal"]), "2023:11:14 22:13:20");
    EXPECT_EQ(text(tags["EXIF:CreateDate"]), "2023:11:14 22:13:20");
    EXPECT_EQ(text(tags["EXIF:ModifyDate"]), "2023:11:14 22:13:20");
    EXPECT_EQ(text(tags["EXIF:SubSecTimeOriginal"]), "257");
    EXPECT_EQ(text(tags["EXIF:SubSecTimeDigitized"]), "257");
    EXPECT_EQ(text(tags["EXIF:XResolution"]), "72");
    EXPECT_EQ(text(tags["EXIF:ResolutionUnit"]), "2");
    // The sign moves into the reference: -33.8568 is stored as 33.8568 with S.
    EXPECT_EQ(text(tags["EXIF:GPSLatitudeRef"]), "S");
    EXPECT_NEAR(tags["EXIF:GPSLatitude"].get<double>(), 33.8568, 1e-6);
    EXPECT_EQ(text(tags["EXIF:GPSLongitudeRef"]), "E");
    EXPECT_NEAR(tags["EXIF:GPSLongitude"].get<double>(), 151.2153, 1e-6);
    EXPECT_EQ(text(tags["EXIF:GPSAltitude"]), "58");
    EXPECT_EQ(text(tags["EXIF:GPSAltitudeRef"]), "0");
    EXPECT_EQ(text(tags["EXIF:GPSTimeStamp"]), "22:13:20.25");
    // 10 m/s times 3.6 is 36 km/h, hence the K.
    EXPECT_EQ(text(tags["EXIF:GPSSpeed"]), "36");
    EXPECT_EQ(text(tags["EXIF:GPSSpeedRef"]), "K");
    EXPECT_EQ(text(tags["EXIF:GPSImgDirection"]), "170");
    EXPECT_EQ(text(tags["EXIF:GPSImgDirectionRef"]), "T");
    unsetenv("TZ");
    tzset();
}

TEST(ImageMetadataExiftoolTest, JPEGDataAtQualityWithAndWithoutDictionary) {
    imageio::Bitmap image(32, 32);
    std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t(200));
    base::Value metadata =
        ImageMetadata::metadataWithModifiedSoftwareTag(base::Value(), ImageMetadata::kSoftwareTag);
    auto withMetadata = UIImageSave::jpegImageWithQuality(image, 0.9, &metadata);
    ASSERT_TRUE(withMetadata);
    base::Value read = ImageMetadata::metadataForImageData(*withMetadata);
    EXPECT_EQ(read[imageio::keys::TIFFDictionary][imageio::keys::TIFFSoftware], base::Value("Pixqua Pro"));
    // The dictionary passed in holds only the software tag, so this width comes from the encoded
    // picture.
    EXPECT_EQ(read[imageio::keys::PixelWidth], base::Value(32));
    auto bare = UIImageSave::jpegImageWithQuality(image, 0.9, nullptr);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(ImageMetadata::metadataForImageData(*bare).contains(imageio::keys::TIFFDictionary));
    // Three bytes that are no image give a null value, which callers can tell from an image
    // without tags.
    EXPECT_TRUE(ImageMetadata::metadataForImageData(base::Data{1, 2, 3}).isNull());

    // A file that cannot be written is a logged failure, not a crash.
    EXPECT_FALSE(UIImageSave::saveJPEGToURLFilePath(image, "/nonexistent-folder/x.jpg", 0.9, metadata));
}

}  // namespace
