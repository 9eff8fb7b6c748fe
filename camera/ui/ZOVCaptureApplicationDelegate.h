// ZOVCaptureApplicationDelegate: the application's side of the camera screen's delegate. Closing the
// camera (or tapping its last capture) hands it back to the application delegate, which opens the last
// capture, if any, in the camera roll's viewer over the home screen and takes the camera off the screen.
#pragma once

#include "camera/ui/ZOVCaptureDelegate.h"

class ZOVCaptureApplicationDelegate : public ZOVCaptureDelegate {
public:
    void captureViewControllerThumbnailTapped(ZOVCaptureViewController& controller) override;
};
