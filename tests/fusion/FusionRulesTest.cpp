// The fusion's plain rules: the order of bracket shots by exposure bias, and the metadata a rendered,
// upright result is saved with.
#include <gtest/gtest.h>

#include <QImage>

#include "compose/core/FusionExposureOrder.h"
#include "compose/core/FusionLibraryWrite.h"
#include "platform/imageio/PropertyKeys.h"

namespace keys = imageio::keys;

namespace {

// Without a bias the result still holds an Exif dictionary, but an empty one, which differs from a
// shot with no metadata at all. Taking a base::Value lets a case pass a string where a number
// belongs.
std::optional<base::Dictionary> withBias(std::optional<base::Value> bias) {
    base::Dictionary exif;
    if (bias) exif[keys::ExifExposureBiasValue] = *bias;
    return base::Dictionary{{keys::ExifDictionary, exif}};
}

}  // namespace

TEST(FusionExposureOrder, DarkestFirstOnlyWhenEveryShotHasABias) {
    struct Case {
        const char* name;
        std::vector<std::optional<base::Dictionary>> metadatas;
        // Indices into metadatas, lowest bias first: for +2, -2, 0 the shot at index 1 leads, then
        // 2, then 0.
        std::vector<std::size_t> order;
    };
    // In the last three cases one unusable bias cancels the sorting altogether: sorting just the
    // usable 2.0 and 0.0 would put index 2 before index 0, yet the given order 0, 1, 2 is
    // expected. Equal biases need a stable sort, so index 0 stays ahead of 2.
    const Case cases[] = {
        {"+2, -2, 0", {withBias(2.0), withBias(-2.0), withBias(0.0)}, {1, 2, 0}},
        {"fractions", {withBias(0.7), withBias(-0.3), withBias(0.3)}, {1, 2, 0}},
        {"equal biases keep their order", {withBias(1.0), withBias(-1.0), withBias(1.0)}, {1, 0, 2}},
        {"one without a bias", {withBias(2.0), withBias(std::nullopt), withBias(0.0)}, {0, 1, 2}},
        {"one without metadata", {withBias(2.0), std::nullopt, withBias(0.0)}, {0, 1, 2}},
        {"a bias that is no number", {withBias(2.0), withBias(base::Value("-2")), withBias(0.0)}, {0, 1, 2}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(FusionExposureOrder::order(test.metadatas), test.order) << test.name;
}

TEST(FusionLibraryWrite, RenderedImagesAreSavedUpright) {
    // A source shown turned (orientation 6) with its size as stored, a TIFF copy of the orientation and
    // an entry that must survive.
    base::Dictionary source{
        {keys::Orientation, std::int64_t(6)},
        {keys::PixelWidth, std::int64_t(32)},
        {keys::PixelHeight, std::int64_t(48)},
        {keys::TIFFDictionary, base::Dictionary{{keys::TIFFOrientation, std::int64_t(6)}}},
        {keys::ExifDictionary, base::Dictionary{{keys::ExifExposureBiasValue, 0.3}}},
    };
    // The pixels are already turned: the source's stored 32 x 48 has become 48 x 32, so a size
    // copied from the source can't pass for the rendered one.
    const ui::Image upright(QImage(48, 32, QImage::Format_RGB32), 1, ui::ImageOrientation::Up);
    // Run without and with a software name, since the orientation and size rules must hold either
    // way.
    for (std::optional<std::string> software :
         {std::optional<std::string>(), std::optional<std::string>("Pixqua Pro")}) {
        SCOPED_TRACE(software.value_or("no software tag"));
        const base::Value saved = FusionLibraryWrite::metadataForRenderedImage(source, upright, software);
        // Orientation 1 means shown as stored. If 6 were kept, a viewer would turn the upright
        // pixels a second time; the TIFF copy is checked as well so that the two can't disagree.
        EXPECT_EQ(saved[keys::Orientation].toInt(), 1);
        EXPECT_EQ(saved[keys::TIFFDictionary][keys::TIFFOrientation].toInt(), 1);
        EXPECT_EQ(saved[keys::PixelWidth].toInt(), 48);
        EXPECT_EQ(saved[keys::PixelHeight].toInt(), 32);
        // The source has no such entry, so the Exif width has to be added from the rendered image.
        EXPECT_EQ(saved[keys::ExifDictionary][keys::ExifPixelXDimension].toInt(), 48);
        // The Exif dictionary is extended, not replaced: the source's bias survives beside the new
        // width.
        EXPECT_EQ(saved[keys::ExifDictionary][keys::ExifExposureBiasValue].toDouble(), 0.3);
        if (software) {
            EXPECT_EQ(saved[keys::TIFFDictionary][keys::TIFFSoftware], base::Value(*software));
        }
    }
    // No source metadata: an upright item all the same.
    EXPECT_EQ(
        FusionLibraryWrite::metadataForRenderedImage(std::nullopt, upright, std::nullopt)[keys::Orientation]
            .toInt(),
        1);
}
