/*
 * Hands the camera and its last captured asset to the application delegate. Without one, it pops
 * the camera from its navigation controller or else has the presenting controller dismiss it; with
 * neither, nothing happens.
 */
#include "camera/ui/ZOVCaptureApplicationDelegate.h"

#include "app/ui/ZOVAppDelegate.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "platform/ui/NavigationController.h"

void ZOVCaptureApplicationDelegate::captureViewControllerThumbnailTapped(
    ZOVCaptureViewController& controller) {
    std::shared_ptr<ui::ViewController> camera = controller.shared_from_this();
    if (auto application = ZOVAppDelegate::shared()) {
        application->captureViewControllerThumbnailTapped(camera, controller.lastCapturedAsset());
        return;
    }
    // Without an application (a screen shown alone): leave the way the screen came.
    if (auto* navigation = camera->navigationController())
        navigation->popViewController(true);
    else if (auto presenting = camera->presentingViewController())
        presenting->dismissViewController(true);
}
