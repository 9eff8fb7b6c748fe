// The metadata table: sections in the standards' order, tabled rows in table order under their names,
// other rows sorted by key under their raw keys, muted tags, line feeds, and the wrappers over the same
// dictionaries.
#include <gtest/gtest.h>

#include "platform/imageio/PropertyKeys.h"
#include "viewer/core/metadata/ZOVImageMetadata.h"
#include "viewer/core/metadata/ZOVMetadataDataSource.h"

namespace {

namespace keys = imageio::keys;
using base::Value;

// Collects the section titles in index order. A section that gives no title comes out as "?", so a
// missing title shows up as a difference in the compared lists and does not end the run on an
// empty optional.
std::vector<std::string> titles(const ZOVMetadataDataSource& source) {
    std::vector<std::string> out;
    for (std::size_t s = 0; s < source.numberOfSections(); ++s) out.push_back(source.titleForSection(s).value_or("?"));
    return out;
}

// Reads a section through the same index paths a table view would use and returns name and value
// pairs in row order. The row is dereferenced unchecked, so this relies on rowForIndexPath giving
// a row for each index below numberOfRowsInSection.
std::vector<std::pair<std::string, std::string>> rows(const ZOVMetadataDataSource& source, std::size_t section) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t r = 0; r < source.numberOfRowsInSection(section); ++r) {
        auto row = source.rowForIndexPath(ui::IndexPath::forRow(int(r), int(section)));
        out.emplace_back(row->localizedName, row->localizedValue);
    }
    return out;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST(MetadataDataSourceTest, AbsentAndEmptyDictionariesGiveNoSections) {
    ZOVMetadataDataSource absent(std::nullopt);
    EXPECT_EQ(absent.numberOfSections(), 0u);
    // With no sections, index 0 is already out of range. The lookups must answer that with
    // nothing, or with a count of 0.
    EXPECT_FALSE(absent.titleForSection(0));
    EXPECT_EQ(absent.numberOfRowsInSection(0), 0u);
    EXPECT_FALSE(absent.rowForIndexPath({0, 0}));
    EXPECT_FALSE(absent.exif());

    // The Exif key is present here but its dictionary is empty. Sections depend on there being
    // rows to show, while exif() depends on the key being there, so one is absent and the other is
    // not.
    ZOVMetadataDataSource emptyExif(base::Dictionary{{keys::ExifDictionary, Value::dictionary()}});
    EXPECT_EQ(emptyExif.numberOfSections(), 0u) << "the empty Image section is dropped, the Exif one never built";
    EXPECT_TRUE(emptyExif.exif());
}

TEST(MetadataDataSourceTest, TabledRowsComeFirstThenTheRestByKey) {
    // Zeta and Foo are listed first and out of key order, so the expected rows can't come from the
    // order of this literal. ExifSubjectArea is in the dictionary but not among the expected rows:
    // six entries give five rows.
    base::Dictionary exif{{"Zeta", 1},
                          {"Foo", 5},
                          {keys::ExifFNumber, 1.8},
                          {keys::ExifExposureTime, 0.01},
                          {keys::ExifSubjectArea, Value::array({1, 2, 3, 4})},
                          {"Alpha", "two\nlines"}};
    ZOVMetadataDataSource source(base::Dictionary{{keys::ExifDictionary, Value(exif)}});
    ASSERT_EQ(titles(source), std::vector<std::string>{"Exif"});
    // The exposure time is turned into a fraction, 1 / 0.01 = 100, hence "1/100 s". The line feed
    // in Alpha's value becomes a space, which keeps the value on one line.
    EXPECT_EQ(rows(source, 0), (Rows{{"Exposure Time", "1/100 s"},
                                     {"F Number", "1.8"},
                                     {"Alpha", "two lines"},
                                     {"Foo", "5"},
                                     {"Zeta", "1"}}));
    // Rows past the end of a section are not served.
    EXPECT_FALSE(source.rowForIndexPath(ui::IndexPath::forRow(5, 0)));
}

TEST(MetadataDataSourceTest, SectionOrderMutingAndTopLevel) {
    // Loose top-level values end up together in the Image section, and the nested dictionaries
    // become sections of their own. PNG is listed before GPS, TIFF and Exif, and Model before
    // Make, so that both orders have to be set by the data source.
    base::Dictionary metadata{
        {keys::PixelWidth, 4032},
        {keys::Orientation, 6},
        {"Custom", "x"},
        {keys::PNGDictionary, Value::dictionary({{keys::PNGGamma, 0.45455}})},
        {keys::GPSDictionary, Value::dictionary({{keys::GPSLatitude, 33.8688}, {keys::GPSLatitudeRef, "S"}})},
        {keys::TIFFDictionary, Value::dictionary({{keys::TIFFModel, "X"}, {keys::TIFFMake, "Y"}})},
        {keys::ExifAuxDictionary,
         Value::dictionary({{"Regions", Value::dictionary({{"a", 1}})}, {"AFInfo", 3}, {"Other", 4}, {keys::ExifAuxFirmware, "1.0"}})},
        {keys::ExifDictionary, Value::dictionary({{keys::ExifComponentsConfiguration, Value::array({1, 2, 3, 0})},
                                                  {keys::ExifISOSpeedRatings, Value::array({100})}})},
        {keys::MakerCanonDictionary, Value::dictionary({{"LensModel", "EF"}, {"AFPoint", 1}})},
        {keys::MakerAppleDictionary, Value::dictionary({{"1", 2}})},  // a maker outside the order: not shown
    };
    ZOVMetadataDataSource source(metadata);
    EXPECT_EQ(titles(source), (std::vector<std::string>{"Image", "TIFF", "Exif", "GPS", "Exif Aux", "PNG", "Canon"}));
    // Orientation shows its meaning with the raw number behind it. Custom has no entry in the
    // table, so it follows the tabled rows under its own key.
    EXPECT_EQ(rows(source, 0), (Rows{{"Width", "4032"}, {"Orientation", "Right (6)"}, {"Custom", "x"}}));
    EXPECT_EQ(rows(source, 1), (Rows{{"Make", "Y"}, {"Model", "X"}}));
    // An array of one element is shown as the bare element: {100} gives "100".
    EXPECT_EQ(rows(source, 2), (Rows{{"ISO Speed Ratings", "100"}})) << "Components Configuration is muted";
    EXPECT_EQ(rows(source, 3), (Rows{{"Latitude", "33.8688"}, {"Latitude Reference", "S"}}));
    EXPECT_EQ(rows(source, 4), (Rows{{"Firmware", "1.0"}, {"Other", "4"}})) << "Regions and AFInfo are muted";
    EXPECT_EQ(rows(source, 5), (Rows{{"Gamma", "0.45455"}}));
    // The Canon rows keep their raw keys and are sorted by them, so AFPoint comes before LensModel
    // although the literal has them the other way round.
    EXPECT_EQ(rows(source, 6), (Rows{{"AFPoint", "1"}, {"LensModel", "EF"}}));
    // The assertion guards the dereference below it. The source's own dictionary stays readable
    // beside the rows made from it.
    ASSERT_TRUE(source.tiff());
    EXPECT_EQ(source.tiff()->at(keys::TIFFMake), Value("Y"));
}

// Pins the number of entries in each table, so adding or dropping a tag fails here until the
// number is changed along with it. Names and order are checked by the tests above, for the tags
// they use.
TEST(MetadataDataSourceTest, TagTablesHaveTheirSizes) {
    EXPECT_EQ(ZOVMetadataDataSource::orderedImageRowNames().count(), 12u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedTIFFRowNames().count(), 20u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedExifRowNames().count(), 69u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedGPSRowNames().count(), 32u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedExifAuxRowNames().count(), 11u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedIPTCRowNames().count(), 51u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedJFIFRowNames().count(), 5u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedGIFRowNames().count(), 5u);
    EXPECT_EQ(ZOVMetadataDataSource::orderedPNGRowNames().count(), 13u);
}

TEST(ImageMetadataWrappersTest, ChainsAndAbsentValues) {
    // Without a dictionary there is no wrapper at all. With a dictionary that lacks Exif there is
    // a wrapper, and the absence shows one step later, in exif().
    EXPECT_FALSE(ZOVImageMetadata::imageMetadataWithDictionary(std::nullopt));
    auto withoutExif = ZOVImageMetadata::imageMetadataWithDictionary(base::Dictionary{{keys::PixelWidth, 1}});
    ASSERT_TRUE(withoutExif);
    EXPECT_FALSE(withoutExif->exif());

    base::Dictionary exif{{keys::ExifISOSpeedRatings, Value::array({100, 200})}, {keys::ExifExposureBiasValue, 0}};
    auto metadata = ZOVImageMetadata::imageMetadataWithDictionary(base::Dictionary{{keys::ExifDictionary, Value(exif)}});
    auto first = metadata->exif(), second = metadata->exif();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second) << "a new wrapper on every read";
    // iso() is the first element of the ratings array, so {100, 200} gives 100.
    EXPECT_EQ(first->iso(), Value(100));
    ASSERT_TRUE(first->exposureBiasValue()) << "a bias of 0 is a value";
    EXPECT_EQ(*first->exposureBiasValue(), Value(0));
    EXPECT_FALSE(first->exposureTime());
    EXPECT_FALSE(first->valueForKey("Nope"));

    // An empty ratings array has no first element, so iso() is absent and not 0.
    auto empty = ZOVImageExifMetadata::exifMetadataWithDictionary(base::Dictionary{{keys::ExifISOSpeedRatings, Value::array()}});
    EXPECT_FALSE(empty->iso());
}

}  // namespace
