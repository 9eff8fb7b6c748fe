// The editor's layout on phone and pad in both orientations (a table of frames), the bars' look, the
// side menu's size, full-screen viewing in and out (a tap, once it cannot be a double tap), the double
// tap's zoom, and the rendered screens.
#include <QWidget>
#include <cmath>

#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/ui/ModePickerViewController.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/GestureRecognizers.h"
#include "support/GLFinishRecorder.h"
#include "support/HeldStep.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "tools/ui/ZOVSlider.h"

namespace {

using editortest::EditorTest;

struct LayoutCase {
    const char* name;
    ui::UserInterfaceIdiom idiom;
    base::Size size;
    bool compact;  // phone in landscape: the bars lie over the image
};

constexpr double kNav = ZOVEditViewController::kNavigationBarHeight;
constexpr double kBar = ZOVEditViewController::kBottomBarHeight;
constexpr double kPicker = ModePickerViewController::kViewHeight;

TEST_F(EditorTest, TheImageAreaLiesBetweenTheBarsOnPhoneAndPadInBothOrientations) {
    const LayoutCase cases[] = {
        {"phone portrait", ui::UserInterfaceIdiom::Phone, {390, 844}, false},
        {"phone landscape", ui::UserInterfaceIdiom::Phone, {844, 390}, true},
        {"pad portrait", ui::UserInterfaceIdiom::Pad, {820, 1180}, false},
        {"pad landscape", ui::UserInterfaceIdiom::Pad, {1180, 820}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        configure(test.idiom);
        auto editor = present(fileAsset(editortest::writeJPEG(file("layout.jpg"))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        window->transitionToSize(test.size);
        settle(0.5);
        const double w = test.size.width, h = test.size.height;
        EXPECT_EQ(editor->view()->frame(), (base::Rect{0, 0, w, h}));
        EXPECT_EQ(editor->navigationBar()->frame(), (base::Rect{0, 0, w, kNav}));
        EXPECT_EQ(editor->modePickerViewController()->view()->frame(),
                  (base::Rect{0, h - kPicker, w, kPicker}));
        EXPECT_EQ(editor->bottomBarView()->frame(), (base::Rect{0, h - kPicker - kBar, w, kBar}));
        const base::Rect image = test.compact ? base::Rect{0, 0, w, h - kPicker}
                                              : base::Rect{0, kNav, w, h - kNav - kPicker - kBar};
        EXPECT_EQ(editor->imageViewFrameForCurrentState(), image);
        base::Rect scroll = image;
        scroll.size.width += ZOVEditViewController::kScrollViewGap;
        EXPECT_EQ(editor->scrollView()->frame(), scroll);
        EXPECT_EQ(editor->glkFilteredImageView()->frame().size, image.size);
        // The bars' look: clear and shadowed over the image in the compact class, solid otherwise.
        EXPECT_EQ(editor->prefersStatusBarHidden(), test.compact);
        EXPECT_EQ(editor->navigationBar()->transparent(), test.compact);
        EXPECT_EQ(editor->bottomBarView()->backgroundColor(),
                  test.compact ? ui::Color::clear() : ui::Color::black());
        EXPECT_DOUBLE_EQ(editor->bottomBarView()->layer().shadowOpacity(), test.compact ? 1.0 : 0.0);
        EXPECT_EQ(editor->rawModeLabel()->isHidden(), test.compact);
        // The side menu keeps its width and the screen's height.
        EXPECT_EQ(container->menuViewSize(), (base::Size{ZOVEditMasterViewController::kMenuWidth, h}));
        editortest::writeSnapshot(window->render(),
                                  std::string("layout-") +
                                      (test.idiom == ui::UserInterfaceIdiom::Pad ? "pad" : "phone") +
                                      (test.size.width > test.size.height ? "-landscape" : "-portrait"));
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

TEST_F(EditorTest, ATransparentBarPassesTouchesOnItsEmptyAreaButNotOnItsButtons) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("bar.jpg"))));
    auto bar = editor->navigationBar();
    const base::Point middle{bar->bounds().size.width / 2, kNav / 2};
    EXPECT_EQ(bar->hitTest(middle, nullptr), bar);
    bar->setTransparent(true);
    EXPECT_EQ(bar->hitTest(middle, nullptr), nullptr);
    bar->setTransparent(false);
    EXPECT_EQ(bar->hitTest(middle, nullptr), bar);
}

TEST_F(EditorTest, ATapSwitchesToFullScreenAndBackAndATapDuringTheSwitchIsIgnored) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("fullscreen.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(0.5);
    const base::Rect bounds = editor->view()->bounds();
    const base::Rect before = editor->imageViewFrameForCurrentState();
    auto image = editor->glkFilteredImageView();

    // The tap may still be the first of a double tap (a zoom): the switch waits until it cannot be.
    const double tapped = clock.now();
    tapCenterOf(*image);
    runClockUntil(tapped + ui::TapGestureRecognizer::kMaximumTapInterval - 0.01);
    EXPECT_FALSE(editor->switchingViewMode());
    EXPECT_FALSE(editor->fullScreenViewModeActive());
    ASSERT_TRUE(waitFor([&] { return editor->switchingViewMode(); }, 1));
    editor->toggleFullScreenViewMode();  // ignored while the switch runs
    settle(0.6);
    EXPECT_TRUE(editor->fullScreenViewModeActive());
    EXPECT_FALSE(editor->switchingViewMode());
    EXPECT_FALSE(editor->modesPanelShown());
    EXPECT_TRUE(editor->navigationBar()->isHidden());
    EXPECT_TRUE(editor->bottomBarView()->isHidden());
    EXPECT_TRUE(editor->modePickerViewController()->view()->isHidden());
    EXPECT_TRUE(editor->prefersStatusBarHidden());
    EXPECT_EQ(editor->imageViewFrameForCurrentState(), bounds);
    EXPECT_EQ(editor->glkFilteredImageView()->frame().size, bounds.size);
    EXPECT_EQ(editor->imageViewForLayoutAnimation(), nullptr);
    EXPECT_DOUBLE_EQ(editor->histogramView()->alpha(), 0);

    tapCenterOf(*image);
    ASSERT_TRUE(waitFor([&] { return !editor->fullScreenViewModeActive() && !editor->switchingViewMode(); }, 2));
    EXPECT_TRUE(editor->modesPanelShown());
    EXPECT_FALSE(editor->navigationBar()->isHidden());
    EXPECT_FALSE(editor->bottomBarView()->isHidden());
    EXPECT_FALSE(editor->modePickerViewController()->view()->isHidden());
    EXPECT_EQ(editor->imageViewFrameForCurrentState(), before);
    EXPECT_EQ(editor->navigationBar()->frame().origin.y, 0);
    EXPECT_EQ(editor->bottomBarView()->frame().maxY(),
              editor->modePickerViewController()->view()->frame().minY());
    EXPECT_FALSE(editor->scrollView()->isHidden());
}

// A grey photo (60 of 255) presented and drawn, for the tests of the still laid over a layout change.
class LayoutStillTest : public EditorTest {
protected:
    // A photo larger than the display is drawn from renders on the view's background queue.
    std::shared_ptr<ZOVGLKFilteredImageView> presentGreyPhotoDrawn(int width = 300, int height = 200) {
        editor = present(fileAsset(
            editortest::writeJPEG(file("still.jpg"), width, height, QColor(60, 60, 60), QColor(60, 60, 60))));
        if (!waitForWorkingImage(editor)) return nullptr;
        auto view = editor->glkFilteredImageView();
        if (!waitFor([&] { return !view->backgroundFilterRunning(); }, 5)) return nullptr;
        settle(0.6);
        window->render();
        return view;
    }
    // A tap on the photo, once it cannot be the first of a double tap: the switch into or out of full
    // screen starts, with its still laid over the image area. Answers whether the still came.
    bool tapForFullScreenSwitch(const ui::View& view) {
        const double tapped = clock.now();
        tapCenterOf(view);
        runClockUntil(tapped + ui::TapGestureRecognizer::kMaximumTapInterval + 0.02);
        return waitFor([&] { return editor->imageViewForLayoutAnimation() != nullptr; }, 1);
    }
    // The pixels of the still laid over the image area, read on the view's background queue: waited for
    // without moving the clock (the layout animation stays where it is).
    ui::Image layoutStillRead() {
        const auto read = [&] {
            auto still = editor->imageViewForLayoutAnimation();
            return still && !still->image().isNull();
        };
        if (!base::RunLoop::runUntil(read, testsupport::kWaitSeconds)) return ui::Image();
        return editor->imageViewForLayoutAnimation()->image();
    }
};

// The mean grey of the middle of a picture.
double meanGrey(const ui::Image& image) {
    const QImage pixels = image.qimage().convertToFormat(QImage::Format_RGBA8888);
    double sum = 0;
    for (int y = pixels.height() / 4; y < pixels.height() * 3 / 4; ++y)
        for (int x = pixels.width() / 4; x < pixels.width() * 3 / 4; ++x)
            sum += qGray(pixels.pixel(x, y));
    return sum / std::max(1, pixels.width() / 2 * (pixels.height() / 2));
}

// The still laid over the photo while the image area changes size is the picture the view shows, not a
// render of the photo's chain on the main thread: with a change of the document still rendering (held),
// each road into and out of full screen shows the picture from before it.
TEST_F(LayoutStillTest, TheStillOfALayoutChangeIsThePictureShownNotARender) {
    auto view = presentGreyPhotoDrawn();
    ASSERT_TRUE(view);
    std::vector<std::function<void()>> held;
    view->setBackgroundRenderGate([&](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(2.0));
    view->filterParametersDidChange();
    const double rendered =
        meanGrey(editor->filteredPhotoUIImageAtScale(view->fitToViewScale(), editor->displayColorSpace()));
    for (const bool entering : {true, false}) {
        SCOPED_TRACE(entering ? "entering full screen" : "leaving full screen");
        ASSERT_TRUE(tapForFullScreenSwitch(*view));
        const double still = meanGrey(layoutStillRead());
        EXPECT_NEAR(still, 60, 15) << "the document's render is " << rendered;
        settle(0.6);
        EXPECT_EQ(editor->fullScreenViewModeActive(), entering);
    }
    view->setBackgroundRenderGate(nullptr);
    for (auto& proceed : held) proceed();
    ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning(); }, 5));
}

// A new input whose picture is still being rendered (held at the view's gate): each road into and out of
// full screen lays the picture on screen over the image area at once, with no render of the new input on
// the main thread; taps go to the photo as drawn meanwhile; once the render is let go the view shows the
// new input exactly.
TEST_F(LayoutStillTest, ALayoutChangeWhileANewInputRendersShowsThePictureInHandThenTheExactResult) {
    auto view = presentGreyPhotoDrawn(3000, 2000);
    ASSERT_TRUE(view);
    auto greyAtCentre = [&] {
        const QImage shown = window->render().qimage();
        const base::Point centre = view->convertPointToView(view->bounds().center(), nullptr);
        const double scale = shown.width() / window->bounds().size.width;
        return qGray(shown.pixel(int(centre.x * scale), int(centre.y * scale)));
    };
    ASSERT_NEAR(greyAtCentre(), 60, 15);

    std::vector<std::function<void()>> held;
    view->setBackgroundRenderGate([&](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
    auto manager = editor->filterManager();
    const imaging::Image bright =
        imaging::Image::constantColor(imaging::Color{0.8, 0.8, 0.8, 1}).cropped(manager->inputImage().extent());
    manager->setInputImage(bright);
    view->inputImageDidChange();
    view->setNeedsDisplay();
    for (const bool entering : {true, false}) {
        SCOPED_TRACE(entering ? "entering full screen" : "leaving full screen");
        ASSERT_TRUE(tapForFullScreenSwitch(*view));
        EXPECT_NEAR(meanGrey(layoutStillRead()), 60, 15);
        settle(0.6);
        EXPECT_EQ(editor->fullScreenViewModeActive(), entering);
        EXPECT_EQ(editor->imageViewForLayoutAnimation(), nullptr);
        EXPECT_NEAR(greyAtCentre(), 60, 15) << "the picture in hand stays until the render comes";
    }
    view->setBackgroundRenderGate(nullptr);
    for (auto& proceed : held) proceed();
    ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning() && !view->inputRenderPending(); }, 5));
    settle(0.3);
    EXPECT_NEAR(greyAtCentre(), 0.8 * 255, 20);
}

// A background render of the photo reaches the screen without the main thread drawing it: the frame that
// shows it is drawn on the view's background queue with the render, and the main thread only puts that
// frame in place. For each road to a new render, with each of the view's background steps held at its
// gate: the main queue runs on (full screen's still gets its pixels, read on the background queue); let
// go, the view shows the new state, the main thread has drawn no pixel of the photo (its render context
// drew none) and read none back from the change on, and the window shows what a frame drawn on the main
// thread shows.
TEST_F(LayoutStillTest, ABackgroundRenderIsShownWithoutTheMainThreadDrawingIt) {
    struct Road {
        const char* name;
        std::function<void(ZOVGLKFilteredImageView&)> change;
    };
    const Road roads[] = {
        {"an adjustment changed",
         [this](ZOVGLKFilteredImageView& view) {
             editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(1.0));
             view.filterParametersDidChange();
         }},
        {"the window resized",
         [this](ZOVGLKFilteredImageView&) { window->transitionToSize({844, 390}); }},
        {"full screen entered", [this](ZOVGLKFilteredImageView& view) {
             ASSERT_TRUE(tapForFullScreenSwitch(view));
             EXPECT_FALSE(layoutStillRead().isNull()) << "the still has no picture";
         }},
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        configure(ui::UserInterfaceIdiom::Phone);
        editor = present(fileAsset(editortest::writeJPEG(file("redraw.jpg"), 300, 200, QColor(200, 80, 40),
                                                        QColor(40, 80, 200))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        auto view = editor->glkFilteredImageView();
        ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning(); }, 5));
        settle(0.6);
        window->render();

        testsupport::HeldStep held;
        view->setBackgroundRenderGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        const std::size_t readsBefore = testsupport::glReadPixelsCallsOn(mainThread);
        road.change(*view);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitFor([&] { return held.holding(); }, 10)) << "no render in the background";
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; }, 5)) << "the main queue is held";

        const auto context = editor->filterManager()->ciContext();
        const std::uint64_t drawnBefore = context->statistics().pixels;
        // Each step let go as it comes, until the view shows the document as it stands.
        ASSERT_TRUE(waitFor(
            [&] {
                if (held.holding()) held.letGo();
                return !view->backgroundFilterDue() && view->drawnState() == view->currentState();
            },
            10))
            << "the render was not shown";
        view->setBackgroundRenderGate(nullptr);
        settle(0.6);
        EXPECT_EQ(context->statistics().pixels, drawnBefore) << "the main thread drew the photo";
        EXPECT_EQ(testsupport::glReadPixelsCallsOn(mainThread), readsBefore) << "pixels read back on the main thread";

        // What the window shows is what the main thread would have drawn.
        const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        view->setNeedsDisplay();
        ASSERT_TRUE(view->display());
        const QImage fresh = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(shown.size(), fresh.size());
        const double scale = shown.width() / window->bounds().size.width;
        const base::Rect area = view->convertRectToView(view->bounds(), nullptr);
        int worst = 0;
        for (int y = int(area.origin.y * scale); y < int(area.maxY() * scale) && y < shown.height(); y += 3)
            for (int x = int(area.origin.x * scale); x < int(area.maxX() * scale) && x < shown.width(); x += 3) {
                const QColor a = shown.pixelColor(x, y), b = fresh.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, 2) << "the window shows other pixels than a frame drawn on the main thread";
    }
}

TEST_F(EditorTest, AZoomedImageDoesNotSwitchToFullScreen) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("zoomed.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(0.5);
    auto image = editor->glkFilteredImageView();
    image->setZoomScale(2);
    tapCenterOf(*image);
    settle(0.6);
    EXPECT_FALSE(editor->fullScreenViewModeActive());
    EXPECT_FALSE(editor->switchingViewMode());
    image->setZoomScale(1);
    tapCenterOf(*image);
    settle(0.6);
    EXPECT_TRUE(editor->fullScreenViewModeActive());
}

// Two taps at a point of the photo, `gap` seconds of the clock apart: mouse clicks through the window's
// mouse path, taps of one finger, or of two fingers side by side.
enum class Taps { Mouse, OneFinger, TwoFingers };

void doubleTapAt(ui::Window& window, base::FakeClock& clock, Taps taps, base::Point point, double gap) {
    for (int i = 0; i < 2; ++i) {
        if (i) clock.advance(gap);
        switch (taps) {
        case Taps::Mouse:
            window.mousePressed(point);
            clock.advance(0.04);
            window.mouseReleased(point);
            break;
        case Taps::OneFinger:
            window.tap(point);
            break;
        case Taps::TwoFingers: {
            const int left = 9001 + 2 * i, right = left + 1;
            const base::Point a{point.x - 15, point.y}, b{point.x + 15, point.y};
            window.sendTouches({{left, ui::TouchPhase::Began, a}, {right, ui::TouchPhase::Began, b}});
            clock.advance(0.04);
            window.sendTouches({{left, ui::TouchPhase::Ended, a}, {right, ui::TouchPhase::Ended, b}});
            break;
        }
        }
    }
}

TEST_F(EditorTest, ADoubleTapZoomsInToItsPointAndBackToFitAndNeverSwitchesToFullScreen) {
    struct Case {
        const char* name;
        Taps taps;
        bool libraryPhoto;  // between two neighbours: the wheel turns pages, the double tap is the zoom
    };
    const Case cases[] = {
        {"mouse, photo file", Taps::Mouse, false},
        {"mouse, library photo between neighbours", Taps::Mouse, true},
        {"one finger", Taps::OneFinger, false},
        {"two fingers", Taps::TwoFingers, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ZOVAsset> asset;
        presenter->assets.clear();
        if (c.libraryPhoto) {
            for (int i = 0; i < 3; ++i)
                presenter->assets.push_back(editortest::addToLibrary(
                    editortest::writeJPEG(file("zoom" + std::to_string(i) + ".jpg"), 96, 64)));
            ASSERT_TRUE(presenter->assets[1]);
            asset = presenter->assets[1];
        } else {
            asset = fileAsset(editortest::writeJPEG(file("zoom.jpg"), 96, 64));
        }
        auto editor = present(asset);
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(1);
        auto image = editor->glkFilteredImageView();
        ASSERT_EQ(image->zoomScale(), 1.0);
        ASSERT_EQ(editor->canNavigateToNextAsset(), c.libraryPhoto);

        // Zoom in: the photo's point under the taps comes to the middle of the view.
        const base::Rect bounds = image->bounds();
        // A point off the middle that the zoom can bring there (half-way to the pan's limits).
        const double M = image->maxZoomScale();
        const base::Point limit = image->maxPanOffsetForZoomScale(float(M));
        const base::Point point{bounds.midX() + limit.x / (2 * M), bounds.midY() - limit.y / (2 * M)};
        ASSERT_GT(point.x - bounds.midX(), 10);
        const base::Point pixel = image->convertPointFromViewToFilteredImage(point);
        doubleTapAt(*window, clock, c.taps, image->convertPointToView(point, nullptr), 0.12);
        ASSERT_TRUE(waitFor([&] { return image->zoomScale() == M && !image->zoomPanInProgress(); }, 2));
        const base::Point middle = image->convertPointFromViewToFilteredImage(bounds.center());
        EXPECT_NEAR(middle.x, pixel.x, 0.5);
        EXPECT_NEAR(middle.y, pixel.y, 0.5);
        settle(1);  // long past the double tap's window
        EXPECT_FALSE(editor->fullScreenViewModeActive());
        EXPECT_FALSE(editor->switchingViewMode());

        // Again: back to the whole photo, fitted.
        doubleTapAt(*window, clock, c.taps, image->convertPointToView(point, nullptr), 0.12);
        ASSERT_TRUE(waitFor([&] { return image->zoomScale() == 1.0 && !image->zoomPanInProgress(); }, 2));
        EXPECT_EQ(image->panOffset(), (base::Point{0, 0}));
        settle(1);
        EXPECT_FALSE(editor->fullScreenViewModeActive());
        EXPECT_FALSE(editor->switchingViewMode());
        EXPECT_EQ(editor->currentAsset(), asset);

        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

TEST_F(EditorTest, ADoubleClickOnAPhotoZoomedWithTheWheelReturnsToFit) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("wheel.jpg"), 96, 64)));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);
    auto image = editor->glkFilteredImageView();
    const base::Point middle = image->convertPointToView(image->bounds().center(), nullptr);
    for (int notch = 0; notch < 4; ++notch) {
        window->wheel(middle, 1, false);
        clock.advance(0.03);
    }
    ASSERT_TRUE(waitFor([&] { return !window->hasActiveTouches(); }, 2));
    settle(1);
    ASSERT_GT(image->zoomScale(), 1.2);

    doubleTapAt(*window, clock, Taps::Mouse, middle, 0.12);
    ASSERT_TRUE(waitFor([&] { return image->zoomScale() == 1.0 && !image->zoomPanInProgress(); }, 2));
    EXPECT_EQ(image->panOffset(), (base::Point{0, 0}));
    settle(1);
    EXPECT_FALSE(editor->fullScreenViewModeActive());
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

// A resize of the window is shown in the next frame with the picture in hand scaled to its new place,
// though no render for the new size has come yet (renders held): no picture of the old size, nor one
// placed for it, is shown while the new size renders.
class ResizeTest : public EditorTest {
protected:
    // Once the photo is drawn and no render runs, the renders that finish from then on are held in `held`
    // on their way back to the view.
    void holdRendersOnceSettled(const std::shared_ptr<ZOVGLKFilteredImageView>& view) {
        ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning(); }, 5));
        settle(0.6);
        window->render();
        view->setBackgroundRenderGate(
            [this](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
    }
    void releaseHeldRenders(const std::shared_ptr<ZOVGLKFilteredImageView>& view) {
        view->setBackgroundRenderGate(nullptr);
        for (auto& proceed : std::exchange(held, {})) proceed();
    }
    // The photo, `left` on its left half and `right` on its right (300 x 200), is fitted into the image area the
    // editor has now, in `pixels` (`scale` pixels a point).
    static void expectPhotoInItsArea(ZOVEditViewController& editor, const QImage& pixels, double scale, QColor left,
                                     QColor right) {
        const base::Rect area = editor.view()->convertRectToView(editor.imageViewFrameForCurrentState(), nullptr);
        const double fit = std::min(area.width() / 300, area.height() / 200);
        const base::Rect photo{area.midX() - 150 * fit, area.midY() - 100 * fit, 300 * fit, 200 * fit};
        const double inset = 0.1 * photo.height();
        const struct {
            base::Point at;
            QColor expected;
        } points[] = {{{photo.minX() + inset, photo.minY() + inset}, left},
                      {{photo.minX() + inset, photo.maxY() - inset}, left},
                      {{photo.maxX() - inset, photo.minY() + inset}, right},
                      {{photo.maxX() - inset, photo.maxY() - inset}, right}};
        for (const auto& point : points) {
            const QColor shown = pixels.pixelColor(int(point.at.x * scale), int(point.at.y * scale));
            EXPECT_TRUE(near(shown, point.expected, 40))
                << "at " << point.at.x << "," << point.at.y << " of the photo at " << photo.minX() << ","
                << photo.minY() << " " << photo.width() << "x" << photo.height() << ": " << shown.red() << " "
                << shown.green() << " " << shown.blue();
        }
    }
    static constexpr base::Size kSizes[] = {{1200, 900}, {390, 844}, {844, 390}};
    std::vector<std::function<void()>> held;
};

// On the display: each resize of the editor's window by the toolkit is shown by the very next frame that
// goes through the window's GL surface, laid out at the new size (the bars' controls as a whole paint at
// that size draws them) and with the photo in hand where the new layout puts it, while the photo's render
// for the new size is held and the main queue answers.
TEST_F(ResizeTest, OnTheDisplayTheFirstFrameAtANewSizeHasTheNewLayoutAndThePhoto) {
    if (!std::getenv("PIXQUA_ON_SCREEN")) GTEST_SKIP() << "needs a display (run by EditorOnAVirtualDisplay)";
    const QColor left(200, 60, 60), right(60, 60, 200);
    auto editor = present(fileAsset(editortest::writeJPEG(file("resize-shown.jpg"), 300, 200, left, right)));
    ASSERT_TRUE(waitForWorkingImage(editor));
    window->showOnScreen("Pixqua Pro");
    QWidget* widget = window->hostWidget();
    ASSERT_NE(widget, nullptr);
    auto pumpUntil = [&](const std::function<bool()>& done) {
        return base::RunLoop::runUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            testsupport::kWaitSeconds);
    };
    ASSERT_TRUE(pumpUntil([&] { return window->presentsThroughGLSurface() && !window->needsRender(); }));
    auto view = editor->glkFilteredImageView();
    holdRendersOnceSettled(view);

    const base::Size sizes[] = {{1200, 900}, {844, 390}, {300, 500}, {390, 844}};
    for (base::Size size : sizes) {
        SCOPED_TRACE(std::to_string(int(size.width)) + " x " + std::to_string(int(size.height)));
        const double scale = widget->devicePixelRatioF();
        const QSize pixels(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
        // The first frame presented at the new size, as it went to the display.
        QImage first;
        window->setFramePresentedObserver([&](QSize frame) {
            if (!first.isNull() || frame != pixels) return;
            first = ui::Compositor::forFrame()->readFrame().qimage();
        });
        const std::size_t heldBefore = held.size();
        widget->resize(int(size.width), int(size.height));
        ASSERT_TRUE(pumpUntil([&] { return !first.isNull(); })) << "no frame at the new size";
        window->setFramePresentedObserver(nullptr);
        ASSERT_EQ(first.size(), pixels);
        // The new size's render is on its way or held, never drawn, and the main queue answers meanwhile.
        EXPECT_TRUE(pumpUntil([&] { return view->backgroundFilterRunning() || held.size() > heldBefore; }));
        bool answered = false;
        base::Queue::main().async([&] { answered = true; });
        EXPECT_TRUE(pumpUntil([&] { return answered; }));

        expectPhotoInItsArea(*editor, first, scale, left, right);
        auto colourAt = [&](const QImage& image, double x, double y) {
            return image.pixelColor(int(x * scale), int(y * scale));
        };
        // The bars' controls at their new places, each as a whole paint at the new size draws it: nothing
        // of the old layout.
        const QImage painted = window->render(scale).qimage();
        const std::pair<const char*, std::shared_ptr<ui::View>> controls[] = {
            {"Save", editor->saveButton()}, {"undo", editor->undoButton()},      {"redo", editor->redoButton()},
            {"menu", editor->menuButton()}, {"share", editor->activityButton()}};
        for (const auto& [name, control] : controls) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(control && control->window());
            const base::Rect frame = control->convertRectToView(control->bounds(), nullptr);
            ASSERT_TRUE(window->bounds().contains(frame)) << "outside the window";
            int differing = 0, total = 0;
            for (double y = frame.minY() + 1; y < frame.maxY() - 1; y += 1)
                for (double x = frame.minX() + 1; x < frame.maxX() - 1; x += 1, ++total)
                    if (!near(colourAt(first, x, y), colourAt(painted, x, y), 24)) ++differing;
            EXPECT_LE(differing, total / 50) << "the first frame does not show it where it is now";
        }
    }
    releaseHeldRenders(view);
    ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning(); }, 5));
}

TEST_F(ResizeTest, AfterAResizeTheNextFrameShowsThePictureAtItsNewPlace) {
    const QColor left(200, 60, 60), right(60, 60, 200);
    auto editor = present(fileAsset(editortest::writeJPEG(file("resize.jpg"), 300, 200, left, right)));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1.0);
    auto view = editor->glkFilteredImageView();
    holdRendersOnceSettled(view);
    for (base::Size size : kSizes) {
        SCOPED_TRACE(std::to_string(int(size.width)) + " x " + std::to_string(int(size.height)));
        ui::resizeFromDesktop(*window, size);
        const ui::Image frame = window->render();
        ASSERT_FALSE(frame.isNull());
        expectPhotoInItsArea(*editor, frame.qimage(), frame.scale(), left, right);
    }
    releaseHeldRenders(view);
    ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterRunning(); }, 5));
    settle(0.6);
}

// The render for a new size starts only after the frame that shows the picture in hand at its new place:
// started within that frame, it would hold the frame behind it where every context's drawing runs on
// one set of threads (a software renderer). A JPEG's road is the chain's geometry at the new scale, a
// RAW photo's its develop at it.
class ResizeRenderTest : public ResizeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResizeRenderTest, AResizesRenderStartsAfterTheFrameThatShowsTheNewSize) {
    const bool raw = GetParam();
    editor = present(fileAsset(raw ? editortest::writeDNG(file("resize-order.dng"))
                                   : editortest::writeJPEG(file("resize-order.jpg"), 300, 200)));
    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_EQ(editor->isRawMode(), raw);
    auto view = editor->glkFilteredImageView();
    holdRendersOnceSettled(view);
    for (base::Size size : kSizes) {
        SCOPED_TRACE(std::to_string(int(size.width)) + " x " + std::to_string(int(size.height)));
        ui::resizeFromDesktop(*window, size);
        window->render();
        EXPECT_FALSE(view->backgroundFilterRunning()) << "a render started within the new size's frame";
        // Then the new size is rendered (held on its way back, so that its start is seen).
        EXPECT_TRUE(waitFor([&] { return view->backgroundFilterRunning(); }, 5));
        while (view->backgroundFilterRunning()) {
            ASSERT_TRUE(waitFor([&] { return !held.empty(); }, 10));
            auto proceed = std::move(held.front());
            held.erase(held.begin());
            proceed();
            waitFor([&] { return !held.empty() || !view->backgroundFilterRunning(); }, 10);
        }
        EXPECT_TRUE(view->drawnState() == view->currentState()) << "the new size's render was not drawn";
    }
    releaseHeldRenders(view);
}

INSTANTIATE_TEST_SUITE_P(Photos, ResizeRenderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Raw" : "Jpeg"; });

TEST_F(EditorTest, TheEditorInTuneModeAndWithTheStripOpenIsRendered) {
    for (auto idiom : {ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad}) {
        configure(idiom);
        const bool pad = idiom == ui::UserInterfaceIdiom::Pad;
        auto editor = present(fileAsset(editortest::writeJPEG(file(pad ? "pad.jpg" : "phone.jpg"), 1200, 800,
                                                              QColor(200, 120, 60), QColor(60, 120, 200))));
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(1.0);
        editor->filterManager()->waitForLightingPreprocessingCompletion();
        ASSERT_TRUE(waitFor([&] { return !editor->glkFilteredImageView()->backgroundFilterRunning(); }, 5));
        settle(0.6);
        editortest::writeSnapshot(window->render(), pad ? "mode-picker-pad" : "mode-picker-phone");
        editor->adjustmentsAction();
        settle(0.6);
        editor->adjustmentsExposureAction();
        settle(0.6);
        editor->slider()->setValue(0.8f, false);
        editor->sliderAction();
        settle(0.6);
        ASSERT_TRUE(waitFor([&] { return !editor->glkFilteredImageView()->backgroundFilterRunning(); }, 5));
        settle(0.6);
        ASSERT_TRUE(editor->inTuneMode());
        ui::Image picture = window->render();
        EXPECT_FALSE(picture.isNull());
        editortest::writeSnapshot(picture, pad ? "tune-mode-pad" : "tune-mode-phone");
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

}  // namespace
