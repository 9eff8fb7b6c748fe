/*
 * Builds the fusion screen for a camera request and sends its outcome back through that request.
 * Each screen class derives from a fusion view controller and is also that controller's delegate,
 * so its Save and Cancel arrive at its own methods. Cancel answers with a null result function;
 * Save answers with a function that the camera calls to get the picture.
 * installCameraFusionScreens must run before the camera can reach the factory.
 */
#include "compose/ui/ZOVCameraFusionScreens.h"

#include <functional>
#include <optional>

#include "compose/ui/ZOVFlashMixerViewController.h"
#include "compose/ui/ZOVHDRFusionViewController.h"

namespace {

// A Save hands the camera the screen's full-size result, made when the camera asks for it while the
// screen (its own delegate) is still there; none once it has gone.
template <class Screen>
void finishWithFullSizeResult(const ZOVCaptureViewController::FusionRequest& request, ui::ViewController& controller,
                              std::weak_ptr<ui::ViewController> weak) {
    // A request without a finished callback has nobody to answer, so Save then does nothing here.
    if (!request.finished) return;
    // The lambda holds the screen weakly, so a camera that keeps it for long does not keep the
    // screen and its images alive.
    request.finished(controller, [weak](std::function<void(std::optional<imaging::Image>)> deliver) {
        // The weak pointer is to the base class; the cast back gives access to the full-size
        // rendering of the concrete screen.
        auto screen = std::dynamic_pointer_cast<Screen>(weak.lock());
        if (!screen) {
            deliver(std::nullopt);
            return;
        }
        // The result comes through a callback, and a null image is turned into nullopt so that the
        // camera has one form of "no picture" to test.
        screen->fullResolutionFusedImage([deliver](imaging::Image image) {
            deliver(image.isNull() ? std::nullopt : std::optional<imaging::Image>(image));
        });
    });
}

// The camera's HDR burst and flash bracket open the fusion screens of the compose subsystem above it;
// each screen reports its Save (with its full-size result) or Cancel back to the camera.
class CameraHDRFusionScreen : public ZOVHDRFusionViewController, public ZOVHDRFusionViewControllerDelegate {
public:
    explicit CameraHDRFusionScreen(ZOVCaptureViewController::FusionRequest request)
        : request_(std::move(request)) {}
    void hdrFusionCancelAction(ZOVHDRFusionViewController& controller) override {
        // The null function is what tells a Cancel from a Save, which always passes a callable
        // one.
        if (request_.finished) request_.finished(controller, nullptr);
    }
    void hdrFusionSaveAction(ZOVHDRFusionViewController& controller) override {
        finishWithFullSizeResult<ZOVHDRFusionViewController>(request_, controller, self());
    }

private:
    ZOVCaptureViewController::FusionRequest request_;
};

class CameraFlashMixerScreen : public ZOVFlashMixerViewController,
                               public ZOVFlashMixerViewControllerDelegate {
public:
    // The base class is initialized first, so it reads request.glContext before the request is
    // moved into request_.
    explicit CameraFlashMixerScreen(ZOVCaptureViewController::FusionRequest request)
        : ZOVFlashMixerViewController(request.glContext), request_(std::move(request)) {}
    void flashMixerCancelAction(ZOVFlashMixerViewController& controller) override {
        if (request_.finished) request_.finished(controller, nullptr);
    }
    void flashMixerSaveAction(ZOVFlashMixerViewController& controller) override {
        finishWithFullSizeResult<ZOVFlashMixerViewController>(request_, controller, self());
    }

private:
    ZOVCaptureViewController::FusionRequest request_;
};

}  // namespace

std::shared_ptr<ui::ViewController> makeCameraFusionScreen(ZOVCaptureViewController::FusionRequest request) {
    using Kind = ZOVCaptureViewController::FusionKind;
    if (request.kind == Kind::HDR) {
        // Images and context are copied out before the request is moved into the screen; reading
        // them from it afterwards would find moved-from values.
        auto images = request.images;
        auto context = request.glContext;
        auto screen = std::make_shared<CameraHDRFusionScreen>(std::move(request));
        // The screen is its own delegate, which needs an owning shared_ptr and so cannot be set in
        // the constructor. It is handed over as a weak pointer.
        screen->setDelegate(std::weak_ptr<ZOVHDRFusionViewControllerDelegate>(screen));
        screen->setImages(std::move(images));
        screen->setEaglContext(std::move(context));
        return screen;
    }
    // Checked before the two shots are indexed; further shots are ignored.
    if (request.images.size() < 2) return nullptr;
    // The order of the shots matters: the first is taken as the flash shot, the second as the one
    // without.
    auto flash = request.images[0], noFlash = request.images[1];
    auto colorSpace = request.colorSpace;
    auto screen = std::make_shared<CameraFlashMixerScreen>(std::move(request));
    screen->setDelegate(std::weak_ptr<ZOVFlashMixerViewControllerDelegate>(screen));
    screen->setFlashImage(flash);
    screen->setNoFlashImage(noFlash);
    screen->setColorSpace(colorSpace);
    return screen;
}

void installCameraFusionScreens() {
    ZOVCaptureViewController::setFusionScreenFactory(&makeCameraFusionScreen);
}
