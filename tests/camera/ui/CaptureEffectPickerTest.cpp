// The camera screen's live effect picker and live pipeline on a synthetic camera: the picker opened by
// the effects button gets the frame as the preview shows it (crop and turn applied, no effect) while
// the preview stops drawing beneath it, a tap on a cell picks the effect and the picker zooms into it
// and goes, with the analytics events of each step; keys stop at the picker and at the panels over the
// viewfinder; a recording runs the chain once per frame.
#include <QImage>
#include <QKeyEvent>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "CaptureScreenFixture.h"
#include "app/core/GAManager.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "effects/ui/ZOVEffectPickerViewController.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DesktopInput.h"
#include "support/WindowResize.h"
#include "tests/support/WindowGestures.h"

namespace {

// The effects subsystem's picker as the application registers it, telling the camera the pick, and
// what the screen asked of it.
struct CaptureEffectPickerRoad : ZOVEffectPickerDelegate {
    void effectPickerDidPickEffect(ZOVEffectPickerViewController&, const std::string& effectId) override {
        if (picked) picked(effectId);
    }
    std::function<void(const std::string&)> picked;
    std::shared_ptr<ZOVEffectPickerViewController> picker;
    std::vector<std::string> zoomedInto, zoomedOutOf;
};

class CaptureEffectPickerTest : public cameratest::CaptureScreenFixture {
protected:
    void SetUp() override {
        cameratest::CaptureScreenFixture::SetUp();
        // The application's tracker, with no endpoint: dispatching drops what is queued.
        services::AnalyticsClient::shared().trackerWithTrackingId(GAManager::trackingIdentifier());
        services::AnalyticsClient::shared().dispatch();
        ZOVCaptureViewController::setEffectPickerFactory([road = road](ZOVCaptureViewController::EffectPickerRequest request) {
            auto picker = std::make_shared<ZOVEffectPickerViewController>(request.context, request.effectManager);
            road->picked = request.picked;
            road->picker = picker;
            picker->setPickerDelegate(road);
            picker->setCurrentEffect(request.currentEffect);
            picker->setDeviceOrientation(request.deviceOrientation);
            picker->setPreviewRenderContext(request.context);
            std::weak_ptr<ZOVEffectPickerViewController> weak = picker;
            ZOVCaptureViewController::EffectPicker made;
            made.viewController = picker;
            made.setInputImage = [weak](const imaging::Image& frame) {
                if (auto open = weak.lock()) open->setInputImage(frame);
            };
            made.zoomIntoEffect = [weak, road](const std::string& effectId, std::function<void()> completion) {
                road->zoomedInto.push_back(effectId);
                if (auto open = weak.lock()) open->zoomIntoEffect(effectId, std::move(completion));
            };
            made.zoomOutFromEffect = [weak, road](const std::string& effectId, std::function<void()> completion) {
                road->zoomedOutOf.push_back(effectId);
                if (auto open = weak.lock()) open->zoomOutFromEffect(effectId, std::move(completion));
            };
            return made;
        });
    }
    void TearDown() override {
        cameratest::CaptureScreenFixture::TearDown();
        ZOVCaptureViewController::setEffectPickerFactory(nullptr);
    }
    // The "UI" / "Camera" labels sent so far.
    static std::vector<std::string> cameraEvents() {
        std::vector<std::string> labels;
        for (const auto& hit : services::AnalyticsClient::shared().queuedHits())
            if (hit.category == "UI" && hit.action == "Camera") labels.push_back(hit.label);
        return labels;
    }
    static bool sent(const std::string& label) {
        const auto labels = cameraEvents();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }
    // Pushes camera frames until `count` more reach the open picker.
    bool handFramesToPicker(std::uint64_t count) {
        auto preview = screen->preview();
        const std::uint64_t target = preview->framesHandedToEffectPicker() + count;
        for (int attempt = 0; attempt < 200 && preview->framesHandedToEffectPicker() < target; ++attempt) {
            back->pushFrame();
            base::RunLoop::runUntil([&] { return preview->framesHandedToEffectPicker() >= target; }, 0.25);
        }
        base::RunLoop::drain();
        return preview->framesHandedToEffectPicker() >= target;
    }

    // Hands frames to the picker until `page` has drawn every cell for a frame after `drawn` draws.
    bool cellsDrawn(ZOVEffectPickerPageViewController& page, std::size_t drawn) {
        auto ready = [&] {
            if (page.drawCount() <= drawn || page.isDrawingPreviews()) return false;
            for (const auto& preview : page.previewViews())
                if (preview->image().isNull()) return false;
            return true;
        };
        for (int attempt = 0; attempt < 100 && !ready(); ++attempt) {
            handFramesToPicker(1);
            waitFor([&] { return ready() || !page.isDrawingPreviews(); });
        }
        return ready();
    }
    // The camera open on its picture, then its picker opened by the effects button with a frame in.
    void openPickerOverTheViewfinder() {
        openScreen();
        ASSERT_TRUE(showFrames(1));
        settle(0.5);
        screen->effectsButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        ASSERT_TRUE(road->picker);
        ASSERT_TRUE(handFramesToPicker(1));
    }

    std::shared_ptr<CaptureEffectPickerRoad> road = std::make_shared<CaptureEffectPickerRoad>();
};

TEST_F(CaptureEffectPickerTest, ThePickerGetsTheFrameAsShownAndItsPickClosesItIntoTheEffect) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    // A square crop on a landscape sensor, shown on a portrait screen.
    screen->setCurrentCropMode(ZOVCaptureCropModeSquare);
    auto square = [&] {
        const base::Rect rect = screen->preview()->previewRect();
        return std::abs(rect.width() - rect.height()) <= 1;
    };
    for (int i = 0; i < 20 && !square(); ++i) ASSERT_TRUE(showFrames(1));
    ASSERT_TRUE(square()) << "the crop did not reach the preview";
    const base::Rect shownRect =
        screen->glkView()->convertRectToView(screen->preview()->previewRect(), screen->view().get());

    screen->effectsButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(screen->effectPicker()) << "the effects button opened no picker";
    EXPECT_TRUE(sent("Effect Picker"));
    EXPECT_TRUE(screen->effectPickerOpen());
    EXPECT_TRUE(screen->preview()->drawing().filter.effectPickerOpen);
    settle(0.5);
    EXPECT_EQ(screen->topPanel()->alpha(), 0) << "the controls stay over the picker";

    // Frames go to the picker, as the preview shows them; the preview keeps its picture meanwhile. The
    // count starts at the first frame the picker gets: a frame already being drawn as it opened ends
    // on the preview.
    ASSERT_TRUE(handFramesToPicker(1));
    const std::uint64_t drawnBefore = screen->preview()->framesDrawn();
    ASSERT_TRUE(handFramesToPicker(3));
    EXPECT_EQ(screen->preview()->framesDrawn(), drawnBefore) << "the preview drew beneath the open picker";
    settle(0.5);
    const imaging::Image frame = road->picker->inputImage();
    ASSERT_TRUE(frame) << "the picker got no camera frame";
    EXPECT_TRUE(frame.textureSource()) << "the picker's frame is not the texture the preview rendered";
    EXPECT_NEAR(frame.extent().width(), frame.extent().height(), 1) << "the picker's frame is not cropped";
    EXPECT_EQ(road->picker->view()->alpha(), 1);
    EXPECT_NEAR(road->picker->view()->frame().minY(), shownRect.minY(), 1) << "the picker is not over the preview";
    EXPECT_EQ(road->zoomedOutOf, std::vector<std::string>{"None"});

    // A tap on a cell picks its effect: sent, stored, zoomed into, and the preview draws it again.
    auto page = road->picker->currentEffectPickerPageVC();
    ASSERT_TRUE(page);
    const std::string chosen = page->effectIDs()[2];
    ASSERT_NE(chosen, "None");
    services::AnalyticsClient::shared().dispatch();
    tapCentre(*page->previewViews()[2]);
    EXPECT_EQ(screen->effectFilterId(), chosen);
    EXPECT_TRUE(sent("Pick Effect " + chosen)) << "sent: " << ::testing::PrintToString(cameraEvents());
    EXPECT_TRUE(sent("Mode Standard")) << "the closing picker did not report the function";
    EXPECT_EQ(road->zoomedInto, std::vector<std::string>{chosen});
    settle(0.8);
    EXPECT_FALSE(screen->effectPicker()) << "the picker stays open after the pick";
    EXPECT_FALSE(screen->preview()->drawing().filter.effectPickerOpen);
    EXPECT_EQ(screen->preview()->drawing().filter.effectFilterId, chosen);
    EXPECT_EQ(screen->topPanel()->alpha(), 1);
    ASSERT_TRUE(showFrames(2)) << "the preview does not draw again after the picker closed";
}

// Between the open picker's cells lies the picker's dark ground, not strips of the viewfinder's
// picture behind it.
TEST_F(CaptureEffectPickerTest, TheGapsBetweenThePickersCellsAreDark) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    ASSERT_NO_FATAL_FAILURE(openPickerOverTheViewfinder());
    settle(0.5);
    auto page = road->picker->currentEffectPickerPageVC();
    ASSERT_TRUE(page);
    ASSERT_TRUE(cellsDrawn(*page, 0)) << "the picker drew no cells";
    ASSERT_EQ(road->picker->view()->alpha(), 1);
    const ui::Image rendered = renderScreen("effect-picker-gaps");
    const QImage pixels = rendered.orientedPixels();
    const double scale = double(pixels.width()) / window->bounds().width();
    auto brightness = [&](const base::Point& inPage) {
        const base::Point at = page->view()->convertPointToView(inPage, nullptr);
        const QColor c = pixels.pixelColor(int(at.x * scale), int(at.y * scale));
        return (c.redF() + c.greenF() + c.blueF()) / 3;
    };
    // The middles of the gaps beside and below the first cell, and the first cell itself.
    const base::Rect first = page->cellRectForPosition(0), right = page->cellRectForPosition(1),
                     below = page->cellRectForPosition(3);
    ASSERT_GT(right.minX() - first.maxX(), 2) << "no gap between the cells";
    const base::Point across{(first.maxX() + right.minX()) / 2, first.midY()};
    const base::Point down{first.midX(), (first.maxY() + below.minY()) / 2};
    EXPECT_GT(brightness({first.midX(), first.midY()}), 0.15) << "the cell shows no picture";
    EXPECT_LT(brightness(across), 0.05) << "the picture behind shows between the cells";
    EXPECT_LT(brightness(down), 0.05) << "the picture behind shows between the rows";
}

// Mean red, green and blue (0...1) of the part of a picture the viewfinder's controls leave clear
// (5 to 95 % across, 5 to 88 % down), `area` in pixels of `pixels`.
std::array<double, 3> captureEffectPickerMeanColour(const QImage& pixels, const QRectF& area) {
    std::array<double, 3> sum{0, 0, 0};
    int count = 0;
    for (double v = 0.05; v < 0.88; v += 0.02)
        for (double u = 0.05; u < 0.95; u += 0.02) {
            const QColor c = pixels.pixelColor(int(area.x() + u * area.width()), int(area.y() + v * area.height()));
            sum[0] += c.redF();
            sum[1] += c.greenF();
            sum[2] += c.blueF();
            ++count;
        }
    for (double& channel : sum) channel /= count;
    return sum;
}

// Each cell of the picker shows its effect as the viewfinder shows it once picked (and as it is
// shot): the same colours over the same picture. Effects that turn with the clock are compared at
// the same point of their turn.
TEST_F(CaptureEffectPickerTest, EveryCellShowsItsEffectAsTheViewfinderShowsIt) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    // The effects that move with the clock, and the seconds of one turn.
    const std::map<std::string, double> turning = {{"Kaleidoscope", 2 * std::numbers::pi}, {"Rainbow", 2.0}};
    // How far a cell's mean colour may lie from the viewfinder's: Thermal maps brightness through a
    // steep colour ramp, on which the cell's reduced picture (its fine detail averaged) lands a little
    // elsewhere. The kaleidoscope mirrors a triangle cut from the picture as the cell holds it and
    // from the camera's frame before it is turned for the screen: it is only drawn.
    const std::map<std::string, double> tolerance = {{"Predator", 0.1}};
    const std::set<std::string> drawnOnly = {"Kaleidoscope"};
    ASSERT_NO_FATAL_FAILURE(openPickerOverTheViewfinder());
    struct Cell {
        std::array<double, 3> colour;
        double drawnAt = 0;  // the clock's time when the cell's picture was made
    };
    std::map<std::string, Cell> cells;
    for (std::size_t index = 0; index < road->picker->numberOfPages(); ++index) {
        ASSERT_TRUE(road->picker->showPage(index, false));
        settle(0.3);
        auto page = road->picker->currentEffectPickerPageVC();
        ASSERT_TRUE(page);
        // The cells of a frame that came after the page was shown (the clock stands meanwhile).
        ASSERT_TRUE(cellsDrawn(*page, page->drawCount())) << "page " << index << " drew no cells";
        const double now = base::Clock::current().wallTime().unixTime();
        for (std::size_t cell = 0; cell < page->effectIDs().size(); ++cell) {
            const QImage pixels = page->previewViews()[cell]->image().qimage();
            cells[page->effectIDs()[cell]] = {
                captureEffectPickerMeanColour(pixels, QRectF(0, 0, pixels.width(), pixels.height())), now};
        }
    }
    // The picker goes (picking no effect); each effect is then picked in turn.
    tapCentre(*road->picker->currentEffectPickerPageVC()->previewViews()[4]);
    settle(0.8);
    ASSERT_FALSE(screen->effectPicker());
    for (const auto& [effect, cell] : cells) {
        SCOPED_TRACE(effect);
        screen->setEffectFilterId(effect);
        if (auto turn = turning.find(effect); turn != turning.end()) {
            const double since = base::Clock::current().wallTime().unixTime() - cell.drawnAt;
            advance(turn->second - std::fmod(since, turn->second));
        }
        ASSERT_TRUE(showFrames(2));
        const ui::Image rendered = window->render(2);
        const QImage pixels = rendered.orientedPixels();
        const double scale = double(pixels.width()) / window->bounds().width();
        const base::Rect shown = screen->view()->convertRectToView(screen->videoPreviewRect(), nullptr);
        const std::array<double, 3> live = captureEffectPickerMeanColour(
            pixels, QRectF(shown.minX() * scale, shown.minY() * scale, shown.width() * scale, shown.height() * scale));
        if (drawnOnly.count(effect)) continue;
        const double allowed = tolerance.count(effect) ? tolerance.at(effect) : 0.06;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(cell.colour[channel], live[channel], allowed) << "channel " << channel;
    }
}

// The panels over the viewfinder and the effect picker are layers for keys: while one is open, Return,
// a key the camera takes (0, Ctrl+C), the arrows and Tab take no photo and change nothing beneath;
// Escape closes it and leaves the camera open.
TEST_F(CaptureEffectPickerTest, KeysStopAtEachLayerOverTheViewfinderAndEscapeClosesIt) {
    openScreen();
    auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
    screen->setDelegate(delegate);
    ASSERT_TRUE(showFrames(1));
    ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
    settle(0.5);
    auto layers = viewfinderPanels();
    layers.push_back(
        {"effect picker", screen->effectsButton(), [&] { return screen->effectPicker() != nullptr; }});
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier, "\r"},   {Qt::Key_0, Qt::NoModifier, "0"},
                {Qt::Key_C, Qt::ControlModifier, "\x03"}, {Qt::Key_Up, Qt::NoModifier, ""},
                {Qt::Key_Down, Qt::NoModifier, ""},       {Qt::Key_Left, Qt::NoModifier, ""},
                {Qt::Key_Right, Qt::NoModifier, ""},      {Qt::Key_Tab, Qt::NoModifier, "\t"}};
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const char* text) {
        return ui::handleKeyEvent(*window,
                                  QKeyEvent(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text)));
    };
    for (const auto& layer : layers) {
        SCOPED_TRACE(layer.name);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, layer.button));
        settle(0.6);
        ASSERT_TRUE(layer.isOpen());
        if (screen->effectPicker()) {
            ASSERT_TRUE(handFramesToPicker(1));
        }
        screen->setExposureBias(1);
        const auto position = screen->cameraPosition();
        services::AnalyticsClient::shared().dispatch();
        for (const auto& key : keys) press(key.key, key.modifiers, key.text);
        settle(0.6);
        EXPECT_TRUE(layer.isOpen());
        EXPECT_FALSE(sent("Shutter")) << "a photo was taken beneath";
        EXPECT_EQ(screen->exposureBias(), 1) << "the exposure changed beneath";
        EXPECT_EQ(screen->cameraPosition(), position) << "the camera turned beneath";
        EXPECT_TRUE(press(Qt::Key_Escape, Qt::NoModifier, "\x1b"));
        settle(0.8);
        EXPECT_FALSE(layer.isOpen());
        EXPECT_EQ(delegate->closes, 0) << "the camera closed";
    }
}

TEST_F(CaptureEffectPickerTest, EveryCameraFunctionHasItsAnalyticsEvent) {
    openScreen();
    struct Case {
        std::uint32_t function;
        const char* label;  // none: no event
    };
    for (const Case& c : {Case{0, "Mode Standard"}, Case{1, "Mode Selfie"}, Case{2, "Mode Stablization"},
                          Case{3, "Mode Big Button"}, Case{4, "Mode Self Timer"}, Case{5, "Mode Video"},
                          Case{6, "Mode Standard"}, Case{1000, "Mode Standard"}, Case{0xFFFFFFFFu, nullptr}}) {
        services::AnalyticsClient::shared().dispatch();
        screen->gamTrackCameraMode(c.function);
        const auto labels = cameraEvents();
        if (c.label)
            EXPECT_EQ(labels, std::vector<std::string>{c.label}) << c.function;
        else
            EXPECT_TRUE(labels.empty()) << c.function;
    }
    // A function picked on the strip sends its event.
    services::AnalyticsClient::shared().dispatch();
    screen->functionView()->setCurrentFunction(ZOVCameraFunctionVideo);
    settle(0.5);
    EXPECT_TRUE(sent("Mode Video")) << ::testing::PrintToString(cameraEvents());
}

TEST_F(CaptureEffectPickerTest, ARecordingRunsTheChainOncePerFrame) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    screen->setEffectFilterId("Mono");
    ASSERT_TRUE(startRecording());
    auto recorder = screen->captureManager()->videoRecorder();
    const auto preview = screen->preview();
    const auto& chain = preview->chain();
    const std::uint64_t writtenBefore = recorder->statistics().videoFramesWritten;
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t written = recorder->statistics().videoFramesWritten;
        ASSERT_TRUE(showFrames(1));
        ASSERT_TRUE(waitFor([&] { return recorder->statistics().videoFramesWritten > written; }));
    }
    EXPECT_GE(recorder->statistics().videoFramesWritten - writtenBefore, 8u);
    // Every frame the preview took (drawn and written) went through the chain once, and nothing else
    // ran it (no still was taken).
    waitFor([&] { return chain->imagesFiltered() == preview->framesFiltered(); });
    EXPECT_EQ(chain->imagesFiltered(), preview->framesFiltered()) << "the chain ran more than once a frame";
    screen->performCapture();  // stop
    back->pushFrame();
    EXPECT_TRUE(waitFor([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusIdle; }));
}

}  // namespace

namespace {

// The open picker follows a window resized from the desktop: at each size it lies over the picture as
// the preview places it (its page dots below), inside the window, its cells keep a size a finger can use
// and each cell's picture keeps the shape of the frame.
TEST_F(CaptureEffectPickerTest, TheOpenPickerFollowsAWindowResizedFromTheDesktop) {
    openPickerOverTheViewfinder();
    for (const base::Size size : testsupport::resizeTour()) {
        SCOPED_TRACE(testsupport::sizeName(size));
        ui::resizeFromDesktop(*window, size);
        settle(0.5);
        ASSERT_TRUE(handFramesToPicker(2));
        settle(0.5);
        window->layoutIfNeeded();
        const base::Rect shown =
            screen->glkView()->convertRectToView(screen->preview()->previewRect(), screen->view().get());
        ASSERT_FALSE(shown.isEmpty());
        const base::Rect picker = road->picker->view()->frame();
        EXPECT_NEAR(picker.minX(), shown.minX(), 1);
        EXPECT_NEAR(picker.minY(), shown.minY(), 1);
        EXPECT_NEAR(picker.width(), shown.width(), 1);
        // The page dots' band below the picture, or over its foot where the picture fills the height.
        const double band = ZOVEffectPickerViewController::kPageIndicatorBand;
        EXPECT_NEAR(picker.height(), std::min(shown.height() + band, window->bounds().maxY() - shown.minY()),
                    1);
        EXPECT_TRUE(window->bounds().insetBy(-0.5, -0.5).contains(picker)) << "the picker leaves the window";
        auto page = road->picker->currentEffectPickerPageVC();
        ASSERT_TRUE(page);
        const base::Size cell = page->cellDimensions();
        EXPECT_GE(std::min(cell.width, cell.height), 44) << cell.width << " x " << cell.height;
        const imaging::Image frame = road->picker->inputImage();
        ASSERT_TRUE(frame);
        const base::Rect sub = page->previewImageSubRect();
        EXPECT_NEAR(sub.width() / sub.height(), frame.extent().width() / frame.extent().height(), 0.05);
    }
}

}  // namespace
