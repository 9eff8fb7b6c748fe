// Pixqua Pro: hands control to the application delegate, with the home screen as the root frame's
// first screen, the camera's launch resets, the roads to the camera, the grid's fusion roads, the
// pipeline's filter-splash stage and the collage roads installed.
#include <memory>

#include "app/ui/DesktopApplication.h"
#include "app/ui/ZOVAppDelegate.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/ui/ZOVCaptureApplicationDelegate.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "compose/ui/FusionRoutes.h"
#include "compose/ui/ZOVCollageRoads.h"
#include "effects/core/ZOVFilterSplashStage.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "viewer/ui/ZOVAssetPageViewController.h"

int main(int argc, char** argv) {
    // The edit pipeline draws the filter-splash effect through the effects subsystem above it.
    installFilterSplashStage();
    // The grid, the home screen and the viewer's share sheet reach the collage screen above them.
    installCollageRoads();
    ZOVAppDelegate::setInitialViewControllerFactory([] { return std::make_shared<ZOVHomeViewController>(); });
    ZOVAppDelegate::setCameraLaunchResets({&ZOVCameraSettings::resetManualSettings,
                                           &ZOVCameraSettings::resetCameraSettingsOnAppRestart,
                                           &ZOVCameraSettings::resetCameraUserDefaults});
    // The home screen, the grid and the viewer open the camera above them; closing it hands it back to
    // the application delegate, which leaves the viewer on the last capture in its place.
    auto openCamera = []() -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<ZOVCaptureViewController>();
    };
    ZOVBrowserRoutes::shared().camera = openCamera;
    ZOVAssetPageViewController::setCameraFactory(openCamera);
    ZOVCaptureViewController::setApplicationCaptureDelegate(std::make_shared<ZOVCaptureApplicationDelegate>(
        [](const photos::AssetPtr& asset) -> std::shared_ptr<ui::ViewController> {
            auto viewer = std::make_shared<ZOVAssetPageViewController>();
            viewer->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
            viewer->setStartingAsset(ZOVAsset::assetWithPHAsset(asset));
            return viewer;
        }));
    // The grid's HDR and flash-fusion buttons open the fusion screens of the compose subsystem above it.
    FusionRoutes::install(ZOVBrowserRoutes::shared());
    return DesktopApplication::run(argc, argv);
}
