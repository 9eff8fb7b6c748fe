// The camera's HDR burst and flash bracket open the fusion screens of this subsystem: installed at
// start-up as the camera's fusion screen factory.
#pragma once

#include <memory>

#include "camera/ui/ZOVCaptureViewController.h"

namespace ui {
class ViewController;
}  // namespace ui

// The HDR screen for an HDR burst, the flash mixer for a flash bracket (null with fewer than two
// shots); each reports its Save (with its full-size result) or Cancel through the request.
std::shared_ptr<ui::ViewController> makeCameraFusionScreen(ZOVCaptureViewController::FusionRequest request);

// Makes makeCameraFusionScreen the camera's fusion screen factory.
void installCameraFusionScreens();
