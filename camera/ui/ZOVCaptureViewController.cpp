// The camera screen's core: creation, the delegates, authorization, the capture session's set-up,
// closing and teardown.
#include "camera/ui/ZOVCaptureViewController.h"

#include <algorithm>
#include <mutex>

#include "app/ui/LibraryNotices.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCameraPermissionDeniedViewController.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/capture/DeviceManager.h"
#include "platform/gl/RenderWork.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentationTurn.h"

namespace {

std::mutex& captureScreenFactoryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<ZOVCaptureDelegate>& captureScreenApplicationDelegate() {
    static std::shared_ptr<ZOVCaptureDelegate> delegate;
    return delegate;
}
ZOVCaptureViewController::CaptureManagerFactory& captureScreenManagerFactory() {
    static ZOVCaptureViewController::CaptureManagerFactory factory;
    return factory;
}

// Why an operation of the capture back end failed, in the user's words (empty when it cannot tell).
std::string captureManagerFailureReason(const base::Error& error) {
    if (error.domain != capture::kErrorDomain) return "";
    switch (error.code) {
        case capture::kErrorDeviceNotAvailable:
            return "The camera is in use by another application or cannot be opened.";
        case capture::kErrorAccessDenied:
            return "This user is not allowed to use the camera device.";
        case capture::kErrorDeviceDisconnected:
            return "The camera was disconnected.";
        case capture::kErrorUnsupported:
            return "The camera does not offer this setting.";
        case capture::kErrorDeviceLocked:
            return "The camera's settings could not be changed because another application is changing them.";
        case capture::kErrorOperationFailed:
            return "The camera refused the request.";
        case capture::kErrorSessionNotRunning:
            return "The camera is not running.";
        case capture::kErrorOutOfMemory:
            return "There is not enough memory.";
        default:
            return "";
    }
}

}  // namespace

std::function<capture::AuthorizationStatus()> ZOVCaptureViewController::videoAuthorizationStatus = [] {
    return capture::DeviceManager::shared().authorizationStatus(capture::MediaType::Video);
};

ZOVCaptureViewController::ZOVCaptureViewController() : settingsModel_(*this) {}

ZOVCaptureViewController::~ZOVCaptureViewController() {
    // A screen whose view never loaded has no capture object and no preview to end.
    teardownCapture();
}

void ZOVCaptureViewController::setApplicationCaptureDelegate(std::shared_ptr<ZOVCaptureDelegate> delegate) {
    std::lock_guard lock(captureScreenFactoryMutex());
    captureScreenApplicationDelegate() = std::move(delegate);
}

std::shared_ptr<ZOVCaptureDelegate> ZOVCaptureViewController::applicationCaptureDelegate() {
    std::lock_guard lock(captureScreenFactoryMutex());
    return captureScreenApplicationDelegate();
}

void ZOVCaptureViewController::setCaptureManagerFactory(CaptureManagerFactory factory) {
    std::lock_guard lock(captureScreenFactoryMutex());
    captureScreenManagerFactory() = std::move(factory);
}

std::shared_ptr<AVCamCaptureManager> ZOVCaptureViewController::makeCaptureManager() {
    CaptureManagerFactory factory;
    {
        std::lock_guard lock(captureScreenFactoryMutex());
        factory = captureScreenManagerFactory();
    }
    return factory ? factory() : AVCamCaptureManager::create();
}

void ZOVCaptureViewController::setDelegate(const std::shared_ptr<ZOVCaptureDelegate>& delegate) {
    delegate_ = delegate;
    delegateSet_ = true;
}

void ZOVCaptureViewController::setCameraFunction(std::uint32_t function) {
    settingsModel_.setCameraFunction(function);
}

bool ZOVCaptureViewController::isCaptureSessionRunning() const {
    auto session = captureManager_ ? captureManager_->session() : nullptr;
    return session && session->isRunning();
}

// MARK: Authorization

void ZOVCaptureViewController::requestAuthorization(std::uint64_t type,
                                                    std::function<void(bool granted)> completionHandler) {
    // Whatever happens, the handler is called at most once.
    auto once = std::make_shared<std::once_flag>();
    auto handler = [once, completionHandler = std::move(completionHandler)](bool granted) {
        std::call_once(*once, [&] {
            if (completionHandler) completionHandler(granted);
        });
    };
    if (auto delegate = this->delegate();
        delegate && delegate->captureViewControllerRequestsAuthorization(*this, type, handler))
        return;

    switch (type) {
        case ZOVCaptureAuthorizationTypeCamera:
            switch (videoAuthorizationStatus()) {
                case capture::AuthorizationStatus::NotDetermined:
                    capture::DeviceManager::shared().requestAccess(capture::MediaType::Video, handler);
                    return;
                case capture::AuthorizationStatus::Restricted: {
                    auto alert = ui::AlertController::create(
                        base::localized("Camera restricted"),
                        base::localized(
                            "This device has been set up to restrict access to the camera.  In order to use "
                            "the camera, you must have the administrator of this device remove this "
                            "restriction.\n\nSettings > General > Restrictions > Camera"),
                        ui::AlertControllerStyle::Alert);
                    alert->addAction(
                        ui::AlertAction::create(base::localized("Close"), ui::AlertActionStyle::Cancel,
                                                [handler](ui::AlertAction&) { handler(false); }));
                    ui::presentViewControllerInTurn(self(), alert, true, nullptr,
                                                    [handler] { handler(false); });
                    return;
                }
                case capture::AuthorizationStatus::Denied: {
                    auto denied = std::make_shared<ZOVCameraPermissionDeniedViewController>();
                    denied->completionHandler = handler;
                    denied->presentFromViewController(self());
                    return;
                }
                case capture::AuthorizationStatus::Authorized:
                    handler(true);
                    return;
            }
            handler(false);
            return;
        case ZOVCaptureAuthorizationTypePhotoLibrary:
            photos::PhotoLibrary::requestAuthorization([handler](photos::AuthorizationStatus status) {
                handler(status == photos::AuthorizationStatus::Authorized);
            });
            return;
        case ZOVCaptureAuthorizationTypeLocation:
            handler(false);
            return;
        case ZOVCaptureAuthorizationTypeMicrophone:
            capture::DeviceManager::shared().requestAccess(capture::MediaType::Audio, handler);
            return;
        default:
            // An unknown kind of access is refused rather than left without an answer.
            base::log("ZOVCaptureViewController: unknown authorization type " + std::to_string(type));
            handler(false);
            return;
    }
}

// A refused camera closes the camera through the delegate. A refused photo library shows the
// permission screen once: it answers yes only when access has really been given, so the set-up is
// never retried on an answer the platform gives at once.
void ZOVCaptureViewController::handleRefusedAccess(std::uint64_t type) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    auto close = [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        // The press held for a camera that was refused takes nothing; the refusal has said why.
        strong->dropHeldShutterPress(base::localized("No photo taken: the camera cannot be used"));
        if (auto delegate = strong->delegate()) delegate->captureViewControllerThumbnailTapped(*strong);
    };
    if (type != ZOVCaptureAuthorizationTypePhotoLibrary) {
        close();
        return;
    }
    auto denied = std::make_shared<ZOVCameraPermissionDeniedViewController>();
    denied->completionHandler = [weak, close](bool granted) {
        base::Queue::main().async([weak, close, granted] {
            auto strong = weak.lock();
            if (!strong) return;
            if (granted)
                strong->setupCaptureManagerSession();
            else
                close();
        });
    };
    denied->presentFromViewController(self());
}

// MARK: Session set-up

void ZOVCaptureViewController::setupCaptureManagerSession() {
    if (!captureManager_ || authorizationPending_ || sessionStarting_ || captureManager_->session()) return;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    auto askFor = [this, weak](std::uint64_t type) {
        authorizationPending_ = true;
        requestAuthorization(type, [weak, type](bool granted) {
            base::Queue::main().async([weak, type, granted] {
                auto strong = weak.lock();
                if (!strong) return;
                strong->authorizationPending_ = false;
                if (granted)
                    strong->setupCaptureManagerSession();
                else
                    strong->handleRefusedAccess(type);
            });
        });
    };
    if (videoAuthorizationStatus() != capture::AuthorizationStatus::Authorized) {
        askFor(ZOVCaptureAuthorizationTypeCamera);
        return;
    }
    if (photos::PhotoLibrary::authorizationStatus() != photos::AuthorizationStatus::Authorized) {
        askFor(ZOVCaptureAuthorizationTypePhotoLibrary);
        return;
    }
    // Location: asked of the desktop's location service only while the user allows it (the capture flow).

    videoPreviewView_->setFrame(view()->bounds());

    const base::Value stored = ZOVCameraSettings::settingsFromUserDefaults();
    capture::Position position = capture::Position::Unspecified;
    std::string type = capture::kDeviceTypeBuiltInWideAngleCamera;
    if (stored.contains("CameraPosition")) position = capture::Position(stored["CameraPosition"].toInt());
    if (const std::string name = stored["CameraType"].toString();
        name == capture::kDeviceTypeBuiltInDualCamera || name == capture::kDeviceTypeBuiltInTelephotoCamera)
        type = name;
    if (!captureManager_->setupSessionWithInitialCameraPosition(position, type)) {
        sessionSetUpFailed_ = true;
        presentCameraError();
        dropHeldShutterPress(base::localized("No photo taken: the camera cannot be opened"));
        return;
    }
    cameraType_ = captureManager_->cameraDeviceType();
    for (const auto& marker :
         {poiCenterView_, poiUnifiedView_, poiUnifiedPlusView_, poiFocusView_, poiExposureView_})
        marker->setAlpha(0);

    sampleBufferQueue_.emplace(kSampleBufferQueueLabel);
    if (preview_) {
        if (auto output = captureManager_->videoDataOutput()) {
            output->setSampleBufferDelegate(preview_, *sampleBufferQueue_);
            output->setAlwaysDiscardsLateVideoFrames(true);
        }
    }
    captureManager_->setFlashMode(capture::FlashMode::Off);
    captureManager_->setTorchMode(capture::TorchMode::Off);
    // The still writer, the recorder and the frames and sound they take.
    startCaptureFlow();
    startSession();

    // The manual sliders the camera can drive; the exposure slider keeps to +-3 EV of its range.
    if (manualPanels_) manualPanels_->updateForCurrentDevice();
    if (exposureSlider) {
        exposureSlider->setMinimumValue(std::max(captureManager_->minExposureTargetBias(), -3.0));
        exposureSlider->setMaximumValue(std::min(captureManager_->maxExposureTargetBias(), 3.0));
    }
}

void ZOVCaptureViewController::startSession() {
    sessionStarting_ = true;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    sessionControlQueue_.async([manager = captureManager_, weak] {
        manager->startRunning();
        base::Queue::main().async([weak] {
            auto strong = weak.lock();
            if (!strong || !strong->captureManager_) return;
            strong->sessionStarting_ = false;
            strong->imageFilteringParametersDidChange();
            strong->captureManager_->setTorchMode(capture::TorchMode::Off);
            strong->captureManager_->setAutomaticallyEnablesLowLightBoostWhenAvailable(true);
            strong->updateButtons();
            strong->updateOutputModeLabel();
            strong->updateCameraTypeButton();
            strong->outputModeLabel_->setHidden(false);
            ui::View::animate(0.5, 0.5, {}, [strong] { strong->glkView_->setAlpha(1); });
        });
    });
}

void ZOVCaptureViewController::presentCameraError() {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak] {
        auto strong = weak.lock();
        if (!strong) return;
        std::string message = base::localized(
            "%@ was unable to access your device's camera.\n\nPlease check settings in Settings > General > "
            "Restrictions > Camera.");
        if (auto at = message.find("%@"); at != std::string::npos)
            message.replace(at, 2, base::localized("Pixqua Pro"));
        strong->showAlertViewWithMessage(message, base::localized("Error"));
    });
}

// A device or session operation failed: an alert names what failed and why; the screen stays usable
// (a camera that went away takes the disconnection road instead).
void ZOVCaptureViewController::captureManagerDidFailWithError(AVCamCaptureManager&,
                                                              const base::Error& error) {
    base::log("ZOVCaptureViewController: capture error: " + error.localizedDescription);
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak, error] {
        auto strong = weak.lock();
        if (!strong || !strong->view()->window()) return;
        const std::string title =
            error.localizedDescription.empty() ? base::localized("Error") : error.localizedDescription;
        const std::string reason = captureManagerFailureReason(error);
        strong->showAlertViewWithMessage(reason.empty() ? reason : base::localized(reason), title);
    });
}

// MARK: Closing

// The thumbnail's tap (the close mark in its place until a capture is stored), Escape and Command-[:
// the camera closes onto its last capture. Without a photo library there is nothing to open: the user is
// told why, as every screen tells it, and chooses between staying and closing.
void ZOVCaptureViewController::closeCameraAction() {
    // A second press while the answer is awaited is the same request.
    if (std::exchange(closeAwaitsLibraryAnswer_, true)) return;
    sayIfLibraryCannotBeOpened([](ZOVCaptureViewController& screen) { screen.closeCamera(); });
    if (!libraryQuestionAsked_) closeAwaitsLibraryAnswer_ = false;
}

void ZOVCaptureViewController::sayIfLibraryCannotBeOpened(
    std::function<void(ZOVCaptureViewController&)> opens, bool sayIfReadOnly) {
    // An open library stays open: that answer holds (the launch's open gives it at once). One that did
    // not open is asked again, and so is whether an open one is read-only.
    if (!sayIfReadOnly) {
        if (!(libraryAnswer_ && libraryAnswer_->opens) && photos::PhotoLibrary::sharedIfOpen())
            libraryAnswer_ =
                LibraryAnswer{true, {}, libraryAnswer_ ? libraryAnswer_->readOnly : std::nullopt};
        if (libraryAnswer_ && libraryAnswer_->opens) {
            if (opens) opens(*this);
            return;
        }
    } else if (auto library = photos::PhotoLibrary::sharedIfOpen(); library && !library->isReadOnly()) {
        // An open library that takes changes (as after launch) needs no question: nothing to say.
        libraryAnswer_ = LibraryAnswer{true, {}, std::nullopt};
        if (opens) opens(*this);
        return;
    }
    awaitingLibraryAnswer_.push_back(
        [opens = std::move(opens), sayIfReadOnly](ZOVCaptureViewController& screen) {
            const LibraryAnswer answer = *screen.libraryAnswer_;
            if (answer.opens && !(sayIfReadOnly && answer.readOnly)) {
                if (opens) opens(screen);
                return;
            }
            // A second press while the alert comes up (or waits for another word to go first) is the
            // same request; the camera's opening, a shot and a close asked meanwhile bring no second
            // alert either.
            if (auto said = screen.libraryWord_.lock();
                said && (said->presentingViewController() || ui::waitsItsTurn(*said)))
                return;
            if (!screen.view()->window()) return;
            std::weak_ptr<ZOVCaptureViewController> weak =
                std::static_pointer_cast<ZOVCaptureViewController>(screen.self());
            auto closeCamera = ui::AlertAction::create(
                base::localized("Close Camera"), ui::AlertActionStyle::Default, [weak](ui::AlertAction&) {
                    if (auto strong = weak.lock()) strong->closeCamera();
                });
            auto word =
                answer.opens
                    ? LibraryNotices::readOnlyAlert(
                          *answer.readOnly,
                          base::localized("Photos and videos you take cannot be stored in it."), closeCamera)
                    : LibraryNotices::cannotOpenAlert(answer.reason, closeCamera);
            screen.libraryWord_ = word;
            ui::presentViewControllerInTurn(screen.shared_from_this(), word, true);
        });
    if (std::exchange(libraryQuestionAsked_, true)) return;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::global(base::Queue::Priority::High).async([weak] {
        auto opened = photos::PhotoLibrary::openShared();
        base::Error reason = opened ? base::Error{} : opened.error();
        std::optional<base::Error> readOnly = opened ? (*opened)->readOnlyReason() : std::nullopt;
        base::Queue::main().async([weak, opens = bool(opened), reason, readOnly] {
            if (auto strong = weak.lock()) strong->libraryAnswered(opens, reason, readOnly);
        });
    });
}

void ZOVCaptureViewController::libraryAnswered(bool opens, const base::Error& reason,
                                               std::optional<base::Error> readOnly) {
    libraryQuestionAsked_ = false;
    libraryAnswer_ = LibraryAnswer{opens, reason, std::move(readOnly)};
    closeAwaitsLibraryAnswer_ = false;
    for (auto& answered : std::exchange(awaitingLibraryAnswer_, {})) answered(*this);
}

void ZOVCaptureViewController::closeCamera() {
    // Already closing once its photo is stored: nothing more to do.
    if (closeWhenShotStored_) return;
    // Closed while recording: the recording stops as at the shutter and is stored, and the camera
    // closes once it is, handing back that movie.
    if (captureManager_ &&
        captureManager_->videoRecorder()->videoCaptureStatus() == ZOVVideoCaptureStatusRecording)
        performCapture();
    // Closed right after a stop: the movie is finished now and the camera closes once it is stored.
    // Asked again meanwhile, it closes at once.
    if (movieBeingStored_ && !closeWhenMovieStored_ && captureManager_) {
        closeWhenMovieStored_ = true;
        captureManager_->videoRecorder()->finishStoppedRecording();
        return;
    }
    closeWhenMovieStored_ = false;
    // A countdown, or a steady shot waiting for the camera to be still, is no photo yet: the close
    // cancels it, as leaving the function does.
    if (selfTimerViewController_ && selfTimerViewController_->countdownInProgress())
        selfTimerViewController_->stop();
    if (stabilizedCapturePending_) {
        if (deviceMotionHandler_) deviceMotionHandler_->setStabilizedCapturePending(false);
        setStabilizedCapturePending(false);
    }
    // Closed while a photo is being taken or stored: the camera closes onto it once it is stored.
    if (shotAwaitsStore()) {
        closeWhenShotStored_ = true;
        shutterButton_->setEnabled(false);
        closeButton_->setEnabled(false);
        showProcessingActivityView(true);
        return;
    }
    handBack();
}

bool ZOVCaptureViewController::shotAwaitsStore() const {
    // A press held for the camera's first picture is no shot yet: the camera closes at once and takes
    // that photo on its way out.
    return captureManager_ && (captureInFlight_ || capturesRequestedMeanwhile_ > 0 ||
                               doCaptureWhenExposureFinishes_ || fusionImagesBeingPrepared_ ||
                               outputSetsBeingStored_ > 0);
}

void ZOVCaptureViewController::closeOnceShotStored() {
    if (!closeWhenShotStored_ || shotAwaitsStore()) return;
    auto failure = std::exchange(shotFailureWhileClosing_, std::nullopt);
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    auto goOn = [weak] {
        auto strong = weak.lock();
        if (!strong || !std::exchange(strong->closeWhenShotStored_, false)) return;
        strong->showProcessingActivityView(false);
        strong->shutterReady();
        strong->closeButton_->setEnabled(true);
        strong->handBack();
    };
    if (!failure) {
        goOn();
        return;
    }
    // The user hears why the photo is not there before the camera goes.
    auto alert =
        ui::AlertController::create(base::localized("Error"), *failure, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel,
                                             [goOn](ui::AlertAction&) { goOn(); }));
    alert->popoverPresentationController().setSourceView(view());
    alert->popoverPresentationController().setSourceRect(view()->bounds());
    ui::presentViewControllerInTurn(self(), alert, true, nullptr, goOn);
}

void ZOVCaptureViewController::handBack() {
    if (auto delegate = this->delegate()) {
        delegate->captureViewControllerThumbnailTapped(*this);
        return;
    }
    if (auto* navigation = navigationController()) {
        navigation->popViewController(true);
        return;
    }
    if (auto presenting = presentingViewController()) presenting->dismissViewController(true);
}

void ZOVCaptureViewController::movieStorageEnded(bool closeNow) {
    movieBeingStored_ = false;
    if (closeWhenMovieStored_ && closeNow)
        closeCamera();
    else
        closeWhenMovieStored_ = false;
}

void ZOVCaptureViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Gone for good (taken out of its navigation, dismissed, or its frame gone from the window; not
    // covered): the session stops and the device is let go, once a photo under way has reached the
    // writer.
    if (goneForGood()) departAfterStillCapture();
}

void ZOVCaptureViewController::willMoveToParentViewController(ui::ViewController* parent) {
    ui::ViewController::willMoveToParentViewController(parent);
    leavingParent_ = !parent;
}

bool ZOVCaptureViewController::goneForGood() const {
    if (leavingParent_) return true;
    auto top = std::const_pointer_cast<ui::ViewController>(shared_from_this());
    while (auto parent = top->parentViewController()) top = parent;
    return !top->presentingViewController() && (!top->isViewLoaded() || !top->view()->window());
}

void ZOVCaptureViewController::departAfterStillCapture() {
    limitHeldShutterPressWait();
    if (!stillCaptureUnderWay()) {
        teardownCapture();
        return;
    }
    if (departureAwaitingCapture_) return;
    auto screen = std::static_pointer_cast<ZOVCaptureViewController>(self());
    departureAwaitingCapture_ = DeparturePendingCapture{std::move(screen), base::ExitWork()};
}

void ZOVCaptureViewController::setIdleTimerDisabled(bool disabled) {
    // The application's idle timer holds the desktop's screen saver off while this screen records.
    if (idleTimerDisabled_ == disabled) return;
    idleTimerDisabled_ = disabled;
    ui::Application::setIdleTimerDisabled(disabled);
}

void ZOVCaptureViewController::teardownCapture() {
    // A close waiting for its photo is not carried out by a screen that has gone (or an application
    // that ends): the writer stores the photo on its own.
    closeWhenShotStored_ = false;
    shotFailureWhileClosing_.reset();
    outputSetsBeingStored_ = 0;
    shutterPressHeld_ = false;
    heldShutterPressTimeout_.cancel();
    if (preview_) preview_->close();
    if (functionView_ && functionObserverToken_) {
        functionView_->removeCurrentFunctionObserver(functionObserverToken_);
        functionObserverToken_ = 0;
    }
    orientationObservation_ = {};
    stopCaptureFlow();
    // A recording the closing cuts short keeps the screen saver off no longer.
    setIdleTimerDisabled(false);
    // The panels and the markers keep their values but let the camera go with the screen's closing.
    if (manualControls_) manualControls_->releaseCaptureManager();
    poiController_.reset();
    // The effect picker's context holds every effect's program, compiled; a software renderer takes a
    // quarter of a second to let that go. It goes on a worker, so the screen's going (often in the turn
    // that hands the user on to the next screen) never holds the main thread for it.
    if (effectPickerContext_ || fusionGLContext_)
        gl::renderWork().async(
            base::Queue::global(base::Queue::Priority::Background),
            [picker = std::move(effectPickerContext_), fusion = std::move(fusionGLContext_)]() mutable {
                picker.reset();
                fusion.reset();
            });
    effectPickerContext_.reset();
    fusionGLContext_.reset();
    if (!captureManager_) return;
    if (auto output = captureManager_->videoDataOutput())
        output->setSampleBufferDelegate({}, base::Queue::main());
    // Stopping waits for the camera's stream to end: off the main thread, which never waits for a
    // device. The manager, and with it the device, goes when the stop is done; the application waits
    // for the stop, as for renders under way, before it exits. It runs after any start or stop asked
    // before it; the block holds the queue, so the screen's going never waits for that queue.
    gl::renderWork().async(sessionControlQueue_,
                           [manager = std::move(captureManager_), queue = sessionControlQueue_]() mutable {
                               manager->stopRunning();
                               manager.reset();
                               (void)queue;
                           });
    captureManager_.reset();
}
