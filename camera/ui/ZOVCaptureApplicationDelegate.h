// ZOVCaptureApplicationDelegate: the application's side of the camera screen's delegate. Closing the
// camera (or tapping its last capture) hands it back to the application delegate, which takes the
// camera off the screen and leaves the viewer on the last capture in its place. The viewer sits above
// the camera, so whoever starts the program registers how to make one.
#pragma once

#include <functional>
#include <memory>

#include "camera/ui/ZOVCaptureDelegate.h"
#include "platform/photos/Asset.h"
#include "platform/ui/ViewController.h"

class ZOVCaptureApplicationDelegate : public ZOVCaptureDelegate {
public:
    // The viewer on one library item; null, or a factory answering null, leaves no viewer.
    using ViewerFactory = std::function<std::shared_ptr<ui::ViewController>(const photos::AssetPtr&)>;
    explicit ZOVCaptureApplicationDelegate(ViewerFactory viewerFactory = nullptr);

    void captureViewControllerThumbnailTapped(ZOVCaptureViewController& controller) override;
    void captureViewControllerClosed(ZOVCaptureViewController& controller) override;

private:
    // Hands the camera back to the application, which puts `viewer` (if any) in its place.
    void close(ZOVCaptureViewController& controller, const std::shared_ptr<ui::ViewController>& viewer);

    ViewerFactory viewerFactory_;
};
