// ZOVPhotosPermissionDeniedViewController: the overlay the home screen shows when the application may
// not use the photo library. It explains the situation, offers the system's settings page, removes
// itself once the application is active again with access, and can be closed (returning to the
// screen under it).
#pragma once

#include <functional>

#include "app/ui/ZOVPermissionDeniedViewController.h"

class ZOVPhotosPermissionDeniedViewController : public ZOVPermissionDeniedViewController {
public:
    ZOVPhotosPermissionDeniedViewController();

    // Whether the camera is authorised (the desktop has no camera permission: true unless a test says).
    static std::function<bool()> cameraAuthorized;

protected:
    // The camera and the photo library.
    bool accessGranted() const override;
};
