// Sizes and point conversion through geometry and frame, grey-point white balance, the histogram job
// and the lighting preprocessing of the filter manager.
#include <algorithm>
#include <atomic>

#include "PipelineTestSupport.h"
#include "editmodel/core/ParameterImage.h"
#include "engine/core/ZOVLightingFilter.h"
#include "platform/base/RunLoop.h"
#include "support/QueueControl.h"

using namespace pipelinetest;

namespace {

// A failed ASSERT_TRUE returns from this helper alone: the value isn't set, the path is printed,
// and the calling test goes on with the document as it was.
void setGeometryParameter(FilterConfigurationSet& config, const char* path, ParameterValue value) {
    auto parameter = config.parameterConfigurationNamed(path);
    ASSERT_TRUE(parameter) << path;
    parameter->setValue(std::move(value));
}

// The frame is stored as one dictionary, so the default definition is fetched, its template name
// replaced and the whole value set again.
void setFrame(FilterConfigurationSet& config, const char* templateName) {
    base::Dictionary definition = FilterConfigurationSet::defaultFrameDefinition();
    definition["FrameTemplateName"] = base::Value(templateName);
    setGeometryParameter(config, "Frame.FrameDefinition", base::Value(definition));
}

// Opaque alpha keeps the given channel values unchanged by premultiplication, so the tests can
// compare with them directly.
imaging::Image solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

}  // namespace

// Finds by drawing where the marker ends up and uses that as the truth for the point conversion.
// Mirroring sends column 13 to 60 - 1 - 13 = 46, and the quarter turn brings it to column 7, row
// 13 of a 40 x 60 picture. The crop must leave it inside.
TEST(PointConversionTest, OutputPointsMapBackToTheInputPixelTheyShow) {
    // One red pixel at (13, 7) from the top-left of a 60 x 40 image, i.e. centre (13.5, 32.5) bottom-up.
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(60, 40, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            std::uint8_t* p = bitmap.row(y) + x * 4;
            p[0] = x == 13 && y == 7 ? 255 : 0, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(imaging::Image::fromBitmap(std::move(bitmap)));
    setGeometryParameter(manager->config(), "Geometry.Mirror", base::Value(true));
    setGeometryParameter(manager->config(), "Geometry.Rotate", base::Value(-M_PI / 2));
    setGeometryParameter(manager->config(), "Geometry.CropRectangle",
                         ParameterValue::vector({0.1, 0.2, 0.8, 0.7}));
    const imaging::Image output = manager->geometryFilteredImage(manager->inputImage(), manager->config());
    const imaging::Bitmap rendered = render(*manager, output);
    int foundX = -1, foundY = -1;
    for (int y = 0; y < rendered.height; ++y)
        for (int x = 0; x < rendered.width; ++x)
            if (rendered.row(y)[x * 4] > 128) foundX = x, foundY = y;
    // Has to stop the test: with -1 left from the search, the point below would name no pixel.
    ASSERT_GE(foundX, 0);
    // The centre of the pixel where the marker shows, bottom-up, maps back to the marker's centre.
    const base::Point shown{foundX + 0.5, rendered.height - foundY - 0.5};
    const base::Point back = manager->convertPointFromFilteredImageToUnfilteredImage(shown);
    EXPECT_NEAR(back.x, 13.5, 1e-6) << shown.x << "," << shown.y << " -> " << back.x << "," << back.y;
    EXPECT_NEAR(back.y, 32.5, 1e-6);
    // The other direction is compared with the drawn position too. A round trip alone would also
    // pass with two conversions that are wrong in matching ways.
    const base::Point there = manager->convertPointFromUnfilteredImageToFilteredImage({13.5, 32.5});
    EXPECT_NEAR(there.x, shown.x, 1e-6);
    EXPECT_NEAR(there.y, shown.y, 1e-6);
}

// Combines a small free angle, a quarter turn, a crop and a frame, so a conversion that skips one
// of them or applies them in the wrong order shows up in the checks.
TEST(PointConversionTest, ConversionsGoThroughGeometryAndFrameBothWays) {
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(testPhoto(200, 150));
    setGeometryParameter(manager->config(), "Geometry.Straighten", base::Value(0.1));
    setGeometryParameter(manager->config(), "Geometry.Rotate", base::Value(M_PI / 2));
    setGeometryParameter(manager->config(), "Geometry.CropRectangle",
                         ParameterValue::vector({0.1, 0.1, 0.7, 0.8}));
    setFrame(manager->config(), "Oak");
    // Makes sure the frame was accepted; with a default frame the rest of the test would say
    // nothing about borders.
    ASSERT_FALSE(manager->config().frameFilterConfiguration()->isDefault());
    const base::Size unframed = manager->unframedOutputImageSize();
    auto metrics = manager->frameMetricsForSize(unframed, true);
    ASSERT_TRUE(metrics);
    // A scale below 1 means the photo is shrunk to make room for the border, which the checks
    // below depend on.
    ASSERT_LT(metrics->scale, 1.0);
    // The framed output keeps the unframed size; the photo sits inside the border.
    EXPECT_NEAR(manager->outputImageSize().width, unframed.width, 1.0);
    EXPECT_DOUBLE_EQ(manager->unframedRenderScale(), metrics->scale);
    for (base::Point input : {base::Point{100, 75}, base::Point{60, 40}, base::Point{140, 110}}) {
        const base::Point output = manager->convertPointFromUnfilteredImageToFilteredImage(input);
        const base::Rect photo = manager->imageRectInsetByFrameAtRenderScale(1);
        // A negative inset widens the rectangle by 1 on each side, so a point on the photo's edge
        // isn't refused for rounding.
        EXPECT_TRUE(photo.insetBy(-1, -1).contains(output)) << output.x << "," << output.y;
        const base::Point back = manager->convertPointFromFilteredImageToUnfilteredImage(output);
        EXPECT_NEAR(back.x, input.x, 1e-6);
        EXPECT_NEAR(back.y, input.y, 1e-6);
    }
    // With overlays disabled the sizes ignore the frame, the conversion still goes through it.
    manager->setOverlaysDisabled(true);
    EXPECT_EQ(manager->outputImageSize(), unframed);
    // With overlays on, this scale was the frame's; with them off, it falls back to the plain
    // render scale.
    EXPECT_EQ(manager->unframedRenderScale(), manager->renderScale());
    const base::Point output = manager->convertPointFromUnfilteredImageToFilteredImage({100, 75});
    EXPECT_NEAR(manager->convertPointFromFilteredImageToUnfilteredImage(output).x, 100, 1e-6);
}

// The grey point is taken from a picture of one warm colour, so the spot chosen can't influence
// the result. The call changes the document, and the correction shows in the next output image.
TEST(WhiteBalanceTest, GreyPointTakesTheColourCastOut) {
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(solidImage(32, 32, 200, 180, 155));
    manager->setWhiteBalanceWithReferenceGrayPoint({16, 16}, 4);
    const float temperature =
        manager->config().parameterConfigurationNamed("Tune.WhiteBalance.Temperature")->value().floatValue();
    // Separates a reference point that had no effect on the document from a correction that was
    // stored but drawn wrongly.
    EXPECT_NE(temperature, 0.0f);
    const imaging::Bitmap balanced = render(*manager, manager->outputImage());
    ASSERT_FALSE(balanced.isNull());
    const std::uint8_t* p = balanced.row(16) + 16 * 4;
    // The warm cast (red 45 levels above blue) is taken out: the picture is no longer warm, and its
    // channels lie much closer together than before.
    const int spreadBefore = 200 - 155;
    const int spreadAfter = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    // Going slightly past neutral towards blue is accepted; a picture that is still warm is not.
    EXPECT_LE(int(p[0]), int(p[2])) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " t "
                                    << temperature;
    // The limit is 45 * 2 / 3 = 30, so the remaining spread may be 29 levels at most.
    EXPECT_LT(spreadAfter, spreadBefore * 2 / 3) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
}

TEST(WhiteBalanceTest, KelvinToSliderPosition) {
    // 6500 K is the middle, and 30000 K and 3000 K are the ends; values beyond them stay at 1 and
    // -1. In between, the cases fit a square root: 12375 K is 5875 / 23500 = 0.25 of the way up,
    // which gives 0.5, and 5625 K is 875 / 3500 = 0.25 of the way down, which gives -0.5.
    const std::pair<double, double> cases[] = {{6500, 0},  {30000, 1},   {45000, 1},  {3000, -1},
                                               {1500, -1}, {12375, 0.5}, {5625, -0.5}};
    for (auto [kelvin, slider] : cases)
        EXPECT_NEAR(ZOVFilterManager::temperatureSliderValueForKelvin(kelvin), slider, 1e-9) << kelvin;
}

TEST(HistogramJobTest, AManagerWithoutAContextStillCallsBackOnceAtHistogramSize) {
    // Makes the test's thread the main one, so that callbacks sent to the main queue run when this
    // thread runs its loop.
    base::Queue::setMainThread();
    // Atomic because the builder may be called from a background thread.
    std::atomic<int> built{0};
    base::Rect builtExtent;
    // The builder is set for the whole class, not for one manager, and it refers to this test's
    // local variables. It has to be taken out again before the test returns.
    ZOVFilterManager::setHistogramBuilder([&](const imaging::Image& image, const imaging::Context* context) {
        builtExtent = image.extent();
        EXPECT_NE(context, nullptr);
        ++built;
        // An empty result is enough here and also shows that the handler is called when there is
        // no histogram to hand over.
        return std::shared_ptr<const ZOVImageHistogram>();
    });
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(solidImage(400, 300, 90, 90, 90));
    int calls = 0;
    manager->getImageHistogramWithCompletionHandler(
        [&](std::shared_ptr<const ZOVImageHistogram>) { ++calls; });
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return calls > 0; }, 30));
    // Runs whatever is still waiting on the main queue, so that a second callback would be counted
    // before the next check.
    base::RunLoop::drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(built.load(), 1);
    // The longer side is brought to 256: 256 / 400 = 0.64, and 300 * 0.64 = 192.
    EXPECT_EQ(builtExtent, base::Rect(0, 0, 256, 192));
    EXPECT_DOUBLE_EQ(ZOVFilterManager::histogramRenderScaleForSize({4000, 3000}), 0.064);
    // Pictures smaller than the histogram size are not enlarged: 256 / 200 would be above 1, so
    // the scale stays 1.
    EXPECT_DOUBLE_EQ(ZOVFilterManager::histogramRenderScaleForSize({200, 100}), 1);
    ZOVFilterManager::setHistogramBuilder(nullptr);
}

TEST(LightingPreprocessingTest, ToneMapsFollowTheGeometryAndAreRecordedBeforeTheWaitEnds) {
    base::Queue::setMainThread();
    auto manager = ZOVFilterManager::create();
    const imaging::Image photo = testPhoto(96, 64);
    manager->setInputImage(photo);
    setGeometryParameter(manager->config(), "Geometry.Rotate", base::Value(M_PI / 2));
    bool called = false;
    // The flag takes the value passed in, so it becomes true only when the run reports that it
    // finished.
    manager->startLightingPreprocessingUsingSourceImage(photo, [&](bool finished) { called = finished; });
    manager->waitForLightingPreprocessingCompletion();
    // Recorded on the background queue before the run counts as ended.
    const imaging::Image untransformed = manager->untransformedToneMaps();
    ASSERT_TRUE(untransformed);
    const imaging::Image current = manager->lightingFilter()->lceToneMapsImage();
    ASSERT_TRUE(current);
    // The maps are kept twice: as computed from the source, and turned to match the document. A
    // quarter turn swaps width and height, so the two must have crossed sizes.
    EXPECT_EQ(current.extent().width(), untransformed.extent().height());
    EXPECT_EQ(current.extent().height(), untransformed.extent().width());
    // The wait ends with the background work, while the handler arrives through the main queue.
    // The loop has to run before the flag can be checked.
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return called; }, 30));
    manager->clearLightingPreprocessingCaches();
    // Clearing must drop both copies, or the lighting filter would go on using maps of a source
    // the manager no longer holds.
    EXPECT_FALSE(manager->untransformedToneMaps());
    EXPECT_FALSE(manager->lightingFilter()->lceToneMapsImage());
}

// A run's start takes the geometry the tone maps are to follow without reading the rest of the document on
// the caller's (the main) thread: a brush mask in it is never encoded there, and the maps still follow the
// geometry.
TEST(LightingPreprocessingTest, AStartReadsOnlyTheDocumentsGeometryAndTheMapsFollowIt) {
    base::Queue::setMainThread();
    // A mask that counts its encodings.
    class CountedMask : public ParameterImage {
    public:
        // The mask claims to have content, so code that reads the whole document has a reason to
        // encode it.
        bool isEmpty() const override { return false; }
        base::Data pngRepresentation() const override {
            ++encodings;
            return inner->pngRepresentation();
        }
        std::shared_ptr<BitmapParameterImage> inner =
            std::make_shared<BitmapParameterImage>(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255));
        // Mutable because the encoding method is const, and atomic because encoding may happen on
        // a background thread while the test reads the count.
        mutable std::atomic<int> encodings{0};
    };
    auto manager = ZOVFilterManager::create();
    const imaging::Image photo = testPhoto(96, 64);
    manager->setInputImage(photo);
    setGeometryParameter(manager->config(), "Geometry.Rotate", base::Value(M_PI / 2));
    auto mask = std::make_shared<CountedMask>();
    // The mask belongs to the frame, which has no part in the geometry the tone maps follow.
    manager->config().parameterConfigurationNamed("Frame.MaskImage")->setValue(ParameterValue(ParameterImagePtr(mask)));
    manager->startLightingPreprocessingUsingSourceImage(photo, nullptr);
    // Read as soon as the start returns and before the wait, so that it tells what the start
    // itself did.
    EXPECT_EQ(mask->encodings.load(), 0) << "the document's mask was encoded on the caller's thread";
    manager->waitForLightingPreprocessingCompletion();
    const imaging::Image untransformed = manager->untransformedToneMaps();
    const imaging::Image current = manager->lightingFilter()->lceToneMapsImage();
    ASSERT_TRUE(untransformed && current);
    // Skipping the rest of the document must not lose the rotation: the sizes are still swapped.
    EXPECT_EQ(current.extent().width(), untransformed.extent().height());
    EXPECT_EQ(current.extent().height(), untransformed.extent().width());
    manager->clearLightingPreprocessingCaches();
}

// The main thread's road to a lit picture: building the chain before the tone maps exist neither waits
// nor renders (while no run can even start, the lighting stage is left out and one run is queued);
// the run's end calls the tone-map handler and the ready callback once each, on the main queue, and
// the chain built then has the lighting stage.
TEST(LightingPreprocessingTest, BuildingWaitsForNoToneMapsAndIsRebuiltWhenTheyArrive) {
    base::Queue::setMainThread();
    auto manager = ZOVFilterManager::create();
    const imaging::Image photo = testPhoto(96, 64);
    manager->setInputImage(photo);
    setGeometryParameter(manager->config(), "Tune.Lighting.Shadows", base::Value(0.7));
    int arrivals = 0, ready = 0;
    manager->setLightingToneMapsHandler([&] { ++arrivals; });
    {
        // No background work can start until this block ends. If building the chain waited for the
        // tone maps, the next call would never return, so its return is part of the test.
        testsupport::HeldWorkers held;
        ASSERT_TRUE(manager->outputImage());
        const auto& stages = manager->lastAppliedStages();
        EXPECT_EQ(std::count(stages.begin(), stages.end(), "lighting"), 0);
        // Nothing in the test started a run, so the build above must have queued it.
        EXPECT_TRUE(manager->lightingFilter()->backgroundPreprocessingIsInProgress());
        manager->whenLightingToneMapsReady([&] { ++ready; });
        // Gives a callback that comes too early the chance to run and be counted while the maps
        // can't exist yet.
        base::RunLoop::drain();
        EXPECT_EQ(ready, 0);
    }
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return ready == 1 && arrivals == 1; }, 60));
    // The image built earlier doesn't gain the stage by itself; the chain has to be built again
    // once the maps are there.
    ASSERT_TRUE(manager->outputImage());
    const auto& stages = manager->lastAppliedStages();
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "lighting"), 1);
    // Background work is finished first and the main queue after it, since the former may still
    // send callbacks to the latter. Only then do the counts prove that nothing was called twice.
    testsupport::drainGlobalQueues();
    base::RunLoop::drain();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(arrivals, 1);
}

// The text becomes month, day and the last two digits of the year. "2018:07:1" is one character
// short of a full date, while "July 14 2018" is long enough but has the wrong form; both give no
// text.
TEST(DateStampTest, ExifDateTextIsCheckedBeforeItIsCut) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"2018:07:14 10:20:30", "07 14 '18"},
        {"2018:07:14", "07 14 '18"},
        {"2018:07:1", std::nullopt},
        {"", std::nullopt},
        {"20", std::nullopt},
        {"July 14 2018", std::nullopt},
    };
    for (const auto& [date, text] : cases) EXPECT_EQ(ZOVFilterManager::dateStampText(date), text) << date;
}

TEST(DateStampTest, StampIsAddedInTheBottomRightOfThePicture) {
    ensureGuiApplication();
    auto manager = ZOVFilterManager::create();
    // The photo is nearly black, so any pixel above level 100 below must belong to the stamp.
    const imaging::Image photo = solidImage(200, 120, 10, 10, 10);
    manager->setInputImage(photo);
    base::Dictionary exif{{"DateTimeOriginal", base::Value("2018:07:14 10:20:30")}};
    manager->setMetadata(base::Dictionary{{"{Exif}", base::Value(exif)}});
    setGeometryParameter(manager->config(), "Effect.Name", base::Value("DateStamp"));
    const imaging::Bitmap stamped = render(*manager, manager->outputImage());
    ASSERT_FALSE(stamped.isNull());
    int brightRight = 0, brightLeft = 0;
    // Only the lower half is searched, and bright pixels are counted separately on each side of
    // the middle column 100.
    for (int y = 60; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            if (stamped.row(y)[x * 4] > 100) (x >= 100 ? brightRight : brightLeft)++;
    EXPECT_GT(brightRight, 0);
    EXPECT_EQ(brightLeft, 0);
    // Without a date nothing is drawn.
    manager->setMetadata({});
    // The effect name is still set, so the missing date alone must leave the photo unchanged, down
    // to the last level.
    EXPECT_EQ(maximumDifference(render(*manager, manager->outputImage()), render(*manager, photo)), 0);
}
