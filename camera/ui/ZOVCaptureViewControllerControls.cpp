// The camera screen's functions and controls: what a new function on the strip switches (the
// session's photo or video mode, the stabilization overlay, the big shutter area, the self-timer and
// the Selfie set-up), the shutter and the buttons' actions, and the touches on the preview (tap to
// focus and expose, pinch to zoom).
#include <algorithm>
#include <array>
#include <utility>

#include "app/core/GAManager.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureDeviceMotion.h"
#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/ui/CameraSettingsTableViewController.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureBigButtonView.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCapturePreviewLayer.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "common/SoundEffect.h"
#include "platform/base/Localized.h"
#include "platform/ui/GestureRecognizers.h"

namespace {

constexpr double kCaptureControlsSessionCoverFade = 0.3;
constexpr double kCaptureControlsBigButtonFadeDelay = 3.0;
constexpr double kCaptureControlsBigButtonAlpha = 0.02;
constexpr double kCaptureControlsSelfieFlipDelay = 1.0;
constexpr std::uint64_t kCaptureControlsSkinTuneMode = 6;

// The HUD message that names each function.
constexpr std::array<const char*, 6> kCaptureControlsFunctionNames = {
    "Standard Mode", "Selfie Mode", "Stabilization Mode", "Big Button Mode", "Self Timer Mode", "Video Mode"};

// The flash control's values with their analytics labels and messages.
struct CaptureControlsFlashText {
    const char* label;
    const char* message;
};
constexpr std::array<CaptureControlsFlashText, 6> kCaptureControlsFlashTexts = {{
    {"Flash Mode Off", "Flash Off"},
    {"Flash Mode On", "Flash On"},
    {"Flash Mode Auto", "Flash Auto"},
    {"Flash Mode Torch", "Torch On"},
    {"Flash Mode Torch and Flash", "Torch & Flash On"},
    {"Flash Mode Bracketing", "Flash Bracketing"},
}};

// White glyphs and text stay readable over a bright picture: an icon control gets a soft dark halo
// (the shadow of a disc under its glyph), text a dark edge.
void captureControlsHalo(ui::View& view) {
    const base::Rect b = view.bounds();
    const double side = std::min(b.width(), b.height()) - 12;
    if (side <= 0) return;
    ui::Layer& layer = view.layer();
    layer.setShadowColor(ui::Color::black());
    layer.setShadowOpacity(0.5);
    layer.setShadowRadius(5);
    layer.setShadowOffset({0, 0});
    layer.setShadowPath(ui::BezierPath::ovalInRect({b.midX() - side / 2, b.midY() - side / 2, side, side}));
}
void captureControlsTextEdge(ui::Label& label) {
    label.setShadowColor(ui::Color::black().withAlpha(0.8));
    label.setShadowOffset({1, 1});
}

// The self-timer's reports back to the screen (held weakly, so the timer never keeps the screen).
class CaptureControlsSelfTimerDelegate : public ZOVSelfTimerDelegate {
public:
    explicit CaptureControlsSelfTimerDelegate(std::weak_ptr<ZOVCaptureViewController> screen)
        : screen_(std::move(screen)) {}
    void selfTimerDidFire(ZOVSelfTimerViewController&) override {
        if (auto screen = screen_.lock()) screen->requestCapture();
    }
    void selfTimerDidUpdateCountdownTime(ZOVSelfTimerViewController& timer) override {
        if (auto screen = screen_.lock()) screen->blinkTorchForCountdown(timer);
    }
    void selfTimerDidChangeStartingCountdownTime(ZOVSelfTimerViewController& timer) override {
        if (auto screen = screen_.lock()) screen->setSelfTimerDuration(timer.startingCountdownTime());
    }

private:
    std::weak_ptr<ZOVCaptureViewController> screen_;
};

// The preview's recognizers only take touches inside the picture (never on the bars around it), and
// the tap leaves the big shutter area to its own recognizer.
class CaptureControlsGestureDelegate : public ui::GestureRecognizerDelegate {
public:
    explicit CaptureControlsGestureDelegate(std::weak_ptr<ZOVCaptureViewController> screen)
        : screen_(std::move(screen)) {}
    bool shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override {
        auto screen = screen_.lock();
        if (!screen) return false;
        const base::Point point = touch.locationInView(screen->videoPreviewView().get());
        if (!screen->videoPreviewRect().contains(point)) return false;
        if (auto big = screen->bigButtonView(); big && big->superview()) return false;
        // A press on a control over the picture (the zoom slider) is that control's alone: its double
        // click resets it and centres nothing, its click moves no point of interest.
        for (auto view = touch.view(); view && view != screen->videoPreviewView(); view = view->superview())
            if (std::dynamic_pointer_cast<ui::Control>(view)) return false;
        // The plus badge takes its own taps while it shows; the double tap takes them too (a double
        // tap on the badge centres the markers, and the badge's tap waits for it to fail).
        if (auto plus = screen->poiUnifiedPlusView();
            plus && plus->alpha() > 0 && plus->frame().contains(point))
            return oneFingerTaps(recognizer, 2);
        return true;
    }
    // A three-finger drag may zoom and move the exposure at once. A one-finger tap and the double tap
    // both take their taps: the tap's own (the first of a double tap) would otherwise end the double
    // tap before its second tap, and the double tap comes after the tap of its second. No other pair
    // runs together.
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                       ui::GestureRecognizer& other) override {
        auto threeFingerPan = [](ui::GestureRecognizer& candidate) {
            auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&candidate);
            return pan && pan->minimumNumberOfTouches() == 3;
        };
        auto pinch = [](ui::GestureRecognizer& candidate) {
            return dynamic_cast<ui::PinchGestureRecognizer*>(&candidate) != nullptr;
        };
        return (pinch(recognizer) && threeFingerPan(other)) || (threeFingerPan(recognizer) && pinch(other)) ||
               (oneFingerTaps(recognizer, 1) && oneFingerTaps(other, 2)) ||
               (oneFingerTaps(recognizer, 2) && oneFingerTaps(other, 1));
    }

private:
    static bool oneFingerTaps(ui::GestureRecognizer& candidate, int taps) {
        auto* tap = dynamic_cast<ui::TapGestureRecognizer*>(&candidate);
        return tap && tap->numberOfTouchesRequired() == 1 && tap->numberOfTapsRequired() == taps;
    }
    std::weak_ptr<ZOVCaptureViewController> screen_;
};

// Moves the exposure by `step` (through the slider when the exposure panel is hosted, which keeps
// the value in its range; else within the camera's range) and shows the new bias.
void captureControlsStepExposure(ZOVCaptureViewController& screen, float step) {
    if (auto slider = screen.exposureSlider) {
        slider->setValue(slider->value() + step, true);
        slider->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    } else {
        float low = -2, high = 2;
        if (auto device = screen.captureManager() ? screen.captureManager()->currentDevice() : nullptr) {
            low = device->minExposureTargetBias();
            high = device->maxExposureTargetBias();
        }
        screen.setExposureBias(std::clamp(float(screen.exposureBias()) + step, low, high));
    }
    screen.showHUDMessage(ZOVCaptureValueMaps::exposureBiasHUDMessage(screen.exposureBias()), true);
}

}  // namespace

std::function<std::shared_ptr<sensors::MotionSource>()> ZOVCaptureViewController::deviceMotionSourceFactory;

void ZOVCaptureViewController::requestCapture() {
    ++captureRequestCount_;
    performCapture();
}

void ZOVCaptureViewController::afterOnMain(double seconds,
                                           std::function<void(ZOVCaptureViewController&)> work) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().after(seconds, [weak, work = std::move(work)] {
        if (auto strong = weak.lock()) work(*strong);
    });
}

void ZOVCaptureViewController::playButtonSound() {
    if (settingsModel_.preferences().uiSoundsEnabled && buttonSoundEffect_) buttonSoundEffect_->play();
}

void ZOVCaptureViewController::applyControlContrast() {
    std::vector<std::shared_ptr<ui::View>> icons{flashModeControl_->mainButton(),
                                                 cropModeButton_,
                                                 hdrButton_,
                                                 effectsButton_,
                                                 optionsButton_,
                                                 exposurePanelToggleButton_,
                                                 focusPanelToggleButton_,
                                                 whiteBalancePanelToggleButton_,
                                                 showAdjustmentsButton_,
                                                 toggleCameraButton_,
                                                 closeButton_};
    for (const auto& button : functionView_->buttons()) icons.push_back(button);
    for (const auto& icon : icons)
        if (icon) captureControlsHalo(*icon);
    for (const auto& label : {outputModeLabel_, recordingTimeLabel_, isoLabel_, shutterSpeedLabel_,
                              cameraTypeButton_->titleLabel()})
        if (label) captureControlsTextEdge(*label);
}

void ZOVCaptureViewController::flashModeRowOpenChanged(bool open) {
    auto bar = flashModeControl_->superview();
    if (!bar) return;
    if (open) {
        const base::Rect row = flashModeControl_->frame();
        for (const auto& control : bar->subviews()) {
            if (control == flashModeControl_ || control->isHidden() || !control->frame().intersects(row))
                continue;
            control->setHidden(true);
            viewsHiddenByFlashRow_.push_back(control);
        }
        bar->bringSubviewToFront(flashModeControl_);
        return;
    }
    for (const auto& control : std::exchange(viewsHiddenByFlashRow_, {})) control->setHidden(false);
    // What the camera's state hides stays hidden (a function or camera changed while the row was open).
    updateBracketingButtons();
    updateCameraTypeButton();
}

// The layout placed the open flash row's control as a closed one: the row keeps its width from there,
// over what it covers at its new place; where the bar has no room for it, it closes and the mode stays.
void ZOVCaptureViewController::flashModeRowMoved(double barEnd) {
    const base::Rect closed = flashModeControl_->frame();
    flashModeRowOpenChanged(false);
    flashModeControl_->placeAt(closed);
    if (closed.minX() + flashModeControl_->intrinsicContentSize().width > barEnd + 0.5)
        flashModeControl_->close();
    else
        flashModeRowOpenChanged(true);
}

// MARK: Set-up

void ZOVCaptureViewController::installControls() {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    buttonSoundEffect_ = SoundEffect::named("Tick");
    focusSoundEffect_ = SoundEffect::named("FocusBeep");
    flashModeControl_->setOpenChangedHandler([weak](bool open) {
        if (auto strong = weak.lock()) strong->flashModeRowOpenChanged(open);
    });
    controlsFunctionObserverToken_ = functionView_->addCurrentFunctionObserver(
        [weak](std::uint32_t oldFunction, std::uint32_t newFunction) {
            if (auto strong = weak.lock(); strong && oldFunction != newFunction)
                strong->cameraFunctionChanged(oldFunction, newFunction);
        });
    shutterButton_->addTarget(weakAction(&ZOVCaptureViewController::shutterDownAction),
                              ui::ControlEvent::TouchDown);
    shutterButton_->addTarget(weakAction(&ZOVCaptureViewController::shutterUpAction),
                              ui::ControlEvent::TouchUpInside);
    cameraTypeButton_->addTarget(weakAction(&ZOVCaptureViewController::cameraTypeAction),
                                 ui::ControlEvent::TouchUpInside);

    auto source = deviceMotionSourceFactory ? deviceMotionSourceFactory() : nullptr;
    deviceMotionHandler_ = ZOVCaptureDeviceMotionHandler::create(std::move(source));
    deviceMotionHandler_->onStabilizationAmount = [weak](double amount) {
        if (auto strong = weak.lock())
            if (auto layer =
                    std::dynamic_pointer_cast<ZOVCaptureStabilizationLayer>(strong->stabilizationLayer_))
                layer->setDeviceMotionLevel(amount);
    };
    deviceMotionHandler_->onGravity = [weak](const sensors::Acceleration& gravity) {
        if (auto strong = weak.lock())
            if (auto level = std::dynamic_pointer_cast<ZOVCaptureLevelIndicator>(strong->levelLayer_))
                level->setDeviceGravity(
                    gravity, strong->captureManager_ ? strong->captureManager_->deviceOrientation() : 1);
    };
    // The camera is steady: the armed stabilized shot is taken now.
    deviceMotionHandler_->onSteadyCapture = [weak] {
        if (auto strong = weak.lock()) {
            strong->setStabilizedCapturePending(false);
            strong->requestCapture();
        }
    };
    installGestureRecognizers();
    startOrStopDeviceMotionHandler();
    setupVolumeControlHandler();
}

void ZOVCaptureViewController::installGestureRecognizers() {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    gestureDelegate_ = std::make_shared<CaptureControlsGestureDelegate>(weak);
    // The preview view lies over the picture, so it is the one the touches reach.
    oneFingerTapGR_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        auto strong = weak.lock();
        if (!strong || recognizer.state() != ui::GestureRecognizerState::Ended) return;
        // A tap beside the open flash row closes it (and focuses nowhere).
        if (strong->flashModeControl_->isOpen()) {
            strong->flashModeControl_->close();
            return;
        }
        strong->previewTapAction(recognizer.locationInView(strong->view().get()));
    });
    oneFingerTapGR_->setDelegate(gestureDelegate_);
    videoPreviewView_->addGestureRecognizer(oneFingerTapGR_);

    // Two fingers split the point of interest in two; a double tap centres it; a double tap with
    // three fingers resets the exposure.
    twoFingerTapGR_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        auto strong = weak.lock();
        if (!strong || recognizer.state() != ui::GestureRecognizerState::Ended ||
            recognizer.numberOfTouches() < 2)
            return;
        const ui::View* in = strong->videoPreviewView().get();
        strong->twoFingerTapGesture(recognizer.locationOfTouch(0, in), recognizer.locationOfTouch(1, in));
    });
    twoFingerTapGR_->setNumberOfTouchesRequired(2);
    twoFingerTapGR_->setDelegate(gestureDelegate_);
    videoPreviewView_->addGestureRecognizer(twoFingerTapGR_);
    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto strong = weak.lock(); strong && recognizer.state() == ui::GestureRecognizerState::Ended)
            strong->doubleTapGesture();
    });
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->setDelaysTouchesEnded(false);
    doubleTap->setDelegate(gestureDelegate_);
    videoPreviewView_->addGestureRecognizer(doubleTap);
    auto threeFingerDoubleTap =
        std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            if (auto strong = weak.lock(); strong && recognizer.state() == ui::GestureRecognizerState::Ended)
                strong->exposureSliderReset();
        });
    threeFingerDoubleTap->setNumberOfTapsRequired(2);
    threeFingerDoubleTap->setNumberOfTouchesRequired(3);
    threeFingerDoubleTap->setDelaysTouchesEnded(false);
    videoPreviewView_->addGestureRecognizer(threeFingerDoubleTap);
    poiUnifiedPlusView_->setUserInteractionEnabled(true);
    auto plusTap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto strong = weak.lock(); strong && recognizer.state() == ui::GestureRecognizerState::Ended)
            strong->unifiedPOIPlusTapGesture();
    });
    // The badge splits the marker only once its tap is not the first of a double tap.
    plusTap->requireGestureRecognizerToFail(doubleTap);
    poiUnifiedPlusView_->addGestureRecognizer(plusTap);

    // One finger drags the open panel's slider (else the exposure); three fingers the exposure.
    auto panAction = [weak](ui::GestureRecognizer& recognizer) {
        auto strong = weak.lock();
        if (!strong) return;
        auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
        strong->panGesture(pan.state(), pan.translationInView(strong->view().get()), pan.numberOfTouches());
    };
    panGR_ = std::make_shared<ui::PanGestureRecognizer>(panAction);
    panGR_->setMaximumNumberOfTouches(1);
    videoPreviewView_->addGestureRecognizer(panGR_);
    pan3GR_ = std::make_shared<ui::PanGestureRecognizer>(panAction);
    pan3GR_->setMinimumNumberOfTouches(3);
    pan3GR_->setMaximumNumberOfTouches(3);
    pan3GR_->setDelegate(gestureDelegate_);
    videoPreviewView_->addGestureRecognizer(pan3GR_);

    pinchGR_ = std::make_shared<ui::PinchGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        auto strong = weak.lock();
        auto& pinch = static_cast<ui::PinchGestureRecognizer&>(recognizer);
        if (!strong) return;
        if (pinch.state() == ui::GestureRecognizerState::Began) strong->pinchZoom(pinch.scale(), true);
        if (pinch.state() == ui::GestureRecognizerState::Changed) strong->pinchZoom(pinch.scale(), false);
    });
    pinchGR_->setDelegate(gestureDelegate_);
    videoPreviewView_->addGestureRecognizer(pinchGR_);

    // The last capture's thumbnail closes the camera onto it; the output label opens the capture
    // settings of the photo or the video function.
    lastCapturedImageView_->setUserInteractionEnabled(true);
    lastCapturedImageView_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            if (auto strong = weak.lock(); strong && recognizer.state() == ui::GestureRecognizerState::Ended)
                strong->closeCameraAction();
        }));
    outputModeLabel_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            auto strong = weak.lock();
            if (!strong || recognizer.state() != ui::GestureRecognizerState::Ended) return;
            strong->openSettingsWithSettingsFile(strong->currentCameraFunction() == ZOVCameraFunctionVideo
                                                     ? CameraSettingsTableViewController::kVideoSettingsFile
                                                     : CameraSettingsTableViewController::kPhotoSettingsFile,
                                                 base::localized("Capture Settings"),
                                                 strong->outputModeLabel_);
        }));

    // A long press on a control puts its setting back, once, when it is not there already.
    struct Reset {
        std::shared_ptr<ui::View> control;
        bool (*needed)(const ZOVCaptureViewController&);
        void (*reset)(ZOVCaptureViewController&);
        const char* message;  // null: no message
        bool atTop;
    };
    const Reset resets[] = {
        {exposurePanelToggleButton_,
         [](const ZOVCaptureViewController& s) {
             return s.exposureBias() != 0 || s.exposureBracketingMode() != 0 || s.exposureLocked() ||
                    s.shutterSpeedPriorityModeActive();
         },
         [](ZOVCaptureViewController& s) {
             s.setExposureBias(0);
             s.setExposureBracketingMode(0);
             s.setExposureLocked(false);
             s.setShutterSpeedPriorityModeActive(false);
         },
         "Exposure settings reset", true},
        {focusPanelToggleButton_, [](const ZOVCaptureViewController& s) { return s.focusMode() != 0; },
         [](ZOVCaptureViewController& s) { s.setFocusMode(0); }, "Focus settings reset", true},
        {whiteBalancePanelToggleButton_,
         [](const ZOVCaptureViewController& s) { return s.whiteBalancePreset() != 1; },
         [](ZOVCaptureViewController& s) { s.setWhiteBalancePreset(1); }, "White Balance settings reset",
         true},
        {showAdjustmentsButton_,
         [](const ZOVCaptureViewController& s) {
             return std::any_of(s.adjustmentSliders.begin(), s.adjustmentSliders.end(),
                                [](const auto& slider) { return slider->value() != slider->defaultValue(); });
         },
         [](ZOVCaptureViewController& s) {
             for (const auto& slider : s.adjustmentSliders) {
                 slider->resetToDefaultValueAnimated(true);
                 s.adjustmentsPanel()->adjustmentSliderValueChanged(*slider);
             }
         },
         "Adjustments reset", false},
        {effectsButton_, [](const ZOVCaptureViewController& s) { return s.effectFilterId() != "None"; },
         [](ZOVCaptureViewController& s) { s.setEffectFilterId("None"); }, "Effects reset", false},
        {cropModeButton_,
         [](const ZOVCaptureViewController& s) {
             return s.currentCropMode() != s.defaultCropModeForCurrentCamera();
         },
         [](ZOVCaptureViewController& s) {
             s.cropModeButton()->setExpanded(false, false);
             s.setCurrentCropMode(s.defaultCropModeForCurrentCamera());
         },
         "Crop reset", true},
        {flashModeControl_, [](const ZOVCaptureViewController& s) { return s.flashMode() != 0; },
         [](ZOVCaptureViewController& s) { s.setFlashMode(0); }, "Flash Off", true},
        {optionsButton_, [](const ZOVCaptureViewController&) { return true; },
         [](ZOVCaptureViewController& s) { s.openSettings(); }, nullptr, false},
    };
    for (const Reset& entry : resets) {
        if (!entry.control) continue;
        entry.control->addGestureRecognizer(std::make_shared<ui::LongPressGestureRecognizer>(
            [weak, entry](ui::GestureRecognizer& recognizer) {
                auto strong = weak.lock();
                if (!strong || recognizer.state() != ui::GestureRecognizerState::Began ||
                    !entry.needed(*strong))
                    return;
                entry.reset(*strong);
                if (entry.message) strong->showHUDMessage(base::localized(entry.message), entry.atTop);
            }));
    }
}

// MARK: Functions

void ZOVCaptureViewController::cameraFunctionChanged(std::uint32_t oldFunction, std::uint32_t newFunction) {
    // Chosen on the strip while the camera appears: the function stored, restored at the first picture,
    // yields to it as to the one the camera was opened for.
    if (!settingsModel_.didLoadDefaultSettings() && newFunction != ZOVCameraSettings::kNoCameraFunction)
        settingsModel_.setCameraFunction(newFunction);
    gamTrackCameraMode(newFunction);
    updateShutterButton();
    setStabilizationEnabled(newFunction == ZOVCameraFunctionStabilization);
    if (newFunction == ZOVCameraFunctionBigButton) {
        activateBigButtonMode();
    } else if (newFunction != ZOVCameraFunctionSelfie && bigButtonView_) {
        bigButtonView_->removeFromSuperview();
        bigButtonView_.reset();
    }
    switchCaptureMode();
    if (adjustmentsPanel_) {
        // Selfie's skin tune returns to its own strength; denoise works on stills only.
        adjustmentsPanel_->setSkinTuneDefault(newFunction == ZOVCameraFunctionSelfie
                                                  ? float(ZOVCaptureAdjustments::kSelfieSkinTuneDefault)
                                                  : 0.0f);
        const bool stills = newFunction != ZOVCameraFunctionVideo;
        if (auto denoise = adjustmentsPanel_->adjustmentSliderForMode(ZOVCaptureAdjustmentDenoise))
            denoise->setEnabled(stills);
        if (ZOVCaptureAdjustmentDenoise < adjustmentsPanel_->adjustmentsButtons().size())
            adjustmentsPanel_->adjustmentsButtons()[ZOVCaptureAdjustmentDenoise]->setEnabled(stills);
    }

    // What Selfie keeps and gives back is the camera the user chose, whatever the session is still
    // doing (a turn or a switch between photo and video under way).
    if (newFunction == ZOVCameraFunctionSelfie) {
        priorToSelfieState_ = base::Dictionary{
            {"CameraPosition", base::Value(cameraPosition())},
            {"BeautyValue", base::Value(skinTuneIntensity())},
            {"FlashMode", base::Value(std::int64_t(flashMode_))},
            {"AdjustmentMode", base::Value(std::int64_t(adjustmentMode()))},
        };
        double delay = 0;
        const auto front = capture::Position::Front;
        if (captureManager_ &&
            captureManager_->hasCameraAtPosition(front, capture::kDeviceTypeBuiltInWideAngleCamera) &&
            cameraPosition() != std::int64_t(front)) {
            toggleCameraPosition();
            delay = kCaptureControlsSelfieFlipDelay;
        }
        setAdjustmentMode(kCaptureControlsSkinTuneMode);
        afterOnMain(delay, [](ZOVCaptureViewController& screen) {
            if (screen.currentCameraFunction() != ZOVCameraFunctionSelfie) return;
            screen.setSkinTuneIntensity(float(screen.settingsModel_.selfiewModeSkinTuneIntensity()));
            screen.activateBigButtonMode();
        });
    } else if (priorToSelfieState_) {
        const base::Dictionary saved = *std::exchange(priorToSelfieState_, std::nullopt);
        const auto value = [&saved](const char* key) {
            auto found = saved.find(key);
            return found == saved.end() ? base::Value() : found->second;
        };
        const std::int64_t savedPosition = value("CameraPosition").toInt(cameraPosition());
        const std::uint64_t savedFlash = std::uint64_t(value("FlashMode").toInt(0));
        if (!captureManager_ || cameraPosition() == savedPosition) {
            setFlashMode(savedFlash);
        } else {
            // The saved camera is the one chosen from now on; the turn to it comes 0.1 s later
            // (unless the choices made meanwhile lead back to the camera the session has).
            chosenCameraPosition_ = savedPosition;
            ++cameraTurnsUnderWay_;
            updateFlashModeButton();
            afterOnMain(0.1, [savedFlash](ZOVCaptureViewController& screen) {
                const std::int64_t target = screen.chosenCameraPosition_;
                --screen.cameraTurnsUnderWay_;
                if (screen.cameraTurnsUnderWay_ > 0 || target != screen.sessionCameraPosition())
                    screen.turnCamera(target);
                screen.setFlashMode(savedFlash);
                screen.sessionChangeEnded();
            });
        }
        setSkinTuneIntensity(float(value("BeautyValue").toDouble(0)));
        setAdjustmentMode(std::uint64_t(value("AdjustmentMode").toInt(0)));
    }

    if (newFunction == ZOVCameraFunctionSelfTimer) {
        if (!selfTimerViewController_) {
            auto timer = std::make_shared<ZOVSelfTimerViewController>();
            addChildViewController(timer);
            selfTimerDelegate_ = std::make_shared<CaptureControlsSelfTimerDelegate>(
                std::static_pointer_cast<ZOVCaptureViewController>(self()));
            timer->setDelegate(selfTimerDelegate_);
            auto timerView = timer->view();
            timerView->setCenter({videoPreviewRect_.midX(), videoPreviewRect_.midY()});
            timerView->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
            timer->setSoundEnabled(settingsModel_.preferences().uiSoundsEnabled);
            timer->setStartingCountdownTime(selfTimerDuration_);
            view()->addSubview(timerView);
            timer->didMoveToParentViewController(this);
            selfTimerViewController_ = timer;
        }
    } else if (selfTimerViewController_) {
        auto timer = std::exchange(selfTimerViewController_, nullptr);
        timer->stop();
        timer->willMoveToParentViewController(nullptr);
        timer->view()->removeFromSuperview();
        timer->removeFromParentViewController();
    }

    // The first function the screen takes on opening is no change the user made.
    if (oldFunction != ZOVCameraSettings::kNoCameraFunction &&
        newFunction < kCaptureControlsFunctionNames.size())
        showHUDMessage(base::localized(kCaptureControlsFunctionNames[newFunction]), false);
}

void ZOVCaptureViewController::switchCaptureMode() {
    if (!captureManager_) return;
    const int wanted = currentCameraFunction() == ZOVCameraFunctionVideo ? 1 : 0;
    auto finish = [](ZOVCaptureViewController& screen) {
        screen.updateButtons();
        screen.updateOutputModeLabel();
        screen.selectCropMode(screen.currentCropMode(), screen.defaultCropModeForCurrentCamera());
        // The session's new format may take stills of another shape than its preview.
        screen.imageFilteringParametersDidChange();
        screen.setZoomLevel(1.0);
        const bool zoom = screen.isZoomingSupported();
        screen.zoomSlider_->setHidden(!zoom);
        if (screen.pinchGR_) screen.pinchGR_->setEnabled(zoom);
        screen.afterOnMain(0.2, [](ZOVCaptureViewController& later) { later.clampPOIs(); });
    };
    // Compared with the mode chosen last, not the session's: a switch asked for before may not have run.
    if (cameraMode() == wanted || !captureManager_->session()) {
        finish(*this);
        return;
    }
    if (wanted == 1) setExposureBracketingMode(0);
    chosenCameraMode_ = wanted;
    ++modeSwitchesUnderWay_;
    updateFlashModeButton();
    // The session is rebuilt off the main thread behind a still of the preview that fades once the
    // new mode runs.
    auto cover = glkView_->snapshotView();
    if (cover) {
        cover->setFrame(glkView_->bounds());
        glkView_->insertSubview(cover, 0);
    }
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    sessionControlQueue_.async([manager = captureManager_, wanted, weak, cover, finish] {
        manager->stopRunning();
        manager->setCameraMode(wanted);
        manager->startRunning();
        base::Queue::main().async([weak, cover, finish] {
            if (cover)
                ui::View::animate(
                    kCaptureControlsSessionCoverFade, [cover] { cover->setAlpha(0); },
                    [cover](bool) { cover->removeFromSuperview(); });
            if (auto strong = weak.lock()) {
                --strong->modeSwitchesUnderWay_;
                finish(*strong);
                strong->sessionChangeEnded();
            }
        });
    });
}

void ZOVCaptureViewController::setStabilizationEnabled(bool enabled) {
    startOrStopDeviceMotionHandler();
    if (enabled) {
        if (stabilizationLayer_) return;
        auto layer = std::make_shared<ZOVCaptureStabilizationLayer>(videoPreviewRect_);
        layer->setAlpha(0);
        videoPreviewView_->addSubview(layer);
        stabilizationLayer_ = layer;
        afterOnMain(0.01, [layer](ZOVCaptureViewController&) {
            ui::View::animate(0.25, [layer] { layer->setAlpha(1); });
        });
    } else if (stabilizationLayer_) {
        auto layer = std::exchange(stabilizationLayer_, nullptr);
        layer->setAlpha(0);
        base::Queue::main().after(0.25, [layer] { layer->removeFromSuperview(); });
        setStabilizedCapturePending(false);
        if (deviceMotionHandler_) deviceMotionHandler_->setStabilizedCapturePending(false);
    }
}

void ZOVCaptureViewController::startOrStopDeviceMotionHandler() {
    if (!deviceMotionHandler_) return;
    deviceMotionHandler_->startOrStopDeviceMotionHandler(
        currentCameraFunction() == ZOVCameraFunctionStabilization, levelLayer_ != nullptr);
}

void ZOVCaptureViewController::activateBigButtonMode() {
    setCenterPOIMode();
    if (bigButtonView_) bigButtonView_->removeFromSuperview();
    auto big = ZOVCaptureBigButtonView::create(videoPreviewRect_);
    big->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    big->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [action = weakAction(&ZOVCaptureViewController::shutterAction)](ui::GestureRecognizer& recognizer) {
            if (recognizer.state() == ui::GestureRecognizerState::Ended) action();
        }));
    videoPreviewView_->insertSubview(big, 0);
    bigButtonView_ = big;
    std::weak_ptr<ui::View> weakBig = big;
    base::Queue::main().after(kCaptureControlsBigButtonFadeDelay, [weakBig] {
        if (auto view = weakBig.lock())
            ui::View::animate(0.3, [view] { view->setAlpha(kCaptureControlsBigButtonAlpha); });
    });
}

// MARK: Shutter

void ZOVCaptureViewController::shutterDownAction() {
    if (!settingsModel_.preferences().captureOnButtonUp) shutterAction();
}

void ZOVCaptureViewController::shutterUpAction() {
    if (settingsModel_.preferences().captureOnButtonUp) shutterAction();
}

void ZOVCaptureViewController::shutterAction() {
    // A shutter that cannot take a press is drawn disabled (a capture or a held press under way).
    if (!shutterButton_->isEnabled()) return;
    // Pressed while the camera appears, before its first frame has brought the function the user
    // chose: the press is held until that frame has come.
    if (currentCameraFunction() == ZOVCameraSettings::kNoCameraFunction) {
        holdShutterPress();
        return;
    }
    trackCameraEvent(GAManagerText::kCameraShutter);
    switch (currentCameraFunction()) {
        case ZOVCameraFunctionStandard:
        case ZOVCameraFunctionSelfie:
        case ZOVCameraFunctionBigButton:
            requestCapture();
            break;
        case ZOVCameraFunctionStabilization: {
            const bool armed = !stabilizedCapturePending_;
            if (deviceMotionHandler_) deviceMotionHandler_->setStabilizedCapturePending(armed);
            setStabilizedCapturePending(armed);
            break;
        }
        case ZOVCameraFunctionSelfTimer:
            if (selfTimerViewController_) {
                if (selfTimerViewController_->countdownInProgress())
                    selfTimerViewController_->stop();
                else
                    selfTimerViewController_->start();
            }
            break;
        case ZOVCameraFunctionVideo:
            // The capture flow starts or stops the recording.
            requestCapture();
            break;
        default:
            break;
    }
}

// MARK: Buttons

void ZOVCaptureViewController::flashModeChangedAction() {
    playButtonSound();
    const std::uint64_t value = flashModeControl_->value();
    if (value < kCaptureControlsFlashTexts.size()) {
        trackCameraEvent(kCaptureControlsFlashTexts[value].label);
        showHUDMessage(base::localized(kCaptureControlsFlashTexts[value].message), true);
    } else {
        trackCameraEvent(kCaptureControlsFlashTexts[0].label);
    }
    setFlashMode(value);
}

void ZOVCaptureViewController::cameraTypeAction() {
    if (!captureManager_) return;
    const auto position = capture::Position(cameraPosition());
    const auto types = captureManager_->availableDeviceTypesAtPosition(position);
    if (types.empty()) return;
    auto current = std::find(types.begin(), types.end(), cameraType_);
    const std::string next =
        current == types.end() || std::next(current) == types.end() ? types.front() : *std::next(current);
    setCameraPosition(std::int64_t(position), next);
}

void ZOVCaptureViewController::exposureUpAction() {
    captureControlsStepExposure(*this, 0.1f);
}

void ZOVCaptureViewController::exposureDownAction() {
    captureControlsStepExposure(*this, -0.1f);
}

void ZOVCaptureViewController::exposureSliderReset() {
    setPreExposureWarning(false);
    if (manualPanels_)
        manualPanels_->exposureSliderReset();
    else
        setExposureBias(0);
}

// MARK: Touches on the preview

void ZOVCaptureViewController::pinchZoom(double scale, bool began) {
    if (began) {
        beginGestureScale_ = zoomLevel_;
        return;
    }
    setZoomLevel(std::max(1.0, std::min(beginGestureScale_ * scale, maxZoomLevel())));
}
