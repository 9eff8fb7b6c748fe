// The photo page over a scripted data source: the loading order, a load that delivers nothing, a
// cancelled or aborted load that is tried again, results that arrive after an abort; the metadata bar's
// filling and sizes; the two transition animators' rectangles and timing.
#include <gtest/gtest.h>

#include <mutex>

#include "app/ui/AppUiTestSupport.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "viewer/ui/ImageViewTransitionAnimator.h"
#include "viewer/ui/ZOVMetadataBarViewController.h"
#include "viewer/ui/ZOVPhotoViewController.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

namespace {

// Makes a one-colour image. The tests tell the thumbnail, the screen image and the full image
// apart by size, and a second load from a first one by colour.
ui::Image filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return ui::Image(image);
}

// Answers a page's requests by script; image completions are held until the test delivers them.
class ScriptedSource : public ZOVPhotoViewDataSource {
public:
    // The thumbnail is handed over at once, 40 x 30, which has the same 4:3 shape as the 400 x 300
    // and 800 x 600 images delivered later. A page that still reports 40 x 30 has therefore taken
    // no loaded image.
    ui::Image aspectRatioThumbnailForPhotoViewController(ZOVPhotoViewController&) override {
        return filled(40, 30, Qt::gray);
    }
    // The completion is dropped uncalled, so the direct thumbnail above is the sole one the page
    // gets from this source.
    std::int32_t requestAspectRatioThumbnailForPhotoViewController(
        ZOVPhotoViewController&, std::function<void(const ui::Image&)>) override {
        return 0;
    }
    void cancelAspectRatioThumbnailForPhotoViewController(ZOVPhotoViewController&, std::int32_t) override {}
    std::optional<base::Date> modifiedDateForPhotoViewController(ZOVPhotoViewController&) override { return date; }
    bool isLivePhotoForPhotoViewController(ZOVPhotoViewController&) override { return false; }
    std::string bracketingInfoLabelTextForPhotoViewController(ZOVPhotoViewController&) override { return "HDR 2/3"; }
    std::string fileFormatLabelForPhotoViewController(ZOVPhotoViewController&) override { return "DNG"; }
    std::shared_ptr<ZOVAnimatedImage> animatedImageForPhotoViewController(ZOVPhotoViewController&) override {
        return nullptr;
    }
    std::int32_t requestLivePhotoForPhotoViewController(ZOVPhotoViewController&,
                                                        std::function<void(std::shared_ptr<ZOVLivePhoto>)>) override {
        return 0;
    }
    void cancelRequestLivePhotoForPhotoViewController(ZOVPhotoViewController&, std::int32_t) override {}
    std::int32_t getImageForPhotoViewController(ZOVPhotoViewController&, std::uint64_t options,
                                                std::function<void(const ui::Image&)> completion) override {
        // The queue is guarded because the page may ask from another thread while the test counts
        // or delivers requests.
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back({options, std::move(completion)});
        // Request numbers start at 1, so they differ from the 0 that the thumbnail and live photo
        // requests return.
        return std::int32_t(++requests);
    }
    // A cancelled request never delivers.
    void cancelGetImageForPhotoViewController(ZOVPhotoViewController&, std::int32_t) override {
        // The request number is ignored and the whole queue is emptied, which is enough while a
        // page has one image request at a time.
        std::lock_guard<std::mutex> lock(mutex);
        ++cancels;
        pending.clear();
    }

    // Delivers the oldest pending request's result.
    bool deliver(const ui::Image& image, std::uint64_t* options = nullptr) {
        // The completion is moved out and called after the lock is released. It may lead the page
        // to ask for another image, and getImageForPhotoViewController takes the same mutex, which
        // cannot be locked twice by one thread.
        std::function<void(const ui::Image&)> completion;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // False means that nothing was waiting, so a test that asserts on deliver also checks
            // that the page had asked.
            if (pending.empty()) return false;
            if (options) *options = pending.front().first;
            completion = std::move(pending.front().second);
            pending.erase(pending.begin());
        }
        completion(image);
        return true;
    }
    std::size_t pendingCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return pending.size();
    }

    std::optional<base::Date> date = base::Date{100};
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::function<void(const ui::Image&)>>> pending;
    // Atomic, so that a test can read the counts without taking the mutex.
    std::atomic<int> requests{0}, cancels{0};
};

class PhotoPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        // The source is set before the window shows the page, because appearing is what makes the
        // page read its thumbnail and schedule the first load.
        source = std::make_shared<ScriptedSource>();
        page = std::make_shared<ZOVPhotoViewController>();
        page->setDataSource(source);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        // The window goes before the page, then two seconds of fake time let delayed blocks run
        // out while the clock is still in place. The settle loop checks the window for null for
        // this call.
        window.reset();
        page.reset();
        settle(2);
    }
    // Moves fake time in steps of 0.02 s and runs what is due after each, so that work scheduled
    // by one block can fall due in a later step. Times round up to whole steps: 0.05 takes three
    // and moves the clock by 0.06.
    void settle(double seconds) {
        for (double passed = 0; passed < seconds; passed += 0.02) {
            clock.advance(0.02);
            base::RunLoop::drain();
            if (window) window->layoutIfNeeded();
        }
    }
    // Polls for up to 20 s of real time, since work on other threads does not follow the fake
    // clock. Each poll also moves fake time by 0.01 s, so delayed blocks may fall due during a
    // wait, by an amount the test cannot know beforehand.
    bool waitFor(const std::function<bool()>& condition) {
        return base::RunLoop::runUntil(
            [&] {
                clock.advance(0.01);
                return condition();
            },
            20);
    }

    // Declared first and so destroyed last: the source, page and window never outlive the fake
    // clock they run on.
    base::ScopedFakeClock clock;
    std::shared_ptr<ScriptedSource> source;
    std::shared_ptr<ZOVPhotoViewController> page;
    std::shared_ptr<ui::Window> window;
};

TEST_F(PhotoPageTest, ShowsTheThumbnailThenTheScreenImageAndTheBadges) {
    EXPECT_EQ(page->image().size(), (base::Size{40, 30}));
    settle(0.1);  // the first load starts 50 ms after the first appearance
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    EXPECT_TRUE(page->isLoading());
    // Starts at a value other than the expected option, so that a delivery that failed to write it
    // would show.
    std::uint64_t options = 99;
    ASSERT_TRUE(source->deliver(filled(400, 300, Qt::red), &options));
    EXPECT_EQ(options, ZOVPhotoViewDataSource::kScreenSize);
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    EXPECT_FALSE(page->isLoading());
    // A screen-size result sets its own flag and leaves the high resolution one unset, which lets
    // zooming in ask for the full image later.
    EXPECT_FALSE(page->loadedHighResolutionImage());
    EXPECT_EQ(page->image().size(), (base::Size{400, 300}));
    // The loading HUD needs about a second without an image (see the next test), so a quick load
    // leaves none behind.
    EXPECT_FALSE(page->loadingProgressHUD());
    ASSERT_TRUE(waitFor([&] { return page->extensionLabel()->text() == "DNG"; }));
    // The two badges follow the source's answers: "HDR 2/3" brings the bracketing badge, and a
    // false isLivePhoto keeps the live one hidden.
    EXPECT_FALSE(page->bracketingInfoContainerView()->isHidden());
    EXPECT_TRUE(page->livePhotoContainerView()->isHidden());
}

TEST_F(PhotoPageTest, AScreenImageThatNeverComesEndsTheLoadingHudWithAFailureAndCanBeTriedAgain) {
    settle(0.1);
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    settle(1.1);  // no image after a second: "Loading..."
    // Kept in a local pointer, so that the text can still be read from the same HUD after the page
    // has ended its load.
    auto hud = page->loadingProgressHUD();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->label()->text(), "Loading...");
    // A null image is how a source reports that it has nothing. The load must end with a failure
    // instead of waiting on.
    ASSERT_TRUE(source->deliver(ui::Image()));
    ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
    EXPECT_TRUE(page->loadFailed());
    EXPECT_EQ(hud->label()->text(), ZOVPhotoViewController::kLoadFailedText);
    // The failure text stays for a while and then leaves by itself. Both outcomes count as gone:
    // no HUD on the view, or one that is no longer showing.
    settle(2.5);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(page->view()) && ui::ProgressHUD::HUDForView(page->view())->isShowing());

    // Shown again, the page asks again.
    page->restartLoading();
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    ASSERT_TRUE(source->deliver(filled(400, 300, Qt::green)));
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    // A load that succeeds clears the failure left by the earlier one.
    EXPECT_FALSE(page->loadFailed());
}

TEST_F(PhotoPageTest, AnAbortedLoadDropsItsResultAndARestartLoadsAgain) {
    settle(0.1);
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    // Aborting sets a flag but leaves the request with the source, which is why the delivery below
    // still finds one pending.
    page->abortLoading();  // swiped away
    EXPECT_TRUE(page->abortFullImage());
    ASSERT_TRUE(source->deliver(filled(400, 300, Qt::red)));
    ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
    EXPECT_FALSE(page->loadedScreenResolutionImage());
    // The late red image was dropped, so the page still has its 40 x 30 thumbnail.
    EXPECT_EQ(page->image().size(), (base::Size{40, 30}));

    // Leaving the screen cancels what is pending (it never delivers); coming back asks again.
    page->restartLoading();
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    settle(0.05);
    // Called directly, without taking the page out of the window, so the restart below acts on a
    // page that is still in place.
    page->viewWillDisappear(false);
    // The count covers the whole test: the abort above cancelled nothing, and leaving the screen
    // cancelled one request.
    EXPECT_EQ(source->cancels.load(), 1);
    EXPECT_EQ(source->pendingCount(), 0u);
    EXPECT_FALSE(page->isLoading());
    page->restartLoading();
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    ASSERT_TRUE(source->deliver(filled(400, 300, Qt::blue)));
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    // Both results are 400 x 300, so the size cannot tell them apart. The blue shows that the last
    // request's image is the one on the page.
    EXPECT_EQ(page->image().qimage().pixelColor(1, 1).blue(), 255);
}

TEST_F(PhotoPageTest, AFullImageArrivingMidZoomWaitsForTheMovementToEnd) {
    settle(0.1);
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    ASSERT_TRUE(source->deliver(filled(400, 300, Qt::red)));
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    auto scroll = page->imageScrollView();
    scroll->setZoomScale(scroll->minimumZoomScale() * 2);  // zooming in asks for the full image
    ASSERT_TRUE(waitFor([&] { return source->pendingCount() == 1; }));
    // Set before the delivery, so that the full image arrives while the page counts as moving.
    page->setAnimating(true);
    std::uint64_t options = 99;
    ASSERT_TRUE(source->deliver(filled(800, 600, Qt::green), &options));
    EXPECT_EQ(options, ZOVPhotoViewDataSource::kFullResolution);
    // The loaded flag turns true on arrival while the picture on the page stays the old one, so
    // the flag alone does not say what is being shown.
    ASSERT_TRUE(waitFor([&] { return page->loadedHighResolutionImage(); }));
    EXPECT_EQ(page->image().size(), (base::Size{400, 300}));  // not yet
    // The zoom is compared as a ratio to the minimum, here about 2, because the minimum may change
    // with the size of the image that has to fit.
    double relative = scroll->zoomScale() / scroll->minimumZoomScale();
    // Ending the movement puts the held image in within this call: the size is checked next with
    // no settling between.
    page->setAnimating(false);
    EXPECT_EQ(page->image().size(), (base::Size{800, 600}));
    EXPECT_NEAR(scroll->zoomScale() / scroll->minimumZoomScale(), relative, 1e-9);  // same framing
}

// ---- Metadata bar ----

class MetadataBarTest : public PhotoPageTest {};

TEST_F(MetadataBarTest, FillsTheLineAndTheBadgesAndSizesItsText) {
    auto bar = std::make_shared<ZOVMetadataBarViewController>();
    bar->loadViewIfNeeded();
    namespace keys = imageio::keys;
    // Both focal lengths are given, and the line takes the 35 mm one: 28 with the sign before it,
    // not 4. The exposure of 0.01 s is written as 1/100.
    base::Dictionary exif{{keys::ExifISOSpeedRatings, base::Value::array({100})},
                          {keys::ExifFocalLength, 4.0},
                          {keys::ExifFocalLenIn35mmFilm, 28},
                          {keys::ExifExposureTime, 0.01},
                          {keys::ExifFNumber, 1.8},
                          {keys::ExifFlash, 1}};
    base::Dictionary properties{{keys::ExifDictionary, base::Value(exif)},
                                {keys::TIFFDictionary, base::Dictionary{{keys::TIFFModel, "iPhone X"}}}};
    bar->setInformationFromMetadata(properties);
    // Half a second lets the labels' changes finish before their text and alpha are read.
    settle(0.5);
    EXPECT_EQ(bar->mainInfoLabel()->text(), "ISO 100  \u224D28 mm  1/100 s  f/1.8  iPhone X");
    EXPECT_DOUBLE_EQ(bar->mainInfoLabel()->alpha(), 1);
    EXPECT_TRUE(bar->flashBadgeShowsFired());
    EXPECT_DOUBLE_EQ(bar->flashModeImageView()->alpha(), 1);
    // Nothing set a bracketing text on this bar, so the label holds its plain "HDR" at the faint
    // alpha.
    EXPECT_EQ(bar->bracketingLabel()->text(), "HDR");
    EXPECT_DOUBLE_EQ(bar->bracketingLabel()->alpha(), ZOVMetadataBarViewController::kFaintAlpha);

    // Without metadata, everything from the earlier photo has to go: the line turns to "No Exif"
    // and is dimmed, and the flash badge falls back to faint.
    bar->setInformationFromMetadata(std::nullopt);
    settle(0.5);
    EXPECT_EQ(bar->mainInfoLabel()->text(), "No Exif");
    EXPECT_DOUBLE_EQ(bar->mainInfoLabel()->alpha(), 0.55);
    EXPECT_FALSE(bar->flashBadgeShowsFired());
    EXPECT_DOUBLE_EQ(bar->flashModeImageView()->alpha(), ZOVMetadataBarViewController::kFaintAlpha);

    // Type sizes follow the bar's height: the main line has 16 points at a height of 24, and the
    // format label 12 points at 20.
    bar->setBarHeight(24);
    EXPECT_DOUBLE_EQ(bar->mainInfoLabel()->font().pointSize(), 16);
    bar->setBarHeight(20);
    EXPECT_DOUBLE_EQ(bar->fileFormatLabel()->font().pointSize(), 12);
    // The second argument turns animation off, so the position can be read at once. Closed, the
    // container's top is -20, the bar height of 20 set above taken upwards.
    bar->setBarOpen(true, false);
    EXPECT_DOUBLE_EQ(bar->infoContainerTop(), 0);
    bar->setBarOpen(false, false);
    EXPECT_DOUBLE_EQ(bar->infoContainerTop(), -20);
}

// On a phone-wide bar a long shooting line with a long camera name is drawn whole, in smaller type.
TEST_F(MetadataBarTest, ALongShootingLineIsDrawnWholeInSmallerType) {
    auto bar = std::make_shared<ZOVMetadataBarViewController>();
    bar->loadViewIfNeeded();
    bar->view()->setFrame({0, 0, 375, 24});
    namespace keys = imageio::keys;
    // No 35 mm length here, so the line shows the real 27 mm without a sign. 1 / 0.0166 is about
    // 60.2 and is written as 1/60, and 5.0 loses its decimals.
    base::Dictionary exif{{keys::ExifISOSpeedRatings, base::Value::array({100})},
                          {keys::ExifFocalLength, 27.0},
                          {keys::ExifExposureTime, 0.0166},
                          {keys::ExifFNumber, 5.0}};
    base::Dictionary properties{{keys::ExifDictionary, base::Value(exif)},
                                {keys::TIFFDictionary, base::Dictionary{{keys::TIFFModel, "Synthetic Camera N8"}}}};
    for (double height : {24.0, 20.0}) {
        SCOPED_TRACE(height);
        bar->setBarHeight(height);
        bar->setInformationFromMetadata(properties);
        settle(0.5);
        const auto& label = *bar->mainInfoLabel();
        ASSERT_EQ(label.text(), "ISO 100  27 mm  1/60 s  f/5  Synthetic Camera N8");
        const double width = label.bounds().width();
        ASSERT_GT(width, 0);
        // This guards the test itself: if the text fitted at the label's own size, the checks on
        // the smaller type below would prove nothing.
        EXPECT_GT(label.font().sizeOfString(label.text()).width, width) << "too long for the bar's own size";
        // The label's own font stays as the bar's height sets it. The smaller one is worked out
        // for a given width, must fit that width, and may not fall below the minimum scale.
        const ui::Font drawn = label.fontForDrawing(width);
        EXPECT_LE(drawn.sizeOfString(label.text()).width, width);
        EXPECT_GE(drawn.pointSize(), label.font().pointSize() * ZOVMetadataBarViewController::kMainInfoMinimumScale);
    }
}

// ---- Transition animators ----

class AnimatorTest : public PhotoPageTest {};

// A context over two screens in a container, completing once.
class TestContext : public ui::ViewControllerContextTransitioning {
public:
    TestContext(std::shared_ptr<ui::View> container, std::shared_ptr<ui::ViewController> from,
                std::shared_ptr<ui::ViewController> to)
        : container_(std::move(container)), from_(std::move(from)), to_(std::move(to)) {}
    std::shared_ptr<ui::View> containerView() const override { return container_; }
    std::shared_ptr<ui::ViewController> viewControllerForKey(Key key) const override {
        return key == Key::From ? from_ : to_;
    }
    std::shared_ptr<ui::View> viewForKey(Key key) const override {
        return key == Key::From ? from_->view() : to_->view();
    }
    // Both controllers fill the container before and after the transition, so the rectangles in
    // these tests come from the image views and not from the screens.
    base::Rect initialFrameForViewController(const ui::ViewController&) const override { return container_->bounds(); }
    base::Rect finalFrameForViewController(const ui::ViewController&) const override { return container_->bounds(); }
    bool isAnimated() const override { return true; }
    // Counts calls instead of keeping a flag, so that an animator completing twice would be seen.
    void completeTransition(bool) override { ++completions; }
    bool transitionWasCancelled() const override { return false; }
    int completions = 0;

private:
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<ui::ViewController> from_, to_;
};

TEST_F(AnimatorTest, ZoomFlightGrowsACroppedCellIntoTheFittedPhoto) {
    auto container = std::make_shared<ui::View>(base::Rect{0, 0, 400, 800});
    window->addSubview(container);
    auto from = std::make_shared<ui::ViewController>();
    auto to = std::make_shared<ui::ViewController>();
    container->addSubview(from->view());
    from->view()->setFrame(container->bounds());
    auto cell = std::make_shared<ui::View>(base::Rect{20, 40, 80, 80});
    from->view()->addSubview(cell);
    auto pageView = std::make_shared<ui::View>(base::Rect{0, 0, 400, 800});
    to->view()->addSubview(pageView);
    TestContext context(container, from, to);

    // One flight per row, with times in seconds. A 400 x 300 photo fitted into 400 x 800 keeps its
    // size and gets a top of (800 - 300) / 2 = 250. Without a target view or without a photo, the
    // flight shrinks to an empty rectangle at the middle, (200, 400). Fading in takes 0.3 s
    // longer.
    struct Row {
        const char* name;
        bool photo, toView, fade;
        base::Rect source, destination;
        double completesBy;
    } rows[] = {
        {"cell to page", true, true, false, {20, 40, 80, 80}, {0, 250, 400, 300}, 0.35},
        {"to nowhere", true, false, false, {20, 40, 80, 80}, {200, 400, 0, 0}, 0.35},
        {"no photo", false, true, false, {20, 40, 80, 80}, {200, 400, 0, 0}, 0.35},
        {"fading in", true, true, true, {20, 40, 80, 80}, {0, 250, 400, 300}, 0.65},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The context and the views serve all the rows, so the count starts again for each and
        // every flight must leave the views as it found them.
        context.completions = 0;
        auto animator = std::make_shared<ZOVPhotoViewTransitionAnimator>();
        if (row.photo) animator->setPhoto(filled(400, 300, Qt::red));
        bool ended = false;
        // The blocks return a view and leave the rectangle argument unwritten, so the animator has
        // to work from the view's own frame.
        animator->setGetFromViewBlock([&](base::Rect*) { return cell; });
        animator->setGetToViewBlock([&, row](base::Rect*) { return row.toView ? pageView : nullptr; });
        // A cropped source is filled by its photo, so the flight starts at the cell's whole 80 x
        // 80 square. Fitted, the 4:3 photo would take just 80 x 60 of it.
        animator->setFromViewIsCropped(true);
        animator->setToViewFadeInAnimation(row.fade);
        animator->setAnimationEndedBlock([&] { ended = true; });
        animator->animateTransition(context);
        settle(0.05);
        EXPECT_EQ(animator->sourceRect(), row.source);
        EXPECT_EQ(animator->destinationRect(), row.destination);
        EXPECT_TRUE(cell->isHidden());  // hidden during the flight
        // More than 0.35 s has now passed, so the cell is visible again, even in the fading row
        // whose transition is not yet complete.
        settle(0.35);
        EXPECT_FALSE(cell->isHidden());
        // Waits out the rest of the row's time and a little more: 0.05 s for the plain flights,
        // 0.35 s for the one that fades.
        settle(row.completesBy - 0.35 + 0.05);
        EXPECT_EQ(context.completions, 1);
        EXPECT_DOUBLE_EQ(from->view()->alpha(), 1);
        EXPECT_FALSE(animator->flyingView()->superview());
        // The test stands in for the framework here, which tells an animator that its transition
        // has ended. That call is what runs the ended block.
        animator->animationEnded(true);
        EXPECT_TRUE(ended);
    }
}

TEST_F(AnimatorTest, ImageViewFlightStartsAtTheFittedImageAndFillsTheDestination) {
    auto container = std::make_shared<ui::View>(base::Rect{0, 0, 400, 800});
    window->addSubview(container);
    auto from = std::make_shared<ui::ViewController>();
    auto to = std::make_shared<ui::ViewController>();
    container->addSubview(from->view());
    from->view()->setFrame(container->bounds());
    // The 200 x 100 photo fitted into this 400 x 400 view is 400 x 200, so the flight starts at a
    // top of 100 + (400 - 200) / 2 = 200.
    auto fromImage = std::make_shared<ui::View>(base::Rect{0, 100, 400, 400});
    from->view()->addSubview(fromImage);
    // This view has the photo's own 2:1 shape, so filling it crops nothing and the flight ends
    // exactly on its frame.
    auto toImage = std::make_shared<ui::View>(base::Rect{10, 20, 200, 100});
    to->view()->addSubview(toImage);
    TestContext context(container, from, to);
    auto animator = std::make_shared<ImageViewTransitionAnimator>(filled(200, 100, Qt::red), fromImage,
                                                                  ui::ContentMode::ScaleAspectFit, toImage,
                                                                  ui::ContentMode::ScaleAspectFill);
    animator->animateTransition(context);
    // Both rectangles are set within animateTransition itself, so they are read before any time
    // passes.
    EXPECT_EQ(animator->sourceRect(), (base::Rect{0, 200, 400, 200}));
    EXPECT_EQ(animator->destinationRect(), (base::Rect{10, 20, 200, 100}));
    // Both image views are made transparent for the flight, so that the moving copy is the one
    // picture seen.
    EXPECT_DOUBLE_EQ(fromImage->alpha(), 0);
    EXPECT_DOUBLE_EQ(toImage->alpha(), 0);
    settle(0.3);
    EXPECT_DOUBLE_EQ(fromImage->alpha(), 1);  // visible again before the copy fades
    // The copy's fade is still to come after the flight, so the context must not be told of the
    // end yet. It is told once, within the next 0.3 s.
    EXPECT_EQ(context.completions, 0);
    settle(0.3);
    EXPECT_EQ(context.completions, 1);
    EXPECT_DOUBLE_EQ(to->view()->alpha(), 1);
}

}  // namespace
