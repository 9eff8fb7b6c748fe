// ZOVAppDelegate: the first object of the system that runs and the last that hears of the process.
// Builds the root frame (a drawer whose centre is the main navigation controller and whose left
// drawer is the info screen), runs the launch sequence (crash reporting, analytics, the shared GL
// context and the background warm-up, theme, camera resets, catalog), tells every lifecycle change
// to the crash reporter's log and the analytics wrapper, and holds the process-wide objects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/AppCatalog.h"
#include "platform/base/Value.h"
#include "platform/gl/Context.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Window.h"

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
    };
    static void setCameraLaunchResets(CameraLaunchResets resets);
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

    // The camera's hand-back: the camera screen leaves (dismissed when presented, else taken off the
    // main navigation stack, animated), with `lastCaptureViewer`, when given, left where it was (the
    // viewer on the camera's last capture). A camera still alive a second later is logged.
    void captureViewControllerThumbnailTapped(const std::shared_ptr<ui::ViewController>& camera,
                                              const std::shared_ptr<ui::ViewController>& lastCaptureViewer);

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
    const std::shared_ptr<gl::Context>& eaglContext() const { return eaglContext_; }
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
    // Finishes when the warm-up work has run (tests wait on it).
    bool waitForWarmUp(double timeoutSeconds);

    // Catalog tools: "WipeCatalog" asks for a rebuild at the next launch; the rebuild keeps the old
    // catalog beside the new one. "SyncInProgress" is set while it runs.
    static constexpr const char* kWipeCatalogKey = "WipeCatalog";
    static constexpr const char* kSyncInProgressKey = "SyncInProgress";
    // Rebuilds the catalog when asked; true when there was nothing to do or the rebuild succeeded.
    static bool rebuildCatalogIfRequested();

private:
    void followScreenMetrics();
    // The application's own question before the review page opens.
    void askForReview(std::function<void()> openReviewPage);
    static void warmUp(const std::shared_ptr<gl::Context>& context);

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<gl::Context> eaglContext_;
    std::shared_ptr<gl::Context> warmUpContext_;
    std::shared_ptr<ui::DrawerController> drawerController_;
    std::shared_ptr<ZOVNavigationController> navigationController_;
    std::shared_ptr<ui::ViewController> infoViewController_;
    AppCatalog catalog_;
    // Keeps the device model's screen figures equal to the screen's (set at launch and on each change).
    base::ScopedObserver screenObserver_;
    bool lastSessionDidCrash_ = false;
    struct WarmUpState;
    std::shared_ptr<WarmUpState> warmUpState_;
};
