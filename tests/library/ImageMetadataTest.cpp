// Metadata rewriting before a save: orientation table, size, software tag, GPS, time stamps, TIFF fields.
#include "library/core/ImageMetadata.h"

#include "platform/imageio/PropertyKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

namespace keys = imageio::keys;
using base::Value;

// Runs a test body in a fixed time zone so that date texts are predictable.
class ScopedTimeZone {
public:
    // Remembers whether TZ was set at all, since an unset variable and an empty one are different
    // states to go back to. Without tzset the C library could go on using the old zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old, hadPrevious_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts back what the constructor found. Scopes may nest: the one created last is destroyed
    // first and returns to the zone of the outer one.
    ~ScopedTimeZone() {
        if (hadPrevious_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

TEST(ImageMetadataTest, OrientationTableBothWaysForAllEightValues) {
    struct Row {
        std::int64_t imageOrientation;
        std::int64_t stored;
    };
    // The pairs are one to one, so each can be followed both ways: 3 is stored as 6, and 6 reads
    // back as 3. The order is not a simple offset, so a slip in a single entry shows up here.
    const Row table[] = {{0, 1}, {1, 3}, {2, 8}, {3, 6}, {4, 2}, {5, 4}, {6, 5}, {7, 7}};
    for (const Row& row : table) {
        EXPECT_EQ(ImageMetadata::storedOrientationFromImageOrientation(row.imageOrientation), row.stored);
        EXPECT_EQ(ImageMetadata::imageOrientationFromStoredOrientation(row.stored), row.imageOrientation);
        // The same pair must hold through a whole rewrite, starting from a null value and with
        // neither a software text nor an XMP text.
        Value rewritten = ImageMetadata::metadataWithModifiedImageOrientation(Value(), row.imageOrientation,
                                                                              10, 20, {}, {});
        EXPECT_EQ(rewritten[keys::Orientation], Value(row.stored));
        EXPECT_EQ(ImageMetadata::imageOrientation(rewritten), row.imageOrientation);
    }
    // Outside 0 to 7 there is no stored value to give, so the answer is empty rather than a
    // default.
    for (std::int64_t outside : {-1, 8, 100})
        EXPECT_FALSE(ImageMetadata::storedOrientationFromImageOrientation(outside));
    // Reading is more lenient than writing: 0, 9 and -3 fall back to 0, the same answer that the
    // valid stored value 1 gives.
    for (std::int64_t stored : {0, 1, 9, -3})
        EXPECT_EQ(ImageMetadata::imageOrientationFromStoredOrientation(stored), 0);
    EXPECT_EQ(ImageMetadata::imageOrientationFromStoredOrientation(std::nullopt), 0);
    // A text "6" is not converted to a number; it counts as no orientation and gives 0.
    EXPECT_EQ(ImageMetadata::imageOrientation(Value::dictionary({{keys::Orientation, "6"}})), 0);
}

TEST(ImageMetadataTest, OrientationAndSizeRewrite) {
    // The receiver holds one entry of each fate: an XMP text and a maker dictionary that must go,
    // an Exif entry that must survive beside the new ones, and a key the rewrite knows nothing of.
    Value receiver = Value::dictionary({
        {"AdjustmentXMP", "<old/>"},
        {keys::MakerAppleDictionary, Value::dictionary({{"1", 2}})},
        {keys::ExifDictionary, Value::dictionary({{keys::ExifFNumber, 2.2}})},
        {"Untouched", "kept"},
    });
    // Image orientation 6 is stored as 5 by the table above, and that 5 must appear at the top
    // level, in the Exif and in the TIFF dictionary alike, or readers would disagree on which way
    // is up.
    Value result =
        ImageMetadata::metadataWithModifiedImageOrientation(receiver, 6, 3000, 2000, "Pixqua Pro", "");
    EXPECT_EQ(result[keys::Orientation], Value(5));
    EXPECT_EQ(result[keys::PixelWidth], Value(3000));
    EXPECT_EQ(result[keys::PixelHeight], Value(2000));
    // Checks the kind of number as well as its value: pixel sizes have to stay whole numbers.
    EXPECT_TRUE(result[keys::PixelWidth].isInteger());
    EXPECT_EQ(result[keys::ExifDictionary][keys::ExifOrientation], Value(5));
    EXPECT_EQ(result[keys::ExifDictionary][keys::ExifPixelXDimension], Value(3000));
    EXPECT_EQ(result[keys::ExifDictionary][keys::ExifPixelYDimension], Value(2000));
    // The Exif dictionary is added to, not replaced, so the aperture already there is kept.
    EXPECT_EQ(result[keys::ExifDictionary][keys::ExifFNumber], Value(2.2));
    EXPECT_EQ(result[keys::TIFFDictionary][keys::TIFFSoftware], Value("Pixqua Pro"));
    EXPECT_EQ(result[keys::TIFFDictionary][keys::TIFFOrientation], Value(5));
    EXPECT_EQ(ImageMetadata::imageOrientation(result), 6);
    // An empty XMP text removes the old entry and adds nothing; the maker dictionary goes.
    EXPECT_FALSE(result.contains("AdjustmentXMP"));
    EXPECT_FALSE(result.contains("AdjustmenXMP"));
    EXPECT_FALSE(result.contains(keys::MakerAppleDictionary));
    EXPECT_EQ(result["Untouched"], Value("kept"));
    EXPECT_TRUE(receiver.contains(keys::MakerAppleDictionary));  // the receiver is unchanged

    // The new text is written under AdjustmenXMP while the old entry is removed under
    // AdjustmentXMP. The two spellings are different keys, and both checks depend on them as they
    // stand.
    Value withXMP = ImageMetadata::metadataWithModifiedImageOrientation(receiver, 0, 0, 0, {}, "<x/>");
    EXPECT_EQ(withXMP["AdjustmenXMP"], Value("<x/>"));
    EXPECT_FALSE(withXMP.contains("AdjustmentXMP"));
    EXPECT_FALSE(withXMP.contains(keys::TIFFDictionary));  // no tag: no TIFF entries, none added empty

    // No image: no size and no orientation anywhere, the software tag still set.
    Value noImage = ImageMetadata::metadataWithModifiedOrientationAndSizeForImage(Value(), std::nullopt,
                                                                                  "Pixqua Pro", {});
    // Comparing the whole value shows that no size or orientation entry slipped in anywhere, not
    // even an empty one.
    EXPECT_EQ(
        noImage,
        Value::dictionary({{keys::TIFFDictionary, Value::dictionary({{keys::TIFFSoftware, "Pixqua Pro"}})}}));
    // Fractional sizes are cut off, not rounded: 640.9 becomes 640, where rounding would give 641.
    Value fromImage = ImageMetadata::metadataWithModifiedOrientationAndSizeForImage(
        Value(), ImageMetadata::ImageGeometry{ImageMetadata::ImageOrientationRight, 640.9, 480.2}, {}, {});
    EXPECT_EQ(fromImage[keys::PixelWidth], Value(640));
    EXPECT_EQ(fromImage[keys::PixelHeight], Value(480));
    EXPECT_EQ(fromImage[keys::Orientation], Value(6));
}

TEST(ImageMetadataTest, SoftwareTagSetAndRemoved) {
    Value receiver = Value::dictionary({{keys::MakerAppleDictionary, Value::dictionary({{"1", 2}})}});
    Value tagged = ImageMetadata::metadataWithModifiedSoftwareTag(receiver, "Pixqua Pro");
    EXPECT_EQ(tagged[keys::TIFFDictionary][keys::TIFFSoftware], Value("Pixqua Pro"));
    EXPECT_TRUE(
        tagged.contains(keys::MakerAppleDictionary));  // kept by every rewrite but the orientation one
    // Removing the only entry must not leave the receiver's tag behind.
    Value untagged = ImageMetadata::metadataWithModifiedSoftwareTag(tagged, std::nullopt);
    // Once its last entry is gone the TIFF dictionary itself is dropped.
    EXPECT_FALSE(untagged.contains(keys::TIFFDictionary));
    Value other = Value::dictionary(
        {{keys::TIFFDictionary, Value::dictionary({{keys::TIFFSoftware, "x"}, {keys::TIFFMake, "m"}})}});
    // With another entry present only the software text goes and the dictionary stays.
    EXPECT_EQ(ImageMetadata::metadataWithModifiedSoftwareTag(other, std::nullopt)[keys::TIFFDictionary],
              Value::dictionary({{keys::TIFFMake, "m"}}));
}

TEST(ImageMetadataTest, LocationAndHeading) {
    // The stale entry shows whether the GPS dictionary is replaced or merged: it must be missing
    // from the results below, since old position data mixed with a new fix would describe no real
    // place.
    Value receiver = Value::dictionary({{keys::GPSDictionary, Value::dictionary({{"Stale", 1}})}});
    // Without a manager nothing is known about the place, so the receiver comes back as it was,
    // its old GPS entries included.
    EXPECT_EQ(ImageMetadata::metadataWithModifiedLocationInfoFromManager(receiver, nullptr, false), receiver);

    ImageMetadata::LocationInfo manager;
    ImageMetadata::Location fix;
    // The GPS time keeps hundredths and cuts off the rest: .257 s becomes .25, where rounding
    // would give .26.
    fix.timestamp = base::Date::fromUnixTime(1700000000.257);  // 2023-11-14 22:13:20.257 UTC
    fix.latitude = -33.8568;
    fix.longitude = -151.2153;
    // Below sea level the sign moves into the reference: -12.5 is stored as 12.5 with reference 1.
    fix.altitude = -12.5;
    fix.horizontalAccuracy = 5;
    fix.verticalAccuracy = 3;
    fix.speed = 10;
    manager.location = fix;
    manager.heading = ImageMetadata::Heading{350};
    Value gps = ImageMetadata::metadataWithModifiedLocationInfoFromManager(receiver, &manager,
                                                                           true)[keys::GPSDictionary];
    // The whole dictionary is compared, so an extra or stale key fails too. Speed 10 becomes 36
    // km/h, and heading 350 becomes 170 with true passed.
    EXPECT_EQ(gps, Value::dictionary({
                       {keys::GPSTimeStamp, "22:13:20.25"},
                       {keys::GPSLatitude, 33.8568},
                       {keys::GPSLatitudeRef, "S"},
                       {keys::GPSLongitude, 151.2153},
                       {keys::GPSLongitudeRef, "W"},
                       {keys::GPSAltitude, 12.5},
                       {keys::GPSAltitudeRef, 1},
                       {keys::GPSSpeed, 36.0},
                       {keys::GPSSpeedRef, "K"},
                       {keys::GPSImgDirection, 170.0},
                       {keys::GPSImgDirectionRef, "T"},
                   }));

    // An invalid fix keeps time stamp only; an invalid speed is left out rather than stored negative.
    manager.location->horizontalAccuracy = -1;
    // A negative accuracy, speed or heading marks the reading as not valid. Position, altitude,
    // speed and direction are then all left out, as a stored placeholder would pass for a real
    // reading.
    manager.location->verticalAccuracy = -1;
    manager.location->speed = -1;
    manager.heading = ImageMetadata::Heading{-1};
    gps = ImageMetadata::metadataWithModifiedLocationInfoFromManager(receiver, &manager,
                                                                     false)[keys::GPSDictionary];
    EXPECT_EQ(gps, Value::dictionary({{keys::GPSTimeStamp, "22:13:20.25"}}));
    // No location and no heading: an empty GPS dictionary replaces the old one.
    ImageMetadata::LocationInfo empty;
    EXPECT_EQ(ImageMetadata::metadataWithModifiedLocationInfoFromManager(receiver, &empty,
                                                                         false)[keys::GPSDictionary],
              Value(base::Dictionary{}));
}

TEST(ImageMetadataTest, TimeStampTextsAndMillisecondCarry) {
    ScopedTimeZone zone("UTC");
    // Without a date the receiver is returned untouched, even when it is a plain text and not a
    // dictionary.
    EXPECT_EQ(ImageMetadata::metadataWithModifiedTimeStamp(Value("receiver"), std::nullopt),
              Value("receiver"));
    struct Row {
        // Counted from the start of 2001, not from 1970 as in the tests that use fromUnixTime.
        double secondsSinceReference;
        const char* dateText;
        const char* milliseconds;
    };
    // 2001-01-01 00:00:00 UTC is 0.
    const Row table[] = {
        {0.0, "2001:01:01 00:00:00", "000"},
        {59.0125, "2001:01:01 00:00:59", "013"},
        {59.0004, "2001:01:01 00:00:59", "000"},
        // 0.9996 rounds to 1000 ms: carried into the next second, never the four-digit "1000".
        {59.9996, "2001:01:01 00:01:00", "000"},
        {3599.9996, "2001:01:01 01:00:00", "000"},
        // Before the reference date the fraction still counts forward within the second.
        {-0.25, "2000:12:31 23:59:59", "750"},
    };
    // The second and its fraction have to be worked out together. For 59.9996 the fraction rounds
    // to 1000 ms, so the text moves on to 00:01:00 with 000. For -0.25 the whole second is -1,
    // which reads 23:59:59, and the fraction left is 750 ms.
    for (const Row& row : table) {
        Value result =
            ImageMetadata::metadataWithModifiedTimeStamp(Value(), base::Date{row.secondsSinceReference});
        const Value& exif = result[keys::ExifDictionary];
        EXPECT_EQ(exif[keys::ExifDateTimeOriginal], Value(row.dateText)) << row.secondsSinceReference;
        EXPECT_EQ(exif[keys::ExifDateTimeDigitized], Value(row.dateText));
        EXPECT_EQ(exif[keys::ExifSubsecTimeOriginal], Value(row.milliseconds)) << row.secondsSinceReference;
        EXPECT_EQ(exif[keys::ExifSubsecTimeDigitized], Value(row.milliseconds));
        // The TIFF date takes part in the carry too, or it would lag a second behind the Exif
        // dates.
        EXPECT_EQ(result[keys::TIFFDictionary][keys::TIFFDateTime], Value(row.dateText));
    }
    // Tokyo is nine hours ahead, so the reference date reads 09:00:00: the text follows the local
    // zone. This scope ends before the UTC one, which then restores the zone the test started
    // with.
    ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(ImageMetadata::stringFromDate(base::Date{0}), "2001:01:01 09:00:00");
}

TEST(ImageMetadataTest, TIFFDeviceFields) {
    // The orientation and the date stand outside the TIFF dictionary on purpose: the rewrite has
    // to fetch them from the top level and from the Exif entries.
    Value receiver = Value::dictionary({
        {keys::Orientation, 6},
        {keys::ExifDictionary, Value::dictionary({{keys::ExifDateTimeOriginal, "2020:01:02 03:04:05"}})},
        {keys::TIFFDictionary, Value::dictionary({{keys::TIFFArtist, "me"},
                                                  {keys::TIFFMake, "Logi"},
                                                  {keys::TIFFModel, "C920 HD Pro Webcam"}})},
    });
    Value tiff = ImageMetadata::metadataWithModifiedTIFFFields(receiver)[keys::TIFFDictionary];
    // The camera that took the picture keeps its name.
    EXPECT_EQ(tiff[keys::TIFFMake], Value("Logi"));
    EXPECT_EQ(tiff[keys::TIFFModel], Value("C920 HD Pro Webcam"));
    // The text depends on the system the test runs on, so only its presence is checked.
    EXPECT_FALSE(tiff[keys::TIFFSoftware].toString().empty());
    // Taken from the Exif original date rather than from the clock, so the file keeps the time of
    // the shot.
    EXPECT_EQ(tiff[keys::TIFFDateTime], Value("2020:01:02 03:04:05"));
    EXPECT_EQ(tiff[keys::TIFFOrientation], Value(6));
    EXPECT_EQ(tiff[keys::TIFFResolutionUnit], Value(2));
    EXPECT_EQ(tiff[keys::TIFFXResolution], Value(72));
    EXPECT_EQ(tiff[keys::TIFFYResolution], Value(72));
    EXPECT_EQ(tiff[keys::TIFFArtist], Value("me"));
    // The camera's order ends with the software tag replacing the system version.
    Value camera = ImageMetadata::metadataWithModifiedSoftwareTag(
        ImageMetadata::metadataWithModifiedTIFFFields(receiver), ImageMetadata::kSoftwareTag);
    EXPECT_EQ(camera[keys::TIFFDictionary][keys::TIFFSoftware], Value("Pixqua Pro"));
    // From a null value there is no date or orientation to copy and no known camera. Those keys
    // have to be missing altogether, since a made-up value could not be told from a real one.
    Value bare = ImageMetadata::metadataWithModifiedTIFFFields(Value())[keys::TIFFDictionary];
    EXPECT_FALSE(bare.contains(keys::TIFFDateTime));
    EXPECT_FALSE(bare.contains(keys::TIFFOrientation));
    EXPECT_FALSE(bare.contains(keys::TIFFMake)) << "a maker was made up";
    EXPECT_FALSE(bare.contains(keys::TIFFModel)) << "a model was made up";
}

}  // namespace
