// The camera screen from the shutter to the library, on a synthetic camera: single shots and exposure
// brackets written by the still writer, a failed write, the HDR burst and the flash bracket handed to
// the fusion road (and the fused result stored on Save), and a short video recorded from the shutter.
// Each scenario ends with what the library holds.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <set>

#include "CameraUiTestSupport.h"
#include "CaptureScreenFixture.h"
#include "CaptureStillGate.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureAdjustments.h"
#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/core/ZOVCaptureSettingsModel.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/CatalogModel.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "platform/base/File.h"
#include "platform/media/MovieWriter.h"
#include "platform/base/Paths.h"
#include "platform/base/Format.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenSaverInhibitor.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/NotificationCenter.h"
#include "platform/services/ApplicationLifecycle.h"
#include "tests/support/QueueControl.h"
#include "tests/support/ScriptedScreenSaverBus.h"
#include "tests/support/WindowGestures.h"
#include "tests/platform/media/WrittenMovieFacts.h"

namespace {

namespace fs = std::filesystem;
constexpr double kCaptureFlowWait = 60;  // seconds of real time a step may take at most

// One library item as a scenario expects it.
struct CaptureFlowItem {
    std::string photoType;  // "" for a video
    photos::MediaType mediaType = photos::MediaType::Image;
    std::optional<std::uint64_t> bracketType, bracketIndex;
    std::optional<std::string> bracketLabel;
    bool operator==(const CaptureFlowItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CaptureFlowItem& item) {
    out << "{" << item.photoType << ", media " << int(item.mediaType);
    if (item.bracketType) out << ", bracket " << *item.bracketType << "/" << item.bracketIndex.value_or(0);
    if (item.bracketLabel) out << " \"" << *item.bracketLabel << "\"";
    return out << "}";
}

CaptureFlowItem captureFlowJPEG() {
    return {imageio::types::JPEG, photos::MediaType::Image, {}, {}, {}};
}
CaptureFlowItem captureFlowBracketShot(std::uint64_t index, std::string label) {
    return {imageio::types::JPEG, photos::MediaType::Image, 1, index, std::move(label)};
}

// The file the library keeps for one of an item's resources (empty when the item has none).
std::string captureFlowResourcePath(const photos::Asset& item, photos::ResourceType type) {
    for (const auto& resource : photos::AssetResource::assetResourcesForAsset(item))
        if (resource.type() == type) return resource.filePath().empty() ? "(inline)" : resource.filePath();
    return {};
}

// What the project's metadata reader finds in a file.
base::Value captureFlowFileProperties(const std::string& path) {
    auto source = imageio::ImageSource::createWithURL(path);
    if (!source) return {};
    auto properties = (*source)->propertiesAtIndex(0);
    return properties ? *properties : base::Value();
}

// The file's picture as a viewer shows it (its orientation applied).
std::optional<imageio::Bitmap> captureFlowUprightPixels(const std::string& path) {
    auto source = imageio::ImageSource::createWithURL(path);
    if (!source) return std::nullopt;
    auto bitmap = (*source)->thumbnailAtIndex(
        0, base::Value::dictionary({{imageio::keys::SourceCreateThumbnailWithTransform, true}}));
    if (!bitmap) return std::nullopt;
    return *bitmap;
}

double captureFlowMeanLuma(const imageio::Bitmap& bitmap) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < bitmap.height; y += 3)
        for (int x = 0; x < bitmap.width; x += 3, ++count) {
            const std::uint8_t* p = bitmap.pixel(x, y);
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    return count ? sum / count : 0;
}

// The spread of brightness along the picture's outermost band on one side (0 left, 1 right, 2 top,
// 3 bottom): the camera's grey ramp runs along the bottom of what it sees, so its side spreads widely.
double captureFlowEdgeSpread(const imageio::Bitmap& bitmap, int side) {
    const bool vertical = side < 2;
    const int length = vertical ? bitmap.height : bitmap.width;
    const int depth = std::max(1, (vertical ? bitmap.width : bitmap.height) / 40);
    double lowest = 255, highest = 0;
    for (int along = length / 10; along < length * 9 / 10; along += 2) {
        double sum = 0;
        for (int in = 0; in < depth; ++in) {
            const int across = side == 0 || side == 2 ? in + depth / 2 : (vertical ? bitmap.width : bitmap.height) - 1 - in - depth / 2;
            const std::uint8_t* p = vertical ? bitmap.pixel(across, along) : bitmap.pixel(along, across);
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
        lowest = std::min(lowest, sum / depth);
        highest = std::max(highest, sum / depth);
    }
    return highest - lowest;
}

// The synthetic microphone, which can be slow to answer as a sound server can: while held, a stream
// started on it delivers nothing until released.
class CaptureFlowMicrophone : public capture::SyntheticMicrophoneDriver {
public:
    base::Result<void> startStreaming(const capture::Format& format, FrameHandler frames, AudioHandler audio,
                                      EventHandler events) override {
        {
            std::lock_guard lock(mutex_);
            if (held_) {
                waiting_ = Start{format, std::move(frames), std::move(audio), std::move(events)};
                return {};
            }
        }
        return SyntheticMicrophoneDriver::startStreaming(format, std::move(frames), std::move(audio),
                                                         std::move(events));
    }
    void stopStreaming() override {
        {
            std::lock_guard lock(mutex_);
            waiting_.reset();
        }
        SyntheticMicrophoneDriver::stopStreaming();
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // The stream asked for meanwhile, if any, starts now.
    void release() {
        std::optional<Start> start;
        {
            std::lock_guard lock(mutex_);
            held_ = false;
            start = std::exchange(waiting_, std::nullopt);
        }
        if (start) SyntheticMicrophoneDriver::startStreaming(start->format, start->frames, start->audio, start->events);
    }

private:
    struct Start {
        capture::Format format;
        FrameHandler frames;
        AudioHandler audio;
        EventHandler events;
    };
    std::mutex mutex_;
    bool held_ = false;
    std::optional<Start> waiting_;
};

// The synthetic camera, which can be made to refuse being locked for configuration (another program
// holds it).
class CaptureFlowCamera : public capture::SyntheticCameraDriver {
public:
    using SyntheticCameraDriver::SyntheticCameraDriver;
    base::Result<void> lockForConfiguration() override {
        if (refusesLock) return base::Error{capture::kErrorDomain, capture::kErrorDeviceLocked, "The camera is busy."};
        return SyntheticCameraDriver::lockForConfiguration();
    }
    std::atomic<bool> refusesLock{false};
};

// A fusion screen stand-in: what the camera handed over, and its way back.
struct CaptureFlowFusionRoad {
    int opened = 0;
    ZOVCaptureViewController::FusionKind kind = ZOVCaptureViewController::FusionKind::HDR;
    std::vector<imaging::Image> images;
    std::function<void(ui::ViewController&, ZOVCaptureViewController::FusionRequest::FusedImageSource)>
        finished;
    std::shared_ptr<ui::ViewController> screen;
};

class CaptureFlowTest : public cameratest::CameraUiTest {
protected:
    void SetUp() override {
        cameratest::CameraUiTest::SetUp();
        cameratest::useCaptureTestCatalog(home.path());
        capture::SyntheticCameraOptions options;
        options.position = capture::Position::Back;
        options.uniqueID = "synthetic-capture-flow";
        options.frameRate = 0;  // frames when the test pushes them
        options.adjustmentFrames = 0;
        options.videoDimensions = {320, 240};
        options.stillDimensions = {320, 240};
        options.maxBracketedCapturePhotoCount = 5;
        options.beforeStill = [gate = stillGate] { gate->pass(); };
        back = std::make_shared<CaptureFlowCamera>(options);
        capture::DeviceManager::setShared(
            std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
                std::make_shared<capture::SyntheticDeviceProvider>(
                    std::vector<std::shared_ptr<capture::Driver>>{
                        back, microphone})}));
        ZOVCaptureViewController::setCaptureManagerFactory(
            [] { return AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>()); });
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        ZOVCameraSettings::resetGeneralSettings();
        ZOVCameraSettings::resetCameraUserDefaults();
        ZOVCaptureViewController::setFusionScreenFactory(
            [this](ZOVCaptureViewController::FusionRequest request) -> std::shared_ptr<ui::ViewController> {
                ++road->opened;
                road->kind = request.kind;
                road->images = request.images;
                road->finished = request.finished;
                road->screen = std::make_shared<ui::ViewController>();
                return road->screen;
            });
        library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
    }
    void TearDown() override {
        if (screen) closeScreen();
        ZOVCaptureViewController::setFusionScreenFactory(nullptr);
        ZOVCaptureViewController::setCaptureManagerFactory(nullptr);
        capture::DeviceManager::setShared(nullptr);
        cameratest::CameraUiTest::TearDown();
    }

    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) {
            advance(0.05);
            base::RunLoop::drain();
        }
    }
    // Real time and the fake clock both run (delayed steps and the camera's threads) until `condition`.
    bool runUntil(const std::function<bool()>& condition) {
        for (int step = 0; step < int(kCaptureFlowWait / 0.02) && !condition(); ++step) {
            advance(0.02);
            base::RunLoop::runUntil(condition, 0.02);
        }
        return condition();
    }

    void openScreen() {
        screen = std::make_shared<ZOVCaptureViewController>();
        navigation = pushOnNavigation(screen);
        ASSERT_TRUE(runUntil([&] { return screen->isCaptureSessionRunning(); }));
        // The stored settings are applied at the first frame.
        auto applied = [&] { return screen->settingsModel().didApplyDefaultSettings(); };
        for (int attempt = 0; attempt < 200 && !applied(); ++attempt) {
            back->pushFrame();
            advance(0.05);
            base::RunLoop::runUntil(applied, 0.1);
        }
        ASSERT_TRUE(applied());
        settle(1);
    }
    void closeScreen() {
        std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
        screen->closeCameraAction();
        window->setRootViewController(root);
        navigation.reset();
        settle(1);
        screen.reset();
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return manager.expired(); }, kCaptureFlowWait))
            << "the capture manager was kept";
    }
    // A new library for the next scenario (the catalog records are keyed by the items' identifiers).
    void startScenario() {
        scenarioHome.reset();
        scenarioHome = std::make_unique<testsupport::ScopedHome>();
        library = photos::PhotoLibrary::shared();
        road = std::make_shared<CaptureFlowFusionRoad>();
        openScreen();
    }
    bool shutterReady() {
        return runUntil([&] { return screen->shutterButton()->isEnabled(); });
    }

    std::shared_ptr<ui::AlertController> presentedAlert() const {
        for (const auto& presenter : {std::static_pointer_cast<ui::ViewController>(screen),
                                      std::static_pointer_cast<ui::ViewController>(navigation)})
            if (auto alert =
                    std::dynamic_pointer_cast<ui::AlertController>(presenter->presentedViewController()))
                return alert;
        return nullptr;
    }

    // The items the library holds, in a fixed order.
    std::vector<CaptureFlowItem> libraryItems() {
        std::vector<CaptureFlowItem> result;
        for (const auto& item : library->fetchAssets().objects()) {
            CaptureFlowItem stored;
            stored.mediaType = item->mediaType();
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
                if (resource.type() == photos::ResourceType::Photo)
                    stored.photoType = resource.uniformTypeIdentifier();
            if (auto record = AssetMap::shared().assetMOForAsset(*item)) {
                stored.bracketType = record->bracketType();
                stored.bracketIndex = record->bracketIndex();
                stored.bracketLabel = record->bracketLabel();
            }
            result.push_back(stored);
        }
        std::sort(result.begin(), result.end(), [](const CaptureFlowItem& a, const CaptureFlowItem& b) {
            return std::tuple(a.bracketIndex.value_or(0), a.photoType) <
                   std::tuple(b.bracketIndex.value_or(0), b.photoType);
        });
        return result;
    }
    // Waits until the library holds the items (their catalog records are written after them); then
    // nothing more may arrive.
    ::testing::AssertionResult libraryHolds(const std::vector<CaptureFlowItem>& expected) {
        runUntil([&] { return libraryItems() == expected; });
        settle(0.5);
        auto items = libraryItems();
        if (items == expected) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the library holds";
        for (const auto& item : items) failure << " " << item;
        return failure;
    }

    testsupport::ScopedHome home;
    std::unique_ptr<testsupport::ScopedHome> scenarioHome;
    std::shared_ptr<CaptureFlowCamera> back;
    // Open unless a test shuts it: the camera's stills wait there while it is shut.
    std::shared_ptr<cameratest::CaptureStillGate> stillGate = std::make_shared<cameratest::CaptureStillGate>(true);
    std::shared_ptr<CaptureFlowMicrophone> microphone = std::make_shared<CaptureFlowMicrophone>();
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ZOVCaptureViewController> screen;
    std::shared_ptr<CaptureFlowFusionRoad> road = std::make_shared<CaptureFlowFusionRoad>();
};

TEST_F(CaptureFlowTest, StillsFromTheShutterLandInTheLibrary) {
    struct Case {
        const char* name;
        std::uint64_t exposureBracketingMode;
        std::vector<CaptureFlowItem> expected;
    };
    const Case cases[] = {
        {"single JPEG shot", 0, {captureFlowJPEG()}},
        {"3-shot bracket of +-1 eV, recorded as one bracket",
         2,
         {captureFlowBracketShot(1, "-1 eV"), captureFlowBracketShot(2, "0 eV"),
          captureFlowBracketShot(3, "+1 eV")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startScenario();
        screen->setExposureBracketingMode(c.exposureBracketingMode);
        ASSERT_TRUE(shutterReady());
        screen->performCapture();
        EXPECT_FALSE(screen->shutterButton()->isEnabled()) << "the shutter stays usable during the capture";
        // The hand-back: the last capture is known, and the thumbnail shows it.
        ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
        ASSERT_TRUE(libraryHolds(c.expected));
        EXPECT_FALSE(presentedAlert()) << presentedAlert()->message();
        EXPECT_TRUE(runUntil([&] { return !screen->lastCapturedImageView()->image().isNull(); }));
        EXPECT_TRUE(shutterReady());
        closeScreen();
    }
}

TEST_F(CaptureFlowTest, AShotIsStoredAsTakenUprightAndUnderItsCamerasName) {
    auto drag = [](const std::shared_ptr<ZOVSlider>& slider, float value) {
        slider->setValue(value);
        slider->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    };
    struct Case {
        const char* name;
        std::function<void(ZOVCaptureViewController&)> set;
        bool edited;  // stored with adjustment data and an adjusted rendition
        bool squareRendition;
    };
    const Case cases[] = {
        {"nothing set: the camera's own photo", {}, false, false},
        {"brightness +0.5: the photo, its adjusted rendition and the edit",
         [&](ZOVCaptureViewController& camera) {
             drag(camera.adjustmentSliders[ZOVCaptureAdjustmentBrightness], 0.5f);
         },
         true, false},
        {"a 1:1 crop: a square rendition",
         [](ZOVCaptureViewController& camera) { camera.setCurrentCropMode(ZOVCaptureCropModeSquare); }, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startScenario();
        if (c.set) c.set(*screen);
        settle(0.2);
        ASSERT_TRUE(shutterReady());
        screen->performCapture();
        ASSERT_TRUE(libraryHolds({captureFlowJPEG()}));
        const auto item = library->fetchAssets().firstObject();
        EXPECT_EQ(item->hasAdjustments(), c.edited);
        EXPECT_EQ(captureFlowResourcePath(*item, photos::ResourceType::AdjustmentData).empty(), !c.edited);
        const std::string photo = captureFlowResourcePath(*item, photos::ResourceType::Photo);
        ASSERT_FALSE(photo.empty());

        // Under the name of the camera that took it.
        const base::Value properties = captureFlowFileProperties(photo);
        const base::Value& tiff = properties[imageio::keys::TIFFDictionary];
        EXPECT_EQ(tiff[imageio::keys::TIFFMake], base::Value("Pixqua"));
        EXPECT_EQ(tiff[imageio::keys::TIFFModel], base::Value("Synthetic Camera"));

        // Upright as the viewfinder shows it: the grey ramp along the bottom of what the camera sees
        // lies on the side of the picture the preview turns that bottom to.
        const base::AffineTransform turn = screen->devicePreviewTransform();
        const base::Point origin = turn.apply(base::Point{0, 0});
        const base::Point down = turn.apply(base::Point{0, -1});  // y runs up in images
        const double dx = down.x - origin.x, dy = down.y - origin.y;
        const int side = std::fabs(dx) > std::fabs(dy) ? (dx < 0 ? 0 : 1) : (dy > 0 ? 2 : 3);
        const int opposite = side ^ 1;
        auto upright = captureFlowUprightPixels(photo);
        ASSERT_TRUE(upright);
        EXPECT_EQ(upright->height > upright->width, side < 2) << "the picture is not turned as shown";
        EXPECT_GT(captureFlowEdgeSpread(*upright, side), 100) << "the ramp is not where the viewfinder shows it";
        EXPECT_LT(captureFlowEdgeSpread(*upright, opposite), 60);

        if (c.squareRendition) {
            // The rendition is written beside the item; it is read once it is whole.
            const std::string renditionPath = captureFlowResourcePath(*item, photos::ResourceType::FullSizePhoto);
            std::optional<imageio::Bitmap> rendition;
            runUntil([&] { return (rendition = captureFlowUprightPixels(renditionPath)).has_value(); });
            std::string resources;
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
                resources += " " + std::to_string(int(resource.type())) + ":" + resource.filePath();
            ASSERT_TRUE(rendition) << "no adjusted rendition among" << resources;
            EXPECT_NEAR(rendition->width, rendition->height, 1);
        }
        closeScreen();
    }
}

// What a shot's files say of it is true of them: the exposure bias it was taken at, the size of the
// pixels of each file (a square crop's rendition is square, and so is the item the library lists),
// and a PNG's pixels stand upright without an orientation tag, which most readers of PNG ignore.
TEST_F(CaptureFlowTest, WhatAShotStoresSaysWhatItHolds) {
    struct Case {
        const char* name;
        std::function<void(ZOVCaptureViewController&)> set;
        double bias;
        bool square;
        bool png;
    };
    const Case cases[] = {
        {"+2 EV", [](auto& camera) { camera.setExposureBias(2); }, 2, false, false},
        {"-2 EV", [](auto& camera) { camera.setExposureBias(-2); }, -2, false, false},
        {"a 1:1 crop", [](auto& camera) { camera.setCurrentCropMode(ZOVCaptureCropModeSquare); }, 0, true, false},
        {"PNG", [](auto& camera) { camera.settingsModel().setImageOutputFormat(2); }, 0, false, true},
        // Shutter priority takes the time it is set to and the sensitivity the bias asks for.
        {"+2 EV in shutter priority",
         [](auto& camera) {
             camera.shootingInfoTapGesture();
             camera.setExposureBias(2);
         },
         2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startScenario();
        c.set(*screen);
        settle(0.2);
        back->pushFrame();  // the camera takes up the bias
        settle(0.2);
        ASSERT_TRUE(shutterReady());
        screen->performCapture();
        ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
        const auto item = screen->lastCapturedAsset();
        const std::string photo = captureFlowResourcePath(*item, photos::ResourceType::Photo);
        ASSERT_FALSE(photo.empty());
        const base::Value properties = captureFlowFileProperties(photo);
        const base::Value& exif = properties[imageio::keys::ExifDictionary];
        EXPECT_NEAR(exif[imageio::keys::ExifExposureBiasValue].toDouble(0), c.bias, 0.01);
        EXPECT_EQ(exif[imageio::keys::ExifPixelXDimension].toInt(), properties[imageio::keys::PixelWidth].toInt());
        EXPECT_EQ(exif[imageio::keys::ExifPixelYDimension].toInt(), properties[imageio::keys::PixelHeight].toInt());
        if (c.png) {
            EXPECT_EQ(properties[imageio::keys::Orientation].toInt(1), 1);
            // The camera's landscape frame, taken upright on the portrait screen.
            EXPECT_GT(properties[imageio::keys::PixelHeight].toInt(), properties[imageio::keys::PixelWidth].toInt());
        }
        if (c.square) {
            const std::string renditionPath = captureFlowResourcePath(*item, photos::ResourceType::FullSizePhoto);
            base::Value rendition;
            runUntil([&] { return (rendition = captureFlowFileProperties(renditionPath)).isDictionary(); });
            ASSERT_TRUE(rendition.isDictionary());
            const std::int64_t width = rendition[imageio::keys::PixelWidth].toInt();
            EXPECT_EQ(width, rendition[imageio::keys::PixelHeight].toInt());
            EXPECT_EQ(rendition[imageio::keys::ExifDictionary][imageio::keys::ExifPixelXDimension].toInt(), width);
            EXPECT_EQ(rendition[imageio::keys::ExifDictionary][imageio::keys::ExifPixelYDimension].toInt(), width);
            EXPECT_EQ(item->pixelWidth(), item->pixelHeight()) << "the library lists the uncropped size";
        }
        closeScreen();
    }
}

TEST_F(CaptureFlowTest, ShutterPriorityShootsAtTheTimeAndSensitivityTheViewfinderShows) {
    // The same scene in auto exposure, then in shutter priority at the shortest time.
    std::vector<double> brightness;
    for (bool priority : {false, true}) {
        SCOPED_TRACE(priority ? "shutter priority" : "auto");
        startScenario();
        std::string readoutTime, readoutISO;
        if (priority) {
            screen->shootingInfoTapGesture();
            ASSERT_TRUE(screen->shutterSpeedPriorityModeActive());
            screen->shutterSpeedSlider->setValue(1.0f);
            screen->shutterSpeedSlider->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
            settle(0.2);
            readoutTime = screen->shutterSpeedLabel()->text();
            readoutISO = screen->isoLabel()->text();
        }
        ASSERT_TRUE(shutterReady());
        screen->performCapture();
        ASSERT_TRUE(libraryHolds({captureFlowJPEG()}));
        const auto item = library->fetchAssets().firstObject();
        const std::string photo = captureFlowResourcePath(*item, photos::ResourceType::Photo);
        auto pixels = captureFlowUprightPixels(photo);
        ASSERT_TRUE(pixels);
        brightness.push_back(captureFlowMeanLuma(*pixels));
        const base::Value exif = captureFlowFileProperties(photo)[imageio::keys::ExifDictionary];
        const double time = exif[imageio::keys::ExifExposureTime].toDouble(0);
        const base::Array* ratings = exif[imageio::keys::ExifISOSpeedRatings].arrayValue();
        const double iso = ratings && !ratings->empty() ? ratings->front().toDouble(0) : 0;
        if (priority) {
            // The Exif says what the readout said.
            ASSERT_EQ(readoutTime.rfind("1/", 0), 0u) << readoutTime;
            EXPECT_NEAR(time * std::stod(readoutTime.substr(2)), 1.0, 0.01) << "taken at " << time << " s";
            EXPECT_EQ("ISO " + std::to_string(std::lround(iso)), readoutISO);
            // The live view comes back from the shot as it was.
            ASSERT_TRUE(runUntil([&] {
                return screen->captureManager()->currentDevice()->exposureMode() != capture::ExposureMode::Custom;
            }));
        } else {
            EXPECT_GT(time, 0);
            EXPECT_GT(iso, 0);
        }
        closeScreen();
    }
    ASSERT_EQ(brightness.size(), 2u);
    EXPECT_LT(brightness[1], 0.6 * brightness[0]) << "a shot at 1/8000 s is no darker than one in auto";
    EXPECT_GT(brightness[0], 40) << "the shot in auto is dark";
}

// A shutter-priority shot the camera refuses (it cannot be locked for the exposure) ends with its
// message: the shutter comes back, the shot pressed meanwhile ends too, and the next one is stored.
TEST_F(CaptureFlowTest, AShutterPriorityShotTheCameraRefusesEndsAndTheShutterComesBack) {
    openScreen();
    screen->shootingInfoTapGesture();
    ASSERT_TRUE(screen->shutterSpeedPriorityModeActive());
    ASSERT_TRUE(shutterReady());
    back->refusesLock = true;
    screen->performCapture();
    screen->performCapture();  // pressed again before the first has ended
    ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; })) << "the failure was not shown";
    EXPECT_TRUE(shutterReady()) << "the shutter was left disabled";
    settle(1);
    EXPECT_TRUE(libraryItems().empty());

    back->refusesLock = false;
    for (int i = 0; i < 10 && presentedAlert(); ++i) {
        presentedAlert()->dismissViewController(false);
        settle(0.2);
    }
    ASSERT_TRUE(shutterReady());
    screen->performCapture();
    EXPECT_TRUE(libraryHolds({captureFlowJPEG()}));
    EXPECT_TRUE(shutterReady());
}

// Recording takes every frame the camera gives, however long the preview takes to draw one: frames
// that come while one is being drawn are all in the movie, filtered (an effect) or as the camera
// gave them (nothing to filter), also those still waiting when the stop is pressed.
TEST_F(CaptureFlowTest, ARecordingKeepsEveryFrameTheCameraGivesWhileThePreviewIsBusy) {
    for (const char* effect : {"", "Mono"}) {
        SCOPED_TRACE(*effect ? effect : "no effect");
        startScenario();
        auto recorder = screen->captureManager()->videoRecorder();
        auto preview = screen->preview();
        ASSERT_TRUE(preview);
        // The camera's own pace: one frame every 1/30 s. Each frame is known by its time, and each step
        // waits for its own frame: a count could be met by a frame still on its way from before.
        const capture::Time start = capture::hostTime();
        int frame = 0;
        std::vector<double> pushed;  // seconds after the first frame of the recording
        auto push = [&] {
            const capture::Time time = capture::Time::fromSeconds(start.seconds() + frame++ / 30.0);
            back->pushFrame(time);
            pushed.push_back((frame - 2) / 30.0);
            return time;
        };
        auto received = [&](capture::Time time) {
            return base::RunLoop::runUntil([&] { return preview->newestFrameReceived() == time; }, kCaptureFlowWait);
        };
        // Nothing from before the recording is left on its way (a frame drawn late, as the recording
        // starts, would be its first): the last one is done with before the camera turns to Video.
        const capture::Time beforeRecording = push();
        ASSERT_TRUE(runUntil([&] { return preview->newestFrameRendered() == beforeRecording; }));
        if (*effect) screen->setEffectFilterId(effect);
        screen->setCurrentFunction(ZOVCameraFunctionVideo);
        settle(0.5);
        ASSERT_TRUE(shutterReady());
        screen->performCapture();
        ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
        // The first frame starts the movie.
        ASSERT_TRUE(received(push()));
        ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusRecording; }));
        // A burst: each frame is handed on before the next comes, none waits for a drawing.
        constexpr int kBurst = 4;
        for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(received(push()));
        // Stopped at once, while frames of the burst still wait: they were taken before the stop and
        // belong to the movie; the first frame taken after it ends the movie.
        screen->performCapture();  // stop
        push();
        ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
        const auto facts = mediatest::writtenMovieFacts(
            captureFlowResourcePath(*screen->lastCapturedAsset(), photos::ResourceType::Video));
        ASSERT_TRUE(facts.opened);
        const auto statistics = recorder->statistics();
        auto times = [](const std::vector<double>& seconds, std::size_t from) {
            std::string text;
            for (std::size_t i = from; i < seconds.size(); ++i) text += base::format(" %.3f", seconds[i]);
            return text;
        };
        // The frames taken before the stop (the frame that ended the movie came at pushed.back());
        // past them, the last may be shown on to the end of the movie's sound.
        const auto beforeStop = std::count_if(facts.videoPacketTimes.begin(), facts.videoPacketTimes.end(),
                                              [&](double time) { return time < pushed.back() - 0.001; });
        EXPECT_EQ(beforeStop, 1 + kBurst)
            << "frames at" << times(facts.videoPacketTimes, 0) << "; pushed at" << times(pushed, 1)
            << "; written " << statistics.videoFramesWritten << ", dropped by the writer "
            << statistics.videoFramesDropped << ", dropped by the preview " << preview->recordedFramesDropped();
        closeScreen();
    }
}

// The shutter pressed while the camera is still turning to Video (the turn waits on the session's
// queue): the session is changed only there, after the turn, and the camera runs for the recording.
TEST_F(CaptureFlowTest, ARecordingAskedForWhileTheCameraTurnsToVideoStartsOnceItHasTurned) {
    openScreen();
    auto manager = screen->captureManager();
    auto recorder = manager->videoRecorder();
    // The session's queue is held; released on every way out of the test.
    testsupport::HeldQueue held(screen->sessionControlQueue());
    screen->setCurrentFunction(ZOVCameraFunctionVideo);
    ASSERT_TRUE(shutterReady());
    screen->performCapture();
    settle(0.5);
    EXPECT_EQ(manager->cameraMode(), 0) << "the session was turned to Video beside its queue";
    held.release();
    ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
    EXPECT_EQ(manager->cameraMode(), 1);
    ASSERT_TRUE(back->isStreaming()) << "the camera was left stopped";
    back->pushFrame();
    ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusRecording; }));
    screen->performCapture();  // stop
    back->pushFrame();
    ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
    EXPECT_TRUE(libraryHolds({{"", photos::MediaType::Video, {}, {}, {}}}));
}

TEST_F(CaptureFlowTest, AFailedWriteShowsItsMessageAndLeavesNothing) {
    openScreen();
    ASSERT_TRUE(shutterReady());
    // The folder new items are staged in cannot be made: a file stands where it goes.
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    ASSERT_TRUE(temporary);
    fs::remove_all(*temporary);
    ASSERT_TRUE(base::File::write(*temporary, base::Data{'x'}, {}));
    screen->performCapture();
    ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; })) << "the failure was not shown";
    fs::remove(*temporary);
    auto alert = presentedAlert();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_FALSE(alert->message().empty());
    settle(1);
    EXPECT_TRUE(libraryItems().empty());
    EXPECT_FALSE(screen->lastCapturedAsset());
    EXPECT_TRUE(screen->shutterButton()->isEnabled()) << "the shutter was left disabled";
}

TEST_F(CaptureFlowTest, AnHDRBurstWhoseShotsFailEndsWithAMessageAndOpensNoFusionScreen) {
    openScreen();
    screen->setExposureBracketingMode(5);
    ASSERT_TRUE(shutterReady());
    back->disconnect();
    screen->performCapture();
    ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; })) << "the failure was not shown";
    EXPECT_EQ(presentedAlert()->title(), "Error");
    settle(2);
    EXPECT_EQ(road->opened, 0) << "the HDR screen opened without its three shots";
    EXPECT_TRUE(libraryItems().empty());
    EXPECT_TRUE(screen->shutterButton()->isEnabled()) << "the shutter was left disabled";
}

TEST_F(CaptureFlowTest, BurstsGoToTheirFusionScreenAndSaveStoresTheFusedItem) {
    using Kind = ZOVCaptureViewController::FusionKind;
    struct Case {
        const char* name;
        Kind kind;
        std::size_t images;
        bool save;
        std::vector<CaptureFlowItem> expected;
    };
    const Case cases[] = {
        {"HDR burst, saved",
         Kind::HDR,
         3,
         true,
         {{imageio::types::JPEG, photos::MediaType::Image, 1, 255, std::string("HDR")}}},
        {"HDR burst, cancelled", Kind::HDR, 3, false, {}},
        {"flash bracket, saved",
         Kind::Flash,
         2,
         true,
         {{imageio::types::JPEG, photos::MediaType::Image, 2, 255, std::string("☯")}}},
    };
    // The full-size stills are converted for the fusion screen off the main thread.
    std::mutex conversionMutex;
    std::vector<std::thread::id> conversionThreads;
    ZOVCaptureViewController::fusionConversionObserver = [&] {
        std::lock_guard lock(conversionMutex);
        conversionThreads.push_back(std::this_thread::get_id());
    };
    struct ResetObserver {
        ~ResetObserver() { ZOVCaptureViewController::fusionConversionObserver = nullptr; }
    } resetObserver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(conversionMutex);
            conversionThreads.clear();
        }
        startScenario();
        if (c.kind == Kind::HDR) {
            screen->setExposureBracketingMode(5);
        } else {
            // The shot without flash is taken at the exposure the user locked.
            screen->setExposureLocked(true);
            screen->setFlashMode(5);
        }
        ASSERT_TRUE(shutterReady());
        screen->performCapture();
        ASSERT_TRUE(runUntil([&] { return road->opened == 1; })) << "the fusion screen was not opened";
        EXPECT_EQ(road->kind, c.kind);
        EXPECT_TRUE(runUntil([&] { return road->screen->presentingViewController() != nullptr; }))
            << "the fusion screen was not presented";
        ASSERT_EQ(road->images.size(), c.images);
        for (const auto& image : road->images) EXPECT_GT(image.extent().width(), 100);
        {
            std::lock_guard lock(conversionMutex);
            ASSERT_EQ(conversionThreads.size(), 1u);
            EXPECT_NE(conversionThreads.front(), std::this_thread::get_id())
                << "the stills were converted on the main thread";
        }
        if (c.kind == Kind::HDR) {
            // Darkest first: the exposures are handed over in the bracket's order.
            auto chain = screen->preview()->chain();
            std::vector<double> means;
            for (const auto& image : road->images) {
                auto bitmap = chain->renderBitmap(image);
                ASSERT_TRUE(bitmap);
                double sum = 0;
                for (int y = 0; y < bitmap->height; y += 4)
                    for (int x = 0; x < bitmap->width; x += 4) sum += bitmap->pixel(x, y)[1];
                means.push_back(sum);
            }
            EXPECT_LT(means[0], means[1]);
            EXPECT_LT(means[1], means[2]);
        }
        EXPECT_TRUE(runUntil([&] { return !screen->isCaptureSessionRunning(); }))
            << "the camera kept running under the fusion screen";
        EXPECT_TRUE(libraryItems().empty()) << "the burst's shots were stored";
        if (c.kind == Kind::Flash) {
            EXPECT_EQ(screen->captureManager()->exposureMode(), capture::ExposureMode::Locked)
                << "the exposure lock was dropped";
            EXPECT_FALSE(screen->flashBracketedCaptureInProgress() &&
                         screen->doCaptureWhenExposureFinishes());
        }

        const imaging::Image fused = road->images.front();
        road->finished(*road->screen, c.save ? ZOVCaptureViewController::FusionRequest::FusedImageSource(
                                                   [fused](auto deliver) { deliver(fused); })
                                             : nullptr);
        if (c.save) {
            EXPECT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
        }
        EXPECT_TRUE(libraryHolds(c.expected));
        EXPECT_EQ(bool(screen->lastCapturedAsset()), c.save);
        if (!c.save) {
            // Nothing was saved: the thumbnail does not show the cancelled burst, and the close mark
            // is back where no item is to be opened.
            EXPECT_TRUE(runUntil([&] { return screen->lastCapturedImageView()->image().isNull(); }))
                << "the thumbnail shows the cancelled shot";
            EXPECT_FALSE(screen->closeButton()->imageForState(ui::ControlState::Normal).isNull());
        }
        if (c.save && c.kind == Kind::Flash) {
            // The fused photo is lit by the flash shot, and says so.
            const auto item = library->fetchAssets().firstObject();
            const base::Value exif = captureFlowFileProperties(
                captureFlowResourcePath(*item, photos::ResourceType::Photo))[imageio::keys::ExifDictionary];
            EXPECT_EQ(exif[imageio::keys::ExifFlash].toInt(0) & 1, 1) << "the fused photo says the flash did not fire";
        }
        EXPECT_TRUE(runUntil([&] { return screen->isCaptureSessionRunning(); }))
            << "the camera did not resume";
        EXPECT_TRUE(runUntil([&] { return !screen->presentedViewController(); }))
            << "the fusion screen stayed";
        // The camera comes back as it was left: no bar over it, its top bar at the window's top.
        settle(0.5);
        EXPECT_TRUE(navigation->isNavigationBarHidden()) << "a bar shows over the camera";
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(screen->topPanel()->convertRectToView(screen->topPanel()->bounds(), nullptr).minY(), 0);
        closeScreen();
    }
}

TEST_F(CaptureFlowTest, AShortVideoRecordedFromTheShutterLandsInTheLibrary) {
    openScreen();
    screen->setCurrentFunction(ZOVCameraFunctionVideo);
    settle(0.5);
    ASSERT_EQ(screen->currentCameraFunction(), std::uint32_t(ZOVCameraFunctionVideo));
    ASSERT_TRUE(shutterReady());
    screen->performCapture();
    auto recorder = screen->captureManager()->videoRecorder();
    ASSERT_TRUE(
        runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
    EXPECT_TRUE(runUntil([&] { return screen->idleTimerDisabled(); }));
    for (int i = 0; i < 30; ++i) {
        back->pushFrame();
        ASSERT_TRUE(
            runUntil([&] { return recorder->statistics().videoFramesWritten + 4 >= std::uint64_t(i); }));
    }
    ASSERT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
    EXPECT_EQ(screen->videoCaptureStatus(), std::uint64_t(ZOVVideoCaptureStatusRecording));
    EXPECT_FALSE(screen->recordingTimeLabel()->isHidden());

    screen->performCapture();  // stop
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusStopRequested);
    back->pushFrame();  // the next frame ends the recording
    ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
    EXPECT_TRUE(libraryHolds({{"", photos::MediaType::Video, {}, {}, {}}}));
    EXPECT_EQ(screen->lastCapturedAsset()->mediaType(), photos::MediaType::Video);
    EXPECT_GT(recorder->statistics().videoFramesWritten, 20u);
    EXPECT_EQ(screen->videoCaptureStatus(), std::uint64_t(ZOVVideoCaptureStatusIdle));
    EXPECT_TRUE(runUntil([&] { return !screen->idleTimerDisabled(); }));
    EXPECT_TRUE(shutterReady());
    EXPECT_FALSE(presentedAlert());
}

// The camera in its Video function with the microphone's sound coming in, ready to record.
#define CAPTURE_FLOW_READY_TO_RECORD()                                                               \
    screen->setCurrentFunction(ZOVCameraFunctionVideo);                                              \
    settle(0.5);                                                                                     \
    ASSERT_EQ(screen->currentCameraFunction(), std::uint32_t(ZOVCameraFunctionVideo));               \
    ASSERT_TRUE(runUntil([&] { return screen->captureManager()->videoRecorder()->currentAudioFormat().has_value(); })) \
        << "no sound came from the microphone";                                                     \
    ASSERT_TRUE(shutterReady())

// Records from the shutter for a second and a half of frames as the camera gives them, stamped on the
// host clock when they are taken (the microphone stamps its own blocks meanwhile), stops at the shutter
// pressed through the window, and checks what the stored movie holds read back with FFmpeg: a sound
// track as long as the pictures that starts and ends with them.
#define CAPTURE_FLOW_RECORD_AND_CHECK_SOUND(pressShutter)                                            \
    do {                                                                                             \
        if (pressShutter) screen->performCapture();                                                  \
        auto recorder = screen->captureManager()->videoRecorder();                                   \
        ASSERT_TRUE(runUntil(                                                                        \
            [&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; })); \
        for (int i = 0; i < 2000 && recorder->elapsedRecordingTime() < 1.5; ++i) {                   \
            const std::uint64_t written = recorder->statistics().videoFramesWritten;                 \
            back->pushFrame();                                                                       \
            ASSERT_TRUE(runUntil([&] {                                                               \
                return recorder->statistics().videoFramesWritten > written ||                        \
                       (i > 0 && recorder->videoCaptureStatus() != ZOVVideoCaptureStatusRecording);  \
            }));                                                                                     \
            ASSERT_NE(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusIdle);                    \
        }                                                                                            \
        ASSERT_GE(recorder->elapsedRecordingTime(), 1.5);                                            \
        /* Stop, pressed where the shutter is drawn. */                                              \
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));                   \
        back->pushFrame(); /* the next frame ends the recording */                                   \
        ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));               \
        const std::string movie =                                                                    \
            captureFlowResourcePath(*screen->lastCapturedAsset(), photos::ResourceType::Video);      \
        ASSERT_FALSE(movie.empty());                                                                 \
        const auto facts = mediatest::writtenMovieFacts(movie);                                      \
        ASSERT_TRUE(facts.opened);                                                                   \
        ASSERT_TRUE(facts.hasAudio) << "the movie has no sound track";                               \
        EXPECT_TRUE(facts.packetFaults.empty()) << facts.packetFaults.front();                       \
        EXPECT_GT(facts.videoLength, 1.4);                                                           \
        EXPECT_NEAR(facts.audioLength, facts.videoLength, 0.1)                                       \
            << "sound " << facts.audioLength << " s, pictures " << facts.videoLength << " s";        \
        EXPECT_NEAR(facts.audioStart, facts.videoStart, 0.1);                                        \
        EXPECT_NEAR(facts.audioStart + facts.audioLength, facts.videoStart + facts.videoLength, 0.1) \
            << "the sound and the pictures end apart";                                               \
        EXPECT_FALSE(presentedAlert()) << presentedAlert()->message();                               \
    } while (false)

TEST_F(CaptureFlowTest, AMoviesSoundIsAsLongAsItsPicturesAndStartsWithThem) {
    openScreen();
    CAPTURE_FLOW_READY_TO_RECORD();
    CAPTURE_FLOW_RECORD_AND_CHECK_SOUND(true);
}

// The camera opened straight into Video (an outside request) and the shutter pressed at once, before
// the microphone (slow to answer, as a sound server can be) has been heard.
TEST_F(CaptureFlowTest, ARecordingStartedAsTheCameraOpensInVideoHasItsSound) {
    microphone->hold();
    screen = std::make_shared<ZOVCaptureViewController>();
    navigation = pushOnNavigation(screen);
    ASSERT_TRUE(runUntil([&] { return screen->isCaptureSessionRunning(); }));
    screen->setCameraFunction(ZOVCameraFunctionVideo);
    auto applied = [&] { return screen->settingsModel().didApplyDefaultSettings(); };
    for (int attempt = 0; attempt < 200 && !applied(); ++attempt) {
        back->pushFrame();
        base::RunLoop::runUntil(applied, 0.1);
    }
    ASSERT_TRUE(applied());
    ASSERT_EQ(screen->currentCameraFunction(), std::uint32_t(ZOVCameraFunctionVideo));
    ASSERT_TRUE(screen->shutterButton()->isEnabled());
    ASSERT_FALSE(screen->captureManager()->videoRecorder()->currentAudioFormat()) << "the microphone was heard";
    screen->performCapture();
    auto starting = screen->captureManager()->videoRecorder();
    ASSERT_TRUE(runUntil([&] { return starting->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
    // The microphone answers now, as the recording begins.
    microphone->release();
    CAPTURE_FLOW_RECORD_AND_CHECK_SOUND(false);
}

TEST_F(CaptureFlowTest, AStoppedRecordingReachesTheLibraryWhenTheCameraClosesAtOnce) {
    openScreen();
    CAPTURE_FLOW_READY_TO_RECORD();
    screen->performCapture();
    auto recorder = screen->captureManager()->videoRecorder();
    ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
    for (int i = 0; i < 10; ++i) {
        back->pushFrame();
        ASSERT_TRUE(runUntil([&] { return recorder->statistics().videoFramesWritten + 4 >= std::uint64_t(i); }));
    }
    ASSERT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
    screen->performCapture();  // stop, and close before another frame comes
    ASSERT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusStopRequested);
    recorder.reset();
    closeScreen();
    EXPECT_TRUE(libraryHolds({{"", photos::MediaType::Video, {}, {}, {}}})) << "the stopped recording was lost";
    auto folder = ZOVVideoRecorder::recordingsFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(runUntil([&] { return fs::is_empty(*folder); })) << "the movie was left in the recordings folder";
}

// Closed right after a stop, the camera hands back the movie it has just stored, not the one before.
TEST_F(CaptureFlowTest, ClosingRightAfterAStopHandsBackTheMovieJustStored) {
    struct HandBack : ZOVCaptureDelegate {
        void captureViewControllerThumbnailTapped(ZOVCaptureViewController& camera) override {
            handedBack.push_back(camera.lastCapturedAsset());
            if (auto* navigation = camera.navigationController()) navigation->popViewController(false);
        }
        std::vector<photos::AssetPtr> handedBack;
    };
    auto handBack = std::make_shared<HandBack>();
    startScenario();
    screen->setDelegate(handBack);
    CAPTURE_FLOW_READY_TO_RECORD();
    auto recorder = screen->captureManager()->videoRecorder();
    auto record = [&](bool closeAtOnce) {
        screen->performCapture();
        ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
        for (int i = 0; i < 6; ++i) {
            back->pushFrame();
            ASSERT_TRUE(runUntil([&] { return recorder->statistics().videoFramesWritten + 3 >= std::uint64_t(i); }));
        }
        ASSERT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
        screen->performCapture();  // stop
        if (closeAtOnce) {
            screen->closeCameraAction();  // before another frame comes
            return;
        }
        back->pushFrame();
        ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
        ASSERT_TRUE(shutterReady());
    };
    record(false);
    const photos::AssetPtr first = screen->lastCapturedAsset();
    record(true);
    ASSERT_TRUE(runUntil([&] { return !handBack->handedBack.empty(); })) << "the camera did not close";
    ASSERT_EQ(handBack->handedBack.size(), 1u);
    ASSERT_TRUE(handBack->handedBack.front());
    EXPECT_NE(handBack->handedBack.front()->localIdentifier(), first->localIdentifier())
        << "the camera handed back the movie before";
    EXPECT_TRUE(libraryHolds({{"", photos::MediaType::Video, {}, {}, {}}, {"", photos::MediaType::Video, {}, {}, {}}}));
    EXPECT_EQ(handBack->handedBack.front()->mediaType(), photos::MediaType::Video);
    recorder.reset();
    closeScreen();
}

// On a desktop another window taking the focus leaves the camera's window on screen: a recording goes
// on through it. Minimised, the camera pauses and the recording ends, stored.
TEST_F(CaptureFlowTest, ARecordingGoesOnWhenTheWindowLosesTheFocusAndIsStoredWhenItIsMinimised) {
    startScenario();
    CAPTURE_FLOW_READY_TO_RECORD();
    auto recorder = screen->captureManager()->videoRecorder();
    screen->performCapture();
    ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
    auto written = [&] { return recorder->statistics().videoFramesWritten; };
    auto pushAndWrite = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            const std::uint64_t before = written();
            back->pushFrame();
            ASSERT_TRUE(runUntil([&] { return written() > before; })) << "frame " << i << " was not recorded";
        }
    };
    pushAndWrite(3);

    auto& center = base::NotificationCenter::defaultCenter();
    center.post(services::kApplicationWillResignActiveNotification);
    settle(0.5);
    ASSERT_TRUE(screen->isCaptureSessionRunning()) << "the camera paused when the window lost the focus";
    pushAndWrite(3);
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);

    center.post(services::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(runUntil([&] { return !screen->isCaptureSessionRunning(); }));
    ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; })) << "the recording was not stored";
    EXPECT_TRUE(libraryHolds({{"", photos::MediaType::Video, {}, {}, {}}}));
    EXPECT_GE(recorder->statistics().videoFramesWritten, 6u);
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusIdle);

    center.post(services::kApplicationWillEnterForegroundNotification);
    EXPECT_TRUE(runUntil([&] { return screen->isCaptureSessionRunning(); })) << "the camera stayed paused";
    center.post(services::kApplicationDidBecomeActiveNotification);
    recorder.reset();
}

// While a movie is recorded the screen saver is held off (on a scripted bus) and the controls fade;
// every way out lets the screen saver go and brings the controls back, and a finished movie gives the
// camera the user's stabilization again.
TEST_F(CaptureFlowTest, RecordingHoldsTheScreenSaverOffAndFadesTheControlsUntilEveryWayOut) {
    enum class WayOut { Stop, CloseWhileRecording, WritingCannotStart };
    struct Case {
        const char* name;
        WayOut way;
    };
    struct ScopedInhibitor {
        std::shared_ptr<testsupport::ScriptedScreenSaverBus::Log> log =
            std::make_shared<testsupport::ScriptedScreenSaverBus::Log>();
        ScopedInhibitor() {
            ui::Application::setScreenSaverInhibitor(std::make_shared<ui::ScreenSaverInhibitor>(
                std::make_unique<testsupport::ScriptedScreenSaverBus>(log), "Pixqua Pro", "Recording video"));
        }
        ~ScopedInhibitor() {
            ui::Application::setIdleTimerDisabled(false);
            ui::Application::setScreenSaverInhibitor(nullptr);
        }
    };
    for (const Case& test : {Case{"stopped", WayOut::Stop}, Case{"closed while recording", WayOut::CloseWhileRecording},
                             Case{"writing cannot start", WayOut::WritingCannotStart}}) {
        SCOPED_TRACE(test.name);
        ScopedInhibitor inhibitor;
        scenarioHome.reset();
        scenarioHome = std::make_unique<testsupport::ScopedHome>();
        library = photos::PhotoLibrary::shared();
        base::UserDefaults::standard().setValue("Camera.PreferredVideoStabilizationMode", std::int64_t(1));
        openScreen();
        ASSERT_EQ(screen->settingsModel().preferences().preferredVideoStabilizationMode, 1);
        CAPTURE_FLOW_READY_TO_RECORD();
        std::vector<std::shared_ptr<ui::View>> shown;
        for (const auto& view : screen->viewsToHideDuringRecording())
            if (!view->isHidden() && view->alpha() > 0) shown.push_back(view);
        ASSERT_FALSE(shown.empty());
        auto manager = screen->captureManager();
        auto recorder = manager->videoRecorder();
        screen->performCapture();
        ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
        EXPECT_TRUE(runUntil([&] { return inhibitor.log->holding().size() == 1; }))
            << "the screen saver was not held off";
        // The controls fade once the session queue has turned to the recording, and come back when the
        // recorder reports its end: each is waited for by what it changes, however late it comes.
        auto controlsAt = [&](double alpha, const ui::Color& panels) {
            for (const auto& view : shown)
                if (view->alpha() != alpha) return false;
            return screen->topPanel()->backgroundColor() == std::optional(panels) &&
                   screen->bottomPanel()->backgroundColor() == std::optional(panels);
        };
        EXPECT_TRUE(runUntil([&] { return controlsAt(0, ui::Color::clear()); }))
            << "the controls did not fade out for the recording";

        if (test.way == WayOut::WritingCannotStart) {
            // A file already holds the name the movie is to be written under.
            const std::string blocked =
                recorder->folder() + "/" + PHPhotoLibraryExtensions::nextAssetFilename() + ".MOV.part";
            ASSERT_TRUE(base::File::write(blocked, base::Data{'x'}, {}));
            back->pushFrame();
            ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; }));
            EXPECT_EQ(presentedAlert()->message(), "Cannot write video data, recording aborted");
        } else {
            // Frames until a few are written (each frame waits for the one before).
            for (std::uint64_t written = 0; written < 3;) {
                back->pushFrame();
                ASSERT_TRUE(runUntil([&] { return recorder->statistics().videoFramesWritten > written; }));
                written = recorder->statistics().videoFramesWritten;
            }
            ASSERT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
            EXPECT_EQ(inhibitor.log->holding().size(), 1u);
            if (test.way == WayOut::CloseWhileRecording) {
                recorder.reset();
                manager.reset();
                closeScreen();
                EXPECT_TRUE(runUntil([&] { return inhibitor.log->holding().empty(); }))
                    << "the screen saver stayed held off after the camera closed";
                continue;
            }
            screen->performCapture();  // stop
            back->pushFrame();
            ASSERT_TRUE(runUntil([&] { return screen->lastCapturedAsset() != nullptr; }));
            EXPECT_EQ(manager->preferredVideoStabilizationMode(), capture::VideoStabilizationMode::Standard)
                << "the stabilization was not given back after the movie";
        }
        EXPECT_TRUE(runUntil([&] { return inhibitor.log->holding().empty(); })) << "the screen saver stayed held off";
        EXPECT_EQ(inhibitor.log->inhibited.size(), 1u);
        EXPECT_TRUE(runUntil([&] { return controlsAt(1, ZOVCaptureViewController::panelBackgroundColor()); }))
            << "the controls did not come back";
        settle(0.5);  // the fade back runs to its end
        EXPECT_TRUE(controlsAt(1, ZOVCaptureViewController::panelBackgroundColor()));
        manager.reset();
        recorder.reset();
        closeScreen();
    }
}

// Every way out of the camera screen taken right after a shutter press the camera took, or while it
// records, leaves the photo, or the movie with its sound, in the library, and lets the camera go. The
// moments after the press are states the camera's still gate holds: the press just made (the way out
// taken in the same turn), the still being taken, the photo back from the camera on its way to the
// library. The thumbnail and the close button are hidden while recording. A burst meant for a fusion
// screen (HDR, flash bracket) that a closed camera can no longer open is stored shot by shot, whether
// the way out came while its stills were taken or while they were being made ready for that screen
// (held at the conversion's gate); a minimised camera opens the fusion screen as usual. A close (Escape,
// Ctrl+[, the close button, the thumbnail) waits on screen for the still it holds, and goes once it is
// stored; another screen in its place takes it away at once. Each moment is a
// test of its own (ctest runs them side by side).
enum class WayOutMoment {
    Pressed,
    StillBeingTaken,
    PhotoTaken,
    Recording,
    HDRBeingTaken,
    FlashBracketBeingTaken,
    HDRBeingPrepared
};
const std::pair<WayOutMoment, const char*> kWayOutMoments[] = {
    {WayOutMoment::Pressed, "pressed"},
    {WayOutMoment::StillBeingTaken, "still being taken"},
    {WayOutMoment::PhotoTaken, "photo taken"},
    {WayOutMoment::Recording, "recording"},
    {WayOutMoment::HDRBeingTaken, "HDR burst being taken"},
    {WayOutMoment::FlashBracketBeingTaken, "flash bracket being taken"},
    {WayOutMoment::HDRBeingPrepared, "HDR burst being prepared"}};
const char* wayOutMomentName(WayOutMoment moment) {
    for (const auto& [each, name] : kWayOutMoments)
        if (each == moment) return name;
    return "?";
}
void PrintTo(WayOutMoment moment, std::ostream* out) { *out << wayOutMomentName(moment); }
std::string wayOutMomentTestName(const ::testing::TestParamInfo<WayOutMoment>& info) {
    static const char* const names[] = {"Pressed",       "StillBeingTaken",        "PhotoTaken",
                                        "Recording",     "HDRBeingTaken",          "FlashBracketBeingTaken",
                                        "HDRBeingPrepared"};
    return names[int(info.param)];
}

class CaptureFlowWayOutTest : public CaptureFlowTest, public ::testing::WithParamInterface<WayOutMoment> {};

TEST_P(CaptureFlowWayOutTest, EveryWayOutOfTheScreenKeepsThePhotoJustTakenAndTheRecording) {
    enum class Road { Escape, CommandBracket, CloseButton, Thumbnail, Minimised, AnotherScreen };
    using Moment = WayOutMoment;
    const std::pair<Road, const char*> roads[] = {
        {Road::Escape, "Escape"},       {Road::CommandBracket, "Ctrl+["},   {Road::CloseButton, "close button"},
        {Road::Thumbnail, "thumbnail"}, {Road::Minimised, "minimised"},     {Road::AnotherScreen, "another screen"}};
    const Moment moment = GetParam();
    const char* const momentName = wayOutMomentName(moment);
    auto& center = base::NotificationCenter::defaultCenter();
    // Open unless a case shuts it: the burst's conversion for the fusion screen waits there.
    auto conversionGate = std::make_shared<cameratest::CaptureStillGate>(true);
    ZOVCaptureViewController::fusionConversionObserver = [conversionGate] { conversionGate->pass(); };
    struct ResetObserver {
        ~ResetObserver() { ZOVCaptureViewController::fusionConversionObserver = nullptr; }
    } resetObserver;
    auto takeRoad = [&](Road road) -> ::testing::AssertionResult {
        switch (road) {
            case Road::Escape:
                if (window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None)) return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "Escape was not taken";
            case Road::CommandBracket:
                if (window->handleKey("[", ui::KeyModifier::Command)) return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "Ctrl+[ was not taken";
            case Road::CloseButton:
                return testsupport::tapWhereDrawn(*window, screen->closeButton());
            case Road::Thumbnail: {
                // Where the thumbnail is drawn (the close button, bare once a shot exists, lies over it).
                const auto& thumbnail = screen->lastCapturedImageView();
                window->tap(thumbnail->convertPointToView(thumbnail->bounds().center(), nullptr));
                return ::testing::AssertionSuccess();
            }
            case Road::Minimised:
                center.post(services::kApplicationWillResignActiveNotification);
                center.post(services::kApplicationDidEnterBackgroundNotification);
                return ::testing::AssertionSuccess();
            case Road::AnotherScreen:
                navigation->setViewControllers(
                    {navigation->viewControllers().front(), std::make_shared<ui::ViewController>()}, false);
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure();
    };
    for (const auto& [road, roadName] : roads) {
        const bool recording = moment == Moment::Recording;
        if (recording && (road == Road::CloseButton || road == Road::Thumbnail)) continue;
        SCOPED_TRACE(std::string(roadName) + ", " + momentName);
        startScenario();
        std::vector<CaptureFlowItem> expected;
        if (road == Road::Thumbnail) {
            // The thumbnail is there once a shot exists.
            ASSERT_TRUE(shutterReady());
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
            expected.push_back(captureFlowJPEG());
            ASSERT_TRUE(libraryHolds(expected));
            ASSERT_TRUE(runUntil([&] {
                return screen->lastCapturedAsset() && !screen->lastCapturedImageView()->image().isNull();
            }));
        }
        std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
        if (recording) {
            CAPTURE_FLOW_READY_TO_RECORD();
            auto recorder = screen->captureManager()->videoRecorder();
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
            ASSERT_TRUE(runUntil([&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusStartRequested; }));
            while (recorder->elapsedRecordingTime() < 1.0) {
                const std::uint64_t written = recorder->statistics().videoFramesWritten;
                back->pushFrame();
                ASSERT_TRUE(runUntil([&] { return recorder->statistics().videoFramesWritten > written; }));
            }
            ASSERT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
            expected.push_back({"", photos::MediaType::Video, {}, {}, {}});
        } else {
            const bool hdr = moment == Moment::HDRBeingTaken || moment == Moment::HDRBeingPrepared;
            if (hdr) screen->setExposureBracketingMode(5);
            if (moment == Moment::FlashBracketBeingTaken) {
                screen->setExposureLocked(true);
                screen->setFlashMode(5);
            }
            ASSERT_TRUE(shutterReady());
            if (moment == Moment::HDRBeingPrepared)
                conversionGate->shut();
            else
                stillGate->shut();
            // The tap turns the shutter off until the camera has taken the still.
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
            ASSERT_FALSE(screen->shutterButton()->isEnabled());
            if (moment == Moment::StillBeingTaken || moment == Moment::HDRBeingTaken ||
                moment == Moment::FlashBracketBeingTaken) {
                ASSERT_TRUE(runUntil([&] { return stillGate->entered(); }));
            }
            if (moment == Moment::HDRBeingPrepared) {
                ASSERT_TRUE(runUntil([&] { return conversionGate->entered(); }));
            }
            if (moment == Moment::PhotoTaken) {
                stillGate->open();
                ASSERT_TRUE(shutterReady());
            }
            // A minimised camera comes back to the fusion screen, which stores what the user chooses.
            if (road == Road::Minimised && (hdr || moment == Moment::FlashBracketBeingTaken)) {
            } else if (hdr) {
                for (const CaptureFlowItem& shot : {captureFlowBracketShot(1, "-2 eV"),
                                                    captureFlowBracketShot(2, "0 eV"),
                                                    captureFlowBracketShot(3, "+2 eV")})
                    expected.push_back(shot);
            } else if (moment == Moment::FlashBracketBeingTaken) {
                expected.push_back({imageio::types::JPEG, photos::MediaType::Image, 2, 0, std::string("◎")});
                expected.push_back({imageio::types::JPEG, photos::MediaType::Image, 2, 1, std::string("◉")});
            } else {
                expected.push_back(captureFlowJPEG());
            }
        }
        const bool burst = moment == Moment::HDRBeingTaken || moment == Moment::FlashBracketBeingTaken ||
                           moment == Moment::HDRBeingPrepared;
        ASSERT_TRUE(takeRoad(road));
        // The screen is the application's alone from here: a closed one is let go.
        std::weak_ptr<ZOVCaptureViewController> leaving = screen;
        if (road != Road::Minimised) {
            screen.reset();
            // Closed while its still is held: the camera stays, to hand back the photo once it is stored.
            const bool closed = road != Road::AnotherScreen;
            if (closed && !recording && moment != Moment::PhotoTaken) {
                settle(0.5);
                auto left = leaving.lock();
                EXPECT_TRUE(left && left->parentViewController()) << "the camera went before its photo was taken";
                stillGate->open();
                conversionGate->open();
            }
            // Otherwise the still takes longer than the screen's going: the camera gives it once the screen
            // has left its navigation.
            EXPECT_TRUE(runUntil([&] {
                auto left = leaving.lock();
                return !left || (!left->parentViewController() && !left->view()->window());
            }));
        }
        stillGate->open();
        conversionGate->open();
        if (burst && road == Road::Minimised) {
            EXPECT_TRUE(runUntil([&] { return this->road->opened == 1; })) << "the fusion screen was not opened";
        }
        EXPECT_TRUE(libraryHolds(expected)) << "what the camera took was lost";
        for (const auto& item : library->fetchAssets().objects()) {
            if (item->mediaType() != photos::MediaType::Video) continue;
            const std::string movie = captureFlowResourcePath(*item, photos::ResourceType::Video);
            const auto facts = mediatest::writtenMovieFacts(movie);
            std::error_code sizeError;
            const auto size = std::filesystem::file_size(movie, sizeError);
            EXPECT_TRUE(facts.opened) << "the movie \"" << movie << "\" cannot be read: "
                                      << (sizeError ? sizeError.message() : std::to_string(size) + " bytes");
            EXPECT_GT(facts.videoLength, 0.9);
            EXPECT_TRUE(facts.packetFaults.empty()) << facts.packetFaults.front();
            EXPECT_TRUE(facts.hasAudio) << "the movie has no sound track";
            EXPECT_GT(facts.audioLength, 0.5);
            // The pictures and the sound end together (the sound's last coded frame may run on a little).
            EXPECT_NEAR(facts.audioStart + facts.audioLength, facts.videoStart + facts.videoLength, 0.1)
                << "sound " << facts.audioStart << " + " << facts.audioLength << ", pictures "
                << facts.videoStart << " + " << facts.videoLength;
        }
        if (road == Road::Minimised) {
            EXPECT_FALSE(presentedAlert());
            center.post(services::kApplicationWillEnterForegroundNotification);
            center.post(services::kApplicationDidBecomeActiveNotification);
            if (burst && this->road->finished) this->road->finished(*this->road->screen, nullptr);  // the fusion screen cancelled
            closeScreen();
            continue;
        }
        EXPECT_TRUE(runUntil([&] { return leaving.expired() && manager.expired(); }))
            << "the screen or its camera was kept";
        EXPECT_EQ(this->road->opened, 0) << "a fusion screen was opened from a camera that had gone";
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, CaptureFlowWayOutTest,
                         ::testing::Values(WayOutMoment::Pressed, WayOutMoment::StillBeingTaken,
                                           WayOutMoment::PhotoTaken, WayOutMoment::Recording,
                                           WayOutMoment::HDRBeingTaken, WayOutMoment::FlashBracketBeingTaken,
                                           WayOutMoment::HDRBeingPrepared),
                         wayOutMomentTestName);

TEST_F(CaptureFlowTest, AMovieACrashLeftUnfinishedIsStoredOrReportedAtTheNextStart) {
    auto folder = ZOVVideoRecorder::recordingsFolder();
    ASSERT_TRUE(folder);
    // One that plays (the crash came after its last write) and one cut short in the middle.
    const std::string whole = *folder + "/IMG_9001.MOV.part", cut = *folder + "/IMG_9002.MOV.part";
    {
        auto writer = media::MovieWriter::create(whole, media::MovieFileType::QuickTime, {64, 48}, std::nullopt, {});
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->startWriting());
        (*writer)->startSessionAtSourceTime(0);
        for (int i = 0; i < 4; ++i) {
            auto buffer = (*writer)->dequeueVideoBuffer();
            ASSERT_TRUE(buffer);
            (*writer)->appendVideoBuffer(buffer, i / 30.0);
        }
        bool done = false;
        (*writer)->finishWriting([&] { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }));
        auto bytes = base::File::read(whole);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(base::File::write(cut, std::span<const std::uint8_t>(bytes->data(), bytes->size() / 2), {}));
    }
    openScreen();
    EXPECT_TRUE(libraryHolds({{"", photos::MediaType::Video, {}, {}, {}}}));
    ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; })) << "the damaged movie was not reported";
    EXPECT_NE(presentedAlert()->message().find("IMG_9002.MOV"), std::string::npos) << presentedAlert()->message();
    // The stored movie leaves the folder once the library has it; the damaged one stays, set aside.
    auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(*folder)) found.insert(entry.path().filename().string());
        return found;
    };
    runUntil([&] { return names().size() == 1; });
    EXPECT_EQ(names(), std::set<std::string>{"IMG_9002.MOV.damaged"});
}

}  // namespace
