// ZOVCameraPermissionDeniedViewController: the overlay the camera shows when it may not use the camera.
// It explains the situation, offers the system's settings page, removes itself once the application is
// active again with access to the camera and the photo library, and tells the camera the outcome: YES
// when access was granted, NO when the user cancelled.
#pragma once

#include <functional>
#include <memory>

#include "app/ui/ZOVPermissionDeniedViewController.h"

class ZOVCameraPermissionDeniedViewController : public ZOVPermissionDeniedViewController {
public:
    ZOVCameraPermissionDeniedViewController();

    const std::shared_ptr<ui::Button>& cancelButton() const { return closeButton(); }
    // Dismisses the screen, then tells the completion NO.
    void cancelAction() { closeAction(); }

    // Whether the camera may be used (the capture layer's answer unless a test replaces it).
    static std::function<bool()> cameraAuthorized;

    // The page that says how to let the camera in, while it shows.
    std::shared_ptr<ui::ViewController> accessHelp() const { return accessHelp_.lock(); }

protected:
    // The camera and the photo library.
    bool accessGranted() const override;
    // The deployment's page, else the desktop's camera privacy settings, else the page that says
    // how to let the camera in: never nothing.
    bool openSettingsPage() override;

private:
    std::weak_ptr<ui::ViewController> accessHelp_;
};
