// Write an image with a property dictionary, read it back: pixels within the codec's tolerance and
// every written entry, for each writable format.
#include "TestImages.h"
#include "support/TestSupport.h"

#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace imageio {
namespace {

// The Exif pixel size in this dictionary, 96 by 64, has to match the picture the round-trip test
// draws. The destination writes the size of the actual pixels there, so changing one without the
// other makes the read-back comparison fail.
base::Value writtenProperties(bool withIPTC) {
    using namespace keys;
    // The values deliberately mix integers, reals, strings, arrays and nested dictionaries,
    // because expectContains picks its comparison by the kind of the expected value. A real such
    // as the latitude 48.858222 may come back about 4.9e-5 off, while strings and arrays must
    // match exactly.
    base::Value properties = base::Value::dictionary({
        {Orientation, 6},
        {TIFFDictionary, base::Value::dictionary({
                             {TIFFMake, "Pixqua Test Camera Co."},
                             {TIFFModel, "Model 7"},
                             {TIFFSoftware, "Pixqua Pro"},
                             {TIFFDateTime, "2024:03:05 14:07:09"},
                             {TIFFArtist, "A. Photographer"},
                             {TIFFXResolution, 300},
                             {TIFFYResolution, 300},
                             {TIFFResolutionUnit, 2},
                         })},
        {ExifDictionary, base::Value::dictionary({
                             {ExifDateTimeOriginal, "2024:03:05 14:07:09"},
                             {ExifDateTimeDigitized, "2024:03:05 14:07:09"},
                             {ExifSubsecTimeOriginal, "042"},
                             {ExifSubsecTimeDigitized, "042"},
                             {ExifExposureTime, 0.01},
                             {ExifFNumber, 2.8},
                             {ExifISOSpeedRatings, base::Value::array({200})},
                             {ExifFocalLength, 4.25},
                             {ExifExposureBiasValue, -0.7},
                             {ExifFlash, 16},
                             {ExifMeteringMode, 5},
                             {ExifPixelXDimension, 96},
                             {ExifPixelYDimension, 64},
                             {ExifLensModel, "Back camera 4.25mm f/2.8"},
                             {ExifVersion, base::Value::array({2, 3, 1})},
                         })},
        {GPSDictionary, base::Value::dictionary({
                            {GPSLatitude, 48.858222},
                            {GPSLatitudeRef, "N"},
                            {GPSLongitude, 2.2945},
                            {GPSLongitudeRef, "E"},
                            {GPSAltitude, 35.5},
                            {GPSAltitudeRef, 0},
                            {GPSTimeStamp, "13:45:07.25"},
                            {GPSSpeed, 3.6},
                            {GPSSpeedRef, "K"},
                            {GPSImgDirection, 170.5},
                            {GPSImgDirectionRef, "T"},
                        })},
        {ExifAuxDictionary, base::Value::dictionary({
                                {ExifAuxSerialNumber, "SN-12345"},
                                {ExifAuxLensInfo, "4.25mm f/2.8"},
                            })},
    });
    // Added only on request: expectContains insists on every expected entry, so a format whose
    // case has carriesIPTC false would fail on the missing dictionary.
    if (withIPTC) {
        properties[IPTCDictionary] = base::Value::dictionary({
            {IPTCCity, "Paris"},
            {IPTCKeywords, base::Value::array({"tower", "evening"})},
            {IPTCCaptionAbstract, "A caption"},
        });
    }
    return properties;
}

// Every entry of expected is in actual with the same value (reals to a relative 1e-6, nested
// dictionaries entry by entry); a failure names the key path.
void expectContains(const base::Value& actual, const base::Value& expected, const std::string& path) {
    // The walk follows expected, not actual, so entries the reader adds by itself, such as the
    // pixel width, do not count as failures.
    if (const auto* dictionary = expected.dictionaryValue()) {
        // A fatal assertion returns from this call only. The caller's loop goes on with the
        // sibling keys, so one missing dictionary does not hide other failures.
        ASSERT_TRUE(actual.isDictionary())
            << path << " is missing or not a dictionary: " << actual.description();
        for (const auto& [key, value] : *dictionary) expectContains(actual[key], value, path + "." + key);
        return;
    }
    // An integer that went in may come back as a real, for instance a resolution of 300 as 300.0,
    // so a real on either side selects the comparison with a tolerance.
    if (expected.isReal() || (expected.isNumber() && actual.isReal())) {
        ASSERT_TRUE(actual.isNumber()) << path << ": " << actual.description();
        // The max with 1 makes the tolerance absolute for small numbers: 300 may be off by 3e-4,
        // but 0.01 by 1e-6 and not by 1e-8.
        EXPECT_NEAR(actual.toDouble(), expected.toDouble(),
                    1e-6 * std::max(1.0, std::fabs(expected.toDouble())))
            << path;
        return;
    }
    // Strings, arrays and integers read back as integers end here and get no tolerance. An array
    // is compared as one value, not element by element with the rule above.
    EXPECT_EQ(actual, expected) << path << ": " << actual.description() << " != " << expected.description();
}

// An sRGB value through the RAW develop's boost curve, 2x / (1 + x) on linear light.
std::uint8_t boosted(std::uint8_t value) {
    // The sample is decoded from sRGB to linear light, curved, and encoded again. For 128, v is
    // 0.502 and linear 0.216; the curve gives 0.355, which encodes to 0.630 and so to 161.
    const double v = value / 255.0;
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    // Near black the curve doubles the light, and it maps 0 to 0 and 1 to 1, so black and white
    // keep their values while the tones between are lifted.
    const double curved = 2 * linear / (1 + linear);
    const double encoded = curved <= 0.0031308 ? curved * 12.92 : 1.055 * std::pow(curved, 1 / 2.4) - 0.055;
    // The clamp keeps floating-point error at the ends of the range from wrapping round in the
    // cast to eight bits.
    return std::uint8_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
}

// One row of the format table: what to write, and how far the decoded picture may stray. Both
// tolerances are in steps of an 8-bit channel.
struct RoundTripCase {
    const char* type;
    // Bounds the average over all colour samples, which catches a shift of the whole picture that
    // stays under the limit for a single sample.
    double meanTolerance;
    // Bounds the single worst colour sample. It is much looser than the mean for the lossy
    // formats, which err most at the hard edges between the quadrants.
    int maxTolerance;
    // Decides both whether IPTC entries are written and whether they are expected back, since the
    // same dictionary serves for both.
    bool carriesIPTC;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, PixelsAndEveryWrittenKeySurvive) {
    const RoundTripCase& c = GetParam();
    // Drawn without alpha, so the formats that cannot store it still have the same picture to
    // return.
    Bitmap drawn = testing::drawnImage(96, 64);
    base::Value properties = writtenProperties(c.carriesIPTC);
    // The quality steers the encoder and is not metadata of the picture, so it is taken out again
    // before the entries read back are compared.
    properties[keys::DestinationLossyCompressionQuality] = 0.95;

    // An unsupported type gives a null destination, so this has to be checked before an image is
    // added.
    auto destination = ImageDestination::createWithData(c.type);
    ASSERT_TRUE(destination) << c.type;
    destination->addImage(drawn, properties);
    ASSERT_TRUE(destination->finalize()) << destination->error().localizedDescription;

    auto source = ImageSource::createWithData(destination->data());
    ASSERT_TRUE(source) << source.error().localizedDescription;
    auto read = (*source)->propertiesAtIndex(0);
    ASSERT_TRUE(read) << read.error().localizedDescription;
    EXPECT_EQ((*read)[keys::PixelWidth].toInt(), 96);
    EXPECT_EQ((*read)[keys::PixelHeight].toInt(), 64);
    // The properties were handed over with the quality in them; left in here, it would be looked
    // for among the entries read from the file.
    properties.dictionaryValue()->erase(keys::DestinationLossyCompressionQuality);
    // The type starts the key path, so a failure message names the format as well as the entry. A
    // fatal failure inside the helper does not end this test, and the pixels are still compared.
    expectContains(*read, properties, c.type);

    auto image = (*source)->imageAtIndex(0);
    ASSERT_TRUE(image) << image.error().localizedDescription;
    // A DNG holds the scene; it reads as a RAW is shown, through the develop's boost curve at its default.
    Bitmap expected = drawn;
    // c.type is a plain character pointer; making a std::string of the other side compares the
    // text and not two addresses. The loop skips each fourth byte, the alpha, which the curve does
    // not touch.
    if (c.type == std::string(types::DNG))
        for (std::size_t i = 0; i < expected.pixels.size(); ++i)
            if (i % 4 != 3) expected.pixels[i] = boosted(expected.pixels[i]);
    // Alpha is ignored by default here. Pictures of different sizes give a mean of 1e9 and a
    // maximum of 255, which exceeds the limits of each row in the table.
    testing::Difference difference = testing::compare(*image, expected);
    EXPECT_LE(difference.mean, c.meanTolerance) << c.type;
    EXPECT_LE(difference.maximum, c.maxTolerance) << c.type;
}

// PNG and TIFF are lossless and must return identical samples, hence zero for both limits. The DNG
// limits leave room only for rounding, as its expected pixels have already been through the curve.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         ::testing::Values(RoundTripCase{types::JPEG, 2.0, 40, true},
                                           RoundTripCase{types::HEIC, 3.0, 60, false},
                                           RoundTripCase{types::PNG, 0.0, 0, true},
                                           RoundTripCase{types::TIFF, 0.0, 0, true},
                                           RoundTripCase{types::DNG, 0.5, 2, true}),
                         [](const auto& info) {
                             // The test's name is the part of the type after its last dot.
                             // GoogleTest does not accept a hyphen in a parameter name, so the
                             // type ending in "raw-image" is given the name "dng".
                             std::string name = info.param.type;
                             return name.substr(name.rfind('.') + 1) == "raw-image"
                                        ? std::string("dng")
                                        : name.substr(name.rfind('.') + 1);
                         });

// A picture made from another (a crop, a fused photo) keeps the other's metadata, but its Exif pixel
// size is its own.
TEST(ImageDestinationTest, TheExifPixelSizeIsThatOfThePixelsWritten) {
    std::vector<std::string> formats = {types::JPEG, types::PNG, types::TIFF};
    // Writing HEIC depends on an encoder being present at run time, so that format joins the list
    // only when there is one.
    if (codec::heifHasEncoder()) formats.push_back(types::HEIC);
    const Bitmap square = testing::drawnImage(48, 48);
    for (const std::string& type : formats) {
        SCOPED_TRACE(type);
        auto destination = ImageDestination::createWithData(type);
        ASSERT_TRUE(destination);
        // The size given here is that of a larger source picture, 2048 by 1536, and disagrees with
        // the 48 by 48 pixels on purpose. The exposure bias stands for the metadata that must pass
        // through unchanged.
        destination->addImage(square, base::Value::dictionary({
                                          {keys::ExifDictionary, base::Value::dictionary({
                                                                     {keys::ExifPixelXDimension, 2048},
                                                                     {keys::ExifPixelYDimension, 1536},
                                                                     {keys::ExifExposureBiasValue, 2.0},
                                                                 })},
                                      }));
        ASSERT_TRUE(destination->finalize()) << destination->error().localizedDescription;
        auto source = ImageSource::createWithData(destination->data());
        ASSERT_TRUE(source);
        auto read = (*source)->propertiesAtIndex(0);
        ASSERT_TRUE(read);
        // A reference into the dictionary held by read, so it is valid only as long as read is,
        // here to the end of the loop body.
        const base::Value& exif = (*read)[keys::ExifDictionary];
        EXPECT_EQ(exif[keys::ExifPixelXDimension].toInt(), 48);
        EXPECT_EQ(exif[keys::ExifPixelYDimension].toInt(), 48);
        EXPECT_DOUBLE_EQ(exif[keys::ExifExposureBiasValue].toDouble(), 2.0);
    }
}

TEST(ImageDestinationTest, PNGAndTIFFKeepAlphaAndTIFFTakesItsCompression) {
    // Alpha runs from 255 at the left to 60 in the last column (255 - 200 * 39 / 40) and never
    // reaches zero. Colour can therefore be recovered from its premultiplied form: half a step
    // lost at alpha 60 grows to 0.5 * 255 / 60, about 2.1, which is where the limit of 2 below
    // comes from.
    Bitmap drawn = testing::drawnImage(40, 30, true);
    // Several values are tried so that a fixed compression in the writer could not pass: each must
    // be read back as it was asked for.
    for (int compression : {1, 5, 8}) {
        auto destination = ImageDestination::createWithData(types::TIFF);
        destination->addImage(
            drawn,
            base::Value::dictionary(
                {{keys::TIFFDictionary, base::Value::dictionary({{keys::TIFFCompression, compression}})}}));
        ASSERT_TRUE(destination->finalize());
        auto source = ImageSource::createWithData(destination->data());
        ASSERT_TRUE(source);
        EXPECT_EQ((*(*source)->propertiesAtIndex(0))[keys::TIFFDictionary][keys::TIFFCompression].toInt(),
                  compression);
        EXPECT_TRUE((*(*source)->propertiesAtIndex(0))[keys::HasAlpha].toBool());
        auto image = (*source)->imageAtIndex(0);
        ASSERT_TRUE(image);
        // Unassociated alpha passes through libtiff's premultiplied form: one step of rounding.
        EXPECT_LE(testing::compare(*image, drawn, false).maximum, 2);
    }
    // PNG stores straight alpha, so nothing is multiplied and divided on the way and all four
    // channels must come back exactly.
    auto png = ImageDestination::createWithData(types::PNG);
    png->addImage(drawn);
    ASSERT_TRUE(png->finalize());
    auto image = (*ImageSource::createWithData(png->data()))->imageAtIndex(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(testing::compare(*image, drawn, false).maximum, 0);
}

// A JPEG has no alpha: a half-transparent pixel (straight alpha) is written as it shows over black,
// its colour scaled by its alpha, not at its full brightness; whole and strip by strip alike.
TEST(ImageDestinationTest, TranslucentPixelsAreWrittenToJPEGOverBlack) {
    constexpr int width = 16, height = 16;
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = 255, p[1] = 200, p[2] = 120, p[3] = 128;
        }
    // Each colour times 128 / 255, rounded: 255 gives 128, 200 gives 100 (100.4) and 120 gives 60
    // (60.2).
    const std::uint8_t expected[3] = {128, 100, 60};
    auto whole = ImageDestination::createWithData(types::JPEG);
    // Top quality and a flat colour keep the coding loss small, so a tolerance of 3 clearly
    // separates these values from the unscaled 255, 200 and 120.
    whole->addImage(bitmap, base::Value::dictionary({{keys::DestinationLossyCompressionQuality, 1.0}}));
    ASSERT_TRUE(whole->finalize());
    auto strips = ImageDestination::jpegDataWithRowStrips(
        width, height, {}, base::Value::dictionary({{keys::DestinationLossyCompressionQuality, 1.0}}),
        [&](const ImageDestination::RowStripSink& sink) {
            // The strips have 5 and 11 rows, so the join falls inside a JPEG block of 8 rows. The
            // second strip starts at row 5, and && stops the source as soon as the sink refuses a
            // strip.
            return sink(bitmap.pixels.data(), std::size_t(width) * 4, 5) &&
                   sink(bitmap.pixel(0, 5), std::size_t(width) * 4, height - 5);
        });
    ASSERT_TRUE(strips);
    // The cast gives both pointers the same const type; a braced list in a range-for cannot be
    // deduced from two different pointer types.
    for (const base::Data* data : {&whole->data(), static_cast<const base::Data*>(&*strips)}) {
        auto source = ImageSource::createWithData(*data);
        ASSERT_TRUE(source);
        auto image = (*source)->imageAtIndex(0);
        ASSERT_TRUE(image);
        const std::uint8_t* read = image->pixel(width / 2, height / 2);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(read[c], expected[c], 3) << "channel " << c;
        EXPECT_EQ(read[3], 255);
    }
}

// Whether a bitmap has alpha decides how it is written and uploaded: one translucent pixel anywhere
// (the first, one inside a block, the very last of a size that ends in a partial block) is found.
TEST(ImageDestinationTest, OneTranslucentPixelAnywhereGivesTheBitmapAlpha) {
    constexpr int width = 97, height = 71;  // 6887 pixels: one whole block of 4096 and a partial one
    // Gives a fresh bitmap on each call, so the translucent pixel of one round cannot make the
    // next one pass.
    auto opaque = [] {
        Bitmap bitmap(width, height);
        std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), std::uint8_t(255));
        return bitmap;
    };
    EXPECT_FALSE(opaque().hasAlpha());
    // Indexes count pixels row by row: 4095 ends the whole block, 4096 begins the partial one and
    // 6886 is the last pixel. Index 1234 becomes column 70 of row 12.
    for (int index : {0, 1234, 4095, 4096, width * height - 1}) {
        // 254 is the hardest case, only one step from opaque; 0 is the other extreme.
        for (std::uint8_t alpha : {std::uint8_t(0), std::uint8_t(254)}) {
            Bitmap bitmap = opaque();
            bitmap.pixel(index % width, index / width)[3] = alpha;
            EXPECT_TRUE(bitmap.hasAlpha()) << index << " " << int(alpha);
        }
    }
}

TEST(ImageDestinationTest, DeepHEIFIsWrittenAndReadAtTenBits) {
    if (!codec::heifHasEncoder()) GTEST_SKIP() << "no HEVC encoder";
    // A grey ramp over 1024 steps of 16-bit values (a quarter of the 10-bit range per 256 columns).
    Bitmap ramp(1024, 16);
    // The 16-bit samples need the same count as the 8-bit ones, four for each pixel, before
    // pixel16 can address them.
    ramp.pixels16.resize(ramp.pixels.size());
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x) {
            std::uint16_t* p = ramp.pixel16(x, y);
            // One 10-bit step is 64 in 16-bit terms, so each column has a level of its own, from 0
            // up to 1023 * 64 = 65472, which still fits.
            p[0] = p[1] = p[2] = std::uint16_t(x * 64);
            p[3] = 65535;
        }
    // Has to follow the loop, since the 8-bit pixels are brought up to date from the 16-bit
    // samples just set.
    ramp.updatePixelsFrom16();
    auto destination = ImageDestination::createWithData(types::HEIC);
    destination->addImage(ramp, base::Value::dictionary({{keys::DestinationLossyCompressionQuality, 1.0}}));
    ASSERT_TRUE(destination->finalize());
    auto source = ImageSource::createWithData(destination->data());
    ASSERT_TRUE(source);
    EXPECT_EQ((*(*source)->propertiesAtIndex(0))[keys::Depth].toInt(), 10);
    auto image = (*source)->imageAtIndex(0);
    ASSERT_TRUE(image);
    // Checked as fatal because the loop below reads 16-bit samples, which only a deep bitmap
    // holds.
    ASSERT_TRUE(image->isDeep());
    std::set<std::uint16_t> levels;
    int worst = 0;
    for (int x = 0; x < image->width; ++x) {
        // Green alone is enough for a grey ramp, and row 8 lies in the middle of the 16 rows, away
        // from the edges.
        levels.insert(image->pixel16(x, 8)[1]);
        worst = std::max(worst, std::abs(int(image->pixel16(x, 8)[1]) - x * 64));
    }
    // A picture that passed through 8 bits anywhere could show at most 256 levels, so more than
    // that proves the extra depth survived. The depth reported in the properties would not show
    // this by itself.
    EXPECT_GT(levels.size(), 256u);
    EXPECT_LE(worst, 64 * 4);  // within a few 10-bit steps of the ramp
}

TEST(ImageDestinationTest, FileIsReplacedWholeAndUnknownTypesAreRefused) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "out.jpg").string();
    {
        // Puts content that is no JPEG at the path first, so reading a JPEG there afterwards shows
        // that the old file was replaced.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fputs("old content", file);
        std::fclose(file);
    }
    auto destination = ImageDestination::createWithURL(path, types::JPEG);
    ASSERT_TRUE(destination);
    destination->addImage(testing::drawnImage(16, 16));
    ASSERT_TRUE(destination->finalize());
    auto source = ImageSource::createWithURL(path);
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->type(), types::JPEG);
    // Only the file itself is in the folder: the temporary name was renamed.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);

    // Both refusals come at creation, as a null destination: one for a type that cannot be
    // written, one for a JPEG asked for with 2 as the second argument.
    EXPECT_EQ(ImageDestination::createWithData("public.bmp"), nullptr);
    EXPECT_EQ(ImageDestination::createWithData(types::JPEG, 2), nullptr);
    // Creation succeeds here and the failure comes from finalize, because no image was added.
    auto empty = ImageDestination::createWithData(types::PNG);
    EXPECT_FALSE(empty->finalize());
    // The folder "missing" does not exist. That shows up only when finalize writes the file, and
    // the destination then carries the error in this library's domain.
    auto unwritable =
        ImageDestination::createWithURL((dir.path() / "missing" / "x.jpg").string(), types::JPEG);
    unwritable->addImage(testing::drawnImage(8, 8));
    EXPECT_FALSE(unwritable->finalize());
    EXPECT_EQ(unwritable->error().domain, kErrorDomain);
}

// The interface's PNG files decode through the PNG codec once it is installed: the same pixels as Qt's
// reader gives (premultiplied, a translucent pixel included), the scale from the name, and a null
// image for a file that is not a PNG.
TEST(InterfaceImages, PNGFilesDecodeThroughThePNGCodecAsQtReadsThem) {
    testsupport::TempDir folder;
    Bitmap bitmap(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = std::uint8_t(40 * x), p[1] = std::uint8_t(80 * y), p[2] = 200, p[3] = 255;
        }
    // Premultiplied, this pixel's colour of 80, 80, 200 becomes about 31, 31, 78, so a decoder
    // that skipped the multiplication would differ visibly from Qt's.
    bitmap.pixel(2, 1)[3] = 100;  // translucent
    const auto encoded = codec::pngEncode(bitmap);
    ASSERT_TRUE(encoded);
    const std::string path = (folder.path() / "Marked@2x.png").string();
    ASSERT_TRUE(base::File::writeAtomically(path, *encoded));
    const std::string corrupt = (folder.path() / "Corrupt.png").string();
    // Begins like a PNG signature but breaks off into wrong bytes, so the decoder has to reject
    // the content although the name ends in .png.
    ASSERT_TRUE(base::File::writeAtomically(corrupt, base::Data{0x89, 'P', 'N', 'G', 1, 2, 3}));

    // The decoder is a setting of the image class and not of one image. It is cleared first so
    // that Qt's own reader loads the reference, and cleared again before the first fatal check on
    // the images, so a failure there cannot leave it installed for later tests.
    ui::Image::setPNGFileDecoder(nullptr);
    const ui::Image byQt = ui::Image::fromFile(path);
    installUIImagePNGDecoder();
    const ui::Image byCodec = ui::Image::fromFile(path);
    const ui::Image broken = ui::Image::fromFile(corrupt);
    ui::Image::setPNGFileDecoder(nullptr);

    ASSERT_FALSE(byQt.isNull());
    ASSERT_FALSE(byCodec.isNull());
    EXPECT_EQ(byCodec.scale(), 2.0);
    EXPECT_TRUE(broken.isNull());
    // Both are brought to one pixel format, as the two readers may deliver different ones and the
    // comparison below is of raw pixel values.
    const QImage expected = byQt.qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage actual = byCodec.qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(actual.size(), expected.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(actual.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    // Comparing the two readers would also pass if both lost the transparency; this ties the
    // result to the alpha that was written.
    EXPECT_EQ(qAlpha(actual.pixel(2, 1)), 100);
}

}  // namespace
}  // namespace imageio
