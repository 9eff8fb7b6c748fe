// The mask paint screen driven like a user: strokes from synthetic touches land in the mask where the
// fingers went (read back from the texture) at zoom 1 and zoomed and panned, redrawing only around each
// segment; each mask operation of the panel from the screen, undone and redone; the brush popover's values
// reaching the painting view and the stored settings; a pinch abandoning a stroke; snapshots under
// $PIXQUA_SNAPSHOT_DIR/effects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "effects/ui/ZOVFilterSplashPaintViewController.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/GLProgramManager.h"
#include "platform/base/Clock.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Bitmap.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchKeeper.h"
#include "platform/ui/Window.h"
#include "support/DoubleClicks.h"
#include "support/HeldStep.h"
#include "support/TestSupport.h"
#include "support/WindowGestures.h"
#include "tests/effects/ui/FilterSplashUiTestSupport.h"
#include "tests/support/PlayedSounds.h"

namespace {

// A worker's render step held by the test until it lets it go, at the latest when the holder goes.
class HeldRender {
public:
    ~HeldRender() { letGo(); }
    FilterSplashDocumentWorker::Gate gate() const {
        return [held = held_, holding = holding_](FilterSplashDocumentWorker::Step step,
                                                  std::function<void()> go) {
            if (step == FilterSplashDocumentWorker::Step::Render && *holding)
                held->hold(std::move(go));
            else
                go();
        };
    }
    bool holding() const { return held_->holding(); }
    void letGo() {
        *holding_ = false;
        held_->letGo();
    }

private:
    std::shared_ptr<testsupport::HeldStep> held_ = std::make_shared<testsupport::HeldStep>();
    std::shared_ptr<std::atomic<bool>> holding_ = std::make_shared<std::atomic<bool>>(true);
};

// The base picture is blue, the filtered one red; the mask decides which shows.
class FilterSplashPaintTest : public ::testing::Test {
protected:
    static constexpr int kSide = 128;     // mask and picture pixels
    static constexpr double kView = 200;  // the painting view's side in points
    void SetUp() override {
        filtersplashtest::ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 1);
        ASSERT_TRUE(gl.setUp());
        glContext = gl.glContext;
        context = gl.context;
        document = std::make_shared<FilterSplashDocumentModel>();
        {
            gl::ScopedCurrent current(glContext.get());
            ASSERT_TRUE(current.ok());
            document->setBaseImageCIImage(uniform({0.1f, 0.2f, 0.9f, 1}));
            document->setFilteredImageCIImage(uniform({0.9f, 0.1f, 0.1f, 1}));
            document->createMaskWithConstantValue(0);
        }
        screen = std::make_shared<ZOVFilterSplashPaintViewController>(glContext);
        screen->setDocument(document);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->transitionToSize({kView, kView + ZOVFilterSplashPaintViewController::kLowerToolbarHeight});
        window->layoutIfNeeded();
        base::RunLoop::drain();
        painting = screen->contentView();
        ASSERT_TRUE(painting);
        ASSERT_EQ(painting->bounds().size, (base::Size{kView, kView}));
        painting->setBrushOpacity(1);
        painting->setBrushFeather(0);
        painting->setBrushSize(30);
    }
    void TearDown() override {
        window.reset();
        screen.reset();
        painting.reset();
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
        {
            gl::ScopedCurrent current(glContext.get());
            document.reset();
        }
        context.reset();
        gl.tearDown();
    }
    imaging::Image uniform(std::array<float, 4> colour, int side = kSide) {
        auto bitmap = imaging::Bitmap::allocate(side, side, imaging::PixelFormat::RGBA8);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) bitmap.setPixel(x, y, colour);
        gl::ScopedCurrent current(glContext.get());
        return CIImageFromGLTexture::initTextureBackedFromImage(imaging::Image::fromBitmap(bitmap), *context,
                                                                imaging::ColorSpace::SRGB, GL_RGBA);
    }
    // Mask values, row 0 at the bottom.
    std::vector<std::uint8_t> mask(std::uint32_t* width = nullptr) {
        gl::ScopedCurrent current(glContext.get());
        if (!document->maskTexture()) return {};
        auto info = FilterSplashDocumentModel::maskInfoForTexture(*document->maskTexture());
        if (!info) return {};
        if (width) *width = info->width();
        return info->pixelData().value_or(MaskInfo::Bytes{});
    }
    int at(const std::vector<std::uint8_t>& values, int x, int y) {
        return values.at(MaskInfo::rowBytesForWidth(kSide) * std::size_t(y) + std::size_t(x));
    }
    // The user's time on the fake clock, what falls due meanwhile run; then the history's read-backs (made
    // on a worker) until they came and the undo or redo asked was taken.
    void settle(double seconds = 0.6) {
        for (double t = 0; t < seconds; t += 0.02) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
        // The history's work and the worker's pictures of what changed.
        auto settled = [&] { return !painting || (!painting->historyPending() && !painting->framesUnderWay()); };
        for (int i = 0; i < 3000 && !settled(); ++i) {
            base::RunLoop::runUntil(settled, 0.02);
            clock.advance(0.02);
        }
        ASSERT_TRUE(settled()) << "the history's read-backs or the view's pictures did not come";
    }
    base::Point inWindow(base::Point point) const { return painting->convertPointToView(point, nullptr); }
    void drag(base::Point from, base::Point to) {
        window->drag(inWindow(from), inWindow(to), 16);
        settle(0.1);
    }
    void writeSnapshot(const std::string& name) { filtersplashtest::writeSnapshot(*window, name); }

    testsupport::ScopedHome home;
    base::ScopedFakeClock clock;
    filtersplashtest::GL gl;
    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<imaging::Context> context;
    std::shared_ptr<FilterSplashDocumentModel> document;
    std::shared_ptr<ZOVFilterSplashPaintViewController> screen;
    std::shared_ptr<ZOVFilterSplashPaintingView> painting;
    std::shared_ptr<ui::Window> window;
};

}  // namespace

// The mask (128 pixels) is fitted into the 200-point view: 1.5625 points a pixel at zoom 1, 3.125 at zoom
// 2; with the pan the picture's centre moves by that many points (y down).
TEST_F(FilterSplashPaintTest, StrokesFromTouchesLandInTheMaskWhereTheFingersWent) {
    struct Case {
        const char* name;
        double zoom;
        base::Point pan;
        base::Point from, to;    // view points
        int row, firstX, lastX;  // mask row (y up) and the painted span along it
        int clearance;           // mask pixels beyond the stamp's reach
    };
    const Case cases[] = {
        {"fitted", 1, {0, 0}, {40, 100}, {160, 100}, 64, 26, 102, 12},
        {"zoomed and panned", 2, {20, -10}, {40, 100}, {120, 100}, 61, 38, 64, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            gl::ScopedCurrent current(glContext.get());
            document->createMaskWithConstantValue(0);
        }
        painting->setZoomScale(c.zoom);
        painting->setPanOffset(c.pan);
        painting->setNeedsDisplay();
        settle(0.02);
        painting->clearRedisplayedRects();
        drag(c.from, c.to);
        EXPECT_FALSE(painting->painting());
        const auto values = mask();
        ASSERT_EQ(values.size(), MaskInfo::rowBytesForWidth(kSide) * kSide);
        EXPECT_GT(at(values, c.firstX + 1, c.row), 200);
        EXPECT_GT(at(values, (c.firstX + c.lastX) / 2, c.row), 200);
        EXPECT_GT(at(values, c.lastX - 1, c.row), 200);
        EXPECT_EQ(at(values, c.firstX - c.clearance, c.row), 0);
        EXPECT_EQ(at(values, c.lastX + c.clearance, c.row), 0);
        EXPECT_EQ(at(values, (c.firstX + c.lastX) / 2, c.row + c.clearance), 0);
        EXPECT_EQ(at(values, (c.firstX + c.lastX) / 2, c.row - c.clearance), 0);
        // Each segment redrew only a rectangle around itself.
        int partial = 0;
        for (const auto& rect : painting->redisplayedRects())
            if (rect.width < painting->drawableWidth() || rect.height < painting->drawableHeight()) ++partial;
        EXPECT_GT(partial, 0);
        // The finished stroke is one undoable step.
        EXPECT_TRUE(document->undoManager().canUndo());
        EXPECT_DOUBLE_EQ(screen->undoButton()->alpha(), 1);
        EXPECT_DOUBLE_EQ(screen->redoButton()->alpha(),
                         ZOVFilterSplashPaintViewController::kDisabledButtonAlpha);
    }
    // The record of redrawn rectangles keeps the latest drawings only, however long the screen is used.
    for (std::size_t i = 0; i < 3 * ZOVFilterSplashPaintingView::kRecordedRedisplays; ++i) painting->display();
    EXPECT_EQ(painting->redisplayedRects().size(), ZOVFilterSplashPaintingView::kRecordedRedisplays);
    // What the screen shows: red where painted, blue elsewhere.
    painting->display();
    const QImage shown = painting->snapshot().qimage().convertToFormat(QImage::Format_RGBA8888);
    const QColor painted = shown.pixelColor(80, 100), untouched = shown.pixelColor(100, 20);
    EXPECT_GT(painted.red(), 180);
    EXPECT_LT(painted.blue(), 80);
    EXPECT_GT(untouched.blue(), 180);
    writeSnapshot("paint-screen-stroke");
}

// On a screen of scale 2 shown in a window drawn at 1 (the desktop's usual case), the painting view
// draws the window's pixels, not four times as many, and shows the picture over all of them.
TEST_F(FilterSplashPaintTest, ThePaintingViewDrawsAtTheWindowsScale) {
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    struct ScreenScaleBack {
        ~ScreenScaleBack() { ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 1); }
    } back;
    window->showOnScreen("Filter splash test");
    ASSERT_TRUE(window->hostWidget());
    const double scale = window->drawingScale();
    ASSERT_LT(scale, 2) << "needs a window drawn below the screen's scale";
    // A screen made on the screen of scale 2, as the editor makes it.
    screen = std::make_shared<ZOVFilterSplashPaintViewController>(glContext);
    screen->setDocument(document);
    window->setRootViewController(screen);
    window->layoutIfNeeded();
    base::RunLoop::drain();
    painting = screen->contentView();
    ASSERT_TRUE(painting);
    EXPECT_EQ(painting->contentScaleFactor(), scale);
    painting->display();
    const QImage shown = painting->snapshot().qimage().convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(shown.size(), QSize(int(kView * scale), int(kView * scale)));
    // The unpainted picture (blue) in the middle and at the corners of what the view shows.
    for (const QPoint at : {QPoint(shown.width() / 2, shown.height() / 2), QPoint(4, 4),
                            QPoint(shown.width() - 5, shown.height() - 5)})
        EXPECT_GT(shown.pixelColor(at).blue(), 180) << at.x() << ", " << at.y();
}

TEST_F(FilterSplashPaintTest, ATapDrawsNothingAndAPinchAbandonsTheStroke) {
    window->tap(inWindow({100, 100}));
    settle(0.5);
    EXPECT_EQ(at(mask(), 64, 64), 0);
    EXPECT_FALSE(document->undoManager().canUndo());

    // A finger paints, a second one joins and pinches: the mask returns to how it was, nothing recorded.
    const int first = window->touchDown(inWindow({60, 100}));
    for (int i = 1; i <= 6; ++i) {
        clock.advance(0.016);
        window->touchMove(first, inWindow({60.0 + 8 * i, 100}));
        base::RunLoop::drain();
    }
    EXPECT_GT(at(mask(), 60, 64), 200);
    const int second = window->touchDown(inWindow({150, 150}));
    for (int i = 1; i <= 6; ++i) {
        clock.advance(0.016);
        window->touchMove(second, inWindow({150.0 + 6 * i, 150.0 + 6 * i}));
        base::RunLoop::drain();
    }
    window->touchUp(second);
    window->touchUp(first);
    settle(0.6);
    EXPECT_EQ(at(mask(), 60, 64), 0);
    EXPECT_FALSE(document->undoManager().canUndo());
}

// Every operation of the panel, chosen on the panel as the user does, then undone and redone from the
// screen's buttons.
TEST_F(FilterSplashPaintTest, EachMaskOperationFromThePanelWithUndoAndRedo) {
    drag({40, 100}, {160, 100});  // a stroke along row 64
    const auto stroked = mask();
    // The panel's titles show whole, which takes a phone's width; the mask stays as stroked.
    window->transitionToSize({390, 844});
    window->layoutIfNeeded();
    settle(0.3);
    ASSERT_EQ(mask(), stroked);
    struct Probe {
        int x, y;
        int low, high;  // the value expected at (x, y), inclusive
    };
    struct Case {
        std::string operation;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {MaskOperation::kClear, {{64, 64, 0, 0}, {5, 5, 0, 0}}},
        {MaskOperation::kFill, {{64, 64, 255, 255}, {5, 5, 255, 255}}},
        {MaskOperation::kInvert, {{64, 64, 0, 10}, {5, 5, 255, 255}}},
        // Feathering lowers the stroke's edge and spreads it into the rows beside it.
        {MaskOperation::kFeather3, {{64, 64, 120, 250}, {64, 72, 1, 200}, {64, 120, 0, 0}}},
        {MaskOperation::kGradientCircular, {{64, 64, 250, 255}, {2, 2, 0, 5}}},
        {MaskOperation::kGradientHorizontal, {{64, 20, 250, 255}, {2, 64, 0, 40}}},
        {MaskOperation::kGradientVertical, {{20, 64, 250, 255}, {64, 2, 0, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        screen->maskAction();
        settle(0.3);
        auto panel = std::dynamic_pointer_cast<MaskOperationViewController>(
            screen->popover()->contentViewController());
        ASSERT_TRUE(panel);
        const auto& operations = MaskOperationViewController::operations();
        const std::size_t index =
            std::size_t(std::find(operations.begin(), operations.end(), c.operation) - operations.begin());
        ASSERT_LT(index, panel->operationButtons().size());
        auto button = panel->operationButtons()[index];
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        settle(0.6);
        EXPECT_FALSE(screen->popover());
        const auto operated = mask();
        for (const Probe& p : c.probes) {
            EXPECT_GE(at(operated, p.x, p.y), p.low) << p.x << "," << p.y;
            EXPECT_LE(at(operated, p.x, p.y), p.high) << p.x << "," << p.y;
        }
        // Undo brings back the stroke, redo the operation's result.
        EXPECT_DOUBLE_EQ(screen->undoButton()->alpha(), 1);
        screen->undoAction();
        settle(0.6);
        EXPECT_EQ(mask(), stroked);
        EXPECT_DOUBLE_EQ(screen->redoButton()->alpha(), 1);
        screen->redoAction();
        settle(0.6);
        EXPECT_EQ(mask(), operated);
        screen->undoAction();
        settle(0.6);
    }
    writeSnapshot("paint-screen-after-operations");
    // Past the first step nothing is left to undo: the stroke goes, then the button dims.
    screen->undoAction();
    settle(0.6);
    EXPECT_EQ(at(mask(), 64, 64), 0);
    EXPECT_DOUBLE_EQ(screen->undoButton()->alpha(), ZOVFilterSplashPaintViewController::kDisabledButtonAlpha);
}

// The mask operations popover, opened by its toolbar button in a phone-sized window, shows every title
// whole: each title's label lies inside its button, holds every line of its text at the label's width
// (no word broken or cut), and the popover lies inside the window.
TEST_F(FilterSplashPaintTest, EveryMaskOperationTitleShowsWholeInThePopover) {
    for (const base::Size size : {base::Size{390, 844}, base::Size{320, 568}}) {
        SCOPED_TRACE(size.width);
        window->transitionToSize(size);
        window->layoutIfNeeded();
        settle(0.3);
        auto button = screen->maskOperationsButton();
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        settle(0.3);
        ASSERT_TRUE(screen->popover());
        auto panel =
            std::dynamic_pointer_cast<MaskOperationViewController>(screen->popover()->contentViewController());
        ASSERT_TRUE(panel);
        window->layoutIfNeeded();
        const base::Rect shown = panel->view()->convertRectToView(panel->view()->bounds(), nullptr);
        EXPECT_TRUE(window->bounds().contains(shown))
            << shown.minX() << "," << shown.minY() << " " << shown.width() << " x " << shown.height();
        ASSERT_EQ(panel->operationButtons().size(), MaskOperationViewController::operations().size());
        for (const auto& operation : panel->operationButtons()) {
            auto label = operation->titleLabel();
            SCOPED_TRACE(label->text());
            ASSERT_FALSE(label->isHidden());
            const base::Rect frame = label->convertRectToView(label->bounds(), operation.get());
            EXPECT_TRUE(operation->bounds().contains(frame));
            std::istringstream words(label->text());
            for (std::string word; words >> word;)
                EXPECT_LE(label->font().sizeOfString(word).width, frame.width() + 0.5) << word;
            EXPECT_LE(label->font().sizeOfString(label->text(), frame.width()).height, frame.height() + 0.5);
            EXPECT_TRUE(window->bounds().contains(operation->convertRectToView(operation->bounds(), nullptr)));
        }
        writeSnapshot("mask-operations-" + std::to_string(int(size.width)));
        // Its first button (Clear, on an empty mask) answers where drawn and closes it.
        auto clear = panel->operationButtons().front();
        window->tap(clear->convertPointToView(clear->bounds().center(), nullptr));
        settle(0.6);
        EXPECT_FALSE(screen->popover());
    }
}

// The brush and mask popovers, opened by their toolbar buttons in a window narrower than the brush
// popover or a phone's, lie inside the window with each of their controls answering where drawn, there and
// after each resize while open; the bubble's arrow keeps pointing at its button.
TEST_F(FilterSplashPaintTest, TheBrushAndMaskPopoversStayInsideTheWindowAtEverySize) {
    const struct {
        const char* name;
        std::shared_ptr<ui::Button> button;
    } popovers[] = {{"brush", screen->brushSettingsButton()}, {"mask", screen->maskOperationsButton()}};
    const base::Size narrow{250, 520}, phone{390, 844};
    for (const auto& popover : popovers)
        for (const base::Size opened : {narrow, phone}) {
            SCOPED_TRACE(std::string(popover.name) + " opened at " + std::to_string(int(opened.width)));
            window->transitionToSize(opened);
            window->layoutIfNeeded();
            settle(0.3);
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, popover.button));
            settle(0.3);
            ASSERT_TRUE(screen->popover());
            for (const base::Size size : {opened, narrow, base::Size{844, 390}, phone, narrow}) {
                SCOPED_TRACE(size.width);
                window->transitionToSize(size);
                window->layoutIfNeeded();
                settle(0.3);
                auto content = screen->popover()->contentViewController()->view();
                const base::Rect shown = content->convertRectToView(content->bounds(), nullptr);
                EXPECT_TRUE(window->bounds().contains(shown))
                    << shown.minX() << "," << shown.minY() << " " << shown.width() << " x " << shown.height();
                std::function<void(const std::shared_ptr<ui::View>&)> answers = [&](const auto& view) {
                    if (view->isHidden()) return;
                    if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) {
                        const base::Rect rect = control->convertRectToView(control->bounds(), nullptr);
                        EXPECT_TRUE(window->bounds().contains(rect))
                            << testsupport::describeControl(*control);
                        EXPECT_TRUE(testsupport::tapReaches(*window, control, rect.center()))
                            << testsupport::describeControl(*control);
                        return;
                    }
                    for (const auto& subview : view->subviews()) answers(subview);
                };
                answers(content);
                const base::Rect anchor = screen->popover()->containerView()->anchorRect();
                const base::Rect button =
                    popover.button->convertRectToView(popover.button->bounds(), screen->view().get());
                EXPECT_EQ(anchor, button);
            }
            window->tap({2, window->bounds().height() - 2});  // outside the bubble: it closes
            settle(0.6);
            EXPECT_FALSE(screen->popover());
        }
}

// The toolbar's controls keep apart and inside the window at every width, down to the narrowest the
// screen is shown at, and paint/erase switches the brush where it is drawn.
TEST_F(FilterSplashPaintTest, TheToolbarControlsKeepApartAndInsideTheWindowAtEveryWidth) {
    for (const base::Size size : {base::Size{kView, 320}, base::Size{250, 520}, base::Size{300, 500},
                                  base::Size{390, 844}, base::Size{844, 390}, base::Size{1200, 900}}) {
        SCOPED_TRACE(size.width);
        window->transitionToSize(size);
        window->layoutIfNeeded();
        settle(0.3);
        auto modes = screen->paintModeSegmentedControl();
        const std::pair<const char*, std::shared_ptr<ui::Control>> controls[] = {
            {"paint/erase", modes},
            {"show original", screen->showOriginalButton()},
            {"undo", screen->undoButton()},
            {"redo", screen->redoButton()},
            {"brush", screen->brushSettingsButton()},
            {"mask", screen->maskOperationsButton()},
            {"smart", screen->smartPaintButton()},
            {"preview", screen->maskPreviewButton()}};
        for (std::size_t i = 0; i < std::size(controls); ++i) {
            const base::Rect rect =
                controls[i].second->convertRectToView(controls[i].second->bounds(), nullptr);
            EXPECT_TRUE(window->bounds().contains(rect)) << controls[i].first;
            for (std::size_t j = 0; j < i; ++j) {
                const base::Rect other =
                    controls[j].second->convertRectToView(controls[j].second->bounds(), nullptr);
                EXPECT_FALSE(rect.insetBy(-1, -1).intersects(other))
                    << controls[i].first << " at " << rect.minX() << ".." << rect.maxX() << " touches "
                    << controls[j].first << " at " << other.minX() << ".." << other.maxX();
            }
        }
        for (int segment : {1, 0}) {
            const base::Point at = modes->convertRectToView(modes->rectForSegment(segment), nullptr).center();
            ASSERT_TRUE(testsupport::tapReaches(*window, modes, at));
            window->tap(at);
            settle(0.1);
            EXPECT_EQ(painting->paintMode(),
                      segment ? ZOVFilterSplashPaintingView::kErase : ZOVFilterSplashPaintingView::kPaint);
        }
    }
}

// An open brush or mask popover is the innermost layer: Escape closes it and leaves the paint screen up;
// only the next Escape reaches the screen.
TEST_F(FilterSplashPaintTest, EscapeClosesAnOpenPopoverAndNothingBeneathIt) {
    window->transitionToSize({390, 844});
    window->layoutIfNeeded();
    settle(0.3);
    for (const auto& button : {screen->brushSettingsButton(), screen->maskOperationsButton()}) {
        SCOPED_TRACE(button == screen->brushSettingsButton() ? "brush" : "mask");
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button));
        settle(0.3);
        ASSERT_TRUE(screen->popover());
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        settle(0.6);
        EXPECT_FALSE(screen->popover()) << "the popover is still open";
        EXPECT_TRUE(screen->view()->window()) << "the paint screen went with it";
    }
}

// A double click on the thumb of each of the brush popover's sliders, made quickly by the toolkit's event
// times while the main thread was held between its clicks (the first redraws the brush's preview): each
// slider goes to the middle of its range and stays there once the click is let go.
TEST_F(FilterSplashPaintTest, ADoubleClickPutsEachBrushSliderAtItsMiddleWhileTheMainThreadIsHeld) {
    // A phone's width, where the brush popover is shown whole: each slider's thumb can be dragged.
    window->transitionToSize({390, 844});
    window->layoutIfNeeded();
    screen->brushSelection();
    settle(0.3);
    auto brush =
        std::dynamic_pointer_cast<BrushSelectionViewController>(screen->popover()->contentViewController());
    ASSERT_TRUE(brush);
    const std::pair<const char*, std::shared_ptr<ui::Slider>> sliders[] = {
        {"size", brush->sizeSlider()},
        {"feather", brush->featherSlider()},
        {"opacity", brush->opacitySlider()}};
    for (const auto& [name, slider] : sliders) {
        SCOPED_TRACE(name);
        testsupport::dragSlider(
            *window, *slider,
            slider->minimumValue() + (slider->maximumValue() - slider->minimumValue()) * 0.3);
        settle(0.3);
        ASSERT_NEAR(slider->value(),
                    slider->minimumValue() + (slider->maximumValue() - slider->minimumValue()) * 0.3,
                    (slider->maximumValue() - slider->minimumValue()) * 0.02)
            << "the drag did not move the slider";
        const base::Rect thumb = slider->thumbRectForBounds(
            slider->bounds(), slider->trackRectForBounds(slider->bounds()), slider->value());
        ASSERT_TRUE(testsupport::heldDoubleClickWhereDrawn(
            *window, slider,
            [&](double seconds) {
                clock.advance(seconds);
                base::RunLoop::drain();
            },
            thumb.center()));
        settle(0.3);
        EXPECT_DOUBLE_EQ(slider->value(), (slider->minimumValue() + slider->maximumValue()) / 2);
    }
    EXPECT_DOUBLE_EQ(brush->brushFeather(), 0.5);
}

TEST_F(FilterSplashPaintTest, TheBrushPopoverSetsThePaintingViewAndIsRemembered) {
    base::UserDefaults::standard().removeValue(ZOVFilterSplashPaintViewController::kBrushSizeKey);
    screen->brushSelection();
    settle(0.3);
    auto brush =
        std::dynamic_pointer_cast<BrushSelectionViewController>(screen->popover()->contentViewController());
    ASSERT_TRUE(brush);
    // The controls open on the painting view's values; the preview's alpha follows the opacity.
    EXPECT_FLOAT_EQ(float(brush->sizeSlider()->value()), 30);
    brush->opacitySlider()->setValue(0.325);
    brush->opacitySlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_NEAR(brush->brushImageView()->alpha(), 0.5, 1e-6);
    brush->sliderResetAction(*brush->sizeSlider());
    EXPECT_DOUBLE_EQ(brush->brushSize(), (BrushSelectionViewController::kMinimumBrushSize +
                                          BrushSelectionViewController::kMaximumBrushSize) /
                                             2);
    writeSnapshot("brush-popover");
    // A tap outside closes the popover and hands the values over.
    window->tap({kView - 3, kView + ZOVFilterSplashPaintViewController::kLowerToolbarHeight - 3});
    settle(0.5);
    EXPECT_FALSE(screen->popover());
    EXPECT_FLOAT_EQ(painting->brushSize(), 60);
    EXPECT_FLOAT_EQ(painting->brushOpacity(), 0.325f);
    EXPECT_FLOAT_EQ(
        base::UserDefaults::standard().floatForKey(ZOVFilterSplashPaintViewController::kBrushSizeKey, 0), 60);
    base::UserDefaults::standard().removeValue(ZOVFilterSplashPaintViewController::kBrushSizeKey);
    base::UserDefaults::standard().removeValue(ZOVFilterSplashPaintViewController::kBrushOpacityKey);
    base::UserDefaults::standard().removeValue(ZOVFilterSplashPaintViewController::kBrushFeatherKey);
}

TEST_F(FilterSplashPaintTest, MaskPreviewAndShowOriginalChangeOnlyWhatIsShown) {
    screen->setMaskMode(ZOVFilterSplashPaintingView::kMergedInverted);
    screen->maskPreview();
    settle(0.5);
    EXPECT_EQ(painting->maskMode(), unsigned(ZOVFilterSplashPaintingView::kMaskPreview));
    EXPECT_EQ(screen->maskMode(), unsigned(ZOVFilterSplashPaintingView::kMergedInverted));
    screen->showOriginalTouchDownAction();
    settle(0.5);
    EXPECT_EQ(painting->maskMode(), unsigned(ZOVFilterSplashPaintingView::kBaseImage));
    screen->showOriginalTouchUpAction();
    settle(0.5);
    EXPECT_EQ(painting->maskMode(), unsigned(ZOVFilterSplashPaintingView::kMaskPreview));
    writeSnapshot("paint-screen-mask-preview");
    // A double tap switches to the eraser and shows its badge for a moment; another one back to paint.
    // Each switch ticks; an undo with nothing to undo is silent.
    testsupport::PlayedSounds played;
    screen->didDoubleTapInView(*painting);
    EXPECT_EQ(screen->paintMode(), unsigned(ZOVFilterSplashPaintingView::kErase));
    EXPECT_EQ(screen->paintModeSegmentedControl()->selectedSegmentIndex(), 1);
    ASSERT_TRUE(screen->modeOverlay());
    settle(1.2);
    EXPECT_FALSE(screen->modeOverlay());
    screen->didDoubleTapInView(*painting);
    EXPECT_EQ(screen->paintMode(), unsigned(ZOVFilterSplashPaintingView::kPaint));
    screen->undoAction();
    settle(0.1);
    EXPECT_EQ(played.names({"Tick"}), (std::vector<std::string>{"Tick", "Tick"}));
}

// A document far larger than the view is drawn at the view's own resolution: a whole redraw renders about
// the drawable's pixels in every mask mode, not the document's (a 1600-pixel document in the 200-pixel view
// rendered 64 times the drawable for each pass), and still shows its pictures: blue where the mask is 0,
// red where a stroke painted it, grey and red in the mask preview, blue alone for the base picture. The
// redraw of a stroke's part under way renders about that part's pixels, not the view's (nor, drawn from the
// document, 64 times the part's).
TEST_F(FilterSplashPaintTest, ALargeDocumentIsDrawnAtTheViewsResolutionInEveryMaskMode) {
    constexpr int kLarge = 1600;
    auto large = std::make_shared<FilterSplashDocumentModel>();
    {
        const imaging::Image base = uniform({0.1f, 0.2f, 0.9f, 1}, kLarge);
        const imaging::Image filtered = uniform({0.9f, 0.1f, 0.1f, 1}, kLarge);
        gl::ScopedCurrent current(glContext.get());
        ASSERT_TRUE(current.ok());
        large->setBaseImageCIImage(base);
        large->setFilteredImageCIImage(filtered);
        large->createMaskWithConstantValue(0);
    }
    screen->setDocument(large);
    painting->setDocument(large);
    settle(0.1);
    // A stroke across the upper half paints the effect there.
    drag({20, 50}, {180, 50});
    settle(0.3);
    const double drawable = double(painting->drawableWidth()) * painting->drawableHeight();
    ASSERT_GT(drawable, 0);
    struct Row {
        unsigned mode;
        const char* name;
        bool strokePart = false;  // a short stroke's partial redraw instead of a whole one
    };
    for (const Row& row : {Row{ZOVFilterSplashPaintingView::kMerged, "merged"},
                           Row{ZOVFilterSplashPaintingView::kMergedInverted, "merged, inverted"},
                           Row{ZOVFilterSplashPaintingView::kMaskPreview, "mask preview"},
                           Row{ZOVFilterSplashPaintingView::kBaseImage, "base picture"},
                           Row{ZOVFilterSplashPaintingView::kMerged, "a stroke's part, merged", true}}) {
        SCOPED_TRACE(row.name);
        painting->setMaskMode(row.mode);
        if (row.strokePart) {
            painting->setNeedsDisplay();
            settle(0.02);
            // Pressed low on the left, away from the points read below; moved until a part is redrawn.
            const int touch = window->touchDown(inWindow({20, 170}));
            settle(0.04);
            std::optional<std::uint64_t> rendered;
            double shownPart = 0;
            for (int step = 1; step <= 20 && !rendered; ++step) {
                painting->clearRedisplayedRects();
                const auto before = painting->frameRenderStatistics();
                window->touchMove(touch, inWindow({20.0 + 2 * step, 170}));
                settle(0.04);
                if (painting->redisplayedRects().empty()) continue;
                rendered = painting->frameRenderStatistics().pixels - before.pixels;
                for (const auto& part : painting->redisplayedRects())
                    shownPart += double(part.width) * part.height;
            }
            window->touchUp(touch);
            settle(0.1);
            ASSERT_TRUE(rendered) << "the stroke redrew nothing";
            ASSERT_LT(shownPart, drawable / 4) << "the stroke redrew more than its part";
            EXPECT_GT(*rendered, 0u) << "nothing was drawn";
            EXPECT_LE(double(*rendered), 8 * shownPart) << "the stroke's redraw rendered more than its part";
            continue;
        }
        const auto before = painting->renderContext()->statistics();
        painting->display();
        const auto after = painting->renderContext()->statistics();
        EXPECT_GT(after.pixels, before.pixels) << "nothing was drawn";
        EXPECT_LE(double(after.pixels - before.pixels), 8 * drawable)
            << "the drawing rendered the document's pixels";
        const QImage shown = painting->snapshot().qimage();
        ASSERT_FALSE(shown.isNull());
        const QColor painted = shown.pixelColor(shown.width() / 2, shown.height() / 4);
        const QColor untouched = shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4);
        if (row.mode == ZOVFilterSplashPaintingView::kMaskPreview) {
            EXPECT_LT(std::abs(untouched.red() - untouched.blue()), 10)
                << "the preview is not grey where nothing was painted";
            EXPECT_GT(painted.red(), painted.blue() + 50) << "the painted mask is not red in the preview";
            continue;
        }
        EXPECT_GT(untouched.blue(), untouched.red() + 100)
            << "the base picture is not shown where nothing was painted";
        if (row.mode == ZOVFilterSplashPaintingView::kBaseImage)
            EXPECT_GT(painted.blue(), painted.red() + 100) << "the base picture is not shown over the stroke";
        else
            EXPECT_GT(painted.red(), painted.blue() + 100)
                << "the effect is not shown where the stroke painted";
    }
}

// A stroke covers its band whatever the pace at which its moves reach the view: the same hand movement,
// delivered as the pointer makes it (120 moves a second), coalesced into one move every 50 ms while the
// main thread was drawing, or into a single move when the main thread was busy from the press to the
// release, leaves the same paint, from its start on, at any speed of the hand. Default
// brush: size 60, feather 0.65, opacity 0.4 (stamps of alpha 0.064), so coverage builds up from many
// stamps.
TEST_F(FilterSplashPaintTest, AStrokeCoversItsBandAtAnySpeedAndAnyPaceOfDelivery) {
    painting->setBrushOpacity(0.4);
    painting->setBrushFeather(0.65);
    painting->setBrushSize(60);
    const base::Point from{20, 100}, to{180, 100};
    // Mean paint (0 to 1) along the stroke's middle row, in mask pixels between two view x positions.
    auto coverage = [&](double x0, double x1) {
        const auto values = mask();
        const double pixelsPerPoint = kSide / kView;
        double sum = 0;
        int count = 0;
        for (int x = int(x0 * pixelsPerPoint); x <= int(x1 * pixelsPerPoint); ++x, ++count)
            sum += at(values, x, kSide / 2);
        return count ? sum / count / 255 : 0;
    };
    std::string table = "duration  delivered every  start  middle\n";
    for (double duration : {0.5, 1.0, 2.0, 4.0}) {
        for (double every : {1 / 120.0, 0.05, duration}) {
            {
                gl::ScopedCurrent current(glContext.get());
                document->createMaskWithConstantValue(0);
            }
            const int finger = window->touchDown(inWindow(from));
            const int moves = int(std::lround(duration / every));
            for (int i = 1; i <= moves; ++i) {
                clock.advance(every);
                const double t = double(i) / moves;
                window->touchMove(finger, inWindow({from.x + (to.x - from.x) * t, from.y}));
            }
            window->touchUp(finger);
            settle(0.1);
            const double start = coverage(from.x, from.x + 20), middle = coverage(60, 140);
            char line[96];
            std::snprintf(line, sizeof line, "%6.1f s  %10.0f ms  %5.2f  %6.2f\n", duration, every * 1000, start,
                          middle);
            table += line;
            EXPECT_GT(start, 0.8) << duration << " s, a move every " << every * 1000 << " ms";
            EXPECT_GT(middle, 0.9) << duration << " s, a move every " << every * 1000 << " ms";
        }
    }
    std::printf("%s", table.c_str());
}

// A stroke kept while the screen was on its way and played to the painting once it is there is drawn
// into the mask in one pass after the replay (not a pass per kept move, each waiting for the process's
// GL), and paints the same mask as the same touches made live.
TEST_F(FilterSplashPaintTest, AKeptStrokeIsDrawnInOnePassAndPaintsWhatTheLiveOneDoes) {
    // A zigzag of 60 moves: a path whose moves merged would paint another mask.
    auto stroke = [&] {
        const int finger = window->touchDown(inWindow({20, 60}));
        for (int i = 1; i <= 60; ++i)
            window->touchMove(finger, inWindow({20 + i * 160.0 / 60,
                                                i % 10 < 5 ? 60.0 + (i % 5) * 16 : 140.0 - (i % 5) * 16}));
        window->touchUp(finger);
    };
    auto cleared = [&] {
        gl::ScopedCurrent current(glContext.get());
        document->createMaskWithConstantValue(0);
    };
    cleared();
    stroke();
    settle(0.1);
    const auto live = mask();
    ASSERT_FALSE(live.empty());
    ASSERT_GT(at(live, 64, 64), 0) << "the live stroke painted nothing";

    cleared();
    const std::size_t passes = painting->stampPasses();
    auto keeper = ui::TouchKeeper::keepTouchesOf(*window);
    stroke();
    base::RunLoop::drain();
    EXPECT_EQ(painting->stampPasses(), passes) << "a kept touch reached the painting";
    keeper->handOver(painting);
    base::RunLoop::drain();
    EXPECT_EQ(painting->stampPasses() - passes, 1u) << "the replay drew a pass per kept move";
    settle(0.1);
    EXPECT_FALSE(painting->painting());
    EXPECT_EQ(mask(), live) << "the kept stroke painted another mask than the live one";
}

// Until its document comes the view shows the placeholder picture, and a stroke made then is kept; the
// document that comes is drawn whole (not only the rectangle of the stroke painted into it), the stroke
// in its mask.
TEST_F(FilterSplashPaintTest, ADocumentThatComesIsDrawnWholeWithTheStrokeMadeBeforeIt) {
    screen->setDocument(nullptr);
    painting->setPlaceholderPicture(uniform({0.2f, 0.8f, 0.2f, 1}));
    painting->display();
    auto shownAt = [&](base::Point point) {
        const QImage shown = painting->snapshot().qimage().convertToFormat(QImage::Format_RGBA8888);
        return shown.pixelColor(int(point.x), int(point.y));
    };
    EXPECT_GT(shownAt({100, 20}).green(), 180) << "the placeholder is not shown";
    drag({40, 100}, {160, 100});
    ASSERT_FALSE(screen->document());
    painting->clearRedisplayedRects();
    screen->setDocument(document);
    settle(0.1);
    ASSERT_FALSE(painting->redisplayedRects().empty());
    const auto& drawn = painting->redisplayedRects().front();
    EXPECT_EQ(drawn.width, painting->drawableWidth());
    EXPECT_EQ(drawn.height, painting->drawableHeight());
    EXPECT_GT(at(mask(), 64, 64), 200) << "the stroke made before the document is not in its mask";
    EXPECT_TRUE(document->undoManager().canUndo());
    // What the window shows now.
    const QImage onWindow = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
    auto shownOnWindow = [&](base::Point point) {
        const base::Point at = inWindow(point);
        return onWindow.pixelColor(int(at.x), int(at.y));
    };
    const QColor painted = shownOnWindow({100, 100}), untouched = shownOnWindow({100, 20});
    EXPECT_GT(painted.red(), 180);
    EXPECT_GT(untouched.blue(), 180) << "the document's picture is not shown away from the stroke";
}

// The history's snapshots are read back on a worker, held here by the test: an undo or redo pressed while
// they are on their way waits its turn (the mask shows the strokes meanwhile), and once they come each press
// is taken once, in the order pressed.
TEST_F(FilterSplashPaintTest, UndoAndRedoPressedWhileTheHistoryIsReadBackAreTakenOnceInOrder) {
    struct Case {
        std::string presses;  // S a stroke (each on a row of its own), U undo, R redo, through the window
        std::string painted;  // per stroke, whether its row is painted in the end
        std::size_t undoSteps, redoSteps;
    };
    const Case cases[] = {
        {"SSU", "10", 1, 1},
        {"SSUU", "00", 0, 2},
        {"SUUU", "0", 0, 1},
        {"SSUUR", "10", 1, 1},
        // A stroke made while an undo or redo waits is painted after it.
        {"SURS", "11", 2, 0},
        {"SUSU", "00", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presses);
        {
            gl::ScopedCurrent current(glContext.get());
            document->createMaskWithConstantValue(0);
        }
        document->undoManager().resetUndoStack(true, true);
        std::vector<std::vector<std::uint8_t>> afterStrokes{mask()};
        // Let go at the latest when the case ends.
        HeldRender held;
        painting->setHistoryGate(held.gate());
        int strokes = 0;
        for (const char press : c.presses) {
            if (press == 'S') {
                const double y = 30 + 40 * strokes++;
                window->drag(inWindow({40, y}), inWindow({160, y}), 16);
                for (int i = 0; i < 10; ++i) {
                    clock.advance(0.02);
                    base::RunLoop::drain();
                }
                afterStrokes.push_back(mask());
                continue;
            }
            ASSERT_TRUE(testsupport::tapWhereDrawn(
                *window, press == 'U' ? screen->undoButton() : screen->redoButton()));
            for (int i = 0; i < 10; ++i) {
                clock.advance(0.02);
                base::RunLoop::drain();
            }
        }
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return held.holding(); }, testsupport::kWaitSeconds))
            << "no read-back reached the worker";
        // The first stroke's snapshot has not come: nothing was taken back yet.
        EXPECT_EQ(mask(), afterStrokes.back());
        EXPECT_TRUE(painting->historyPending());
        held.letGo();
        settle(0.6);
        const auto shown = mask();
        for (std::size_t k = 0; k < c.painted.size(); ++k) {
            // The stroke's row in mask pixels (row 0 at the bottom).
            const int row = kSide - 1 - int((30 + 40 * double(k)) * kSide / kView);
            if (c.painted[k] == '1')
                EXPECT_GT(at(shown, 64, row), 200) << "stroke " << k;
            else
                EXPECT_EQ(at(shown, 64, row), 0) << "stroke " << k;
        }
        EXPECT_EQ(document->undoManager().undoStack().size(), c.undoSteps);
        EXPECT_EQ(document->undoManager().redoStack().size(), c.redoSteps);
        EXPECT_DOUBLE_EQ(screen->undoButton()->alpha(),
                         c.undoSteps ? 1 : ZOVFilterSplashPaintViewController::kDisabledButtonAlpha);
        EXPECT_DOUBLE_EQ(screen->redoButton()->alpha(),
                         c.redoSteps ? 1 : ZOVFilterSplashPaintViewController::kDisabledButtonAlpha);
        painting->setHistoryGate(nullptr);
    }
}

// Kept strokes are stamped by the view's worker, held here at its render step: on each road a kept stroke
// comes by (the document coming after it, a touch keeper playing it, the document coming while it is under
// way), the main thread is not waiting meanwhile — a stroke pressed through the window then is taken and
// kept, the mask untouched until the worker goes on — and once let go, both strokes are in the mask as the
// same touches made live paint it, each one step of the history.
TEST_F(FilterSplashPaintTest, KeptStrokesArePaintedByTheWorkerWhileTheWindowTakesPresses) {
    enum class Road { DocumentComes, KeeperPlays, DocumentComesDuringTheStroke };
    const base::Point firstFrom{20, 60}, firstTo{180, 60}, secondFrom{20, 140}, secondTo{180, 140};
    auto moves = [&](int finger, base::Point from, base::Point to, int first, int last) {
        for (int i = first; i <= last; ++i)
            window->touchMove(
                finger, inWindow({from.x + (to.x - from.x) * i / 40.0, from.y + (to.y - from.y) * i / 40.0}));
    };
    auto stroke = [&](base::Point from, base::Point to) {
        const int finger = window->touchDown(inWindow(from));
        moves(finger, from, to, 1, 40);
        window->touchUp(finger);
    };
    auto cleared = [&] {
        {
            gl::ScopedCurrent current(glContext.get());
            document->createMaskWithConstantValue(0);
        }
        document->undoManager().resetUndoStack(true, true);
    };
    cleared();
    stroke(firstFrom, firstTo);
    settle(0.1);
    stroke(secondFrom, secondTo);
    settle(0.1);
    const auto live = mask();
    ASSERT_GT(at(live, 64, kSide - 60 * kSide / 200), 0) << "the live stroke painted nothing";

    for (Road road : {Road::DocumentComes, Road::KeeperPlays, Road::DocumentComesDuringTheStroke}) {
        SCOPED_TRACE(int(road));
        cleared();
        HeldRender held;
        painting->setKeptStrokesGate(held.gate());
        int finger = 0;
        switch (road) {
            case Road::DocumentComes:
                screen->setDocument(nullptr);
                stroke(firstFrom, firstTo);
                screen->setDocument(document);
                break;
            case Road::KeeperPlays: {
                auto keeper = ui::TouchKeeper::keepTouchesOf(*window);
                stroke(firstFrom, firstTo);
                keeper->handOver(painting);
                break;
            }
            case Road::DocumentComesDuringTheStroke:
                screen->setDocument(nullptr);
                finger = window->touchDown(inWindow(firstFrom));
                moves(finger, firstFrom, firstTo, 1, 20);
                screen->setDocument(document);
                break;
        }
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return held.holding(); }, testsupport::kWaitSeconds))
            << "the kept stroke did not reach the worker";
        EXPECT_TRUE(painting->keptStrokesUnderWay());
        // The window answers: the rest of the stroke under way and another one are taken and kept.
        if (finger) {
            moves(finger, firstFrom, firstTo, 21, 40);
            window->touchUp(finger);
        }
        stroke(secondFrom, secondTo);
        base::RunLoop::drain();
        EXPECT_EQ(mask(), std::vector<std::uint8_t>(live.size(), 0))
            << "a stroke was painted on the main thread";
        EXPECT_TRUE(painting->canUndo());
        held.letGo();
        settle(0.1);
        EXPECT_FALSE(painting->keptStrokesUnderWay());
        EXPECT_EQ(mask(), live) << "the kept strokes painted another mask than the live ones";
        EXPECT_EQ(document->undoManager().undoStack().size(), 2u);
        painting->setKeptStrokesGate(nullptr);
    }
}

// The painting's pictures are drawn by the view's worker, held here at its render step. During a stroke made
// through the window, and an undo pressed there, the main thread draws no picture and waits for nothing, its
// queue answers and the window presents what was drawn before; once let go, the drawings asked meanwhile come
// as one, and the window shows the whole stroke (after the undo, none of it).
TEST_F(FilterSplashPaintTest, AStrokeAndAnUndoAreDrawnByTheWorkerWhileTheMainQueueAnswers) {
    auto shownAt = [&](base::Point point) {
        const QImage onWindow = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        const base::Point at = inWindow(point);
        return onWindow.pixelColor(int(at.x), int(at.y));
    };
    painting->setNeedsDisplay();
    settle(0.1);
    ASSERT_GT(shownAt({100, 100}).blue(), 180) << "the picture is not shown";
    for (const bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undo" : "stroke");
        HeldRender held;
        painting->setFrameGate(held.gate());
        const auto drawnOnMain = painting->renderContext()->statistics();
        const std::uint64_t presented = painting->framesPresented();
        base::mainthread::WaitRecorder waits;
        if (!undo) {
            const int finger = window->touchDown(inWindow({20, 100}));
            for (int i = 1; i <= 40; ++i) {
                clock.advance(0.016);
                window->touchMove(finger, inWindow({20 + 4.0 * i, 100}));
                base::RunLoop::drain();
            }
            window->touchUp(finger);
        } else {
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->undoButton()));
            for (int i = 0; i < 10; ++i) {
                clock.advance(0.02);
                base::RunLoop::drain();
            }
        }
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return held.holding(); }, testsupport::kWaitSeconds))
            << "no picture reached the worker";
        bool answered = false;
        base::Queue::main().async([&answered] { answered = true; });
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return answered; }, testsupport::kWaitSeconds));
        EXPECT_FALSE(window->render().isNull()) << "the window presents nothing";
        EXPECT_EQ(painting->framesPresented(), presented);
        EXPECT_EQ(painting->renderContext()->statistics().pixels, drawnOnMain.pixels)
            << "the main thread drew the picture";
        EXPECT_TRUE(waits.waits().empty()) << waits.summary();
        held.letGo();
        settle(0.1);
        EXPECT_LE(painting->framesPresented() - presented, 3u) << "the drawings asked meanwhile were not coalesced";
        // The undo's fade out, from the picture that came.
        settle(0.4);
        for (const double x : {30.0, 100.0, 170.0}) {
            const QColor shown = shownAt({x, 100});
            if (undo)
                EXPECT_GT(shown.blue(), 180) << "the undone stroke is still shown at " << x;
            else
                EXPECT_GT(shown.red(), 180) << "the stroke is not shown at " << x;
        }
        EXPECT_GT(shownAt({100, 30}).blue(), 180) << "the picture away from the stroke changed";
        EXPECT_EQ(at(mask(), 64, 64), undo ? 0 : 255);
        painting->setFrameGate(nullptr);
    }
}

// Undo and redo by the toolbar's buttons and by Command-Z / Shift-Command-Z, and a mask operation from its
// panel: each step is made by the history worker, held here at its render step; meanwhile the main thread
// answers and waits for nothing and the mask stays as it was. Once let go, every press made is taken once,
// in order, and the picture the window shows (after the fade) is the right mask's. A key whose button is
// dimmed does nothing.
TEST_F(FilterSplashPaintTest, UndoRedoAndMaskOperationsByButtonOrKeyAreMadeOnTheWorkerAndShownRight) {
    window->transitionToSize({390, 844});
    window->layoutIfNeeded();
    settle(0.3);
    // The window's compositor is made before anything is measured, as the application's is at its start.
    ASSERT_TRUE(ui::Compositor::forFrame());
    const base::Point centre = painting->bounds().center();
    // Two strokes along rows above and below the centre; "elsewhere" is the centre, between them.
    const std::array<base::Point, 3> probes = {base::Point{centre.x, centre.y - 60},
                                               base::Point{centre.x, centre.y + 60}, centre};
    auto shownAt = [&](base::Point point) {
        const QImage onWindow = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        const base::Point at = inWindow(point);
        return onWindow.pixelColor(int(at.x), int(at.y));
    };
    enum class By { Button, Key };
    struct Step {
        std::string presses;  // U undo, R redo, F the panel's Fill; all made while the worker is held
        std::string shown;    // per probe (stroke 1, stroke 2, elsewhere): 1 the filtered picture shows
        std::size_t undoSteps, redoSteps;
        bool reachesWorker = true;  // false: the presses do nothing
    };
    struct Case {
        std::string name;
        By by;
        std::vector<Step> steps;
    };
    const std::vector<Step> walk = {{"U", "100", 1, 1}, {"R", "110", 2, 0}, {"UU", "000", 0, 2}, {"R", "100", 1, 1}};
    const Case cases[] = {
        {"buttons", By::Button, walk},
        {"keys", By::Key, walk},
        {"keys of dimmed buttons", By::Key,
         {{"R", "110", 2, 0, false}, {"UUU", "000", 0, 2}, {"U", "000", 0, 2, false}}},
        {"a mask operation, then keys", By::Key, {{"F", "111", 3, 0}, {"U", "110", 2, 1}, {"RU", "110", 2, 1}}},
        {"a mask operation, then buttons", By::Button, {{"F", "111", 3, 0}, {"UR", "111", 3, 0}}},
    };
    auto press = [&](char what, By by) {
        if (what == 'F') {
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->maskOperationsButton()));
            settle(0.3);
            ASSERT_TRUE(screen->popover());
            auto panel =
                std::dynamic_pointer_cast<MaskOperationViewController>(screen->popover()->contentViewController());
            ASSERT_TRUE(panel);
            const auto& operations = MaskOperationViewController::operations();
            const auto index = std::size_t(std::find(operations.begin(), operations.end(), MaskOperation::kFill) -
                                           operations.begin());
            ASSERT_LT(index, panel->operationButtons().size());
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, panel->operationButtons()[index]));
        } else if (by == By::Button) {
            ASSERT_TRUE(
                testsupport::tapWhereDrawn(*window, what == 'U' ? screen->undoButton() : screen->redoButton()));
        } else {
            using ui::KeyModifier::Command;
            using ui::KeyModifier::Shift;
            window->handleKey("z", what == 'U' ? Command : Command | Shift);
        }
        for (int i = 0; i < 5; ++i) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            gl::ScopedCurrent current(glContext.get());
            document->createMaskWithConstantValue(0);
        }
        document->undoManager().resetUndoStack(true, true);
        painting->setNeedsDisplay();
        for (const int k : {0, 1}) drag({centre.x - 100, probes[k].y}, {centre.x + 100, probes[k].y});
        settle(0.6);
        ASSERT_EQ(document->undoManager().undoStack().size(), 2u);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.presses);
            const auto before = mask();
            const std::size_t covers = painting->subviews().size();
            const auto presented = painting->framesPresented();
            {
                HeldRender held;
                painting->setHistoryGate(held.gate());
                base::mainthread::WaitRecorder waits;
                for (const char what : step.presses) press(what, c.by);
                if (step.reachesWorker) {
                    ASSERT_TRUE(base::RunLoop::runUntil([&] { return held.holding(); }, testsupport::kWaitSeconds))
                        << "nothing reached the history worker";
                    bool answered = false;
                    base::Queue::main().async([&answered] { answered = true; });
                    EXPECT_TRUE(base::RunLoop::runUntil([&] { return answered; }, testsupport::kWaitSeconds));
                    EXPECT_TRUE(waits.waits().empty()) << waits.summary();
                    EXPECT_TRUE(mask() == before) << "the mask changed while the worker was held";
                    EXPECT_FALSE(window->render().isNull()) << "the window presents nothing";
                } else {
                    EXPECT_FALSE(held.holding());
                    EXPECT_EQ(painting->subviews().size(), covers) << "a fade started";
                }
                held.letGo();
                settle(0.6);
                painting->setHistoryGate(nullptr);
            }
            // The fades' covers go once their pictures came and faded out.
            for (int i = 0; i < 1000 && painting->subviews().size() > covers; ++i) settle(0.02);
            if (!step.reachesWorker) {
                EXPECT_TRUE(mask() == before) << "the mask changed";
            } else {
                EXPECT_GT(painting->framesPresented(), presented) << "no picture was drawn after the press";
            }
            EXPECT_EQ(painting->subviews().size(), covers) << "the fade's cover stayed";
            for (std::size_t k = 0; k < probes.size(); ++k) {
                const QColor shown = shownAt(probes[k]);
                if (step.shown[k] == '1')
                    EXPECT_GT(shown.red(), 180) << "probe " << k << " shows the base picture";
                else
                    EXPECT_GT(shown.blue(), 180) << "probe " << k << " shows the filtered picture";
            }
            EXPECT_EQ(document->undoManager().undoStack().size(), step.undoSteps);
            EXPECT_EQ(document->undoManager().redoStack().size(), step.redoSteps);
            EXPECT_DOUBLE_EQ(screen->undoButton()->alpha(),
                             step.undoSteps ? 1 : ZOVFilterSplashPaintViewController::kDisabledButtonAlpha);
            EXPECT_DOUBLE_EQ(screen->redoButton()->alpha(),
                             step.redoSteps ? 1 : ZOVFilterSplashPaintViewController::kDisabledButtonAlpha);
        }
    }
}
