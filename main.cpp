// Pixqua Pro: hands control to the application delegate, with the home screen as the root frame's
// first screen, the camera's launch resets, the roads to the camera, the grid's and the camera's
// fusion roads, the pipeline's filter-splash stage, the collage roads and the screens that outside
// requests (files, URLs, desktop actions) reach installed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/DesktopApplication.h"
#include "app/ui/ZOVAppDelegate.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "camera/core/ZOVCameraFunctionSelecting.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCaptureApplicationDelegate.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "compose/ui/FusionRoutes.h"
#include "compose/ui/ZOVCameraFusionScreens.h"
#include "compose/ui/ZOVCollageRoads.h"
#include "editor/ui/ZOVEditViewController.h"
#include "effects/core/ZOVFilterSplashStage.h"
#include "effects/ui/ZOVEffectPickerViewController.h"
#include "engine/core/ZOVEngineFilters.h"
#include "library/core/ZOVAsset.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVViewerTransitions.h"

namespace {

// The camera's live effect picker: the effects subsystem's picker, which reports its pick back to the
// camera (it is its own delegate).
class CameraEffectPicker : public ZOVEffectPickerViewController, public ZOVEffectPickerDelegate {
public:
    explicit CameraEffectPicker(ZOVCaptureViewController::EffectPickerRequest request)
        : ZOVEffectPickerViewController(request.context, request.effectManager),
          picked_(std::move(request.picked)) {}
    void effectPickerDidPickEffect(ZOVEffectPickerViewController&, const std::string& effectId) override {
        if (picked_) picked_(effectId);
    }

private:
    std::function<void(const std::string&)> picked_;
};

ZOVCaptureViewController::EffectPicker makeCameraEffectPicker(
    ZOVCaptureViewController::EffectPickerRequest request) {
    const std::string current = request.currentEffect;
    const std::int64_t orientation = request.deviceOrientation;
    auto context = request.context;
    auto picker = std::make_shared<CameraEffectPicker>(std::move(request));
    picker->setPickerDelegate(picker);
    picker->setCurrentEffect(current);
    picker->setDeviceOrientation(orientation);
    // The camera keeps the context for its whole life: the previews' programs are linked once.
    picker->setPreviewRenderContext(context);
    std::weak_ptr<CameraEffectPicker> weak = picker;
    ZOVCaptureViewController::EffectPicker made;
    made.viewController = picker;
    made.setInputImage = [weak](const imaging::Image& frame) {
        if (auto open = weak.lock()) open->setInputImage(frame);
    };
    made.zoomIntoEffect = [weak](const std::string& effectId, std::function<void()> completion) {
        if (auto open = weak.lock())
            open->zoomIntoEffect(effectId, std::move(completion));
        else if (completion)
            completion();
    };
    made.zoomOutFromEffect = [weak](const std::string& effectId, std::function<void()> completion) {
        if (auto open = weak.lock())
            open->zoomOutFromEffect(effectId, std::move(completion));
        else if (completion)
            completion();
    };
    made.setDeviceOrientation = [weak](std::int64_t turned, bool animated) {
        if (auto open = weak.lock()) open->setDeviceOrientation(turned, animated);
    };
    return made;
}

// Files, URLs and desktop actions handed to the program reach the home screen and the camera road.
void installOutsideRequestScreens() {
    auto home = [] {
        auto delegate = ZOVAppDelegate::shared();
        return std::dynamic_pointer_cast<ZOVHomeViewController>(delegate ? delegate->homeViewController()
                                                                         : nullptr);
    };
    auto selectFunction = [](const std::shared_ptr<ui::ViewController>& camera, std::uint64_t function) {
        auto* selecting = dynamic_cast<ZOVCameraFunctionSelecting*>(camera.get());
        if (selecting) selecting->setCameraFunction(static_cast<std::uint32_t>(function));
        return selecting != nullptr;
    };
    ZOVAppDelegate::setOutsideRequestScreens({
        [home](const std::shared_ptr<ZOVAsset>& asset) {
            auto screen = home();
            return screen && screen->navigateToAsset(asset, false);
        },
        [home](const std::shared_ptr<ZOVAsset>& asset, std::function<void(bool)> handler) {
            if (auto screen = home())
                screen->editAsset(asset, false, std::move(handler));
            else if (handler)
                handler(false);
        },
        [home](std::function<void(bool)> handler) {
            if (auto screen = home())
                screen->editLatestAssetAnimated(false, std::move(handler));
            else if (handler)
                handler(false);
        },
        [selectFunction](std::uint64_t function) -> std::shared_ptr<ui::ViewController> {
            const auto& road = ZOVBrowserRoutes::shared().camera;
            auto camera = road ? road() : nullptr;
            if (camera) selectFunction(camera, function);
            return camera;
        },
        selectFunction,
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's filters by name (the filter-splash effects make theirs so).
    registerEngineFilters();
    // The edit pipeline draws the filter-splash effect through the effects subsystem above it.
    installFilterSplashStage();
    // The grid, the home screen and the viewer's share sheet reach the collage screen above them.
    installCollageRoads();
    // The screens below the viewer fly their pictures with the viewer's animators.
    installViewerTransitions();
    ZOVAppDelegate::setInitialViewControllerFactory([] { return std::make_shared<ZOVHomeViewController>(); });
    // A launch worker decodes the editor's images and reads its frames ahead of its first open.
    ZOVAppDelegate::setScreensWarmUp(&ZOVEditViewController::prepareFirstOpen);
    ZOVAppDelegate::setCameraLaunchResets({&ZOVCameraSettings::resetManualSettings,
                                           &ZOVCameraSettings::resetCameraSettingsOnAppRestart,
                                           &ZOVCameraSettings::resetCameraUserDefaults,
                                           &ZOVVideoRecorder::storeInterruptedRecordings});
    ZOVAppDelegate::setLostCameraWorkNotice(&ZOVCaptureViewController::takeLostShutterPressNotice);
    // The home screen, the grid and the viewer open the camera above them; closing it hands it back to
    // the application delegate, which opens the last capture in the camera roll's viewer over home.
    auto openCamera = []() -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<ZOVCaptureViewController>();
    };
    ZOVBrowserRoutes::shared().camera = openCamera;
    ZOVAssetPageViewController::setCameraFactory(openCamera);
    ZOVCaptureViewController::setApplicationCaptureDelegate(std::make_shared<ZOVCaptureApplicationDelegate>());
    // The grid's HDR and flash-fusion buttons open the fusion screens of the compose subsystem above it.
    FusionRoutes::install(ZOVBrowserRoutes::shared());
    installCameraFusionScreens();
    // The camera's effects button opens the effect picker of the effects subsystem above it.
    ZOVCaptureViewController::setEffectPickerFactory(&makeCameraEffectPicker);
    installOutsideRequestScreens();
    return DesktopApplication::run(argc, argv);
}
