// The camera screen's state displays (shutter image, flash choices, bracketing and lens buttons, the
// output format label, the last-capture thumbnail, the focus and exposure markers), the turning of
// the controls with the device, the short messages over the preview, the processing indicator and the
// torch's blinks during a self-timer countdown.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "camera/ui/ZOVIndicatorButton.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"
#include "platform/base/Localized.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {

constexpr double kCaptureStatePi = std::numbers::pi;

// How far a marker keeps from the edges of the preview and of the bars.
constexpr double kCaptureStateMarkerInset = 34;

// A countdown's torch blinks: one every 0.1 s, each 10 ms long.
constexpr double kCaptureStateTorchBlinkInterval = 0.1;
// Shorter than the interval, so a blink has ended (10 ms) well before the next one starts (100
// ms).
constexpr double kCaptureStateTorchBlinkLength = 0.01;

}  // namespace

// Until the function strip exists there is no current function, and callers get kNoCameraFunction
// instead of a tag.
std::uint32_t ZOVCaptureViewController::currentCameraFunction() const {
    return functionView_ ? functionView_->currentFunction() : ZOVCameraSettings::kNoCameraFunction;
}

// MARK: Shutter

void ZOVCaptureViewController::updateShutterButton() {
    const std::uint32_t function = currentCameraFunction();
    // The stabilization and video functions change their image with the state of the capture;
    // other functions take a fixed image from the function strip.
    if (function == ZOVCameraFunctionStabilization) {
        shutterButton_->setImage(stabilizedCapturePending_ ? stabilizationShutterActiveImage_
                                                           : stabilizationShutterImage_);
    } else if (function == ZOVCameraFunctionVideo) {
        // Status 1 and status 2 both count as recording here, so the stop image is up in either;
        // any other status shows the record image.
        const bool recording = videoCaptureStatus_ == 1 || videoCaptureStatus_ == 2;
        shutterButton_->setImage(ui::Image::named(recording ? "StopRecordingButton" : "Record"));
    } else if (auto image = functionView_->imageForFunctionTag(function)) {
        // A function without an image of its own leaves the button with the image it had.
        shutterButton_->setImage(*image);
    }
}

// The shutter image depends on this flag, so the flag is set through here and the image is chosen
// again at once. setVideoCaptureStatus does the same for the video status.
void ZOVCaptureViewController::setStabilizedCapturePending(bool pending) {
    stabilizedCapturePending_ = pending;
    updateShutterButton();
}

void ZOVCaptureViewController::setVideoCaptureStatus(std::uint64_t status) {
    videoCaptureStatus_ = status;
    updateShutterButton();
}

// MARK: Buttons

void ZOVCaptureViewController::updateButtons() {
    updateFlashModeButton();
    updateFocusModeButton();
    updateBracketingButtons();
}

// Decided on the camera and mode the user chose (the session may still be turning to them), so that
// quick changes pass through the same choices as slow ones. A mode switched off here leaves the control
// at Off: the flash the shots are taken with follows the control, one state with what it shows.
void ZOVCaptureViewController::updateFlashModeButton() {
    if (!captureManager_) return;
    const bool front = cameraPosition() == std::int64_t(capture::Position::Front);
    std::shared_ptr<capture::Device> chosen = captureManager_->currentDevice();
    // While the session is still on the other side, its current device says nothing about the
    // camera chosen. The device is then looked up by position and type, and by the wide-angle type
    // if that position has no camera of the chosen type.
    if (sessionCameraPosition() != cameraPosition()) {
        const auto at = capture::Position(cameraPosition());
        chosen = captureManager_->cameraDeviceAtPosition(at, cameraType_);
        if (!chosen) chosen = captureManager_->cameraDeviceAtPosition(at, capture::kDeviceTypeBuiltInWideAngleCamera);
    }
    // The front camera counts as able to flash and to light even where its device has neither, so
    // both groups of modes stay on offer there.
    bool flashPossible = (chosen && chosen->hasFlash()) || front;
    // Mode 1 takes away the flash but not the torch. With a back camera that has both, the control
    // then stays visible and offers Torch, while On, Auto, TorchAndFlash and FlashBracketing are
    // switched off.
    if (cameraMode() == 1) flashPossible = false;
    const bool torchPossible = (chosen && chosen->hasTorch()) || front;
    flashModeControl_->setHidden(!flashPossible && !torchPossible);
    flashModeControl_->setMode(ZOVFlashModeOn, flashPossible);
    flashModeControl_->setMode(ZOVFlashModeAuto, flashPossible);
    flashModeControl_->setMode(ZOVFlashModeTorch, torchPossible);
    flashModeControl_->setMode(ZOVFlashModeTorchAndFlash, flashPossible && torchPossible);
    flashModeControl_->setMode(ZOVFlashModeFlashBracketing,
                               flashPossible && cameraMode() == 0);
    // Whether an automatic flash would fire is read from the device the session runs now, not from
    // the chosen one, since it depends on the live scene. A front camera without a flash uses the
    // poor-light warning in its place.
    auto device = captureManager_->currentDevice();
    bool autoFlash = false;
    if (device && device->hasFlash())
        autoFlash = captureManager_->isFlashScene();
    else if (front)
        autoFlash = poorLightWarningActive_;
    flashModeControl_->setAutoFlashActive(autoFlash);
    // Switching modes off above may have moved the control's value, so it is compared with
    // flashMode_ last, after every setMode call. When the two agree nothing is set again.
    if (flashModeControl_->value() != flashMode_) setFlashMode(flashModeControl_->value());
}

// The warning feeds the automatic flash state of a front camera without a flash, so the flash
// control is brought up to date with it.
void ZOVCaptureViewController::setPoorLightWarningActive(bool active) {
    poorLightWarningActive_ = active;
    updateFlashModeButton();
}

void ZOVCaptureViewController::updateFocusModeButton() {
    // Without a capture manager focusing counts as unsupported: the toggle is disabled and an open
    // focus panel is closed.
    const bool focusing = captureManager_ && captureManager_->focusSupported();
    focusPanelToggleButton_->setEnabled(focusing);
    // A camera without focus has no focus panel: none stays open to be driven by a pan.
    if (!focusing && manualPanels_) manualPanels_->setFocusPanelVisible(false);
}

void ZOVCaptureViewController::updateBracketingButtons() {
    // Before there is a capture manager the screen is treated as being in photo mode, so the
    // buttons are not hidden too early.
    const bool photo = !captureManager_ || cameraMode() == 0;
    hdrButton_->setHidden(!photo);
    bracketingButtonMenu_->setHidden(!photo);
    // Hiding the buttons would leave a chosen bracketing mode active with no way to see or change
    // it, so it is reset to 0. Returning to photo mode shows the buttons again but does not bring
    // the earlier choice back.
    if (!photo) setExposureBracketingMode(0);
}

void ZOVCaptureViewController::updateCameraTypeButton() {
    std::string title;
    // A type other than these three leaves the title empty.
    if (cameraType_ == capture::kDeviceTypeBuiltInWideAngleCamera)
        title = base::localized("Wide");
    else if (cameraType_ == capture::kDeviceTypeBuiltInTelephotoCamera)
        title = base::localized("Tele");
    else if (cameraType_ == capture::kDeviceTypeBuiltInDualCamera)
        title = base::localized("Dual");
    cameraTypeButton_->setTitle(title);
    // The button switches between camera types, so it is hidden when the chosen position offers
    // fewer than two, and also while there is no capture manager.
    const std::size_t types =
        captureManager_
            ? captureManager_->availableDeviceTypesAtPosition(capture::Position(cameraPosition())).size()
            : 0;
    cameraTypeButton_->setHidden(types < 2);
}

// MARK: Output format

bool ZOVCaptureViewController::isRawCaptureSupported() const {
    return captureManager_ && captureManager_->isRawCaptureAvailable();
}

// Without a capture manager the request is dropped; it is not kept here to be applied later.
void ZOVCaptureViewController::setEnableRawCapture(bool enabled) {
    if (captureManager_) captureManager_->setEnableRawCapture(enabled);
}

// Gathers the camera's ability, the flash and bracketing modes and the saved preferences into one
// plain value. isRawModeActive and shouldSaveProcessedImage both judge such a value, built afresh
// on each call, so they work from the same inputs and need no update when a setting changes.
ZOVCaptureValueMaps::ZOVCaptureState ZOVCaptureViewController::captureState() const {
    ZOVCaptureValueMaps::ZOVCaptureState state;
    state.photoOutputOffersRaw = isRawCaptureSupported();
    state.flashMode = std::int64_t(flashMode_);
    state.exposureBracketingMode = exposureBracketingMode_;
    state.saveBracketedExposures = settingsModel_.preferences().saveBracketedExposures;
    state.rawMode = settingsModel_.preferences().rawMode;
    return state;
}

bool ZOVCaptureViewController::isRawModeActive() const {
    return ZOVCaptureValueMaps::isRawModeActive(captureState());
}

bool ZOVCaptureViewController::shouldSaveProcessedImage() const {
    return ZOVCaptureValueMaps::shouldSaveProcessedImage(captureState());
}

// Builds the label from up to two parts: RAW, then the processed format. With raw active, rawMode
// 2, format 1 and quality 0.8 the text is "RAW+", a line break and "HEIC↑", over two lines. With
// raw inactive, format 0 and quality 0.5 it is "JPG" on one line.
void ZOVCaptureViewController::updateOutputModeLabel() {
    if (!outputModeLabel_) return;
    // Video has its own fixed label, so the photo preferences are not looked at.
    if (currentCameraFunction() == ZOVCameraFunctionVideo) {
        setOutputModeText(base::localized("MOV"), 1);
        return;
    }
    const ZOVCameraPreferences& preferences = settingsModel_.preferences();
    const bool raw = isRawModeActive();
    std::string text = raw ? base::localized("RAW") : "";
    int lines = 1;
    // The processed format is named when such an image is saved, and also during flash bracketing
    // and in exposure bracketing mode 5, whatever the save preference says.
    if (flashBracketingActive() || shouldSaveProcessedImage() || exposureBracketingMode_ == 5) {
        if (raw) {
            text += preferences.rawMode == 2 ? "+\n" : ",\n";
            lines = 2;
        }
        static const char* const formats[] = {"JPG", "HEIC", "PNG", "TIFF"};
        // The check keeps a stored format number beyond the table from reading past its end; such
        // a format adds no name.
        if (preferences.imageOutputFormat < 4)
            text += base::localized(formats[preferences.imageOutputFormat]);
        // The quality arrow belongs to the first two formats, JPG and HEIC. A quality of exactly
        // 0.5 is the middle and gets no arrow.
        if (preferences.imageOutputFormat <= 1) {
            if (preferences.imageCompressionQuality < 0.5)
                text += "↓";
            else if (preferences.imageCompressionQuality > 0.5)
                text += "↑";
        }
    }
    setOutputModeText(text, lines);
}

// The format is read whole: the label's type shrinks until its longest line fits the label.
void ZOVCaptureViewController::setOutputModeText(const std::string& text, int lines) {
    // Before its first layout the label has no width, and fitting against zero would shrink the
    // text for nothing, so the constant width stands in.
    const double width = outputModeLabel_->bounds().width() > 0 ? outputModeLabel_->bounds().width()
                                                                 : kOutputModeLabelWidth;
    ui::Font font = ui::Font::systemFont(lines > 1 ? 13 : ui::Font::systemFontSize());
    std::size_t start = 0;
    // The font is carried from line to line, so a later line can shrink it further but not enlarge
    // it. For "RAW+\nHEIC" (9 characters) the first pass measures characters 0 to 3, the second 5
    // to 8, and start then becomes 10 and ends the loop. An empty text makes one pass with an
    // empty line.
    while (start <= text.size()) {
        // The last line has no line break after it: find returns npos, and min turns that into the
        // end of the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        font = font.shrunkToFit(text.substr(start, end - start), width, 8);
        start = end + 1;
    }
    outputModeLabel_->setFont(font);
    outputModeLabel_->setText(text);
    outputModeLabel_->setNumberOfLines(lines);
}

// MARK: Thumbnail

void ZOVCaptureViewController::updateAlbumPosterImage(const ui::Image& thumbnail, bool animated) {
    lastCapturedImageView_->setImage(thumbnail);
    // The close mark shows only while there is no thumbnail to tap.
    closeButton_->setImage(thumbnail.isNull() ? ui::Image::named("Close-12") : ui::Image());
    if (!animated) return;
    // It grows into place turned as the other controls are.
    auto view = lastCapturedImageView_;
    // The view is one of the rotated controls, so the animation must end on the same turn that
    // rotateViewsToCurrentDeviceOrientation gives it. Ending on the identity would leave the
    // thumbnail upright while the device is held sideways.
    const base::AffineTransform turn = rotationTransformForCurrentOrientation();
    view->setTransform(base::AffineTransform::scale(0.01, 0.01).concatenating(turn));
    view->setAlpha(0);
    ui::View::animate(0.25, [view, turn] {
        view->setAlpha(1);
        view->setTransform(turn);
    });
}

// MARK: Markers

void ZOVCaptureViewController::updateFocusExposurePOIOverlays() {
    auto device = captureManager_ ? captureManager_->currentDevice() : nullptr;
    const bool adjusting = device && device->isAdjustingFocus();
    const bool focusSupported = captureManager_ && captureManager_->focusSupported();
    const std::uint64_t mode = poiMode();
    // The markers of the mode glow while the camera focuses, fading in and out.
    auto glow = [this, adjusting] {
        if (poiViews_) poiViews_->setFocusingGlow(adjusting);
    };
    poiCenterView_->setHidden(mode != 0);
    auto unified = poiUnifiedView_, plus = poiUnifiedPlusView_, focus = poiFocusView_,
         exposure = poiExposureView_;
    // This fade also runs without a device, so markers of a mode that was left disappear even when
    // there is no point to place them at.
    ui::View::animate(0.25, [=] {
        unified->setAlpha(mode == 1 ? 1 : 0);
        plus->setAlpha(mode == 1 && focusSupported ? 1 : 0);
        focus->setAlpha(mode == 2 ? 1 : 0);
        exposure->setAlpha(mode == 2 ? 1 : 0);
    });
    if (!device) return;
    const base::Point focusPoint = pointForCaptureDevicePointOfInterest(device->focusPointOfInterest());
    if (mode == 0) {
        auto centre = poiCenterView_;
        // The centre marker is already up, so this call plans its end: after 0.3 s it fades out,
        // unless the camera is focusing again by then. In that case it stays, and a later call has
        // to plan the fade anew.
        if (centre->superview() && centre->alpha() == 1) {
            std::weak_ptr<ZOVCaptureViewController> weak =
                std::static_pointer_cast<ZOVCaptureViewController>(self());
            // The block holds the screen weakly, so a pending fade does not keep a closed screen
            // alive.
            base::Queue::main().after(0.3, [weak] {
                auto strong = weak.lock();
                if (!strong || !strong->captureManager_) return;
                auto current = strong->captureManager_->currentDevice();
                if (current && current->isAdjustingFocus()) return;
                auto marker = strong->poiCenterView_;
                ui::View::animate(0.3, [marker] { marker->setAlpha(0); });
            });
        } else if (adjusting && videoCaptureStatus_ != 2 && !(focusPoint == base::Point{0, 0})) {
            centre->setAlpha(1);
            centre->setCenter(focusPoint);
            // It starts at one and a half times its size and shrinks onto the point.
            centre->setTransform(base::AffineTransform::scale(1.5, 1.5));
            ui::View::animate(0.3, [centre] { centre->setTransform({}); });
        }
        glow();
    } else if (mode == 1) {
        // The unified marker follows the device's point while the camera focuses; otherwise it
        // stays where it was last put.
        if (adjusting) {
            unified->setAlpha(1);
            unified->setCenter(focusPoint);
            plus->setAlpha(1);
            // The plus sits 7 points in from the marker's top right corner, so it must be placed
            // after the marker has moved. A marker frame from x 100 to 180 with its top at 200
            // puts the plus at (173, 207).
            plus->setCenter({unified->frame().maxX() - 7, unified->frame().minY() + 7});
        }
        glow();
    } else if (mode == 2) {
        // Here both markers follow the device on every call, focusing or not, and each reads its
        // own point of interest.
        focus->setAlpha(1);
        focus->setCenter(focusPoint);
        exposure->setAlpha(1);
        exposure->setCenter(pointForCaptureDevicePointOfInterest(device->exposurePointOfInterest()));
        glow();
    }
}

// Brings the exposure, focus and unified markers back inside the visible part of the preview. The
// limits are read after the 0.1 s delay, so a change of layout made right after the call is taken
// into account.
void ZOVCaptureViewController::clampPOIs() {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().after(0.1, [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        const base::Rect r = strong->videoPreviewRect_;
        // Marker centres are compared directly with the preview rectangle and the frames of the
        // bars, so all of them have to be in the same coordinates.
        const double topLimit = strong->topPanel_->frame().maxY() + kCaptureStateMarkerInset;
        const double bottomLimit = strong->bottomPanel_->frame().minY() - kCaptureStateMarkerInset;
        ui::View::animate(0.3, [strong, r, topLimit, bottomLimit] {
            for (const auto& marker :
                 {strong->poiExposureView_, strong->poiFocusView_, strong->poiUnifiedView_}) {
                const base::Point centre = marker->center();
                // The preview's edges are applied first and the bars after them, so a bar lying
                // over the preview has the last word. With the preview starting at (0, 0) and a
                // top bar ending at 60, a marker at (10, 50) moves to (34, 94): y passes the
                // preview's limit of 34 but not the bar's of 94.
                double x = std::max(centre.x, r.minX() + kCaptureStateMarkerInset);
                x = std::min(x, r.maxX() - kCaptureStateMarkerInset);
                double y = std::max(centre.y, r.minY() + kCaptureStateMarkerInset);
                y = std::min(y, r.maxY() - kCaptureStateMarkerInset);
                y = std::max(y, topLimit);
                y = std::min(y, bottomLimit);
                if (x != centre.x || y != centre.y) marker->setCenter({x, y});
            }
        });
    });
}

// MARK: Rotation

double ZOVCaptureViewController::controlRotationForDeviceOrientation(std::int64_t orientation) {
    switch (orientation) {
        case 2:
            return kCaptureStatePi;
        case 3:
            return kCaptureStatePi / 2;
        case 4:
            return -kCaptureStatePi / 2;
        default:
            return 0;
    }
}

// The zoom slider stands a quarter turn from its own axis in every orientation; only the direction
// changes, positive for 2 and 3 and negative for the rest.
double ZOVCaptureViewController::zoomSliderRotationForDeviceOrientation(std::int64_t orientation) {
    return orientation == 2 || orientation == 3 ? kCaptureStatePi / 2 : -kCaptureStatePi / 2;
}

// Sliders are not turned sideways with the buttons. They are turned end for end in orientations 2
// and 4 and left alone in the others.
double ZOVCaptureViewController::sliderFlipForDeviceOrientation(std::int64_t orientation) {
    return orientation == 2 || orientation == 4 ? kCaptureStatePi : 0;
}

// Collects the views that take the same turn as the device. The list is put together on each call
// because the function buttons, rotatedViews and the overlays can change between turns.
std::vector<std::shared_ptr<ui::View>> ZOVCaptureViewController::rotatedControls() const {
    std::vector<std::shared_ptr<ui::View>> views{optionsButton_,
                                                 toggleCameraButton_,
                                                 shutterButton_,
                                                 lastCapturedImageView_,
                                                 closeButton_,
                                                 hdrButton_,
                                                 exposurePanelToggleButton_,
                                                 whiteBalancePanelToggleButton_,
                                                 showAdjustmentsButton_,
                                                 bracketingButtonMenu_,
                                                 focusPanelToggleButton_,
                                                 cropModeButton_,
                                                 recordingTimeLabel_,
                                                 effectsButton_,
                                                 poiExposureView_,
                                                 poiFocusView_,
                                                 hudParentView_,
                                                 outputModeLabel_,
                                                 cameraTypeButton_};
    for (const auto& button : functionView_->buttons()) views.push_back(button);
    views.insert(views.end(), rotatedViews.begin(), rotatedViews.end());
    // The overlays that come and go: the self-timer's and the white-balance preset chooser.
    if (selfTimerViewController_ && selfTimerViewController_->isViewLoaded())
        views.push_back(selfTimerViewController_->view());
    // (Presented by this screen or by the navigation controller it is in.)
    for (const ui::ViewController* presenter :
         {static_cast<const ui::ViewController*>(this),
          static_cast<const ui::ViewController*>(navigationController())})
        if (presenter)
            if (auto chooser = std::dynamic_pointer_cast<ZOVWhiteBalancePresetViewController>(
                    presenter->presentedViewController()))
                views.push_back(chooser->view());
    // Optional controls may not exist; dropping the null entries here spares the caller a check
    // before each transform.
    std::erase(views, nullptr);
    return views;
}

void ZOVCaptureViewController::rotateViewsToCurrentDeviceOrientation() {
    if (isPadIdiom() || !captureManager_) return;
    const std::int64_t orientation = captureManager_->deviceOrientation();
    // Only orientations 1 to 4 have an angle. For any other value the controls keep their last
    // turn instead of snapping back to upright.
    if (orientation < 1 || orientation > 4) return;
    flashModeControl_->setDeviceOrientaiton(orientation);
    if (effectPicker_ && effectPickerRoad_.setDeviceOrientation)
        effectPickerRoad_.setDeviceOrientation(orientation, true);
    // The list is taken now, before the delay below, so an overlay that appears in between is not
    // part of this turn.
    const auto controls = rotatedControls();
    // The sliders stay horizontal (turned over upside down); the end images of the manual sliders
    // stand upright as the buttons do.
    std::vector<std::shared_ptr<ui::View>> sliders = rotatedSliders;
    std::vector<std::shared_ptr<ZOVSlider>> manualSliders;
    // These sliders are kept apart from rotatedSliders because their end images need a turn of
    // their own.
    for (const auto& slider : {exposureSlider, shutterSpeedSlider, focusSlider, whiteBalanceSlider})
        if (slider) manualSliders.push_back(slider);
    auto zoom = zoomSlider_;
    const double a = controlRotationForDeviceOrientation(orientation);
    const double z = zoomSliderRotationForDeviceOrientation(orientation);
    const double f = sliderFlipForDeviceOrientation(orientation);
    // The views and angles are captured by value, so the block needs nothing from the screen when
    // it runs.
    base::Queue::main().after(0.01, [controls, sliders, manualSliders, zoom, a, z, f] {
        ui::View::animate(0.25, [&] {
            for (const auto& view : controls) view->setTransform(base::AffineTransform::rotation(a));
            for (const auto& slider : sliders)
                if (slider) slider->setTransform(base::AffineTransform::rotation(f));
            for (const auto& slider : manualSliders) {
                slider->setTransform(base::AffineTransform::rotation(f));
                // The images turn with their slider, so its flip is taken out again to leave them
                // at the buttons' angle. In orientation 2 both angles are a half turn and the
                // images get no turn of their own; in orientation 4 they get a minus quarter turn
                // less a half turn, which with the flip comes to the minus quarter turn of the
                // buttons.
                slider->setMinMaxValueImageTransform(base::AffineTransform::rotation(a).rotatedBy(-f));
            }
            zoom->setTransform(base::AffineTransform::rotation(z));
        });
    });
}

// MARK: Messages and processing

void ZOVCaptureViewController::showHUDMessage(const std::string& message, bool atTop) {
    std::shared_ptr<ui::ProgressHUD> hud = hud_;
    // The earlier HUD is reused when it is still attached, showing and fully opaque. One that is
    // fading out or gone gives way to a new one, so a message is not put on a view about to be
    // removed.
    if (!hud || !hud->superview() || !hud->isShowing() || hud->alpha() != 1)
        hud = ui::ProgressHUD::showHUDAddedTo(hudParentView_, true);
    hud_ = hud;
    hud->setMode(ui::ProgressHUDMode::Text);
    hud->setUserInteractionEnabled(false);
    hud->setPassesTouchesThrough(true);
    hud->setLabelText(message);
    // A message longer than a narrow window is wide goes on over more lines, never cut off.
    hud->label()->setNumberOfLines(0);
    hud->setBezelColor(ui::Color::white(0.25));
    hud->setContentColor(ui::Color::white());
    hud->setRemoveFromSuperViewOnHide(true);
    const double m = view()->bounds().height() / 2;
    double offset;
    if (atTop) {
        // The HUD is placed by its distance from the middle, so a position from the top has half
        // the height taken off. In a view 800 high, 132 becomes -268; shutter speed priority uses
        // 176 and sits 44 lower.
        offset = (shutterSpeedPriorityModeActive_ ? 176 : 132) - m;
    } else {
        // The whole bezel above the controls over the bottom bar (the panel toggles and the function
        // strip, the adjustments strip while it shows), and under the top bar where there is room.
        double controlsTop =
            std::min(panelToggleButtonsContainerView_->frame().minY(), functionView_->frame().minY());
        if (adjustmentsPanel_ && adjustmentsPanel_->adjustmentsPanelVisible()) {
            const auto& strip = adjustmentsPanel_->adjustmentsPanelView();
            // The strip's bounds are converted into the screen's view before they are compared
            // with the other controls, as the strip may lie in a different parent.
            controlsTop = std::min(controlsTop, strip->convertRectToView(strip->bounds(), view().get()).minY());
        }
        // The bezel's height depends on the message just set, so the HUD is laid out first, with
        // no offset left from an earlier message, and measured afterwards.
        hud->setOffset({});
        hud->layoutIfNeeded();
        const double half = hud->bezelRect().height() / 2;
        // The bezel ends 8 above the controls, but its top does not go over the top bar. With the
        // bar ending at 60, a bezel 50 high and controls at 600, the centre is max(85, 567) = 567.
        // With controls at 100 it is max(85, 67) = 85, and staying clear of the bar wins.
        const double centre = std::max(topPanel_->frame().maxY() + half, controlsTop - 8 - half);
        offset = hud->convertPointFromView({0, centre}, view().get()).y - hud->bounds().midY();
    }
    hud->setOffset({0, offset});
    hud->show(true);
    // With a reused HUD the hide planned for the earlier message would cut this one short, so it
    // is cancelled and a full second starts again.
    if (hudHide_) hudHide_->cancel();
    std::weak_ptr<ui::ProgressHUD> weakHUD = hud;
    hudHide_ = base::Queue::main().after(1.0, [weakHUD] {
        if (auto shown = weakHUD.lock()) shown->hide(true);
    });
}

void ZOVCaptureViewController::showProcessingActivityView(bool show) {
    // Held weakly here: the bottom panel owns the indicator. Once it has been removed the lock
    // gives null, and the next show builds a new one.
    auto indicator = activityView_.lock();
    if (show) {
        if (!indicator) {
            indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
            // It takes the thumbnail's frame, so it spins over the place where the finished
            // picture will appear.
            indicator->setFrame(lastCapturedImageView_->frame());
            bottomPanel_->addSubview(indicator);
            indicator->setAlpha(0);
            indicator->startAnimating();
            activityView_ = indicator;
        }
        ui::View::animate(0.3, [indicator] { indicator->setAlpha(1); });
        return;
    }
    if (!indicator) return;
    ui::View::animate(
        0.3, [indicator] { indicator->setAlpha(0); },
        [indicator](bool) { indicator->removeFromSuperview(); });
}

// MARK: Self-timer

void ZOVCaptureViewController::blinkTorchForCountdown(const ZOVSelfTimerViewController& timer) {
    // A countdown that began below 2 gets no blinks, however many steps are left.
    if (timer.startingCountdownTime() < 2 || !captureManager_ || !captureManager_->torchAvailable()) return;
    const std::uint64_t left = timer.currentCountdownTime();
    // The blinks grow denser towards the end: one with 6 or more left, two from 5 to 2, and six at
    // 1, which start at 0, 0.1 and so on to 0.5 s.
    const int blinks = left == 1 ? 6 : left < 6 ? 2 : 1;
    // A torch that is on (torch modes) blinks off; an off one blinks on.
    const bool lit = flashMode_ == 3 || flashMode_ == 4;
    for (int blink = 0; blink < blinks; ++blink)
        afterOnMain(kCaptureStateTorchBlinkInterval * blink, [lit](ZOVCaptureViewController& screen) {
            if (!screen.captureManager_) return;
            screen.captureManager_->setTorchMode(lit ? capture::TorchMode::Off : capture::TorchMode::On);
            // The way back is planned from inside the blink, so it follows the switch by 10 ms
            // even if the blink itself started late. A torch that was lit goes back through
            // applyTorchLevel, since a plain On would not carry its level.
            screen.afterOnMain(kCaptureStateTorchBlinkLength, [lit](ZOVCaptureViewController& back) {
                if (!back.captureManager_) return;
                if (lit)
                    back.applyTorchLevel();
                else
                    back.captureManager_->setTorchMode(capture::TorchMode::Off);
            });
        });
}

// MARK: Settings target

void ZOVCaptureViewController::setCurrentFunction(std::uint32_t function) {
    functionView_->setCurrentFunction(function);
}

base::Value ZOVCaptureViewController::developContrast() const {
    return base::Value(float(liveAdjustments_->values().contrast));
}
base::Value ZOVCaptureViewController::developVibrance() const {
    return base::Value(float(liveAdjustments_->values().vibrance));
}
void ZOVCaptureViewController::setDevelopContrast(const base::Value& contrast) {
    // The new value is stored before the change is announced, so anything that reads the
    // adjustments during the announcement gets it. The vibrance and vignette setters keep the same
    // order.
    liveAdjustments_->setDevelopContrast(contrast.toDouble());
    imageFilteringParametersDidChange();
}
void ZOVCaptureViewController::setDevelopVibrance(const base::Value& vibrance) {
    liveAdjustments_->setDevelopVibrance(vibrance.toDouble());
    imageFilteringParametersDidChange();
}

double ZOVCaptureViewController::vignetteIntensity() const {
    return liveAdjustments_->values().vignette;
}

void ZOVCaptureViewController::setVignetteIntensity(float intensity) {
    liveAdjustments_->setVignetteIntensity(intensity);
    imageFilteringParametersDidChange();
}

void ZOVCaptureViewController::setAdjustmentSliderValue(std::uint64_t adjustmentMode, float value) {
    // Without the adjustments panel the value is dropped, not kept for a panel made later.
    if (adjustmentsPanel_) adjustmentsPanel_->setAdjustmentSliderValue(adjustmentMode, value, true);
}

void ZOVCaptureViewController::setUiSoundsEnabled(bool enabled) {
    if (functionView_) functionView_->setSoundEnabled(enabled);
}
