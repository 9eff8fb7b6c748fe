// Sections and rows of real files: a camera JPEG with Exif, TIFF and GPS, a HEIF, a DNG (RAW) and a
// PNG without metadata, each written by the image I/O layer and read back as the viewer reads them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "viewer/core/metadata/ZOVMetadataDataSource.h"

namespace {

namespace keys = imageio::keys;
using base::Value;

// The 48 by 32 size is what the Width and Height rows are compared with. The channels stay within
// a byte: red ends at 47 * 5 = 235 and green at 31 * 7 = 217.
imageio::Bitmap gradient() {
    imageio::Bitmap bitmap(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            auto* p = bitmap.pixel(x, y);
            p[0] = std::uint8_t(x * 5);
            p[1] = std::uint8_t(y * 7);
            p[2] = 90;
            p[3] = 255;
        }
    return bitmap;
}

// The expected texts of the JPEG, HEIF and DNG tests are derived from these values, so a change
// here has to be followed there: 1.0 / 60 becomes "1/60 s", flash 16 becomes "Off, flash did not
// fire" and metering mode 5 becomes "Pattern". Latitude is given as a positive number, with the
// hemisphere in its reference.
base::Dictionary cameraProperties() {
    return {
        {keys::TIFFDictionary, Value::dictionary({{keys::TIFFMake, "Canon"},
                                                  {keys::TIFFModel, "Canon EOS 5D"},
                                                  {keys::TIFFDateTime, "2018:01:02 15:04:05"}})},
        {keys::ExifDictionary, Value::dictionary({{keys::ExifExposureTime, 1.0 / 60},
                                                  {keys::ExifFNumber, 2.8},
                                                  {keys::ExifISOSpeedRatings, Value::array({400})},
                                                  {keys::ExifFocalLength, 50.0},
                                                  {keys::ExifFlash, 16},
                                                  {keys::ExifMeteringMode, 5},
                                                  {keys::ExifDateTimeOriginal, "2018:01:02 15:04:05"}})},
        {keys::GPSDictionary, Value::dictionary({{keys::GPSLatitude, 33.8688},
                                                 {keys::GPSLatitudeRef, "S"},
                                                 {keys::GPSLongitude, 151.2093},
                                                 {keys::GPSLongitudeRef, "E"},
                                                 {keys::GPSImgDirection, 90.0}})},
    };
}

// The file's properties as the viewer gets them, or none when the type cannot be written here.
std::optional<base::Dictionary> roundTrip(const char* type, const base::Dictionary& properties) {
    // A type missing from the list of writable ones returns none without recording a failure,
    // which lets the caller decide between skipping and failing. The failures further down are
    // recorded before none is returned.
    auto types = imageio::ImageDestination::typeIdentifiers();
    if (std::find(types.begin(), types.end(), type) == types.end()) return std::nullopt;
    auto destination = imageio::ImageDestination::createWithData(type);
    if (!destination) return std::nullopt;
    destination->addImage(gradient(), Value(properties));
    // The file has to be finalized before its bytes are taken with data() below.
    EXPECT_TRUE(destination->finalize()) << type << ": " << destination->error().localizedDescription;
    auto source = imageio::ImageSource::createWithData(destination->data());
    EXPECT_TRUE(source.ok()) << type;
    // An EXPECT does not leave the function, and an ASSERT can't be used where a value is
    // returned. The condition is therefore tested a second time, to return before the failed
    // result is dereferenced.
    if (!source.ok()) return std::nullopt;
    auto read = (*source)->propertiesAtIndex(0);
    EXPECT_TRUE(read.ok() && read->isDictionary()) << type;
    if (!read.ok() || !read->isDictionary()) return std::nullopt;
    return *read->dictionaryValue();
}

// Dereferences the titles directly, so each index below numberOfSections() must have one.
std::vector<std::string> fixtureSectionTitles(const ZOVMetadataDataSource& source) {
    std::vector<std::string> out;
    for (std::size_t s = 0; s < source.numberOfSections(); ++s) out.push_back(*source.titleForSection(s));
    return out;
}

// The text of the row named `name` in the section titled `title`; "<none>" when absent.
std::string row(const ZOVMetadataDataSource& source, const std::string& title, const std::string& name) {
    for (std::size_t s = 0; s < source.numberOfSections(); ++s) {
        if (*source.titleForSection(s) != title) continue;
        for (std::size_t r = 0; r < source.numberOfRowsInSection(s); ++r) {
            auto found = source.rowForIndexPath(ui::IndexPath::forRow(int(r), int(s)));
            if (found->localizedName == name) return found->localizedValue;
        }
    }
    return "<none>";
}

TEST(FixtureSectionsTest, CameraJPEG) {
    // JPEG must be writable wherever the tests run, so a missing result is a failure here and not
    // a reason to skip.
    auto properties = roundTrip(imageio::types::JPEG, cameraProperties());
    ASSERT_TRUE(properties);
    ZOVMetadataDataSource source(*properties);
    auto sections = fixtureSectionTitles(source);
    // Guards the begin() + 4 below. Comparing just the first four titles leaves room for further
    // sections after them.
    ASSERT_GE(sections.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sections.begin(), sections.begin() + 4),
              (std::vector<std::string>{"Image", "TIFF", "Exif", "GPS"}));
    // Width and Height are not among the properties handed to the writer. They come from reading
    // the finished file.
    EXPECT_EQ(row(source, "Image", "Width"), "48");
    EXPECT_EQ(row(source, "Image", "Height"), "32");
    EXPECT_EQ(row(source, "TIFF", "Make"), "Canon");
    EXPECT_EQ(row(source, "TIFF", "Model"), "Canon EOS 5D");
    EXPECT_EQ(row(source, "Exif", "Exposure Time"), "1/60 s");
    EXPECT_EQ(row(source, "Exif", "F Number"), "2.8");
    EXPECT_EQ(row(source, "Exif", "ISO Speed Ratings"), "400");
    EXPECT_EQ(row(source, "Exif", "Focal Length"), "50 mm");
    EXPECT_EQ(row(source, "Exif", "Flash"), "Off, flash did not fire");
    EXPECT_EQ(row(source, "Exif", "Metering Mode"), "Pattern");
    EXPECT_EQ(row(source, "GPS", "Latitude Reference"), "S");
    // Latitude and direction are checked for presence alone, which leaves the exact digits after
    // the trip through the file open.
    EXPECT_NE(row(source, "GPS", "Latitude"), "<none>");
    EXPECT_NE(row(source, "GPS", "Image Direction"), "<none>");
    // Display order within Exif follows the table, whatever the file's order.
    std::size_t exif = std::size_t(std::find(sections.begin(), sections.end(), "Exif") - sections.begin());
    std::vector<std::string> names;
    for (std::size_t r = 0; r < source.numberOfRowsInSection(exif); ++r)
        names.push_back(source.rowForIndexPath(ui::IndexPath::forRow(int(r), int(exif)))->localizedName);
    // Gives a name's position among the rows. A name that is not found gets the position after the
    // last row, so it can't pass as coming before a row that exists.
    auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("Date & Time Original"), at("Exposure Time"));
    EXPECT_LT(at("Exposure Time"), at("F Number"));
    EXPECT_LT(at("F Number"), at("Flash"));
    EXPECT_LT(at("Focal Length"), at("Metering Mode"));
}

TEST(FixtureSectionsTest, HEIFWithExif) {
    auto properties = roundTrip(imageio::types::HEIC, cameraProperties());
    // roundTrip also gives none after a failed write or read, but it has then recorded a failure,
    // and the skip does not undo that.
    if (!properties) GTEST_SKIP() << "no HEVC encoder on this machine";
    ZOVMetadataDataSource source(*properties);
    // front() needs at least one section. The Image section supplies it, since the file's width
    // and height are shown there.
    EXPECT_EQ(fixtureSectionTitles(source).front(), "Image");
    EXPECT_EQ(row(source, "Image", "Width"), "48");
    EXPECT_EQ(row(source, "TIFF", "Model"), "Canon EOS 5D");
    EXPECT_EQ(row(source, "Exif", "Exposure Time"), "1/60 s");
}

TEST(FixtureSectionsTest, RawDNG) {
    // The same properties go through a RAW container. The result is asserted, so DNG writing is
    // required on every machine, unlike HEIC.
    auto properties = roundTrip(imageio::types::DNG, cameraProperties());
    ASSERT_TRUE(properties);
    ZOVMetadataDataSource source(*properties);
    auto sections = fixtureSectionTitles(source);
    EXPECT_EQ(sections.front(), "Image");
    EXPECT_EQ(row(source, "TIFF", "Make"), "Canon");
    EXPECT_EQ(row(source, "Exif", "Exposure Time"), "1/60 s");
    EXPECT_EQ(row(source, "Exif", "F Number"), "2.8");
}

TEST(FixtureSectionsTest, PNGWithoutMetadata) {
    // No properties are handed to the writer, so whatever the sections show was found in the file
    // by the reader.
    auto properties = roundTrip(imageio::types::PNG, {});
    ASSERT_TRUE(properties);
    ZOVMetadataDataSource source(*properties);
    auto sections = fixtureSectionTitles(source);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.front(), "Image");
    // Counting the titles proves absence at any position, not just in the first places.
    EXPECT_EQ(std::count(sections.begin(), sections.end(), "Exif"), 0);
    EXPECT_EQ(std::count(sections.begin(), sections.end(), "GPS"), 0);
    EXPECT_EQ(row(source, "Image", "Width"), "48");
    // This is stronger than a missing section. An Exif dictionary that was present but empty would
    // also show no section, yet exif() would still give a wrapper.
    EXPECT_FALSE(source.exif());
    EXPECT_FALSE(source.gps());
}

}  // namespace
