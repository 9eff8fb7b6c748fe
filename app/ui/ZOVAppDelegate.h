// ZOVAppDelegate: the first object of the system that runs and the last that hears of the process.
// Builds the root frame (a drawer whose centre is the main navigation controller and whose left
// drawer is the info screen), runs the launch sequence (crash reporting, analytics, the shared GL
// context and the background warm-up, theme, camera resets, catalog), tells every lifecycle change
// to the crash reporter's log and the analytics wrapper, and holds the process-wide objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/AppCatalog.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Value.h"
#include "platform/gl/Context.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

class ZOVAsset;
namespace photos {
class Asset;
}

class ZOVNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    bool shouldAutorotate() const { return true; }
};

// A screen that has zoom animators of its own for pushes from it and pops back to it.
class ZOVNavigationZoomTransitions {
public:
    virtual ~ZOVNavigationZoomTransitions() = default;
    // None: the standard transition.
    virtual std::shared_ptr<ui::ViewControllerAnimatedTransitioning> zoomAnimatorForPushTo(
        const std::shared_ptr<ui::ViewController>& to) = 0;
    virtual std::shared_ptr<ui::ViewControllerAnimatedTransitioning> zoomAnimatorForPopFrom(
        const std::shared_ptr<ui::ViewController>& from) = 0;
};

class ZOVAppDelegate : public services::CrashReporterDelegate,
                       public services::ApplicationLifecycleDelegate,
                       public ui::NavigationControllerDelegate,
                       public std::enable_shared_from_this<ZOVAppDelegate> {
public:
    using ViewControllerFactory = std::function<std::shared_ptr<ui::ViewController>()>;

    static std::shared_ptr<ZOVAppDelegate> shared();
    static void setShared(std::shared_ptr<ZOVAppDelegate> delegate);
    // The first screen of the main navigation controller (the home screen), registered at start-up.
    static void setInitialViewControllerFactory(ViewControllerFactory factory);
    // What the camera resets at each launch, registered at start-up by the program (the camera sits
    // above the shell, so the shell does not name it). Without one nothing is reset.
    struct CameraLaunchResets {
        std::function<void()> resetManualSettings;
        std::function<bool()> resetCameraSettingsOnAppRestart;
        std::function<void()> resetCameraUserDefaults;
        // Stores the recordings an earlier run left unstored (cut short by a kill): on the main queue
        // once the photo library has been opened.
        std::function<void()> storeInterruptedRecordings;
    };
    // What an earlier run left untold of the camera's work (a shutter press it ended with, never taken),
    // registered at start-up: read once, empty when nothing; the start shows it once its window is up.
    static void setLostCameraWorkNotice(std::function<std::string()> notice);
    static std::string lostCameraWorkNotice();
    static void setCameraLaunchResets(CameraLaunchResets resets);
    // What the screens opened from the home screen would do at their first opening and keep for the
    // process (their images decoded, their content read), registered at start-up by the program: run
    // by a launch worker. It must be safe on any thread; a screen that comes first does it itself.
    static void setScreensWarmUp(std::function<void()> work);
    // Told the name of each launch and warm-up step as it runs ("launch.5", "warmup.ZOVDenoiseFilter").
    static void setStepObserver(std::function<void(std::string_view)> observer);

    ZOVAppDelegate();
    ~ZOVAppDelegate() override;

    bool applicationWillFinishLaunching(const base::Dictionary& options);
    bool applicationDidFinishLaunching(const base::Dictionary& options);
    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override;
    void applicationWillTerminate() override;

    void crashReporterDidDetectReportForLastExecution(std::function<void(bool send)> completion) override;
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForOperation(
        ui::NavigationController&, ui::NavigationOperation, const std::shared_ptr<ui::ViewController>& from,
        const std::shared_ptr<ui::ViewController>& to) override;

    void setupRootViewController();

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
    // The application's GL context, in the window compositor's share group. Made by the launch's
    // warm-up worker, off the main thread, and prepared there for the editor's first draw before it is
    // handed out; a caller that comes first makes it at once (current nowhere) and never waits for the
    // worker.
    std::shared_ptr<gl::Context> eaglContext() const;
    const std::shared_ptr<ui::DrawerController>& drawerController() const { return drawerController_; }
    const std::shared_ptr<ZOVNavigationController>& mainNavigationController() const {
        return navigationController_;
    }
    std::shared_ptr<store::PersistentContainer> persistentContainer() {
        return catalog_.persistentContainer();
    }
    std::shared_ptr<store::ManagedObjectContext> managedObjectContext() {
        return catalog_.managedObjectContext();
    }
    bool lastSessionDidCrash() const { return lastSessionDidCrash_; }
    std::shared_ptr<ui::ViewController> homeViewController() const;
    // MARK: Outside requests and the camera hand-back
    // What the shell asks of the screens above it; registered at start-up by the program (the shell
    // names neither the home screen nor the camera). A missing entry makes its requests fail.
    struct OutsideRequestScreens {
        // The home screen shows the item in the camera roll's viewer, not animated.
        std::function<bool(const std::shared_ptr<ZOVAsset>&)> navigateToAsset;
        // The home screen opens the editor on the item, not animated; the handler hears whether it did.
        std::function<void(const std::shared_ptr<ZOVAsset>&, std::function<void(bool)>)> editAsset;
        // The home screen opens the editor on the newest photo, not animated.
        std::function<void(std::function<void(bool)>)> editLatestAsset;
        // A new camera screen in that camera function; none when there is no camera.
        std::function<std::shared_ptr<ui::ViewController>(std::uint64_t function)> makeCamera;
        // When `presented` is a camera screen: switches it to that function and answers true.
        std::function<bool(const std::shared_ptr<ui::ViewController>& presented, std::uint64_t function)>
            switchCameraFunction;
    };
    static void setOutsideRequestScreens(OutsideRequestScreens screens);
    // A URL handed to the application ("file" or the application's schemes); whether it was handled.
    bool openURL(const std::string& url);
    // A shortcut item ("...CapturePhoto", "...CapturePhotoSelfie", "...CaptureVideo",
    // "...EditLatestPhoto"); the handler hears whether it was carried out (false at once for others).
    void performActionForShortcutItem(const std::string& type, std::function<void(bool)> completionHandler);
    // The item in the viewer over the home screen; true only when a callback was given and called.
    bool viewAsset(const std::shared_ptr<ZOVAsset>& asset, std::function<void()> completionHandler);
    // A still image in the editor; false (and nothing happens) for anything else.
    bool editAsset(const std::shared_ptr<ZOVAsset>& asset, std::function<void(bool)> completionHandler);
    void openCamera();
    // Reuses a camera the home screen presents (only its function changes), else presents a new one.
    void activateCameraWithFunction(std::uint64_t function, std::function<void(bool)> completionHandler);
    // The camera is closed (thumbnail tapped, closed, or refused): the last capture, if any, is shown
    // as `viewAsset` shows it (home, the camera roll's grid, the viewer on it), beneath the camera, and
    // the camera leaves, animated: dismissed when presented, else taken off the navigation stack it
    // was pushed on (with a capture the stack it was on has gone already). A camera still alive a
    // second later is logged.
    void captureViewControllerThumbnailTapped(const std::shared_ptr<ui::ViewController>& camera,
                                              const std::shared_ptr<const photos::Asset>& lastCapturedAsset);

    // Makes the GL engine ready in the background, as the launch does: the window's compositor, the
    // application's contexts, the filters' kernels and the engine's shaders, each on a worker. Never
    // blocks the caller nor makes a context current on its thread; a second call does nothing. A
    // screen opened before it is done makes what it needs itself (or takes it as it is finished).
    void prepareGraphicsInBackground();
    // Whether the graphics warm-up has run; never waits.
    bool graphicsWarmedUp() const;
    // Makes the interface's first screens ready in the background, as the launch does: the image
    // codecs for the bundle's images, the font database and the faces the screens show, Qt's image
    // plugins, the number formats and the registered screens' warm-up, on workers. Never blocks the
    // caller; a second call does nothing.
    void prepareInterfaceInBackground();
    // Whether the interface warm-up has run; never waits.
    bool interfaceWarmedUp() const;
    // Finishes when the warm-up work has run (tests wait on it).
    bool waitForWarmUp(double timeoutSeconds);

    // Catalog tools: "WipeCatalog" asks for a rebuild at the next launch; the rebuild keeps the old
    // catalog beside the new one. "SyncInProgress" is set while it runs.
    static constexpr const char* kWipeCatalogKey = "WipeCatalog";
    static constexpr const char* kSyncInProgressKey = "SyncInProgress";
    // Rebuilds the catalog when asked; true when there was nothing to do or the rebuild succeeded.
    static bool rebuildCatalogIfRequested();
    // The application's own question before the review page opens, over what the window shows on top
    // ("Write a Review" calls `openReviewPage`). The application's review asker.
    static void askForReview(ui::Window& window, std::function<void()> openReviewPage);

private:
    void followScreenMetrics();
    struct WarmUpState;
    static void warmUp(const std::shared_ptr<WarmUpState>& state);
    void warmFontsInBackground();

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::DrawerController> drawerController_;
    std::shared_ptr<ZOVNavigationController> navigationController_;
    std::shared_ptr<ui::ViewController> infoViewController_;
    AppCatalog catalog_;
    // Keeps the device model's screen figures equal to the screen's (set at launch and on each change).
    base::ScopedObserver screenObserver_;
    bool lastSessionDidCrash_ = false;
    std::shared_ptr<WarmUpState> warmUpState_;
};
