// The roads that make GL contexts and render pictures, driven through the window: the camera's preview
// starting, the HDR and flash fusion screens the camera opens after its shot and their Save, and the
// grid's HDR Save. The main thread makes no GL context and reads no pixels back on any of them, and
// each ends with what the user sees or keeps: the preview drawn, the fused item stored. Closing the
// camera ends its contexts off the main thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "browser/ui/BrowserUiTestSupport.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/ui/ZOVCapturePreview.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "compose/ui/FusionRoutes.h"
#include "compose/ui/ZOVCameraFusionScreens.h"
#include "compose/ui/ZOVFlashMixerViewController.h"
#include "compose/ui/ZOVHDRFusionViewController.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVFusionFilter.h"
#include "engine/core/ZOVLightingMixFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "library/core/AssetMap.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/capture/DeviceManager.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/sensors/MotionManager.h"
#include "platform/ui/Compositor.h"
#include "support/GLFinishRecorder.h"
#include "support/WindowGestures.h"

namespace {

class MainThreadGLRoadsTest : public browsertest::BrowserUiTest {
public:
    void SetUp() override {
        // The test's thread is the main thread from the start, as the application's is.
        base::Queue::setMainThread();
        BrowserUiTest::SetUp();
        capture::SyntheticCameraOptions options;
        options.position = capture::Position::Back;
        options.uniqueID = "synthetic-gl-roads";
        options.adjustmentFrames = 0;
        options.videoDimensions = {320, 240};
        options.stillDimensions = {320, 240};
        options.maxBracketedCapturePhotoCount = 5;
        camera = std::make_shared<capture::SyntheticCameraDriver>(options);
        capture::DeviceManager::setShared(
            std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
                std::make_shared<capture::SyntheticDeviceProvider>(
                    std::vector<std::shared_ptr<capture::Driver>>{camera})}));
        ZOVCaptureViewController::setCaptureManagerFactory(
            [] { return AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>()); });
        ZOVCameraSettings::resetGeneralSettings();
        ZOVCameraSettings::resetCameraUserDefaults();
        installCameraFusionScreens();
        FusionRoutes::install(ZOVBrowserRoutes::shared());
        // What the application makes on workers as it launches is made here first: the window's
        // compositor and (unless the test is of a road taken before the warm-up ended) the engine
        // filters' kernels, which its warm-up parses and checks.
        ASSERT_TRUE(ui::Compositor::main());
        if (!warmUp) return;
        std::thread([] {
            ZOVDenoiseFilter denoise;
            ZOVFusionFilter fusion;
            ZOVLightingMixFilter lightingMix;
            ZOVPresenceFilter presence;
        }).join();
    }
    void TearDown() override {
        if (cameraScreen) closeCamera();
        ZOVCaptureViewController::setFusionScreenFactory(nullptr);
        ZOVCaptureViewController::setCaptureManagerFactory(nullptr);
        capture::DeviceManager::setShared(nullptr);
        BrowserUiTest::TearDown();
    }

    void openCamera() {
        cameraScreen = std::make_shared<ZOVCaptureViewController>();
        show(cameraScreen);
    }
    // The camera's preview has drawn a frame with the stored settings applied.
    bool previewDrawn() {
        return waitFor([&] {
            return cameraScreen->preview() && cameraScreen->preview()->framesDrawn() > 0 &&
                   cameraScreen->settingsModel().didApplyDefaultSettings();
        });
    }
    // Closes the camera (unless its close button was pressed) and takes it off the window.
    void closeCamera(bool closePressed = false) {
        std::weak_ptr<AVCamCaptureManager> manager = cameraScreen->captureManager();
        if (!closePressed) cameraScreen->closeCameraAction();
        window->setRootViewController(std::make_shared<ui::ViewController>());
        navigation.reset();
        settle(1);
        cameraScreen.reset();
        EXPECT_TRUE(waitFor([&] { return manager.expired(); })) << "the capture manager was kept";
    }
    // The newest item of the library that is a fusion's result (bracket place 255).
    bool fusedItemStored() {
        for (const auto& item : library->fetchAssets().objects())
            if (auto record = AssetMap::shared().assetMOForIdentifier(item->localIdentifier()))
                if (record->bracketIndex() == 255u) return true;
        return false;
    }
    template <class Screen>
    std::shared_ptr<Screen> presentedOver(const std::shared_ptr<ui::ViewController>& presenter) {
        std::shared_ptr<Screen> screen;
        waitFor([&] {
            screen = std::dynamic_pointer_cast<Screen>(presenter->presentedViewController());
            if (!screen && navigation)
                screen = std::dynamic_pointer_cast<Screen>(navigation->presentedViewController());
            return screen && screen->view()->window();
        });
        return screen;
    }

    // The camera's shot of an HDR burst or a flash bracket, pressed where drawn, then the fusion screen
    // it opens, saved where drawn: the fused item is stored and the camera shows its thumbnail.
    void shootAndSaveTheFusion(bool hdr) {
        if (hdr) {
            cameraScreen->setExposureBracketingMode(5);
        } else {
            cameraScreen->setExposureLocked(true);
            cameraScreen->setFlashMode(5);
        }
        ASSERT_TRUE(waitFor([&] { return cameraScreen->shutterButton()->isEnabled(); }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cameraScreen->shutterButton()));
        std::shared_ptr<ui::Button> save;
        if (hdr) {
            auto fusion = presentedOver<ZOVHDRFusionViewController>(cameraScreen);
            ASSERT_TRUE(fusion) << "no HDR screen";
            ASSERT_TRUE(waitFor([&] {
                return fusion->previewJobCount() >= 1 && !fusion->isProcessing() && fusion->previewImage();
            })) << "no preview";
            save = fusion->saveButton();
        } else {
            auto fusion = presentedOver<ZOVFlashMixerViewController>(cameraScreen);
            ASSERT_TRUE(fusion) << "no flash mixer";
            ASSERT_TRUE(waitFor([&] {
                return fusion->saveButton()->isEnabled() && fusion->preprocessingCompleted();
            })) << "the mix was not made";
            save = fusion->saveButton();
        }
        settle(0.5);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, save));
        EXPECT_TRUE(waitFor([&] {
            return fusedItemStored() && !cameraScreen->presentedViewController() &&
                   cameraScreen->lastCapturedAsset() &&
                   !cameraScreen->lastCapturedImageView()->image().isNull();
        })) << "the fused picture was not stored and shown";
    }

    // The camera roll's grid shown, selecting `items`.
    std::shared_ptr<ZOVThumbnailsViewController> showGridSelecting(const std::vector<std::string>& items) {
        auto grid = std::make_shared<ZOVThumbnailsViewController>();
        grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
        show(grid);
        grid->selectAction();
        for (const auto& identifier : items)
            if (auto path = grid->dataManager()->indexPathForAsset(*asset(identifier)))
                grid->collectionView()->selectItemAtIndexPath(*path, false, ui::CollectionViewScrollPosition::None);
        grid->selectionDidChange();
        settle(0.5);
        return grid;
    }
    // A fusion screen over the grid saved where its button is drawn: the fused item is stored.
    void saveOverTheGrid(const std::shared_ptr<ui::View>& save) {
        settle(0.5);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, save));
        EXPECT_TRUE(waitFor([&] { return fusedItemStored() && !navigation->presentedViewController(); }))
            << "the fused picture was not stored";
    }

    // The names of the GL contexts made on the main thread while `drive` ran.
    std::vector<std::string> contextsMadeOnTheMainThreadBy(const std::function<void()>& drive) {
        std::vector<std::string> made;
        base::mainthread::WaitRecorder waits;
        drive();
        settle(0.5);
        for (const auto& wait : waits.waits())
            if (wait.kind == "a GL context's making") made.push_back(wait.where + " in " + wait.task);
        return made;
    }
    static std::string lines(const std::vector<std::string>& made) {
        std::string text;
        for (const auto& line : made) text += line + "\n";
        return text;
    }

    bool warmUp = true;
    std::shared_ptr<capture::SyntheticCameraDriver> camera;
    std::shared_ptr<ZOVCaptureViewController> cameraScreen;
};

// Before the launch's warm-up has read the filters' kernels nothing of the process has: the road runs in
// a process of its own, started fresh.
class MainThreadGLRoadsBeforeWarmUpTest : public MainThreadGLRoadsTest {
public:
    MainThreadGLRoadsBeforeWarmUpTest() { warmUp = false; }
};

TEST_F(MainThreadGLRoadsBeforeWarmUpTest, TheCameraOpenedBeforeTheWarmUpEndedMakesNoGLContextOnTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool drawn = false;
            const auto made = contextsMadeOnTheMainThreadBy([&] {
                openCamera();
                drawn = previewDrawn();
            });
            if (!drawn) std::fprintf(stderr, "the preview was not drawn\n");
            if (!made.empty()) std::fprintf(stderr, "GL contexts made on the main thread:\n%s", lines(made).c_str());
            std::fflush(stderr);
            std::_Exit(drawn && made.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The camera's filter chain holds GL objects and a context of the preview's render queue: whoever lets
// it go last as the camera closes (here the main thread, as the screen does when its workers are done
// first), its context ends off the main thread.
TEST_F(MainThreadGLRoadsTest, TheCamerasFilterChainLetGoOnTheMainThreadEndsItsContextElsewhere) {
    openCamera();
    ASSERT_TRUE(previewDrawn());
    std::shared_ptr<ZOVCaptureFilterChain> chain = cameraScreen->preview()->chain();
    std::weak_ptr<ZOVCaptureFilterChain> watched = chain;
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, cameraScreen->closeButton()));
    closeCamera(true);
    ASSERT_TRUE(waitFor([&] { return chain.use_count() == 1; })) << "the closed camera keeps its chain";
    const std::thread::id mainThread = std::this_thread::get_id();
    const std::size_t endedOnMainBefore = testsupport::glContextsEndedOn(mainThread);
    const std::size_t endedBefore = testsupport::glContextsEnded();
    chain.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(waitFor([&] { return testsupport::glContextsEnded() > endedBefore; }))
        << "the filter chain's context did not end";
    EXPECT_EQ(testsupport::glContextsEndedOn(mainThread), endedOnMainBefore)
        << "the filter chain's context ended on the main thread";
}

TEST_F(MainThreadGLRoadsTest, NoRoadMakesAGLContextOrReadsPixelsOnTheMainThread) {
    struct Road {
        const char* name;
        // Brings the road to its start; the recording covers `drive` alone.
        std::function<void(MainThreadGLRoadsTest&)> prepare, drive;
    };
    const Road roads[] = {
        {"the camera's preview starting", [](MainThreadGLRoadsTest&) {},
         [](MainThreadGLRoadsTest& test) {
             test.openCamera();
             EXPECT_TRUE(test.previewDrawn()) << "the preview was not drawn";
         }},
        {"HDR from the camera, saved",
         [](MainThreadGLRoadsTest& test) {
             test.openCamera();
             ASSERT_TRUE(test.previewDrawn());
         },
         [](MainThreadGLRoadsTest& test) { test.shootAndSaveTheFusion(true); }},
        {"flash mixer from the camera, saved",
         [](MainThreadGLRoadsTest& test) {
             test.openCamera();
             ASSERT_TRUE(test.previewDrawn());
         },
         [](MainThreadGLRoadsTest& test) { test.shootAndSaveTheFusion(false); }},
        {"HDR from the grid, opened and saved",
         [](MainThreadGLRoadsTest& test) {
             auto items = test.addPhotos(3);
             for (std::uint64_t i = 0; i < 3; ++i) test.setBracket(items[i], 1, i + 1);
             ASSERT_TRUE(test.showGridSelecting(items)->hdrFusionBarButtonItem()->isEnabled());
         },
         [](MainThreadGLRoadsTest& test) {
             auto grid =
                 std::dynamic_pointer_cast<ZOVThumbnailsViewController>(test.navigation->topViewController());
             ASSERT_TRUE(grid);
             ASSERT_TRUE(testsupport::tapWhereDrawn(*test.window, grid->hdrFusionBarButtonItem()->view()));
             auto fusion = test.presentedOver<ZOVHDRFusionViewController>(test.navigation);
             ASSERT_TRUE(fusion) << "no HDR screen";
             ASSERT_TRUE(test.waitFor([&] {
                 return fusion->previewJobCount() >= 1 && !fusion->isProcessing() && fusion->previewImage();
             })) << "no preview";
             test.saveOverTheGrid(fusion->saveButton());
         }},
        {"flash mixer from the grid, opened and saved",
         [](MainThreadGLRoadsTest& test) {
             auto dark = test.addPhotos(1, QColor(60, 60, 60)), bright = test.addPhotos(1, QColor(230, 230, 230));
             test.setBracket(dark[0], 2, 1);    // no flash
             test.setBracket(bright[0], 2, 0);  // flash
             ASSERT_TRUE(test.showGridSelecting({dark[0], bright[0]})->flashFusionBarButtonItem()->isEnabled());
         },
         [](MainThreadGLRoadsTest& test) {
             auto grid =
                 std::dynamic_pointer_cast<ZOVThumbnailsViewController>(test.navigation->topViewController());
             ASSERT_TRUE(grid);
             ASSERT_TRUE(testsupport::tapWhereDrawn(*test.window, grid->flashFusionBarButtonItem()->view()));
             auto fusion = test.presentedOver<ZOVFlashMixerViewController>(test.navigation);
             ASSERT_TRUE(fusion) << "no flash mixer";
             ASSERT_TRUE(test.waitFor([&] {
                 return fusion->saveButton()->isEnabled() && fusion->preprocessingCompleted();
             })) << "the mix was not made";
             test.saveOverTheGrid(fusion->saveButton());
         }},
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.prepare(*this);
        if (HasFatalFailure()) return;
        const std::size_t readsBefore = testsupport::glReadPixelsCallsOn(mainThread);
        const auto made = contextsMadeOnTheMainThreadBy([&] { road.drive(*this); });
        EXPECT_TRUE(made.empty()) << "GL contexts made on the main thread:\n" << lines(made);
        EXPECT_EQ(testsupport::glReadPixelsCallsOn(mainThread), readsBefore)
            << "pixels read back on the main thread";
        if (HasFatalFailure()) return;
        if (cameraScreen) closeCamera();
    }
}

}  // namespace
