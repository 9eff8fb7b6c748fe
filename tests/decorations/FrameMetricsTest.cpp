// Frame configuration: defaults, property-list form and drawing metrics pinned for shipped frames.
#include "decorations/ContentTestSupport.h"
#include "decorations/core/ZOVFrameConfiguration.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "editmodel/core/FilterConfigurationSet.h"

#include <gtest/gtest.h>

namespace {

// Pins the numbers a frame configuration yields: scale, band, mat and position for a photo fitted
// into a destination, as well as its defaults and its property-list form. Most tests take a
// shipped template by name, change a setting or two and compute fresh metrics. Templates are
// stored by name alone, so the round trips depend on the shared registry finding that name again.
// Expected values are mostly compared exactly, so a change in rounding, or in where a float
// becomes a double, will show up here.
FrameDrawingMetrics metricsFor(const ZOVFrameConfiguration& configuration, base::Size photo,
                               base::Size destination) {
    FrameDrawingMetrics metrics;
    configuration.calculateFrameDrawingMetrics(metrics, photo, destination);
    return metrics;
}

// The name has to be that of a shipped frame; for an unknown one the lookup gives a null template.
ZOVFrameConfiguration shipped(const char* name) {
    return ZOVFrameConfiguration::defaultConfigurationWithFrameTemplate(
        ZOVFrameTemplatesManager::sharedManager().templateWithName(name));
}

}  // namespace

// Widths are rounded one by one and so is the total, so they need not add up. For Mosaic at the
// large size, 1909 + 2 × 364 = 2637, yet the pinned width is 2636.
TEST(FrameMetrics, PinnedForAStretchedAndATiledFrameAtTwoSizes) {
    struct Case {
        const char* frame;
        base::Size photo, destination;
        double scale, diagonal, photoWidth, photoHeight, margin, thickness, mat, border, width, height,
            originX, originY;
    };
    // Oak's large case by hand: its band is 500 and its mat 0.5 × 0.05 × 3605.55 = 90.14 in photo
    // pixels, so the height needs 2000 + 2 × 590.14 = 3180.28, and 2000 / 3180.28 gives the scale
    // 0.6289. The band is then 500 × 0.6289 = 314 and the mat 57, together the border of 371. The
    // width left over is halved for the origin: (3000 - 2629) / 2 = 185.5.
    const Case cases[] = {
        // Oak: margin = thickness (its band lies wholly outside the photo), mat 0.5.
        {"Oak",
         {3000, 2000},
         {3000, 2000},
         0.6288759112358093,
         2267,
         1887,
         1258,
         314,
         314,
         57,
         371,
         2629,
         2000,
         185.5,
         0},
        {"Oak", {640, 480}, {320, 320}, 0.3539822995662689, 283, 227, 170, 40, 40, 7, 47, 320, 263, 0, 28.5},
        // Mosaic: tiles whose frameThickness is their height, mat 0.4.
        {"Mosaic",
         {3000, 2000},
         {3000, 2000},
         0.6360874176025391,
         2293,
         1909,
         1273,
         318,
         318,
         46,
         364,
         2636,
         2000,
         182,
         0},
        {"Mosaic",
         {640, 480},
         {320, 320},
         0.3571428656578064,
         286,
         229,
         172,
         40,
         40,
         6,
         46,
         320,
         263,
         0,
         28.5},
    };
    for (const Case& c : cases) {
        FrameDrawingMetrics m = metricsFor(shipped(c.frame), c.photo, c.destination);
        SCOPED_TRACE(std::string(c.frame) + " " + std::to_string(int(c.photo.width)));
        EXPECT_DOUBLE_EQ(m.scale, c.scale);
        EXPECT_EQ(m.diagonal, c.diagonal);
        EXPECT_EQ(m.photoSize, (base::Size{c.photoWidth, c.photoHeight}));
        EXPECT_EQ(m.frameMargin, c.margin);
        EXPECT_EQ(m.frameThickness, c.thickness);
        EXPECT_EQ(m.matWidth, c.mat);
        EXPECT_EQ(m.borderWidth, c.border);
        EXPECT_EQ(m.size, (base::Size{c.width, c.height}));
        EXPECT_EQ(m.origin, (base::Point{c.originX, c.originY}));
        // In these cases the photo is inset, so it starts one border in from the framed picture's
        // corner on both axes.
        EXPECT_EQ(m.photoOrigin, (base::Point{c.originX + c.border, c.originY + c.border}));
    }
}

TEST(FrameMetrics, DefaultConfigurationAndItsPropertyList) {
    ZOVFrameConfiguration configuration = ZOVFrameConfiguration::defaultConfiguration();
    EXPECT_EQ(configuration.frameTemplate()->name(), "");
    EXPECT_EQ(configuration.matThickness(), 0);
    EXPECT_EQ(configuration.matColor(), "White");
    EXPECT_TRUE(configuration.insetPhoto());
    EXPECT_TRUE(configuration.frameMatVisible());
    // This is 0.01 held as a float and widened to double, so comparing with the double 0.01 would
    // fail.
    EXPECT_EQ(configuration.frameShadowOffset(), (base::Size{0.009999999776482582, 0.009999999776482582}));
    EXPECT_EQ(configuration.frameShadowBlur(), 0.009999999776482582);

    FrameDrawingMetrics m = metricsFor(configuration, {400, 300}, {200, 200});
    // Without band or mat the framed picture is just the scaled photo: 400 × 300 fits into 200 ×
    // 200 at one half, giving 200 × 150.
    EXPECT_EQ(m.frameMargin + m.frameThickness + m.matWidth, 0);
    EXPECT_EQ(m.size, (base::Size{200, 150}));
    EXPECT_EQ(m.photoOrigin, m.origin);

    base::Dictionary list = configuration.propertyList();
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(list.at("FrameTemplateName"), base::Value(""));
    EXPECT_EQ(list.at("MatThickness"), base::Value(0.0));
    ZOVFrameConfiguration back = ZOVFrameConfiguration::configurationWithPropertyList(base::Value(list));
    // The default's empty frame is written as an empty name, and no registered template has that
    // name, so reading it back gives a null template. Both forms write the same list, which is why
    // the lists still match below.
    EXPECT_EQ(back.frameTemplate(), nullptr);
    EXPECT_EQ(back.matThickness(), 0);
    EXPECT_EQ(back.propertyList(), list);
}

TEST(FrameMetrics, PropertyListRoundTripFindsTheTemplateByName) {
    ZOVFrameConfiguration configuration = shipped("Gallery");
    // The template's own thickness also passes through a float, hence the widened 1.2f.
    EXPECT_DOUBLE_EQ(configuration.matThickness(), double(1.2f));
    configuration.setMatColor("fuschia");
    configuration.setMatThickness(0.75);
    configuration.setInsetPhoto(false);
    // Each setting was changed from the template's or the default value, so a value that was not
    // read back would be noticed.
    ZOVFrameConfiguration back =
        ZOVFrameConfiguration::configurationWithPropertyList(base::Value(configuration.propertyList()));
    EXPECT_EQ(back.frameTemplate(), configuration.frameTemplate());
    EXPECT_EQ(back.matColor(), "fuschia");
    EXPECT_EQ(back.matThickness(), 0.75);  // the list's value, not the template's
    EXPECT_FALSE(back.insetPhoto());

    // Setting the same template keeps a hand-set mat; another template brings its own.
    back.setFrameTemplate(configuration.frameTemplate());
    EXPECT_EQ(back.matThickness(), 0.75);
    back.setFrameTemplate(ZOVFrameTemplatesManager::sharedManager().templateWithName("Oak"));
    EXPECT_DOUBLE_EQ(back.matThickness(), 0.5);
    // Taking the template away resets the mat as well.
    back.setFrameTemplate(nullptr);
    EXPECT_EQ(back.matThickness(), 0);

    ZOVFrameConfiguration unknown =
        ZOVFrameConfiguration::configurationWithPropertyList(base::Value::dictionary(
            {{"FrameTemplateName", "NoSuchFrame"}, {"MatThickness", 1.0}, {"MatColor", "Black"}}));
    EXPECT_EQ(unknown.frameTemplate(), nullptr);
    // Keys absent from a list read as false and zero, not as the values `defaultConfiguration`
    // starts with, where the photo is inset and the blur is about 0.01.
    EXPECT_FALSE(unknown.insetPhoto());
    EXPECT_EQ(unknown.frameShadowBlur(), 0);
    ZOVFrameConfiguration noColour =
        ZOVFrameConfiguration::configurationWithPropertyList(base::Value::dictionary({}));
    // A missing colour stays apart from an empty one in memory, but both are written as an empty
    // string.
    EXPECT_EQ(noColour.matColor(), std::nullopt);
    EXPECT_EQ(noColour.propertyList().at("MatColor"), base::Value(""));
    // The edit document's default frame is the empty frame's configuration.
    EXPECT_EQ(ZOVFrameConfiguration::configurationWithPropertyList(
                  base::Value(FilterConfigurationSet::defaultFrameDefinition()))
                  .frameTemplate(),
              nullptr);
}

TEST(FrameMetrics, MatOnlyNoColourAndOverlaidPhoto) {
    ZOVFrameConfiguration matOnly = shipped("NoFrame");
    matOnly.setMatThickness(1);
    FrameDrawingMetrics m = metricsFor(matOnly, {3000, 2000}, {3000, 2000});
    EXPECT_EQ(m.frameMargin, 0);
    EXPECT_EQ(m.frameThickness, 0);
    // Repeats the float square root so that the rounded result can be compared exactly. The sum,
    // 13,000,000, is below 2^24 and so fits a float without loss. A thickness of 1 stands for 5
    // percent of this diagonal, about 180 photo pixels before scaling.
    const double d = double(std::sqrt(float(3000 * 3000 + 2000 * 2000)));
    EXPECT_EQ(m.matWidth, std::round(d * 0.05 * m.scale));

    ZOVFrameConfiguration noColour = shipped("Oak");
    // An empty colour switches the mat off even though Oak's thickness of 0.5 is still set.
    noColour.setMatColor(std::string());
    EXPECT_EQ(metricsFor(noColour, {3000, 2000}, {3000, 2000}).matWidth, 0);

    ZOVFrameConfiguration overlaid = shipped("Oak");
    // Without the inset the frame lies over the photo's edge and adds nothing to the size, so
    // photo and framed picture share one origin while the band keeps its thickness.
    overlaid.setInsetPhoto(false);
    FrameDrawingMetrics o = metricsFor(overlaid, {333, 221}, {500, 500});
    EXPECT_EQ(o.size, (base::Size{std::round(333 * o.scale), std::round(221 * o.scale)}));
    EXPECT_EQ(o.photoOrigin, o.origin);
    EXPECT_GT(o.frameThickness, 0);

    // A photo without size must end in zeros, not in a division by zero.
    FrameDrawingMetrics empty = metricsFor(shipped("Oak"), {0, 0}, {100, 100});
    EXPECT_EQ(empty.scale, 0);
    EXPECT_EQ(empty.size, (base::Size{0, 0}));
}
