// The camera screen's control setters: each stores its value, drives the capture back end, refreshes
// the controls that show it and switches off what it excludes (flash, exposure bracketing and
// shutter-speed priority exclude one another).
#include <algorithm>
#include <cmath>

#include "app/core/GAManager.h"
#include "camera/core/ZOVCameraWhiteBalancePreset.h"
#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/PresentationTurn.h"

namespace {

// The bias of each exposure bracketing mode (mode 5 is HDR at +-2 EV).
constexpr float kCaptureSettersBracketBias[] = {0, 0.5f, 1.0f, 2.0f, 3.0f, 2.0f};
// Indexed by the bracketing mode, as the bias table above is, so the two must stay in step with
// one entry for each mode from 0 to 5. Larger modes are turned away before the lookup. The text is
// the key given to the localization, and the result is the button's title in its selected state.
const char* const kCaptureSettersBracketTitles[] = {"", "[±½ eV]", "[±1 eV]", "[±2 eV]", "[±3 eV]", "HDR"};

// What the back end receives for each flash mode: flash, then torch.
struct CaptureSettersDeviceFlash {
    capture::FlashMode flash;
    capture::TorchMode torch;
};
// The index is flashMode_, so the order of the rows matters. Mode 3 sends flash Off with torch On,
// mode 4 sends both On, and mode 5 sends the same pair as mode 1. Modes 3 and 4 are the two torch
// rows that frontTorchActive tests for; a reordering here has to be followed there.
constexpr CaptureSettersDeviceFlash kCaptureSettersDeviceFlash[] = {
    {capture::FlashMode::Off, capture::TorchMode::Off},  {capture::FlashMode::On, capture::TorchMode::Off},
    {capture::FlashMode::Auto, capture::TorchMode::Off}, {capture::FlashMode::Off, capture::TorchMode::On},
    {capture::FlashMode::On, capture::TorchMode::On},    {capture::FlashMode::On, capture::TorchMode::Off},
};

}  // namespace

void ZOVCaptureViewController::trackCameraEvent(const std::string& label) const {
    GAManager::trackEvent(GAManagerText::kCategoryUI, GAManagerText::kActionCamera, label);
}

// MARK: Focus

void ZOVCaptureViewController::setFocusMode(std::uint64_t mode) {
    if (manualControls_) manualControls_->setFocusMode(mode);
}

float ZOVCaptureViewController::lensPosition() const {
    return manualControls_ ? manualControls_->lensPosition() : 0;
}

void ZOVCaptureViewController::setLensPosition(float position) {
    if (!manualControls_) return;
    // The controls get the position as it came; only the slider's copy is clamped to 0...1, so 1.2
    // would show as 1.0 while 1.2 goes on to the controls.
    manualControls_->setLensPosition(position);
    if (focusSlider) focusSlider->setValue(std::clamp(position, 0.0f, 1.0f), false);
}

// MARK: Exposure bracketing

void ZOVCaptureViewController::setExposureBracketingMode(std::uint64_t mode) {
    if (mode == exposureBracketingMode_ || mode > 5) return;
    // The controls tell the panels and come back to exposureBracketingModeDidChange.
    if (manualControls_)
        manualControls_->setExposureBracketingMode(mode);
    else
        exposureBracketingModeDidChange(mode);
}

// Does the real work of a mode change, whether the manual controls call back or the setter comes
// here directly. The repeated guard ends the round trip: once the mode is stored, a second call
// with the same value returns at once. It also keeps the mode inside the two tables indexed below.
void ZOVCaptureViewController::exposureBracketingModeDidChange(std::uint64_t mode) {
    if (mode == exposureBracketingMode_ || mode > 5) return;
    exposureBracketingMode_ = mode;
    // A bracket here is three frames, so a limit of two or fewer is not enough. On the front
    // camera the limit is read again with high-resolution capture switched off, and the mode goes
    // ahead if that raises it to three or more.
    if (mode != 0 && captureManager_ && captureManager_->photoOutput() &&
        captureManager_->maxBracketedCaptureCount() <= 2 &&
        cameraPosition() == std::int64_t(capture::Position::Front) &&
        captureManager_->photoOutput()->isHighResolutionCaptureEnabled()) {
        captureManager_->enableHighResolutionCapture(false);
        if (captureManager_->maxBracketedCaptureCount() <= 2) {
            // Zeroed before the controls are told, so that their call back with 0 finds the mode
            // already stored and stops at the guard instead of running the whole change again.
            exposureBracketingMode_ = 0;
            if (manualControls_) manualControls_->setExposureBracketingMode(0);
            auto alert = ui::AlertController::create(
                "", base::localized("Bracketed capture is not available"), ui::AlertControllerStyle::Alert);
            alert->addAction(
                ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel, nullptr));
            if (view()->window()) ui::presentViewControllerInTurn(self(), alert, true);
            // The bracket was refused, so the high-resolution capture given up for the second
            // reading is put back before leaving.
            captureManager_->enableHighResolutionCapture(true);
            return;
        }
    }
    // Undoes the switch-off that a front-camera bracket may have needed. It runs on each return to
    // mode 0, whichever camera is current.
    if (mode == 0 && captureManager_) captureManager_->enableHighResolutionCapture(true);

    hdrButton_->setTitle(base::localized(kCaptureSettersBracketTitles[mode]), ui::ControlState::Selected);
    updateOutputModeLabel();

    // Stays empty for mode 0 and is still handed to the manager below, so leaving bracketing goes
    // through the same call as entering it.
    std::optional<std::vector<capture::BracketedStillImageSettings>> brackets;
    if (mode != 0) {
        // Turning bracketing on calls the flash and shutter-speed setters with their off values,
        // and those call back into the bracketing setter only when they are being turned on. That
        // one-way rule keeps the mutual exclusion from looping.
        if (flashMode_ != 0) setFlashMode(0);
        setShutterSpeedPriorityModeActive(false);
        // No shot can be started from the button while the bracket is being prepared. The
        // completion below enables it again on success and on failure alike, and the early return
        // without a capture manager does so itself.
        shutterButton_->setEnabled(false);
        const float bias = kCaptureSettersBracketBias[mode];
        // Under, metered, over, in that order. Mode 2 has a bias of 1.0 and gives -1, 0 and +1 EV;
        // mode 5 has 2.0 and gives -2, 0 and +2, the same three frames as mode 3.
        brackets = std::vector{capture::BracketedStillImageSettings::autoExposure(-bias),
                               capture::BracketedStillImageSettings::autoExposure(0),
                               capture::BracketedStillImageSettings::autoExposure(bias)};
    }
    imageFilteringParametersDidChange();
    if (!captureManager_) {
        shutterButton_->setEnabled(true);
        return;
    }
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    // The completion moves to the main queue before it touches the button or the mode, and it
    // holds the screen weakly, so a preparation that ends after the screen has gone does nothing.
    captureManager_->setBracketSettings(brackets, [weak](bool prepared, std::optional<base::Error> error) {
        base::Queue::main().async([weak, prepared, error] {
            auto strong = weak.lock();
            if (!strong) return;
            if (!prepared) {
                base::log("Error " + (error ? error->localizedDescription : std::string()));
                strong->exposureBracketingMode_ = 0;
                if (strong->manualControls_) strong->manualControls_->setExposureBracketingMode(0);
            }
            strong->shutterButton_->setEnabled(true);
        });
    });
}

// Switching on drives flash and bracketing to 0, and neither of them calls back here for a mode of
// 0, so the exclusion ends after one step. The flag is stored first, so a repeated call with the
// same value returns at the guard.
void ZOVCaptureViewController::setShutterSpeedPriorityModeActive(bool active) {
    if (active == shutterSpeedPriorityModeActive_) return;
    shutterSpeedPriorityModeActive_ = active;
    if (manualControls_) manualControls_->setShutterSpeedPriorityModeActive(active);
    // The shooting information marks the shutter speed as the user's: a white frame and the speed
    // black on white.
    if (shootingInfoView_) {
        shootingInfoView_->layer().setBorderColor(active ? ui::Color::white() : ui::Color::clear());
        shootingInfoView_->layer().setBorderWidth(active ? 1 : 0);
        shutterSpeedLabel_->setBackgroundColor(active ? ui::Color::white() : ui::Color::clear());
        shutterSpeedLabel_->setTextColor(active ? ui::Color::black() : ui::Color::white());
    }
    // The exposure panel grows to show the shutter-speed slider (and its toggle shows the speed).
    if (manualPanels_) manualPanels_->shutterSpeedPriorityModeChanged();
    if (active) {
        // The slider starts at the time the camera meters now; flash and bracketing cannot go with it.
        if (auto device = captureManager_ ? captureManager_->currentDevice() : nullptr)
            setShutterSpeedSliderForExposureDuration(device->exposureDuration());
        setFlashMode(0);
        setExposureBracketingMode(0);
    }
    updateShootingInfoLabel();
    updateShutterSpeedSliderRange();
}

void ZOVCaptureViewController::setShutterSpeedSliderForExposureDuration(capture::Time duration) {
    // An invalid duration leaves the slider where it stands. The controls are needed as well as
    // the slider because the mapping from time to slider position depends on their exposure
    // limits.
    if (!shutterSpeedSlider || !manualControls_ || !duration.isValid()) return;
    shutterSpeedSlider->setValue(ZOVCaptureValueMaps::shutterSpeedSliderValueForExposureDuration(
                                     duration.value(), duration.timescale(), manualControls_->exposureLimits()),
                                 true);
    // The exposure toggle shows the slider's time: the one the readout shows now.
    if (manualPanels_) manualPanels_->updateExposurePanelToggleButtonImage();
    updateShootingInfoLabel();
}

// The slider marks the times the format's ISO range can expose as the camera meters now.
void ZOVCaptureViewController::updateShutterSpeedSliderRange() {
    if (!shutterSpeedSlider || !manualControls_) return;
    auto device = captureManager_ ? captureManager_->currentDevice() : nullptr;
    const capture::Time duration = device ? device->exposureDuration() : capture::Time();
    // Time multiplied by sensitivity is what stays constant when one is traded for the other: 1/50
    // s at ISO 200 gives 4, and so does 1/100 s at ISO 400. With no valid duration, 0 goes to the
    // mapping instead and the device is not read.
    const double exposure = duration.isValid() ? duration.seconds() * device->ISO() : 0;
    const auto [from, to] = ZOVCaptureValueMaps::shutterSpeedSliderRange(exposure, manualControls_->exposureLimits());
    shutterSpeedSlider->setSelectedRange(from, to, true);
}

// The slider holds the value once it exists; the stored copy answers only while there is no
// slider.
float ZOVCaptureViewController::shutterSpeedSliderValue() const {
    return shutterSpeedSlider ? shutterSpeedSlider->value() : shutterSpeedSliderValue_;
}

void ZOVCaptureViewController::setShutterSpeedSliderValue(float position) {
    // Kept even when there is no slider yet, so that a position set early can still be read back
    // through shutterSpeedSliderValue.
    shutterSpeedSliderValue_ = position;
    if (shutterSpeedSlider) shutterSpeedSlider->setValue(position);
}

// MARK: Flash

bool ZOVCaptureViewController::frontTorchActive() const {
    // With the front camera the torch modes light the subject with the screen, which is why
    // callers raise the brightness on this answer. It goes by cameraPosition, so during a turn it
    // already speaks for the camera chosen, not for the one the session still has.
    return cameraPosition() == std::int64_t(capture::Position::Front) && (flashMode_ == 3 || flashMode_ == 4);
}

void ZOVCaptureViewController::setDeviceFlashMode() {
    // The mode indexes the table directly, so anything above 5 has to stop here.
    if (!captureManager_ || flashMode_ > 5) return;
    captureManager_->setFlashMode(kCaptureSettersDeviceFlash[flashMode_].flash);
    captureManager_->setTorchMode(kCaptureSettersDeviceFlash[flashMode_].torch);
}

void ZOVCaptureViewController::applyScreenBrightness(double brightness) {
    if (screenBrightness_ != brightness) screenBrightness_ = brightness;
}

void ZOVCaptureViewController::setFlashMode(std::uint64_t mode) {
    // A mode the control has switched off for this camera and mode (a flash in Video, a flash the
    // camera lacks) is Off, as the control shows it.
    if (mode <= 5 && !flashModeControl_->isModeEnabled(mode)) mode = 0;
    // Compared after a disabled mode has become 0, so asking for a flash the camera lacks while
    // the flash is Off changes nothing, and asking for it while another mode is on switches that
    // mode off.
    if (mode == flashMode_ || mode > 5) return;
    // Asked before flashMode_ changes, so it speaks of the mode being left. Going from 3 to 4 on
    // the front camera with a usual brightness of 0.4, this step brings back 0.4, and the step
    // after the change saves 0.4 and goes to 1.0. Without it, 1.0 would be saved as the usual
    // brightness.
    if (frontTorchActive()) applyScreenBrightness(defaultScreenBrightness_);
    flashMode_ = mode;
    flashModeControl_->setValue(mode);
    setDeviceFlashMode();
    if (mode != 0) {
        setShutterSpeedPriorityModeActive(false);
        setExposureBracketingMode(0);
    }
    // The same question again, now about the new mode. The current brightness is saved before it
    // is raised, because leaving the torch mode or turning to the back camera returns to the saved
    // value.
    if (frontTorchActive()) {
        defaultScreenBrightness_ = screenBrightness_;
        applyScreenBrightness(1.0);
    }
    imageFilteringParametersDidChange();
    updateFlashModeButton();
    if (captureManager_) captureManager_->setEnableRawCapture(isRawModeActive());
    updateOutputModeLabel();
    updateTorchLevelControlVisibility();
    if (mode == 3 || mode == 4) torchLevelStepperValueChanged();
}

// MARK: Camera position and type

std::int64_t ZOVCaptureViewController::cameraPosition() const {
    // While a turn is under way the answer is the camera the user has chosen; otherwise it is the
    // session's. A count is used rather than a flag because turns can overlap: after two quick
    // toggles, the end of the first must not bring back the session's answer while the second is
    // pending.
    return cameraTurnsUnderWay_ > 0 ? chosenCameraPosition_ : sessionCameraPosition();
}

// What the capture manager reports, even in the middle of a turn. The preview's mirroring uses
// this one, so it follows the session's camera rather than the user's latest choice. Without a
// manager it is 0.
std::int64_t ZOVCaptureViewController::sessionCameraPosition() const {
    return captureManager_ ? std::int64_t(captureManager_->cameraDevicePosition()) : 0;
}

bool ZOVCaptureViewController::hasCameraAtPosition(std::int64_t position, const std::string& type) const {
    return captureManager_ && captureManager_->hasCameraAtPosition(capture::Position(position), type);
}

void ZOVCaptureViewController::setCameraPosition(std::int64_t position, const std::string& type) {
    // Also the null check for everything below: without a capture manager this test fails and the
    // method leaves before captureManager_ is used.
    if (!hasCameraAtPosition(position, type)) {
        base::log("Camera with position " + std::to_string(position) + " and type " + type +
                  " not available");
        return;
    }
    cameraType_ = type;
    // If bracketing was on, this also turns high-resolution capture back on before the change of
    // camera is asked for.
    setExposureBracketingMode(0);
    // With the wanted camera already in place there is nothing for the session to do, and the
    // screen is refreshed at once. That holds only while no turn is pending; otherwise the
    // position read here may be about to change, and the request has to queue behind the earlier
    // one.
    if (cameraTurnsUnderWay_ == 0 && captureManager_->cameraDevicePosition() == capture::Position(position) &&
        captureManager_->cameraDeviceType() == type) {
        cameraDidChange(type);
        return;
    }
    // The session changes cameras on its queue, after the changes asked of it before (a switch
    // between photo and video may hold it while its camera starts): the main thread never waits for
    // a camera. Until the screen has taken the change up, the camera chosen is the one it goes to.
    chosenCameraPosition_ = position;
    ++cameraTurnsUnderWay_;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    // The job carries the manager, position and type by value, so it reads no member of the screen
    // while off the main queue. The result comes back through the main queue, where the screen's
    // state is changed.
    sessionControlQueue_.async([manager = captureManager_, position, type, weak] {
        manager->setCameraPosition(capture::Position(position), type);
        base::Queue::main().async([weak, type] {
            auto strong = weak.lock();
            if (!strong) return;
            // Counted down before cameraDidChange, so that after the last pending change
            // cameraPosition and cameraType_ follow the session again. It also comes before the
            // manager check, so the count stays balanced when the manager has gone.
            --strong->cameraTurnsUnderWay_;
            if (!strong->captureManager_) return;
            strong->cameraDidChange(type);
            strong->sessionChangeEnded();
        });
    });
}

// Brings the new camera and the controls back into agreement: flash, exposure bias and white
// balance are sent again, focus returns to mode 0 and the buttons are refreshed. It uses
// captureManager_ without a check, so callers must have made sure of it, as both paths in
// setCameraPosition do.
void ZOVCaptureViewController::cameraDidChange(const std::string& type) {
    // A later change still under way keeps the type it asked for.
    if (cameraTurnsUnderWay_ == 0) cameraType_ = captureManager_->cameraDeviceType();
    auto device = captureManager_->currentDevice();
    // A fixed temperature needs custom gains. A camera without them, or no device at all, falls
    // back to preset 1, and this has to happen before the preset is read below, where 1 selects
    // continuous automatic white balance and anything else sends the temperature and tint.
    const bool customWhiteBalance = device && device->isLockingWhiteBalanceWithCustomDeviceGainsSupported();
    if (!customWhiteBalance) setWhiteBalancePreset(1);
    setDeviceFlashMode();
    captureManager_->autoFocusAtPoint({0.5, 0.5});
    captureManager_->setExposureTargetBias(float(exposureBias()));
    if (whiteBalancePreset() == 1)
        captureManager_->setWhiteBalanceMode(capture::WhiteBalanceMode::ContinuousAutoWhiteBalance);
    else
        captureManager_->setWhiteBalanceTemperature(float(whiteBalanceTemperature()),
                                                    float(whiteBalanceTint()));
    setFocusMode(0);
    // Tests the type this change asked for. cameraType_ may already hold the type of a later
    // change that is still waiting.
    if (type == capture::kDeviceTypeBuiltInDualCamera) {
        setShutterSpeedPriorityModeActive(false);
        setWhiteBalancePreset(1);
    }
    if (manualPanels_) manualPanels_->updateForCurrentDevice();
    // The readout shows the new camera's exposure at once: a camera whose exposure has settled
    // reports no change to show.
    updateShootingInfoLabel();
    updateButtons();
    updateCameraTypeButton();
    updateOutputModeLabel();
    // The flash mode survives a turn but its use of the screen does not. With mode 3 on, arriving
    // at the front camera gives full brightness, and arriving at the back camera returns to the
    // saved one.
    applyScreenBrightness(frontTorchActive() ? 1.0 : defaultScreenBrightness_);
    updateTorchLevelControlVisibility();
    // Left to the end because the drawing is built from the state settled above, such as the
    // camera position and the front torch.
    imageFilteringParametersDidChange();
}

void ZOVCaptureViewController::toggleCameraPosition() {
    // Starts from the chosen camera, so a second tap before the session has turned goes back to
    // the first one. Anything that is not the front camera, including the 0 given without a
    // manager, turns to the front.
    turnCamera(cameraPosition() == std::int64_t(capture::Position::Front) ? std::int64_t(capture::Position::Back)
                                                                          : std::int64_t(capture::Position::Front));
}

// Works in two stages. The choice, the count and the animation are taken up at once, so the
// controls answer for the new camera immediately; the request to the session follows a moment
// later from the main queue.
void ZOVCaptureViewController::turnCamera(std::int64_t position) {
    trackCameraEvent(GAManagerText::kCameraTogglePosition);
    setCenterPOIMode();
    if (settingsModel_.didApplyDefaultSettings()) doCameraFlipAnimation();
    // The camera chosen is the new one from now on: a toggle or a function change that comes before
    // the session has turned starts from it, and so does the stored state restored at the first picture.
    chosenCameraPosition_ = position;
    if (!settingsModel_.didLoadDefaultSettings()) settingsModel_.setInitialCameraPosition(position);
    ++cameraTurnsUnderWay_;
    updateFlashModeButton();
    afterOnMain(0.01, [](ZOVCaptureViewController& screen) {
        // Where the user's choices have led by now.
        const std::int64_t target = screen.chosenCameraPosition_;
        // Hands back this method's own count before setCameraPosition takes another for the
        // session's change. A single turn counts 1, 0, 1 and then 0 when the session is done. Kept
        // until later, it would prevent the shortcut for a camera that is already in place.
        --screen.cameraTurnsUnderWay_;
        if (!screen.captureManager_) return;
        const auto at = capture::Position(target);
        // The present type is kept if the other side has it. A dual camera on the back, for
        // instance, becomes the wide-angle one when the front has no dual camera.
        const std::string type = screen.captureManager_->hasCameraAtPosition(at, screen.cameraType_)
                                     ? screen.cameraType_
                                     : std::string(capture::kDeviceTypeBuiltInWideAngleCamera);
        screen.setCameraPosition(target, type);
        // Follows setCameraPosition because in video the front and back cameras have separate crop
        // modes, and currentCropMode picks between them by the camera position.
        screen.selectCropMode(screen.currentCropMode(), screen.defaultCropModeForCurrentCamera());
        screen.setZoomLevel(1.0);
        const bool zooming = screen.captureManager_->isZoomingSupported();
        screen.zoomSlider_->setHidden(!zooming);
        screen.sessionChangeEnded();
    });
}

// MARK: Zoom

double ZOVCaptureViewController::maxZoomLevel() const {
    // The smaller of the camera's own limit and the screen's. Without a manager the limit is 1.0,
    // which keeps the zoom slider at its start.
    return captureManager_ ? std::min(captureManager_->maxZoomLevel(), kMaximumZoomLevel) : 1.0;
}

void ZOVCaptureViewController::setZoomLevel(double level) {
    if (level == zoomLevel_) return;
    zoomLevel_ = level;
    const double maximum = maxZoomLevel();
    // A logarithmic scale, so equal slider steps multiply the zoom by equal factors: with a
    // maximum of 4, level 2 sits at log 2 / log 4 = 0.5 and level 4 at 1. A maximum of 1 would
    // divide by log 1 = 0, hence the test.
    zoomSlider_->setValue(maximum > 1 ? float(std::log(level) / std::log(maximum)) : 0.0f);
    // The slider shows only while zoomed in. This is the alpha; whether zoom is offered at all is
    // kept apart in the hidden flag.
    zoomSlider_->setAlpha(level > 1.0 ? 1.0 : 0.0);
    if (captureManager_) captureManager_->setZoomLevel(level);
}

void ZOVCaptureViewController::zoomSliderValueReset() {
    // The device goes back to 1 first; the slider follows once it is there.
    constexpr double kSliderFollows = 0.3;
    // Set directly rather than through setZoomLevel, which would move the slider to 0 and make it
    // transparent at once, leaving nothing for the delayed, animated return.
    zoomLevel_ = 1.0;
    if (captureManager_) captureManager_->setZoomLevel(1.0);
    zoomSlider_->cancelTrackingWithEvent(nullptr);  // the rest of the press moves it no more
    std::weak_ptr<ui::Slider> slider = zoomSlider_;
    base::Queue::main().after(kSliderFollows, [slider] {
        if (auto shown = slider.lock()) shown->setValue(0, true);
    });
}

bool ZOVCaptureViewController::isZoomingSupported() const {
    return captureManager_ && captureManager_->isZoomingSupported();
}

void ZOVCaptureViewController::setZoomControlsEnabled(bool enabled) {
    // Unhiding does not by itself make the slider visible: at level 1.0 setZoomLevel has left its
    // alpha at 0.
    zoomSlider_->setHidden(!enabled);
}

// MARK: Live effect

void ZOVCaptureViewController::setEffectFilterId(const std::string& effectId) {
    if (effectId == effectFilterId_) return;
    effectFilterId_ = effectId;
    // An empty id and "None" both count as no effect for the button's image. The id itself is
    // stored as given and passed on in the filter settings.
    const bool active = !effectId.empty() && effectId != "None";
    effectsButton_->setImage(active ? filtersActiveImage_ : filtersInactiveImage_);
    imageFilteringParametersDidChange();
}

// MARK: Points of interest

void ZOVCaptureViewController::autoFocusAndExposeAtPreviewCenter() {
    const base::Point centre{videoPreviewRect_.midX(), videoPreviewRect_.midY()};
    // A locked focus or exposure is left as the user set it; only the unlocked ones are metered
    // again at the centre. Without a manager both flags are false.
    const bool focus = captureManager_ && captureManager_->focusMode() != capture::FocusMode::Locked;
    const bool expose = captureManager_ && captureManager_->exposureMode() != capture::ExposureMode::Locked;
    autoFocusAutoExposureAtPoint(focus, expose, centre);
}

void ZOVCaptureViewController::setCenterPOIMode() {
    if (!poiController_) return;
    poiController_->setCenterPOIMode();
    auto marker = poiCenterView_;
    marker->setAlpha(1);
    marker->setCenter({videoPreviewRect_.midX(), videoPreviewRect_.midY()});
    // The marker starts at one and a half times its size and shrinks to the identity transform,
    // which draws the eye to its new place.
    marker->setTransform(base::AffineTransform::scale(1.5, 1.5));
    ui::View::animate(0.3, [marker] { marker->setTransform({}); });
}

// MARK: Crop modes

int ZOVCaptureViewController::cameraMode() const {
    // Same rule as cameraPosition: during a switch between photo and video, the mode chosen counts
    // and not the one the session still has.
    if (modeSwitchesUnderWay_ > 0) return chosenCameraMode_;
    return captureManager_ ? captureManager_->cameraMode() : 0;
}

std::uint64_t ZOVCaptureViewController::currentCropMode() const {
    // Photos share one crop mode between both cameras, while video keeps one for each. Without a
    // manager the photo mode applies.
    if (!captureManager_ || cameraMode() == 0) return cropModeForStillPhoto_;
    return cameraPosition() == std::int64_t(capture::Position::Front) ? cropModeForVideoFrontCamera_
                                                                      : cropModeForVideoBackCamera_;
}

// Has to branch exactly as currentCropMode does, since the two results are compared to decide
// whether the crop button is marked.
std::uint64_t ZOVCaptureViewController::defaultCropModeForCurrentCamera() const {
    if (!captureManager_ || cameraMode() == 0) return kDefaultStillCropMode;
    return cameraPosition() == std::int64_t(capture::Position::Front) ? kDefaultVideoFrontCropMode
                                                                      : kDefaultVideoBackCropMode;
}

void ZOVCaptureViewController::selectCropMode(std::uint64_t mode, std::uint64_t defaultMode) {
    cropModeButton_->setSelectedItemIndex(mode);
    cropModeButton_->setSelected(mode != defaultMode);
}

void ZOVCaptureViewController::setCurrentCropMode(std::uint64_t mode) {
    // The range check protects only the table of event names; a mode beyond it goes untracked but
    // is still passed to the setters below.
    if (mode < GAManagerText::kCameraCropModes.size())
        trackCameraEvent(GAManagerText::kCameraCropModes[mode]);
    if (!captureManager_ || cameraMode() == 0)
        setCropModeForStillPhoto(mode);
    else if (cameraPosition() == std::int64_t(capture::Position::Front))
        setCropModeForVideoFrontCamera(mode);
    else
        setCropModeForVideoBackCamera(mode);
}

void ZOVCaptureViewController::setCropModeForStillPhoto(std::uint64_t mode) {
    if (mode == cropModeForStillPhoto_) return;
    // Stored before the check on the camera mode, so a photo crop set during video is remembered
    // without disturbing the button or the preview. The two video setters below work the same way.
    cropModeForStillPhoto_ = mode;
    if (captureManager_ && cameraMode() != 0) return;
    selectCropMode(mode, kDefaultStillCropMode);
    imageFilteringParametersDidChange();
    clampPOIs();
}

void ZOVCaptureViewController::setCropModeForVideoFrontCamera(std::uint64_t mode) {
    if (mode == cropModeForVideoFrontCamera_) return;
    cropModeForVideoFrontCamera_ = mode;
    // Only the crop in use may move the button and the preview: in photo mode, or with the back
    // camera, the new value just waits in its field.
    if (!captureManager_ || cameraMode() != 1 ||
        cameraPosition() != std::int64_t(capture::Position::Front))
        return;
    selectCropMode(mode, kDefaultVideoFrontCropMode);
    imageFilteringParametersDidChange();
    clampPOIs();
}

void ZOVCaptureViewController::setCropModeForVideoBackCamera(std::uint64_t mode) {
    if (mode == cropModeForVideoBackCamera_) return;
    cropModeForVideoBackCamera_ = mode;
    if (!captureManager_ || cameraMode() != 1 ||
        cameraPosition() != std::int64_t(capture::Position::Back))
        return;
    selectCropMode(mode, kDefaultVideoBackCropMode);
    imageFilteringParametersDidChange();
    clampPOIs();
}

// MARK: White balance

void ZOVCaptureViewController::setWhiteBalancePreset(std::int64_t preset) {
    setWhiteBalancePreset(preset, false);
}

void ZOVCaptureViewController::setWhiteBalancePreset(std::int64_t preset, bool animated) {
    if (!manualControls_) return;
    manualControls_->setWhiteBalancePreset(preset);
    // A light-source preset brings its temperature and tint.
    auto chosen = ZOVCameraWhiteBalancePreset::presentWithType(preset);
    // A preset with no temperature of its own leaves the temperature and tint alone. One with a
    // temperature but no tint sets the tint to 0, so the tint of an earlier preset does not
    // linger.
    if (chosen && chosen->temperature()) {
        manualControls_->setWhiteBalanceTint(chosen->tint().value_or(0));
        setWhiteBalanceTemperatureAnimated(*chosen->temperature(), animated);
    }
}

void ZOVCaptureViewController::setWhiteBalanceTemperatureAnimated(double kelvin, bool animated) {
    if (manualControls_) manualControls_->setWhiteBalanceTemperature(kelvin, animated);
}

void ZOVCaptureViewController::setWhiteBalanceTint(float tint) {
    if (manualControls_) manualControls_->setWhiteBalanceTint(tint);
}

// MARK: Live strengths

namespace {

// Adjustment modes of the four live strengths (the slider each moves).
enum : std::uint64_t {
    kCaptureSettersSharpnessMode = 3,
    kCaptureSettersDenoiseMode = 4,
    kCaptureSettersClarityMode = 5,
    kCaptureSettersSkinTuneMode = 6,
};

}  // namespace

// The four strengths are read from and written to liveAdjustments_, the object the preview was
// also given at set-up, so the screen keeps no copy that could fall behind.
double ZOVCaptureViewController::sharpnessIntensity() const {
    return liveAdjustments_->values().sharpness;
}
double ZOVCaptureViewController::denoiseIntensity() const {
    return liveAdjustments_->values().denoise;
}
double ZOVCaptureViewController::clarityIntensity() const {
    return liveAdjustments_->values().clarity;
}
double ZOVCaptureViewController::skinTuneIntensity() const {
    return liveAdjustments_->values().skinTune;
}

void ZOVCaptureViewController::setSharpnessIntensity(float intensity) {
    // Read before the write, because the last step compares old and new; read afterwards, the two
    // would match and the filtering would not be switched. The other three setters depend on the
    // same order.
    const double old = liveAdjustments_->values().sharpness;
    liveAdjustments_->setSharpnessIntensity(intensity);
    setAdjustmentSliderValue(kCaptureSettersSharpnessMode, intensity);
    switchFilteringWhenStrengthTurns(old, intensity);
}
void ZOVCaptureViewController::setDenoiseIntensity(float intensity) {
    const double old = liveAdjustments_->values().denoise;
    liveAdjustments_->setDenoiseIntensity(intensity);
    setAdjustmentSliderValue(kCaptureSettersDenoiseMode, intensity);
    switchFilteringWhenStrengthTurns(old, intensity);
}
void ZOVCaptureViewController::setClarityIntensity(float intensity) {
    const double old = liveAdjustments_->values().clarity;
    liveAdjustments_->setClarityIntensity(intensity);
    setAdjustmentSliderValue(kCaptureSettersClarityMode, intensity);
    switchFilteringWhenStrengthTurns(old, intensity);
}
void ZOVCaptureViewController::setSkinTuneIntensity(float intensity) {
    const double old = liveAdjustments_->values().skinTune;
    liveAdjustments_->setSkinTuneIntensity(intensity);
    // This strength is stored in a scaled range, so the slider gets it divided by the scale: an
    // intensity equal to kSkinTuneScale puts the slider at 1. The unscaled value is what
    // liveAdjustments_ keeps.
    setAdjustmentSliderValue(kCaptureSettersSkinTuneMode,
                             intensity / float(ZOVCaptureAdjustments::kSkinTuneScale));
    switchFilteringWhenStrengthTurns(old, intensity);
}

// The preview takes a strength's new value with its next frame; the filtering itself is switched
// only when the strength comes from or goes to nothing.
void ZOVCaptureViewController::switchFilteringWhenStrengthTurns(double oldValue, double newValue) {
    // Going from 0 to 0.3 or from 0.5 to 0 rebuilds the drawing; going from 0.3 to 0.5 does not,
    // which spares that work while a slider is dragged.
    if ((oldValue == 0) != (newValue == 0)) imageFilteringParametersDidChange();
}

// MARK: Brightness and exposure

double ZOVCaptureViewController::brightness() const {
    return liveAdjustments_->values().brightness;
}

void ZOVCaptureViewController::setBrightness(float brightness) {
    liveAdjustments_->setBrightness(brightness);
    // Unlike the four strengths, each brightness change rebuilds the drawing, not only a change
    // from or to zero.
    imageFilteringParametersDidChange();
}

void ZOVCaptureViewController::setExposureBias(float bias) {
    // Like the other setters that pass straight to the manual controls, this drops the value when
    // there are none; nothing is kept for later.
    if (manualControls_) manualControls_->setExposureBias(bias);
}

void ZOVCaptureViewController::setExposureLocked(bool locked) {
    if (manualControls_) manualControls_->setExposureLocked(locked);
}
