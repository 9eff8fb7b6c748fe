#include "app/ui/ZOVAppDelegate.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "app/core/GAManager.h"
#include "app/core/StoreReviewPromptController.h"
#include "app/ui/MySettingsTableViewDelegate.h"
#include "app/ui/ZOVInfoViewController.h"
#include "app/ui/ZOVUISkin.h"
#include "app/ui/ZOVViewerScreen.h"
#include "common/UIDeviceHardware.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVFusionFilter.h"
#include "engine/core/ZOVLightingFilter.h"
#include "engine/core/ZOVLightingMixFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "library/core/AssetMap.h"
#include "platform/base/File.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/imaging/Context.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"

namespace {

// The bar's colour is its fill: the bar paints its tint over its own background, so both change
// together (no colour: the bar style's own fill).
void setBarColour(ui::NavigationBar& bar, std::optional<ui::Color> colour) {
    bar.setBackgroundColor(colour);
    bar.setBarTintColor(colour);
}

std::shared_ptr<ZOVAppDelegate>& sharedDelegate() {
    // The delegate's observers leave the notification centre as it goes: the centre is made first, so
    // that it outlives a delegate still held as the process exits (statics go in reverse order).
    static base::NotificationCenter& center = base::NotificationCenter::defaultCenter();
    (void)center;
    static std::shared_ptr<ZOVAppDelegate> delegate;
    return delegate;
}

ZOVAppDelegate::ViewControllerFactory& initialFactory() {
    static ZOVAppDelegate::ViewControllerFactory factory;
    return factory;
}

std::mutex& screensWarmUpLock() {
    static std::mutex lock;
    return lock;
}

std::function<void()>& screensWarmUp() {
    static std::function<void()> work;  // guarded by screensWarmUpLock()
    return work;
}

std::mutex& observerLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(std::string_view)>& stepObserver() {
    static std::function<void(std::string_view)> observer;
    return observer;
}

void step(std::string_view name) {
    std::function<void(std::string_view)> observer;
    {
        std::lock_guard lock(observerLock());
        observer = stepObserver();
    }
    if (observer) observer(name);
}

std::string describe(const base::Dictionary& options) {
    if (options.empty()) return "(null)";
    std::string text = "{";
    for (const auto& [key, value] : options) text += " " + key + " = " + value.toString("<value>") + ";";
    return text + " }";
}

}  // namespace

struct ZOVAppDelegate::WarmUpState {
    std::mutex mutex;  // guards done, catalogMapDone, libraryOpened and launchWorkersLeft
    std::condition_variable condition;
    bool started = false;  // the graphics warm-up was started
    bool done = false;
    bool catalogMapDone = false;  // the catalog map, built on a worker of its own
    bool libraryOpened = false;   // the photo library's first open, on a worker of its own
    // The launch workers (fonts; image plugins and numbers; screens): started once, and how many still run.
    bool launchWorkersStarted = false;
    int launchWorkersLeft = 0;
    // The application is quitting: the warm-up compiles nothing more (its exit waits for the renders
    // under way, and a driver still compiling when the process ends takes it down with it).
    std::atomic<bool> stopping{false};

    void launchWorkerDone() {
        std::lock_guard lock(mutex);
        --launchWorkersLeft;
        condition.notify_all();
    }

    // The application's context, handed out once: made by the warm-up worker, which prepares it for the
    // editor's first draw before it hands it out, or by a caller that comes before (the worker's context
    // then compiles the kernels and nothing more). The lock guards the fields below and is held only to
    // read or hand out: never while a context is made or drawn with.
    std::mutex contextMutex;
    bool contextHandedOut = false;
    std::shared_ptr<gl::Context> applicationContext;

    // The application's context once handed out (null when none could be made); nothing before.
    std::optional<std::shared_ptr<gl::Context>> handedOut() {
        std::lock_guard lock(contextMutex);
        if (!contextHandedOut) return std::nullopt;
        return applicationContext;
    }
    // Hands `context` out unless one was handed out before; the context handed out, and whether it was
    // `context`.
    std::shared_ptr<gl::Context> handOut(std::shared_ptr<gl::Context> context, bool& tookThis) {
        std::lock_guard lock(contextMutex);
        tookThis = !contextHandedOut;
        if (tookThis) {
            contextHandedOut = true;
            applicationContext = std::move(context);
            if (!applicationContext) base::log("No OpenGL ES context could be made; GPU work is unavailable");
            GLProgramManager::setContext(applicationContext);
        }
        return applicationContext;
    }
};

std::shared_ptr<ZOVAppDelegate> ZOVAppDelegate::shared() {
    return sharedDelegate();
}
void ZOVAppDelegate::setShared(std::shared_ptr<ZOVAppDelegate> delegate) {
    sharedDelegate() = std::move(delegate);
}
void ZOVAppDelegate::setInitialViewControllerFactory(ViewControllerFactory factory) {
    initialFactory() = std::move(factory);
}
ZOVAppDelegate::CameraLaunchResets& cameraLaunchResets() {
    static ZOVAppDelegate::CameraLaunchResets resets;  // set at start-up, before launch
    return resets;
}
void ZOVAppDelegate::setCameraLaunchResets(CameraLaunchResets resets) {
    cameraLaunchResets() = std::move(resets);
}

std::function<std::string()>& lostCameraWorkNoticeStorage() {
    static std::function<std::string()> notice;  // set at start-up, before the launch
    return notice;
}

void ZOVAppDelegate::setLostCameraWorkNotice(std::function<std::string()> notice) {
    lostCameraWorkNoticeStorage() = std::move(notice);
}

std::string ZOVAppDelegate::lostCameraWorkNotice() {
    const auto& notice = lostCameraWorkNoticeStorage();
    return notice ? notice() : std::string();
}
void ZOVAppDelegate::setScreensWarmUp(std::function<void()> work) {
    std::lock_guard lock(screensWarmUpLock());
    screensWarmUp() = std::move(work);
}
void ZOVAppDelegate::setStepObserver(std::function<void(std::string_view)> observer) {
    std::lock_guard lock(observerLock());
    stepObserver() = std::move(observer);
}

ZOVAppDelegate::ZOVAppDelegate() : warmUpState_(std::make_shared<WarmUpState>()) {}
ZOVAppDelegate::~ZOVAppDelegate() = default;

bool ZOVAppDelegate::applicationWillFinishLaunching(const base::Dictionary&) {
    prepareInterfaceInBackground();
    followScreenMetrics();
    setupRootViewController();
    std::weak_ptr<ZOVAppDelegate> weak = weak_from_this();
    StoreReviewPromptController::shared().setReviewAsker([weak](std::function<void()> openReviewPage) {
        if (auto strong = weak.lock(); strong && strong->window_)
            askForReview(*strong->window_, std::move(openReviewPage));
    });
    return true;
}

void ZOVAppDelegate::followScreenMetrics() {
    auto apply = [] {
        const auto& screen = ui::Screen::main();
        UIDeviceHardware::setMainScreenMetrics(screen.bounds().size.width, screen.scale());
    };
    apply();
    auto& center = base::NotificationCenter::defaultCenter();
    screenObserver_ =
        base::ScopedObserver(center, center.addObserver(ui::Screen::kDidChangeNotification,
                                                        [apply](const base::Notification&) { apply(); }));
}

void ZOVAppDelegate::askForReview(ui::Window& window, std::function<void()> openReviewPage) {
    if (!window.rootViewController()) return;
    auto top = window.rootViewController();
    while (top->presentedViewController()) top = top->presentedViewController();
    auto alert = ui::AlertController::create(base::localized("Enjoying Pixqua Pro?"),
                                             base::localized("Would you like to write a review?"),
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("Not Now"), ui::AlertActionStyle::Cancel));
    auto write = ui::AlertAction::create(base::localized("Write a Review"), ui::AlertActionStyle::Default,
                                         [open = std::move(openReviewPage)](ui::AlertAction&) { open(); });
    alert->addAction(write);
    alert->setPreferredAction(write);
    top->presentViewController(alert, true, nullptr);
}

void ZOVAppDelegate::setupRootViewController() {
    navigationController_ = std::make_shared<ZOVNavigationController>();
    if (initialFactory())
        if (auto first = initialFactory()()) navigationController_->setViewControllers({first});
    navigationController_->setDelegate(shared_from_this());
    const auto& skin = ZOVUISkin::sharedSkin();
    navigationController_->toolbar()->setTintColor(skin.tintColor());
    // The bars are made before the theme's appearance is applied: they take its dark style here, so
    // that the white items and titles stand out on them.
    navigationController_->toolbar()->setBarStyle(ui::BarStyle::Black);
    navigationController_->navigationBar()->setBarStyle(ui::BarStyle::Black);
    navigationController_->toolbar()->setTranslucent(false);
    navigationController_->navigationBar()->setTranslucent(false);
    navigationController_->setToolbarHidden(true);
    setBarColour(*navigationController_->navigationBar(), skin.homeBarBackgroundColor());

    infoViewController_ = std::make_shared<ZOVInfoViewController>();
    drawerController_ = std::make_shared<ui::DrawerController>(navigationController_, infoViewController_);
    drawerController_->setOpenDrawerGestureModeMask(ui::OpenDrawerGesture::None);
    drawerController_->setCloseDrawerGestureModeMask(ui::CloseDrawerGesture::All);
    drawerController_->setShouldStretchDrawer(false);
    drawerController_->setAnimationVelocity(1200);
    if (!window_) window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(drawerController_);
}

bool ZOVAppDelegate::applicationDidFinishLaunching(const base::Dictionary& options) {
    step("launch.1");
    lastSessionDidCrash_ = false;
    step("launch.2");
    auto& reporter = services::CrashReporter::shared();
    reporter.setDelegate(weak_from_this());
    if (!reporter.isStarted()) {
        if (auto started = reporter.start(); !started)
            base::log("Crash reporter: " + started.error().localizedDescription);
    } else if (reporter.didCrashDuringPreviousExecution()) {
        crashReporterDidDetectReportForLastExecution([](bool) {});
    }
    step("launch.3");
    base::crashLog("application:didFinishLaunchingWithOptions:" + describe(options));
    step("launch.4");
    GAManager::appLaunch();
    step("launch.5");
    prepareGraphicsInBackground();
    step("launch.6");
    step("launch.7");
    step("launch.8");
    step("launch.9");
    ZOVUISkin::sharedSkin().applyAppearanceCustomizations();
    installSettingsScreenAppearance();
    step("launch.10");  // background fetch: the desktop has none
    step("launch.11");
    const auto& camera = cameraLaunchResets();
    if (camera.resetManualSettings) camera.resetManualSettings();
    step("launch.12");
    if (camera.resetCameraSettingsOnAppRestart && camera.resetCameraSettingsOnAppRestart()) {
        if (camera.resetCameraUserDefaults) camera.resetCameraUserDefaults();
        step("launch.12.resetCameraUserDefaults");
    }
    step("launch.13");
    rebuildCatalogIfRequested();
    std::weak_ptr<ZOVAppDelegate> weak = weak_from_this();
    AssetMap::setContainerProvider([weak] {
        auto strong = weak.lock();
        return strong ? strong->persistentContainer() : nullptr;
    });
    // The catalog map reads the whole catalog: it is built on a worker, never on the main thread at
    // launch. The worker holds the delegate (the map's container provider) while it builds, and lets
    // it go on the main queue; without a delegate it leaves the map to whoever needs it first. Waiting
    // for the warm-up waits for it too.
    base::Queue::global(base::Queue::Priority::Default)
        .async([state = warmUpState_, weak = weak_from_this()] {
            if (auto strong = base::lockReleasingOnMain(weak)) AssetMap::shared();
            std::lock_guard lock(state->mutex);
            state->catalogMapDone = true;
            state->condition.notify_all();
        });
    // The photo library's first open (its folder locked, its index opened, created or brought up to
    // date and synced to disk, its staged files settled) is I/O: made here on a worker, so that the
    // home screen's first layout, whose camera roll row asks for the library, finds it open.
    // Waiting for the warm-up waits for it too.
    const bool authorized =
        photos::PhotoLibrary::authorizationStatus() == photos::AuthorizationStatus::Authorized;
    // Recordings an earlier run left unstored go to the library once it is open.
    base::Queue::global(base::Queue::Priority::High).async([state = warmUpState_, authorized,
                                                             store = cameraLaunchResets().storeInterruptedRecordings] {
        if (authorized) {
            photos::PhotoLibrary::shared();
            step("library.opened");
            if (store) base::Queue::main().async(store);
        }
        std::lock_guard lock(state->mutex);
        state->libraryOpened = true;
        state->condition.notify_all();
    });
    step("launch.14");
    return true;
}

void ZOVAppDelegate::prepareGraphicsInBackground() {
    // Nothing GL is made on the main thread: loading the driver would hold the first paint. The
    // window's compositor is made on a worker (frames are painted with the CPU until it is ready) and
    // the application's contexts by the warm-up worker.
    {
        std::lock_guard lock(warmUpState_->mutex);
        if (warmUpState_->started) return;
        warmUpState_->started = true;
    }
    ui::Compositor::prepareInBackground(base::Queue::global(base::Queue::Priority::High),
                                        [weak = weak_from_this()] {
                                            if (auto strong = weak.lock(); strong && strong->window_)
                                                strong->window_->setNeedsRender();
                                        });
    // A render like the screens' background ones: an application quitting meanwhile waits for it.
    gl::renderWork().async(base::Queue::global(base::Queue::Priority::Background), [state = warmUpState_] {
        warmUp(state);
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->condition.notify_all();
    });
}

void ZOVAppDelegate::prepareInterfaceInBackground() {
    // The screens' images decode with the image codecs: Qt's first image read would open its format
    // plugins on the main thread while the launch worker opens them.
    imageio::installUIImagePNGDecoder();
    warmFontsInBackground();
}

bool ZOVAppDelegate::interfaceWarmedUp() const {
    std::lock_guard lock(warmUpState_->mutex);
    return warmUpState_->launchWorkersStarted && warmUpState_->launchWorkersLeft == 0;
}

bool ZOVAppDelegate::graphicsWarmedUp() const {
    std::lock_guard lock(warmUpState_->mutex);
    return warmUpState_->done;
}

std::shared_ptr<gl::Context> ZOVAppDelegate::eaglContext() const {
    if (auto context = warmUpState_->handedOut()) return *context;
    // Asked before the warm-up worker has handed its context out: one is made here, in the window
    // compositor's share group, rather than waiting for the worker (which may be preparing its context).
    bool madeHere = false;
    return warmUpState_->handOut(gl::Context::create(ui::Compositor::applicationShareGroup()), madeHere);
}

void ZOVAppDelegate::warmUp(const std::shared_ptr<WarmUpState>& state) {
    // Runs on a background worker; touches no state of the delegate but the shared warm-up state. The
    // worker lets its contexts go at the end: a pool thread must not keep one.
    step("warmup.start");
    // In the window compositor's share group, so that GL views show their textures directly.
    std::shared_ptr<gl::Context> context =
        state->handedOut() ? nullptr : gl::Context::create(ui::Compositor::applicationShareGroup());
    // Prepared for the editor's first draw while no one else has it: the driver makes that draw's code
    // for this context here, not on the main thread when the first photo is opened.
    if (context && context->makeCurrent()) {
        if (ZOVGLKFilteredImageView::prepareContextForFirstDraw(context)) step("warmup.applicationContext");
        gl::Context::clearCurrent();
    }
    bool handedOutHere = false;
    std::shared_ptr<gl::Context> application = state->handOut(context, handedOutHere);
    if (!application) return;
    // The kernels and shaders are compiled for the group in a context of the worker's own.
    if (handedOutHere || !context) context = gl::Context::create(application->shareGroup());
    if (!context || !context->makeCurrent()) return;
    step("warmup.current");
    // Each step compiles only while the application is not quitting.
    const auto keepGoing = [&state] { return !state->stopping.load(); };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"warmup.ZOVDenoiseFilter", [] { ZOVDenoiseFilter first; }},
        {"warmup.ZOVDenoiseFilter", [] { ZOVDenoiseFilter second; }},
        {"warmup.ZOVFusionFilter", [] { ZOVFusionFilter filter; }},
        {"warmup.ZOVLightingFilter",
         [] {
             ZOVLightingFilter::kernel();
             ZOVLightingFilter filter;
         }},
        {"warmup.ZOVLightingMixFilter", [] { ZOVLightingMixFilter filter; }},
        {"warmup.ZOVPresenceFilter", [] { ZOVPresenceFilter filter; }},
        // The image kernels' shaders and the engine's programs, compiled here once for the share
        // group: each context's first render then only links.
        {"warmup.loadAllShadersInContext",
         [&] {
             if (auto renderer = imaging::Context::create({}, context)) renderer->prepareKernels();
             if (keepGoing()) GLProgramManager::loadAllShadersInContext(context.get(), keepGoing);
         }},
    };
    for (const auto& [name, work] : steps) {
        if (!keepGoing()) {
            step("warmup.stopped");
            break;
        }
        work();
        step(name);
    }
    gl::Context::clearCurrent();
}

bool ZOVAppDelegate::waitForWarmUp(double timeoutSeconds) {
    std::unique_lock lock(warmUpState_->mutex);
    return warmUpState_->condition.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] {
        return warmUpState_->done && warmUpState_->catalogMapDone && warmUpState_->libraryOpened &&
               warmUpState_->launchWorkersLeft == 0;
    });
}

namespace {

// Qt's raster painting splits large fills and image draws over its global thread pool, whose
// threads are made on first use by the painting thread: started here, the first frame's paint on
// the main thread finds them made. Each task waits (briefly) for the others, so that each takes a
// thread of its own.
void startPaintingThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    struct Gate {
        std::mutex mutex;
        std::condition_variable condition;
        int started = 0;
    };
    auto gate = std::make_shared<Gate>();
    const int count = std::max(1, pool->maxThreadCount());
    for (int i = 0; i < count; ++i)
        pool->start([gate, count] {
            std::unique_lock lock(gate->mutex);
            ++gate->started;
            gate->condition.notify_all();
            gate->condition.wait_for(lock, std::chrono::milliseconds(50),
                                     [&] { return gate->started >= count; });
        });
}

// The first image read loads Qt's image format plugins (a dozen libraries opened and relocated):
// done here with a small PNG read as the bundle's images are, the main thread's first read finds
// them loaded.
void loadImageFormatPlugins() {
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::transparent);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "png");
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    (void)reader.read();
}

// The registered work of the screens' first openings. It holds no lock the main thread takes: a screen
// opened meanwhile does what it needs itself and never waits for this.
void warmUpScreens() {
    std::function<void()> work;
    {
        std::lock_guard lock(screensWarmUpLock());
        work = screensWarmUp();
    }
    if (work) work();
}

}  // namespace

void ZOVAppDelegate::warmFontsInBackground() {
    // The first text layout reads the font configuration and builds Qt's font database, which the
    // home screen's first layout would otherwise wait for on the main thread. QFontDatabase is
    // thread-safe: a worker builds it, and matches and opens the faces the screens show, while the
    // main thread makes the screens. Font engines are kept per thread; what is shared (the database,
    // fontconfig's configuration and matches, the faces' files) is ready when the main thread asks.
    // The image format plugins and the locale's number format load on a second worker meanwhile, so
    // that neither holds the fonts back; a third, at background priority, runs the screens' warm-up.
    {
        std::lock_guard lock(warmUpState_->mutex);
        if (warmUpState_->launchWorkersStarted) return;
        warmUpState_->launchWorkersStarted = true;
        warmUpState_->launchWorkersLeft = 3;
    }
    base::Queue::global(base::Queue::Priority::High).async([state = warmUpState_] {
        // First, so that the main thread's first drawings (the screens' icons are drawn as they are
        // made) find the threads made.
        startPaintingThreads();
        step("painting.threads");
        step("fonts.warming");
        QFontDatabase::families();
        const QString family = QString::fromStdString(ui::Font::systemFamily());
        for (QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
            QFont font(family);
            font.setPointSizeF(17);
            font.setWeight(weight);
            font.setHintingPreference(QFont::PreferNoHinting);
            font.setStyleStrategy(QFont::PreferAntialias);
            QFontMetricsF(font).horizontalAdvance(QStringLiteral("Camera Roll 0123456789"));
        }
        step("fonts.warmed");
        state->launchWorkerDone();
    });
    // The home screen's counts are the first numbers formatted.
    base::Queue::global(base::Queue::Priority::High).async([state = warmUpState_] {
        loadImageFormatPlugins();
        step("image.plugins");
        base::prepareNumberFormats();
        step("numbers.prepared");
        state->launchWorkerDone();
    });
    // The screens' first-opening work is not needed before the home screen is up: it yields to it.
    base::Queue::global(base::Queue::Priority::Background).async([state = warmUpState_] {
        warmUpScreens();
        step("screens.warmed");
        state->launchWorkerDone();
    });
}

bool ZOVAppDelegate::rebuildCatalogIfRequested() {
    auto& defaults = base::UserDefaults::standard();
    if (!defaults.boolForKey(kWipeCatalogKey, false)) return true;
    defaults.setValue(kSyncInProgressKey, true);
    defaults.synchronize();
    // The old catalog is kept beside the new one, never deleted.
    std::string folder = base::Paths::catalogFolder();
    std::error_code error;
    bool ok = true;
    if (std::filesystem::exists(folder, error)) {
        std::string kept =
            folder + "-" + std::to_string(static_cast<long long>(base::Date::now().unixTime())) + ".old";
        base::File::WriteOptions exclusive;
        exclusive.exclusive = true;
        auto moved = base::File::move(folder, kept, exclusive);
        ok = moved.ok();
        base::log(ok ? "Catalog rebuilt; the previous catalog is kept at " + kept
                     : "Catalog rebuild failed: " + moved.error().localizedDescription);
    }
    if (ok) defaults.setValue(kWipeCatalogKey, false);
    defaults.setValue(kSyncInProgressKey, false);
    defaults.synchronize();
    return ok;
}

void ZOVAppDelegate::crashReporterDidDetectReportForLastExecution(std::function<void(bool)> completion) {
    lastSessionDidCrash_ = true;
    if (completion) completion(true);
}

void ZOVAppDelegate::applicationWillResignActive() {
    base::crashLog("applicationWillResignActive");
    GAManager::appExit();
}

void ZOVAppDelegate::applicationDidEnterBackground() {
    base::crashLog("applicationDidEnterBackground");
}

void ZOVAppDelegate::applicationWillEnterForeground() {
    base::crashLog("applicationWillEnterForeground");
    GAManager::appEnter();
}

void ZOVAppDelegate::applicationDidBecomeActive() {
    base::crashLog("applicationDidBecomeActive");
}

void ZOVAppDelegate::applicationWillTerminate() {
    base::crashLog("applicationWillTerminate");
    warmUpState_->stopping = true;
    GAManager::appTerminate();
}

std::shared_ptr<ui::ViewController> ZOVAppDelegate::homeViewController() const {
    if (!navigationController_ || navigationController_->viewControllers().empty()) return nullptr;
    return navigationController_->viewControllers().front();
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVAppDelegate::animationControllerForOperation(
    ui::NavigationController& navigation, ui::NavigationOperation operation,
    const std::shared_ptr<ui::ViewController>& from, const std::shared_ptr<ui::ViewController>& to) {
    auto home = homeViewController();
    auto isViewer = [](const std::shared_ptr<ui::ViewController>& controller) {
        return dynamic_cast<ZOVViewerScreen*>(controller.get()) != nullptr;
    };
    if (isViewer(from)) {
        navigation.toolbar()->setTranslucent(false);
        setBarColour(*navigation.navigationBar(), ui::Color::black());
    }
    if (to && to == home) {
        setBarColour(*navigation.navigationBar(), ZOVUISkin::sharedSkin().homeBarBackgroundColor());
        navigation.setToolbarHidden(true, true);
    }
    if (operation == ui::NavigationOperation::Push && from && from == home)
        setBarColour(*navigation.navigationBar(), ui::Color::black());
    if (isViewer(to)) {
        navigation.toolbar()->setTranslucent(true);
        setBarColour(*navigation.navigationBar(), std::nullopt);
    }
    // The home screen and the grid zoom into the viewer and back; every other transition is the standard one.
    if (operation == ui::NavigationOperation::Push)
        if (auto* zoom = dynamic_cast<ZOVNavigationZoomTransitions*>(from.get()))
            return zoom->zoomAnimatorForPushTo(to);
    if (operation == ui::NavigationOperation::Pop)
        if (auto* zoom = dynamic_cast<ZOVNavigationZoomTransitions*>(to.get()))
            return zoom->zoomAnimatorForPopFrom(from);
    return nullptr;
}
