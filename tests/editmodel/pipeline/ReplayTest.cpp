// Recorded adjustments: the list, its property-list form and its replay on a full-resolution image.
#include "PipelineTestSupport.h"
#include "editmodel/core/ZOVImageAdjustments.h"

using namespace pipelinetest;

namespace {

// Checks recorded adjustments as data and as a replay. The data test turns property lists into
// adjustment lists and back; the replay tests run the applicator and compare its picture with one
// made directly with filter managers, where the output of one step is the input of the next. Small
// differences from that picture are paired with a minimum difference from the untouched photo, so
// a replay that did nothing would fail.
FilterSettings settings(const char* filter, const char* parameter, base::Value value) {
    return FilterSettings(
        base::Dictionary{{filter, base::Value(base::Dictionary{{parameter, std::move(value)}})}});
}

}  // namespace

TEST(ImageAdjustmentsTest, PropertyListsAreValidatedElementByElement) {
    EXPECT_FALSE(ZOVImageAdjustments::imageAdjustmentsFromPropertyList(base::Value(base::Dictionary{})));
    auto empty = ZOVImageAdjustments::imageAdjustmentsFromPropertyList(base::Value(base::Array{}));
    // An empty array is a valid list of no steps, unlike the dictionary above, which is refused.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0u);

    const base::Value good(base::Array{settings("Tune", "Exposure", base::Value(0.5)).propertyList(),
                                       settings("Detail", "Sharpness", base::Value(0.2)).propertyList()});
    auto list = ZOVImageAdjustments::imageAdjustmentsFromPropertyList(good);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 2u);
    EXPECT_EQ(list->propertyList(), good);

    // In turn: an element that is not a dictionary, a good element followed by a number, and a
    // filter whose value is a number instead of a dictionary of parameters. The second shows that
    // one bad element rejects the whole list instead of being dropped.
    const base::Value rejected[] = {
        base::Value(base::Array{base::Value("Tune")}),
        base::Value(base::Array{good.arrayValue()->at(0), base::Value(3)}),
        base::Value(base::Array{base::Value(base::Dictionary{{"Tune", base::Value(0.5)}})}),
    };
    for (const base::Value& value : rejected)
        EXPECT_FALSE(ZOVImageAdjustments::imageAdjustmentsFromPropertyList(value)) << value.description();

    // Adding a step returns a new list and leaves the old one alone, and a step with empty
    // settings still counts: 2 becomes 3.
    const ZOVImageAdjustments longer = list->adjustmentsAfterApplyingFilterSettings(FilterSettings());
    EXPECT_EQ(list->count(), 2u);
    EXPECT_EQ(longer.count(), 3u);
}

TEST(ImageAdjustmentsTest, ReplayAppliesEveryStepFromDefaults) {
    const imaging::Image photo = testPhoto(64, 48);
    ZOVImageAdjustmentsApplicator applicator;
    // With no steps the photo itself comes back, not a rendered copy.
    EXPECT_TRUE(applicator.applyWithImageAdjustments(ZOVImageAdjustments(), photo).isSameImage(photo));

    // Two steps: exposure, then sepia; each step starts from a default document.
    ZOVImageAdjustments steps =
        ZOVImageAdjustments()
            .adjustmentsAfterApplyingFilterSettings(settings("Tune", "Exposure", base::Value(0.7)))
            .adjustmentsAfterApplyingFilterSettings(settings("Tune", "SepiaTone", base::Value(0.6)));
    const imaging::Image replayed = applicator.applyWithImageAdjustments(steps, photo);

    auto first = ZOVFilterManager::create();
    first->setInputImage(photo);
    first->config().applySettings(steps.filterSettingsAtIndex(0));
    auto second = ZOVFilterManager::create();
    // The second manager gets the exposed picture as its input, and its own configuration holds
    // only the sepia setting.
    second->setInputImage(first->outputImage());
    second->config().applySettings(steps.filterSettingsAtIndex(1));
    const imaging::Image byHand = second->outputImage();
    // Both pictures go through the same context, so no difference at all is accepted.
    EXPECT_EQ(maximumDifference(render(*second, replayed), render(*second, byHand)), 0);
    EXPECT_GT(meanDifference(render(*second, replayed), render(*second, photo)), 10);

    // A step with no settings goes through a manager on a default document: the same picture.
    const ZOVImageAdjustments one =
        ZOVImageAdjustments().adjustmentsAfterApplyingFilterSettings(FilterSettings());
    const imaging::Image once = applicator.applyWithImageAdjustments(one, photo);
    // This step passes through the filter chain, so one level of rounding is allowed.
    EXPECT_LE(maximumDifference(render(*second, once), render(*second, photo)), 1);
}

TEST(ImageAdjustmentsTest, ReplayOfLightingWaitsForTheToneMaps) {
    const imaging::Image photo = testPhoto(96, 64);
    // Shadows lies one level deeper than the settings helper can build, so the dictionary is
    // written out.
    const FilterSettings lighting(base::Dictionary{
        {"Tune", base::Value(base::Dictionary{
                     {"Lighting", base::Value(base::Dictionary{{"Shadows", base::Value(0.9)}})}})}});
    ZOVImageAdjustmentsApplicator applicator;
    // Nothing here starts or awaits the tone maps, so the applicator has to do both itself.
    const imaging::Image replayed = applicator.applyWithImageAdjustments(
        ZOVImageAdjustments().adjustmentsAfterApplyingFilterSettings(lighting), photo);

    // The editor's preview: tone maps made first, then the render.
    auto preview = ZOVFilterManager::create();
    preview->setInputImage(photo);
    preview->config().applySettings(lighting);
    preview->startLightingPreprocessingUsingSourceImage(photo, nullptr);
    preview->waitForLightingPreprocessingCompletion();
    const imaging::Image expected = preview->outputImage();
    EXPECT_LE(maximumDifference(render(*preview, replayed), render(*preview, expected)), 1);
    // Without this bound, two pictures that both lacked the lighting change would also agree.
    EXPECT_GT(meanDifference(render(*preview, replayed), render(*preview, photo)), 1);
}
