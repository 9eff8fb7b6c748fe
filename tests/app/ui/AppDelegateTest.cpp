// The application delegate: the launch sequence and the warm-up in their order, the camera resets
// of a launch, the lifecycle's log lines and analytics calls, the crash of the previous run, the
// root frame's drawer, the permission screen's way back, and the theme a launch gives the settings
// screens and the application's sliders.
#include <QKeyEvent>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "AppUiTestSupport.h"
#include "app/core/StoreReviewPromptController.h"
#include "app/ui/ImageOutputSettingsViewController.h"
#include "app/ui/MySettingsTableViewDelegate.h"
#include "app/ui/ZOVAppDelegate.h"
#include "app/ui/ZOVInfoViewController.h"
#include "app/ui/ZOVPhotosPermissionDeniedViewController.h"
#include "app/ui/ZOVUISkin.h"
#include "app/ui/ZOVViewerScreen.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "common/UIDeviceHardware.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "engine/core/ZOVLightingFilter.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/Context.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/StoreReview.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SettingsViewController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "support/PrivateDefaults.h"
#include "support/StalePaint.h"
#include "support/WindowGestures.h"
#include "tests/platform/media/TestMovies.h"

namespace {

class AppDelegateTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        ZOVAppDelegate::setStepObserver([this](std::string_view name) { recordStep(name); });
        base::UserDefaults::standard().removeValue(ZOVCameraSettings::kLastUsedKey);
        base::UserDefaults::standard().removeValue(ZOVCameraSettings::kResetOnAppRestartKey);
        ZOVAppDelegate::setCameraLaunchResets({&ZOVCameraSettings::resetManualSettings,
                                               &ZOVCameraSettings::resetCameraSettingsOnAppRestart,
                                               &ZOVCameraSettings::resetCameraUserDefaults, {}});
    }
    void TearDown() override {
        ZOVAppDelegate::setCameraLaunchResets({});
        ZOVAppDelegate::setStepObserver(nullptr);
        if (delegate) delegate->waitForWarmUp(60);
        ZOVAppDelegate::setScreensWarmUp(nullptr);
        services::CrashReporter::shared().stop();
        base::UserDefaults::standard().removeValue(ZOVCameraSettings::kLastUsedKey);
        base::UserDefaults::standard().removeValue(ZOVCameraSettings::kResetOnAppRestartKey);
        apptest::AppUiTest::TearDown();
    }
    void launch() {
        delegate = std::make_shared<ZOVAppDelegate>();
        ZOVAppDelegate::setShared(delegate);
        delegate->setWindow(window);
        EXPECT_TRUE(delegate->applicationWillFinishLaunching({}));
        EXPECT_TRUE(delegate->applicationDidFinishLaunching({{"url", "pixquapro://open"}}));
    }
    void recordStep(std::string_view name) {
        std::lock_guard lock(mutex);
        steps.emplace_back(name);
        stepThreads.emplace_back(std::this_thread::get_id());
    }
    // The threads the steps of that name ran on.
    std::vector<std::thread::id> threadsOfStep(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<std::thread::id> found;
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (steps[i] == name) found.push_back(stepThreads[i]);
        return found;
    }
    std::vector<std::string> stepsWithPrefix(const std::string& prefix) {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& name : steps)
            if (name.starts_with(prefix)) found.push_back(name);
        return found;
    }

    testsupport::ScopedHome home;
    std::mutex mutex;
    std::vector<std::string> steps;
    std::vector<std::thread::id> stepThreads;  // each step's thread, beside it
    std::shared_ptr<ZOVAppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsAndTheWarmUpInOrder) {
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    std::vector<std::thread::id> screensWarmUpThreads;  // guarded by mutex
    ZOVAppDelegate::setScreensWarmUp([&] {
        std::lock_guard lock(mutex);
        screensWarmUpThreads.push_back(std::this_thread::get_id());
    });
    launch();
    auto launchSteps = stepsWithPrefix("launch.");
    std::vector<std::string> expected;
    for (int index = 1; index <= 14; ++index) expected.push_back("launch." + std::to_string(index));
    EXPECT_EQ(launchSteps, expected);
    // The graphics are made ready on workers: the launch made no context current on this thread.
    EXPECT_EQ(gl::Context::current(), nullptr);
    ASSERT_TRUE(delegate->waitForWarmUp(60));
    EXPECT_TRUE(delegate->graphicsWarmedUp());
    // What the editor's first opening would otherwise load on the main thread is loaded.
    EXPECT_TRUE(ZOVLightingFilter::kernelLoaded());
    EXPECT_FALSE(ui::Compositor::isBeingPrepared());
    EXPECT_EQ(stepsWithPrefix("warmup."),
              (std::vector<std::string>{"warmup.start", "warmup.applicationContext", "warmup.current",
                                        "warmup.ZOVDenoiseFilter",
                                        "warmup.ZOVDenoiseFilter", "warmup.ZOVFusionFilter",
                                        "warmup.ZOVLightingFilter", "warmup.ZOVLightingMixFilter",
                                        "warmup.ZOVPresenceFilter", "warmup.loadAllShadersInContext"}));
    // Both launch workers are done too: the fonts, and the image plugins, the screens' registered
    // warm-up and the number formats.
    EXPECT_TRUE(delegate->interfaceWarmedUp());
    for (const char* launchWork :
         {"fonts.warmed", "painting.threads", "image.plugins", "screens.warmed", "numbers.prepared"})
        EXPECT_EQ(stepsWithPrefix(launchWork).size(), 1u) << launchWork;
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(screensWarmUpThreads.size(), 1u);
        EXPECT_NE(screensWarmUpThreads[0], std::this_thread::get_id());
    }
    // The photo library was opened once, by a launch worker: the home screen's first layout finds it
    // open and the main thread does no I/O for it.
    const auto libraryOpened = threadsOfStep("library.opened");
    ASSERT_EQ(libraryOpened.size(), 1u);
    EXPECT_NE(libraryOpened[0], std::this_thread::get_id());
    // The application's context was prepared for the editor's first draw by the warm-up worker, before
    // it was handed out: the driver made that draw's code off the main thread.
    ASSERT_TRUE(delegate->eaglContext());
    const auto prepared = ZOVGLKFilteredImageView::firstDrawPreparedOn(*delegate->eaglContext());
    ASSERT_TRUE(prepared.has_value());
    EXPECT_NE(*prepared, std::this_thread::get_id());
    EXPECT_EQ(threadsOfStep("warmup.applicationContext"), (std::vector<std::thread::id>{*prepared}));
    EXPECT_EQ(delegate->eaglContext()->owner(), std::thread::id());
    EXPECT_FALSE(delegate->lastSessionDidCrash());
    EXPECT_EQ(window->rootViewController(), delegate->drawerController());
    EXPECT_EQ(delegate->drawerController()->openSide(), ui::DrawerSide::None);
    // The launch line is in the crash reporter's log, which only the user can read.
    std::ifstream log(services::CrashReporter::shared().logPath());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("application:didFinishLaunchingWithOptions:{ url = pixquapro://open; }"),
              std::string::npos)
        << text;
}

// A screen that asks for the application's context before the warm-up worker has made it gets one at
// once, made on its own thread: it never waits for the worker (held here at its first step until the
// context is in hand). The worker then leaves that context alone (it never makes it current) and
// compiles the kernels in a context of its own.
TEST_F(AppDelegateTest, TheApplicationContextAskedForBeforeTheWarmUpMadeItIsMadeWithoutWaiting) {
    std::mutex gateMutex;
    std::condition_variable gate;
    bool released = false, heldTooLong = false;
    ZOVAppDelegate::setStepObserver([&](std::string_view name) {
        recordStep(name);
        if (name != "warmup.start") return;
        std::unique_lock lock(gateMutex);
        heldTooLong = !gate.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    });
    launch();
    const auto context = delegate->eaglContext();
    {
        std::lock_guard lock(gateMutex);
        released = true;
    }
    gate.notify_all();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(delegate->waitForWarmUp(60));
    EXPECT_FALSE(heldTooLong) << "the main thread waited for the warm-up worker";
    EXPECT_EQ(delegate->eaglContext(), context);
    EXPECT_FALSE(ZOVGLKFilteredImageView::firstDrawPreparedOn(*context).has_value());
    EXPECT_EQ(context->owner(), std::thread::id());
    EXPECT_EQ(stepsWithPrefix("warmup.loadAllShadersInContext").size(), 1u);
    EXPECT_TRUE(stepsWithPrefix("warmup.applicationContext").empty());
}

// The application quits while the warm-up worker compiles (held here once its context is current): the
// worker compiles nothing more and ends, so the exit, which waits for it, is not held by it, and no
// driver is compiling when the process ends.
TEST_F(AppDelegateTest, AQuitDuringTheWarmUpEndsItBeforeItsNextStep) {
    std::mutex gateMutex;
    std::condition_variable gate;
    bool reached = false, released = false;
    ZOVAppDelegate::setStepObserver([&](std::string_view name) {
        recordStep(name);
        if (name != "warmup.current") return;
        std::unique_lock lock(gateMutex);
        reached = true;
        gate.notify_all();
        gate.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    });
    launch();
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(60), [&] { return reached; }));
    }
    delegate->applicationWillTerminate();
    {
        std::lock_guard lock(gateMutex);
        released = true;
    }
    gate.notify_all();
    ASSERT_TRUE(delegate->waitForWarmUp(60));
    EXPECT_EQ(stepsWithPrefix("warmup."),
              (std::vector<std::string>{"warmup.start", "warmup.applicationContext", "warmup.current",
                                        "warmup.stopped"}));
}

// Without access to the photos, a launch leaves the library alone.
TEST_F(AppDelegateTest, ALaunchWithoutPhotoAccessOpensNoLibrary) {
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Denied);
    launch();
    ASSERT_TRUE(delegate->waitForWarmUp(60));
    EXPECT_TRUE(threadsOfStep("library.opened").empty());
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
}

TEST_F(AppDelegateTest, CameraResetsAtLaunchFollowTheSetting) {
    struct Case {
        std::optional<bool> resetOnRestart;
        bool stateRemoved;
    };
    for (const Case& test : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
        auto& defaults = base::UserDefaults::standard();
        defaults.setValue(ZOVCameraSettings::kLastUsedKey,
                          base::Value::dictionary({{"FlashMode", 1}, {"Date", base::Date::now()}}));
        if (test.resetOnRestart)
            defaults.setValue(ZOVCameraSettings::kResetOnAppRestartKey, *test.resetOnRestart);
        else
            defaults.removeValue(ZOVCameraSettings::kResetOnAppRestartKey);
        {
            std::lock_guard lock(mutex);
            steps.clear();
        }
        launch();
        base::Value stored = defaults.value(ZOVCameraSettings::kLastUsedKey);
        EXPECT_EQ(stored.isNull(), test.stateRemoved);
        if (!test.stateRemoved) {
            EXPECT_FALSE(stored.contains("Date"));  // the manual part is reset at every launch
            EXPECT_TRUE(stored.contains("FlashMode"));
        }
        EXPECT_EQ(stepsWithPrefix("launch.12.").size(), test.stateRemoved ? 1u : 0u);
        delegate->waitForWarmUp(60);
        services::CrashReporter::shared().stop();
    }
}

// A recording a kill cut short (its movie still "<name>.MOV.part") is stored by the launch, so that the
// library shows it without the camera being opened.
TEST_F(AppDelegateTest, ARecordingAKillCutShortIsStoredAtLaunch) {
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    auto folder = ZOVVideoRecorder::recordingsFolder();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(mediatest::writeMovie(*folder + "/IMG_9001.MOV.part", {}));
    ZOVAppDelegate::setCameraLaunchResets({&ZOVCameraSettings::resetManualSettings,
                                           &ZOVCameraSettings::resetCameraSettingsOnAppRestart,
                                           &ZOVCameraSettings::resetCameraUserDefaults,
                                           &ZOVVideoRecorder::storeInterruptedRecordings});
    launch();
    ASSERT_TRUE(delegate->waitForWarmUp(60));
    auto videos = [] {
        return photos::PhotoLibrary::shared()->fetchAssetsWithMediaType(photos::MediaType::Video).count();
    };
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return videos() == 1 && std::filesystem::is_empty(*folder); }, 60))
        << "the interrupted recording was not stored";
    EXPECT_EQ(videos(), 1u);
}

TEST_F(AppDelegateTest, LifecycleChangesWriteTheirLinesAndAnalyticsCalls) {
    launch();
    std::vector<std::string> lines;
    base::setCrashLogSink([&](std::string_view line) { lines.emplace_back(line); });
    services::AnalyticsClient::shared().dispatch();  // no endpoint: starts from an empty queue
    services::ApplicationLifecycle lifecycle(delegate);
    using State = services::ApplicationLifecycle::DesktopState;
    lifecycle.windowStateChanged(State::Active);
    lifecycle.windowStateChanged(State::Minimised);
    lifecycle.windowStateChanged(State::Active);
    lifecycle.quit();
    base::setCrashLogSink(nullptr);
    std::vector<std::string> lifecycleLines, events;
    for (const auto& line : lines)
        if (line.starts_with("application")) lifecycleLines.push_back(line);
    EXPECT_EQ(lifecycleLines,
              (std::vector<std::string>{"applicationDidBecomeActive", "applicationWillResignActive",
                                        "applicationDidEnterBackground", "applicationWillEnterForeground",
                                        "applicationDidBecomeActive", "applicationWillResignActive",
                                        "applicationWillTerminate"}));
    // Every analytics event is also a line of the log (the queue itself is dispatched on these changes).
    const std::string prefix = "GAM (event): Use - App - ";
    for (const auto& line : lines)
        if (line.starts_with(prefix) && !line.starts_with(prefix + "Run - "))
            events.push_back(line.substr(prefix.size()));
    EXPECT_EQ(events, (std::vector<std::string>{"Exit", "Enter", "Run", "Exit", "Terminate"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GAM (dispatchGA)"), lines.end());
    // The log line comes before the analytics call.
    auto exitLine = std::find(lines.begin(), lines.end(), "applicationWillResignActive");
    auto exitEvent = std::find(lines.begin(), lines.end(), "GAM (event): Use - App - Exit");
    EXPECT_LT(exitLine, exitEvent);
}

TEST_F(AppDelegateTest, AReportOfThePreviousRunMarksTheLastSessionAsCrashed) {
    auto folder = std::filesystem::path(base::Paths::dataHome()) / "CrashReports";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / services::CrashReporter::kPendingReportName) << "Signal: SIGSEGV (11)\n";
    launch();
    EXPECT_TRUE(delegate->lastSessionDidCrash());
    EXPECT_EQ(services::CrashReporter::shared().reports().size(), 1u);
}

TEST_F(AppDelegateTest, TheDrawerOpensOnlyByCallAndClosesByATapOnTheCentre) {
    launch();
    window->layoutIfNeeded();
    auto drawer = delegate->drawerController();
    // A pan from the left edge does not open it.
    window->drag({2, 300}, {250, 300});
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    drawer->openDrawerSide(ui::DrawerSide::Left, false);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::Left);
    EXPECT_FALSE(drawer->shouldStretchDrawer());
    EXPECT_DOUBLE_EQ(drawer->animationVelocity(), 1200);
    window->tap({drawer->maximumLeftDrawerWidth() + 40, 300});
    advance(1);
    base::RunLoop::drain();
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
}

// Escape closes the innermost thing open over the home screen: What's New (opened from its row in the
// drawer) first, then the drawer; a closed drawer lets Escape by.
TEST_F(AppDelegateTest, EscapeClosesWhatsNewThenTheDrawer) {
    launch();
    window->layoutIfNeeded();
    auto drawer = delegate->drawerController();
    auto info = std::dynamic_pointer_cast<ZOVInfoViewController>(drawer->leftDrawerViewController());
    ASSERT_TRUE(info);
    ASSERT_TRUE(ZOVInfoViewController::whatsNewHTMLPath());
    auto settleFor = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.05) {
            advance(0.05);
            base::RunLoop::drain();
        }
        window->layoutIfNeeded();
    };
    drawer->openDrawerSide(ui::DrawerSide::Left, false);
    settleFor(0.5);
    // What's New is the first row: pressed where it is drawn.
    const base::Rect row = info->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    window->tap(info->tableView()->convertPointToView(row.center(), nullptr));
    settleFor(1);
    auto whatsNew = std::dynamic_pointer_cast<ui::NavigationController>(drawer->presentedViewController());
    ASSERT_TRUE(whatsNew);
    EXPECT_EQ(whatsNew->topViewController()->navigationItem()->title(), "What's New");
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    settleFor(1);
    EXPECT_EQ(drawer->presentedViewController(), nullptr);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::Left);
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    settleFor(1);
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
}

// Every page the drawer opens, closed by its Done or by Escape while frames take their time (a busy
// machine), leaves the drawer and the home screen drawn as a fresh draw draws them: nothing of the page,
// its bar or its fields stays on the window, and what the page covered answers where it is drawn.
TEST_F(AppDelegateTest, EveryPageTheDrawerOpensLeavesNoPaintBehindWhenClosed) {
    launch();
    window->layoutIfNeeded();
    auto drawer = delegate->drawerController();
    auto info = std::dynamic_pointer_cast<ZOVInfoViewController>(drawer->leftDrawerViewController());
    ASSERT_TRUE(info);
    ui::DesktopLauncher::shared().setRunner([](const std::vector<std::string>&) { return false; });
    auto framesFor = [&](double seconds) {
        testsupport::drawFramesWhileBusy(*window, clock, seconds, 0.05, 0.005);
    };
    using apptest::buttonTitled;
    auto row = [&](const std::string& selector) { return apptest::infoDrawerRow(*info, selector); };
    enum class Close { Done, Escape, AlertOK };
    const struct {
        const char* name;
        std::function<std::shared_ptr<ui::View>()> opener;
        Close close;
    } roads[] = {
        {"sign-in, Done", [&] { return buttonTitled(*info->view(), "zovID"); }, Close::Done},
        {"Legal Notices, Done", [&] { return row("legalAction:"); }, Close::Done},
        {"What's New, Done", [&] { return row("whatsNewAction:"); }, Close::Done},
        {"What's New, Escape", [&] { return row("whatsNewAction:"); }, Close::Escape},
        {"Support without a browser, its alert's OK", [&] { return row("supportAction:"); }, Close::AlertOK},
    };
    drawer->openDrawerSide(ui::DrawerSide::Left, false);
    framesFor(0.5);
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, road.opener()));
        framesFor(1.0);
        auto page = drawer->presentedViewController();
        ASSERT_TRUE(page);
        if (road.close == Close::Escape) {
            ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
        } else {
            auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(page);
            const ui::View& holder = navigation ? *navigation->navigationBar() : *page->view();
            ASSERT_TRUE(testsupport::tapWhereDrawn(
                *window, buttonTitled(holder, road.close == Close::Done ? "Done" : "OK")));
        }
        framesFor(1.0);
        ASSERT_EQ(drawer->presentedViewController(), nullptr);
        ASSERT_EQ(drawer->openSide(), ui::DrawerSide::Left);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
        EXPECT_TRUE(testsupport::shownMatchesAFreshDraw(*window));
    }
    ui::DesktopLauncher::shared().setRunner(nullptr);
}

// The open drawer is a layer over the home screen: Return (the home screen's Camera Roll), its
// Ctrl-letters, plain letters and the arrows reach nothing beneath it; Escape closes the drawer, after
// which Return reaches the home screen again. The home screen is a stand-in with the home screen's keys.
TEST_F(AppDelegateTest, AnOpenDrawerKeepsEveryKeyFromTheHomeScreen) {
    auto homeScreen = std::make_shared<ui::ViewController>();
    std::vector<std::string> fired;
    using ui::KeyModifier::Command;
    using ui::KeyModifier::None;
    for (const auto& [input, modifiers] :
         std::vector<std::pair<std::string, unsigned>>{{ui::KeyInput::Return, None},
                                                       {"a", Command},
                                                       {"c", Command},
                                                       {"l", Command},
                                                       {"a", None},
                                                       {ui::KeyInput::UpArrow, None},
                                                       {ui::KeyInput::DownArrow, None},
                                                       {ui::KeyInput::LeftArrow, None},
                                                       {ui::KeyInput::RightArrow, None}})
        homeScreen->addKeyCommand({input, modifiers, input, [&fired, input] { fired.push_back(input); }});
    ZOVAppDelegate::setInitialViewControllerFactory([homeScreen] { return homeScreen; });
    launch();
    ZOVAppDelegate::setInitialViewControllerFactory(nullptr);
    window->layoutIfNeeded();
    auto drawer = delegate->drawerController();
    ASSERT_EQ(delegate->homeViewController(), homeScreen);
    auto settle = [&] {
        for (int step = 0; step < 20; ++step) {
            advance(0.05);
            base::RunLoop::drain();
        }
    };
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const char* text) {
        ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text)));
        settle();
    };
    drawer->openDrawerSide(ui::DrawerSide::Left, false);
    settle();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier, "\r"},   {Qt::Key_Enter, Qt::NoModifier, "\r"},
                {Qt::Key_A, Qt::ControlModifier, "\x01"}, {Qt::Key_C, Qt::ControlModifier, "\x03"},
                {Qt::Key_L, Qt::ControlModifier, "\x0c"}, {Qt::Key_A, Qt::NoModifier, "a"},
                {Qt::Key_Up, Qt::NoModifier, ""},         {Qt::Key_Down, Qt::NoModifier, ""},
                {Qt::Key_Left, Qt::NoModifier, ""},       {Qt::Key_Right, Qt::NoModifier, ""}};
    for (const auto& key : keys) {
        press(key.key, key.modifiers, key.text);
        EXPECT_TRUE(fired.empty()) << "key " << key.key << " reached the home screen";
        EXPECT_EQ(drawer->openSide(), ui::DrawerSide::Left);
        EXPECT_FALSE(drawer->presentedViewController());
    }
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(drawer->openSide(), ui::DrawerSide::None);
    EXPECT_TRUE(fired.empty());
    press(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(fired, std::vector<std::string>{ui::KeyInput::Return});
}

TEST_F(AppDelegateTest, ARequestedCatalogRebuildKeepsTheOldCatalogAndClearsTheFlags) {
    auto& defaults = base::UserDefaults::standard();
    auto catalog = std::filesystem::path(base::Paths::catalogFolder());
    std::filesystem::create_directories(catalog);
    std::ofstream(catalog / "Pixqua.sqlite") << "records";
    defaults.setValue(ZOVAppDelegate::kWipeCatalogKey, true);
    EXPECT_TRUE(ZOVAppDelegate::rebuildCatalogIfRequested());
    EXPECT_FALSE(defaults.boolForKey(ZOVAppDelegate::kWipeCatalogKey, true));
    EXPECT_FALSE(defaults.boolForKey(ZOVAppDelegate::kSyncInProgressKey, true));
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(catalog.parent_path()))
        if (entry.path().filename().string().starts_with("Catalog-") &&
            std::filesystem::exists(entry.path() / "Pixqua.sqlite"))
            kept = true;
    EXPECT_TRUE(kept);
    EXPECT_FALSE(std::filesystem::exists(catalog / "Pixqua.sqlite"));
    defaults.removeValue(ZOVAppDelegate::kWipeCatalogKey);
    defaults.removeValue(ZOVAppDelegate::kSyncInProgressKey);
}

TEST_F(AppDelegateTest, ThePermissionScreenCanBeClosedAndLeavesOnlyWithBothPermissions) {
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Denied);
    auto screen = std::make_shared<ZOVPhotosPermissionDeniedViewController>();
    std::vector<bool> results;
    screen->completionHandler = [&](bool granted) { results.push_back(granted); };
    screen->presentFromViewController(root);
    EXPECT_NE(screen->titleLabel()->text().find("Pixqua Pro"), std::string::npos);
    // Photos granted, camera still refused: the screen stays.
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    ZOVPhotosPermissionDeniedViewController::cameraAuthorized = [] { return false; };
    base::NotificationCenter::defaultCenter().post(services::kApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(results.empty());
    // The close button returns to the screen below.
    tapIn(*screen->closeButton(), {10, 10});
    advance(1);
    base::RunLoop::drain();
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(screen->view()->superview(), nullptr);
    ZOVPhotosPermissionDeniedViewController::cameraAuthorized = [] { return true; };
}

TEST_F(AppDelegateTest, WhatsNewBadgeFollowsTheStoredPageIdentity) {
    auto& defaults = base::UserDefaults::standard();
    defaults.removeValue(ZOVInfoViewController::kWhatsNewViewedKey);
    EXPECT_EQ(ZOVInfoViewController::badgeCount(), 1);
    ZOVInfoViewController::setDidShowWhatsNewForThisVersion();
    EXPECT_EQ(ZOVInfoViewController::badgeCount(), 0);
    defaults.setValue(ZOVInfoViewController::kWhatsNewViewedKey, 12345);
    EXPECT_EQ(ZOVInfoViewController::badgeCount(), 1);
    defaults.removeValue(ZOVInfoViewController::kWhatsNewViewedKey);
    const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ZOVInfoViewController::crc32(text, sizeof text), 0xCBF43926u);
    EXPECT_EQ(ZOVInfoViewController::versionText("2.1", "2.1.0.57"), "Version: 2.1 (57)");
}

}  // namespace

namespace {

class FakeViewerScreen : public ui::ViewController, public ZOVViewerScreen {};

// Launch themes every settings screen made afterwards and the application's sliders, read back from the
// views and their pixels.
TEST_F(AppDelegateTest, LaunchThemesTheSettingsScreensAndTheApplicationsSliders) {
    launch();
    const ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    auto settings = ui::SettingsViewController::named("Camera-Root", base::UserDefaults::standard());
    ASSERT_TRUE(settings);
    auto table = settings->tableView();
    ASSERT_TRUE(std::dynamic_pointer_cast<MySettingsTableViewDelegate>(table->tableDelegate()));
    EXPECT_EQ(table->backgroundColor(), std::optional<ui::Color>(skin.subBarBackgroundColor()));
    EXPECT_EQ(table->separatorColor(), skin.foregroundColorWeak());

    // The output dialog's size slider draws its active track in the selection colour.
    auto dialog = std::make_shared<ImageOutputSettingsViewController>();
    const auto& slider = dialog->sizeSlider();
    EXPECT_EQ(slider->minimumTrackTintColor(), std::optional<ui::Color>(skin.selectionColor()));
    auto host = std::make_shared<ui::ViewController>();
    window->setRootViewController(host);
    window->layoutIfNeeded();
    slider->setFrame({20, 300, 300, 30});
    slider->setValue(slider->maximumValue());
    host->view()->addSubview(slider);
    ui::Image picture = window->render();
    const double scale = picture.scale();
    int selectionPixels = 0;
    for (double x = 40; x < 280; x += 4)
        for (double y = 300; y < 330; y += 0.5)
            if (apptest::colorNear(apptest::pixelAt(picture, int(x * scale), int(y * scale)),
                                   skin.selectionColor(), 0.06))
                ++selectionPixels;
    EXPECT_GT(selectionPixels, 40);
}

}  // namespace

TEST_F(AppDelegateTest, TheBarsTakeTheViewersStyleOnTheWayInAndTheHomeStyleOnTheWayBack) {
    auto homeScreen = std::make_shared<ui::ViewController>();
    ZOVAppDelegate::setInitialViewControllerFactory([homeScreen] { return homeScreen; });
    launch();
    ZOVAppDelegate::setInitialViewControllerFactory(nullptr);
    auto navigation = delegate->mainNavigationController();
    ASSERT_EQ(navigation->topViewController(), homeScreen);
    const auto homeColor = ZOVUISkin::sharedSkin().homeBarBackgroundColor();
    EXPECT_EQ(navigation->navigationBar()->backgroundColor(), homeColor);
    EXPECT_FALSE(navigation->toolbar()->isTranslucent());
    // White items and titles on dark bars (a light bar would hide them).
    EXPECT_EQ(navigation->toolbar()->tintColor(), ui::Color::white());
    EXPECT_EQ(navigation->toolbar()->barStyle(), ui::BarStyle::Black);
    EXPECT_EQ(navigation->navigationBar()->barStyle(), ui::BarStyle::Black);

    // Into the viewer: the bar turns black for the push and is then cleared; the toolbar turns
    // translucent.
    auto viewer = std::make_shared<FakeViewerScreen>();
    navigation->pushViewController(viewer, false);
    base::RunLoop::drain();
    EXPECT_EQ(navigation->navigationBar()->backgroundColor(), std::nullopt);
    EXPECT_TRUE(navigation->toolbar()->isTranslucent());

    // A screen pushed from the viewer: the toolbar is opaque again and the bar black.
    auto next = std::make_shared<ui::ViewController>();
    navigation->pushViewController(next, false);
    base::RunLoop::drain();
    EXPECT_FALSE(navigation->toolbar()->isTranslucent());
    EXPECT_EQ(navigation->navigationBar()->backgroundColor(), ui::Color::black());
    // The colour is the one the bar shows, not one hidden under its fill.
    auto barPixel = [&] {
        auto bar = navigation->navigationBar();
        bar->layoutIfNeeded();
        const ui::Image picture = bar->window()->render();
        const base::Rect frame = bar->convertRectToView(bar->bounds(), nullptr);
        return apptest::pixelAt(picture, int(4 * picture.scale()), int((frame.minY() + 2) * picture.scale()));
    };
    EXPECT_TRUE(apptest::colorNear(barPixel(), ui::Color::black(), 0.02));

    // Back to the viewer and then home: the home bar colour returns and the toolbar hides.
    navigation->popViewController(false);
    base::RunLoop::drain();
    EXPECT_TRUE(navigation->toolbar()->isTranslucent());
    navigation->popViewController(false);
    advance(1);
    base::RunLoop::drain();
    EXPECT_EQ(navigation->navigationBar()->backgroundColor(), homeColor);
    EXPECT_TRUE(apptest::colorNear(barPixel(), homeColor, 0.02));
    EXPECT_FALSE(navigation->toolbar()->isTranslucent());
    EXPECT_TRUE(navigation->isToolbarHidden());
}

TEST_F(AppDelegateTest, TheDeviceModelsScreenFiguresFollowTheScreen) {
    const char* previous = std::getenv("PIXQUA_DEVICE_MODEL");
    std::string saved = previous ? previous : "";
    setenv("PIXQUA_DEVICE_MODEL", "x86_64", 1);  // a simulator: its type depends on the screen width
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Pad, 1);
    launch();
    EXPECT_EQ(UIDeviceHardware::platformType(), unsigned(UIDeviceHardware::UIDeviceSimulatoriPad));
    EXPECT_FALSE(UIDeviceHardware::hasRetinaDisplay());
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    EXPECT_EQ(UIDeviceHardware::platformType(), unsigned(UIDeviceHardware::UIDeviceSimulatoriPhone));
    EXPECT_TRUE(UIDeviceHardware::hasRetinaDisplay());
    if (previous)
        setenv("PIXQUA_DEVICE_MODEL", saved.c_str(), 1);
    else
        unsetenv("PIXQUA_DEVICE_MODEL");
}

TEST_F(AppDelegateTest, AReviewIsAskedInTheApplicationAndOnlyWhenTheDeploymentSetsAPage) {
    std::vector<std::vector<std::string>> launched;
    ui::DesktopLauncher::shared().setRunner([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return true;
    });
    auto& defaults = base::UserDefaults::standard();
    auto& review = StoreReviewPromptController::shared();
    auto tenthEvent = [&] {
        defaults.setValue(StoreReviewPromptController::kEventCountKey, 9);
        defaults.removeValue(StoreReviewPromptController::kLastPromptEventKey);
        review.eventOcurred();
        review.promptIfEventCountExceeded();
        base::RunLoop::drain();
    };
    auto question = [&]() -> std::shared_ptr<ui::AlertController> {
        auto top = window->rootViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return std::dynamic_pointer_cast<ui::AlertController>(top);
    };
    launch();

    // No page set: nothing is asked and nothing is opened.
    defaults.removeValue(services::StoreReview::kProjectPageKey);
    tenthEvent();
    EXPECT_FALSE(question());
    EXPECT_TRUE(launched.empty());

    // A page set: the application asks first; "Not Now" opens nothing.
    defaults.setValue(services::StoreReview::kProjectPageKey, "https://reviews.example.org/pixqua");
    tenthEvent();
    auto alert = question();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(launched.empty());
    ASSERT_EQ(alert->actions().size(), 2u);
    alert->performAction(alert->actions()[0]);
    advance(1);
    base::RunLoop::drain();
    EXPECT_TRUE(launched.empty());

    // Agreeing opens the page, as an argument vector.
    tenthEvent();
    alert = question();
    ASSERT_TRUE(alert);
    alert->performAction(alert->preferredAction());
    advance(1);
    base::RunLoop::drain();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://reviews.example.org/pixqua"}));

    defaults.removeValue(services::StoreReview::kProjectPageKey);
    defaults.removeValue(StoreReviewPromptController::kEventCountKey);
    defaults.removeValue(StoreReviewPromptController::kLastPromptEventKey);
    ui::DesktopLauncher::shared().setRunner(nullptr);
}
