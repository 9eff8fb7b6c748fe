/*
 * Supplies the overlay's texts, its access test and its route to the settings. Access needs the
 * camera and the photo library both authorized, so either one missing keeps the overlay up. The
 * settings request tries the base class first, then the desktop's privacy page, and ends at a help
 * screen held weakly.
 */
#include "camera/ui/ZOVCameraPermissionDeniedViewController.h"

#include "camera/ui/ZOVCameraAccessHelpViewController.h"
#include "platform/capture/DeviceManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/DesktopLauncher.h"

std::function<bool()> ZOVCameraPermissionDeniedViewController::cameraAuthorized = [] {
    return capture::DeviceManager::shared().authorizationStatus(capture::MediaType::Video) ==
           capture::AuthorizationStatus::Authorized;
};

ZOVCameraPermissionDeniedViewController::ZOVCameraPermissionDeniedViewController()
    : ZOVPermissionDeniedViewController(
          {"%s needs the camera",
           "%s takes photos and videos with your camera and saves them to your photo library. Allow %s to "
           "use "
           "the camera and the photo library in the system settings, then come back.",
           "Open Settings", "Cancel", true}) {}

bool ZOVCameraPermissionDeniedViewController::accessGranted() const {
    return cameraAuthorized() &&
           photos::PhotoLibrary::authorizationStatus() == photos::AuthorizationStatus::Authorized;
}

bool ZOVCameraPermissionDeniedViewController::openSettingsPage() {
    if (ZOVPermissionDeniedViewController::openSettingsPage()) return true;
    if (ui::DesktopLauncher::shared().openCameraPrivacySettings()) return true;
    // While an earlier help page is alive the weak pointer still locks, so a second press does not
    // stack another page over it.
    if (accessHelp_.lock()) return true;
    auto help = std::make_shared<ZOVCameraAccessHelpViewController>();
    help->presentFromViewController(self());
    accessHelp_ = help;
    return true;
}
