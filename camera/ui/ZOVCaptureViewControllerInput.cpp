// The camera screen's other inputs: the key commands, the volume keys as a shutter (when the desktop
// delivers them to the application) and the application's states (the camera pauses while the
// application is inactive, the settings are saved when it goes to the background).
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureDeviceMotion.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/CrashReporter.h"

namespace {

// Watches the application's key presses for the volume keys: each press (not its auto-repeat) is one
// call of `pressed`. Listens from creation to destruction.
class CaptureInputVolumeKeyFilter : public QObject {
public:
    explicit CaptureInputVolumeKeyFilter(std::function<void()> pressed) : pressed_(std::move(pressed)) {
        if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
    }
    ~CaptureInputVolumeKeyFilter() override {
        if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
    }
    CaptureInputVolumeKeyFilter(const CaptureInputVolumeKeyFilter&) = delete;
    CaptureInputVolumeKeyFilter& operator=(const CaptureInputVolumeKeyFilter&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_VolumeUp || key->key() == Qt::Key_VolumeDown) {
                if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && pressed_) pressed_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> pressed_;
};

void captureInputLog(const char* handler) {
    base::crashLog(std::string("ZOVCaptureViewController ") + handler);
}

}  // namespace

// MARK: Keyboard

std::vector<ui::KeyCommand> ZOVCaptureViewController::keyCommands() const {
    std::weak_ptr<const ZOVCaptureViewController> weakConst =
        std::static_pointer_cast<const ZOVCaptureViewController>(shared_from_this());
    auto call = [weakConst](void (ZOVCaptureViewController::*method)()) {
        return [weakConst, method] {
            if (auto strong = std::const_pointer_cast<ZOVCaptureViewController>(weakConst.lock()))
                (strong.get()->*method)();
        };
    };
    std::vector<ui::KeyCommand> commands;
    commands.push_back({"[", ui::KeyModifier::Command, base::localized("Close Camera"),
                        call(&ZOVCaptureViewController::closeCameraAction)});
    // Escape closes the camera as the close button and the thumbnail do, onto its last capture; a panel
    // or the effect picker open over the preview takes it first (contentKeyLayer).
    commands.push_back({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Close Camera"),
                        call(&ZOVCaptureViewController::closeCameraAction)});
    if (toggleCameraButton_ && !toggleCameraButton_->isHidden())
        commands.push_back({"C", ui::KeyModifier::Command, base::localized("Front/Rear Camera"),
                            call(&ZOVCaptureViewController::toggleCameraPosition)});
    if (shutterButton_ && shutterButton_->isEnabled())
        commands.push_back({ui::KeyInput::Return, ui::KeyModifier::None, base::localized("Shutter"),
                            call(&ZOVCaptureViewController::shutterAction)});
    commands.push_back({ui::KeyInput::UpArrow, ui::KeyModifier::None, base::localized("Exposure +"),
                        call(&ZOVCaptureViewController::exposureUpAction)});
    commands.push_back({ui::KeyInput::DownArrow, ui::KeyModifier::None, base::localized("Exposure -"),
                        call(&ZOVCaptureViewController::exposureDownAction)});
    commands.push_back({"0", ui::KeyModifier::None, base::localized("Exposure Reset"),
                        call(&ZOVCaptureViewController::exposureSliderReset)});
    return commands;
}

// An open button menu (the crop, the bracketing or the flash row), a panel over the preview (the
// adjustments panel, the exposure, focus or white-balance bar) or the live effect picker is a layer for
// keys: the camera's commands beneath it (the shutter on Return, the exposure on the arrows) do not run
// while it is open, and Escape closes it. A menu is the innermost: it may be open over a panel.
std::optional<ui::ViewController::ContentKeyLayer> ZOVCaptureViewController::contentKeyLayer() const {
    std::weak_ptr<const ZOVCaptureViewController> weakConst =
        std::static_pointer_cast<const ZOVCaptureViewController>(shared_from_this());
    auto closing = [weakConst](void (*close)(ZOVCaptureViewController&)) {
        return std::vector<ui::KeyCommand>{
            {ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Close Panel"), [weakConst, close] {
                 if (auto strong = std::const_pointer_cast<ZOVCaptureViewController>(weakConst.lock()))
                     close(*strong);
             }}};
    };
    for (const auto& menu : {cropModeButton_, bracketingButtonMenu_})
        if (menu && menu->isExpanded() && menu->expandedButtonMenu())
            return ContentKeyLayer{
                menu->expandedButtonMenu(), nullptr,
                closing([](ZOVCaptureViewController& screen) { screen.closeButtonMenus(); })};
    if (flashModeControl_ && flashModeControl_->isOpen())
        return ContentKeyLayer{flashModeControl_, nullptr,
                               closing([](ZOVCaptureViewController& screen) { screen.closeButtonMenus(); })};
    if (effectPicker_)
        return ContentKeyLayer{
            effectPicker_->view(), effectPicker_,
            closing([](ZOVCaptureViewController& screen) { screen.showEffectPicker(false); })};
    if (adjustmentsPanel_ && adjustmentsPanel_->adjustmentsPanelVisible())
        return ContentKeyLayer{adjustmentsPanel_->adjustmentsPanelView(), nullptr,
                               closing([](ZOVCaptureViewController& screen) {
                                   if (screen.adjustmentsPanel_)
                                       screen.adjustmentsPanel_->setAdjustmentsPanelVisible(false);
                               })};
    const auto& panels = manualPanels_;
    if (!panels) return std::nullopt;
    const std::shared_ptr<ui::View>& bar = panels->exposurePanelVisible() ? panels->exposurePanelView()
                                           : panels->focusPanelVisible()  ? panels->focusPanelView()
                                           : panels->whiteBalancePanelVisible()
                                               ? panels->whiteBalancePanelView()
                                               : nullptr;
    if (!bar) return std::nullopt;
    return ContentKeyLayer{bar, nullptr, closing([](ZOVCaptureViewController& screen) {
                               if (!screen.manualPanels_) return;
                               screen.manualPanels_->setExposurePanelVisible(false);
                               screen.manualPanels_->setFocusPanelVisible(false);
                               screen.manualPanels_->setWhiteBalancePanelVisible(false);
                           })};
}

// MARK: Volume keys

void ZOVCaptureViewController::setupVolumeControlHandler() {
    if (!settingsModel_.preferences().enableVolumeShutter) {
        volumeButtonHandler_.reset();
        return;
    }
    if (volumeButtonHandler_) return;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    volumeButtonHandler_ = std::make_shared<CaptureInputVolumeKeyFilter>([weak] {
        if (auto strong = weak.lock()) strong->volumeButtonPressed();
    });
}

void ZOVCaptureViewController::volumeButtonPressed() {
    if (settingsModel_.preferences().enableVolumeShutter) shutterAction();
}

// MARK: Application states

void ZOVCaptureViewController::registerApplicationStateHandlers() {
    if (!applicationStateObservers_.empty()) return;
    auto& center = base::NotificationCenter::defaultCenter();
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    const std::pair<const char*, void (ZOVCaptureViewController::*)()> handlers[] = {
        {services::kApplicationWillResignActiveNotification,
         &ZOVCaptureViewController::applicationWillResignActiveNotification},
        {services::kApplicationDidEnterBackgroundNotification,
         &ZOVCaptureViewController::applicationDidEnterBackgroundNotification},
        {services::kApplicationWillEnterForegroundNotification,
         &ZOVCaptureViewController::applicationWillEnterForegroundNotification},
        {services::kApplicationDidBecomeActiveNotification,
         &ZOVCaptureViewController::applicationDidBecomeActiveNotification},
    };
    // The quit is heard at once, on the main thread that quits: the application ends soon after,
    // and the recording's movie and the session's stop must be under way before it waits for them.
    applicationStateObservers_.emplace_back(
        center, center.addObserver(services::kApplicationWillTerminateNotification, nullptr,
                                   [weak](const base::Notification&) {
                                       if (auto strong = weak.lock())
                                           strong->applicationWillTerminateNotification();
                                   }));
    for (const auto& [name, method] : handlers)
        applicationStateObservers_.emplace_back(
            center,
            center.addObserver(
                name, nullptr,
                [weak, method](const base::Notification&) {
                    if (auto strong = weak.lock()) (strong.get()->*method)();
                },
                [](std::function<void()> delivery) { base::Queue::main().async(std::move(delivery)); }));
}

// On a desktop another window taking the focus leaves this one on screen: the camera goes on (and a
// recording with it). It pauses when its window is minimised or hidden.
void ZOVCaptureViewController::applicationWillResignActiveNotification() {
    captureInputLog("applicationWillResignActiveNotification");
}

void ZOVCaptureViewController::applicationDidEnterBackgroundNotification() {
    leaveForBackground();
    glkView_->setAlpha(0);
    captureInputLog("applicationDidEnterBackgroundNotification");
}

void ZOVCaptureViewController::applicationWillTerminateNotification() {
    captureInputLog("applicationWillTerminateNotification");
    // A photo the camera is taking is stored first: the application runs on (its loop waits for the
    // token) until the capture has been handed to the writer, which holds it on until the photo is
    // in the library.
    limitHeldShutterPressWait();
    if (stillCaptureUnderWay()) {
        terminationAwaitingCapture_.emplace();
        return;
    }
    terminateCapture();
}

void ZOVCaptureViewController::terminateCapture() {
    pauseAwaitingCapture_ = false;
    leaveForBackground();
    // The movie goes on being finished and stored without the screen (the application waits for
    // it); the session's stop and the preview's last work join the renders it waits for.
    teardownCapture();
}

bool ZOVCaptureViewController::stillCaptureUnderWay() const {
    return captureManager_ &&
           (captureInFlight_ || capturesRequestedMeanwhile_ > 0 || doCaptureWhenExposureFinishes_ ||
            fusionImagesBeingPrepared_ || shutterPressHeld_);
}

void ZOVCaptureViewController::leaveAfterStillCapture() {
    if (stillCaptureUnderWay()) return;
    // Both released once the camera has been let go: the writer holds its own token by now, and the
    // screen that was kept for the photo may go with the departure's hold.
    const auto departure = std::exchange(departureAwaitingCapture_, std::nullopt);
    if (terminationAwaitingCapture_) {
        const base::ExitWork held = std::move(*terminationAwaitingCapture_);
        terminationAwaitingCapture_.reset();
        terminateCapture();
        return;
    }
    if (departure) {
        teardownCapture();
        return;
    }
    if (pauseAwaitingCapture_) {
        pauseAwaitingCapture_ = false;
        pauseCamera(true);
    }
    closeOnceShotStored();
}

void ZOVCaptureViewController::leaveForBackground() {
    showEffectPicker(false);
    finishRecordingNow();
    // The camera takes the photo it was asked for before it pauses (a window closed right after the
    // shutter is hidden first).
    limitHeldShutterPressWait();
    if (stillCaptureUnderWay())
        pauseAwaitingCapture_ = true;
    else
        pauseCamera(true);
    if (deviceMotionHandler_) deviceMotionHandler_->stopDeviceMotionHandler();
    if (settingsModel_.didApplyDefaultSettings()) settingsModel_.saveCurrentSettingsToUserDefaults();
    // A crash while away is reported with the camera's state as it was stored.
    services::CrashReporter::shared().setCustomValue(
        "CameraSettings", ZOVCameraSettings::settingsFromUserDefaults().description());
}

void ZOVCaptureViewController::finishRecordingNow() {
    // The recording ends with the picture it has: no frame comes after the stop while the camera
    // pauses or goes, so the movie is finished at once and stored.
    if (!captureManager_) return;
    auto recorder = captureManager_->videoRecorder();
    const auto status = recorder->videoCaptureStatus();
    if (status == ZOVVideoCaptureStatusStartRequested || status == ZOVVideoCaptureStatusRecording)
        performCapture();
    recorder->finishStoppedRecording();
}

void ZOVCaptureViewController::applicationWillEnterForegroundNotification() {
    if (settingsModel_.didApplyDefaultSettings()) settingsModel_.restoreSettingsOnReturnToForeground();
    // The torch went out while the application was away: setting the mode again lights it.
    if (flashMode_ == 3 || flashMode_ == 4) {
        const std::uint64_t mode = flashMode_;
        flashMode_ = 0;
        setFlashMode(mode);
    }
    // Shown again: the camera runs whether or not the window has the focus.
    pauseAwaitingCapture_ = false;
    if (captureManager_ && captureManager_->session()) {
        pauseCamera(false);
        startOrStopDeviceMotionHandler();
    }
    captureInputLog("applicationWillEnterForegroundNotification");
}

void ZOVCaptureViewController::applicationDidBecomeActiveNotification() {
    if (captureManager_ && captureManager_->session()) {
        pauseCamera(false);
        startOrStopDeviceMotionHandler();
    }
    captureInputLog("applicationDidBecomeActiveNotification");
}
