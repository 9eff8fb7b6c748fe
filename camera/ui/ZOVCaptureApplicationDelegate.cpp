#include "camera/ui/ZOVCaptureApplicationDelegate.h"

#include "app/ui/ZOVAppDelegate.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "platform/ui/NavigationController.h"

ZOVCaptureApplicationDelegate::ZOVCaptureApplicationDelegate(ViewerFactory viewerFactory)
    : viewerFactory_(std::move(viewerFactory)) {}

void ZOVCaptureApplicationDelegate::captureViewControllerThumbnailTapped(
    ZOVCaptureViewController& controller) {
    std::shared_ptr<ui::ViewController> viewer;
    if (controller.lastCapturedAsset() && viewerFactory_)
        viewer = viewerFactory_(controller.lastCapturedAsset());
    close(controller, viewer);
}

void ZOVCaptureApplicationDelegate::captureViewControllerClosed(ZOVCaptureViewController& controller) {
    close(controller, nullptr);
}

void ZOVCaptureApplicationDelegate::close(ZOVCaptureViewController& controller,
                                          const std::shared_ptr<ui::ViewController>& viewer) {
    std::shared_ptr<ui::ViewController> camera = controller.shared_from_this();
    if (auto application = ZOVAppDelegate::shared()) {
        application->captureViewControllerThumbnailTapped(camera, viewer);
        return;
    }
    // Without an application (a screen shown alone): leave the way the screen came.
    if (auto* navigation = camera->navigationController())
        navigation->popViewController(true);
    else if (auto presenting = camera->presentingViewController())
        presenting->dismissViewController(true);
}
