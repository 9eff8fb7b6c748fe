// ZOVCaptureViewController: the camera screen. It owns the capture back end (AVCamCaptureManager),
// shows the live filtered preview (ZOVCapturePreview, a LiveFrameView fed from a render queue), lays
// out the bars, the function strip and the controls for the phone and the pad, changes every camera
// control through one setter each, keeps the controls in step with the camera's state, turns them
// with the device and shows short messages and a processing indicator.
//
// The class is split by concern: ZOVCaptureViewController.cpp (creation, authorization, session
// set-up, closing and teardown), ...Layout.cpp (building the views, layout, appearance, the settings
// screen), ...Preview.cpp (what the preview draws with), ...Setters.cpp (the control setters),
// ...State.cpp (the state displays, rotation, messages, processing indicator) and
// ...SettingsTarget.cpp (the state the settings model reads and drives).
//
// Threads: everything runs on the main thread except the preview (its own queues) and the four live
// strengths, which any thread may read (guarded by `strengthMutex_`, the lock the preview's settings
// copy is taken under as well).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCameraFunctionSelecting.h"
#include "camera/core/ZOVCaptureAdjustments.h"
#include "camera/core/ZOVCaptureManualControls.h"
#include "camera/core/ZOVCapturePOIController.h"
#include "camera/core/ZOVCaptureSettingsModel.h"
#include "camera/core/ZOVCaptureStillWriter.h"
#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/ui/ZOVCaptureDelegate.h"
#include "camera/ui/ZOVCapturePOIViews.h"
#include "camera/ui/ZOVCapturePreview.h"
#include "platform/base/ExitWork.h"
#include "platform/base/FrameMailbox.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/capture/DeviceManager.h"
#include "platform/photos/Asset.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Label.h"
#include "platform/ui/LiveFrameView.h"
#include "platform/ui/SettingsViewController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "tools/ui/ZOVSlider.h"

class SoundEffect;
class ZOVButtonMenu;
class ZOVCaptureDeviceMotionHandler;
class ZOVSelfTimerDelegate;
class ZOVSelfTimerViewController;
class ZOVCameraFunctionView;
class ZOVCaptureEffectManager;
class ZOVCaptureAdjustmentsPanel;
class ZOVCaptureManualPanels;
class ZOVFlashModeControl;
class ZOVIndicatorButton;
namespace sensors {
class MotionSource;
}  // namespace sensors
namespace ui {
class ActivityIndicatorView;
class AlertController;
class GestureRecognizerDelegate;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class TapGestureRecognizer;
class ProgressHUD;
}  // namespace ui

class ZOVCaptureViewController : public ui::ViewController,
                                 public AVCamCaptureManagerDelegate,
                                 public ZOVCaptureSettingsTarget,
                                 public ZOVCameraFunctionSelecting,
                                 public ui::SettingsViewControllerDelegate {
public:
    static constexpr const char* kSampleBufferQueueLabel =
        "com.vund.pixqua.ZOVCaptureViewController.sampleBufferQueue";
    // Crop modes of the still camera and of video on the front and on the back camera. The default is
    // no crop: the shape the camera gives (4:3 stills; movies of 16:9 from either camera).
    static constexpr std::uint64_t kDefaultStillCropMode = 1;
    static constexpr std::uint64_t kDefaultVideoFrontCropMode = 3;
    static constexpr std::uint64_t kDefaultVideoBackCropMode = 3;
    static constexpr double kMaximumZoomLevel = 6.0;

    ZOVCaptureViewController();
    ~ZOVCaptureViewController() override;

    // The delegate every new screen takes when its view loads (the application's hand-back), set at
    // start-up; a delegate set on the screen before its view loads wins.
    static void setApplicationCaptureDelegate(std::shared_ptr<ZOVCaptureDelegate> delegate);
    static std::shared_ptr<ZOVCaptureDelegate> applicationCaptureDelegate();
    // What an earlier run left untold: it ended (its display gone, a signal, a crash) with a shutter
    // press held for the camera's first picture that was neither taken nor said to be lost. Read once
    // (logged): empty afterwards, and when there was none.
    static std::string takeLostShutterPressNotice();
    // The capture back end every new screen makes (tests give synthetic cameras and motion).
    using CaptureManagerFactory = std::function<std::shared_ptr<AVCamCaptureManager>()>;
    static void setCaptureManagerFactory(CaptureManagerFactory factory);
    // The camera's access status (the capture layer's answer unless a test replaces it).
    static std::function<capture::AuthorizationStatus()> videoAuthorizationStatus;

    std::shared_ptr<ZOVCaptureDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVCaptureDelegate>& delegate);

    // MARK: Core
    void requestAuthorization(std::uint64_t type, std::function<void(bool granted)> completionHandler);
    void setupCaptureManagerSession();
    // Closes the camera onto its last capture (the thumbnail, the close button, Escape, Command-[);
    // without a photo library it says why nothing opens instead, and closes when the user chooses
    // "Close Camera" there.
    void closeCameraAction();
    // Asked before the view loads: recorded until the first frame, applied at once afterwards. Outside
    // requests (URLs, the desktop's actions) reach the screen through ZOVCameraFunctionSelecting.
    void setCameraFunction(std::uint32_t function) override;
    std::uint32_t initialCameraFunction() const { return settingsModel_.initialCameraFunction(); }
    // Asked to close while a stopped recording is being stored: it closes once the movie is there.
    bool closesWhenMovieIsStored() const { return closeWhenMovieStored_; }
    // Closed while a photo was taken or stored: it closes once the photo is in the library.
    bool closesWhenShotIsStored() const { return closeWhenShotStored_; }
    const std::shared_ptr<AVCamCaptureManager>& captureManager() const { return captureManager_; }
    const std::shared_ptr<ZOVCaptureEffectManager>& effectManager() const { return effectManager_; }
    const std::shared_ptr<ZOVCapturePreview>& preview() const { return preview_; }
    ZOVCaptureSettingsModel& settingsModel() { return settingsModel_; }
    bool isCaptureSessionRunning() const override;
    // Runs the session's starts, stops and rebuilds in the order asked; what a step posts back to the
    // main queue is posted before the next step runs.
    const base::Queue& sessionControlQueue() const { return sessionControlQueue_; }
    // The library item of the last saved capture (set by the capture flow).
    const photos::AssetPtr& lastCapturedAsset() const { return lastCapturedAsset_; }
    void setLastCapturedAsset(photos::AssetPtr asset) { lastCapturedAsset_ = std::move(asset); }

    // MARK: Lifecycle and layout
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return statusBarHidden_; }
    bool shouldAutorotate() const override;
    std::vector<ui::InterfaceOrientation> supportedInterfaceOrientations() const;
    bool isPadIdiom() const;
    // Whether a screen is presented over the camera, by it or by a container it sits in.
    bool coveredByPresentation() const;
    void openSettings();
    void openSettingsWithSettingsFile(const std::string& file, const std::string& title,
                                      const std::shared_ptr<ui::View>& anchorView);
    // The keyboard: close, switch cameras, reset the exposure.
    std::vector<ui::KeyCommand> keyCommands() const override;
    std::optional<ContentKeyLayer> contentKeyLayer() const override;
    void settingsViewControllerDidEnd(ui::SettingsViewController& controller) override;
    void settingsViewControllerButtonTappedForKey(ui::SettingsViewController& controller,
                                                  const std::string& key) override;

    // MARK: Preview
    // The rectangle the preview picture is drawn at (points, view coordinates).
    base::Rect videoPreviewRect() const { return videoPreviewRect_; }
    // A new picture rectangle: the grid and the level are made anew for it.
    void setVideoPreviewRect(const base::Rect& rect);
    // Marks sharp edges of the preview in red over a grey picture.
    bool focusPeakingEnabled() const { return focusPeakingEnabled_; }
    void setFocusPeakingEnabled(bool enabled);
    // Sends the preview what it draws with now (after any change of the settings it reads).
    void imageFilteringParametersDidChange() override;
    ZOVCaptureFilterSettings currentFilterSettings() const;
    base::AffineTransform devicePreviewTransform() const;
    void updateInterfaceOrientation();

    // MARK: Control setters
    std::uint64_t focusMode() const override;
    void setFocusMode(std::uint64_t mode) override;
    float lensPosition() const override;
    void setLensPosition(float position) override;
    std::uint64_t exposureBracketingMode() const override { return exposureBracketingMode_; }
    void setExposureBracketingMode(std::uint64_t mode) override;
    std::uint64_t flashMode() const override { return flashMode_; }
    void setFlashMode(std::uint64_t mode) override;
    void setDeviceFlashMode();
    // The camera the user chose: the one a turn under way goes to, else the one in use.
    std::int64_t cameraPosition() const override;
    std::string cameraType() const override { return cameraType_; }
    // The session changes cameras on its queue; the screen follows once it has.
    void setCameraPosition(std::int64_t position, const std::string& type) override;
    void toggleCameraPosition();
    // The session's mode the functions chose (0 photo, 1 video): the one a switch under way goes to,
    // else the one the session has.
    int cameraMode() const;
    double zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double level) override;
    double maxZoomLevel() const;
    // A double tap on the zoom slider: the camera's zoom back to 1 at once, the slider to 0 a moment later.
    void zoomSliderValueReset();
    std::string effectFilterId() const override { return effectFilterId_; }
    void setEffectFilterId(const std::string& effectId) override;
    std::uint64_t poiMode() const override;
    void setCenterPOIMode();
    std::uint64_t currentCropMode() const;
    void setCurrentCropMode(std::uint64_t mode);
    std::uint64_t defaultCropModeForCurrentCamera() const;
    std::uint64_t cropModeForStillPhoto() const override { return cropModeForStillPhoto_; }
    std::uint64_t cropModeForVideoBackCamera() const override { return cropModeForVideoBackCamera_; }
    std::uint64_t cropModeForVideoFrontCamera() const override { return cropModeForVideoFrontCamera_; }
    void setCropModeForStillPhoto(std::uint64_t mode) override;
    void setCropModeForVideoFrontCamera(std::uint64_t mode) override;
    void setCropModeForVideoBackCamera(std::uint64_t mode) override;
    std::int64_t whiteBalancePreset() const override;
    void setWhiteBalancePreset(std::int64_t preset) override;
    // The same, a light source's temperature reached animated or at once.
    void setWhiteBalancePreset(std::int64_t preset, bool animated);
    double whiteBalanceTemperature() const override;
    void setWhiteBalanceTemperature(float kelvin) override {
        setWhiteBalanceTemperatureAnimated(kelvin, false);
    }
    void setWhiteBalanceTemperatureAnimated(double kelvin, bool animated);
    double whiteBalanceTint() const override;
    void setWhiteBalanceTint(float tint) override;
    double sharpnessIntensity() const override;
    double denoiseIntensity() const override;
    double clarityIntensity() const override;
    double skinTuneIntensity() const override;
    void setSharpnessIntensity(float intensity) override;
    void setDenoiseIntensity(float intensity) override;
    void setClarityIntensity(float intensity) override;
    void setSkinTuneIntensity(float intensity) override;
    // Runs imageFilteringParametersDidChange when a live strength turns on or off.
    void switchFilteringWhenStrengthTurns(double oldValue, double newValue);
    double brightness() const override;
    void setBrightness(float brightness) override;
    double exposureBias() const override;
    void setExposureBias(float bias) override;
    bool exposureLocked() const override;
    void setExposureLocked(bool locked) override;
    // Focus and expose at a point of the screen's view; ignored outside the device's 0..1 range.
    void autoFocusAutoExposureAtPoint(bool focus, bool expose, base::Point point);
    void autoFocusAndExposeAtPreviewCenter() override;
    // The device point of interest of a point of the view (x along the sensor's width).
    capture::PointOfInterest captureDevicePointOfInterestForPoint(base::Point point) const;
    base::Point pointForCaptureDevicePointOfInterest(capture::PointOfInterest point) const;
    bool frontTorchActive() const;
    bool isRawModeActive() const;
    bool shouldSaveProcessedImage() const;
    bool flashBracketingActive() const { return flashMode_ == 5; }

    // MARK: State display
    std::uint32_t currentCameraFunction() const;
    void updateShutterButton() override;
    void updateButtons();
    void updateFlashModeButton();
    void updateFocusModeButton();
    void updateBracketingButtons();
    void updateCameraTypeButton();
    void updateOutputModeLabel() override;
    void updateAlbumPosterImage(const ui::Image& thumbnail, bool animated);
    void updateFocusExposurePOIOverlays();
    void clampPOIs();
    bool poorLightWarningActive() const { return poorLightWarningActive_; }
    void setPoorLightWarningActive(bool active);
    bool stabilizedCapturePending() const { return stabilizedCapturePending_; }
    void setStabilizedCapturePending(bool pending);
    std::uint64_t videoCaptureStatus() const { return videoCaptureStatus_; }
    void setVideoCaptureStatus(std::uint64_t status);

    // MARK: Rotation, messages, processing
    void rotateViewsToCurrentDeviceOrientation();
    // The rotation of the buttons for a device orientation (1 portrait ... 4 landscape right).
    static double controlRotationForDeviceOrientation(std::int64_t orientation);
    static double zoomSliderRotationForDeviceOrientation(std::int64_t orientation);
    static double sliderFlipForDeviceOrientation(std::int64_t orientation);
    // The rotated buttons and labels (the widgets of other panels join through rotatedViews).
    std::vector<std::shared_ptr<ui::View>> rotatedControls() const;
    std::vector<std::shared_ptr<ui::View>> rotatedViews;
    std::vector<std::shared_ptr<ui::View>> rotatedSliders;
    void showHUDMessage(const std::string& message, bool atTop);
    void showProcessingActivityView(bool show);
    const std::shared_ptr<ui::ProgressHUD>& hud() const { return hud_; }
    std::shared_ptr<ui::ActivityIndicatorView> activityView() const { return activityView_.lock(); }

    // MARK: Views (the outlets of the screen)
    const std::shared_ptr<ui::LiveFrameView>& glkView() const { return glkView_; }
    const std::shared_ptr<ui::View>& videoPreviewView() const { return videoPreviewView_; }
    const std::shared_ptr<ui::View>& topPanel() const { return topPanel_; }
    const std::shared_ptr<ui::View>& bottomPanel() const { return bottomPanel_; }
    const std::shared_ptr<ZOVCameraFunctionView>& functionView() const { return functionView_; }
    const std::shared_ptr<ui::Button>& shutterButton() const { return shutterButton_; }
    const std::shared_ptr<ui::ImageView>& lastCapturedImageView() const { return lastCapturedImageView_; }
    const std::shared_ptr<ui::Button>& effectsButton() const { return effectsButton_; }
    const std::shared_ptr<ui::Label>& outputModeLabel() const { return outputModeLabel_; }
    const std::shared_ptr<ui::Button>& cameraTypeButton() const { return cameraTypeButton_; }
    const std::shared_ptr<ZOVFlashModeControl>& flashModeControl() const { return flashModeControl_; }
    const std::shared_ptr<ui::Button>& optionsButton() const { return optionsButton_; }
    const std::shared_ptr<ui::Button>& toggleCameraButton() const { return toggleCameraButton_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ZOVButtonMenu>& cropModeButton() const { return cropModeButton_; }
    const std::shared_ptr<ui::Button>& hdrButton() const { return hdrButton_; }
    const std::shared_ptr<ZOVButtonMenu>& bracketingButtonMenu() const { return bracketingButtonMenu_; }
    const std::shared_ptr<ui::View>& panelToggleButtonsContainerView() const {
        return panelToggleButtonsContainerView_;
    }
    const std::shared_ptr<ui::Button>& exposurePanelToggleButton() const {
        return exposurePanelToggleButton_;
    }
    const std::shared_ptr<ui::Button>& focusPanelToggleButton() const { return focusPanelToggleButton_; }
    const std::shared_ptr<ui::Button>& whiteBalancePanelToggleButton() const {
        return whiteBalancePanelToggleButton_;
    }
    const std::shared_ptr<ZOVIndicatorButton>& showAdjustmentsButton() const {
        return showAdjustmentsButton_;
    }
    const std::shared_ptr<ui::Label>& recordingTimeLabel() const { return recordingTimeLabel_; }
    const std::shared_ptr<ui::Slider>& zoomSlider() const { return zoomSlider_; }
    const std::shared_ptr<ui::View>& hudParentView() const { return hudParentView_; }
    // Where the exposure, focus, white-balance and adjustments panels are placed (above the strip).
    const std::shared_ptr<ui::View>& panelHostView() const { return panelHostView_; }
    const std::shared_ptr<ui::ImageView>& poiCenterView() const { return poiCenterView_; }
    const ZOVCapturePOIViews& poiViews() const { return *poiViews_; }
    const std::shared_ptr<ui::ImageView>& poiUnifiedView() const { return poiUnifiedView_; }
    const std::shared_ptr<ui::ImageView>& poiUnifiedPlusView() const { return poiUnifiedPlusView_; }
    const std::shared_ptr<ui::ImageView>& poiFocusView() const { return poiFocusView_; }
    const std::shared_ptr<ui::ImageView>& poiExposureView() const { return poiExposureView_; }
    // The sliders of the hosted panels (null until the view loads).
    std::shared_ptr<ZOVSlider> exposureSlider, focusSlider, whiteBalanceSlider, shutterSpeedSlider;
    std::vector<std::shared_ptr<ZOVSlider>> adjustmentSliders;
    bool shutterSpeedPriorityModeActive() const override { return shutterSpeedPriorityModeActive_; }
    void setShutterSpeedPriorityModeActive(bool active) override;
    // Moves the shutter-speed slider to a device exposure time (animated).
    void setShutterSpeedSliderForExposureDuration(capture::Time duration);
    // The slider's selected range: the times the format's ISO range reaches at the metered exposure.
    void updateShutterSpeedSliderRange();
    double screenBrightness() const { return screenBrightness_; }

    // MARK: Capture manager reports
    void captureManagerDidFailWithError(AVCamCaptureManager& manager, const base::Error& error) override;

    // MARK: Settings target (the rest of what the settings model reads and drives)
    // The shutter-speed slider's position (kept here until the panel's slider exists).
    float shutterSpeedSliderValue() const override;
    void setShutterSpeedSliderValue(float position) override;
    std::uint32_t currentFunction() const override { return currentCameraFunction(); }
    void setCurrentFunction(std::uint32_t function) override;
    std::uint64_t adjustmentMode() const override;
    void setAdjustmentMode(std::uint64_t mode) override;
    base::Value developContrast() const override;
    base::Value developVibrance() const override;
    void setDevelopContrast(const base::Value& contrast) override;
    void setDevelopVibrance(const base::Value& vibrance) override;
    double vignetteIntensity() const override;
    void setVignetteIntensity(float intensity) override;
    void setAdjustmentSliderValue(std::uint64_t adjustmentMode, float value) override;
    std::uint64_t selfTimerDuration() const override { return selfTimerDuration_; }
    void setSelfTimerDuration(std::uint64_t seconds) override { selfTimerDuration_ = seconds; }
    double torchLevelStepperValue() const override { return torchLevelStepperValue_; }
    void setTorchLevelStepperValue(double value) override { torchLevelStepperValue_ = value; }
    bool hasCameraAtPosition(std::int64_t position, const std::string& type) const override;
    void setPoiMode(std::uint64_t mode) override;
    void setUiSoundsEnabled(bool enabled) override;
    bool isRawCaptureSupported() const override;
    void setEnableRawCapture(bool enabled) override;
    bool isZoomingSupported() const override;
    void setZoomControlsEnabled(bool enabled) override;

private:
    // Layout.cpp
    void buildViews();
    void buildTopPanel();
    void buildBottomPanel();
    void layoutPhone(base::Size size);
    void layoutPad(base::Size size);
    void layoutTopBar(double width, double height, double margin, double gap);
    void layoutSharedViews(base::Size size);
    ui::Image shutterRingImage(const ui::Color& color) const;
    std::shared_ptr<ui::Button> makeImageButton(const char* imageName, std::function<void()> action);
    // Core
    void makeRenderSetUp();
    static std::shared_ptr<AVCamCaptureManager> makeCaptureManager();
    void startSession();
    void presentCameraError();
    void handleRefusedAccess(std::uint64_t type);
    void teardownCapture();
    // Preview.cpp
    void previewDidReceiveFirstFrame();
    void restoreSettingsAtFirstFrame();
    void prepareEffectPickerInBackground();
    void previewRectDidChange(const base::Rect& rect);
    void updatePreviewLayout();
    // Setters.cpp
    void applyScreenBrightness(double brightness);
    void trackCameraEvent(const std::string& label) const;
    void selectCropMode(std::uint64_t mode, std::uint64_t defaultMode);
    // State.cpp
    ZOVCaptureValueMaps::ZOVCaptureState captureState() const;
    // A control action that calls `method` on the screen while it exists.
    std::function<void()> weakAction(void (ZOVCaptureViewController::*method)());

    std::weak_ptr<ZOVCaptureDelegate> delegate_;
    bool delegateSet_ = false;
    ZOVCaptureSettingsModel settingsModel_;
    std::shared_ptr<AVCamCaptureManager> captureManager_;
    std::shared_ptr<ZOVCaptureEffectManager> effectManager_;
    std::shared_ptr<ZOVCapturePreview> preview_;
    std::optional<base::Queue> sampleBufferQueue_;
    capture::Observation orientationObservation_;
    int functionObserverToken_ = 0;
    photos::AssetPtr lastCapturedAsset_;
    // A stopped recording is on its way to the library; the camera closes once it is there (asked
    // to close meanwhile), so that the last capture it hands back is that movie.
    bool movieBeingStored_ = false;
    bool closeWhenMovieStored_ = false;
    // The stopped movie is stored (or will not be): a close asked for meanwhile goes ahead unless the
    // screen stays to show why the movie was not stored.
    void movieStorageEnded(bool closeNow);
    // Closing: the delegate opens the last capture in the camera's place, or nothing.
    void closeCamera();
    // The close itself: the delegate's hand-back, else the way the screen came.
    void handBack();
    // A close taken while a photo is being taken or stored: the camera stays, its shutter and close
    // button off, until every photo of it is in the library (or has failed), then hands back that
    // capture. A second close meanwhile does nothing more.
    bool closeWhenShotStored_ = false;
    // Output sets handed to the writer and not yet all stored (main thread).
    int outputSetsBeingStored_ = 0;
    // Why the photo of a waiting close was not stored: said before the close goes on.
    std::optional<std::string> shotFailureWhileClosing_;
    // A photo asked for is not yet in the library, nor has it failed.
    bool shotAwaitsStore() const;
    // Main queue: the close that waited for the photo goes on once nothing of it is left to store.
    void closeOnceShotStored();
    // The shutter usable again after a shot, unless the camera is closing.
    void shutterReady();
    // A photo was not taken or stored: said at once, or before a waiting close goes on.
    void sayShotFailed(const std::string& message);
    // Whether the photo library opens: at once when it is open, else asked of the shared library on a
    // worker (its first open is I/O, and the launch may be making it meanwhile) and applied on the main
    // queue. With the library open `opens` runs; without it the camera says why (the library's
    // alert, with "Close Camera" beside OK) unless something is presented over it already. With
    // `sayIfReadOnly` (the camera's opening) the worker is asked whether the library is read-only
    // too (its state is read under the lock its statements hold), and one that is says so the same
    // way, since nothing the camera takes can be stored in it.
    void sayIfLibraryCannotBeOpened(std::function<void(ZOVCaptureViewController&)> opens = {},
                                    bool sayIfReadOnly = false);
    void libraryAnswered(bool opens, const base::Error& reason, std::optional<base::Error> readOnly);
    struct LibraryAnswer {
        bool opens = false;
        base::Error reason;                   // why it does not
        std::optional<base::Error> readOnly;  // why it opens read-only, as the last worker read it
    };
    std::optional<LibraryAnswer> libraryAnswer_;  // the last answer a worker brought
    bool libraryQuestionAsked_ = false;           // a worker is asking
    std::vector<std::function<void(ZOVCaptureViewController&)>> awaitingLibraryAnswer_;
    std::weak_ptr<ui::AlertController> libraryWord_;  // the library's alert, shown or waiting its turn
    bool closeAwaitsLibraryAnswer_ = false;  // a close pressed, its answer not yet in
    bool sessionSetUpFailed_ = false;
    bool sessionStarting_ = false;
    bool authorizationPending_ = false;
    bool viewDidAppearOnce_ = false;
    bool statusBarHidden_ = false;
    bool visible_ = false;
    bool focusPeakingEnabled_ = false;

    // Control state.
    std::uint64_t exposureBracketingMode_ = 0;
    std::uint64_t flashMode_ = 0;
    std::string cameraType_;
    // Camera turns and mode switches decided and not yet taken up by the screen after the session
    // made them, and where they go: later choices are made on what the user asked for, not on what
    // the session has meanwhile (main thread).
    int cameraTurnsUnderWay_ = 0;
    std::int64_t chosenCameraPosition_ = 0;
    int modeSwitchesUnderWay_ = 0;
    int chosenCameraMode_ = 0;
    double zoomLevel_ = 1.0;
    std::string effectFilterId_ = "None";
    std::uint64_t cropModeForStillPhoto_ = kDefaultStillCropMode;
    std::uint64_t cropModeForVideoBackCamera_ = kDefaultVideoBackCropMode;
    std::uint64_t cropModeForVideoFrontCamera_ = kDefaultVideoFrontCropMode;
    bool shutterSpeedPriorityModeActive_ = false;
    float shutterSpeedSliderValue_ = 0.5;
    std::uint64_t selfTimerDuration_ = 3;
    double torchLevelStepperValue_ = 3;
    double defaultScreenBrightness_ = 1.0;
    double screenBrightness_ = 1.0;
    bool poorLightWarningActive_ = false;
    bool stabilizedCapturePending_ = false;
    std::uint64_t videoCaptureStatus_ = 0;
    base::Rect videoPreviewRect_;
    std::int64_t interfaceRotationOrientation_ = 0;

    // Views.
    std::shared_ptr<ui::LiveFrameView> glkView_;
    std::shared_ptr<ui::View> videoPreviewView_, topPanel_, bottomPanel_, panelToggleButtonsContainerView_,
        hudParentView_, panelHostView_;
    std::shared_ptr<ZOVCameraFunctionView> functionView_;
    std::shared_ptr<ui::Button> shutterButton_, effectsButton_, cameraTypeButton_, optionsButton_,
        toggleCameraButton_, closeButton_, hdrButton_, exposurePanelToggleButton_, focusPanelToggleButton_,
        whiteBalancePanelToggleButton_;
    std::shared_ptr<ui::ImageView> lastCapturedImageView_, poiCenterView_, poiUnifiedView_,
        poiUnifiedPlusView_, poiFocusView_, poiExposureView_;
    std::shared_ptr<ui::Label> outputModeLabel_, recordingTimeLabel_;
    std::shared_ptr<ZOVFlashModeControl> flashModeControl_;
    std::shared_ptr<ZOVButtonMenu> cropModeButton_, bracketingButtonMenu_;
    std::shared_ptr<ZOVIndicatorButton> showAdjustmentsButton_;
    std::shared_ptr<ui::Slider> zoomSlider_;
    std::shared_ptr<ui::ProgressHUD> hud_;
    std::optional<base::AfterHandle> hudHide_;
    std::weak_ptr<ui::ActivityIndicatorView> activityView_;
    ui::Image stabilizationShutterImage_, stabilizationShutterActiveImage_;
    ui::Image filtersInactiveImage_, filtersActiveImage_;
    base::Size thumbnailSize_;

    // MARK: Functions, touches, buttons and keys (...Controls.cpp, ...Input.cpp)
public:
    // The screen's answer to a new function on the strip: the session's mode, the overlays, the big
    // shutter area, the self-timer and the Selfie set-up (and its undoing).
    void cameraFunctionChanged(std::uint32_t oldFunction, std::uint32_t newFunction);
    void switchCaptureMode();
    void setStabilizationEnabled(bool enabled);
    void activateBigButtonMode();
    // The shutter: pressed, released, and the one action every shutter input leads to.
    void shutterDownAction();
    void shutterUpAction();
    void shutterAction();
    // Hands a shot to the capture flow (`performCapture`): from the shutter, the self-timer, the
    // steady shot and the volume keys.
    void requestCapture();
    // The shots the shutter, the self-timer and the steady shot have asked for since the view loaded.
    std::uint64_t captureRequestCount() const { return captureRequestCount_; }
    // A shutter press made before the camera's first frame, waiting for it.
    bool shutterPressHeld() const { return shutterPressHeld_; }
    void flashModeChangedAction();
    // The open flash row lies where the top bar's other controls are: they step aside until it closes.
    void flashModeRowOpenChanged(bool open);
    void flashModeRowMoved(double barEnd);
    // Closes whichever button menu is open (the crop, the bracketing or the flash row).
    void closeButtonMenus();
    // The icons and labels over the picture keep their contrast over a bright one (after layout).
    void applyControlContrast();
    void cameraTypeAction();
    void exposureUpAction();
    void exposureDownAction();
    void exposureSliderReset();
    // A one-finger tap on the preview at a point of the screen's view: focus and expose there.
    void previewTapAction(base::Point point);
    // A pinch: the zoom level times `scale` from where the pinch began, kept to 1...maxZoomLevel.
    void pinchZoom(double scale, bool began);
    bool stabilizationCapture() const { return stabilizedCapturePending_; }
    const std::shared_ptr<ui::View>& stabilizationLayer() const { return stabilizationLayer_; }
    const std::shared_ptr<ui::View>& bigButtonView() const { return bigButtonView_; }
    const std::shared_ptr<ui::View>& gridLayer() const { return gridLayer_; }
    const std::shared_ptr<ui::View>& levelLayer() const { return levelLayer_; }
    // Each second of a countdown the torch blinks where the camera has one: once while 6 or more
    // seconds are left, twice for 2 to 5, six times in the last.
    void blinkTorchForCountdown(const ZOVSelfTimerViewController& timer);
    const std::shared_ptr<ZOVSelfTimerViewController>& selfTimerViewController() const {
        return selfTimerViewController_;
    }
    const std::shared_ptr<ZOVCaptureDeviceMotionHandler>& deviceMotionHandler() const {
        return deviceMotionHandler_;
    }
    void startOrStopDeviceMotionHandler();
    void setGridOverlayVisible(bool visible) override;
    void setLevelOverlayVisible(bool visible) override;
    // The motion readings new screens use (tests give scripted ones; null: the machine's sensors).
    static std::function<std::shared_ptr<sensors::MotionSource>()> deviceMotionSourceFactory;
    // Told, on the thread that does it, each time a burst's stills are converted for a fusion screen
    // (never the main thread; diagnostics and tests).
    static std::function<void()> fusionConversionObserver;
    // The volume keys as a shutter while the preference is on; the desktop delivers them to the window.
    void setupVolumeControlHandler() override;
    bool volumeShutterActive() const { return volumeButtonHandler_ != nullptr; }
    void volumeButtonPressed();
    // The application's states.
    void applicationWillResignActiveNotification();
    void applicationDidEnterBackgroundNotification();
    void applicationWillEnterForegroundNotification();
    void applicationDidBecomeActiveNotification();
    // The application quits: the camera leaves as for the background (a recording ends and its movie
    // is stored, the settings are saved) and then lets its camera go as a closing does (the session
    // stops, the preview draws no more).
    void applicationWillTerminateNotification();

private:
    // Going away, to the background or for good: a recording ends and its movie is finished and
    // stored, the session pauses and the settings are saved.
    void leaveForBackground();
    // The application ends: the camera leaves and lets its camera go.
    void terminateCapture();
    // A photo the camera has been asked for is under way (taken, waiting for its exposure, or a press
    // queued behind it): it is stored before the camera pauses or goes.
    bool stillCaptureUnderWay() const;
    // Main queue, once a capture has ended: the pause or the end that waited for it follows now.
    void leaveAfterStillCapture();
    // The end of the application (holding it open meanwhile) or the pause waiting for the photo
    // under way.
    std::optional<base::ExitWork> terminationAwaitingCapture_;
    bool pauseAwaitingCapture_ = false;
    // Gone for good (closed, or another screen in its place) while a photo is under way: the screen
    // keeps itself, its camera and the application until the photo has reached the writer, then
    // lets its camera go.
    struct DeparturePendingCapture {
        std::shared_ptr<ZOVCaptureViewController> screen;
        base::ExitWork stay;
    };
    std::optional<DeparturePendingCapture> departureAwaitingCapture_;
    bool leavingParent_ = false;  // taken out of its container (told before it disappears)
    // Disappeared and not coming back: not covered by another screen, but out of its container or
    // with its frame gone.
    bool goneForGood() const;
    // Gone for good: the camera goes at once, or once the photo under way has reached the writer.
    void departAfterStillCapture();
    // A recording under way ends and is finished now (the next frame is not waited for), to be stored.
    void finishRecordingNow();
    void installControls();
    void installGestureRecognizers();
    void registerApplicationStateHandlers();
    void playButtonSound();
    // Runs `work` on the main queue `seconds` later while the screen exists.
    void afterOnMain(double seconds, std::function<void(ZOVCaptureViewController&)> work);
    // The grid's and the level's fades in (to `opacity`, inserted under the preview's other views)
    // and out (removed once faded).
    void fadeInOverlay(const std::shared_ptr<ui::View>& overlay, double opacity);
    void fadeOutOverlay(const std::shared_ptr<ui::View>& overlay);
    std::shared_ptr<ui::View> stabilizationLayer_, bigButtonView_, gridLayer_, levelLayer_;
    std::shared_ptr<ZOVSelfTimerViewController> selfTimerViewController_;
    std::shared_ptr<ZOVSelfTimerDelegate> selfTimerDelegate_;
    std::shared_ptr<ZOVCaptureDeviceMotionHandler> deviceMotionHandler_;
    std::shared_ptr<ui::GestureRecognizerDelegate> gestureDelegate_;
    std::shared_ptr<ui::TapGestureRecognizer> oneFingerTapGR_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinchGR_;
    std::shared_ptr<ui::TapGestureRecognizer> twoFingerTapGR_;
    std::shared_ptr<void> volumeButtonHandler_;
    std::vector<base::ScopedObserver> applicationStateObservers_;
    std::optional<base::Dictionary> priorToSelfieState_;
    std::shared_ptr<SoundEffect> buttonSoundEffect_, focusSoundEffect_;
    std::vector<std::shared_ptr<ui::View>> viewsHiddenByFlashRow_;
    double beginGestureScale_ = 1.0;
    int controlsFunctionObserverToken_ = 0;
    // Mode switches, pauses and resumptions of the session run here in the order they were asked.
    base::Queue sessionControlQueue_{"com.vund.pixqua.ZOVCaptureViewController.sessionControl"};
    base::Queue fusionQueue_{"com.vund.pixqua.ZOVCaptureViewController.fusion"};
    std::uint64_t captureRequestCount_ = 0;

    // MARK: Hosted panels and points of interest (ZOVCaptureViewControllerPanels.cpp): the exposure,
    // focus and white-balance panels on ZOVCaptureManualControls, the live adjustments panel on
    // ZOVCaptureLiveAdjustments, the point-of-interest controller with its markers, and the pans.
public:
    const std::shared_ptr<ZOVCaptureManualControls>& manualControls() const { return manualControls_; }
    const std::shared_ptr<ZOVCaptureManualPanels>& manualPanels() const { return manualPanels_; }
    const std::shared_ptr<ZOVCaptureAdjustmentsPanel>& adjustmentsPanel() const { return adjustmentsPanel_; }
    const std::shared_ptr<ZOVCaptureLiveAdjustments>& liveAdjustments() const { return liveAdjustments_; }
    ZOVCapturePOIController* poiController() const { return poiController_.get(); }
    // The turn of controls held upright in the device's orientation (none on a pad).
    base::AffineTransform rotationTransformForCurrentOrientation() const;
    // Gestures on the preview, in points of the screen's view.
    void twoFingerTapGesture(base::Point first, base::Point second);
    void doubleTapGesture();
    void unifiedPOIPlusTapGesture();
    // A pan over the preview drags a slider: `touches` fingers, `translation` from where it began.
    void panGesture(ui::GestureRecognizerState state, base::Point translation, int touches);
    const std::shared_ptr<ZOVSlider>& panTargetSlider() const { return panTargetSlider_; }
    // While three fingers drag the exposure or touch the preview ("Camera.ExposureWarning" on), the
    // preview marks over- and under-exposed areas; stills never carry the marks.
    bool preExposureWarning() const { return preExposureWarning_; }
    void setPreExposureWarning(bool on);
    // The touches on the preview that drag the markers (the preview view passes them on).
    void previewTouches(ui::TouchPhase phase, const ui::TouchSet& touches, const ui::Event& event);
    // The live effect picker over the preview (effects subsystem), made through a road registered at
    // start-up: it is handed the camera's effects and tells the screen which one the user picked.
    struct EffectPickerRequest {
        std::shared_ptr<ZOVCaptureEffectManager> effectManager;
        std::shared_ptr<imaging::Context> context;
        std::string currentEffect;
        std::int64_t deviceOrientation = 1;
        std::function<void(const std::string& effectId)> picked;  // main thread
    };
    struct EffectPicker {
        std::shared_ptr<ui::ViewController> viewController;
        // Main thread: the newest camera frame as the preview shows it (the live adjustments, crop,
        // turn and mirror applied; no effect).
        std::function<void(const imaging::Image&)> setInputImage;
        // Main thread: the device turned (1 portrait ... 4 landscape right) while the picker is open.
        std::function<void(std::int64_t orientation, bool animated)> setDeviceOrientation = nullptr;
        // Main thread: the picker's page zooms into an effect's cell (closing) and out of it (opening);
        // the completion runs once the zoom ends.
        std::function<void(const std::string& effectId, std::function<void()> completion)> zoomIntoEffect,
            zoomOutFromEffect;
    };
    using EffectPickerFactory = std::function<EffectPicker(EffectPickerRequest)>;
    static void setEffectPickerFactory(EffectPickerFactory factory);
    // Opens (true) or closes the picker; the effects button toggles it.
    void showEffectPicker(bool show);
    const std::shared_ptr<ui::ViewController>& effectPicker() const { return effectPicker_; }
    // The picker is open and not closing: the preview hands it the frames and draws no effect.
    bool effectPickerOpen() const { return effectPicker_ && !effectPickerIsClosing_; }
    // The analytics event of a camera function (all bits set: none).
    void gamTrackCameraMode(std::uint32_t function) const;
    // The torch level (stepper 0...3 with its label), shown while the torch is on.
    void torchLevelStepperValueChanged();
    void updateTorchLevelControlVisibility();
    void applyTorchLevel();
    const std::shared_ptr<ui::View>& torchLevelView() const { return torchLevelView_; }
    const std::shared_ptr<ui::Label>& torchLevelLabel() const { return torchLevelLabel_; }
    const std::shared_ptr<ui::Button>& torchLevelDownButton() const { return torchLevelDownButton_; }
    const std::shared_ptr<ui::Button>& torchLevelUpButton() const { return torchLevelUpButton_; }
    // The ISO and shutter speed the camera shoots with; a tap switches shutter-speed priority.
    void updateShootingInfoLabel();
    void shootingInfoTapGesture();
    const std::shared_ptr<ui::View>& shootingInfoView() const { return shootingInfoView_; }
    const std::shared_ptr<ui::Label>& isoLabel() const { return isoLabel_; }
    const std::shared_ptr<ui::Label>& shutterSpeedLabel() const { return shutterSpeedLabel_; }
    // The turn-over the preview plays when the camera switches sides (after the stored settings).
    void doCameraFlipAnimation();
    // The camera the session streams from (the preview's and the stills' camera).
    std::int64_t sessionCameraPosition() const;
    // Turns to the camera at `position`: the flip now, the session's change 10 ms later.
    void turnCamera(std::int64_t position);
    // The steps of a camera change once the session has the camera.
    void cameraDidChange(const std::string& type);
    // The device's reports that move the manual panels' sliders.
    void captureManagerFocusLensPositionChanged(AVCamCaptureManager& manager, float position) override;
    void captureManagerWhiteBalanceChanged(AVCamCaptureManager& manager, float temperature,
                                           float tint) override;
    void captureManagerExposureDurationChanged(AVCamCaptureManager& manager, capture::Time duration) override;
    void captureManagerISOChanged(AVCamCaptureManager& manager, float iso) override;

private:
    class PanelsBridge;
    void installPanels();
    void installTorchLevelControl();
    void installShootingInfoView();
    void stepTorchLevel(double step);
    void layoutPanels();
    void exposureBracketingModeDidChange(std::uint64_t mode);
    void placePOIMarkers();
    std::shared_ptr<PanelsBridge> panelsBridge_;
    std::shared_ptr<ZOVCaptureManualControls> manualControls_;
    std::shared_ptr<ZOVCaptureManualPanels> manualPanels_;
    std::shared_ptr<ZOVCaptureLiveAdjustments> liveAdjustments_ =
        std::make_shared<ZOVCaptureLiveAdjustments>();
    std::shared_ptr<ZOVCaptureAdjustmentsPanel> adjustmentsPanel_;
    std::unique_ptr<ZOVCapturePOIViews> poiViews_;
    std::unique_ptr<ZOVCapturePOIController> poiController_;
    std::shared_ptr<ui::PanGestureRecognizer> panGR_, pan3GR_;
    std::shared_ptr<ZOVSlider> panTargetSlider_;
    std::shared_ptr<ui::View> torchLevelView_, shootingInfoView_;
    std::shared_ptr<ui::Label> isoLabel_, shutterSpeedLabel_;
    std::shared_ptr<ui::Label> torchLevelLabel_;
    std::shared_ptr<ui::Button> torchLevelDownButton_, torchLevelUpButton_;
    std::shared_ptr<imaging::Context> effectPickerRenderContext();
    void effectPickerDidReceiveFrame(const imaging::Image& frame);
    // Lays the shown picker over the picture as the preview places it, its page dots' band below.
    void placeEffectPicker();
    void effectPickerDidClose(const std::shared_ptr<ui::ViewController>& picker);
    std::shared_ptr<ui::ViewController> effectPicker_;
    EffectPicker effectPickerRoad_;  // the open picker's operations
    bool effectPickerIsClosing_ = false;
    bool effectPickerCloseAsked_ = false;  // its close has begun (the zoom into the chosen effect)
    std::shared_ptr<imaging::Context> effectPickerContext_;
    // The camera frames the open picker shows: latest wins, from the preview's render queue.
    std::shared_ptr<base::FrameMailbox<imaging::Image>> effectPickerFeed_;
    std::vector<std::shared_ptr<ui::View>> viewsHiddenDuringEffectPicker_;
    double sliderValueAtStartOfPan_ = 0;
    bool preExposureWarning_ = false;

    // MARK: Capture flow (ZOVCaptureViewControllerCapture.cpp): stills from the shutter to the still
    // writer or a fusion screen, and video recording in the Video function.
public:
    using CapturePhotoPtr = std::shared_ptr<capture::CapturePhoto>;
    // The shutter's action: in the Video function it starts or stops the recording, else a still.
    void performCapture();
    // One still capture request: a single shot, a front-screen flash, a flash bracket, an exposure
    // bracket or the shutter-speed priority shot.
    void doCapture();
    // Stops (true) or restarts the session around a modal screen, fading the preview.
    void pauseCamera(bool pause);
    // Movies an earlier run finished but could not store go into the library (each time the screen
    // has appeared, not while recording).
    void checkForIncompleteVideoCaptures();
    // On the main queue: an alert with one "OK".
    void showAlertViewWithMessage(const std::string& message, const std::string& title = "Error");
    void showShutterView(bool show);
    const std::shared_ptr<ui::View>& shutterView() const { return shutterView_; }
    bool frontFlashActive() const { return frontFlashActive_; }
    bool flashBracketedCaptureInProgress() const { return flashBracketedCaptureInProgress_; }
    std::int64_t flashBracketingCurrentCaptureIndex() const { return flashBracketingCurrentCaptureIndex_; }
    bool doCaptureWhenExposureFinishes() const { return doCaptureWhenExposureFinishes_; }
    // Seconds a deferred shot waits for the exposure to settle before it is taken anyway.
    static constexpr double kDeferredShotTimeout = 1.5;
    // The still output type and quality the capture manager encodes with.
    void updateStilImageOutputType() override;
    const std::shared_ptr<ZOVCaptureStillWriter>& stillWriter() const { return stillWriter_; }
    // Writes the collected photos (nothing when a failed photo ended the capture).
    void writeCaptureOutputSet();
    // After a save: the last capture for the hand-back and its thumbnail.
    void didSaveAsset(const photos::AssetPtr& asset);
    bool idleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled);
    // The controls that fade out while a recording runs.
    std::vector<std::shared_ptr<ui::View>> viewsToHideDuringRecording() const;
    // The normal shade of the bars and the function strip.
    static ui::Color panelBackgroundColor();

    // The fusion screens above the camera, opened through a road registered at start-up.
    enum class FusionKind { HDR, Flash };
    struct FusionRequest {
        FusionKind kind = FusionKind::HDR;
        // HDR: the exposures, darkest first; flash: the flash shot, then the one without.
        std::vector<imaging::Image> images;
        std::shared_ptr<gl::Context> glContext;
        imaging::ColorSpace colorSpace = imaging::ColorSpace::SRGB;
        // Main queue, once: the user saved (with the screen's way to its full-size result, which
        // calls back with the image, none when it cannot be made) or cancelled (null).
        using FusedImageSource = std::function<void(std::function<void(std::optional<imaging::Image>)>)>;
        std::function<void(ui::ViewController& screen, FusedImageSource fusedImage)> finished;
    };
    using FusionScreenFactory = std::function<std::shared_ptr<ui::ViewController>(FusionRequest)>;
    static void setFusionScreenFactory(FusionScreenFactory factory);
    void doHDRProcessing();
    void doFlashFusionProcessing();

    // MARK: Capture manager reports (main queue after the hop)
    void captureManagerWillCapturePhoto(AVCamCaptureManager& manager) override;
    void captureManagerDidCapturePhoto(AVCamCaptureManager& manager) override;
    void captureManagerDidFinishProcessingPhoto(AVCamCaptureManager& manager, const CapturePhotoPtr& photo,
                                                const std::optional<base::Error>& error) override;
    void captureManagerDidFinishCapture(AVCamCaptureManager& manager) override;
    void captureManagerAdjustingExposureChanged(AVCamCaptureManager& manager, bool active) override;
    void captureManagerAdjustingFocusChanged(AVCamCaptureManager& manager, bool active) override;
    void captureManagerFlashActiveChanged(AVCamCaptureManager& manager, bool active) override;

private:
    class CaptureReports;
    void startCaptureFlow();
    void stopCaptureFlow();
    void requestStillImage(bool useShutterSpeedPriority);
    void deferShotUntilExposureSettles();
    void takeDeferredShot();
    void endFlashBracket();
    void restoreExposureAfterCapture();
    void setFrontFlashActive(bool active);
    void handleCaptureFinished();
    ZOVCaptureStillWriterState stillWriterState() const;
    // Turns the burst's full-size photos into the fusion screen's images on the fusion queue (never
    // the main thread), then hands them on from the main queue.
    void prepareFusionImages(FusionKind kind);
    void fusionImagesPrepared(FusionKind kind, std::vector<imaging::Image> images);
    // The burst's photos are being turned into the fusion screen's images: part of the capture, which
    // a way out waits for.
    bool fusionImagesBeingPrepared_ = false;
    // A screen on its way out (closed, closing once its photo is stored, or the application ending)
    // opens no fusion screen: the burst's shots are stored as they were taken, each with its bracket
    // record.
    bool leavingWithCapture() const;
    void storeBurstShots();
    void endCaptureInFlight();
    bool captureInFlight_ = false;
    int capturesRequestedMeanwhile_ = 0;
    // A press waits while the session turns to the camera or mode chosen; it is taken (or, in Video,
    // refused) when the last change under way has been taken up.
    bool sessionChangesUnderWay() const;
    void sessionChangeEnded();
    bool captureWaitsForSession_ = false;
    // The shutter pressed while the camera appears, before its first frame has brought the function
    // the user chose: the press is held (the shutter drawn disabled meanwhile) and taken at that frame,
    // also when the screen has been closed since (it stays for the photo); a camera that cannot start
    // refuses it with a word.
    void holdShutterPress();
    void takeHeldShutterPress();
    void dropHeldShutterPress(const std::string& why);
    void limitHeldShutterPressWait();
    static constexpr double kHeldShutterPressTimeout = 10;
    bool shutterPressHeld_ = false;
    base::AfterHandle heldShutterPressTimeout_;
    bool heldShutterPressWaitLimited_ = false;
    // The recording is being started (the shutter pressed, the writer not yet set up), and the stop
    // pressed meanwhile, taken once it has started.
    bool recordingStartPending_ = false;
    bool stopWhenRecordingStarts_ = false;
    void presentFusionScreen(FusionKind kind, std::vector<imaging::Image> images);
    void finishFusion(ui::ViewController& screen, FusionKind kind,
                      FusionRequest::FusedImageSource fusedImage);
    void startVideoRecording();
    void fadeOutControlsForRecording();
    // The recording is over (finished, aborted or failed): the controls and the bars come back.
    void recordingDidEnd();
    void beginVideoRecording();
    void updateDisplayedRecordingTime();
    // The library's thumbnail of a saved item (a movie, a fused picture, a shot without a preview).
    void showLastCaptureThumbnail(const photos::AssetPtr& asset);
    void showLastSavedItemThumbnail();
    // The writer stored nothing of the capture: its thumbnail goes.
    void photoNotStored();
    void setOutputModeText(const std::string& text, int lines);
    // The window's shape the preview's turn was last set for.
    std::optional<bool> laidOutPortrait_;
    static constexpr double kOutputModeLabelWidth = 44;
    // The thumbnail of a photo of the capture under way, made from the preview it carries (on the
    // thumbnail queue), shown unless a newer capture has begun meanwhile.
    void makeThumbnailFromPhotoPreview(const CapturePhotoPtr& photo);
    void showCaptureThumbnail(const ui::Image& thumbnail, std::uint64_t capture);

    std::shared_ptr<CaptureReports> captureReports_;
    std::shared_ptr<ZOVCaptureStillWriter> stillWriter_;
    std::shared_ptr<ZOVCaptureLocationSource> locationSource_;
    // The photos of the current capture; none once written or after a failed photo.
    std::optional<std::vector<CapturePhotoPtr>> captureProcessedOutputSet_, captureRawOutputSet_;
    bool flashBracketedCaptureInProgress_ = false;
    std::int64_t flashBracketingCurrentCaptureIndex_ = 0;
    bool frontFlashActive_ = false;
    bool doCaptureWhenExposureFinishes_ = false;
    bool exposureChangedForCapture_ = false;
    base::AfterHandle deferredShotTimeout_;
    std::shared_ptr<ui::View> shutterView_;
    std::shared_ptr<gl::Context> fusionGLContext_;
    bool idleTimerDisabled_ = false;
    std::vector<std::shared_ptr<ui::View>> viewsHiddenDuringRecording_;
    bool restoreStabilizationAfterRecording_ = false;
    base::AfterHandle recordingTimeTimer_;
    photos::ImageRequestID thumbnailRequest_ = photos::kInvalidImageRequestID;
    base::Queue thumbnailQueue_{"com.vund.pixqua.ZOVCaptureViewController.thumbnail"};
    // Counts the shots begun: a thumbnail belongs to the shot it was made for.
    std::uint64_t thumbnailCapture_ = 0;
    // The shot under way has a thumbnail made from a photo's preview (else the library gives one).
    bool captureThumbnailFromPreview_ = false;
};
