// The filter-splash screen's navigation transitions run the viewer's photo transition installed at start-up,
// in the editor's own presentation of the screen: picking an effect flies the photo from the effect's
// preview to the paint screen, going back flies it from the paint screen to the preview; on the way the
// picture lies between the two rectangles (its frames and its pixels), and the destination shows when it
// lands.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "effects/ui/ZOVFilterSplashViewController.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "viewer/ui/ImageViewTransitionAnimator.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"
#include "viewer/ui/ZOVViewerTransitions.h"

namespace {

using editortest::EditorTest;

const QColor kWarm(230, 50, 30), kCool(30, 80, 230);

bool isWarm(const QColor& c) { return c.red() > 150 && c.blue() < 110; }
bool isCool(const QColor& c) { return c.blue() > 150 && c.red() < 110; }

class FilterSplashFlightTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        ZOVDevelopFilter::registerFilter();
        // Start-up's installation, each photo flight kept for the test.
        installViewerTransitions();
        ui::TransitionAnimators::install(
            [this](const ui::PictureFlight& flight) -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
                flights.push_back(makePictureFlightAnimator(flight));
                return flights.back();
            },
            [](const ui::Image& picture, std::shared_ptr<ui::View> from, ui::ContentMode fromMode,
               std::shared_ptr<ui::View> to, ui::ContentMode toMode)
                -> std::shared_ptr<ui::ViewControllerAnimatedTransitioning> {
                return makeImageViewFlightAnimator(picture, std::move(from), fromMode, std::move(to), toMode);
            });
        // A warm left half and a cool right half.
        editor = present(fileAsset(editortest::writeJPEG(file("halves.jpg"), 180, 120, kWarm, kCool)));
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(0.5);
    }
    void TearDown() override {
        ui::TransitionAnimators::install(nullptr, nullptr);
        flights.clear();
        EditorTest::TearDown();
    }

    // The flight is under way once its picture is shown in the transition's container.
    bool waitForFlightUnderWay(const ZOVPhotoViewTransitionAnimator& flight) {
        return waitFor([&] {
            window->layoutIfNeeded();
            const auto& flying = flight.flyingView();
            return flying && flying->superview() && !flying->isHidden() && !flight.destinationRect().isEmpty();
        });
    }
    // Steps the clock until the flown picture is halfway between its rectangles (by its on-screen
    // frame), then checks the frame and the pixels there: warm on the left, cool on the right.
    void expectPictureBetweenTheRectangles(const ZOVPhotoViewTransitionAnimator& flight) {
        const auto& flying = flight.flyingView();
        const base::Rect from = flight.sourceRect(), to = flight.destinationRect();
        const double halfway = (from.width() + to.width()) / 2;
        const bool growing = to.width() > from.width();
        ASSERT_TRUE(waitFor([&] {
            const double width = flying->presentationFrame().width();
            return growing ? width >= halfway : width <= halfway;
        }, 2));
        ASSERT_TRUE(flying->superview());
        const base::Rect frame = flying->presentationFrame();
        EXPECT_GT(frame.width(), std::min(from.width(), to.width()) + 1);
        EXPECT_LT(frame.width(), std::max(from.width(), to.width()) - 1);
        EXPECT_GT(frame.midX(), std::min(from.midX(), to.midX()) - 1);
        EXPECT_LT(frame.midX(), std::max(from.midX(), to.midX()) + 1);
        const base::Rect shown = flying->superview()->convertRectToView(frame, nullptr);
        const QImage pixels = window->render(1).qimage();
        const QColor left = pixels.pixelColor(int(shown.minX() + shown.width() * 0.25), int(shown.midY()));
        const QColor right = pixels.pixelColor(int(shown.minX() + shown.width() * 0.75), int(shown.midY()));
        EXPECT_TRUE(isWarm(left)) << left.name().toStdString();
        EXPECT_TRUE(isCool(right)) << right.name().toStdString();
    }
    // The window's pixels in a rectangle of the window: warm on its left, cool on its right.
    void expectHalvesShownIn(const base::Rect& rect, const char* what) {
        const QImage pixels = window->render(1).qimage();
        const QColor left = pixels.pixelColor(int(rect.minX() + rect.width() * 0.25), int(rect.midY()));
        const QColor right = pixels.pixelColor(int(rect.minX() + rect.width() * 0.75), int(rect.midY()));
        EXPECT_TRUE(isWarm(left)) << what << " " << left.name().toStdString();
        EXPECT_TRUE(isCool(right)) << what << " " << right.name().toStdString();
    }

    std::vector<std::shared_ptr<ZOVPhotoViewTransitionAnimator>> flights;
};

}  // namespace

TEST_F(FilterSplashFlightTest, PickingAnEffectAndGoingBackFlyThePhotoBetweenThePreviewAndThePaintScreen) {
    editor->enterFilterSplashMode();
    ASSERT_TRUE(waitFor([&] {
        window->layoutIfNeeded();  // as each frame of the application does
        auto splash = editor->filterSplashViewController();
        auto page = splash ? splash->effectPickerVC()->currentEffectPickerPageVC() : nullptr;
        return page && !splash->navigationController()->isBeingPresented() && !page->previewViews().empty() &&
               !page->previewViews().front()->image().isNull() && !page->isDrawingPreviews();
    }));
    auto splash = editor->filterSplashViewController();
    auto navigation = splash->navigationController();
    ASSERT_TRUE(navigation);
    auto page = splash->effectPickerVC()->currentEffectPickerPageVC();
    // An effect that starts absent (nothing painted yet): the flown picture is the photo itself.
    std::string effect;
    for (const auto& id : page->effectIDs())
        if (effect.empty() && !splash->effectManager()->isInverseEffect(id)) effect = id;
    ASSERT_FALSE(effect.empty());
    auto preview = page->subviewForEffect(effect);
    ASSERT_TRUE(preview);
    const base::Rect previewRect = preview->convertRectToView(page->previewImageSubRect(), nullptr);

    tapCenterOf(*preview);
    // The paint screen is pushed once the pick's pictures come from their worker.
    ASSERT_TRUE(waitFor([&] { return !flights.empty(); })) << "the push did not ask for the viewer's flight";
    ASSERT_EQ(flights.size(), 1u);
    auto push = flights.back();
    auto paint = splash->filterSplashPaintVC();
    ASSERT_TRUE(paint);
    ASSERT_TRUE(waitForFlightUnderWay(*push));
    // From the preview's picture to the paint screen's, which is larger.
    const base::Rect pushFrom = push->flyingView()->superview()->convertRectToView(push->sourceRect(), nullptr);
    EXPECT_NEAR(pushFrom.minX(), previewRect.minX(), 0.5);
    EXPECT_NEAR(pushFrom.minY(), previewRect.minY(), 0.5);
    EXPECT_NEAR(pushFrom.width(), previewRect.width(), 0.5);
    const base::Rect paintContent =
        paint->contentView()->convertRectToView(paint->contentView()->bounds(), nullptr);
    const base::Rect pushTo = push->flyingView()->superview()->convertRectToView(push->destinationRect(), nullptr);
    EXPECT_GT(pushTo.width(), previewRect.width() * 1.5);
    EXPECT_TRUE(paintContent.insetBy(-0.5, -0.5).contains(pushTo)) << "the picture flew outside the paint screen";
    // The photo's aspect.
    EXPECT_NEAR(pushTo.width() / pushTo.height(), 1.5, 0.03);
    expectPictureBetweenTheRectangles(*push);

    // It lands: the paint screen on top, shown whole, the flown picture gone, the photo where it landed.
    ASSERT_TRUE(waitFor([&] {
        window->layoutIfNeeded();
        return navigation->topViewController() == paint && !push->flyingView()->superview() &&
               !splash->isLoadingFullResolution() && paint->view()->alpha() == 1 &&
               !paint->contentView()->isHidden();
    }));
    settle(0.5);
    expectHalvesShownIn(pushTo, "the paint screen after the flight");

    navigation->popViewController(true);
    ASSERT_EQ(flights.size(), 2u) << "the pop did not ask for the viewer's flight";
    auto pop = flights.back();
    ASSERT_TRUE(waitForFlightUnderWay(*pop));
    const base::Rect popFrom = pop->flyingView()->superview()->convertRectToView(pop->sourceRect(), nullptr);
    const base::Rect popTo = pop->flyingView()->superview()->convertRectToView(pop->destinationRect(), nullptr);
    EXPECT_NEAR(popTo.minX(), previewRect.minX(), 0.5);
    EXPECT_NEAR(popTo.minY(), previewRect.minY(), 0.5);
    EXPECT_NEAR(popTo.width(), previewRect.width(), 0.5);
    EXPECT_NEAR(popFrom.width(), pushTo.width(), 1);
    EXPECT_NEAR(popFrom.midY(), pushTo.midY(), 1);
    expectPictureBetweenTheRectangles(*pop);
    ASSERT_TRUE(waitFor([&] {
        window->layoutIfNeeded();
        return navigation->topViewController() == splash && !pop->flyingView()->superview() &&
               splash->view()->alpha() == 1 && !preview->isHidden();
    }));
    settle(0.5);
    expectHalvesShownIn(previewRect, "the picked effect's preview after the flight back");
}
