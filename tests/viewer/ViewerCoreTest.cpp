// The viewer's arithmetic and texts: the swipe fraction (pages at one position included), the cache
// window, the zoom range of wide and tall images, centring, the transition rectangles, the save preview's
// size, the metadata bar's line and the title view's texts.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/Formatters.h"
#include "platform/imageio/PropertyKeys.h"
#include "viewer/core/ViewerGeometry.h"
#include "viewer/core/ViewerMetadataText.h"

namespace {

using namespace ViewerGeometry;
namespace keys = imageio::keys;

// The rows agree with -xo / (xi - xo) clamped to 0..1: {-197.5, 197.5} gives 197.5 / 395 = 0.5,
// and {395, 790} gives -1, which becomes 0. In the last row the pages are 1e-12 apart, so plain
// division would clamp to 1; the expected 0 means a nearly zero gap counts as none.
TEST(ViewerGeometryTest, SwipeFractionRunsFromZeroToOneAndSurvivesPagesAtOnePlace) {
    struct Case {
        double xo, xi, t;
    } cases[] = {
        {0, 395, 0},          // outgoing page in place
        {-395, 0, 1},         // incoming page in place
        {-197.5, 197.5, 0.5}, // half-way
        {100, 100, 0},        // both pages at one position: no division by zero
        {0, 0, 0},
        {-500, 0, 1},         // overshoot is kept within 0..1
        {395, 790, 0},
        {-395, -395 + 1e-12, 0},
    };
    for (const auto& c : cases) {
        double t = pageTransitionFraction(c.xo, c.xi);
        EXPECT_TRUE(std::isfinite(t)) << c.xo << " " << c.xi;
        EXPECT_NEAR(t, c.t, 1e-9) << c.xo << " " << c.xi;
    }
    // NaN compares unequal to everything, so this passes only if the function replaces it with a
    // real 0.
    EXPECT_EQ(pageTransitionFraction(NAN, 10), 0);
}

// The window is a start and a length, not a start and an end. Item 15 of 100 takes ten neighbours
// on each side, 5 to 25, hence {5, 21}; item 99 keeps only 89 to 99, hence {89, 11}. A current
// index past the end, 3 of 2, still yields a range inside the list.
TEST(ViewerGeometryTest, CacheWindowHoldsTwentyOneItemsAroundTheCurrentOne) {
    struct Case {
        std::int64_t current, count;
        ViewerIndexRange window;
    } cases[] = {
        {0, 5, {0, 5}}, {15, 100, {5, 21}}, {99, 100, {89, 11}}, {0, 1, {0, 1}}, {0, 0, {0, 0}}, {3, 2, {0, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(cacheWindow(c.current, c.count), c.window) << c.current << "/" << c.count;
}

// The minimum is the fit scale, and the maximum is the larger of three times the fit and the scale
// that fills both sides. The panorama fits at 400 / 12000 = 0.033; three times that is 0.1, but
// filling the height needs 800 / 1000 = 0.8, so 0.8 wins.
TEST(ViewerGeometryTest, ZoomRangeLetsAnyImageFillTheView) {
    struct Case {
        base::Size bounds, content;
        double minimum, maximum;
    } cases[] = {
        {{400, 800}, {4000, 3000}, 0.1, 0.3},          // ordinary photo: three times the fit
        {{400, 800}, {12000, 1000}, 400.0 / 12000, 0.8},  // panorama: the maximum fills the height
        {{400, 800}, {1000, 20000}, 0.04, 0.4},        // very tall: the maximum fills the width
        {{400, 800}, {200, 400}, 2, 6},                // small image
    };
    for (const auto& c : cases) {
        auto [minimum, maximum] = zoomScalesForContent(c.bounds, c.content);
        EXPECT_NEAR(minimum, c.minimum, 1e-9);
        EXPECT_NEAR(maximum, c.maximum, 1e-9);
        // At the maximum neither side may fall short of the view. The panorama and the very tall
        // image meet one side exactly, so the slack absorbs floating-point rounding.
        EXPECT_GE(c.content.width * maximum + 1e-9, c.bounds.width);
        EXPECT_GE(c.content.height * maximum + 1e-9, c.bounds.height);
    }
    // A zero side gives the pair 0, 0 instead of a division by zero.
    EXPECT_EQ(zoomScalesForContent({400, 800}, {0, 100}), (std::pair<double, double>{0, 0}));
}

TEST(ViewerGeometryTest, SmallContentStaysCentredOnItsShortAxis) {
    // 400 x 800 view, content 400 x 300: horizontal offset kept, vertical centred.
    base::Point offset = centredContentOffset({12, 40}, {400, 800}, {400, 300});
    EXPECT_DOUBLE_EQ(offset.x, 12);
    // The spare height is 800 - 300 = 500; half of it, negated, pushes the content down to the
    // middle.
    EXPECT_DOUBLE_EQ(offset.y, -250);
    // Content larger than the view on both axes keeps its offset, so panning is not disturbed.
    offset = centredContentOffset({30, 40}, {400, 800}, {1200, 900});
    EXPECT_DOUBLE_EQ(offset.x, 30);
    EXPECT_DOUBLE_EQ(offset.y, 40);
}

TEST(ViewerGeometryTest, AspectFitRectsAndFittedPreviews) {
    base::Rect fit = aspectFitRect({400, 300}, {200, 400}, {400, 800});
    EXPECT_DOUBLE_EQ(fit.size.width, 400);
    EXPECT_DOUBLE_EQ(fit.size.height, 300);
    // Scale 1 keeps the height at 300, and the centre y of 400 less half of that is 250.
    EXPECT_DOUBLE_EQ(fit.origin.y, 250);
    // The scale comes from the bounds, the centre from the given point.
    fit = aspectFitRect({100, 100}, {10, 10}, {50, 20});
    // The tighter side decides: min(50 / 100, 20 / 100) = 0.2, giving 20 x 20 around (10, 10).
    EXPECT_EQ(fit, (base::Rect{0, 0, 20, 20}));
    EXPECT_EQ(aspectFitRect({}, {5, 5}, {50, 20}).size, (base::Size{0, 0}));

    EXPECT_EQ(fittedPreviewSize({4000, 3000}, 2000), (base::Size{2000, 1500}));
    // 1000 * 2000 / 3000 = 666.67 is rounded to whole pixels.
    EXPECT_EQ(fittedPreviewSize({1000, 3000}, 2000), (base::Size{667, 2000}));
    // The longer side is already under the limit, so the size is not enlarged.
    EXPECT_EQ(fittedPreviewSize({1200, 800}, 2000), (base::Size{1200, 800}));
}

// Builds the nested metadata dictionary. An empty part is left out altogether, so properties({})
// has no Exif entry rather than an empty one.
base::Dictionary properties(base::Dictionary exif, base::Dictionary tiff = {}) {
    base::Dictionary result;
    if (!exif.empty()) result[keys::ExifDictionary] = base::Value(std::move(exif));
    if (!tiff.empty()) result[keys::TIFFDictionary] = base::Value(std::move(tiff));
    return result;
}

TEST(ViewerMetadataTextTest, ShootingDataLine) {
    struct Case {
        const char* name;
        std::optional<base::Dictionary> properties;
        std::optional<std::string> line;
    } cases[] = {
        {"all five",
         properties({{keys::ExifISOSpeedRatings, base::Value::array({100})},
                     {keys::ExifFocalLength, 4.0},
                     {keys::ExifFocalLenIn35mmFilm, 28},
                     {keys::ExifExposureTime, 0.01},
                     {keys::ExifFNumber, 1.8}},
                    {{keys::TIFFModel, "iPhone X"}}),
         "ISO 100  \u224D28 mm  1/100 s  f/1.8  iPhone X"},
        {"model only", properties({}, {{keys::TIFFModel, "Model"}}), "        Model"},
        {"ISOSpeed first, equal focal lengths",
         properties({{keys::ExifISOSpeed, 200}, {keys::ExifISOSpeedRatings, base::Value::array({100})},
                     {keys::ExifFocalLength, 50}, {keys::ExifFocalLenIn35mmFilm, 50}}),
         "ISO 200  50 mm      "},
        {"long exposure as stored", properties({{keys::ExifExposureTime, 2.5}}), "    2.5 s    "},
        {"half a second", properties({{keys::ExifExposureTime, 0.5}}), "    1/2 s    "},
        {"no aperture of zero", properties({{keys::ExifFNumber, 0.0}}), std::nullopt},
        {"no properties", std::nullopt, std::nullopt},
        {"no exif", base::Dictionary{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ViewerMetadataText::mainInfoLine(c.properties), c.line) << c.name;
}

TEST(ViewerMetadataTextTest, FlashFileTypeAndDuration) {
    // Bit 0 of the Exif flash value tells whether it fired: 25 is binary 11001, 16 is 10000. A
    // value of 16 still counts as present below.
    EXPECT_TRUE(ViewerMetadataText::flashFired(properties({{keys::ExifFlash, 25}})));
    EXPECT_FALSE(ViewerMetadataText::flashFired(properties({{keys::ExifFlash, 16}})));
    EXPECT_TRUE(ViewerMetadataText::hasFlashValue(properties({{keys::ExifFlash, 16}})));
    EXPECT_FALSE(ViewerMetadataText::hasFlashValue(properties({})));

    EXPECT_EQ(ViewerMetadataText::fileTypeLabel("IMG_0001.heic"), "HEIC");
    // The dot belongs to the folder, so only the last path component may supply an extension.
    EXPECT_EQ(ViewerMetadataText::fileTypeLabel("folder.d/README"), "");
    EXPECT_EQ(ViewerMetadataText::fileTypeLabel("trailing."), "");
    EXPECT_EQ(ViewerMetadataText::fileFormatBadge({"IMG_1.JPG"}), "");
    // With the same two names in either order, the last one decides the badge, and a JPEG there
    // gives none.
    EXPECT_EQ(ViewerMetadataText::fileFormatBadge({"IMG_1.dng", "IMG_1.jpg"}), "");
    EXPECT_EQ(ViewerMetadataText::fileFormatBadge({"IMG_1.jpg", "IMG_1.dng"}), "DNG");
    EXPECT_EQ(ViewerMetadataText::fileFormatBadge({"shot.png"}), "PNG");

    EXPECT_EQ(ViewerMetadataText::durationText(7), "00:07");
    EXPECT_EQ(ViewerMetadataText::durationText(3599), "59:59");
    EXPECT_EQ(ViewerMetadataText::durationText(3600), "1:00:00");
    // 3725 s is 3600 + 2 * 60 + 5. The hour is unpadded and appears only from 3600 s on.
    EXPECT_EQ(ViewerMetadataText::durationText(3725), "1:02:05");
}

TEST(ViewerMetadataTextTest, DateLineAndTitleByAge) {
    base::DateFormatter parse;
    parse.setDateFormat("yyyy-MM-dd HH:mm");
    // The fixed locale keeps parsing independent of the machine's regional settings.
    parse.setLocale("en_US_POSIX");
    // The current time is passed in, so the age cases do not depend on the day the test runs.
    base::Date now = *parse.dateFromString("2026-06-15 18:00");
    base::Date today = *parse.dateFromString("2026-06-15 09:30");
    base::Date thisYear = *parse.dateFromString("2026-03-05 09:30");
    base::Date lastYear = *parse.dateFromString("2024-03-05 09:30");

    auto todayTexts = ViewerMetadataText::dateTexts(today, now);
    // rfind with position 0 tests for a prefix; the clock time after it is left unchecked.
    EXPECT_EQ(todayTexts.subtitle.rfind("Today ", 0), 0u) << todayTexts.subtitle;
    EXPECT_TRUE(todayTexts.time.empty());
    auto yearTexts = ViewerMetadataText::dateTexts(thisYear, now);
    EXPECT_EQ(yearTexts.subtitle.rfind("Mar 05 ", 0), 0u) << yearTexts.subtitle;
    auto oldTexts = ViewerMetadataText::dateTexts(lastYear, now);
    EXPECT_NE(oldTexts.subtitle.find("2024"), std::string::npos) << oldTexts.subtitle;
    EXPECT_FALSE(oldTexts.time.empty());
    EXPECT_EQ(ViewerMetadataText::dateTexts(std::nullopt, now).subtitle, "");

    // The title takes the first that applies: place name, "Screenshot" when the flag is set, the
    // time text, then the file name.
    EXPECT_EQ(ViewerMetadataText::title("Berlin", true, oldTexts.time, "a.jpg"), "Berlin");
    EXPECT_EQ(ViewerMetadataText::title("", true, oldTexts.time, "a.jpg"), "Screenshot");
    EXPECT_EQ(ViewerMetadataText::title("", false, oldTexts.time, "a.jpg"), oldTexts.time);
    EXPECT_EQ(ViewerMetadataText::title("", false, yearTexts.time, "a.jpg"), "a.jpg");
}

}  // namespace
