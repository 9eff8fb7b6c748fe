// The camera handed back to the application, as the program wires it: opened from home, the camera
// roll's grid, the viewer, an album's grid or by an outside request, and closed by a press where the
// user makes it (the thumbnail or the close button where drawn, Escape, Ctrl+[). After a capture the
// stack is home, the camera roll's grid and the viewer on that capture, wherever the camera came from;
// without one the camera goes and what it was opened from is back on top. A close pressed while the photo
// is still being taken or stored waits for it and then hands it back.
#include <QColor>
#include <QImage>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "CaptureScreenFixture.h"
#include "CaptureStillGate.h"
#include "app/ui/ZOVAppDelegate.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "camera/ui/ZOVCaptureApplicationDelegate.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Paths.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/DoubleClicks.h"
#include "tests/support/HeldLibraryChanges.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/WindowGestures.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVPhotoViewController.h"

namespace {

enum class Place { Home, CameraRoll, Viewer, Album, OutsideRequest };
enum class Press { CloseControl, Escape, CommandBracket };

const char* placeName(Place place) {
    switch (place) {
        case Place::Home:
            return "opened from home";
        case Place::CameraRoll:
            return "opened from the camera roll's grid";
        case Place::Viewer:
            return "opened from the viewer";
        case Place::Album:
            return "opened from an album's grid";
        case Place::OutsideRequest:
            return "opened by an outside request";
    }
    return "";
}

const char* pressName(Press press) {
    switch (press) {
        case Press::CloseControl:
            return "the thumbnail or close button";
        case Press::Escape:
            return "Escape";
        case Press::CommandBracket:
            return "Ctrl+[";
    }
    return "";
}

class CaptureHandBackTest : public cameratest::CaptureScreenFixture {
protected:
    void SetUp() override {
        cameratest::CaptureScreenFixture::SetUp();
        // The back camera's stills pass a gate, open unless a case shuts it.
        auto options = cameratest::captureTestCamera(capture::Position::Back);
        options.beforeStill = [gate = stillGate] { gate->pass(); };
        back = std::make_shared<capture::SyntheticCameraDriver>(options);
        installCameras();
        cameratest::useCaptureTestCatalog(home.path());
        previousCameraRoute = ZOVBrowserRoutes::shared().camera;
        auto openCamera = []() -> std::shared_ptr<ui::ViewController> {
            return std::make_shared<ZOVCaptureViewController>();
        };
        ZOVBrowserRoutes::shared().camera = openCamera;
        ZOVAssetPageViewController::setCameraFactory(openCamera);
        ZOVCaptureViewController::setApplicationCaptureDelegate(
            std::make_shared<ZOVCaptureApplicationDelegate>());
        // The home screen and the camera as the program registers them for requests.
        ZOVAppDelegate::OutsideRequestScreens screens;
        screens.navigateToAsset = [this](const std::shared_ptr<ZOVAsset>& asset) {
            return homeScreen && homeScreen->navigateToAsset(asset, false);
        };
        screens.makeCamera = [openCamera](std::uint64_t) { return openCamera(); };
        ZOVAppDelegate::setOutsideRequestScreens(screens);

        // One photo in the library, and an album holding it.
        auto library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        const auto file = home.path() / "earlier.png";
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 40));
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
        std::string albumPlaceholder;
        ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
            earlierPhoto = changes.creationRequestForAssetFromImageAtFileURL(file.string())
                               .placeholderForCreatedAsset()
                               .localIdentifier;
            auto& album = changes.creationRequestForAssetCollectionWithTitle("Trip");
            album.addAssets(std::vector<std::string>{earlierPhoto});
            albumPlaceholder = album.placeholderForCreatedAssetCollection().localIdentifier;
        }));
        albumId = albumPlaceholder;

        ZOVAppDelegate::setInitialViewControllerFactory(
            [] { return std::make_shared<ZOVHomeViewController>(); });
        application = std::make_shared<ZOVAppDelegate>();
        ZOVAppDelegate::setShared(application);
        application->setWindow(window);
        application->setupRootViewController();
        window->layoutIfNeeded();
        homeScreen = std::dynamic_pointer_cast<ZOVHomeViewController>(application->homeViewController());
        ASSERT_TRUE(homeScreen);
        navigation = application->mainNavigationController();
        settle(0.7);  // the home screen starts 10 ms after it appears, and fades its table in
    }
    void TearDown() override {
        if (screen) closeScreen();
        settle(1.5);
        ZOVAppDelegate::setOutsideRequestScreens({});
        ZOVAppDelegate::setInitialViewControllerFactory(nullptr);
        ZOVAppDelegate::setShared(nullptr);
        ZOVCaptureViewController::setApplicationCaptureDelegate(nullptr);
        ZOVAssetPageViewController::setCameraFactory(nullptr);
        ZOVBrowserRoutes::shared().camera = previousCameraRoute;
        navigation.reset();
        homeScreen.reset();
        application.reset();
        cameratest::CaptureScreenFixture::TearDown();
    }

    // What the place shows once it is open, before the camera comes.
    std::vector<std::shared_ptr<ui::ViewController>> openPlace(Place place) {
        if (place == Place::CameraRoll || place == Place::Viewer) {
            homeScreen->cameraRollAction();
            settle(0.7);
        }
        if (place == Place::Viewer) {
            auto grid =
                std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController());
            EXPECT_TRUE(grid &&
                        grid->navigateToAsset(ZOVAsset::assetWithPersistentIdentifier(earlierPhoto), false));
            waitFor([&] {
                return std::dynamic_pointer_cast<ZOVAssetPageViewController>(
                           navigation->topViewController()) != nullptr;
            });
            settle(0.7);
        }
        if (place == Place::Album) {
            auto grid = std::make_shared<ZOVThumbnailsViewController>();
            grid->setAssetCollection(ZOVAssetCollection::assetCollectionWithPersistentIdentifier(albumId));
            navigation->pushViewController(grid, true);
            settle(0.7);
        }
        return navigation->viewControllers();
    }
    // Opens the camera from what the place shows; the camera is `screen`, its session running.
    void openCamera(Place place) {
        switch (place) {
            case Place::Home:
                homeScreen->cameraAction();
                break;
            case Place::CameraRoll:
            case Place::Album:
                std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController())
                    ->cameraAction();
                break;
            case Place::Viewer:
                std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController())
                    ->cameraAction();
                break;
            case Place::OutsideRequest:
                ASSERT_TRUE(application->openURL("pixquapro://camera"));
                break;
        }
        settle(1);
        window->layoutIfNeeded();
        screen = std::dynamic_pointer_cast<ZOVCaptureViewController>(window->visibleViewController());
        ASSERT_TRUE(screen) << "no camera opened";
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        settle(1.5);  // the preview fades in
        ASSERT_TRUE(showFrames(1));
    }
    // A photo taken with the shutter, until its thumbnail takes the close button's place.
    void takePhoto() {
        ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
        ASSERT_TRUE(waitForLastCaptureThumbnail())
            << "the photo's thumbnail did not take the close button's place";
    }
    void pressClose(Press press) {
        switch (press) {
            case Press::CloseControl:
                // The close button lies over the thumbnail: its mark until a photo is taken, the photo's
                // thumbnail showing through it afterwards.
                ASSERT_EQ(screen->closeButton()->frame(), screen->lastCapturedImageView()->frame());
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->closeButton()));
                break;
            case Press::Escape:
                ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
                break;
            case Press::CommandBracket:
                ASSERT_TRUE(window->handleKey("[", ui::KeyModifier::Command));
                break;
        }
    }
    // Runs until the camera has gone from the window and the stack has settled.
    void waitForCameraToGo() {
        std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
        std::weak_ptr<ZOVCaptureViewController> camera = screen;
        screen.reset();
        for (int step = 0; step < 600 && (camera.lock() || !manager.expired()); ++step) {
            advance(0.05);
            base::RunLoop::runUntil([&] { return camera.expired() && manager.expired(); }, 0.05);
        }
        EXPECT_TRUE(camera.expired()) << "the camera is still held";
        settle(1.5);
    }
    // The main stack, each screen named: home, a grid by its collection, a viewer by what it shows.
    std::vector<std::string> describeStack(const std::string& photo) const {
        std::vector<std::string> names;
        for (const auto& controller : navigation->viewControllers()) {
            if (controller == homeScreen) {
                names.push_back("home");
            } else if (auto grid = std::dynamic_pointer_cast<ZOVThumbnailsViewController>(controller)) {
                names.push_back(grid->assetCollection() && grid->assetCollection()->isCameraRoll()
                                    ? "the camera roll"
                                    : "another grid");
            } else if (auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(controller)) {
                auto shown = viewer->assetForCurrentItem();
                names.push_back(shown && shown->persistentIdentifier() == photo ? "the viewer on the photo"
                                                                                : "a viewer on another item");
            } else {
                names.push_back("another screen");
            }
        }
        return names;
    }
    // Back to home alone for the next case.
    void backHome() {
        if (application->drawerController()->presentedViewController())
            application->drawerController()->dismissViewController(false);
        navigation->popToRootViewController(false);
        settle(0.7);
    }

    // Steps the clock until the condition holds; false if it never does.
    bool waitSettling(const std::function<bool()>& condition) {
        for (int step = 0; step < 600 && !condition(); ++step) {
            advance(0.05);
            base::RunLoop::runUntil(condition, 0.05);
        }
        return condition();
    }
    std::size_t libraryItems() const {
        return photos::PhotoLibrary::shared()->fetchAssets().objects().size();
    }

    std::shared_ptr<cameratest::CaptureStillGate> stillGate =
        std::make_shared<cameratest::CaptureStillGate>(true);
    std::shared_ptr<ZOVAppDelegate> application;
    std::shared_ptr<ZOVHomeViewController> homeScreen;
    std::shared_ptr<ui::NavigationController> navigation;
    decltype(ZOVBrowserRoutes::camera) previousCameraRoute;
    std::string earlierPhoto, albumId;
};

constexpr Place kPlaces[] = {Place::Home, Place::CameraRoll, Place::Viewer, Place::Album,
                             Place::OutsideRequest};
constexpr Press kPresses[] = {Press::CloseControl, Press::Escape, Press::CommandBracket};

TEST_F(CaptureHandBackTest, AfterAPhotoEveryCloseEndsInTheCameraRollsViewerOnItOverHome) {
    for (const Place place : kPlaces)
        for (const Press press : kPresses) {
            SCOPED_TRACE(std::string(placeName(place)) + ", closed with " + pressName(press));
            openPlace(place);
            ASSERT_NO_FATAL_FAILURE(openCamera(place));
            ASSERT_NO_FATAL_FAILURE(takePhoto());
            const std::string captured = screen->lastCapturedAsset()->localIdentifier();
            ASSERT_NO_FATAL_FAILURE(pressClose(press));
            waitForCameraToGo();

            EXPECT_FALSE(application->drawerController()->presentedViewController())
                << "the camera is still shown";
            EXPECT_EQ(describeStack(captured),
                      (std::vector<std::string>{"home", "the camera roll", "the viewer on the photo"}));
            auto viewer =
                std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
            EXPECT_TRUE(viewer && window->visibleViewController() == viewer)
                << "the viewer is not what shows";
            // Back from the viewer: the camera roll's grid.
            if (viewer) {
                ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
                settle(1);
                EXPECT_EQ(describeStack(captured), (std::vector<std::string>{"home", "the camera roll"}));
            }
            backHome();
        }
}

TEST_F(CaptureHandBackTest, WithoutAPhotoEveryCloseGoesBackToWhereTheCameraWasOpened) {
    for (const Place place : kPlaces)
        for (const Press press : kPresses) {
            SCOPED_TRACE(std::string(placeName(place)) + ", closed with " + pressName(press));
            const auto before = openPlace(place);
            ASSERT_NO_FATAL_FAILURE(openCamera(place));
            ASSERT_NO_FATAL_FAILURE(pressClose(press));
            waitForCameraToGo();
            EXPECT_FALSE(application->drawerController()->presentedViewController())
                << "the camera is still shown";
            EXPECT_EQ(navigation->viewControllers(), before);
            EXPECT_EQ(window->visibleViewController(), before.back());
            backHome();
        }
}

// Held before a new item's files are placed in the library and then released, its save fails: its files
// are gone from the private temporary folder the save moves them from.
void takeAwayTheSavesFiles() {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(base::Paths::privateTemporaryFolder(), error))
        if (entry.path().filename().string().rfind("new-item-", 0) == 0)
            std::filesystem::remove_all(entry.path(), error);
}

// What the camera is doing when the close is pressed.
enum class InFlight { BeingStored, BeingTaken, BracketBeingTaken, StoreFails, CountingDown };

const char* inFlightName(InFlight shot) {
    switch (shot) {
        case InFlight::BeingStored:
            return "the photo held in the library's store";
        case InFlight::BeingTaken:
            return "the photo held in the camera";
        case InFlight::BracketBeingTaken:
            return "an HDR bracket held in the camera";
        case InFlight::StoreFails:
            return "the photo's store held, then failing";
        case InFlight::CountingDown:
            return "the self-timer counting down";
    }
    return "";
}

// Closed (twice) while a shot is under way: the camera stays, its shutter and close button off, until the
// photo is in the library, then the stack is home, the camera roll's grid and the viewer on that photo.
// A store that fails is said first, and the close then goes back where the camera was opened; a countdown
// is no photo yet: the close stops it and goes at once, and nothing is taken.
TEST_F(CaptureHandBackTest, AClosePressedWhileAShotIsUnderWayWaitsForItsPhotoAndOpensIt) {
    struct Case {
        InFlight shot;
        Place place;
    };
    const Case cases[] = {
        {InFlight::BeingStored, Place::Home},  {InFlight::BeingStored, Place::Viewer},
        {InFlight::BeingTaken, Place::Viewer}, {InFlight::BracketBeingTaken, Place::Viewer},
        {InFlight::StoreFails, Place::Viewer}, {InFlight::CountingDown, Place::Viewer},
    };
    for (const Case& c : cases)
        for (const Press press : kPresses) {
            SCOPED_TRACE(std::string(inFlightName(c.shot)) + ", " + placeName(c.place) + ", closed with " +
                         pressName(press));
            // Each case from the camera's defaults: the last camera stored its HDR or its function.
            ZOVCameraSettings::resetCameraUserDefaults();
            const auto before = openPlace(c.place);
            ASSERT_NO_FATAL_FAILURE(openCamera(c.place));
            if (c.shot == InFlight::BracketBeingTaken) screen->setExposureBracketingMode(5);
            if (c.shot == InFlight::CountingDown) {
                screen->setCurrentFunction(ZOVCameraFunctionSelfTimer);
                settle(0.5);
            }
            const std::size_t itemsBefore = libraryItems();
            std::optional<testsupport::HeldLibraryChanges> held;
            if (c.shot == InFlight::BeingStored) held.emplace();
            if (c.shot == InFlight::StoreFails) held.emplace("described", takeAwayTheSavesFiles);
            if (c.shot == InFlight::BeingTaken || c.shot == InFlight::BracketBeingTaken) stillGate->shut();

            ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
            switch (c.shot) {
                case InFlight::BeingStored:
                case InFlight::StoreFails:
                    ASSERT_TRUE(waitSettling([&] { return held->held() > 0; }))
                        << "the photo was never stored";
                    break;
                case InFlight::BeingTaken:
                case InFlight::BracketBeingTaken:
                    ASSERT_TRUE(waitFor([&] { return stillGate->entered(); })) << "no still was asked for";
                    break;
                case InFlight::CountingDown:
                    ASSERT_TRUE(screen->selfTimerViewController() &&
                                screen->selfTimerViewController()->countdownInProgress());
                    break;
            }
            const base::Point closePlace =
                screen->closeButton()->convertPointToView(screen->closeButton()->bounds().center(), nullptr);
            ASSERT_NO_FATAL_FAILURE(pressClose(press));

            if (c.shot == InFlight::CountingDown) {
                waitForCameraToGo();
                EXPECT_EQ(navigation->viewControllers(), before);
                EXPECT_EQ(window->visibleViewController(), before.back());
                settle(4);  // past the countdown's end
                EXPECT_EQ(libraryItems(), itemsBefore) << "the countdown took a photo after the close";
                backHome();
                continue;
            }
            // Pressed again: nothing more.
            if (press == Press::CloseControl)
                window->tap(closePlace);
            else
                ASSERT_NO_FATAL_FAILURE(pressClose(press));
            settle(0.5);
            EXPECT_EQ(window->visibleViewController(), screen)
                << "the camera went before its photo was stored";
            EXPECT_FALSE(screen->shutterButton()->isEnabled()) << "the closing camera's shutter is on";
            EXPECT_FALSE(screen->closeButton()->isEnabled()) << "the closing camera's close button is on";

            if (held) held->release();
            stillGate->open();
            if (c.shot == InFlight::StoreFails) {
                std::shared_ptr<ui::AlertController> alert;
                ASSERT_TRUE(waitSettling([&] {
                    alert = std::dynamic_pointer_cast<ui::AlertController>(window->visibleViewController());
                    return alert && alert->view()->window();
                })) << "no word of the photo that was not stored";
                EXPECT_EQ(alert->title(), "Error");
                ASSERT_EQ(alert->actions().size(), 1u);
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->actions()[0])));
                waitForCameraToGo();
                EXPECT_EQ(navigation->viewControllers(), before);
                EXPECT_EQ(libraryItems(), itemsBefore);
                backHome();
                continue;
            }
            // The hand-back has begun once the camera is on its way out.
            ASSERT_TRUE(waitSettling([&] { return window->visibleViewController() != screen; }))
                << "the camera did not close once its photo was stored";
            ASSERT_TRUE(screen->lastCapturedAsset());
            const std::string captured = screen->lastCapturedAsset()->localIdentifier();
            EXPECT_NE(captured, earlierPhoto);
            waitForCameraToGo();
            EXPECT_EQ(describeStack(captured),
                      (std::vector<std::string>{"home", "the camera roll", "the viewer on the photo"}));
            EXPECT_GT(libraryItems(), itemsBefore);
            held.reset();
            backHome();
        }
}

// A second close made while the closing camera was on the display (a quick hand's 0.1 s after the first),
// read only once the camera had handed back to the viewer on its photo (the main thread held meanwhile):
// it was made for the camera, where a second close does nothing, and the viewer stays.
TEST_F(CaptureHandBackTest, AKeyMadeWhileTheClosingCameraWasShownNeverReachesTheViewerItHandsBackTo) {
    struct Key {
        std::string input;
        unsigned modifiers;
    };
    struct Case {
        const char* name;
        Press first;
        Key second;
    };
    const Case cases[] = {
        {"Escape twice", Press::Escape, {ui::KeyInput::Escape, ui::KeyModifier::None}},
        {"Escape, then Ctrl+[", Press::Escape, {"[", ui::KeyModifier::Command}},
        {"the close button clicked, then Escape", Press::CloseControl, {ui::KeyInput::Escape, ui::KeyModifier::None}},
        {"Escape, then Return", Press::Escape, {ui::KeyInput::Return, ui::KeyModifier::None}},
    };
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    window->setRendersReachDisplay(true);
    const auto keyMadeAt = [&](const Key& key, std::uint64_t madeAt) {
        window->setToolkitInputTime(madeAt);
        const bool taken = window->handleKey(key.input, key.modifiers);
        window->setToolkitInputTime(0);
        return taken;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOVCameraSettings::resetCameraUserDefaults();
        ASSERT_NO_FATAL_FAILURE(openCamera(Place::Home));
        window->render();  // the camera on the display
        testsupport::HeldLibraryChanges held;
        ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
        ASSERT_TRUE(waitSettling([&] { return held.held() > 0; })) << "the photo was never stored";
        window->render();  // the camera, its photo on its way to the library

        const std::uint64_t firstMadeAt = toolkitClock();
        if (c.first == Press::CloseControl)
            testsupport::clickMadeAt(*window, testsupport::middleOf(screen->closeButton()), firstMadeAt);
        else
            ASSERT_TRUE(keyMadeAt({c.first == Press::Escape ? ui::KeyInput::Escape : "[",
                                   c.first == Press::Escape ? ui::KeyModifier::None : ui::KeyModifier::Command},
                                  firstMadeAt));
        ASSERT_TRUE(screen->closesWhenShotIsStored()) << "the first close was not taken";
        const std::uint64_t secondMadeAt = firstMadeAt + 100;

        // The photo stored, the camera hands back; the second key waited all along.
        held.release();
        ASSERT_TRUE(waitSettling([&] { return window->visibleViewController() != screen; }))
            << "the camera did not close once its photo was stored";
        const std::string captured = screen->lastCapturedAsset()->localIdentifier();
        waitForCameraToGo();
        window->render();  // the viewer on the display, after the key was made
        ASSERT_EQ(describeStack(captured),
                  (std::vector<std::string>{"home", "the camera roll", "the viewer on the photo"}));

        keyMadeAt(c.second, secondMadeAt);
        settle(1);
        window->render();
        EXPECT_EQ(describeStack(captured),
                  (std::vector<std::string>{"home", "the camera roll", "the viewer on the photo"}))
            << "the key made for the closing camera acted on the viewer";
        EXPECT_EQ(window->visibleViewController(), navigation->topViewController())
            << "the key made for the closing camera opened something over the viewer";
        // A key made now, with the viewer on the display, is the viewer's.
        ASSERT_TRUE(keyMadeAt({ui::KeyInput::Escape, ui::KeyModifier::None}, toolkitClock()));
        settle(1);
        EXPECT_EQ(describeStack(captured), (std::vector<std::string>{"home", "the camera roll"}));
        backHome();
        window->render();
    }
}

// The library's store held at its staged step and every picture it decodes on a worker held, each until
// let go; a decode asked for on the main thread is counted, never held. Both let go when it goes.
class HeldStoreAndDecodes {
public:
    HeldStoreAndDecodes() : state_(std::make_shared<State>()) {
        photos::PhotoLibrary::setFaultHook([state = state_](const char* step) {
            const std::string_view name(step);
            const bool decode = name == "decoding";
            if (!decode && name != "staged") return;
            std::unique_lock lock(state->mutex);
            if (decode && base::Queue::isMain()) {
                ++state->decodesOnMain;
                return;
            }
            ++(decode ? state->decodesHeld : state->storesHeld);
            state->changed.wait(lock, [&] { return decode ? state->decodesLetGo : state->storesLetGo; });
        });
    }
    ~HeldStoreAndDecodes() {
        letGo(true, true);
        photos::PhotoLibrary::setFaultHook(nullptr);
    }
    HeldStoreAndDecodes(const HeldStoreAndDecodes&) = delete;
    HeldStoreAndDecodes& operator=(const HeldStoreAndDecodes&) = delete;

    void letGo(bool stores, bool decodes) {
        {
            std::lock_guard lock(state_->mutex);
            state_->storesLetGo |= stores;
            state_->decodesLetGo |= decodes;
        }
        state_->changed.notify_all();
    }
    int storesHeld() const {
        std::lock_guard lock(state_->mutex);
        return state_->storesHeld;
    }
    int decodesOnMain() const {
        std::lock_guard lock(state_->mutex);
        return state_->decodesOnMain;
    }

private:
    struct State {
        std::mutex mutex;  // guards the members below
        std::condition_variable changed;
        int storesHeld = 0, decodesHeld = 0, decodesOnMain = 0;
        bool storesLetGo = false, decodesLetGo = false;
    };
    std::shared_ptr<State> state_;
};

// The middle of the photo's area in a frame of the window: the photo (`photo` its upright size) fitted
// and centred.
QImage photoArea(const QImage& frame, QSizeF photo) {
    const double scale = std::min(frame.width() / photo.width(), frame.height() / photo.height());
    const double width = photo.width() * scale, height = photo.height() * scale;
    const QRect middle(int((frame.width() - width) / 2 + width * 0.15),
                       int((frame.height() - height) / 2 + height * 0.15), int(width * 0.7), int(height * 0.7));
    return frame.copy(middle).convertToFormat(QImage::Format_RGBA8888);
}

// The camera closed on its photo while the library stores it and decodes no picture of it (a busy
// machine): from the first frame drawn once the viewer is pushed, the photo's area shows the shot as the
// viewer shows the stored photo once everything has come (turned and coloured as stored; with a live
// effect, the photo with the effect), never an empty area or the screen beneath.
TEST_F(CaptureHandBackTest, TheViewerItHandsBackToShowsThePhotoAsStoredFromItsFirstFrame) {
    struct Case {
        Place place;
        Press press;
        const char* effect;  // none: the camera's own JPEG is stored; one: its pixels are rendered
    };
    const Case cases[] = {{Place::Home, Press::Escape, nullptr}, {Place::Viewer, Press::CloseControl, "Mono"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(placeName(c.place)) + ", closed with " + pressName(c.press) + ", effect " +
                     (c.effect ? c.effect : "none"));
        ZOVCameraSettings::resetCameraUserDefaults();
        openPlace(c.place);
        ASSERT_NO_FATAL_FAILURE(openCamera(c.place));
        if (c.effect) {
            screen->setEffectFilterId(c.effect);
            settle(0.5);
        }
        std::optional<HeldStoreAndDecodes> held(std::in_place);
        ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
        ASSERT_TRUE(waitSettling([&] { return held->storesHeld() > 0; })) << "the photo was never stored";
        ASSERT_NO_FATAL_FAILURE(pressClose(c.press));
        ASSERT_TRUE(screen->closesWhenShotIsStored()) << "the close was not taken";

        // The store goes on; no picture of the photo is decoded meanwhile.
        held->letGo(true, false);
        std::shared_ptr<ZOVAssetPageViewController> viewer;
        const auto pushed = [&] {
            viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(navigation->topViewController());
            return viewer != nullptr;
        };
        ASSERT_TRUE(waitSettling(pushed)) << "no viewer was pushed";
        std::vector<QImage> frames;  // the first drawn with the viewer pushed, then one each 0.05 s
        frames.push_back(window->render().qimage());
        for (int step = 1; step < 12; ++step) {
            advance(0.05);
            base::RunLoop::drain();
            frames.push_back(window->render().qimage());
        }
        ASSERT_TRUE(screen->lastCapturedAsset());
        const std::string captured = screen->lastCapturedAsset()->localIdentifier();
        EXPECT_EQ(held->decodesOnMain(), 0) << "the main thread decoded a picture";

        held.reset();  // the decodes go on: the viewer's screen picture comes
        waitForCameraToGo();
        ASSERT_EQ(describeStack(captured),
                  (std::vector<std::string>{"home", "the camera roll", "the viewer on the photo"}));
        auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitSettling([&] { return page->loadedScreenResolutionImage(); }));
        settle(0.5);  // the word that it was loading goes
        const QSizeF photo(page->image().size().width, page->image().size().height);
        const QImage stored = photoArea(window->render().qimage(), photo);
        for (std::size_t i = 0; i < frames.size(); ++i)
            testsupport::expectShownIsSaved(std::string("hand-back-") + (c.effect ? c.effect : "plain") + "-frame-" +
                                                std::to_string(i),
                                            photoArea(frames[i], photo), stored, 8);
        backHome();
    }
}

}  // namespace
