// The camera screen as it opens, on synthetic cameras: the function an outside request asks for wins
// over the stored one; the labels show what is in force from the first frame (the crop, the shooting
// readout on a second opening, the shutter time of shutter priority, the self-timer's length); the
// viewfinder holds the field the photo will (a camera whose preview is of another shape than its
// stills, each crop), in the picture's proportions, and the front camera's is mirrored, not turned
// upside down.
#include <QImage>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCameraFunctionSelecting.h"
#include "camera/core/ZOVCaptureManualControls.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVButtonMenuButton.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/photos/PhotoLibrary.h"

namespace {

using capture::Position;

// Mean brightness over a grid of cells across a picture: what it shows, whatever its size.
struct CaptureOpeningGrid {
    static constexpr int kColumns = 12, kRows = 12;
    std::vector<double> cells;  // row by row
    double aspect = 0;          // width : height of the picture

    // `luma` answers for a point of the picture in 0...1 across and down. The cells cover the picture
    // but for a margin, which leaves out the controls over the viewfinder's bottom edge.
    static CaptureOpeningGrid sample(double aspect, const std::function<double(double, double)>& luma) {
        CaptureOpeningGrid grid;
        grid.aspect = aspect;
        auto across = [](double t) { return 0.05 + 0.9 * t; };
        auto down = [](double t) { return 0.05 + 0.83 * t; };
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                double sum = 0;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        sum += luma(across((column + (i + 0.5) / 4) / kColumns),
                                    down((row + (j + 0.5) / 4) / kRows));
                grid.cells.push_back(sum / 16);
            }
        return grid;
    }
    CaptureOpeningGrid mirrored() const {
        CaptureOpeningGrid grid = *this;
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column)
                grid.cells[std::size_t(row * kColumns + column)] =
                    cells[std::size_t(row * kColumns + kColumns - 1 - column)];
        return grid;
    }
    // Pearson correlation of the cells: 1 for the same picture at another brightness.
    double likeness(const CaptureOpeningGrid& other) const {
        const double n = double(cells.size());
        double ma = 0, mb = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            ma += cells[i] / n;
            mb += other.cells[i] / n;
        }
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            ab += (cells[i] - ma) * (other.cells[i] - mb);
            aa += (cells[i] - ma) * (cells[i] - ma);
            bb += (other.cells[i] - mb) * (other.cells[i] - mb);
        }
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    }
};

double captureOpeningLuma(double r, double g, double b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

class CaptureOpeningTest : public cameratest::CaptureScreenFixture {
protected:
    void SetUp() override {
        cameratest::CaptureScreenFixture::SetUp();
        cameratest::useCaptureTestCatalog(home.path());
    }

    // Cameras that stream a 16:9 preview and take 4:3 stills over the same field.
    void useWidePreviewCameras() {
        auto options = [](Position position) {
            capture::SyntheticCameraOptions made = cameratest::captureTestCamera(position);
            made.videoDimensions = {320, 180};
            made.stillDimensions = {640, 480};
            return made;
        };
        back = std::make_shared<capture::SyntheticCameraDriver>(options(Position::Back));
        front = std::make_shared<capture::SyntheticCameraDriver>(options(Position::Front));
        provider = std::make_shared<capture::SyntheticDeviceProvider>(
            std::vector<std::shared_ptr<capture::Driver>>{back, front});
        capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
            std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
    }

    // Frames from whichever camera streams, until the screen has applied its stored settings.
    void openUntilSettingsApplied(std::shared_ptr<ZOVCaptureViewController> camera) {
        screen = std::move(camera);
        navigation = pushOnNavigation(screen);
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        auto applied = [&] { return screen->settingsModel().didApplyDefaultSettings(); };
        for (int attempt = 0; attempt < 200 && !applied(); ++attempt) {
            pushFrames();
            base::RunLoop::runUntil(applied, 0.1);
        }
        ASSERT_TRUE(applied());
        settle(1.5);
    }
    void pushFrames() {
        for (const auto& camera : {back, front})
            if (camera->isStreaming()) camera->pushFrame();
    }
    // Waits until `count` more frames (from whichever camera streams) were drawn with what the screen
    // has set the preview to draw with by now.
    bool drawFrames(std::uint64_t count) {
        return drawFramesWithCurrentDrawing(count, [this] { pushFrames(); });
    }

    // What the viewfinder shows now, as a grid.
    CaptureOpeningGrid viewfinderGrid() {
        EXPECT_TRUE(drawFrames(2));
        const ui::Image rendered = renderScreen();
        const QImage& pixels = rendered.orientedPixels();
        const base::Rect shown = screen->view()->convertRectToView(screen->videoPreviewRect(), nullptr);
        const double scale = double(pixels.width()) / window->bounds().width();
        return CaptureOpeningGrid::sample(shown.width() / shown.height(), [&](double u, double v) {
            const int x = int((shown.minX() + u * shown.width()) * scale);
            const int y = int((shown.minY() + v * shown.height()) * scale);
            const QColor c = pixels.pixelColor(x, y);
            return captureOpeningLuma(c.red(), c.green(), c.blue());
        });
    }

    // The screen rendered with a frame drawn with everything the screen has set the preview to draw
    // with by then: a relayout while it renders (the picture's rectangle reported) has the next frame
    // drawn and the screen rendered again.
    ui::Image renderWithCurrentDrawing() {
        auto preview = screen->preview();
        for (int attempt = 0; attempt < 20; ++attempt) {
            EXPECT_TRUE(drawFrames(1));
            ui::Image rendered = renderScreen();
            if (preview->drawnDrawingNumber() == preview->drawingNumber()) return rendered;
        }
        ADD_FAILURE() << "the screen keeps setting the preview's drawing";
        return renderScreen();
    }

    // The size (window points) of the scene's moving disc as the viewfinder draws it now: the one red
    // blob inside the viewfinder that fills a disc's share of its box (the chart's red patches fill
    // theirs whole); none while the disc is not wholly in the clear part of the viewfinder.
    std::optional<base::Size> viewfinderDiscSize() {
        const ui::Image rendered = renderWithCurrentDrawing();
        const QImage& pixels = rendered.orientedPixels();
        const double scale = double(pixels.width()) / window->bounds().width();
        const base::Rect shown = screen->view()->convertRectToView(screen->videoPreviewRect(), nullptr);
        // The viewfinder but for a margin at its sides and the controls over its bottom edge.
        const int x0 = int((shown.minX() + 0.02 * shown.width()) * scale);
        const int x1 = int((shown.maxX() - 0.02 * shown.width()) * scale);
        const int y0 = int((shown.minY() + 0.02 * shown.height()) * scale);
        const int y1 = int((shown.minY() + 0.85 * shown.height()) * scale);
        const int width = x1 - x0, height = y1 - y0;
        if (width <= 0 || height <= 0) return std::nullopt;
        std::vector<char> red(std::size_t(width) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QColor c = pixels.pixelColor(x0 + x, y0 + y);
                red[std::size_t(y) * width + x] =
                    c.red() > 90 && c.red() > 1.8 * std::max(c.green(), c.blue());
            }
        std::vector<base::Size> discs;
        std::vector<std::pair<int, int>> stack;
        for (int start = 0; start < width * height; ++start) {
            if (!red[std::size_t(start)]) continue;
            int minX = width, maxX = -1, minY = height, maxY = -1, area = 0;
            stack.push_back({start % width, start / width});
            red[std::size_t(start)] = 0;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                ++area;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                const std::pair<int, int> around[] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (const auto& [nx, ny] : around)
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                        red[std::size_t(ny) * width + nx]) {
                        red[std::size_t(ny) * width + nx] = 0;
                        stack.push_back({nx, ny});
                    }
            }
            const int boxWidth = maxX - minX + 1, boxHeight = maxY - minY + 1;
            const double fill = double(area) / (double(boxWidth) * boxHeight);
            const bool clear = minX > 0 && minY > 0 && maxX < width - 1 && maxY < height - 1;
            if (area >= 100 && fill > 0.7 && fill < 0.86 && clear)
                discs.push_back({boxWidth / scale, boxHeight / scale});
        }
        if (discs.size() != 1) return std::nullopt;
        return discs.front();
    }

    // Takes a photo and answers the grid of the picture stored for it as a viewer shows it (the
    // rendition of its crop when it has one).
    std::optional<CaptureOpeningGrid> photoGrid() {
        auto library = photos::PhotoLibrary::shared();
        std::set<std::string> before;
        for (const auto& item : library->fetchAssets().objects()) before.insert(item->localIdentifier());
        EXPECT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
        screen->performCapture();
        photos::AssetPtr item;
        auto taken = [&] {
            for (const auto& candidate : library->fetchAssets().objects())
                if (!before.count(candidate->localIdentifier())) item = candidate;
            return item != nullptr;
        };
        for (int step = 0; step < 1500 && !taken(); ++step) {
            advance(0.02);
            base::RunLoop::runUntil(taken, 0.02);
        }
        if (!item) return std::nullopt;
        std::string path, rendition;
        for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item)) {
            if (resource.type() == photos::ResourceType::Photo) path = resource.filePath();
            if (resource.type() == photos::ResourceType::FullSizePhoto) rendition = resource.filePath();
        }
        if (!rendition.empty()) path = rendition;
        std::optional<imageio::Bitmap> upright;
        waitFor([&] {
            auto source = imageio::ImageSource::createWithURL(path);
            if (!source) return false;
            auto bitmap = (*source)->thumbnailAtIndex(
                0, base::Value::dictionary({{imageio::keys::SourceCreateThumbnailWithTransform, true}}));
            if (bitmap) upright = *bitmap;
            return bool(bitmap);
        });
        EXPECT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
        if (!upright) return std::nullopt;
        const imageio::Bitmap& b = *upright;
        return CaptureOpeningGrid::sample(double(b.width) / b.height, [&](double u, double v) {
            const std::uint8_t* p = b.pixel(std::min(b.width - 1, int(u * b.width)), std::min(b.height - 1, int(v * b.height)));
            return captureOpeningLuma(p[0], p[1], p[2]);
        });
    }

    // Stores the Standard function as the last one used.
    void storeStandardAsLastUsed() {
        openScreen();
        ASSERT_TRUE(showFrames(1));
        ASSERT_EQ(screen->currentCameraFunction(), ZOVCameraFunctionStandard);
        screen->settingsModel().saveCurrentSettingsToUserDefaults();
        closeScreen();
    }
};

TEST_F(CaptureOpeningTest, AFunctionAskedFromOutsideWinsOverTheStoredOneAndSwitchesAnOpenCamera) {
    storeStandardAsLastUsed();
    struct Case {
        const char* name;
        std::uint32_t function;
        int cameraMode;
        Position position;
    };
    const Case cases[] = {
        {"video", ZOVCameraFunctionVideo, 1, Position::Back},
        {"selfie", ZOVCameraFunctionSelfie, 0, Position::Front},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The road an outside request takes: it finds the camera by what it can be asked.
        auto camera = std::make_shared<ZOVCaptureViewController>();
        auto* selecting = dynamic_cast<ZOVCameraFunctionSelecting*>(camera.get());
        ASSERT_NE(selecting, nullptr) << "an outside request cannot ask the camera for a function";
        selecting->setCameraFunction(c.function);
        openUntilSettingsApplied(std::move(camera));
        ASSERT_TRUE(waitFor([&] { return screen->captureManager()->cameraMode() == c.cameraMode; }));
        ASSERT_TRUE(sessionControlDone());
        settle(1.5);  // the selfie turns to the front camera after its flip
        EXPECT_EQ(screen->currentCameraFunction(), c.function);
        EXPECT_EQ(screen->cameraPosition(), std::int64_t(c.position));

        // Asked again while it is open, the camera switches at once.
        dynamic_cast<ZOVCameraFunctionSelecting*>(screen.get())->setCameraFunction(ZOVCameraFunctionStandard);
        EXPECT_EQ(screen->currentCameraFunction(), ZOVCameraFunctionStandard);
        ASSERT_TRUE(waitFor([&] { return screen->captureManager()->cameraMode() == 0; }));
        ASSERT_TRUE(sessionControlDone());
        closeScreen();
    }
}

TEST_F(CaptureOpeningTest, TheLabelsShowWhatIsInForceFromTheFirstFrame) {
    // A first opening lets the camera's exposure settle; it reports no change at the second one.
    openScreen();
    ASSERT_TRUE(showFrames(3));
    closeScreen();

    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    // The shooting readout: the time and sensitivity the camera exposes at.
    EXPECT_FALSE(screen->shutterSpeedLabel()->text().empty()) << "the readout is blank";
    EXPECT_FALSE(screen->isoLabel()->text().empty()) << "the readout is blank";

    // The crop button shows the crop in force (4:3 for photos).
    auto crop = screen->cropModeButton();
    ASSERT_EQ(crop->selectedItemIndex(), std::size_t(ZOVCaptureCropModeFourByThree));
    EXPECT_TRUE(crop->button()->imageForState(ui::ControlState::Normal).qimage() ==
                crop->items()[ZOVCaptureCropModeFourByThree]->buttonImage.qimage())
        << "the crop button shows another crop than 4:3";

    // Shutter priority: the exposure button shows the time the readout shows.
    screen->shootingInfoTapGesture();
    ASSERT_TRUE(screen->shutterSpeedPriorityModeActive());
    settle(0.5);
    const std::string readout = screen->shutterSpeedLabel()->text();
    ASSERT_FALSE(readout.empty());
    EXPECT_EQ(screen->manualPanels()->exposureToggleText(), "S " + readout);

    // The self-timer shows its length, the default one included.
    for (std::uint64_t length : {3, 10}) {
        SCOPED_TRACE(length);
        screen->setSelfTimerDuration(length);
        screen->setCurrentFunction(ZOVCameraFunctionSelfTimer);
        settle(0.5);
        ASSERT_TRUE(screen->selfTimerViewController());
        EXPECT_EQ(screen->selfTimerViewController()->timeLabel()->text(), std::to_string(length));
        screen->setCurrentFunction(ZOVCameraFunctionStandard);
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        settle(0.5);
    }
}

// In Video the crop button names the shape the viewfinder (and the movie) has, on either camera,
// after a camera switch and after a quick trip through Selfie.
TEST_F(CaptureOpeningTest, InVideoTheCropButtonNamesTheShapeOfThePictureOnEitherCamera) {
    useWidePreviewCameras();  // both cameras film 16:9
    auto camera = std::make_shared<ZOVCaptureViewController>();
    camera->setCameraFunction(ZOVCameraFunctionVideo);
    openUntilSettingsApplied(std::move(camera));
    ASSERT_TRUE(waitFor([&] { return screen->captureManager()->cameraMode() == 1; }));
    ASSERT_TRUE(sessionControlDone());
    // The crop named on the button, against the shape of the picture drawn (long side : short side).
    auto expectLabelNamesThePicture = [&](Position position) {
        ASSERT_TRUE(waitFor([&] { return screen->cameraPosition() == std::int64_t(position); }));
        ASSERT_TRUE(sessionControlDone());
        settle(0.5);
        ASSERT_TRUE(drawFrames(3));
        const base::Rect shown = screen->preview()->previewRect();
        ASSERT_GT(shown.width() * shown.height(), 0);
        const double shape = std::max(shown.width(), shown.height()) / std::min(shown.width(), shown.height());
        const double named[] = {1.0, 4.0 / 3.0, 3.0 / 2.0, 16.0 / 9.0};
        const std::size_t item = screen->cropModeButton()->selectedItemIndex();
        ASSERT_LT(item, std::size(named));
        EXPECT_NEAR(named[item], shape, 0.03) << "the button names crop " << item << " over a picture of "
                                              << shown.width() << " x " << shown.height();
        EXPECT_EQ(item, screen->currentCropMode()) << "the button names another crop than the one in force";
    };
    {
        SCOPED_TRACE("back camera");
        expectLabelNamesThePicture(Position::Back);
    }
    {
        SCOPED_TRACE("switched to the front camera");
        screen->toggleCameraButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        settle(0.3);
        expectLabelNamesThePicture(Position::Front);
    }
    {
        SCOPED_TRACE("back through Selfie at once");
        screen->toggleCameraButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        settle(0.3);
        ASSERT_TRUE(waitFor([&] { return screen->cameraPosition() == std::int64_t(Position::Back); }));
        screen->functionView()->setCurrentFunction(ZOVCameraFunctionSelfie);
        screen->functionView()->setCurrentFunction(ZOVCameraFunctionVideo);
        ASSERT_TRUE(waitFor([&] { return screen->captureManager()->cameraMode() == 1; }));
        settle(1.5);
        expectLabelNamesThePicture(capture::Position(screen->cameraPosition()));
    }
}

// The viewfinder and the photo it shows are the same picture: of the same shape and, cell by cell,
// alike; the front camera's viewfinder is the photo mirrored.
TEST_F(CaptureOpeningTest, TheViewfinderHoldsWhatThePhotoWillAndMirrorsTheFrontCamera) {
    useWidePreviewCameras();
    struct Case {
        const char* name;
        std::uint32_t function;
        std::uint64_t cropMode;
        bool mirrored;
    };
    const Case cases[] = {
        {"back camera, 4:3", ZOVCameraFunctionStandard, ZOVCaptureCropModeFourByThree, false},
        {"back camera, 1:1", ZOVCameraFunctionStandard, ZOVCaptureCropModeSquare, false},
        {"front camera, 4:3", ZOVCameraFunctionSelfie, ZOVCaptureCropModeFourByThree, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = std::make_shared<ZOVCaptureViewController>();
        camera->setCameraFunction(c.function);
        openUntilSettingsApplied(std::move(camera));
        settle(1.5);
        screen->setSkinTuneIntensity(0);  // the selfie's smoothing would blur the cells apart
        screen->setCurrentCropMode(c.cropMode);
        settle(4);  // the messages over the preview have gone
        const CaptureOpeningGrid shown = viewfinderGrid();
        std::optional<CaptureOpeningGrid> photo = photoGrid();
        ASSERT_TRUE(photo);
        EXPECT_NEAR(shown.aspect, photo->aspect, photo->aspect * 0.03) << "the viewfinder has another shape";
        const CaptureOpeningGrid expected = c.mirrored ? photo->mirrored() : *photo;
        // Alike but for what moves (the scene's disc) and what lies over the viewfinder (the focus
        // marker); another field (a 1:1 cut of the preview's shape) comes to about 0.8.
        EXPECT_GT(shown.likeness(expected), 0.86) << "the viewfinder shows another field than the photo";
        EXPECT_GT(shown.likeness(expected), shown.likeness(c.mirrored ? *photo : photo->mirrored()) + 0.5)
            << (c.mirrored ? "the front viewfinder is not mirrored" : "the viewfinder is mirrored");
        closeScreen();
    }
}

// The viewfinder keeps the picture's proportions on a camera that streams at another shape than its
// stills: the scene's round disc is drawn round at each crop, on either camera and in Video, and the
// viewfinder shows the photo's field (the likeness above).
TEST_F(CaptureOpeningTest, TheViewfinderDrawsARoundThingRoundAtEachShape) {
    useWidePreviewCameras();
    struct Case {
        const char* name;
        std::uint32_t function;
        std::optional<std::uint64_t> cropMode;
        double liveFieldAspect;  // the shape the frames are cut to (0: as they come)
    };
    const Case cases[] = {
        {"back camera, 4:3", ZOVCameraFunctionStandard, ZOVCaptureCropModeFourByThree, 4.0 / 3},
        {"back camera, 1:1", ZOVCameraFunctionStandard, ZOVCaptureCropModeSquare, 4.0 / 3},
        {"front camera, 4:3", ZOVCameraFunctionSelfie, ZOVCaptureCropModeFourByThree, 4.0 / 3},
        {"video, 16:9", ZOVCameraFunctionVideo, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = std::make_shared<ZOVCaptureViewController>();
        camera->setCameraFunction(c.function);
        openUntilSettingsApplied(std::move(camera));
        ASSERT_TRUE(waitFor([&] {
            return screen->captureManager()->cameraMode() == (c.function == ZOVCameraFunctionVideo ? 1 : 0);
        }));
        ASSERT_TRUE(sessionControlDone());
        settle(1.5);
        screen->setSkinTuneIntensity(0);
        if (c.cropMode) screen->setCurrentCropMode(*c.cropMode);
        settle(4);  // the messages over the preview have gone
        // The disc moves: frames until it is wholly in the clear.
        std::optional<base::Size> disc;
        for (int attempt = 0; attempt < 60 && !disc; ++attempt) disc = viewfinderDiscSize();
        ASSERT_TRUE(disc) << "the disc is nowhere in the viewfinder";
        // The picture measured was drawn for the function and crop set here.
        const ZOVCapturePreview::Drawing drawn = screen->preview()->drawing();
        EXPECT_NEAR(drawn.filter.liveFieldAspect, c.liveFieldAspect, 1e-3);
        if (c.cropMode) {
            EXPECT_EQ(drawn.filter.currentCropMode, *c.cropMode);
        }
        EXPECT_GT(disc->width, 8) << "the disc is drawn too small to measure";
        EXPECT_NEAR(disc->width / disc->height, 1.0, 0.07)
            << "the disc is drawn " << disc->width << " x " << disc->height << " points";
        closeScreen();
    }
}

}  // namespace
