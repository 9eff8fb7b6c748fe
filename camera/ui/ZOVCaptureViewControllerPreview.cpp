// The camera screen's side of the live preview: the render set-up, what the preview draws with (a
// copy of the settings, the turn into the interface orientation, the screen flash), the layout it
// places the picture by, and the first frame, which restores the stored settings.
#include <numbers>
#include <utility>

#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Screen.h"

void ZOVCaptureViewController::makeRenderSetUp() {
    effectManager_ = std::make_shared<ZOVCaptureEffectManager>();
    // The preview's context joins the application's share group, so the compositor shows its
    // frames' textures directly and the same kernels serve the editor and the camera.
    preview_ = ZOVCapturePreview::create(ui::Compositor::applicationShareGroup(), glkView_, effectManager_);
    if (!preview_) return;
    preview_->setLiveAdjustments(liveAdjustments_);
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    preview_->onFirstFrame = [weak] {
        if (auto strong = weak.lock()) strong->previewDidReceiveFirstFrame();
    };
    preview_->onPreviewRectChange = [weak](const base::Rect& rect) {
        if (auto strong = weak.lock()) strong->previewRectDidChange(rect);
    };
    imageFilteringParametersDidChange();
}

void ZOVCaptureViewController::previewDidReceiveFirstFrame() {
    if (!settingsModel_.didLoadDefaultSettings()) restoreSettingsAtFirstFrame();
    // The shutter pressed while the camera appeared takes its shot (or starts its recording) now.
    takeHeldShutterPress();
}

void ZOVCaptureViewController::restoreSettingsAtFirstFrame() {
    settingsModel_.setDidLoadDefaultSettings();
    settingsModel_.restoreSettingsFromUserDefaults();
    imageFilteringParametersDidChange();
    // The camera reports its exposure when it changes; one that has settled already (opened before
    // in this run) shows its time and sensitivity from the first frame on.
    updateShootingInfoLabel();
    auto glk = glkView_;
    auto flash = flashModeControl_;
    auto crop = cropModeButton_;
    ui::View::animate(0.3, [glk, flash, crop] {
        glk->setAlpha(1);
        flash->setAlpha(1);
        crop->setAlpha(1);
    });
    updateFocusModeButton();
    prepareEffectPickerInBackground();
}

void ZOVCaptureViewController::previewRectDidChange(const base::Rect& rect) {
    if (videoPreviewRect_ == rect) return;
    setVideoPreviewRect(rect);
    clampPOIs();
    placeEffectPicker();
}

void ZOVCaptureViewController::updatePreviewLayout() {
    if (!preview_) return;
    ZOVCapturePreview::Layout layout;
    layout.scale = ui::Screen::main().scale();
    layout.viewSize = glkView_->bounds().size;
    layout.topPanelMaxY = topPanel_->frame().maxY();
    layout.functionViewMinY = functionView_->frame().minY();
    layout.bottomPanelMinY = bottomPanel_->frame().minY();
    layout.bottomPanelMaxY = bottomPanel_->frame().maxY();
    layout.shutterButtonHeight = shutterButton_->frame().height();
    preview_->setLayout(layout);
}

void ZOVCaptureViewController::setFocusPeakingEnabled(bool enabled) {
    focusPeakingEnabled_ = enabled;
    imageFilteringParametersDidChange();
}

ZOVCaptureFilterSettings ZOVCaptureViewController::currentFilterSettings() const {
    ZOVCaptureFilterSettings settings;
    settings.currentCropMode = currentCropMode();
    settings.defaultCropModeForCurrentCamera = defaultCropModeForCurrentCamera();
    // The live adjustments as they are now (the preview's frames and the stills both take this copy).
    liveAdjustments_->copyInto(settings);
    settings.effectFilterId = effectFilterId_;
    settings.effectPickerOpen = effectPickerOpen();
    settings.deviceOrientation = captureManager_ ? captureManager_->deviceOrientation() : 1;
    // Photos: the viewfinder shows the field at the shape of the stills the camera takes.
    if (captureManager_ && captureManager_->cameraMode() == 0)
        if (auto device = captureManager_->currentDevice())
            if (auto format = device->activeFormat();
                format && format->highResolutionStillImageDimensions.width > 0 &&
                format->highResolutionStillImageDimensions.height > 0)
                settings.liveFieldAspect = double(format->highResolutionStillImageDimensions.width) /
                                           format->highResolutionStillImageDimensions.height;
    return settings;
}

// The sensor's frames are landscape: upright on a portrait surface they turn a quarter clockwise;
// the front camera's picture is mirrored like a looking glass.
base::AffineTransform ZOVCaptureViewController::devicePreviewTransform() const {
    const base::Size size = glkView_ ? glkView_->bounds().size : base::Size();
    base::AffineTransform transform;
    if (size.height > size.width) transform = base::AffineTransform::rotation(-std::numbers::pi / 2);
    // Mirrored across the picture as it stands on screen: left and right change places, top and
    // bottom stay as the photo has them.
    if (sessionCameraPosition() == std::int64_t(capture::Position::Front))
        transform = transform.concatenating(base::AffineTransform::scale(-1, 1));
    return transform;
}

// Photos and movies are taken the way the viewfinder shows the picture while the device reports no
// orientation of its own: turned upright on a portrait surface, as delivered on a landscape one.
void ZOVCaptureViewController::updateInterfaceOrientation() {
    if (!captureManager_ || !glkView_) return;
    const base::Size size = glkView_->bounds().size;
    if (size.width <= 0 || size.height <= 0) return;
    captureManager_->setInterfaceOrientation(size.height > size.width
                                                 ? int(capture::VideoOrientation::Portrait)
                                                 : int(capture::VideoOrientation::LandscapeRight));
}

void ZOVCaptureViewController::imageFilteringParametersDidChange() {
    // The adjustments' mode buttons mark the sliders off their defaults (once the change is made).
    if (adjustmentsPanel_) {
        std::weak_ptr<ZOVCaptureAdjustmentsPanel> weakPanel = adjustmentsPanel_;
        base::Queue::main().async([weakPanel] {
            if (auto panel = weakPanel.lock()) panel->updateIndicators();
        });
    }
    updateInterfaceOrientation();
    if (!preview_) return;
    ZOVCapturePreview::Drawing drawing;
    drawing.filter = currentFilterSettings();
    if (preExposureWarning_) drawing.filter.developInputs["inputPreExposureWarning"] = 1;
    drawing.previewTransform = devicePreviewTransform();
    drawing.frontFlashActive = frontFlashActive_;
    drawing.frontTorchActive = frontTorchActive();
    drawing.focusPeaking = focusPeakingEnabled_;
    drawing.settingsApplied = settingsModel_.didApplyDefaultSettings();
    preview_->setDrawing(drawing);
}
