/*
 * Gives the shared permission screen its wording for the photo library and its test for access.
 */
#include "app/ui/ZOVPhotosPermissionDeniedViewController.h"

#include "platform/photos/PhotoLibrary.h"

std::function<bool()> ZOVPhotosPermissionDeniedViewController::cameraAuthorized = [] { return true; };

ZOVPhotosPermissionDeniedViewController::ZOVPhotosPermissionDeniedViewController()
    : ZOVPermissionDeniedViewController({"%s needs your photos",
                                         "%s shows and edits the photos of your library. Allow %s to use the "
                                         "photo library in the system settings, then come back.",
                                         "Open Settings", "Close", false}) {}

// Both conditions must hold; a library status other than Authorized keeps the screen up.
bool ZOVPhotosPermissionDeniedViewController::accessGranted() const {
    return cameraAuthorized() &&
           photos::PhotoLibrary::authorizationStatus() == photos::AuthorizationStatus::Authorized;
}
