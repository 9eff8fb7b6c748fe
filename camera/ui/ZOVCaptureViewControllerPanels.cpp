// The camera screen's hosted panels and points of interest: the exposure, focus and white-balance
// panels (ZOVCaptureManualPanels on the screen's ZOVCaptureManualControls, which the device's reports
// move back), the live adjustments panel (its values kept in ZOVCaptureLiveAdjustments, which every
// preview frame and every still copies), the point-of-interest controller with its markers, the
// taps and touches on the preview that place them, and the pans that drag a slider.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "app/core/GAManager.h"
#include "camera/core/ZOVCameraWhiteBalancePreset.h"
#include "camera/core/ZOVCaptureCoordinates.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCapturePOIViews.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"
#include "platform/base/Localized.h"
#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/Bitmap.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizers.h"
#include "tools/ui/ZOVSlider.h"

namespace {

// Seconds the exposure and focus markers take to glide to their own places in animatePOISplit.
constexpr double kCapturePanelsSplitDuration = 0.5;
constexpr double kCapturePanelsPickerFade = 0.25;
// The band under the picker's pages where its page dots sit, in points.
constexpr double kCapturePanelsPickerBand = 38;
// The width holds a 36-point step button at each end, which leaves 190 - 72 = 118 points for the
// label between them.
constexpr double kCapturePanelsTorchViewWidth = 190;
constexpr double kCapturePanelsTorchViewHeight = 36;
// The highest stepper value. Steps are whole numbers from 0, so the control has four positions: 0,
// 1, 2 and 3.
constexpr double kCapturePanelsTorchMaximum = 3;
constexpr double kCapturePanelsFlipDuration = 1.0;

// Guards the factory below. As a function-local static it is made on first use, so a factory may
// be set from another file's static initialisation without depending on the order in which files
// are initialised.
std::mutex& capturePanelsPickerMutex() {
    static std::mutex mutex;
    return mutex;
}
// Hands out a bare reference and takes no lock itself: callers hold capturePanelsPickerMutex() for
// as long as they read or write through it.
ZOVCaptureViewController::EffectPickerFactory& capturePanelsPickerFactory() {
    static ZOVCaptureViewController::EffectPickerFactory factory;
    return factory;
}

}  // namespace

// What the panels and the point-of-interest controller ask of the screen, and the manual controls'
// changes, which the panels show and the screen follows (bracketing, the focus button).
class ZOVCaptureViewController::PanelsBridge : public ZOVCaptureManualPanelsHost,
                                               public ZOVCaptureManualControlsObserver,
                                               public ZOVCaptureAdjustmentsPanelHost,
                                               public ZOVCaptureAdjustmentsTarget,
                                               public ZOVCapturePOIHost,
                                               public ZOVCameraWhiteBalancePresetDelegate,
                                               public std::enable_shared_from_this<PanelsBridge> {
public:
    // The bridge keeps a plain reference, while the screen holds the bridge in a shared pointer.
    // Nothing here extends the screen's life, so whoever else keeps a share of the bridge must not
    // call it once the screen is gone.
    explicit PanelsBridge(ZOVCaptureViewController& screen) : screen_(screen) {}

    // Both panel hosts.
    void showHUDMessage(const std::string& text, bool atTop) override { screen_.showHUDMessage(text, atTop); }
    void cameraAnalyticsEvent(const std::string& label) override { screen_.trackCameraEvent(label); }

    // Manual panels.
    void playButtonSound() override { screen_.playButtonSound(); }
    void presentWhiteBalancePresetChooser(
        const std::shared_ptr<ZOVWhiteBalancePresetViewController>& chooser) override {
        // shared_from_this() needs a bridge that a shared pointer already owns, which
        // installPanels sees to with make_shared; a bridge on the stack would throw here. The
        // delegate is set before the chooser is shown, so its first choice already has somewhere
        // to go.
        chooser->setDelegate(shared_from_this());
        chooser->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
        screen_.presentViewController(chooser, true);
    }
    base::AffineTransform rotationTransformForCurrentOrientation() const override {
        return screen_.rotationTransformForCurrentOrientation();
    }

    // The preset chooser.
    void cameraWhiteBalancePresetViewControllerDidChoosePresetType(
        ZOVWhiteBalancePresetViewController& chooser, std::int64_t type) override {
        // A light source's temperature is reached over the slider's animation.
        screen_.setWhiteBalancePreset(type, true);
        chooser.setSelectedPresetType(type);
        screen_.dismissViewController(true);
    }
    void cameraWhiteBalancePresetViewControllerDidChooseStoreCustomPreset(
        ZOVWhiteBalancePresetViewController&) override {
        // Temperature and tint are read before the preset changes below, so what is stored is the
        // white balance in force when the user asked. Switching to the custom preset first could
        // replace the very values to be kept.
        ZOVCameraWhiteBalancePreset::storeCustomPresetWithTemperature(screen_.whiteBalanceTemperature(),
                                                                      screen_.whiteBalanceTint());
        screen_.dismissViewController(true);
        screen_.showHUDMessage(base::localized("Custom white balance set"), true);
        screen_.setWhiteBalancePreset(ZOVCameraWhiteBalancePresetCustom);
    }
    void cameraWhiteBalancePresetViewControllerCompleted(ZOVWhiteBalancePresetViewController&) override {
        screen_.dismissViewController(true);
    }

    // The manual controls' changes: the panels show them, the screen follows.
    void manualControlsExposureBiasChanged(double bias) override {
        // The local copy of the pointer keeps the panels alive for the length of the call. It may
        // be null, and then the change is simply not shown; the other forwarding methods below
        // work the same way.
        if (auto panels = screen_.manualPanels_) panels->manualControlsExposureBiasChanged(bias);
    }
    void manualControlsExposureLockedChanged(bool locked) override {
        if (auto panels = screen_.manualPanels_) panels->manualControlsExposureLockedChanged(locked);
    }
    void manualControlsBracketingModeChanged(std::uint64_t mode) override {
        // The panels are brought up to date before the screen reacts, so code run by the screen's
        // handler finds them already showing the new mode.
        if (auto panels = screen_.manualPanels_) panels->manualControlsBracketingModeChanged(mode);
        screen_.exposureBracketingModeDidChange(mode);
    }
    void manualControlsFocusModeChanged(std::uint64_t mode) override {
        if (auto panels = screen_.manualPanels_) panels->manualControlsFocusModeChanged(mode);
        screen_.updateFocusModeButton();
    }
    void manualControlsLensPositionReported(float position) override {
        if (auto panels = screen_.manualPanels_) panels->manualControlsLensPositionReported(position);
    }
    void manualControlsLensPositionChanged(float position) override {
        if (auto panels = screen_.manualPanels_) panels->manualControlsLensPositionChanged(position);
    }
    void manualControlsWhiteBalancePresetChanged(std::int64_t preset) override {
        if (auto panels = screen_.manualPanels_) panels->manualControlsWhiteBalancePresetChanged(preset);
    }
    void manualControlsWhiteBalanceTemperatureChanged(double kelvin, bool reported, bool animated) override {
        if (auto panels = screen_.manualPanels_)
            panels->manualControlsWhiteBalanceTemperatureChanged(kelvin, reported, animated);
    }
    void manualControlsWhiteBalanceTintChanged(double tint) override {
        if (auto panels = screen_.manualPanels_) panels->manualControlsWhiteBalanceTintChanged(tint);
    }
    void manualControlsExposureReported() override {
        if (auto panels = screen_.manualPanels_) panels->manualControlsExposureReported();
        // Runs on each exposure report, even without panels, since the label reads the device
        // itself. The slider's range is recomputed just while shutter priority is on.
        screen_.updateShootingInfoLabel();
        if (screen_.shutterSpeedPriorityModeActive_) screen_.updateShutterSpeedSliderRange();
    }

    // Adjustments panel.
    void imageFilteringParametersDidChange() override { screen_.imageFilteringParametersDidChange(); }
    void updateFlashModeButton() override { screen_.updateFlashModeButton(); }

    // The adjustments the panel applies: kept for the filter chain; the Selfie strength is the
    // settings' own.
    void setBrightness(double value) override { screen_.liveAdjustments_->setBrightness(value); }
    // Like its neighbours this stores the value and asks for no redraw; the refresh is a separate
    // call, imageFilteringParametersDidChange(). A new adjustment needs both.
    void setDevelopContrast(double contrast) override {
        screen_.liveAdjustments_->setDevelopContrast(contrast);
    }
    void setDevelopVibrance(double vibrance) override {
        screen_.liveAdjustments_->setDevelopVibrance(vibrance);
    }
    void setSharpnessIntensity(double value) override {
        screen_.liveAdjustments_->setSharpnessIntensity(value);
    }
    void setDenoiseIntensity(double value) override { screen_.liveAdjustments_->setDenoiseIntensity(value); }
    void setClarityIntensity(double value) override { screen_.liveAdjustments_->setClarityIntensity(value); }
    void setSkinTuneIntensity(double value) override {
        screen_.liveAdjustments_->setSkinTuneIntensity(value);
    }
    void setVignetteIntensity(double value) override {
        screen_.liveAdjustments_->setVignetteIntensity(value);
    }
    bool selfieFunctionActive() const override {
        return screen_.currentCameraFunction() == ZOVCameraFunctionSelfie;
    }
    void setSelfieSkinTuneIntensity(double value) override {
        // Goes to the settings model rather than to liveAdjustments_, so the Selfie strength and
        // the ordinary skin tune strength are two separate values, and changing one leaves the
        // other alone.
        screen_.settingsModel_.setSelfiewModeSkinTuneIntensity(value);
    }

    // Point-of-interest controller.
    base::Rect videoPreviewRect() const override { return screen_.videoPreviewRect_; }
    // Panel edges are given in the coordinates of the panels' own superview, as is usual for a
    // frame.
    double topPanelMaxY() const override { return screen_.topPanel_->frame().maxY(); }
    double bottomPanelMinY() const override { return screen_.bottomPanel_->frame().minY(); }
    bool isPhone() const override { return !screen_.isPadIdiom(); }
    bool manualFocus() const override { return screen_.focusMode() == ZOVCaptureFocusModeManual; }
    bool exposureLocked() const override { return screen_.exposureLocked(); }
    bool exposureWarningGestureEnabled() const override {
        return screen_.settingsModel_.preferences().exposureWarningGestureEnabled;
    }
    bool preExposureWarning() const override { return screen_.preExposureWarning(); }
    void setPreExposureWarning(bool on) override { screen_.setPreExposureWarning(on); }
    // Answers false when there is no pinch recognizer at all, and the setters below do nothing in
    // that case, so the controller need not know which recognizers exist.
    bool pinchEnabled() const override { return screen_.pinchGR_ && screen_.pinchGR_->isEnabled(); }
    void setPinchEnabled(bool enabled) override {
        if (screen_.pinchGR_) screen_.pinchGR_->setEnabled(enabled);
    }
    void setPanEnabled(bool enabled) override {
        if (screen_.panGR_) screen_.panGR_->setEnabled(enabled);
    }
    // Switching a recognizer off and on again makes it give up the gesture it is following. One
    // that is already off is skipped, because the second call would otherwise turn on a recognizer
    // that was meant to stay disabled.
    void cancelPinchAndOneFingerTap() override {
        for (const std::shared_ptr<ui::GestureRecognizer>& recognizer :
             {std::static_pointer_cast<ui::GestureRecognizer>(screen_.pinchGR_),
              std::static_pointer_cast<ui::GestureRecognizer>(screen_.oneFingerTapGR_)})
            if (recognizer && recognizer->isEnabled()) {
                recognizer->setEnabled(false);
                recognizer->setEnabled(true);
            }
    }
    void updateFocusExposurePOIOverlays() override {
        // The markers are placed first, so the overlays are updated against their new positions.
        screen_.placePOIMarkers();
        screen_.updateFocusExposurePOIOverlays();
    }
    void poiAnalyticsEvent(const std::string& label) override { screen_.trackCameraEvent(label); }
    void animatePOISplit(base::Point exposure, base::Point focus) override {
        // The views are copied into locals so that the animation block holds its own shares of
        // them and its own copies of the points, and does not reach back through the bridge when
        // it runs.
        auto exposureView = screen_.poiExposureView_, focusView = screen_.poiFocusView_;
        ui::View::animate(kCapturePanelsSplitDuration, [=] {
            exposureView->setCenter(exposure);
            focusView->setCenter(focus);
        });
    }

private:
    ZOVCaptureViewController& screen_;
};

// MARK: Set-up

void ZOVCaptureViewController::installPanels() {
    // The order here matters: the controls need the bridge as observer and the panels need both
    // the controls and the bridge. From here on the bridge can be called, so its methods check for
    // panels that are not there yet.
    panelsBridge_ = std::make_shared<PanelsBridge>(*this);
    manualControls_ = ZOVCaptureManualControls::create(captureManager_);
    manualPanels_ = ZOVCaptureManualPanels::create(manualControls_, panelsBridge_);
    // The screen watches the controls too (bracketing, the focus button) and passes every change on.
    manualControls_->setObserver(panelsBridge_);
    manualPanels_->setContainer(panelHostView_, 0);
    exposureSlider = manualPanels_->exposureSlider();
    shutterSpeedSlider = manualPanels_->shutterSpeedSlider();
    // Puts the slider back at the position the screen remembers. The panels may offer no
    // shutter-speed slider, which is why this one is checked before use, here and wherever else it
    // is read.
    if (shutterSpeedSlider) shutterSpeedSlider->setValue(shutterSpeedSliderValue_);
    focusSlider = manualPanels_->focusSlider();
    whiteBalanceSlider = manualPanels_->whiteBalanceSlider();
    bracketingButtonMenu_ = manualPanels_->bracketingButtonMenu();
    hdrButton_ = manualPanels_->hdrButton();
    exposurePanelToggleButton_ = manualPanels_->exposurePanelToggleButton();
    focusPanelToggleButton_ = manualPanels_->focusPanelToggleButton();
    whiteBalancePanelToggleButton_ = manualPanels_->whiteBalancePanelToggleButton();

    // The same bridge is passed twice because it plays two parts: the host that the panel reports
    // to and the target that receives the adjusted values.
    adjustmentsPanel_ = ZOVCaptureAdjustmentsPanel::create(panelsBridge_, panelsBridge_);
    adjustmentsPanel_->installInView(panelHostView_, 0);
    showAdjustmentsButton_ = adjustmentsPanel_->showAdjustmentsButton();
    // The sliders keep the panel's own order, and panGesture picks one with adjustmentMode() as
    // the index, so a reordering here would make a drag move the wrong adjustment. The list is
    // appended to, not replaced, so this set-up is meant to run once.
    for (const auto& slider : adjustmentsPanel_->adjustmentSliders()) adjustmentSliders.push_back(slider);

    poiViews_ = std::make_unique<ZOVCapturePOIViews>(videoPreviewView_);
    poiCenterView_ = poiViews_->poiCenterView();
    poiUnifiedView_ = poiViews_->poiUnifiedView();
    poiUnifiedPlusView_ = poiViews_->poiUnifiedPlusView();
    poiFocusView_ = poiViews_->poiFocusView();
    poiExposureView_ = poiViews_->poiExposureView();
    // The controller gets the bridge by reference, not as a shared pointer, so panelsBridge_ has
    // to stay in place for as long as the controller uses it.
    poiController_ = std::make_unique<ZOVCapturePOIController>(captureManager_, *panelsBridge_);
    installTorchLevelControl();
    // Comes after shutterSpeedSlider is set, because it attaches an action to that slider, and
    // before rotatedViews is filled, because shootingInfoView_ is created in it. Moved below the
    // list, it would leave a null view among those to be turned.
    installShootingInfoView();

    // The panels' buttons and labels turn with the device; their sliders turn over upside down.
    rotatedViews = {manualPanels_->exposureAutoButton(), manualPanels_->focusAutoButton(),
                    manualPanels_->whiteBalanceAutoButton(), manualPanels_->whiteBalancePresetMenuButton(),
                    shootingInfoView_};
    for (const auto& button : adjustmentsPanel_->adjustmentsButtons()) rotatedViews.push_back(button);
    rotatedSliders.assign(adjustmentSliders.begin(), adjustmentSliders.end());
}

// The panels drop below the top bar, the adjustments strip sits on the toggles' row.
void ZOVCaptureViewController::layoutPanels() {
    // One check stands for everything used below: the adjustments panel and the torch view are
    // made by the same installPanels call, so a layout pass that comes before it has nothing to
    // place.
    if (!manualPanels_) return;
    manualPanels_->setContainer(panelHostView_, 0);
    const double bottom = panelHostView_->bounds().height();
    // The strip is installed again at the full height of the host view, in contrast to the manual
    // panels at 0. installPanels uses 0 for both as a start, and this is where the strip gets its
    // real offset.
    adjustmentsPanel_->installInView(panelHostView_, bottom);
    // The torch level below where the tallest manual panel ends.
    torchLevelView_->setFrame({8,
                               panelHostView_->frame().minY() + 2 * ZOVCaptureManualPanels::kPanelHeight + 8,
                               kCapturePanelsTorchViewWidth, kCapturePanelsTorchViewHeight});
    // Last, so that the panels now open are laid out in the container as it has just been set.
    manualPanels_->layoutVisiblePanels();
}

// MARK: Manual controls

std::uint64_t ZOVCaptureViewController::focusMode() const {
    // This getter and the ones after it can be called before installPanels has made the controls.
    // They then answer with neutral values: automatic focus and white balance, exposure unlocked,
    // bias and tint 0, and the default temperature.
    return manualControls_ ? manualControls_->focusMode() : ZOVCaptureFocusModeAuto;
}
bool ZOVCaptureViewController::exposureLocked() const {
    return manualControls_ && manualControls_->exposureLocked();
}
double ZOVCaptureViewController::exposureBias() const {
    return manualControls_ ? manualControls_->exposureBias() : 0;
}
std::int64_t ZOVCaptureViewController::whiteBalancePreset() const {
    return manualControls_ ? manualControls_->whiteBalancePreset() : ZOVCameraWhiteBalancePresetAuto;
}
double ZOVCaptureViewController::whiteBalanceTemperature() const {
    return manualControls_ ? manualControls_->whiteBalanceTemperature()
                           : ZOVCaptureManualControls::kDefaultWhiteBalanceTemperature;
}
double ZOVCaptureViewController::whiteBalanceTint() const {
    return manualControls_ ? manualControls_->whiteBalanceTint() : 0;
}

void ZOVCaptureViewController::captureManagerFocusLensPositionChanged(AVCamCaptureManager& manager,
                                                                      float position) {
    // The report goes to the controls alone. What the screen has to show comes back from them
    // through the bridge, so reacting here as well would handle one report twice. The local copy
    // holds the controls for the length of the call.
    if (auto controls = manualControls_) controls->captureManagerFocusLensPositionChanged(manager, position);
}
void ZOVCaptureViewController::captureManagerWhiteBalanceChanged(AVCamCaptureManager& manager,
                                                                 float temperature, float tint) {
    if (auto controls = manualControls_)
        controls->captureManagerWhiteBalanceChanged(manager, temperature, tint);
}
void ZOVCaptureViewController::captureManagerExposureDurationChanged(AVCamCaptureManager& manager,
                                                                     capture::Time duration) {
    if (auto controls = manualControls_) controls->captureManagerExposureDurationChanged(manager, duration);
}
void ZOVCaptureViewController::captureManagerISOChanged(AVCamCaptureManager& manager, float iso) {
    if (auto controls = manualControls_) controls->captureManagerISOChanged(manager, iso);
}

base::AffineTransform ZOVCaptureViewController::rotationTransformForCurrentOrientation() const {
    // Orientation 1 is assumed while there is no capture manager, so callers get a usable
    // transform at any time.
    return ZOVCaptureCoordinates::rotationTransformForOrientation(
        captureManager_ ? int(captureManager_->deviceOrientation()) : 1, isPadIdiom());
}

// MARK: Live adjustments

std::uint64_t ZOVCaptureViewController::adjustmentMode() const {
    // Both a missing panel and a panel without a chosen mode come out as 0, which is also the
    // index of the first slider. Callers who must tell these apart check the panel's visibility
    // too, as panGesture does.
    return adjustmentsPanel_ ? adjustmentsPanel_->adjustmentMode().value_or(0) : 0;
}

void ZOVCaptureViewController::setAdjustmentMode(std::uint64_t mode) {
    if (adjustmentsPanel_) adjustmentsPanel_->setAdjustmentMode(mode);
}

// MARK: Points of interest

std::uint64_t ZOVCaptureViewController::poiMode() const {
    return poiController_ ? poiController_->poiMode() : ZOVCapturePOIModeCenter;
}

void ZOVCaptureViewController::setPoiMode(std::uint64_t mode) {
    if (poiController_) poiController_->setPoiMode(mode);
}

void ZOVCaptureViewController::placePOIMarkers() {
    if (!poiController_) return;
    // Sizes are applied before positions are set, so each marker is placed with the size it is
    // going to have.
    poiViews_->applyMarkerSizes(poiController_->markers());
    poiViews_->placeMarkers(poiController_->markers());
}

capture::PointOfInterest ZOVCaptureViewController::captureDevicePointOfInterestForPoint(
    base::Point point) const {
    const auto device = poiController_ ? poiController_->captureDevicePointOfInterestForPoint(point)
                                       : std::optional<base::Point>();
    // {-1, -1} means that no device point belongs to this place, either because there is no
    // controller yet or because it found none. Test for it before handing the result to a device.
    if (!device) return {-1, -1};
    return {device->x, device->y};
}

base::Point ZOVCaptureViewController::pointForCaptureDevicePointOfInterest(
    capture::PointOfInterest point) const {
    // Without a controller the answer is the view's origin, which cannot be told from a real point
    // there.
    if (!poiController_) return {0, 0};
    return poiController_->pointForCaptureDevicePointOfInterest({point.x, point.y});
}

void ZOVCaptureViewController::autoFocusAutoExposureAtPoint(bool focus, bool expose, base::Point point) {
    if (poiController_) poiController_->autoFocusAutoExposureAtPoint(focus, expose, point);
}

void ZOVCaptureViewController::previewTapAction(base::Point point) {
    if (!poiController_) return;
    // The sizes are brought up to date before the controller looks at the tap, as in the other
    // gesture handlers here, and the markers are placed afterwards because the tap may have moved
    // them.
    poiViews_->applyMarkerSizes(poiController_->markers());
    poiController_->oneFingerTap(point);
    placePOIMarkers();
    updateFocusExposurePOIOverlays();
}

void ZOVCaptureViewController::twoFingerTapGesture(base::Point first, base::Point second) {
    if (!poiController_) return;
    poiViews_->applyMarkerSizes(poiController_->markers());
    poiController_->twoFingerTap(first, second);
    placePOIMarkers();
}

void ZOVCaptureViewController::doubleTapGesture() {
    setCenterPOIMode();
}

void ZOVCaptureViewController::unifiedPOIPlusTapGesture() {
    if (!poiController_) return;
    poiViews_->applyMarkerSizes(poiController_->markers());
    // Unlike the taps above, this does not place the markers itself. The controller reaches the
    // views through the bridge, which can glide them apart with animatePOISplit; placing them at
    // once here could cut such an animation short.
    poiController_->unifiedPOIPlusTap();
}

void ZOVCaptureViewController::previewTouches(ui::TouchPhase phase, const ui::TouchSet& touches,
                                              const ui::Event& event) {
    if (!poiController_) return;
    std::vector<base::Point> points;
    // Just the touches of this phase are converted, into the preview view's coordinates, whereas
    // the count passed along below covers every finger in the event. With two fingers down and one
    // of them moving, points holds one entry and the count is 2.
    for (const auto& touch : touches) points.push_back(touch->locationInView(videoPreviewView_.get()));
    poiViews_->applyMarkerSizes(poiController_->markers());
    switch (phase) {
        case ui::TouchPhase::Began:
            poiController_->touchesBegan(points, event.allTouches().size());
            break;
        case ui::TouchPhase::Moved:
            poiController_->touchesMoved(points, event.allTouches().size());
            break;
        case ui::TouchPhase::Ended:
            poiController_->touchesEnded(points);
            break;
        default:
            // Cancelled touches, and any phase not named above, end the controller's tracking. The
            // return skips the placing of markers that follows a normal touch.
            poiController_->touchesCancelled();
            return;
    }
    placePOIMarkers();
}

// MARK: Pans

void ZOVCaptureViewController::panGesture(ui::GestureRecognizerState state, base::Point translation,
                                          int touches) {
    using State = ui::GestureRecognizerState;
    if (state == State::Ended || state == State::Cancelled || state == State::Failed) {
        // Letting go of the slider is what makes the next pan choose again. The exposure warning
        // goes off with it, so it lasts no longer than the three-finger drag that brought it up.
        panTargetSlider_.reset();
        setPreExposureWarning(false);
        return;
    }
    // Nothing is done at the Began state; the slider is chosen at the first change. Two fingers
    // are ignored without forgetting the slider, so a drag that goes from one finger to two and
    // back goes on with the same one.
    if (state != State::Changed || touches == 2) return;
    if (!panTargetSlider_) {
        // Exposure is the default, and with three fingers the only choice. One finger drags the
        // slider of the visible panel, with focus asked first, then white balance, then
        // adjustments. The index check covers a mode for which there is no slider.
        std::shared_ptr<ZOVSlider> target = exposureSlider;
        if (touches == 1 && manualPanels_) {
            const std::uint64_t mode = adjustmentMode();
            if (manualPanels_->focusPanelVisible())
                target = focusSlider;
            else if (manualPanels_->whiteBalancePanelVisible())
                target = whiteBalanceSlider;
            else if (adjustmentsPanel_->adjustmentsPanelVisible() && mode < adjustmentSliders.size())
                target = adjustmentSliders[mode];
        }
        if (!target) return;
        // Slider and starting value are kept for the whole gesture. Each report is worked out from
        // that starting value and the total translation, so nothing adds up from one report to the
        // next, and a panel opening midway does not change what is being dragged.
        panTargetSlider_ = target;
        sliderValueAtStartOfPan_ = target->value();
    }
    auto target = panTargetSlider_;
    // The finger count is looked at on each report, so lifting from three fingers to one ends the
    // warning while the drag goes on. With the preference off the warning is not touched here.
    if (target == exposureSlider && settingsModel_.preferences().exposureWarningGestureEnabled)
        setPreExposureWarning(touches == 3);
    if (target->isEnabled()) {
        // Upward counts as positive; the drag turns with the device.
        const base::AffineTransform t = rotationTransformForCurrentOrientation();
        // With the device upright (a = d = 1, the rest 0) u is x and v is -y, so a drag of 200
        // points upward, y = -200, gives v = 200. A quarter turn (b = 1, c = -1, a = d = 0) gives
        // u = y and v = x, which swaps the two axes.
        const double u = t.a * translation.x - t.c * translation.y + t.tx;
        const double v = t.b * translation.x - t.d * translation.y + t.ty;
        const base::Size size = view()->frame().size;
        // A drag across the whole width or the whole height is worth the slider's full range, and
        // a diagonal one adds both shares. On a view 800 points high, 200 points upward give 0.25;
        // with a slider from -2 to 2 that is 0.25 * 4 = 1 above the starting value.
        const double delta = u / size.width + v / size.height;
        const double value =
            sliderValueAtStartOfPan_ + delta * double(target->maximumValue() - target->minimumValue());
        // Set without animation, so the thumb stays with the finger. The action is then sent by
        // hand, after the value is in place, so that the slider's targets read the new value as
        // they would for a drag on the slider itself.
        target->setValue(float(value), false);
        target->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
    if (target == exposureSlider)
        showHUDMessage(ZOVCaptureValueMaps::exposureBiasHUDMessage(exposureBias()), true);
}

void ZOVCaptureViewController::setPreExposureWarning(bool on) {
    // A pan calls this on every report. Leaving early when nothing changes keeps the filter
    // refresh below to the moments when the warning really goes on or off.
    if (preExposureWarning_ == on) return;
    preExposureWarning_ = on;
    imageFilteringParametersDidChange();
}

// MARK: Effect picker

void ZOVCaptureViewController::setEffectPickerFactory(EffectPickerFactory factory) {
    // The new factory counts from the next opening: showEffectPicker takes its own copy, and a
    // picker that is already open stays as it was made.
    std::lock_guard lock(capturePanelsPickerMutex());
    capturePanelsPickerFactory() = std::move(factory);
}

void ZOVCaptureViewController::gamTrackCameraMode(std::uint32_t function) const {
    // The largest 32-bit value means that there is no function to report, so no event is sent. Any
    // other number beyond the table is reported as entry 0, which keeps the index within bounds.
    if (function == std::numeric_limits<std::uint32_t>::max()) return;
    trackCameraEvent(function < GAManagerText::kCameraFunctions.size() ? GAManagerText::kCameraFunctions[function]
                                                                       : GAManagerText::kCameraFunctions[0]);
}

void ZOVCaptureViewController::showEffectPicker(bool show) {
    if (show) {
        // Asking again does nothing as long as a picker exists. That includes one still zooming or
        // fading out, because effectPicker_ is cleared only in effectPickerDidClose.
        if (effectPicker_) return;
        EffectPickerFactory factory;
        {
            // The factory is copied under the lock and called after it is released. It may then
            // take its time, or set another factory, without blocking on this mutex.
            std::lock_guard lock(capturePanelsPickerMutex());
            factory = capturePanelsPickerFactory();
        }
        if (!factory) return;
        trackCameraEvent(GAManagerText::kCameraEffectPicker);
        // The callbacks below end up in objects that the screen itself holds, so a strong pointer
        // in them would form a cycle and the screen would never be released.
        std::weak_ptr<ZOVCaptureViewController> weak =
            std::static_pointer_cast<ZOVCaptureViewController>(self());
        EffectPickerRequest request;
        request.effectManager = effectManager_;
        request.context = effectPickerRenderContext();
        request.currentEffect = effectFilterId_;
        request.deviceOrientation =
            isPadIdiom() || !captureManager_ ? 1 : std::int64_t(captureManager_->deviceOrientation());
        request.picked = [weak](const std::string& effectId) {
            auto strong = weak.lock();
            // A pick that arrives once closing has been asked for is dropped, so a double tap
            // neither changes the effect twice nor is counted twice.
            if (!strong || strong->effectPickerIsClosing_ || strong->effectPickerCloseAsked_) return;
            strong->trackCameraEvent(std::string(GAManagerText::kCameraPickEffect) + " " + effectId);
            // The effect is set before closing, because the closing half of showEffectPicker reads
            // effectFilterId_ to find the cell to zoom into and to decide about the flash mode.
            strong->setEffectFilterId(effectId);
            strong->showEffectPicker(false);
        };
        EffectPicker made = factory(std::move(request));
        auto picker = made.viewController;
        // A factory may decline by returning no controller. Up to here nothing on the screen has
        // been changed, so there is nothing to undo.
        if (!picker) return;
        // Drags must not move a hidden slider while the picker is open. The closing half turns the
        // recognizer on again.
        if (panGR_) panGR_->setEnabled(false);
        // The screen's controls make way for the picker while it is open.
        std::vector<std::shared_ptr<ui::View>> candidates{videoPreviewView_,
                                                          functionView_,
                                                          topPanel_,
                                                          bottomPanel_,
                                                          panelToggleButtonsContainerView_,
                                                          panelHostView_,
                                                          outputModeLabel_,
                                                          cameraTypeButton_,
                                                          flashModeControl_,
                                                          torchLevelView_};
        if (selfTimerViewController_) candidates.push_back(selfTimerViewController_->view());
        // Only views that can be seen now are remembered. Closing sets every remembered view to
        // alpha 1, so a view that was already transparent for a reason of its own would otherwise
        // appear when the picker goes.
        viewsHiddenDuringEffectPicker_.clear();
        for (const auto& candidate : candidates)
            if (candidate && candidate->alpha() > 0) viewsHiddenDuringEffectPicker_.push_back(candidate);
        auto hidden = viewsHiddenDuringEffectPicker_;
        ui::View::animate(kCapturePanelsPickerFade, [hidden] {
            for (const auto& view : hidden) view->setAlpha(0);
        });
        // The picker, its callbacks and both flags are set before the view goes in and before the
        // feed exists, so the first frame finds the state complete. made is moved from here, which
        // is why its controller was copied out earlier.
        effectPicker_ = picker;
        effectPickerRoad_ = std::move(made);
        effectPickerIsClosing_ = false;
        effectPickerCloseAsked_ = false;
        addChildViewController(picker);
        // Shown over the preview once its first frame is in (below); until then it waits unseen. Its
        // dark ground fills the gaps between the cells: the still picture beneath stays covered.
        picker->view()->setAlpha(0);
        picker->view()->setBackgroundColor(ui::Color::black());
        // A provisional frame: placeEffectPicker gives the picker its proper place when the first
        // frame arrives.
        picker->view()->setFrame(view()->bounds());
        picker->beginAppearanceTransition(true, false);
        // Index 1 puts the picker directly above the bottommost subview and beneath all the
        // others.
        view()->insertSubview(picker->view(), 1);
        picker->endAppearanceTransition();
        picker->didMoveToParentViewController(this);
        // The preview's frames go to the picker (the newest waiting on the main queue) in place of
        // being drawn with the effect.
        effectPickerFeed_ = base::FrameMailbox<imaging::Image>::create([weak](imaging::Image frame) {
            if (auto strong = weak.lock()) strong->effectPickerDidReceiveFrame(frame);
        });
        if (preview_) preview_->setEffectPickerFeed(effectPickerFeed_);
        imageFilteringParametersDidChange();
        return;
    }
    // Closed once: a second ask while it zooms into its effect (Escape again, a second pick) is dropped.
    if (!effectPicker_ || effectPickerIsClosing_ || effectPickerCloseAsked_) return;
    // Closing has two stages. This flag covers the time from the request on, and
    // effectPickerIsClosing_ joins it when the zoom has finished and the fade begins. Both are
    // cleared in effectPickerDidClose.
    effectPickerCloseAsked_ = true;
    // The preview lets go of the feed before the feed is closed, so it is not left holding a
    // closed one. Clearing the member also makes effectPickerDidReceiveFrame ignore a frame that
    // was already on its way.
    if (preview_) preview_->setEffectPickerFeed(nullptr);
    if (auto feed = std::exchange(effectPickerFeed_, nullptr)) feed->close();
    if (panGR_) panGR_->setEnabled(true);
    gamTrackCameraMode(currentCameraFunction());
    // The list is taken out of the member, so the views are brought back once and the screen does
    // not go on holding them.
    auto hidden = std::exchange(viewsHiddenDuringEffectPicker_, {});
    ui::View::animate(kCapturePanelsPickerFade, [hidden] {
        for (const auto& view : hidden) view->setAlpha(1);
    });
    // The picker zooms into the chosen effect's cell; then the preview draws the effect again and the
    // picker fades away over it.
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    // The picker is captured weakly, since the callback is handed to the picker's own side and a
    // strong capture could keep it alive. The comparison below drops a call that comes after this
    // picker is gone or another has taken its place.
    auto closed = [weak, picker = std::weak_ptr<ui::ViewController>(effectPicker_)] {
        auto strong = weak.lock();
        auto open = picker.lock();
        if (!strong || !open || strong->effectPicker_ != open) return;
        strong->effectPickerIsClosing_ = true;
        strong->imageFilteringParametersDidChange();
        auto pickerView = open->view();
        ui::View::animate(
            kCapturePanelsPickerFade, [pickerView] { pickerView->setAlpha(0); },
            [weak, open](bool) {
                // The completion holds the picker strongly, so it lasts until the fade is over. It
                // is passed on so that effectPickerDidClose can check that it is still the current
                // one.
                if (auto screen = weak.lock()) screen->effectPickerDidClose(open);
            });
    };
    // A picker without a zoom goes straight to the fade.
    if (effectPickerRoad_.zoomIntoEffect)
        effectPickerRoad_.zoomIntoEffect(effectFilterId_, closed);
    else
        closed();
    imageFilteringParametersDidChange();
    updateFlashModeButton();
    // A live effect and flash bracketing exclude one another: the flash fires once.
    if (effectFilterId_ != "None" && !effectFilterId_.empty() && flashMode() == 5) setFlashMode(1);
}

// The picker renders its previews on a worker in this context (of the application's share group),
// kept for the screen's life so that its programs are linked once.
std::shared_ptr<imaging::Context> ZOVCaptureViewController::effectPickerRenderContext() {
    // Without a share group no context can be made, and null is returned. Nothing is remembered
    // about that, so the next call tries again.
    if (!effectPickerContext_ && ui::Compositor::applicationShareGroup())
        effectPickerContext_ =
            imaging::Context::create({}, gl::Context::create(ui::Compositor::applicationShareGroup()));
    return effectPickerContext_;
}

// A context's programs are made (and, with a software renderer, compiled) when it first draws them:
// nine effects at once took seconds before the picker's first cells appeared. The camera has them
// made in the background once it runs, each effect drawn once on a small picture as the picker's
// cells draw it; it stops when the screen goes. The context itself is made there too (making one
// held the main thread for a quarter of a second under load) and handed to the screen at once.
void ZOVCaptureViewController::prepareEffectPickerInBackground() {
    auto group = ui::Compositor::applicationShareGroup();
    if (!group || !effectManager_) return;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    // The job takes its own copies of the share group, the effect manager and the context, and so
    // never reads the screen's members from the worker. The screen is held weakly, so a long
    // warm-up does not keep a closed camera alive.
    gl::renderWork().async(base::Queue::global(base::Queue::Priority::Background),
                           [weak, group, made = effectPickerContext_, effects = effectManager_] {
        auto context = made;
        if (!context) {
            // Checked before the costly step: there is no point in making a context for a screen
            // that has already gone.
            if (weak.expired()) return;
            context = imaging::Context::create({}, gl::Context::create(group));
            if (!context) return;
            // A picker opened meanwhile made its own: that one stays, this one is only warmed.
            base::Queue::main().async([weak, context] {
                // The member is written on the main queue, not on this worker, so that it does not
                // race with a picker being opened. The check comes inside the posted block because
                // the picker may have made its context between the posting and the running.
                if (auto strong = weak.lock(); strong && !strong->effectPickerContext_)
                    strong->effectPickerContext_ = context;
            });
        }
        constexpr int kSide = 8;
        imaging::Bitmap pixels = imaging::Bitmap::allocate(kSide, kSide, imaging::PixelFormat::RGBA8);
        // Fills the picture with a small gradient, red growing with x and green with y: the pixel
        // at (4, 2) becomes 0.5, 0.25, 0.5, opaque.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) pixels.setPixel(x, y, {x / 8.0f, y / 8.0f, 0.5f, 1});
        const imaging::Image cell = imaging::Image::fromBitmap(std::move(pixels));
        const base::Rect extent = cell.extent();
        for (const auto& page : effects->effectPageFilterIDs())
            for (const std::string& effectId : page) {
                // Asked before each effect rather than once, so after the screen goes at most the
                // effect in hand is still finished.
                if (weak.expired()) return;
                // The result may be empty or without bounds, and is then left out. Cropping to the
                // cell's extent keeps the drawing at 8 by 8 even for an effect that makes the
                // picture larger.
                const imaging::Image image = effects->imageWithEffect(cell, effectId);
                if (image && !image.extent().isInfinite())
                    context->render(image.cropped(extent), extent, imaging::PixelFormat::RGBA8,
                                    imaging::ColorSpace::SRGB);
            }
    });
}

void ZOVCaptureViewController::effectPickerDidReceiveFrame(const imaging::Image& frame) {
    // A frame can still be delivered after closing was asked for. By then effectPickerFeed_ is
    // null, so the frame does not disturb the zoom.
    if (!effectPicker_ || effectPickerIsClosing_ || !effectPickerFeed_) return;
    // Handed over before the picker is made visible below, so its cells have a picture when they
    // first appear.
    if (effectPickerRoad_.setInputImage) effectPickerRoad_.setInputImage(frame);
    // Until the session runs the picker gets its frames but stays unseen, since the code that
    // reveals it comes after this return.
    if (!captureManager_ || !isCaptureSessionRunning()) return;
    // The picker's frames are turned already: its scan lines run across them as they are held.
    const auto orientation = captureManager_->deviceOrientation();
    // Orientations 3 and 4 use angle 0, the others a quarter turn. It is set again with each
    // frame, so turning the device while the picker is open is followed.
    effectManager_->setScanlinesAngle(orientation == 3 || orientation == 4 ? 0 : std::numbers::pi / 2);
    auto pickerView = effectPicker_->view();
    // Alpha doubles as the mark of the first frame: it is 0 from the opening until the lines below
    // raise it, so the zoom out of the cell starts once.
    if (pickerView->alpha() > 0) return;
    // The first frame: the picker takes the preview's place (with the band of its page dots below)
    // and zooms out of the current effect's cell.
    pickerView->setAlpha(1);
    // Has to follow setAlpha(1), because placeEffectPicker returns at once for a picker that is
    // still transparent and the picker would keep its provisional frame.
    placeEffectPicker();
    if (effectPickerRoad_.zoomOutFromEffect) effectPickerRoad_.zoomOutFromEffect(effectFilterId_, nullptr);
}

// Where the picture fills the screen's height (a landscape window) the band of the page dots lies over
// its foot: the picker never reaches below the screen, so its cells keep their size.
void ZOVCaptureViewController::placeEffectPicker() {
    if (!effectPicker_ || effectPicker_->view()->alpha() <= 0) return;
    // The preview rectangle is in glkView_'s coordinates and the picker is a child of the screen's
    // view, so it is converted first. An empty one, before any picture is laid out, is replaced by
    // the whole view.
    base::Rect frameRect = glkView_->convertRectToView(videoPreviewRect_, view().get());
    if (frameRect.isEmpty()) frameRect = view()->bounds();
    // The band is added as far as the screen allows. In a view 800 high, a picture at 100 with
    // height 500 gives min(538, 700) = 538; one at 0 with height 800 gives min(838, 800) = 800, so
    // the band lies over the picture.
    const double height =
        std::min(frameRect.height() + kCapturePanelsPickerBand, view()->bounds().maxY() - frameRect.minY());
    effectPicker_->view()->setFrame({frameRect.origin, {frameRect.width(), height}});
}

void ZOVCaptureViewController::effectPickerDidClose(const std::shared_ptr<ui::ViewController>& picker) {
    // The fade's completion may arrive late. If its picker is no longer the current one, the state
    // belongs to another picker and must be left alone.
    if (effectPicker_ != picker) return;
    effectPicker_.reset();
    // Dropping the callbacks releases whatever they hold. The members are all reset before the
    // removal below, so anything the removal sets off finds no picker open.
    effectPickerRoad_ = {};
    effectPickerIsClosing_ = false;
    effectPickerCloseAsked_ = false;
    // The usual order for taking out a child controller: it is told first, its view leaves between
    // the two appearance calls, and the link to the parent is cut last. The picker argument keeps
    // it alive throughout, although the member is already empty.
    picker->willMoveToParentViewController(nullptr);
    picker->beginAppearanceTransition(false, false);
    picker->view()->removeFromSuperview();
    picker->endAppearanceTransition();
    picker->removeFromParentViewController();
}

// MARK: Torch level

void ZOVCaptureViewController::installTorchLevelControl() {
    torchLevelView_ = std::make_shared<ui::View>();
    torchLevelView_->setBackgroundColor(ui::Color::black().withAlpha(0.5));
    torchLevelView_->layer().setCornerRadius(8);
    torchLevelView_->setClipsToBounds(true);
    // Starts hidden; updateTorchLevelControlVisibility decides when it is shown.
    torchLevelView_->setHidden(true);
    torchLevelLabel_ = std::make_shared<ui::Label>();
    torchLevelLabel_->setTextColor(ui::Color::white());
    torchLevelLabel_->setTextAlignment(ui::TextAlignment::Center);
    torchLevelLabel_->setAdjustsFontSizeToFitWidth(true);
    // "Torch Level 100%" shrinks to fit between the step buttons rather than being cut.
    torchLevelLabel_->setMinimumScaleFactor(0.5);
    torchLevelLabel_->setNumberOfLines(1);
    torchLevelLabel_->setFrame({36, 0, kCapturePanelsTorchViewWidth - 72, kCapturePanelsTorchViewHeight});
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    auto stepButton = [&](const char* title, double step, double x) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setTitle(title, ui::ControlState::Normal);
        button->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
        button->setFrame({x, 0, 36, kCapturePanelsTorchViewHeight});
        // The button's action outlives this function, so it takes the step and a weak screen by
        // value and nothing of the surrounding locals.
        button->addTarget(
            [weak, step] {
                if (auto strong = weak.lock()) strong->stepTorchLevel(step);
            },
            ui::ControlEvent::TouchUpInside);
        torchLevelView_->addSubview(button);
        return button;
    };
    torchLevelDownButton_ = stepButton("\u2212", -1, 0);
    torchLevelUpButton_ = stepButton("+", 1, kCapturePanelsTorchViewWidth - 36);
    torchLevelView_->addSubview(torchLevelLabel_);
    view()->addSubview(torchLevelView_);
}

void ZOVCaptureViewController::stepTorchLevel(double step) {
    // Rounding down first brings a value between steps back onto whole numbers: from 1.5, up gives
    // 2 and down gives 0. The clamp keeps the result within 0 to 3.
    const double value =
        std::clamp(std::floor(torchLevelStepperValue_) + step, 0.0, kCapturePanelsTorchMaximum);
    // At either end a further step changes nothing, so it sends no analytics event and does not
    // touch the torch.
    if (value == torchLevelStepperValue_) return;
    torchLevelStepperValue_ = value;
    torchLevelStepperValueChanged();
}

void ZOVCaptureViewController::torchLevelStepperValueChanged() {
    auto device = captureManager_ ? captureManager_->currentDevice() : nullptr;
    // Without a usable torch the label, the buttons and the device stay as they are, while the new
    // stepper value is still kept by the caller.
    if (!device || !device->isTorchAvailable()) return;
    trackCameraEvent(GAManagerText::kCameraFlashAdjustTorchLevel);
    torchLevelLabel_->setText(
        base::localizedFormat("Torch Level %@", "%@",
                              ZOVCaptureValueMaps::torchLevelLabelForStepperValue(torchLevelStepperValue_)));
    // Each button is disabled at its own end of the range: at 0 only up is left, at 3 only down.
    torchLevelDownButton_->setEnabled(torchLevelStepperValue_ > 0);
    torchLevelUpButton_->setEnabled(torchLevelStepperValue_ < kCapturePanelsTorchMaximum);
    applyTorchLevel();
}

void ZOVCaptureViewController::applyTorchLevel() {
    // Asks again whether the torch is available, since this can be called on its own and not just
    // from the stepper.
    if (captureManager_ && captureManager_->torchAvailable())
        captureManager_->setTorchLevel(
            ZOVCaptureValueMaps::torchLevelForStepperValue(torchLevelStepperValue_));
}

void ZOVCaptureViewController::updateTorchLevelControlVisibility() {
    // Flash modes 3 and 4 are the two that show the control, and then only on a camera whose torch
    // is available. Nothing here watches for changes, so this must be called after the flash mode
    // or the camera changes.
    const bool torch = flashMode() == 3 || flashMode() == 4;
    torchLevelView_->setHidden(!(captureManager_ && captureManager_->torchAvailable() && torch));
}

// MARK: Camera flip

void ZOVCaptureViewController::doCameraFlipAnimation() {
    // The picture turns over about its vertical axis while the old camera's last picture fades.
    auto glk = glkView_;
    // The snapshot is taken before the turn begins, so it still shows the old picture. If none can
    // be had, the view turns without the fade.
    if (auto cover = glk->snapshotView()) {
        // The cover is a subview of the turning view, hence its bounds and not its frame; this way
        // it turns along with the picture.
        cover->setFrame(glk->bounds());
        glk->addSubview(cover);
        ui::View::animate(
            kCapturePanelsFlipDuration, [cover] { cover->setAlpha(0); },
            [cover](bool) { cover->removeFromSuperview(); });
    }
    ui::AnimationOptions options = ui::AnimationOptions::withCurve(ui::AnimationCurve::EaseInOut);
    // The direction depends on the camera position at the moment of this call, so moving the call
    // to the other side of the camera switch would reverse the turn.
    options.transition = sessionCameraPosition() == std::int64_t(capture::Position::Back)
                             ? ui::AnimationTransition::FlipFromRight
                             : ui::AnimationTransition::FlipFromLeft;
    // The block is empty because no view is exchanged: the picture in this view changes by itself
    // and only the turn is wanted.
    ui::View::transitionWithView(glk, kCapturePanelsFlipDuration, options, [] {});
}

// MARK: Shooting information

void ZOVCaptureViewController::installShootingInfoView() {
    shootingInfoView_ = std::make_shared<ui::View>();
    shootingInfoView_->layer().setCornerRadius(3);
    shootingInfoView_->setClipsToBounds(true);
    shootingInfoView_->setBackgroundColor(ui::Color::clear());
    // Goes over the addresses of the two members, so the loop can create the labels as well as
    // style them, and both come out alike.
    for (auto* label : {&isoLabel_, &shutterSpeedLabel_}) {
        *label = std::make_shared<ui::Label>();
        (*label)->setTextColor(ui::Color::white());
        (*label)->setFont(ui::Font::systemFont(10));
        (*label)->setTextAlignment(ui::TextAlignment::Center);
        shootingInfoView_->addSubview(*label);
    }
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    shootingInfoView_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            // Acts only on the ended state, so one tap switches shutter priority once.
            if (auto strong = weak.lock(); strong && recognizer.state() == ui::GestureRecognizerState::Ended)
                strong->shootingInfoTapGesture();
        }));
    topPanel_->addSubview(shootingInfoView_);
    // The shutter-speed slider's position is the chosen exposure time while priority is on.
    if (shutterSpeedSlider)
        shutterSpeedSlider->addTarget(weakAction(&ZOVCaptureViewController::updateShootingInfoLabel),
                                      ui::ControlEvent::ValueChanged);
}

void ZOVCaptureViewController::updateShootingInfoLabel() {
    auto device = captureManager_ ? captureManager_->currentDevice() : nullptr;
    if (!device || !manualControls_) return;
    ZOVCaptureValueMaps::ZOVShootingInfoInput input;
    input.limits = manualControls_->exposureLimits();
    const capture::Time duration = device->exposureDuration();
    // An invalid duration leaves the three exposure fields at their defaults instead of feeding
    // meaningless seconds into the calculation.
    if (duration.isValid()) {
        input.currentExposureSeconds = duration.seconds();
        input.currentDurationValue = duration.value();
        input.currentDurationTimescale = duration.timescale();
    }
    input.currentISO = device->ISO();
    input.shutterSpeedPriorityModeActive = shutterSpeedPriorityModeActive_;
    // Without a slider the position counts as 0. The priority flag goes along with it, so the
    // calculation knows whether the slider or the device gives the exposure time.
    input.shutterSpeedSliderPosition = shutterSpeedSlider ? shutterSpeedSlider->value() : 0;
    const ZOVCaptureValueMaps::ZOVShootingInfo info = ZOVCaptureValueMaps::shootingInfo(input);
    isoLabel_->setText(info.isoText);
    shutterSpeedLabel_->setText(info.shutterSpeedText);
    // Colours are set on every update, in both directions, so a warning disappears with the first
    // report that no longer calls for it.
    isoLabel_->setTextColor(info.isoLabelWarning ? ui::Color::red() : ui::Color::white());
    shootingInfoView_->setBackgroundColor(info.shootingInfoViewWarning ? ui::Color::red().withAlpha(0.6)
                                                                       : ui::Color::clear());
    // This runs on every exposure report, so the setter is called only when the warning really
    // changes.
    if (info.poorLightWarningActive != poorLightWarningActive_)
        setPoorLightWarningActive(info.poorLightWarningActive);
}

void ZOVCaptureViewController::shootingInfoTapGesture() {
    // The dual camera is turned away with a message and the mode stays as it is.
    if (cameraType_ == capture::kDeviceTypeBuiltInDualCamera) {
        showHUDMessage(base::localized("Not supported by Duo camera"), true);
        return;
    }
    // The message below reads the flag after it has been set, so it names the state that was
    // reached. The label is refreshed at the end at once, without waiting for the next exposure
    // report.
    setShutterSpeedPriorityModeActive(!shutterSpeedPriorityModeActive_);
    showHUDMessage(
        base::localized(shutterSpeedPriorityModeActive_ ? "Shutter Priority On" : "Shutter Priority Off"),
        true);
    playButtonSound();
    updateShootingInfoLabel();
}
