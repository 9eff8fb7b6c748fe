// A quick stroke, as a hand gives it to the window: the button pressed and the pointer moving at once, a
// move every 8 ms in real time, 330 points in half a second. On the brushes the user reaches from the
// editor (the Adjustments brush, the Effects panel's brush, the Color Splash tool), the first stroke made
// as soon as the paint screen is up (while the tool may still prepare its pictures) and a later one both
// paint from the press to the release: the saved photo is painted at 5, 25, 50 and 90 percent of each
// path. Real time throughout (no fake clock): the moves are paced by the clock, and the test waits for the
// strokes to be committed and for the save by their conditions. The editor's brushes are also stroked while
// their preparation is held.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "editor/core/ModePickerMode.h"
#include "editor/tools/ToolHostingTestSupport.h"
#include "editor/ui/ModePickerViewController.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ParameterImage.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "effects/ui/ZOVFilterSplashViewController.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/GLFinishRecorder.h"
#include "support/HeldRenders.h"
#include "support/HeldStep.h"
#include "support/TestSupport.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "decorations/core/FrameDrawingMetrics.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"
#include "tools/ui/overlays/FocusViewController.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

namespace quickstroketest {

using toolhostingtest::ensureApplication;
using toolhostingtest::Presenter;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

constexpr int kPhotoWidth = 480, kPhotoHeight = 320;
constexpr double kStrokeLength = 330;        // points
constexpr double kStrokeDuration = 0.5;      // seconds
constexpr double kMoveInterval = 0.008;      // seconds between moves
constexpr double kSampledFractions[] = {0.05, 0.25, 0.5, 0.9};
constexpr double kStrokeRows[] = {0.35, 0.7};  // of the photo's height: the first stroke, the later one

enum class Brush { Adjustments, Effect, ColorSplash, Focus, Frames, SplashPick };

const char* brushName(Brush brush) {
    switch (brush) {
        case Brush::Adjustments: return "Adjustments (Exposure up)";
        case Brush::Effect: return "Effect (Monochrome Neutral)";
        case Brush::ColorSplash: return "Color Splash";
        case Brush::Focus: return "Focus";
        case Brush::Frames: return "Frames (Classic, Oak)";
        case Brush::SplashPick: return "Filter splash pick (Sepia)";
    }
    return "";
}

bool isFilterSplash(Brush brush) {
    return brush == Brush::ColorSplash || brush == Brush::SplashPick;
}

// The brush a test opens, on a photo of its own in an editor of its own.
class BrushTest : public ::testing::Test {
protected:
    virtual Brush brush() const = 0;
    // Stripes of a warm and a cool colour, kStripe pixels wide, where a blur shows (the focus brush).
    virtual bool stripedPhoto() const { return false; }
    static constexpr int kStripe = 8;
    // `scale` times the usual size (larger than the display from 4 on).
    void writePhoto(const std::string& path, int scale = 1) {
        // Grey for the exposure, a warm colour for the effects that take colour away or give it back.
        const QColor colour = brush() == Brush::Adjustments ? QColor(128, 128, 128) : QColor(200, 120, 60);
        QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
        image.fill(colour);
        if (stripedPhoto())
            for (int x = kStripe; x < kPhotoWidth; x += 2 * kStripe)
                for (int y = 0; y < kPhotoHeight; ++y)
                    for (int dx = 0; dx < kStripe; ++dx) image.setPixelColor(x + dx, y, QColor(60, 120, 200));
        if (scale != 1) image = image.scaled(kPhotoWidth * scale, kPhotoHeight * scale);
        ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    }
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        ZOVDevelopFilter::registerFilter();
        base::RunLoop::drain();
        const std::string path = (home.path() / "photo.png").string();
        writePhoto(path);
        container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, ZOVAsset::assetWithURL(path));
        window = std::make_shared<ui::Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        editor = container->editViewController();
        ASSERT_TRUE(waitFor([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
    }
    void TearDown() override {
        editor.reset();
        window.reset();
        container.reset();
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }
    // With a fake clock (`fakeClock`), each look at the condition lets its time pass as much as real time
    // did since the last look, 10 ms at the most: never faster than the workers' real time.
    bool waitFor(const std::function<bool()>& condition) {
        if (!fakeClock) return base::RunLoop::runUntil(condition, testsupport::kWaitSeconds);
        auto last = std::chrono::steady_clock::now();
        return base::RunLoop::runUntil(
            [&] {
                if (condition()) return true;
                const auto now = std::chrono::steady_clock::now();
                fakeClock->advance(std::min(std::chrono::duration<double>(now - last).count(), 0.01));
                last = now;
                return condition();
            },
            testsupport::kWaitSeconds);
    }
    // A tap on a view's centre, once the view is what a finger there reaches.
    bool tapView(const std::shared_ptr<ui::View>& view) {
        if (!view) return false;
        base::Point at;
        const bool reachable = waitFor([&] {
            window->layoutIfNeeded();
            if (!view->window()) return false;
            at = view->convertPointToView(view->bounds().center(), nullptr);
            auto hit = window->hitTest(at, nullptr);
            while (hit && hit != view) hit = hit->superview();
            return hit == view;
        });
        if (reachable) window->tap(at);
        return reachable;
    }
    void tapItem(ui::CollectionView& strip, int item) {
        strip.scrollToItemAtIndexPath({0, item}, ui::CollectionViewScrollPosition::CenteredHorizontally, false);
        strip.layoutIfNeeded();
        auto cell = strip.cellForItemAtIndexPath({0, item});
        ASSERT_TRUE(cell) << "item " << item;
        ASSERT_TRUE(tapView(cell));
    }

    // Taps the strip's item of that name (a pack's, or one of its templates).
    template <class Items>
    void tapNamed(ui::CollectionView& strip, const Items& items, const std::string& name) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i]->name() == name) tapItem(strip, int(i));
    }
    // The road to the brush up to its last tap: the mode, panel or tool open and set, and the Brush (or
    // the pick) ready to be tapped; false when it could not be gone.
    bool prepareBrush() {
        switch (brush()) {
            case Brush::Adjustments: {
                auto picker = editor->modePickerViewController();
                picker->delegate()->didPickMode(picker->infoForMode(ModePickerModes::Adjustments));
                picker->delegate()->didPickMode(picker->infoForMode(ModePickerModes::Exposure));
                if (!waitFor([&] { return editor->inTuneMode(); })) return false;
                editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(ParameterValue(base::Value(2.0)));
                editor->tuneModeSelectiveApplyAction();
                return waitFor([&] { return editor->selectiveFilterViewController() != nullptr; });
            }
            case Brush::Effect: {
                editor->selectModeAsIfTapped(ModePickerModes::Effects);
                std::shared_ptr<ZOVEffectsViewController> tool;
                if (!waitFor([&] {
                        tool = std::dynamic_pointer_cast<ZOVEffectsViewController>(editor->currentModeViewController());
                        return tool && tool->collectionView() && tool->collectionView()->window();
                    }))
                    return false;
                tapNamed(*tool->collectionView(), ZOVEffectTemplatesManager::sharedManager().packs(), "Monochrome");
                if (!waitFor([&] { return tool->currentEffectPack() != nullptr; })) return false;
                tapNamed(*tool->collectionView(), tool->currentEffectPack()->templates(), "Neutral");
                return waitFor([&] { return tool->selectedEffect() != nullptr; });
            }
            case Brush::Focus:
                editor->selectModeAsIfTapped(ModePickerModes::Focus);
                return waitFor([&] {
                    auto tool = std::dynamic_pointer_cast<FocusViewController>(editor->currentModeViewController());
                    return tool && tool->secondaryBarButtonItem() && tool->secondaryBarButtonItem()->view() &&
                           tool->secondaryBarButtonItem()->view()->window();
                });
            case Brush::Frames: {
                editor->selectModeAsIfTapped(ModePickerModes::Frames);
                std::shared_ptr<ZOVFrameViewController> tool;
                if (!waitFor([&] {
                        tool = std::dynamic_pointer_cast<ZOVFrameViewController>(editor->currentModeViewController());
                        return tool && tool->collectionView() && tool->collectionView()->window();
                    }))
                    return false;
                tapNamed(*tool->collectionView(), ZOVFrameTemplatesManager::sharedManager().packs(), "Classic");
                if (!waitFor([&] { return tool->currentFramePack() != nullptr; })) return false;
                tapNamed(*tool->collectionView(), tool->currentFramePack()->templates(), "Oak");
                if (!waitFor([&] { return tool->frameConfiguration().frameTemplate() != nullptr; })) return false;
                // The brush paints over the photo framed as the tool frames it.
                tool->frameConfiguration().calculateFrameDrawingMetrics(framing, {kPhotoWidth, kPhotoHeight},
                                                                        {kPhotoWidth, kPhotoHeight});
                picture = framing.size;
                return picture.width >= 1 && picture.height >= 1;
            }
            case Brush::ColorSplash:
            case Brush::SplashPick:
                editor->enterFilterSplashMode();
                return waitFor([&] {
                    splash = editor->filterSplashViewController();
                    return splash && splash->navigationController() && splash->isViewLoaded() &&
                           !splash->navigationController()->isBeingPresented();
                });
        }
        return false;
    }
    // The last tap of the road: Brush (the chooser's, or the panel's bar item), or the tool's pick.
    bool tapBrush() {
        switch (brush()) {
            case Brush::Adjustments:
                return tapView(editor->selectiveFilterViewController()->brushButton());
            case Brush::Effect:
            case Brush::Focus:
            case Brush::Frames: {
                auto item = editor->currentModeViewController()->secondaryBarButtonItem();
                return item && waitFor([&] { return item->view() != nullptr; }) && tapView(item->view());
            }
            case Brush::ColorSplash:
                splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "ColorSplash");
                return true;
            case Brush::SplashPick:
                splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "Sepia");
                return true;
        }
        return false;
    }
    std::shared_ptr<ZOVFilterSplashPaintViewController> paintScreen() const {
        if (isFilterSplash(brush())) return splash ? splash->filterSplashPaintVC() : nullptr;
        return editor->filterSplashPaintViewController();
    }

    // Opens the brush; the paint screen it gives is up (presented, in the window) when this returns, the
    // tool possibly still preparing its pictures (with `prepared`, it has its document).
    std::shared_ptr<ZOVFilterSplashPaintViewController> openBrush(bool prepared = true) {
        std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
        if (!prepareBrush() || !tapBrush() || !waitFor([&] { return (paint = paintScreen()) != nullptr; }))
            return nullptr;
        // Up: pushed or presented (landed where it stays, not sliding in), and the picture's view in the
        // window at its place.
        if (!paint || !waitFor([&] {
                // Laid out as a frame of the running application lays it out.
                window->layoutIfNeeded();
                auto navigation = paint->navigationController();
                auto view = paint->contentView();
                return navigation && !navigation->isBeingPresented() && navigation->topViewController() == paint &&
                       view && view->window() && (paint->document() || !prepared) &&
                       view->bounds().width() >= kStrokeLength + 40 &&
                       navigation->view()->presentationFrame() == navigation->view()->frame() && reaches(*view);
            }))
            return nullptr;
        return paint;
    }

    // A press at the start of the first path lands on the painting view: what the user sees there is it.
    bool reaches(ZOVFilterSplashPaintingView& view) {
        const base::Point at = view.convertPointToView(viewPoint(view, pathStartX(view), kStrokeRows[0]), nullptr);
        auto hit = window->hitTest(at, nullptr);
        return hit.get() == &view;
    }
    // The painting view's point at (x, row of the picture's height): the brush's picture is fitted into it.
    base::Point viewPoint(ZOVFilterSplashPaintingView& view, double x, double row) const {
        const base::Rect b = view.bounds();
        const double scale = std::min(b.width() / picture.width, b.height() / picture.height);
        return {x, (b.height() - picture.height * scale) / 2 + row * picture.height * scale};
    }
    double pathStartX(ZOVFilterSplashPaintingView& view) const {
        return (view.bounds().width() - kStrokeLength) / 2;
    }
    // The pixel of the brush's picture under a point of the painting view.
    base::Point photoPixel(ZOVFilterSplashPaintingView& view, base::Point point) const {
        const base::Rect b = view.bounds();
        const double scale = std::min(b.width() / picture.width, b.height() / picture.height);
        return {(point.x - (b.width() - picture.width * scale) / 2) / scale,
                (point.y - (b.height() - picture.height * scale) / 2) / scale};
    }

    // One stroke through the window's mouse entry points as the window system hands the hand's movement
    // over: the press, then a move every 8 ms by the real clock from the first 8 ms on, then the release
    // at the end. Moves whose time came while the main thread was busy reach it as one, the latest (the
    // window system compresses pending pointer motion).
    // `atHalf` runs once, when half the moves have been delivered.
    void quickStroke(ZOVFilterSplashPaintingView& view, double row, const std::function<void()>& atHalf = {}) {
        const double x0 = pathStartX(view);
        auto at = [&](double f) {
            return view.convertPointToView(viewPoint(view, x0 + f * kStrokeLength, row), nullptr);
        };
        const int moves = int(std::lround(kStrokeDuration / kMoveInterval));
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto dueTime = [&](int i) { return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i * kMoveInterval)); };
        window->mousePressed(at(0));
        int delivered = 0;
        while (delivered < moves) {
            // The latest move whose time has come, or the next one once its time comes.
            int latest = delivered + 1;
            if (Clock::now() < dueTime(latest)) {
                const auto due = dueTime(latest);
                base::RunLoop::runUntil([&] { return Clock::now() >= due; },
                                        std::max(std::chrono::duration<double>(due - Clock::now()).count(), 0.0));
                continue;
            }
            while (latest < moves && Clock::now() >= dueTime(latest + 1)) ++latest;
            if (atHalf && delivered < moves / 2 && latest >= moves / 2) atHalf();
            delivered = latest;
            if (latest < moves)
                window->mouseMoved(at(double(latest) / moves));
            else
                window->mouseReleased(at(1));
        }
    }

    // The document's mask (0 to 1) under a point of the path.
    double maskAt(ZOVFilterSplashPaintViewController& paint, double fraction, double row) {
        auto view = paint.contentView();
        return maskAtPixel(paint, photoPixel(*view, viewPoint(*view, pathStartX(*view) + fraction * kStrokeLength, row)));
    }
    // The document's mask (0 to 1) at a pixel of the brush's picture.
    double maskAtPixel(ZOVFilterSplashPaintViewController& paint, base::Point pixel) {
        auto document = paint.document();
        gl::ScopedCurrent current(editor->filterManager()->eaglContext().get());
        if (!document->maskTexture() || !current.ok()) return -1;
        auto info = FilterSplashDocumentModel::maskInfoForTexture(*document->maskTexture());
        if (!info) return -1;
        const auto bytes = info->pixelData().value_or(MaskInfo::Bytes{});
        const double w = info->width(), h = document->maskTexture()->height();
        const auto x = std::size_t(pixel.x / picture.width * w), y = std::size_t(h - 1 - pixel.y / picture.height * h);
        const std::size_t index = MaskInfo::rowBytesForWidth(std::uint32_t(w)) * y + x;
        return index < bytes.size() ? bytes[index] / 255.0 : -1;
    }
    // The photo as Save writes it, in sRGB.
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
        if (!output || !current.ok()) return {};
        auto bitmap = context->render(output, output.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        return bitmap.value_or(imaging::Bitmap{});
    }
    static Rgb mean(const imaging::Bitmap& photo, base::Point pixel) {
        Rgb sum;
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = std::clamp(int(pixel.x) + dx, 0, photo.width - 1);
                const int y = std::clamp(int(pixel.y) + dy, 0, photo.height - 1);
                const std::uint8_t* p = photo.row(y) + 4 * x;
                sum.r += p[0];
                sum.g += p[1];
                sum.b += p[2];
                ++count;
            }
        return {sum.r / count, sum.g / count, sum.b / count};
    }
    // How far a pixel went from the unpainted look towards the painted one (0 to 1).
    static double share(Rgb value, Rgb unpainted, Rgb painted) {
        const double dr = painted.r - unpainted.r, dg = painted.g - unpainted.g, db = painted.b - unpainted.b;
        const double length = dr * dr + dg * dg + db * db;
        if (length <= 0) return 0;
        return ((value.r - unpainted.r) * dr + (value.g - unpainted.g) * dg + (value.b - unpainted.b) * db) / length;
    }
    // A pixel of one of the paint document's pictures, at a pixel of the brush's picture (top-left origin).
    Rgb documentPixel(const imaging::Image& image, base::Point pixel) {
        auto context = editor->filterManager()->ciContext();
        gl::ScopedCurrent current(editor->filterManager()->eaglContext().get());
        const base::Rect e = image.extent();
        const double fx = pixel.x / picture.width, fy = pixel.y / picture.height;
        const base::Rect one{std::floor(e.minX() + fx * e.width()), std::floor(e.maxY() - fy * e.height()) - 1, 1, 1};
        auto bitmap = context->render(image, one, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        if (!bitmap || bitmap->width < 1) return {-1, -1, -1};
        const std::uint8_t* p = bitmap->row(0);
        return {double(p[0]), double(p[1]), double(p[2])};
    }
    void apply(ZOVFilterSplashPaintViewController&) {
        if (isFilterSplash(brush())) {
            splash->applyAction();
            ASSERT_TRUE(waitFor([&] { return !editor->filterSplashViewController() && editor->baseImageChanged(); }));
        } else {
            editor->filterSplashApplyAction();
            ASSERT_TRUE(waitFor([&] { return !editor->filterSplashIsOpen() && editor->baseImageChanged(); }));
        }
    }

    // Applies the brush and checks the saved photo along both strokes' paths (printing the shares).
    void expectBothStrokesInTheSavedPhoto(ZOVFilterSplashPaintViewController& screen) {
        auto* paint = &screen;
        auto view = paint->contentView();
        // The looks of an unpainted and of a painted pixel, from the paint document's pictures.
        auto document = paint->document();
        const bool inverted = document->invertMaskWhenMerging();
        const base::Point middle{picture.width / 2, picture.height / 2};
        const Rgb painted = documentPixel(inverted ? document->baseImageCIImage() : document->filteredImageCIImage(), middle);
        apply(*paint);
        const imaging::Bitmap saved = savedPhoto();
        ASSERT_EQ(saved.width, std::lround(picture.width));
        // Unpainted: the photo's top edge, far from both strokes.
        const Rgb unpainted = mean(saved, {picture.width / 2, 3});

        std::string table = std::string(brushName(brush())) + "  painted share along the path\nstroke   5%    25%   50%   90%\n";
        const char* names[] = {"first", "later"};
        for (int s = 0; s < 2; ++s) {
            table += names[s];
            for (double f : kSampledFractions) {
                const base::Point point = viewPoint(*view, pathStartX(*view) + f * kStrokeLength, kStrokeRows[s]);
                const double value = share(mean(saved, photoPixel(*view, point)), unpainted, painted);
                char cell[16];
                std::snprintf(cell, sizeof cell, "  %4.2f", value);
                table += cell;
                EXPECT_GT(value, 0.85) << names[s] << " stroke at " << f * 100 << "% of its path";
            }
            table += "\n";
        }
        std::printf("%s", table.c_str());
    }

    testsupport::ScopedHome home;
    std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
    std::shared_ptr<ZOVEditMasterViewController> container;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ZOVEditViewController> editor;
    std::shared_ptr<ZOVFilterSplashViewController> splash;
    base::FakeClock* fakeClock = nullptr;
    // The brush's picture, in pixels: the photo, or for the frame's brush the photo as the frame tool frames
    // it (`framing`).
    base::Size picture{kPhotoWidth, kPhotoHeight};
    FrameDrawingMetrics framing;
};

class QuickStrokeTest : public BrushTest, public ::testing::WithParamInterface<Brush> {
protected:
    Brush brush() const override { return GetParam(); }
};

TEST_P(QuickStrokeTest, AQuickStrokePaintsFromThePressToTheRelease) {
    auto paint = openBrush();
    ASSERT_TRUE(paint);
    auto view = paint->contentView();
    ASSERT_TRUE(view);
    // The first stroke at once, the tool perhaps still preparing; the later one once the first is in the
    // history.
    quickStroke(*view, kStrokeRows[0]);
    ASSERT_TRUE(waitFor([&] { return !view->touching() && paint->document()->undoManager().undoStack().size() == 1; }))
        << "the first stroke was not recorded";
    EXPECT_GT(maskAt(*paint, 0.5, kStrokeRows[0]), 0.85) << "the first stroke is not in the mask";
    quickStroke(*view, kStrokeRows[1]);
    ASSERT_TRUE(waitFor([&] { return !view->touching() && paint->document()->undoManager().undoStack().size() == 2; }))
        << "the later stroke was not recorded";

    expectBothStrokesInTheSavedPhoto(*paint);
}

// The editor's brushes, their preparation held by the test's gate at each of its steps while the paint
// screen is up (before the chains are built, before the worker renders, with the document made before the
// screen gets it): a stroke made wholly then, and one pressed then and released after the gate let the
// step go (at half its path), are both painted from the press to the release, each a step of the history.
// Held at the hand-over, the document comes while the second stroke is under way. Meanwhile the screen
// shows the photo as the editor showed it, and once the pictures came, all of it, not only the strokes.
using Step = ZOVEditViewController::BrushPreparationStep;

class HeldPreparationTest : public BrushTest, public ::testing::WithParamInterface<std::tuple<Brush, Step>> {
protected:
    Brush brush() const override { return std::get<0>(GetParam()); }
    // Held on the worker for the render step, on the main queue for the others; let go at the latest when
    // the test ends.
    testsupport::HeldStep heldStep;
};

TEST_P(HeldPreparationTest, StrokesMadeWhileTheBrushPreparesArePaintedOnceItIsReady) {
    const Step held = std::get<1>(GetParam());
    {
        editor->setBrushPreparationGate([this, held](Step step, std::function<void()> go) {
            if (step == held)
                heldStep.hold(std::move(go));
            else
                go();
        });
        auto holding = [&] { return heldStep.holding(); };
        auto letGo = [&] { heldStep.letGo(); };
        // The editor has drawn the photo (the user sees it before tapping a brush).
        ASSERT_TRUE(waitFor([&] {
            window->layoutIfNeeded();
            editor->glkFilteredImageView()->display();
            return !editor->glkFilteredImageView()->shownPicture().isNull();
        }));
        auto paint = openBrush(false);
        ASSERT_TRUE(paint);
        ASSERT_TRUE(waitFor(holding)) << "the preparation did not reach the gate";
        ASSERT_FALSE(paint->document()) << "the pictures came before the gate let them";
        auto view = paint->contentView();
        // The photo, not the background, where no stroke goes.
        const base::Point corner = view->convertPointToView(viewPoint(*view, pathStartX(*view), 0.05), nullptr);
        auto shownAtCorner = [&] {
            view->display();
            const QImage shown = view->snapshot().qimage();
            const double scale = double(shown.width()) / view->bounds().width();
            const base::Point at = view->convertPointFromView(corner, nullptr);
            return shown.pixelColor(int(at.x * scale), int(at.y * scale));
        };
        const QColor background = shownAtCorner();
        EXPECT_GT(background.red() + background.green() + background.blue(), 150) << "the photo is not shown while the brush prepares";
        quickStroke(*view, kStrokeRows[0]);
        ASSERT_TRUE(waitFor([&] { return !view->touching(); }));
        ASSERT_FALSE(paint->document());
        quickStroke(*view, kStrokeRows[1], [&] {
            letGo();
            if (held == Step::HandOver) {
                ASSERT_TRUE(paint->document()) << "the pictures did not come when the gate let them";
                // Its step is in the history, its mask on its way back from the worker.
                EXPECT_TRUE(paint->contentView()->canUndo()) << "the stroke made before them";
            }
        });
        ASSERT_TRUE(waitFor([&] {
            return !view->touching() && paint->document() && paint->document()->undoManager().undoStack().size() == 2;
        })) << "the strokes made while the brush prepared were not recorded";
        const QColor shown = shownAtCorner();
        EXPECT_GT(shown.red() + shown.green() + shown.blue(), 150) << "the photo is not shown once the pictures came";
        expectBothStrokesInTheSavedPhoto(*paint);
        editor->setBrushPreparationGate(nullptr);
    }
}

std::string heldPreparationName(const ::testing::TestParamInfo<std::tuple<Brush, Step>>& info) {
    static const char* const steps[] = {"AtTheStart", "BeforeTheRender", "AtTheHandOver"};
    return std::string(std::get<0>(info.param) == Brush::Adjustments ? "Adjustments" : "Effect") +
           steps[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EditorBrushes, HeldPreparationTest,
                         ::testing::Combine(::testing::Values(Brush::Adjustments, Brush::Effect),
                                            ::testing::Values(Step::Start, Step::Render, Step::HandOver)),
                         heldPreparationName);

// The adjustments brush's pictures held on their way, on the worker before their render and rendered at
// their hand-over: the paint screen answers meanwhile. Its brush popover opens from its button where
// drawn, tapped at a hand's pace after the screen arrived (a press within the double-click interval of
// the arrival was aimed at the screen before and goes nowhere, whether the pictures' render is under way
// or not); Escape closes the popover and leaves the screen, a stroke is taken; let go, the pictures come,
// the stroke is in their history and the view draws them whole. Time is a fake clock's.
class HeldPicturesTest : public BrushTest, public ::testing::WithParamInterface<Step> {
protected:
    Brush brush() const override { return Brush::Adjustments; }
    void SetUp() override {
        fakeClock = &clock;
        BrushTest::SetUp();
    }
    // The user's time on the fake clock, what falls due meanwhile run.
    void advance(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
    }
    base::ScopedFakeClock clock;
    // Let go at the latest when the test ends.
    testsupport::HeldStep heldStep;
};

TEST_P(HeldPicturesTest, ThePopoverEscapeAndAStrokeAnswerUntilThePicturesCome) {
    editor->setBrushPreparationGate([this, held = GetParam()](Step step, std::function<void()> go) {
        if (step == held)
            heldStep.hold(std::move(go));
        else
            go();
    });
    auto paint = openBrush(false);
    ASSERT_TRUE(paint);
    ASSERT_TRUE(waitFor([&] { return heldStep.holding(); })) << "the preparation did not reach the gate";
    ASSERT_TRUE(waitFor([&] {
        auto navigation = paint->navigationController();
        return navigation && !window->touchKeeper() && !navigation->isTransitioning() &&
               !navigation->isBeingPresented() && navigation->topViewController() == paint;
    })) << "the paint screen did not arrive";
    ASSERT_FALSE(paint->document());
    // The user sees the screen in place, then taps.
    advance(0.5);
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, paint->brushSettingsButton()));
    ASSERT_TRUE(waitFor([&] { return paint->popover() != nullptr; })) << "the brush popover did not open";
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    ASSERT_TRUE(waitFor([&] { return paint->popover() == nullptr; })) << "Escape did not close the popover";
    EXPECT_TRUE(paint->view()->window()) << "Escape closed the paint screen too";
    auto view = paint->contentView();
    quickStroke(*view, kStrokeRows[0]);
    ASSERT_TRUE(waitFor([&] { return !view->touching(); }));
    ASSERT_FALSE(paint->document()) << "the pictures came before the gate let them";
    view->clearRedisplayedRects();
    heldStep.letGo();
    ASSERT_TRUE(waitFor([&] {
        return paint->document() && paint->document()->undoManager().undoStack().size() == 1;
    })) << "the pictures did not come with the stroke in their history";
    const ZOVFilterSplashRedisplayRect whole{0, 0, int(view->drawableWidth()), int(view->drawableHeight())};
    ASSERT_TRUE(waitFor([&] {
        view->display();
        const auto& drawn = view->redisplayedRects();
        return std::find(drawn.begin(), drawn.end(), whole) != drawn.end();
    })) << "the pictures that came were not drawn whole";
    EXPECT_GT(maskAt(*paint, 0.5, kStrokeRows[0]), 0.85) << "the stroke is not in the mask";
    editor->setBrushPreparationGate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Held, HeldPicturesTest, ::testing::Values(Step::Render, Step::HandOver),
                         [](const ::testing::TestParamInfo<Step>& info) {
                             return std::string(info.param == Step::Render ? "BeforeTheRender"
                                                                           : "AtTheHandOver");
                         });

std::string brushTestName(Brush brush) {
    switch (brush) {
        case Brush::Adjustments: return "Adjustments";
        case Brush::Effect: return "Effect";
        case Brush::ColorSplash: return "ColorSplash";
        case Brush::Focus: return "Focus";
        case Brush::Frames: return "Frames";
        case Brush::SplashPick: return "SplashPick";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Brushes, QuickStrokeTest,
                         ::testing::Values(Brush::Adjustments, Brush::Effect, Brush::ColorSplash),
                         [](const ::testing::TestParamInfo<Brush>& info) { return brushTestName(info.param); });

// A stroke made in the first moments of every brush road: pressed at the very moment of the last tap
// (Brush, or the filter-splash tool's pick), while the paint screen slides up or is pushed, while the
// spinner before it shows (held by the preparation's gate), and on the paint screen shown while the editor
// still loads the photo (its working image held by the opening's gate). The stroke is made where the paint
// screen's picture will be, by the window's mouse entry points. Made while the paint screen was on the
// display (on its way, or up while the photo loads), once the screen is in place it is painted from the
// press to the release as one step of the paint screen's history, Apply makes one undo step of the
// editor's, and the saved photo is painted where the stroke went; made while the display still showed the
// screen before (at the tap, under the spinner), it reaches nothing. Time is a fake clock's: the
// presentation is caught half-way by its state, not by a duration.
enum class Moment { Tap, Presentation, Spinner, Loading, Arrived };

class EarlyStrokes : public BrushTest {
protected:
    bool stripedPhoto() const override { return true; }
    void SetUp() override {
        fakeClock = &clock;
        BrushTest::SetUp();
    }
    void TearDown() override {
        heldStep.letGo();
        heldLoad.letGo();
        BrushTest::TearDown();
    }
    // The stroke's window points: across the middle of the window (`dy` points below it), from its left
    // edge, where the paint screen's picture will be whatever is on screen now.
    base::Point windowPoint(double fraction, double dy = 0) const {
        const base::Rect b = window->bounds();
        return {4 + fraction * kStrokeLength, b.midY() + dy};
    }
    // The press, 40 moves 8 ms of the clock apart, the release.
    void clockStroke(double dy = 0) {
        window->mousePressed(windowPoint(0, dy));
        constexpr int kMoves = 40;
        for (int i = 1; i <= kMoves; ++i) {
            clock.advance(0.008);
            base::RunLoop::drain();
            if (i < kMoves)
                window->mouseMoved(windowPoint(double(i) / kMoves, dy));
            else
                window->mouseReleased(windowPoint(1, dy));
        }
    }
    // The photo pixel under a window point of the stroke, the paint screen in place.
    base::Point strokePixel(ZOVFilterSplashPaintingView& view, double fraction, double dy = 0) const {
        return photoPixel(view, view.convertPointFromView(windowPoint(fraction, dy), nullptr));
    }
    // The paint screen in place with its document, nothing of the hand's left to paint or record, and for
    // the filter-splash tool its full-size pictures in.
    std::shared_ptr<ZOVFilterSplashPaintViewController> settledPaintScreen() {
        std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
        if (!waitFor([&] {
                paint = paintScreen();
                auto view = paint ? paint->contentView() : nullptr;
                auto navigation = paint ? paint->navigationController() : nullptr;
                return view && paint->document() && navigation && navigation->topViewController() == paint &&
                       !navigation->isTransitioning() && !navigation->isBeingPresented() && !window->touchKeeper() &&
                       !view->touching() && !view->historyPending() && !view->keptStrokesUnderWay() &&
                       (!isFilterSplash(brush()) || !splash->isLoadingFullResolution());
            }))
            return nullptr;
        return paint;
    }
    // Whether the stroke `dy` below the middle is in the mask along its path (erased, for the frame's brush).
    ::testing::AssertionResult strokeInMask(ZOVFilterSplashPaintViewController& paint, double dy) {
        window->layoutIfNeeded();
        auto view = paint.contentView();
        for (double f : kSampledFractions) {
            const double value = maskAtPixel(paint, strokePixel(*view, f, dy));
            const bool painted = brush() == Brush::Frames ? value < 0.15 : value > 0.85;
            if (!painted) return ::testing::AssertionFailure() << "mask " << value << " at " << f * 100 << "% of the path";
        }
        return ::testing::AssertionSuccess();
    }
    // Whether the mask along the path of the stroke `dy` below the middle is as the brush starts it.
    ::testing::AssertionResult strokeNotInMask(ZOVFilterSplashPaintViewController& paint, double dy) {
        window->layoutIfNeeded();
        auto view = paint.contentView();
        for (double f : kSampledFractions) {
            const double value = maskAtPixel(paint, strokePixel(*view, f, dy));
            const bool untouched = brush() == Brush::Frames ? value > 0.85 : (value >= 0 && value < 0.15);
            if (!untouched) return ::testing::AssertionFailure() << "mask " << value << " at " << f * 100 << "% of the path";
        }
        return ::testing::AssertionSuccess();
    }
    // The middle of the nearest stripe (a blur changes it, an edge would not tell).
    static base::Point stripeMiddle(base::Point pixel) {
        return {std::floor(pixel.x / kStripe) * kStripe + kStripe / 2.0, std::floor(pixel.y)};
    }
    // The photo pixel the stroke across the middle went over, the paint screen in place: for the frame's
    // brush the framed photo's edge (where the stroke took the frame away), else a stripe's middle.
    base::Point strokeProbe(ZOVFilterSplashPaintViewController& paint) {
        window->layoutIfNeeded();
        auto view = paint.contentView();
        return brush() == Brush::Frames ? base::Point{3, std::floor(strokePixel(*view, 0).y)}
                                        : stripeMiddle(strokePixel(*view, 0.5));
    }
    // Whether the saved photo is painted at `stroke`: the painted look against the look the photo has far
    // from the stroke, on the same stripe.
    ::testing::AssertionResult paintedAlongTheStroke(const imaging::Bitmap& saved, base::Point stroke) {
        const Rgb along = mean(saved, stroke), away = mean(saved, {stroke.x, picture.height * 0.2});
        if (std::abs(along.r - away.r) + std::abs(along.g - away.g) + std::abs(along.b - away.b) > 40)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the saved photo is not painted where the stroke went: along " << along.r << "," << along.g << ","
               << along.b << " away " << away.r << "," << away.g << "," << away.b << " at " << stroke.x << ","
               << stroke.y;
    }

    // The brush's preparation held by `heldStep` with its spinner up, before the paint screen comes: the
    // filter-splash tool's pictures at their render, an editor brush before its presentation.
    void holdTheSpinner() {
        if (isFilterSplash(brush()))
            splash->setPictureGate([this](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
                if (step == FilterSplashDocumentWorker::Step::Render)
                    heldStep.hold(std::move(go));
                else
                    go();
            });
        else
            editor->setBrushPreparationGate([this](ZOVEditViewController::BrushPreparationStep step, std::function<void()> go) {
                if (step == ZOVEditViewController::BrushPreparationStep::Presentation)
                    heldStep.hold(std::move(go));
                else
                    go();
            });
    }
    // Another photo opened, its working image held on its way by `heldLoad`: the editor shows its preview.
    void openPhotoHeldOnItsWay(int scale = 1) {
        const std::string path = (home.path() / "second.png").string();
        writePhoto(path, scale);
        editor->setWorkingImageGate([this](std::function<void()> go) { heldLoad.hold(std::move(go)); });
        editor->openAsset(ZOVAsset::assetWithURL(path), nullptr, nullptr);
        ASSERT_TRUE(waitFor([&] { return heldLoad.holding(); })) << "the load did not reach the gate";
        ASSERT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    }
    // The paint screen up while the photo is held, seen in place a moment by the user; then `stroke` made on
    // it, and kept (not under way).
    std::shared_ptr<ZOVFilterSplashPaintViewController> paintScreenUpWhileThePhotoLoads(const std::function<void()>& stroke) {
        std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
        if (!waitFor([&] {
                paint = paintScreen();
                auto navigation = paint ? paint->navigationController() : nullptr;
                return navigation && paint->contentView() && !window->touchKeeper() && !navigation->isTransitioning() &&
                       !navigation->isBeingPresented() && navigation->topViewController() == paint;
            }))
            return nullptr;
        for (int i = 0; i < 20; ++i) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
        stroke();
        if (!waitFor([&] { return !paint->contentView()->touching(); })) return nullptr;
        return paint;
    }

    base::ScopedFakeClock clock;
    testsupport::HeldStep heldStep, heldLoad;
};

class EarlyStrokeTest : public EarlyStrokes, public ::testing::WithParamInterface<std::tuple<Brush, Moment>> {
protected:
    Brush brush() const override { return std::get<0>(GetParam()); }
    Moment moment() const { return std::get<1>(GetParam()); }
};

TEST_P(EarlyStrokeTest, AStrokeIsPaintedAppliedAndSavedOnlyWhereThePaintScreenWasShown) {
    if (moment() == Moment::Loading) {
        ASSERT_NO_FATAL_FAILURE(openPhotoHeldOnItsWay());
    }
    ASSERT_TRUE(prepareBrush());
    if (moment() == Moment::Spinner) holdTheSpinner();
    ASSERT_TRUE(tapBrush());
    switch (moment()) {
        case Moment::Tap:
        case Moment::Arrived:
            clockStroke();
            break;
        case Moment::Loading:
            break;
        case Moment::Presentation:
            // The paint screen on its way: in the window, not yet in place.
            ASSERT_TRUE(waitFor([&] {
                auto paint = paintScreen();
                auto navigation = paint ? paint->navigationController() : nullptr;
                return navigation && paint->contentView() && paint->contentView()->window() &&
                       window->touchKeeper() && (navigation->isBeingPresented() || navigation->topViewController() == paint);
            })) << "the paint screen was not seen on its way";
            clockStroke();
            break;
        case Moment::Spinner:
            ASSERT_TRUE(waitFor([&] { return heldStep.holding(); })) << "the brush did not reach its gate";
            EXPECT_FALSE(paintScreen() && paintScreen()->contentView() && paintScreen()->contentView()->window())
                << "the paint screen is up while the spinner was held";
            clockStroke();
            heldStep.letGo();
            break;
    }
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    if (moment() == Moment::Tap || moment() == Moment::Spinner) {
        // Made while the display showed the screen before (the editor, or the picker under its spinner): the
        // stroke reaches no paint screen.
        ASSERT_TRUE(paint = settledPaintScreen()) << "the paint screen did not come";
        EXPECT_FALSE(paint->maskChanged()) << "a stroke made before the paint screen was shown reached it";
        EXPECT_EQ(paint->document()->undoManager().undoStack().size(), 0u);
        if (brush() != Brush::Focus) {
            EXPECT_TRUE(strokeNotInMask(*paint, 0));
        }
        return;
    }
    if (moment() == Moment::Loading) {
        // Up, with the stroke kept, while the photo is still held.
        ASSERT_TRUE(paint = paintScreenUpWhileThePhotoLoads([&] { clockStroke(); }));
        if (!isFilterSplash(brush())) {
            EXPECT_FALSE(paint->document()) << "the brush's pictures were made of the preview";
        }
        heldLoad.letGo();
    }
    ASSERT_TRUE(waitFor([&] {
        paint = paintScreen();
        return paint && paint->document() && !paint->contentView()->touching() &&
               paint->document()->undoManager().undoStack().size() == 1 &&
               (!isFilterSplash(brush()) || !splash->isLoadingFullResolution());
    })) << "the stroke was not recorded as one step: paint screen " << (paint != nullptr) << ", document "
        << (paint && paint->document()) << ", steps "
        << (paint && paint->document() ? paint->document()->undoManager().undoStack().size() : 0) << ", touching "
        << (paint && paint->contentView() && paint->contentView()->touching()) << ", kept touches "
        << (window->touchKeeper() != nullptr);
    auto view = paint->contentView();
    window->layoutIfNeeded();
    // Painted from the press to the release (erased, for the frame's brush).
    const bool erases = brush() == Brush::Frames;
    for (double f : kSampledFractions) {
        const double value = maskAtPixel(*paint, strokePixel(*view, f));
        if (erases) {
            EXPECT_LT(value, 0.15) << "at " << f * 100 << "% of the path";
        } else {
            EXPECT_GT(value, 0.85) << "at " << f * 100 << "% of the path";
        }
    }
    // The saved photo where the stroke went: the painted look, not the unpainted one. For the frame's
    // brush, the framed photo's edge, where the stroke took the frame away.
    auto document = paint->document();
    const bool inverted = document->invertMaskWhenMerging() || erases;
    const base::Point probe = erases ? base::Point{3, std::floor(strokePixel(*view, 0).y)} : stripeMiddle(strokePixel(*view, 0.5));
    const Rgb base = documentPixel(document->baseImageCIImage(), probe);
    const Rgb filtered = documentPixel(document->filteredImageCIImage(), probe);
    const Rgb painted = inverted ? base : filtered, unpainted = inverted ? filtered : base;
    ASSERT_GT(std::abs(painted.r - unpainted.r) + std::abs(painted.g - unpainted.g) + std::abs(painted.b - unpainted.b), 40)
        << "the brush's pictures do not differ where the stroke went";
    const std::string title = isFilterSplash(brush()) ? "Filter Splash" : paint->title();
    apply(*paint);
    EXPECT_EQ(editor->undoManager().undoActionName(), title);
    const imaging::Bitmap saved = savedPhoto();
    ASSERT_EQ(saved.width, std::lround(picture.width));
    ASSERT_EQ(saved.height, std::lround(picture.height));
    const std::uint8_t* p = saved.row(int(probe.y)) + 4 * int(probe.x);
    EXPECT_GT(share({double(p[0]), double(p[1]), double(p[2])}, unpainted, painted), 0.85)
        << "the saved photo is not painted where the stroke went";
}

std::string earlyStrokeName(const ::testing::TestParamInfo<std::tuple<Brush, Moment>>& info) {
    static const char* const moments[] = {"AtTheTap", "DuringThePresentation", "DuringTheSpinner", "WhileThePhotoLoads",
                                          "JustAfterItArrived"};
    return brushTestName(std::get<0>(info.param)) + moments[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryBrushRoad, EarlyStrokeTest,
                         ::testing::Combine(::testing::Values(Brush::Adjustments, Brush::Effect, Brush::Focus,
                                                              Brush::Frames, Brush::ColorSplash, Brush::SplashPick),
                                            ::testing::Values(Moment::Tap, Moment::Presentation, Moment::Spinner,
                                                              Moment::Loading)),
                         earlyStrokeName);

// Two strokes made while a brush prepares, then Undo pressed where drawn, on the filter-splash tool and the
// adjustments brush: made while the display showed no paint surface (the picker under the spinner of the
// pick's pictures; the editor before the brush's screen came up), they reach nothing, and Undo has nothing to
// take back; made on the paint screen shown while it prepares (the full-size pictures waiting for the photo
// under the paint screen's spinner; the brush's pictures held on the worker), they are kept and painted as
// made live, each a step of its own, and Undo takes back the second alone. The preparation is held at its
// gate; the fake clock stands for the user's time.
enum class Shown { NoPaintSurface, PaintSurfacePreparing };

class StrokesThenUndoTest : public EarlyStrokes, public ::testing::WithParamInterface<std::tuple<Brush, Shown>> {
protected:
    Brush brush() const override { return std::get<0>(GetParam()); }
    Shown shown() const { return std::get<1>(GetParam()); }
    static constexpr double kFirstRow = -30, kSecondRow = 30;  // points below the window's middle
};

TEST_P(StrokesThenUndoTest, TheMaskAndItsStepsAreWhatTheShownScreenTookFromTheStrokes) {
    const bool surfaceShown = shown() == Shown::PaintSurfacePreparing;
    if (surfaceShown && isFilterSplash(brush())) {
        ASSERT_NO_FATAL_FAILURE(openPhotoHeldOnItsWay());
    }
    ASSERT_TRUE(prepareBrush());
    if (!surfaceShown)
        holdTheSpinner();
    else if (!isFilterSplash(brush()))
        editor->setBrushPreparationGate([this](ZOVEditViewController::BrushPreparationStep step, std::function<void()> go) {
            if (step == ZOVEditViewController::BrushPreparationStep::Render)
                heldStep.hold(std::move(go));
            else
                go();
        });
    ASSERT_TRUE(tapBrush());
    if (surfaceShown) {
        ASSERT_TRUE(waitFor([&] {
            auto paint = paintScreen();
            auto navigation = paint ? paint->navigationController() : nullptr;
            return navigation && paint->contentView() && !window->touchKeeper() && !navigation->isTransitioning() &&
                   !navigation->isBeingPresented() && navigation->topViewController() == paint &&
                   (heldStep.holding() || heldLoad.holding());
        })) << "the paint screen did not come up while the brush prepared";
        // The user sees it in place, then strokes.
        for (int i = 0; i < 20; ++i) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
    } else {
        ASSERT_TRUE(waitFor([&] { return heldStep.holding(); })) << "the brush did not reach its gate";
        ASSERT_FALSE(paintScreen() && paintScreen()->contentView() && paintScreen()->contentView()->window())
            << "the paint screen is up while its spinner is held";
    }
    clockStroke(kFirstRow);
    clockStroke(kSecondRow);
    heldStep.letGo();
    heldLoad.letGo();

    auto paint = settledPaintScreen();
    ASSERT_TRUE(paint) << "the paint screen did not come";
    const auto& history = paint->document()->undoManager();
    if (surfaceShown) {
        EXPECT_EQ(history.undoStack().size(), 2u) << "each stroke is a step of its own";
        EXPECT_TRUE(strokeInMask(*paint, kFirstRow));
        EXPECT_TRUE(strokeInMask(*paint, kSecondRow));
    } else {
        EXPECT_EQ(history.undoStack().size(), 0u) << "a stroke made where no paint surface was shown was kept";
        EXPECT_FALSE(paint->maskChanged());
        EXPECT_TRUE(strokeNotInMask(*paint, kFirstRow));
        EXPECT_TRUE(strokeNotInMask(*paint, kSecondRow));
    }

    ASSERT_TRUE(tapView(paint->undoButton()));
    // The press's own turn and the fade it starts pass; then the undo, if any, is taken.
    for (int i = 0; i < 20; ++i) {
        clock.advance(0.02);
        base::RunLoop::drain();
    }
    ASSERT_TRUE(waitFor([&] {
        return history.redoStack().size() == (surfaceShown ? 1u : 0u) && !paint->contentView()->historyPending();
    })) << "Undo was not taken";
    if (surfaceShown) {
        EXPECT_EQ(history.undoStack().size(), 1u);
        EXPECT_EQ(history.redoStack().size(), 1u);
        EXPECT_TRUE(strokeInMask(*paint, kFirstRow)) << "one Undo took back more than the last stroke";
        EXPECT_TRUE(strokeNotInMask(*paint, kSecondRow)) << "Undo did not take back the last stroke";
    } else {
        EXPECT_EQ(history.undoStack().size() + history.redoStack().size(), 0u);
        EXPECT_TRUE(strokeNotInMask(*paint, kFirstRow));
        EXPECT_TRUE(strokeNotInMask(*paint, kSecondRow));
    }
}

INSTANTIATE_TEST_SUITE_P(SplashAndTuneBrush, StrokesThenUndoTest,
                         ::testing::Combine(::testing::Values(Brush::ColorSplash, Brush::Adjustments),
                                            ::testing::Values(Shown::NoPaintSurface, Shown::PaintSurfacePreparing)),
                         [](const ::testing::TestParamInfo<std::tuple<Brush, Shown>>& info) {
                             return brushTestName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Shown::NoPaintSurface ? "NoPaintSurfaceShown"
                                                                                      : "PaintSurfaceShownPreparing");
                         });

// Taps made while a brush prepares, beside a stroke in the same wait: at the moment of the tap on Brush
// (or the pick), while the paint screen slides up or is pushed (caught on its way by its state), while
// the spinner before it shows (held by its gate), and just after it arrived and took the kept touches. One on the shown screen's bar where the paint screen's
// Apply will be (for the filter-splash tool, the picker's blank title area), one where its Back or Cancel
// will be (the picker's Cancel, the effects panel's "< Back"). Neither is pressed on the paint screen
// once it is in place: it stays up, nothing is applied, no step is added to the editor's history; the
// stroke is painted where it went, as one step of the paint screen's, when the paint screen was on the
// display (on its way or in place). Made while the display still showed the screen before, the stroke
// reaches nothing, and the filter-splash tool's picker takes the tap on its own Cancel.
class TapsWhileTheBrushPreparesTest : public EarlyStrokes, public ::testing::WithParamInterface<std::tuple<Brush, Moment>> {
protected:
    Brush brush() const override { return std::get<0>(GetParam()); }
    Moment moment() const { return std::get<1>(GetParam()); }
    // On the bar of the screen shown, at its two ends (the paint screen's bar items come there).
    base::Point barPoint(bool right) const {
        const double top = window->windowSafeAreaInsets().top;
        return {right ? window->bounds().width() - 22 : 22, top + ui::NavigationBar::kHeight / 2};
    }
    // The view a press at a window point reaches is `view` or inside it.
    bool reaches(base::Point at, const std::shared_ptr<ui::View>& view) {
        window->layoutIfNeeded();
        auto hit = window->hitTest(at, nullptr);
        return view && hit && (hit == view || hit->isDescendantOf(view.get()));
    }
};

TEST_P(TapsWhileTheBrushPreparesTest, TapsOnTheShownBarAreNeverPressedOnThePaintScreen) {
    ASSERT_TRUE(prepareBrush());
    if (moment() == Moment::Spinner) holdTheSpinner();
    if (isFilterSplash(brush())) {
        // The taps' places on the picker: its blank title area, and its Cancel.
        window->layoutIfNeeded();
        auto bar = splash->navigationController()->navigationBar();
        EXPECT_TRUE(reaches(barPoint(true), bar));
        EXPECT_FALSE(std::dynamic_pointer_cast<ui::Control>(window->hitTest(barPoint(true), nullptr)));
        auto cancel = splash->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(cancel && reaches(barPoint(false), cancel->view())) << "the picker's Cancel is not there";
    }
    ASSERT_TRUE(tapBrush());
    if (moment() == Moment::Spinner) {
        ASSERT_TRUE(waitFor([&] { return heldStep.holding(); })) << "the brush did not reach its gate";
    } else if (moment() == Moment::Presentation) {
        ASSERT_TRUE(waitFor([&] {
            auto paint = paintScreen();
            auto navigation = paint ? paint->navigationController() : nullptr;
            return navigation && paint->contentView() && paint->contentView()->window() && window->touchKeeper() &&
                   (navigation->isBeingPresented() || navigation->topViewController() == paint);
        })) << "the paint screen was not seen on its way";
    } else if (moment() == Moment::Arrived) {
        // The paint screen has just come and taken the kept touches: the taps were aimed before it came.
        ASSERT_TRUE(waitFor([&] {
            auto paint = paintScreen();
            auto navigation = paint ? paint->navigationController() : nullptr;
            return navigation && !window->touchKeeper() && !navigation->isTransitioning() &&
                   !navigation->isBeingPresented() && navigation->topViewController() == paint;
        })) << "the paint screen did not arrive";
    }
    window->tap(barPoint(true));
    window->tap(barPoint(false));
    clockStroke();
    heldStep.letGo();

    // Made while the display showed the screen before the paint screen: the stroke reaches nothing, and the
    // filter-splash tool's picker took the tap on its own Cancel, drawn there.
    const bool beforeShown = moment() == Moment::Tap || moment() == Moment::Spinner;
    if (beforeShown && isFilterSplash(brush())) {
        ASSERT_TRUE(waitFor([&] { return !editor->filterSplashViewController(); })) << "the picker's Cancel was not pressed";
        EXPECT_FALSE(editor->baseImageChanged());
        EXPECT_FALSE(editor->undoManager().canUndo());
        return;
    }
    const std::size_t strokeSteps = beforeShown ? 0 : 1;

    // The stroke recorded, or the paint screen left (a tap pressed its Apply, Back or Cancel).
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    auto left = [&] {
        auto navigation = paint ? paint->navigationController() : nullptr;
        const bool open = isFilterSplash(brush()) ? editor->filterSplashViewController() == splash : editor->filterSplashIsOpen();
        return !open || editor->baseImageChanged() || (navigation && navigation->topViewController() != paint);
    };
    ASSERT_TRUE(waitFor([&] {
        if (!paint) paint = paintScreen();
        return left() || (paint && paint->document() && !window->touchKeeper() && !paint->contentView()->touching() &&
                          !paint->contentView()->historyPending() && !paint->contentView()->keptStrokesUnderWay() &&
                          paint->document()->undoManager().undoStack().size() == strokeSteps &&
                          (!isFilterSplash(brush()) || !splash->isLoadingFullResolution()));
    })) << "the stroke was not recorded as the screen shown took it";
    ASSERT_TRUE(paint);
    ASSERT_FALSE(left()) << "a tap was pressed on the paint screen: tool open "
                         << (isFilterSplash(brush()) ? editor->filterSplashViewController() == splash : editor->filterSplashIsOpen())
                         << ", applied " << editor->baseImageChanged() << ", paint screen on top "
                         << (paint->navigationController() && paint->navigationController()->topViewController() == paint);
    // The taps were made where the paint screen's Apply and Back (or Cancel) are now.
    auto apply = paint->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(apply && reaches(barPoint(true), apply->view())) << "the paint screen's Apply is elsewhere";
    auto navigation = paint->navigationController();
    ASSERT_TRUE(navigation);
    auto leave = isFilterSplash(brush()) ? std::static_pointer_cast<ui::View>(navigation->navigationBar()->backButton())
                                         : paint->navigationItem()->leftBarButtonItem()->view();
    ASSERT_TRUE(reaches(barPoint(false), leave)) << "the paint screen's Back or Cancel is elsewhere";

    EXPECT_EQ(navigation->topViewController(), paint) << "Back or Cancel was pressed on the paint screen";
    EXPECT_FALSE(navigation->isTransitioning());
    if (isFilterSplash(brush())) {
        EXPECT_EQ(editor->filterSplashViewController(), splash) << "the tool was closed";
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
    } else {
        EXPECT_TRUE(editor->filterSplashIsOpen()) << "the brush was closed";
    }
    EXPECT_FALSE(editor->baseImageChanged()) << "Apply was pressed on the paint screen";
    EXPECT_FALSE(editor->undoManager().canUndo()) << "Apply was pressed on the paint screen";
    // The stroke, painted where it went (erased, for the frame's brush), or nowhere.
    if (!beforeShown) {
        EXPECT_TRUE(strokeInMask(*paint, 0));
    } else if (brush() != Brush::Focus) {
        EXPECT_TRUE(strokeNotInMask(*paint, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Brushes, TapsWhileTheBrushPreparesTest,
                         ::testing::Combine(::testing::Values(Brush::ColorSplash, Brush::SplashPick, Brush::Effect,
                                                              Brush::Adjustments, Brush::Focus, Brush::Frames),
                                            ::testing::Values(Moment::Tap, Moment::Presentation, Moment::Spinner,
                                                              Moment::Arrived)),
                         earlyStrokeName);

}  // namespace quickstroketest

namespace quickstroketest {

// Apply tapped while the editor still loads the photo (its working image held by the opening's gate), on
// the paint screen of every brush road with a stroke made on it: nothing is applied while the
// photo is held, even once Apply's own short delay has passed; once the photo comes the brush is applied
// to it, not to the preview the editor showed meanwhile. The saved photo has the photo's size (framed, for
// the frame's brush), is painted where the stroke went and keeps the photo's sharp stripe edges (an
// enlarged preview blurs them).
class EarlyApplyTest : public EarlyStrokes, public ::testing::WithParamInterface<Brush> {
protected:
    Brush brush() const override { return GetParam(); }
    bool brushOpen() const {
        return isFilterSplash(brush()) ? editor->filterSplashViewController() != nullptr : editor->filterSplashIsOpen();
    }
    // How sharp the saved photo's stripe edges are along a row, from 0 (blurred away) to about 1: the step
    // between the nearest pixels either side of an edge that are wholly the stripes' own against the step
    // between the two stripes' middles. Across the middle third of the photo, inside any frame: the frame's
    // brush draws the photo where the framing puts it, smaller, and the drawing blends a pixel either side
    // of each edge (drawn that small, the photo keeps no more detail than the editor's preview has: that
    // the brush did not frame the preview shows in the saved photo's size).
    double edgeSharpness(const imaging::Bitmap& photo, int y) const {
        const bool framed = brush() == Brush::Frames;
        const double scale = framed ? framing.scale : 1, offset = framed ? framing.photoOrigin.x - framing.origin.x : 0;
        const int blend = framed ? 1 : 0;
        double worst = 2;
        for (int edge = kPhotoWidth / 3 / kStripe * kStripe; edge < 2 * kPhotoWidth / 3; edge += kStripe) {
            auto step = [&](int a, int b) {
                const std::uint8_t *p = photo.row(y) + 4 * a, *q = photo.row(y) + 4 * b;
                return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            };
            auto at = [&](double x) { return offset + x * scale; };
            const int across = step(int(at(edge - kStripe / 2)), int(at(edge + kStripe / 2)));
            if (across < 20) continue;  // a look that takes the stripes' difference away shows no edge here
            const int left = int(std::floor(at(edge))) - 1 - blend, right = int(std::ceil(at(edge))) + blend;
            worst = std::min(worst, double(step(left, right)) / across);
        }
        return worst;
    }
};

TEST_P(EarlyApplyTest, ApplyTappedWhileThePhotoLoadsAppliesTheLoadedPhoto) {
    ASSERT_NO_FATAL_FAILURE(openPhotoHeldOnItsWay());
    ASSERT_TRUE(prepareBrush());
    ASSERT_TRUE(tapBrush());
    auto paint = paintScreenUpWhileThePhotoLoads([&] { clockStroke(); });
    ASSERT_TRUE(paint);
    const base::Point stroke = strokeProbe(*paint);
    // Apply is pressed once the paint screen is there to be seen: a press sooner after it arrived was aimed
    // at the screen before it and goes nowhere.
    clock.advance(0.4);
    base::RunLoop::drain();
    auto applyItem = paint->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(applyItem && tapView(applyItem->view())) << "Apply could not be tapped";
    // Apply's own delay passes, the photo still held.
    for (int i = 0; i < 10; ++i) {
        clock.advance(0.01);
        base::RunLoop::drain();
    }
    ASSERT_TRUE(heldLoad.holding());
    EXPECT_TRUE(brushOpen()) << "applied before the photo came";
    EXPECT_FALSE(editor->baseImageChanged()) << "applied before the photo came";
    // The Apply waits under a progress HUD over the whole screen, its bar too: the screen's Back (or
    // Cancel) clicked meanwhile closes nothing.
    auto navigation = paint->navigationController();
    ASSERT_TRUE(navigation);
    auto leave = isFilterSplash(brush()) ? std::static_pointer_cast<ui::View>(navigation->navigationBar()->backButton())
                                         : paint->navigationItem()->leftBarButtonItem()->view();
    ASSERT_TRUE(leave && leave->window());
    window->tap(leave->convertPointToView(leave->bounds().center(), nullptr));
    for (int i = 0; i < 50; ++i) {
        clock.advance(0.01);
        base::RunLoop::drain();
    }
    EXPECT_TRUE(brushOpen()) << "the screen's Back or Cancel was pressed under the HUD";
    EXPECT_EQ(navigation->topViewController(), paint) << "the screen's Back or Cancel was pressed under the HUD";
    heldLoad.letGo();
    ASSERT_TRUE(waitFor([&] { return !brushOpen() && editor->baseImageChanged(); })) << "Apply was lost";
    const std::string title = isFilterSplash(brush()) ? "Filter Splash" : paint->title();
    EXPECT_EQ(editor->undoManager().undoActionName(), title);
    EXPECT_TRUE(editor->undoManager().canUndo());

    const imaging::Bitmap saved = savedPhoto();
    ASSERT_EQ(saved.width, std::lround(picture.width));
    ASSERT_EQ(saved.height, std::lround(picture.height));
    // Painted where the stroke went (for the frame's brush, the frame erased at the photo's edge).
    EXPECT_TRUE(paintedAlongTheStroke(saved, stroke));
    // The focus blurs where it is not painted: its stripes are not the photo's there.
    if (brush() != Brush::Focus) {
        // Where the frame's brush left the photo as it is: along the stroke.
        const int row = brush() == Brush::Frames ? int(stroke.y) : int(kPhotoHeight * 0.2);
        EXPECT_GT(edgeSharpness(saved, row), 0.8) << "the photo's stripes are blurred: a preview enlarged";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBrushRoad, EarlyApplyTest,
                         ::testing::Values(Brush::Adjustments, Brush::Effect, Brush::Focus, Brush::Frames,
                                           Brush::ColorSplash, Brush::SplashPick),
                         [](const ::testing::TestParamInfo<Brush>& info) { return brushTestName(info.param); });

// The Frames brush applied on a photo larger than the display, a stroke made, with the editor's drawing of
// the framed result held: every frame the window draws meanwhile shows the picture in the photo's area at
// the shape it was shown at (the photo's), never stretched to the framed picture's shape.
class FramedApplyShapeTest : public EarlyStrokes {
protected:
    Brush brush() const override { return Brush::Frames; }
    // The part of `view`'s area, in window pixels, that shows a picture (not its background).
    base::Rect pictureShownIn(const ui::View& view) {
        const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
        const double scale = shown.width() / window->bounds().width();
        const base::Rect at = view.convertRectToView(view.bounds(), nullptr);
        const ui::Color background = view.backgroundColor().value_or(ui::Color::black());
        const auto picture = [&](int x, int y) {
            const QColor c = shown.pixelColor(x, y);
            return std::abs(c.red() - int(background.r * 255)) + std::abs(c.green() - int(background.g * 255)) +
                       std::abs(c.blue() - int(background.b * 255)) > 60;
        };
        const int x0 = int(at.minX() * scale), x1 = int(at.maxX() * scale) - 1;
        const int y0 = int(at.minY() * scale), y1 = int(at.maxY() * scale) - 1;
        const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        int top = y0, bottom = y1, left = x0, right = x1;
        while (top < bottom && !picture(mx, top)) ++top;
        while (bottom > top && !picture(mx, bottom)) --bottom;
        while (left < right && !picture(left, my)) ++left;
        while (right > left && !picture(right, my)) --right;
        return base::Rect(left, top, right - left + 1, bottom - top + 1);
    }
};

TEST_F(FramedApplyShapeTest, ThePreviousPictureIsNeverDrawnAtTheFramedShape) {
    ASSERT_NO_FATAL_FAILURE(openPhotoHeldOnItsWay(6));
    heldLoad.letGo();
    ASSERT_TRUE(waitFor([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
    ASSERT_TRUE(prepareBrush());
    ASSERT_TRUE(tapBrush());
    auto paint = settledPaintScreen();
    ASSERT_TRUE(paint);
    clockStroke();
    paint = settledPaintScreen();
    ASSERT_TRUE(paint);
    const double photoAspect = double(kPhotoWidth) / kPhotoHeight, framedAspect = picture.width / picture.height;
    ASSERT_GT(std::abs(framedAspect - photoAspect), 0.05) << "the frame does not change the photo's shape";
    auto view = editor->glkFilteredImageView();
    testsupport::HeldStep drawing;
    view->setBackgroundRenderGate([&drawing](std::function<void()> proceed) { drawing.hold(std::move(proceed)); });
    auto applyItem = paint->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(applyItem && tapView(applyItem->view())) << "Apply could not be tapped";
    // The paint screen gone from the window: what shows in the photo's area is the editor's.
    ASSERT_TRUE(waitFor([&] {
        return editor->baseImageChanged() && !editor->filterSplashIsOpen() && !paint->view()->window();
    })) << "Apply was lost";
    ASSERT_TRUE(waitFor([&] { return drawing.holding(); })) << "the editor's drawing of the result was not held";
    // Frames drawn while the result's drawing is held.
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        clock.advance(0.016);
        base::RunLoop::drain();
        const base::Rect shown = pictureShownIn(*view);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_GT(std::abs(shown.width() / shown.height() - framedAspect), 0.02)
            << "the previous picture drawn at the framed shape: " << shown.width() << " x " << shown.height();
    }
    view->setBackgroundRenderGate(nullptr);
    drawing.letGo();
    ASSERT_TRUE(waitFor([&] { return view->drawnState() == view->currentState() && !view->backgroundFilterDue(); }));
    for (int i = 0; i < 10; ++i) {
        clock.advance(0.016);
        base::RunLoop::drain();
    }
    const base::Rect shown = pictureShownIn(*view);
    EXPECT_LT(std::abs(shown.width() / shown.height() - framedAspect), 0.02) << "the framed result is not shown";
}

// The brush's pictures handed over on the main queue, held at their gate and let go by the test, on the
// editor's brushes (the Frames brush, the adjustments' brush), with a stroke made on the paint screen
// meanwhile and Apply pressed there, which runs once the stroke is in the mask. The main thread only puts
// in place what the worker made: it draws nothing and reads nothing back as it lets the hand-over go, reads
// no pixels back until the brush's render begins (the mask is read on the brush's worker), builds no
// stage's picture (no chain assembled there from the mask's hand-over to the first stage's start on its
// worker, all in one turn of the main queue), and the result is painted where the stroke went.
class HandOverTest : public EarlyStrokes, public ::testing::WithParamInterface<Brush> {
protected:
    Brush brush() const override { return GetParam(); }
    void TearDown() override {
        ui::ProgressWork::setGate(nullptr);
        heldStage.letGo();
        heldMask.letGo();
        EarlyStrokes::TearDown();
    }
    struct MainThreadGL {
        std::size_t draws = 0, readBacks = 0, chains = 0;
    };
    MainThreadGL mainThreadGL() const {
        return {testsupport::glDrawCallsOn(mainThread), testsupport::glReadPixelsCallsOn(mainThread),
                ZOVFilterManager::chainsAssembledOn(mainThread)};
    }
    const std::thread::id mainThread = std::this_thread::get_id();
    testsupport::HeldStep heldStage, heldMask;
};

TEST_P(HandOverTest, TheMainThreadOnlyPutsInPlaceWhatTheWorkerMade) {
    ASSERT_TRUE(prepareBrush());
    editor->setBrushPreparationGate([this](ZOVEditViewController::BrushPreparationStep step, std::function<void()> go) {
        if (step == ZOVEditViewController::BrushPreparationStep::HandOver)
            heldStep.hold(std::move(go));
        else if (step == ZOVEditViewController::BrushPreparationStep::MaskHandOver)
            heldMask.hold(std::move(go));
        else
            go();
    });
    ASSERT_TRUE(tapBrush());
    auto paint = paintScreenUpWhileThePhotoLoads([&] { clockStroke(); });
    ASSERT_TRUE(paint);
    const base::Point stroke = strokeProbe(*paint);
    clock.advance(0.4);
    base::RunLoop::drain();
    auto applyItem = paint->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(applyItem && tapView(applyItem->view())) << "Apply could not be tapped";
    // The first stage of the brush's render is held: the mask has been taken by then. It notes the chains
    // assembled on the main thread when it reaches its worker.
    std::optional<std::size_t> chainsAtFirstStage;
    ui::ProgressWork::setGate([this, &chainsAtFirstStage, first = true](std::function<void()> go) mutable {
        if (std::exchange(first, false)) {
            chainsAtFirstStage = ZOVFilterManager::chainsAssembledOn(mainThread);
            heldStage.hold(std::move(go));
        } else {
            go();
        }
    });
    ASSERT_TRUE(waitFor([&] { return heldStep.holding(); })) << "the hand-over did not reach its gate";

    const MainThreadGL before = mainThreadGL();
    heldStep.letGo();
    const MainThreadGL letGo = mainThreadGL();
    EXPECT_EQ(letGo.draws, before.draws) << "the hand-over drew on the main thread";
    EXPECT_EQ(letGo.readBacks, before.readBacks) << "the hand-over read pixels back on the main thread";
    ASSERT_TRUE(waitFor([&] { return heldMask.holding(); })) << "the mask's hand-over did not reach its gate";
    const std::size_t chainsBeforeStages = ZOVFilterManager::chainsAssembledOn(mainThread);
    heldMask.letGo();
    ASSERT_TRUE(waitFor([&] { return heldStage.holding(); })) << "the brush's render did not begin";
    EXPECT_EQ(mainThreadGL().readBacks, before.readBacks) << "the mask was read back on the main thread";
    ASSERT_TRUE(chainsAtFirstStage);
    EXPECT_EQ(*chainsAtFirstStage, chainsBeforeStages) << "the stage's picture was built on the main thread";
    heldStage.letGo();
    ASSERT_TRUE(waitFor([&] { return !editor->filterSplashIsOpen() && editor->baseImageChanged(); })) << "Apply was lost";

    const imaging::Bitmap saved = savedPhoto();
    ASSERT_EQ(saved.width, std::lround(picture.width));
    ASSERT_EQ(saved.height, std::lround(picture.height));
    EXPECT_TRUE(paintedAlongTheStroke(saved, stroke));
}

INSTANTIATE_TEST_SUITE_P(Roads, HandOverTest,
                         ::testing::Values(Brush::Frames, Brush::Adjustments, Brush::Effect, Brush::Focus),
                         [](const ::testing::TestParamInfo<Brush>& info) { return brushTestName(info.param); });

// Apply on the paint screen of every editor brush, a stroke made: the painted mask goes into the document
// with its PNG form (which reading the document's settings needs) made on a worker, never encoded on the
// main thread, and the saved photo is painted where the stroke went.
class BrushApplyMaskTest : public EarlyStrokes, public ::testing::WithParamInterface<Brush> {
protected:
    Brush brush() const override { return GetParam(); }
    void TearDown() override {
        BitmapParameterImage::setEncodingObserver(nullptr);
        EarlyStrokes::TearDown();
    }
};

TEST_P(BrushApplyMaskTest, TheMaskIsEncodedOffTheMainThreadAndTheSavedPhotoIsPainted) {
    ASSERT_TRUE(prepareBrush());
    ASSERT_TRUE(tapBrush());
    auto paint = settledPaintScreen();
    ASSERT_TRUE(paint);
    for (int i = 0; i < 20; ++i) {
        clock.advance(0.02);
        base::RunLoop::drain();
    }
    clockStroke();
    paint = settledPaintScreen();
    ASSERT_TRUE(paint);
    ASSERT_TRUE(strokeInMask(*paint, 0));
    auto view = paint->contentView();
    const base::Point stroke = brush() == Brush::Frames ? base::Point{3, std::floor(strokePixel(*view, 0).y)}
                                                        : stripeMiddle(strokePixel(*view, 0.5));
    const auto main = std::this_thread::get_id();
    std::atomic<int> onMain{0}, onWorkers{0};
    BitmapParameterImage::setEncodingObserver([&] { ++(std::this_thread::get_id() == main ? onMain : onWorkers); });
    const std::string title = paint->title();
    auto applyItem = paint->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(applyItem && tapView(applyItem->view())) << "Apply could not be tapped";
    ASSERT_TRUE(waitFor([&] {
        return !editor->filterSplashIsOpen() && editor->baseImageChanged() &&
               editor->undoManager().undoActionName() == title && !ui::ProgressHUD::HUDForView(paint->view());
    })) << "Apply was lost";
    BitmapParameterImage::setEncodingObserver(nullptr);
    EXPECT_EQ(onMain.load(), 0) << "the mask was encoded on the main thread";
    EXPECT_GT(onWorkers.load(), 0) << "the mask was never encoded";

    const imaging::Bitmap saved = savedPhoto();
    ASSERT_EQ(saved.width, std::lround(picture.width));
    const Rgb along = mean(saved, stroke), away = mean(saved, {stroke.x, picture.height * 0.2});
    EXPECT_GT(std::abs(along.r - away.r) + std::abs(along.g - away.g) + std::abs(along.b - away.b), 40)
        << "the saved photo is not painted where the stroke went";
}

INSTANTIATE_TEST_SUITE_P(EditorBrushes, BrushApplyMaskTest,
                         ::testing::Values(Brush::Adjustments, Brush::Effect, Brush::Focus, Brush::Frames),
                         [](const ::testing::TestParamInfo<Brush>& info) { return brushTestName(info.param); });

// A stroke on the paint screen from the photo's middle down past its bottom edge, with every brush: the
// window shows the photo whole down to its edge, with no row of the view's background left across it
// by a redraw of the stroke that reached past the edge (however the moves were gathered into redraws).
class StrokePastTheEdgeTest : public EarlyStrokes, public ::testing::WithParamInterface<Brush> {
protected:
    Brush brush() const override { return GetParam(); }
};

TEST_P(StrokePastTheEdgeTest, TheWindowShowsNoRowOfBackgroundAcrossThePhoto) {
    ASSERT_TRUE(prepareBrush());
    ASSERT_TRUE(tapBrush());
    auto paint = settledPaintScreen();
    ASSERT_TRUE(paint);
    auto view = paint->contentView();
    const base::Rect b = view->bounds();
    const double scale = std::min(b.width() / picture.width, b.height() / picture.height);
    const double bottom = (b.height() + picture.height * scale) / 2, x = b.midX();
    const auto at = [&](double y) { return view->convertPointToView({x, y}, nullptr); };
    window->mousePressed(at(b.midY()));
    constexpr int kMoves = 40;
    const double end = bottom + 40;
    for (int i = 1; i <= kMoves; ++i) {
        clock.advance(0.008);
        base::RunLoop::drain();
        const base::Point point = at(b.midY() + (end - b.midY()) * i / kMoves);
        if (i < kMoves)
            window->mouseMoved(point);
        else
            window->mouseReleased(point);
    }
    ASSERT_TRUE(paint = settledPaintScreen());
    // The redraws the stroke asked (a display frame apart) are drawn.
    for (int i = 0; i < 10; ++i) {
        clock.advance(0.016);
        base::RunLoop::drain();
    }
    ASSERT_TRUE(waitFor([&] { return !view->framesUnderWay(); }));
    const QImage shown = window->render().qimage().convertToFormat(QImage::Format_RGBA8888);
    const double pixels = shown.width() / window->bounds().width();
    const base::Point edge = view->convertPointToView({x, bottom}, nullptr);
    const base::Point topEdge = view->convertPointToView({x, b.height() - bottom}, nullptr);
    // Every row of the photo the stroke's redraws went over, down to the edge's last.
    const int column = int(edge.x * pixels), last = int(std::floor(edge.y * pixels)) - 1;
    const int first = int(std::ceil(topEdge.y * pixels)) + 1;
    const ui::Color background = view->backgroundColor().value_or(ui::Color::black());
    // A row the redraw left is cleared to the background exactly (the frame's own wood may be near it).
    const QColor dark = QColor::fromRgbF(float(background.r), float(background.g), float(background.b));
    for (int dx : {-16, -4, 0, 4, 16})
        for (int y = first; y <= last; ++y) {
            const QColor c = shown.pixelColor(column + dx, y);
            const int distance = std::abs(c.red() - dark.red()) + std::abs(c.green() - dark.green()) +
                                 std::abs(c.blue() - dark.blue());
            EXPECT_GT(distance, 3) << "the view's background " << last - y << " pixels above the edge, "
                                    << dx << " beside the stroke: " << c.name().toStdString();
        }
}

INSTANTIATE_TEST_SUITE_P(EveryBrush, StrokePastTheEdgeTest,
                         ::testing::Values(Brush::Adjustments, Brush::Effect, Brush::Focus, Brush::Frames,
                                           Brush::ColorSplash),
                         [](const ::testing::TestParamInfo<Brush>& info) { return brushTestName(info.param); });

// The filter-splash tool opened through the window (its chooser's Color Splash tile tapped where drawn)
// while every worker's GL work is held, as a busy machine's software renderer still running their large
// renders: the main thread waits for none of those renders, it answers and the window presents its frames
// meanwhile; let go, the paint screen comes with its pictures and draws them whole.
class HeldRendersOpeningTest : public BrushTest {
protected:
    Brush brush() const override { return Brush::ColorSplash; }
};

TEST_F(HeldRendersOpeningTest, TheMainThreadWaitsForNoWorkersRenderAndTheWindowPresentsFramesMeanwhile) {
    window->showOnScreen("Filter splash test");  // frames presented as the window's host paints them
    ASSERT_TRUE(prepareBrush());
    std::shared_ptr<ui::View> tile;
    std::string picked;
    ASSERT_TRUE(waitFor([&] {
        auto page = splash->effectPickerVC()->currentEffectPickerPageVC();
        if (!page || page->previewViews().empty() || !page->previewViews()[0]->window()) return false;
        const auto& ids = page->effectIDs();
        const auto& views = page->previewViews();
        const auto found = std::find(ids.begin(), ids.end(), "ColorSplash");
        const std::size_t index = found != ids.end() ? std::size_t(found - ids.begin()) : 0;
        if (index >= views.size()) return false;
        tile = views[index];
        picked = ids[index];
        return true;
    })) << "the chooser did not show its tiles";
    // The chooser's own pictures made: what the hold holds is the pick's.
    ASSERT_TRUE(gl::finishRenderWork(testsupport::kWaitSeconds));
    // The display shows the chooser (a press goes to what the frame on the display showed).
    window->setNeedsRender();
    window->hostWidget()->grab();
    auto held = testsupport::HeldRenders::offThisThread();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, tile));
    ASSERT_TRUE(waitFor([&] { return splash->isPickUnderWay() || paintScreen(); }))
        << "the tile's pick was not taken";
    ASSERT_TRUE(splash->isPickUnderWay()) << "the pick made its pictures on the main thread";
    // Frames while the renders are held: each drawn and presented by the window now, the main queue
    // answering between them.
    for (int frame = 0; frame < 3; ++frame) {
        window->setNeedsRender();
        const QImage shown = window->hostWidget()->grab().toImage();
        EXPECT_FALSE(shown.isNull()) << frame;
        EXPECT_FALSE(window->needsRender()) << "frame " << frame << " was not presented";
        bool answered = false;
        base::Queue::main().async([&] { answered = true; });
        EXPECT_TRUE(waitFor([&] { return answered; })) << frame;
    }
    auto paint = paintScreen();
    EXPECT_FALSE(paint && paint->document()) << "the pictures came while their render was held";
    EXPECT_EQ(held.waitsOnHoldingThread(), 0u) << "the main thread waited for a worker's render";

    held.release();
    ASSERT_TRUE(waitFor([&] { return (paint = paintScreen()) && paint->document(); }))
        << "the paint screen did not get its pictures once let go";
    EXPECT_EQ(splash->pickedEffectId(), picked);
    auto view = paint->contentView();
    ASSERT_TRUE(waitFor([&] {
        window->setNeedsRender();
        window->hostWidget()->grab();
        const ZOVFilterSplashRedisplayRect whole{0, 0, int(view->drawableWidth()), int(view->drawableHeight())};
        const auto& drawn = view->redisplayedRects();
        return std::find(drawn.begin(), drawn.end(), whole) != drawn.end();
    })) << "the pictures that came were not drawn whole";
}

}  // namespace quickstroketest
