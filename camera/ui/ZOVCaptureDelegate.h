// ZOVCaptureDelegate: what the camera screen tells whoever opened it (the application delegate): the
// camera closes (onto its last capture), an authorization it asks about, a capture it finished.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class ZOVCaptureViewController;

// The kinds of access the camera asks for.
enum ZOVCaptureAuthorizationType : std::uint64_t {
    ZOVCaptureAuthorizationTypeCamera = 0,
    ZOVCaptureAuthorizationTypePhotoLibrary = 1,
    ZOVCaptureAuthorizationTypeLocation = 2,
    ZOVCaptureAuthorizationTypeMicrophone = 3,
};

class ZOVCaptureDelegate {
public:
    using AuthorizationHandler = std::function<void(bool granted)>;
    virtual ~ZOVCaptureDelegate() = default;

    // The user tapped the last-capture thumbnail or closed the camera (its close button, Escape,
    // Command-[), or camera access was refused: the delegate shows the last capture, if any, and takes
    // the camera off the screen. Main thread.
    virtual void captureViewControllerThumbnailTapped(ZOVCaptureViewController& controller) = 0;

    // Optional: decide an authorization alone. An implementation that takes it on returns true and
    // calls the handler exactly once; false (the default) leaves the camera to ask the platform.
    virtual bool captureViewControllerRequestsAuthorization(ZOVCaptureViewController& /*controller*/,
                                                            std::uint64_t /*type*/,
                                                            const AuthorizationHandler& /*handler*/) {
        return false;
    }

    // Optional: a still capture finished or a recorded video was saved (any thread).
    virtual void captureViewControllerDidPerformCapture(ZOVCaptureViewController& /*controller*/) {}
};
