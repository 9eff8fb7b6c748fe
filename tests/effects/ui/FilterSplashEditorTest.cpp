// The editor's roads into the brush screens: tune mode's Brush opens the chooser, whose three choices lead to
// the paint screen, the gradient tool and the flat application; a brushed application changes the saved
// photo only where the mask was painted, Cancel changes nothing; the filter-splash tool from the strip
// becomes the new base image and the recorded adjustments hold the settings that were live first.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "editmodel/core/ParameterConfiguration.h"
#include "editor/ui/ModePickerViewController.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "effects/ui/ZOVEffectPickerViewController.h"
#include "effects/ui/ZOVFilterSplashViewController.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/gl/Context.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "support/HeldStep.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "tools/ui/overlays/FocusViewController.h"
#include "tools/ui/overlays/ZOVGradientViewController.h"

namespace {

using editortest::EditorTest;

class FilterSplashEditorTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        ZOVDevelopFilter::registerFilter();
        editor = present(fileAsset(
            editortest::writeJPEG(file("brush.jpg"), 96, 64, QColor(90, 90, 90), QColor(120, 120, 120))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(0.5);
    }
    // Tune mode with the exposure raised.
    void brightenInTuneMode() {
        auto picker = editor->modePickerViewController();
        picker->delegate()->didPickMode(picker->infoForMode(ModePickerModes::Adjustments));
        settle(0.6);
        picker->delegate()->didPickMode(picker->infoForMode(ModePickerModes::Exposure));
        settle(0.6);
        for (int i = 0; i < 5; ++i) editor->adjustmentSliderMoreAction();
        settle(0.3);
        ASSERT_TRUE(editor->inTuneMode());
    }
    void choose(std::shared_ptr<ui::Button> (ZOVSelectiveFilterViewController::*button)() const) {
        editor->tuneModeSelectiveApplyAction();
        settle(0.5);
        auto chooser = editor->selectiveFilterViewController();
        ASSERT_TRUE(chooser);
        auto target = ((*chooser).*button)();
        window->tap(target->convertPointToView(target->bounds().center(), nullptr));
        settle(0.8);
        EXPECT_FALSE(editor->selectiveFilterViewController());
        if (button == &ZOVSelectiveFilterViewController::brushButton) {
            EXPECT_TRUE(brushReady());
        }
    }
    // The paint screen has its pictures (a worker makes them).
    bool brushReady() {
        return waitFor([&] {
            auto paint = editor->filterSplashPaintViewController();
            return paint && paint->document();
        });
    }
    // Apply's render runs on a worker under the progress HUD: applied once the paint screen has gone.
    bool brushApplied() {
        return waitFor([&] {
            auto paint = editor->filterSplashPaintViewController();
            auto navigation = paint ? paint->navigationController() : nullptr;
            return !editor->filterSplashIsOpen() && !(navigation && navigation->presentingViewController());
        });
    }
    // The photo as a save would write it, at working resolution.
    imaging::Bitmap savedPhoto() {
        imaging::Image output;
        bool done = false;
        editor->produceFilteredImageAtFullResolution(false, {}, [&](imaging::Image image) {
            output = image;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        auto context = editor->filterManager()->ciContext();
        gl::ScopedCurrent current(editor->filterManager()->eaglContext().get());
        auto bitmap =
            context->render(output, output.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        return bitmap.value_or(imaging::Bitmap{});
    }
    // The Focus tool, then its Brush: the paint screen over the panel.
    std::shared_ptr<FocusViewController> openFocusBrush() {
        editor->focusAction();
        // The tool's picture is made on a worker: the panel comes with it.
        if (!waitFor([&] { return editor->currentModeViewController() != nullptr; })) return nullptr;
        settle(1);
        auto panel = std::dynamic_pointer_cast<FocusViewController>(editor->currentModeViewController());
        if (!panel) return nullptr;
        editor->modeViewControllerDidSelectBrushMode(*panel);
        settle(0.8);
        if (!brushReady()) return nullptr;
        return panel;
    }
};

// A worker's render step, held while the test holds: each time one comes it waits until let go.
class SplashGate {
public:
    ~SplashGate() { stop(); }
    FilterSplashDocumentWorker::Gate gate() const {
        return [held = held_, on = on_](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
            if (step == FilterSplashDocumentWorker::Step::Render && *on)
                held->hold(std::move(go));
            else
                go();
        };
    }
    bool holding() const { return held_->holding(); }
    void letGo() { held_->letGo(); }
    void stop() {
        *on_ = false;
        held_->letGo();
    }
    void start() { *on_ = true; }

private:
    std::shared_ptr<testsupport::HeldStep> held_ = std::make_shared<testsupport::HeldStep>();
    std::shared_ptr<std::atomic<bool>> on_ = std::make_shared<std::atomic<bool>>(true);
};

// The filter-splash tool opened on a red and blue photo.
class FilterSplashOpeningTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        editor = present(fileAsset(
            editortest::writeJPEG(file("splash.jpg"), 96, 64, QColor(200, 40, 40), QColor(40, 60, 200))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(0.5);
    }
    // The window's pixel at `point` of `view`.
    QColor shownAt(const ui::View& view, base::Point point) {
        const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        const double scale = shown.width() / window->bounds().width();
        const base::Point at = view.convertPointToView(point, nullptr);
        return shown.pixelColor(int(at.x * scale), int(at.y * scale));
    }
    // The main queue runs a block posted now.
    bool mainQueueAnswers() {
        bool answered = false;
        base::Queue::main().async([&answered] { answered = true; });
        return base::RunLoop::runUntil([&answered] { return answered; }, testsupport::kWaitSeconds);
    }
};

}  // namespace

// Filter Splash opened from the tool strip, an effect picked and a first stroke made, each through the
// window, with the tool's workers held at each step: the main thread makes no GL context and waits for
// nothing, its queue answers, the bar's title names the screen shown and the photo's area shows the photo;
// the first picture drawn after the stroke shows it.
TEST_F(FilterSplashOpeningTest, OpeningPickingAndTheFirstStrokeNeverHoldTheMainThread) {
    // The application makes the window's compositor on a worker as it launches: made here first.
    ASSERT_TRUE(ui::Compositor::main());
    base::mainthread::WaitRecorder waits;
    auto picker = editor->modePickerViewController();
    tapModeCell(*picker, ModePickerModes::FilterSplash);
    std::shared_ptr<ZOVFilterSplashViewController> splash;
    ASSERT_TRUE(waitFor([&] { return (splash = editor->filterSplashViewController()) != nullptr; }));
    SplashGate pictures, frames, fullSize;
    splash->setPictureGate(pictures.gate());
    splash->setPaintingFrameGate(frames.gate());
    splash->setFullSizePictureGate(fullSize.gate());
    ASSERT_TRUE(waitFor([&] {
        return splash->isViewLoaded() && splash->effectPickerVC()->currentEffectPickerPageVC() &&
               !splash->navigationController()->isBeingPresented();
    }));
    settle(0.5);
    auto navigation = splash->navigationController();
    auto bar = navigation->navigationBar();
    const auto titleShown = [&] { return bar->topItem() ? bar->topItem()->title() : std::string(); };
    auto page = splash->effectPickerVC()->currentEffectPickerPageVC();
    // Noir: grey everywhere, the photo's colours where painted.
    const auto& ids = page->effectIDs();
    const auto noir = std::find(ids.begin(), ids.end(), "Noir");
    ASSERT_NE(noir, ids.end());
    const std::string name = splash->effectManager()->displayNameForEffect("Noir").value_or("Noir");

    struct Step {
        const char* name;
        std::function<void()> make;
        SplashGate* held;  // the worker's step the test holds meanwhile
        bool painting;     // the paint screen is the one shown
    };
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    const Step steps[] = {
        {"the pick's pictures", [&] { ASSERT_TRUE(testsupport::tapWhereDrawn(*window, page->previewViews()[noir - ids.begin()])); },
         &pictures, false},
        {"the painting's first picture",
         [&] {
             pictures.letGo();
             ASSERT_TRUE(waitFor([&] { return (paint = splash->filterSplashPaintVC()) && paint->view()->window(); }));
         },
         &frames, true},
        {"the full-size pictures",
         [&] { ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == paint && !navigation->isTransitioning(); })); },
         &fullSize, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.make();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitFor([&] { return step.held->holding(); })) << "the worker's step was not held";
        settle(0.5);
        EXPECT_TRUE(mainQueueAnswers());
        if (!step.painting) {
            EXPECT_EQ(titleShown(), "Choose Splash Effect");
            EXPECT_EQ(navigation->topViewController(), splash);
            continue;
        }
        EXPECT_EQ(titleShown(), name);
        ASSERT_TRUE(paint && paint->view()->window()) << "the paint screen is not shown";
        auto painting = paint->contentView();
        const base::Rect area = painting->bounds();
        // The photo (3 : 2) fills the view's width, centred: every part of its area shows it.
        const ui::Color background = painting->backgroundColor().value_or(ui::Color::black());
        const double photoHeight = area.width() / 1.5;
        for (const double x : {0.1, 0.5, 0.9})
            for (const double y : {-0.35, 0.0, 0.35}) {
                const QColor shown = shownAt(*painting, {area.width() * x, area.midY() + photoHeight * y});
                EXPECT_GT(std::abs(shown.red() - int(background.r * 255)) +
                              std::abs(shown.green() - int(background.g * 255)),
                          40)
                    << "the photo's area is blank at " << x << ", " << y << ": " << shown.red() << " "
                    << shown.green() << " " << shown.blue();
            }
    }
    frames.stop();
    pictures.stop();
    fullSize.stop();
    ASSERT_TRUE(waitFor([&] { return !splash->isLoadingFullResolution() && !paint->contentView()->framesUnderWay(); }));
    settle(0.5);
    auto painting = paint->contentView();
    const base::Rect area = painting->bounds();
    const base::Point left{area.width() * 0.25, area.midY()};
    const QColor before = shownAt(*painting, left);
    EXPECT_LT(before.red() - before.blue(), 30) << "the photo is not shown grey before the stroke";

    // The first stroke: the picture drawn first after it shows it.
    frames.start();
    const std::uint64_t presented = painting->framesPresented();
    const int finger = window->touchDown(painting->convertPointToView({left.x - 20, left.y}, nullptr));
    for (int i = 1; i <= 4; ++i) {
        clock.advance(0.016);
        window->touchMove(finger, painting->convertPointToView({left.x - 20 + 10.0 * i, left.y}, nullptr));
        base::RunLoop::drain();
    }
    window->touchUp(finger);
    ASSERT_TRUE(waitFor([&] { return frames.holding(); })) << "the stroke asked for no picture";
    EXPECT_TRUE(mainQueueAnswers());
    EXPECT_EQ(painting->framesPresented(), presented);
    frames.letGo();
    ASSERT_TRUE(waitFor([&] { return painting->framesPresented() == presented + 1; }));
    const QColor stroked = shownAt(*painting, left);
    EXPECT_GT(stroked.red() - stroked.blue(), 80)
        << "the first picture after the stroke does not show it: " << stroked.red() << " " << stroked.blue();
    frames.stop();

    std::vector<std::string> held;
    for (const auto& wait : waits.waits()) held.push_back(wait.kind + " at " + wait.where);
    EXPECT_TRUE(held.empty()) << waits.summary();
    splash->cancelAction();
    splash.reset();
    paint.reset();
    settle(0.8);
}

// Filter Splash on a red and blue JPEG and on a DNG, opened, Noir picked and Apply pressed, each through
// the window: the bar shows the chooser's title until the push shows the painting screen; the painting
// screen's opening develops nothing on the main thread; while Apply's render and
// then the editor's drawing of the result are held, the photo's area shows the painted picture (grey),
// never the background nor the photo from before; the editor ends with the result.
struct SplashApplyRow {
    const char* name;
    bool raw;
};

// The editor on the row's photo: a red and blue JPEG, or a DNG.
class SplashPhotoTest : public EditorTest, public ::testing::WithParamInterface<SplashApplyRow> {
protected:
    void presentThePhoto() {
        const SplashApplyRow row = GetParam();
        editor = present(fileAsset(
            row.raw ? editortest::writeDNG(file("splash.dng"), 1500, 1000)
                    : editortest::writeJPEG(file("splash.jpg"), 96, 64, QColor(200, 40, 40), QColor(40, 60, 200))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        ASSERT_EQ(editor->isRawMode(), row.raw);
    }
};

class FilterSplashApplyTest : public SplashPhotoTest {
protected:
    // The window's pixels at points of the photo's middle, `area` in window points.
    std::vector<QColor> shownIn(const base::Rect& area) {
        const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        const double scale = shown.width() / window->bounds().width();
        std::vector<QColor> colours;
        for (const double x : {-0.15, 0.0, 0.15})
            for (const double y : {-0.1, 0.1})
                colours.push_back(shown.pixelColor(int((area.midX() + area.width() * x) * scale),
                                                   int((area.midY() + area.width() * y) * scale)));
        return colours;
    }
    // The window's pixels where `bar` shows its title (its middle half).
    QImage barShown(const ui::View& bar) {
        const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        const double scale = shown.width() / window->bounds().width();
        const base::Rect at = bar.convertRectToView(bar.bounds(), nullptr);
        return shown.copy(QRect(int((at.minX() + at.width() / 4) * scale), int(at.minY() * scale),
                                int(at.width() / 2 * scale), int(at.height() * scale)));
    }
    // The part of the pixels that differ clearly (text edges drawn again may differ a little).
    static double titlePixelsChanged(const QImage& a, const QImage& b) {
        if (a.size() != b.size() || a.isNull()) return 1;
        int changed = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 120)
                    ++changed;
            }
        return double(changed) / (a.width() * a.height());
    }
    // Every point shows the photo grey (Noir, nothing painted): not the background, not the colours before.
    ::testing::AssertionResult showsTheGreyPicture(const base::Rect& area, ui::Color background) {
        for (const QColor& shown : shownIn(area)) {
            const int fromBackground = std::abs(shown.red() - int(background.r * 255)) +
                                       std::abs(shown.green() - int(background.g * 255)) +
                                       std::abs(shown.blue() - int(background.b * 255));
            if (fromBackground < 40)
                return ::testing::AssertionFailure() << "blank: " << shown.name().toStdString();
            if (std::abs(shown.red() - shown.blue()) > 30)
                return ::testing::AssertionFailure() << "the photo before: " << shown.name().toStdString();
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_P(FilterSplashApplyTest, ThePhotoAreaShowsThePaintedPictureUntilTheResultIsDrawn) {
    ASSERT_TRUE(ui::Compositor::main());
    presentThePhoto();
    ASSERT_FALSE(HasFatalFailure());
    settle(0.5);
    auto manager = editor->filterManager();

    tapModeCell(*editor->modePickerViewController(), ModePickerModes::FilterSplash);
    std::shared_ptr<ZOVFilterSplashViewController> splash;
    ASSERT_TRUE(waitFor([&] { return (splash = editor->filterSplashViewController()) != nullptr; }));
    ASSERT_TRUE(waitFor([&] {
        return splash->isViewLoaded() && splash->effectPickerVC()->currentEffectPickerPageVC() &&
               !splash->navigationController()->isBeingPresented();
    }));
    settle(0.5);
    auto page = splash->effectPickerVC()->currentEffectPickerPageVC();
    const auto& ids = page->effectIDs();
    const auto noir = std::find(ids.begin(), ids.end(), "Noir");
    ASSERT_NE(noir, ids.end());
    auto navigation = splash->navigationController();
    auto bar = navigation->navigationBar();
    // The pick's pictures held: the push starts once they are let go.
    SplashGate pictures;
    splash->setPictureGate(pictures.gate());
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, page->previewViews()[noir - ids.begin()]));
    // From the pick on: the push, the painting screen's appearance and its full-size pictures.
    const std::size_t developedOnMain = manager->rawDevelopsOn(std::this_thread::get_id());
    ASSERT_TRUE(waitFor([&] { return pictures.holding(); }));
    settle(0.3);
    const QImage chooserBar = barShown(*bar);
    pictures.stop();
    // The push's first frames, before its flight has begun (the clock stands): the chooser is what shows,
    // and so is its bar.
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return navigation->isTransitioning(); }, testsupport::kWaitSeconds));
    ASSERT_TRUE((paint = splash->filterSplashPaintVC()) && paint->isViewLoaded());
    const auto notInSight = [&] {
        const auto shown = paint->view();
        const base::Rect at = shown->superview() ? shown->superview()->convertRectToView(shown->presentationFrame(), nullptr)
                                                 : base::Rect();
        return shown->presentationAlpha() == 0 || !shown->superview() || at.minX() >= window->bounds().maxX();
    };
    ASSERT_TRUE(notInSight()) << "the painting screen already shows: alpha " << paint->view()->presentationAlpha()
                              << ", x " << paint->view()->presentationFrame().minX();
    EXPECT_LT(titlePixelsChanged(barShown(*bar), chooserBar), 0.01) << "the bar changed before the screen did";
    ASSERT_TRUE(waitFor([&] {
        return (paint = splash->filterSplashPaintVC()) && navigation->topViewController() == paint &&
               !navigation->isTransitioning() && !splash->isLoadingFullResolution() &&
               !paint->contentView()->framesUnderWay();
    }));
    settle(0.5);
    EXPECT_GT(titlePixelsChanged(barShown(*bar), chooserBar), 0.01) << "the bar still shows the chooser's";
    EXPECT_EQ(bar->topItem()->title(),
              splash->effectManager()->displayNameForEffect("Noir").value_or("Noir"));
    EXPECT_EQ(manager->rawDevelopsOn(std::this_thread::get_id()), developedOnMain)
        << "the painting screen developed the photo on the main thread";

    auto painting = paint->contentView();
    const base::Rect area = painting->convertRectToView(painting->bounds(), nullptr);
    const ui::Color background = painting->backgroundColor().value_or(ui::Color::black());
    ASSERT_TRUE(showsTheGreyPicture(area, background)) << "before Apply";

    SplashGate applying;
    splash->setApplyGate(applying.gate());
    testsupport::HeldStep drawing;
    auto imageView = editor->glkFilteredImageView();
    imageView->setBackgroundRenderGate([&drawing](std::function<void()> proceed) { drawing.hold(std::move(proceed)); });
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, paint->navigationItem()->rightBarButtonItem()->view()));
    ASSERT_TRUE(waitFor([&] { return applying.holding(); })) << "Apply's render was not held";
    settle(0.3);
    EXPECT_TRUE(showsTheGreyPicture(area, background)) << "under Apply's HUD";

    applying.letGo();
    ASSERT_TRUE(waitFor([&] { return drawing.holding(); })) << "the editor's drawing of the result was not held";
    settle(0.5);
    EXPECT_TRUE(showsTheGreyPicture(area, background)) << "before the editor has drawn the result";

    imageView->setBackgroundRenderGate(nullptr);
    drawing.letGo();
    ASSERT_TRUE(waitFor([&] { return !editor->filterSplashViewController() && !editor->presentedViewController(); }));
    settle(0.5);
    const base::Rect photo = imageView->convertRectToView(imageView->bounds(), nullptr);
    EXPECT_TRUE(showsTheGreyPicture(photo, imageView->backgroundColor().value_or(ui::Color::black())))
        << "the editor's result";
    EXPECT_EQ(editor->undoManager().undoActionName(), "Filter Splash");
    applying.stop();
}

INSTANTIATE_TEST_SUITE_P(Photos, FilterSplashApplyTest,
                         ::testing::Values(SplashApplyRow{"JPEG", false}, SplashApplyRow{"DNG", true}),
                         [](const ::testing::TestParamInfo<SplashApplyRow>& info) { return info.param.name; });

// Filter Splash opened from the tool strip on a JPEG and on a DNG, through the window, until its chooser
// shows every preview, then an effect picked until the painting screen is shown: no effect graph is
// built and no RAW developed on the main thread (the first graph of a filter loads and checks its kernel).
class FilterSplashChooserTest : public SplashPhotoTest {};

TEST_P(FilterSplashChooserTest, ItsPreviewsAndThePickBuildNoGraphAndDevelopNothingOnTheMainThread) {
    ASSERT_TRUE(ui::Compositor::main());
    presentThePhoto();
    ASSERT_FALSE(HasFatalFailure());
    auto manager = editor->filterManager();
    ASSERT_TRUE(waitFor([&] {
        return !editor->glkFilteredImageView()->backgroundFilterRunning() &&
               (!manager->isRawMode() || manager->hasRawDevelop(manager->rawDevelopForChain()));
    }));
    settle(0.5);
    const auto main = std::this_thread::get_id();
    const std::size_t developedOnMain = manager->rawDevelopsOn(main);

    tapModeCell(*editor->modePickerViewController(), ModePickerModes::FilterSplash);
    std::shared_ptr<ZOVFilterSplashViewController> splash;
    ASSERT_TRUE(waitFor([&] { return (splash = editor->filterSplashViewController()) != nullptr; }));
    std::shared_ptr<ZOVEffectPickerPageViewController> page;
    ASSERT_TRUE(waitFor([&] {
        window->layoutIfNeeded();
        page = splash->isViewLoaded() ? splash->effectPickerVC()->currentEffectPickerPageVC() : nullptr;
        return page && !splash->navigationController()->isBeingPresented() && !page->previewViews().empty() &&
               !page->isDrawingPreviews() &&
               std::none_of(page->previewViews().begin(), page->previewViews().end(),
                            [](const auto& preview) { return preview->image().isNull(); });
    })) << "the previews were not shown";
    EXPECT_EQ(splash->effectManager()->graphsBuiltOn(main), 0u) << "effect graphs built on the main thread";
    EXPECT_EQ(manager->rawDevelopsOn(main), developedOnMain) << "the chooser developed the photo on the main thread";

    const auto& ids = page->effectIDs();
    const auto noir = std::find(ids.begin(), ids.end(), "Noir");
    ASSERT_NE(noir, ids.end());
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, page->previewViews()[noir - ids.begin()]));
    auto navigation = splash->navigationController();
    ASSERT_TRUE(waitFor([&] {
        auto paint = splash->filterSplashPaintVC();
        return paint && navigation->topViewController() == paint && !navigation->isTransitioning();
    })) << "the painting screen was not shown: pick under way " << splash->isPickUnderWay() << ", painting screen "
        << bool(splash->filterSplashPaintVC()) << ", transitioning " << navigation->isTransitioning();
    EXPECT_EQ(manager->rawDevelopsOn(main), developedOnMain) << "the pick developed the photo on the main thread";
    splash->cancelAction();
    ASSERT_TRUE(waitFor([&] { return !editor->filterSplashViewController() && !editor->presentedViewController(); }));
}

INSTANTIATE_TEST_SUITE_P(Photos, FilterSplashChooserTest,
                         ::testing::Values(SplashApplyRow{"JPEG", false}, SplashApplyRow{"DNG", true}),
                         [](const ::testing::TestParamInfo<SplashApplyRow>& info) { return info.param.name; });

// The chooser in a window resized to each size: every cell's name band lies beside its picture, never
// over it, and the picture is drawn there (the window's pixels) at a size that can be seen.
TEST_F(FilterSplashOpeningTest, TheChoosersNamesNeverLieOverTheirPicturesAtEveryWindowSize) {
    ASSERT_TRUE(ui::Compositor::main());
    tapModeCell(*editor->modePickerViewController(), ModePickerModes::FilterSplash);
    std::shared_ptr<ZOVFilterSplashViewController> splash;
    ASSERT_TRUE(waitFor([&] { return (splash = editor->filterSplashViewController()) != nullptr; }));
    ASSERT_TRUE(waitFor([&] {
        return splash->isViewLoaded() && splash->effectPickerVC()->currentEffectPickerPageVC() &&
               !splash->navigationController()->isBeingPresented();
    }));
    const ui::Color background = ZOVUISkin::sharedSkin().backgroundColor();
    for (const base::Size size : {testsupport::kLandscapeWindow, testsupport::kLargeWindow,
                                  testsupport::kNarrowWindow, testsupport::kPortraitWindow}) {
        SCOPED_TRACE(testsupport::sizeName(size));
        auto page = splash->effectPickerVC()->currentEffectPickerPageVC();
        ASSERT_TRUE(page);
        const std::size_t drawn = page->drawCount();
        ui::resizeFromDesktop(*window, size);
        // The previews drawn again for the cells of this size.
        ASSERT_TRUE(waitFor([&] {
            window->layoutIfNeeded();
            return page->drawCount() > drawn && !page->isDrawingPreviews() &&
                   std::none_of(page->previewViews().begin(), page->previewViews().end(),
                                [](const auto& preview) { return preview->image().isNull(); });
        })) << "the previews were not drawn again";
        settle(0.3);
        const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        const double scale = shown.width() / window->bounds().width();
        for (std::size_t i = 0; i < page->previewViews().size(); ++i) {
            SCOPED_TRACE("cell " + std::to_string(i));
            const auto& preview = page->previewViews()[i];
            const auto& label = page->effectLabels()[i];
            ASSERT_FALSE(preview->image().isNull());
            // Where the cell draws its picture.
            const base::Rect picture = preview->convertRectToView(
                ui::contentRect(preview->contentMode(), preview->image().size(), preview->bounds()), nullptr);
            const base::Rect name = label->convertRectToView(label->bounds(), nullptr);
            const base::Rect overlap = picture.intersection(name);
            EXPECT_TRUE(overlap.isEmpty() || overlap.width() * overlap.height() < 0.5)
                << "the name lies over the picture: " << overlap.width() << " x " << overlap.height();
            EXPECT_GE(std::min(picture.width(), picture.height()), 40) << "the picture is too small to see";
            for (const double x : {0.2, 0.5, 0.8})
                for (const double y : {0.2, 0.5, 0.8}) {
                    const QColor at = shown.pixelColor(int((picture.minX() + picture.width() * x) * scale),
                                                       int((picture.minY() + picture.height() * y) * scale));
                    EXPECT_GT(std::abs(at.red() - int(background.r * 255)) + std::abs(at.green() - int(background.g * 255)) +
                                  std::abs(at.blue() - int(background.b * 255)),
                              40)
                        << "no picture drawn at " << x << ", " << y;
                }
        }
    }
    splash->cancelAction();
    ASSERT_TRUE(waitFor([&] { return !editor->filterSplashViewController() && !editor->presentedViewController(); }));
}

TEST_F(FilterSplashEditorTest, TheChoosersThreeRoads) {
    // Brush: the paint screen over the editor; its Cancel returns to tune mode with the adjustments kept.
    brightenInTuneMode();
    choose(&ZOVSelectiveFilterViewController::brushButton);
    auto paint = editor->filterSplashPaintViewController();
    ASSERT_TRUE(paint);
    EXPECT_TRUE(paint->navigationController() && paint->navigationController()->presentingViewController());
    EXPECT_EQ(paint->title(), "Adjustments Brush");
    EXPECT_TRUE(editor->filterSplashIsOpen());
    editortest::writeSnapshot(window->render(), "../effects/adjustments-brush");
    editor->filterSplashCancelAction();
    settle(0.8);
    EXPECT_FALSE(editor->filterSplashIsOpen());
    EXPECT_TRUE(editor->inTuneMode());
    EXPECT_GT(editor->config()->parameterConfigurationNamed("Tune.Exposure")->value().doubleValue(), 0);

    // Gradient: the gradient tool opens.
    choose(&ZOVSelectiveFilterViewController::gradientButton);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZOVGradientViewController>(editor->currentModeViewController()));
    if (auto panel = editor->currentModeViewController())
        editor->shouldDismissModeViewController(*panel, false);
    settle(0.8);

    // Whole photo: the adjustments are rendered into the photo and tune mode ends.
    if (!editor->inTuneMode()) brightenInTuneMode();
    choose(&ZOVSelectiveFilterViewController::flatButton);
    // Rendered on a worker under the progress HUD: done once tune mode has ended and the HUD gone.
    ASSERT_TRUE(
        waitFor([&] { return !editor->inTuneMode() && !ui::ProgressHUD::HUDForView(editor->view()); }));
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    EXPECT_TRUE(editor->baseImageChanged());
}

TEST_F(FilterSplashEditorTest, BrushedAdjustmentsShowInTheSavedPhotoOnlyWherePainted) {
    const imaging::Bitmap before = savedPhoto();
    ASSERT_FALSE(before.isNull());
    brightenInTuneMode();
    choose(&ZOVSelectiveFilterViewController::brushButton);
    auto paint = editor->filterSplashPaintViewController();
    ASSERT_TRUE(paint);
    // A disc in the middle painted in.
    auto panel = std::make_shared<MaskOperationViewController>();
    paint->maskOperationControllerDidSelectOperation(*panel, MaskOperation::kGradientCircular);
    settle(0.8);
    editor->filterSplashApplyAction();
    ASSERT_TRUE(brushApplied());
    EXPECT_FALSE(editor->filterSplashIsOpen());
    EXPECT_FALSE(editor->inTuneMode());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Adjustments Brush");
    const imaging::Bitmap after = savedPhoto();
    ASSERT_EQ(after.width, before.width);
    const int cx = after.width / 2, cy = after.height / 2;
    EXPECT_GT(after.pixel(cx, cy)[0], before.pixel(cx, cy)[0] + 0.04f);
    EXPECT_NEAR(after.pixel(1, 1)[0], before.pixel(1, 1)[0], 0.03f);
    // The recorded adjustments replay the tune values through the painted mask.
    ASSERT_GE(editor->imageAdjustments().count(), 1u);
}

TEST_F(FilterSplashEditorTest, TheFilterSplashToolBecomesTheBaseImageAndRecordsTheLiveSettingsFirst) {
    // A live adjustment, then the tool from the strip.
    editor->config()
        ->parameterConfigurationNamed("Tune.Exposure")
        ->setValue(ParameterValue(base::Value(0.3)));
    editor->enterFilterSplashMode();
    settle(0.8);
    auto tool = editor->filterSplashViewController();
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->navigationController() && tool->navigationController()->presentingViewController());
    tool->effectPickerDidPickEffect(*tool->effectPickerVC(), "Brighten");
    ASSERT_TRUE(waitFor([&] { return !tool->isPickUnderWay() && tool->filterSplashPaintVC(); }));
    waitFor([&] { return !tool->isLoadingFullResolution(); });
    settle(0.8);
    auto panel = std::make_shared<MaskOperationViewController>();
    tool->filterSplashPaintVC()->maskOperationControllerDidSelectOperation(*panel, MaskOperation::kFill);
    settle(0.8);
    const std::size_t stepsBefore = editor->imageAdjustments().count();
    tool->applyAction();
    ASSERT_TRUE(waitFor([&] { return !editor->filterSplashViewController(); })) << "Apply did not answer";
    settle(1.5);
    EXPECT_TRUE(editor->baseImageChanged());
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Filter Splash");
    // Two steps: the live exposure, then the splash with its effect and mask.
    ASSERT_EQ(editor->imageAdjustments().count(), stepsBefore + 2);
    EXPECT_EQ(editor->currentPhoto().extent().size, (base::Size{96, 64}));
}

// The Focus panel's Brush: the paint screen over the panel; Cancel returns to the panel, Apply renders the
// painted focus into the photo and closes the panel.
TEST_F(FilterSplashEditorTest, TheFocusPanelsBrushOpensThePaintScreen) {
    auto panel = openFocusBrush();
    ASSERT_TRUE(panel);
    auto paint = editor->filterSplashPaintViewController();
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->title(), "Focus Brush");
    editor->filterSplashCancelAction();
    settle(0.8);
    EXPECT_EQ(editor->currentModeViewController(), panel);
    EXPECT_FALSE(editor->baseImageChanged());

    editor->modeViewControllerDidSelectBrushMode(*panel);
    settle(0.8);
    ASSERT_TRUE(editor->filterSplashIsOpen());
    ASSERT_TRUE(brushReady());
    editor->filterSplashApplyAction();
    ASSERT_TRUE(brushApplied());
    EXPECT_FALSE(editor->filterSplashIsOpen());
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_TRUE(editor->baseImageChanged());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Focus Brush");
    EXPECT_EQ(editor->currentPhoto().extent().size, (base::Size{96, 64}));
}

// The Focus brush's Apply with live adjustments records them as a step of their own, baked before the focus
// is painted over the result; with none live it records the focus alone. Undo takes back the whole Apply.
TEST_F(FilterSplashEditorTest, TheFocusBrushRecordsTheLiveAdjustmentsAsTheirOwnStepFirst) {
    struct Case {
        const char* name;
        double exposure;
        std::size_t steps;
    };
    const Case cases[] = {{"nothing live", 0, 1}, {"exposure live", 0.6, 2}};
    auto valueIn = [](const FilterSettings& step, const char* path) {
        FilterConfigurationSet document;
        document.applySettings(step);
        return document.parameterConfigurationNamed(path)->value().doubleValue();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(ParameterValue(base::Value(c.exposure)));
        const std::size_t stepsBefore = editor->imageAdjustments().count();
        const FilterSettings settingsBefore = editor->config()->filterSettings();
        ASSERT_TRUE(openFocusBrush());
        ASSERT_TRUE(editor->filterSplashIsOpen());
        editor->filterSplashApplyAction();
        ASSERT_TRUE(brushApplied());
        ASSERT_FALSE(editor->filterSplashIsOpen());
        EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
        const auto& steps = editor->imageAdjustments();
        ASSERT_EQ(steps.count(), stepsBefore + c.steps);
        const FilterSettings& focusStep = steps.filterSettingsAtIndex(steps.count() - 1);
        EXPECT_EQ(valueIn(focusStep, "Focus.Mode"), 4);
        EXPECT_EQ(valueIn(focusStep, "Tune.Exposure"), 0) << "the focus step draws over the baked photo";
        if (c.steps == 2) {
            const FilterSettings& liveStep = steps.filterSettingsAtIndex(steps.count() - 2);
            EXPECT_NEAR(valueIn(liveStep, "Tune.Exposure"), c.exposure, 1e-6);
            EXPECT_NE(valueIn(liveStep, "Focus.Mode"), 4);
        }
        ASSERT_EQ(editor->undoManager().undoActionName(), "Focus Brush");
        editor->undoAction();
        settle(0.5);
        // The step's base image is read back on a worker.
        ASSERT_TRUE(waitFor([&] { return !ZOVEditUndoHistory::forEditor(*editor).restoring(); }));
        EXPECT_EQ(editor->imageAdjustments().count(), stepsBefore);
        EXPECT_EQ(editor->config()->filterSettings(), settingsBefore);
    }
}

// Leaving for the top mode closes a screen that is open over the editor (once), then the mode under it.
TEST_F(FilterSplashEditorTest, ReturningToTheTopClosesTheSplashAndTheBrush) {
    editor->enterFilterSplashMode();
    settle(0.8);
    ASSERT_TRUE(editor->filterSplashViewController());
    bool done = false;
    editor->returnToTopModeAndApplyChanges(false, [&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }, 10));
    EXPECT_FALSE(editor->filterSplashIsOpen());

    brightenInTuneMode();
    choose(&ZOVSelectiveFilterViewController::brushButton);
    ASSERT_TRUE(editor->filterSplashIsOpen());
    done = false;
    editor->returnToTopModeAndApplyChanges(true, [&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }, 10));
    EXPECT_FALSE(editor->filterSplashIsOpen());
    EXPECT_FALSE(editor->inTuneMode());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Adjustments Brush");
}

// The brush's paint screen has Cancel and no Back: Escape and Command-[ are its Cancel, from tune mode's
// brush and from a panel's, and leave the screen beneath as the Cancel button does.
TEST_F(FilterSplashEditorTest, EscapeAndCommandBracketCancelTheBrushScreen) {
    struct Key {
        const char* name;
        std::string input;
        unsigned modifiers;
    };
    const Key keys[] = {{"Escape", ui::KeyInput::Escape, ui::KeyModifier::None},
                        {"Command-[", "[", ui::KeyModifier::Command}};
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        brightenInTuneMode();
        choose(&ZOVSelectiveFilterViewController::brushButton);
        ASSERT_TRUE(editor->filterSplashIsOpen());
        EXPECT_TRUE(window->handleKey(key.input, key.modifiers));
        ASSERT_TRUE(waitFor([&] { return !editor->filterSplashIsOpen(); }));
        EXPECT_TRUE(editor->inTuneMode());
        EXPECT_FALSE(editor->baseImageChanged());
        EXPECT_GT(editor->config()->parameterConfigurationNamed("Tune.Exposure")->value().doubleValue(), 0);
        editor->tuneModeCancelAction();
        settle(0.8);
        ASSERT_FALSE(editor->inTuneMode());

        auto panel = openFocusBrush();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(window->handleKey(key.input, key.modifiers));
        ASSERT_TRUE(waitFor([&] { return !editor->filterSplashIsOpen(); }));
        EXPECT_EQ(editor->currentModeViewController(), panel);
        EXPECT_FALSE(editor->baseImageChanged());
        editor->shouldDismissModeViewController(*panel, false);
        settle(0.8);
    }
}

// Zoomed in on a corner, the tune brush still paints on the whole photo: its base shows both halves.
TEST_F(FilterSplashEditorTest, TheAdjustmentsBrushZoomedInPaintsOnTheWholePhoto) {
    brightenInTuneMode();
    auto view = editor->glkFilteredImageView();
    view->animateToZoomScale(3, view->maxPanOffsetForZoomScale(3));
    settle(1.5);
    ASSERT_EQ(view->zoomScale(), 3);
    choose(&ZOVSelectiveFilterViewController::brushButton);
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    // The paint screen is up at once; its pictures come once they are rendered.
    ASSERT_TRUE(waitFor([&] { return (paint = editor->filterSplashPaintViewController()) && paint->document(); }));
    EXPECT_EQ(paint->title(), "Adjustments Brush");
    const imaging::Image& base = paint->document()->baseImageCIImage();
    EXPECT_NEAR(base.extent().width() / base.extent().height(), 96.0 / 64.0, 0.01);
    // Grey 90 on the left half, 120 on the right, each where it is in the photo.
    auto context = editor->filterManager()->ciContext();
    gl::ScopedCurrent current(editor->filterManager()->eaglContext().get());
    auto level = [&](double fx, double fy) {
        const base::Rect e = base.extent();
        auto pixel = context->render(base, {std::floor(e.minX() + fx * e.width()), std::floor(e.minY() + fy * e.height()), 1, 1},
                                     imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        return pixel ? int(pixel->row(0)[0]) : -1;
    };
    for (double y : {0.1, 0.5, 0.9}) {
        EXPECT_NEAR(level(0.05, y), 90, 6) << y;
        EXPECT_NEAR(level(0.45, y), 90, 6) << y;
        EXPECT_NEAR(level(0.55, y), 120, 6) << y;
        EXPECT_NEAR(level(0.95, y), 120, 6) << y;
    }
    editor->filterSplashCancelAction();
    settle(0.8);
    EXPECT_TRUE(editor->inTuneMode());
}

// The chooser slides up over the editor; a tap while it moves picks the effect whose cell is under the
// finger on screen at that moment.
TEST_F(FilterSplashEditorTest, ATapWhileTheChooserSlidesInPicksTheEffectUnderTheFinger) {
    editor->enterFilterSplashMode();
    ASSERT_TRUE(waitFor([&] {
        auto splash = editor->filterSplashViewController();
        return splash && splash->navigationController() && splash->isViewLoaded() &&
               splash->effectPickerVC()->currentEffectPickerPageVC();
    }));
    auto splash = editor->filterSplashViewController();
    auto sliding = splash->navigationController()->view();
    // Once it is some way up (by where it is drawn).
    ASSERT_TRUE(waitFor([&] {
        const double offset = sliding->presentationFrame().minY() - sliding->frame().minY();
        return offset < window->bounds().height() * 0.66;
    }, 2));
    ASSERT_TRUE(splash->navigationController()->isBeingPresented());
    const double offset = sliding->presentationFrame().minY() - sliding->frame().minY();
    ASSERT_GT(offset, 60) << "the chooser is no longer sliding";
    // Laid out as a frame of the application lays it out.
    window->layoutIfNeeded();
    auto page = splash->effectPickerVC()->currentEffectPickerPageVC();
    ASSERT_GE(page->previewViews().size(), 9u);
    // The centre of the top middle cell where it is on screen now: the point is off that cell once the
    // chooser has landed.
    const auto& cell = page->previewViews()[1];
    const base::Rect landed = cell->convertRectToView(cell->bounds(), nullptr);
    const base::Point onScreen{landed.midX(), landed.midY() + offset};
    ASSERT_FALSE(landed.contains(onScreen));
    window->tap(onScreen);
    ASSERT_TRUE(waitFor([&] { return !splash->pickedEffectId().empty(); }, 2));
    EXPECT_EQ(splash->pickedEffectId(), page->effectIDs()[1]);
    settle(1.5);
    auto paint = splash->filterSplashPaintVC();
    ASSERT_TRUE(paint);
    EXPECT_EQ(splash->navigationController()->topViewController(), paint);
    EXPECT_EQ(paint->title(),
              splash->effectManager()->displayNameForEffect(page->effectIDs()[1]).value_or(page->effectIDs()[1]));
}

// On the brush's paint screen Command-Z and Shift-Command-Z are its own Undo and Redo (the editor's
// history beneath is untouched); with the button dimmed the key does nothing.
TEST_F(FilterSplashEditorTest, CommandZOnTheBrushScreenUndoesAndRedoesItsMaskNotTheEditor) {
    brightenInTuneMode();
    choose(&ZOVSelectiveFilterViewController::brushButton);
    auto paint = editor->filterSplashPaintViewController();
    ASSERT_TRUE(paint && paint->document());
    auto panel = std::make_shared<MaskOperationViewController>();
    paint->maskOperationControllerDidSelectOperation(*panel, MaskOperation::kFill);
    ASSERT_TRUE(waitFor([&] { return !paint->contentView()->historyPending(); }));
    settle(0.6);
    const auto& history = paint->document()->undoManager();
    ASSERT_EQ(history.undoStack().size(), 1u);
    using ui::KeyModifier::Command;
    using ui::KeyModifier::Shift;
    struct Press {
        const char* name;
        unsigned modifiers;
        std::size_t undoSteps, redoSteps;
    };
    const Press presses[] = {{"Shift-Command-Z, nothing to redo", Command | Shift, 1, 0},
                             {"Command-Z", Command, 0, 1},
                             {"Command-Z, nothing to undo", Command, 0, 1},
                             {"Shift-Command-Z", Command | Shift, 1, 0}};
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        window->handleKey("z", press.modifiers);
        settle(0.1);
        ASSERT_TRUE(waitFor([&] { return !paint->contentView()->historyPending(); }));
        settle(0.6);
        EXPECT_EQ(history.undoStack().size(), press.undoSteps);
        EXPECT_EQ(history.redoStack().size(), press.redoSteps);
        EXPECT_TRUE(editor->filterSplashIsOpen());
        EXPECT_TRUE(editor->inTuneMode());
        EXPECT_GT(editor->config()->parameterConfigurationNamed("Tune.Exposure")->value().doubleValue(), 0);
    }
}
