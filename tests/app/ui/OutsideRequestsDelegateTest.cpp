// Outside requests reaching the application delegate: URLs and files open the viewer, the editor or the
// camera through the screens registered for them, the desktop's four actions open the camera in their
// function or the editor on the latest photo, a camera already shown is reused, and a second start
// hands each of them over to the running one. Rejected URLs (a path as "assetId", an unknown item,
// a video) open nothing and fail.
#include <QImage>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "AppUiTestSupport.h"
#include "app/ui/DesktopApplication.h"
#include "app/ui/ImportHandover.h"
#include "app/ui/ZOVAppDelegate.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/File.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/SingleInstance.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawerController.h"
#include "platform/ui/NavigationController.h"
#include "support/WindowGestures.h"

namespace fs = std::filesystem;

namespace {

class OutsideRequestsDelegateTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        ZOVAppDelegate::setInitialViewControllerFactory(
            [] { return std::make_shared<ui::ViewController>(); });
        delegate = std::make_shared<ZOVAppDelegate>();
        ZOVAppDelegate::setShared(delegate);
        delegate->setWindow(window);
        delegate->setupRootViewController();
        window->layoutIfNeeded();
        ZOVAppDelegate::setOutsideRequestScreens({
            [this](const std::shared_ptr<ZOVAsset>& asset) {
                calls.push_back("view " + asset->persistentIdentifier().value_or("?"));
                return true;
            },
            [this](const std::shared_ptr<ZOVAsset>& asset, std::function<void(bool)> handler) {
                calls.push_back("edit " + asset->persistentIdentifier().value_or("?"));
                handler(true);
            },
            [this](std::function<void(bool)> handler) {
                calls.push_back("edit latest");
                handler(true);
            },
            [this](std::uint64_t function) {
                calls.push_back("camera " + std::to_string(function));
                camera = std::make_shared<ui::ViewController>();
                return camera;
            },
            [this](const std::shared_ptr<ui::ViewController>& presented, std::uint64_t function) {
                if (presented != camera) return false;
                calls.push_back("switch " + std::to_string(function));
                return true;
            },
        });
        auto library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        photoFile = (home.path() / "holiday photo.jpg").string();
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(photoFile), "JPEG"));
        ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
            photoId = changes.creationRequestForAssetFromImageAtFileURL(photoFile)
                          .placeholderForCreatedAsset()
                          .localIdentifier;
        }));
        // The editor's item for a file is named by its file URL.
        fileIdentity = ZOVAsset::assetWithURL(photoFile)->persistentIdentifier().value_or("");
        textFile = (home.path() / "notes.txt").string();
        ASSERT_TRUE(base::File::write(textFile, base::Data{'h', 'i'}, {}));
    }
    void TearDown() override {
        ZOVAppDelegate::setOutsideRequestScreens({});
        ZOVAppDelegate::setInitialViewControllerFactory(nullptr);
        ZOVAppDelegate::setShared(nullptr);
        apptest::AppUiTest::TearDown();
    }
    // Lets the requests' short delays pass.
    void settle() {
        for (int step = 0; step < 30; ++step) {
            advance(0.05);
            base::RunLoop::drain();
        }
    }
    void dismissCamera() {
        if (auto presenting = camera ? camera->presentingViewController() : nullptr)
            presenting->dismissViewController(false);
        settle();
    }
    std::vector<std::string> takeCalls() {
        settle();
        return std::exchange(calls, {});
    }

    testsupport::ScopedHome home;
    std::shared_ptr<ZOVAppDelegate> delegate;
    std::vector<std::string> calls;
    std::shared_ptr<ui::ViewController> camera;
    std::string photoFile, photoId, textFile, fileIdentity;
};

TEST_F(OutsideRequestsDelegateTest, URLsOpenTheirScreenAndRejectedOnesOpenNothing) {
    struct Case {
        std::string url;
        bool handled;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"pixquapro://open?assetId=" + photoId, true, {"view " + photoId}},
        {"pixquaproopenasset://x?assetId=" + photoId, true, {"view " + photoId}},
        {"pixquaproeditasset://open?assetId=" + photoId, true, {"edit " + photoId}},
        {"pixquapro://edit?assetId=" + photoId + "&assetId=other", true, {"edit " + photoId}},
        {"pixquapro://camera", true, {"camera 0"}},
        {"file://" + photoFile, true, {"edit " + fileIdentity}},
        // Rejected: a path or a file URL as the item, an unknown item, a file that is no image.
        {"pixquapro://open?assetId=" + photoFile, false, {}},
        {"pixquapro://edit?assetId=file://" + photoFile, false, {}},
        {"pixquapro://open?assetId=nothing/L0/001", false, {}},
        {"pixquapro://camera?assetId=" + photoId, false, {}},
        {"file://" + textFile, false, {}},
        {"https://example.com/a.jpg", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(delegate->openURL(c.url), c.handled) << c.url;
        EXPECT_EQ(takeCalls(), c.calls) << c.url;
        dismissCamera();
        camera.reset();
    }
}

TEST_F(OutsideRequestsDelegateTest, ActionsOpenTheCameraInTheirFunctionAndReuseAShownCamera) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"com.vund.pixqua.CapturePhoto", {"camera 0"}},
        {"com.vund.pixqua.CapturePhotoSelfie", {"camera 1"}},
        {"com.vund.pixqua.CaptureVideo", {"camera 5"}},
        {"com.vund.pixqua.EditLatestPhoto", {"edit latest"}},
    };
    for (const auto& [type, expected] : cases) {
        std::optional<bool> done;
        delegate->performActionForShortcutItem(type, [&](bool result) { done = result; });
        EXPECT_EQ(takeCalls(), expected) << type;
        EXPECT_EQ(done, std::optional<bool>(true)) << type;
        dismissCamera();
        camera.reset();
    }

    // A camera the home screen shows switches to Video and reports at once; none is made.
    delegate->performActionForShortcutItem("com.vund.pixqua.CapturePhoto", nullptr);
    settle();
    ASSERT_TRUE(camera);
    ASSERT_EQ(delegate->drawerController()->presentedViewController(), camera);
    calls.clear();
    std::optional<bool> done;
    delegate->performActionForShortcutItem("com.vund.pixqua.CaptureVideo",
                                           [&](bool result) { done = result; });
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"switch 5"});
    EXPECT_EQ(done, std::optional<bool>(true));

    // Another type carries out nothing and says so.
    done.reset();
    delegate->performActionForShortcutItem("com.vund.pixqua.Unknown", [&](bool result) { done = result; });
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(done, std::optional<bool>(false));
}

// Home shows an alert (the library's "cannot be opened", coming in or settled) when a desktop action asks
// for the camera: the camera opens over it, and the alert is there again once the camera closes.
TEST_F(OutsideRequestsDelegateTest, AnActionOpensTheCameraOverAnAlertHomeShows) {
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "the alert settled" : "the alert coming in");
        auto home = delegate->drawerController();
        auto alert = ui::AlertController::create("The photo library cannot be opened", "No such folder.",
                                                 ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create("OK", ui::AlertActionStyle::Cancel));
        home->presentViewController(alert, true);
        if (settled) settle();
        std::optional<bool> done;
        delegate->performActionForShortcutItem("com.vund.pixqua.CapturePhoto",
                                               [&](bool result) { done = result; });
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"camera 0"});
        EXPECT_EQ(done, std::optional<bool>(true));
        ASSERT_TRUE(camera);
        EXPECT_TRUE(camera->view()->window()) << "the camera is not shown";
        EXPECT_EQ(window->visibleViewController(), camera);
        dismissCamera();
        EXPECT_EQ(home->presentedViewController(), alert) << "the alert went with the camera";
        home->dismissViewController(false);
        settle();
        camera.reset();
    }
}

// A desktop action asks for the camera while home shows or does something of its own: its alert coming in
// or settled, a press on home that pushes or pops a screen, opens the drawer or pushes home's own camera
// (pressed before the action, or at several moments while the action waits and while what the press
// started runs), or the action's camera shown already. Each ends with exactly one camera on top, the
// action told once that it was carried out.
TEST_F(OutsideRequestsDelegateTest, AnActionOpensExactlyOneCameraWhateverHomeShowsOrDoes) {
    enum class Home {
        Nothing,
        AlertComing,
        AlertSettled,
        Push,
        Pop,
        DrawerOpening,
        HomesCamera,
        ActionsCamera
    };
    struct Case {
        const char* name;
        Home home;
        bool pressed;  // the press is made on home's button (else home does it before the action)
    };
    const Case cases[] = {
        {"the action alone", Home::Nothing, false},
        {"home's alert coming in", Home::AlertComing, false},
        {"home's alert settled", Home::AlertSettled, false},
        {"a press that pushes a screen", Home::Push, true},
        {"a press that pops a screen", Home::Pop, true},
        {"a press that opens the drawer", Home::DrawerOpening, true},
        {"a press on home's Camera", Home::HomesCamera, true},
        {"the action's camera shown over home's alert", Home::ActionsCamera, false},
    };
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        delegate->drawerController()->centerViewController());
    ASSERT_TRUE(navigation);
    auto home = delegate->homeViewController();
    ASSERT_TRUE(home);
    std::set<std::shared_ptr<ui::ViewController>> cameras;
    std::function<void()> homesPress;
    auto addButton = [](const std::shared_ptr<ui::ViewController>& screen, std::function<void()>& press) {
        auto button = ui::Button::create(ui::ButtonType::System);
        button->setTitle("Go");
        button->setFrame({100, 300, 120, 60});
        button->addTarget([&press] { press(); }, ui::ControlEvent::TouchUpInside);
        screen->view()->addSubview(button);
        return button;
    };
    auto homesButton = addButton(home, homesPress);
    auto pushed = std::make_shared<ui::ViewController>();
    std::function<void()> pushedPress = [&] { navigation->popViewController(true); };
    auto pushedButton = addButton(pushed, pushedPress);
    // Whether a press is made before the action, or this many 5 ms steps after it (while the action
    // waits, before its camera covers home).
    const int moments[] = {-1, 0, 1};
    for (const Case& c : cases) {
        for (const int moment : c.pressed ? std::span(moments) : std::span(moments).first(1)) {
            SCOPED_TRACE(std::string(c.name) + (c.pressed ? ", at step " + std::to_string(moment) : ""));
            std::shared_ptr<ui::AlertController> alert;
            if (c.home == Home::AlertComing || c.home == Home::AlertSettled ||
                c.home == Home::ActionsCamera) {
                alert = ui::AlertController::create("The photo library cannot be opened", "No such folder.",
                                                    ui::AlertControllerStyle::Alert);
                alert->addAction(ui::AlertAction::create("OK", ui::AlertActionStyle::Cancel));
                delegate->drawerController()->presentViewController(alert, true);
                if (c.home != Home::AlertComing) settle();
            }
            if (c.home == Home::ActionsCamera) {
                delegate->performActionForShortcutItem("com.vund.pixqua.CapturePhoto", nullptr);
                settle();
                ASSERT_TRUE(camera);
                cameras.insert(camera);
            }
            if (c.home == Home::Pop) {
                navigation->pushViewController(pushed, false);
                settle();
            }
            homesPress = [&, kind = c.home] {
                if (kind == Home::Push) navigation->pushViewController(pushed, true);
                if (kind == Home::DrawerOpening)
                    delegate->drawerController()->openDrawerSide(ui::DrawerSide::Left, true);
                if (kind == Home::HomesCamera) {
                    camera = std::make_shared<ui::ViewController>();
                    cameras.insert(camera);
                    navigation->pushViewController(camera, true);
                }
            };
            auto press = [&] {
                ASSERT_TRUE(
                    testsupport::tapWhereDrawn(*window, c.home == Home::Pop ? pushedButton : homesButton));
            };
            if (c.pressed && moment < 0) press();
            int told = 0;
            bool carriedOut = false;
            delegate->performActionForShortcutItem("com.vund.pixqua.CapturePhoto", [&](bool result) {
                ++told;
                carriedOut = result;
            });
            if (camera) cameras.insert(camera);
            if (c.pressed && moment >= 0) {
                for (int step = 0; step < moment; ++step) {
                    advance(0.005);
                    base::RunLoop::drain();
                }
                press();
            }
            settle();
            if (camera) cameras.insert(camera);
            EXPECT_EQ(told, 1);
            EXPECT_TRUE(carriedOut);
            int shown = 0;
            for (auto made : cameras)
                if (made->isViewLoaded() && made->view()->window()) ++shown;
            EXPECT_EQ(shown, 1) << "cameras shown";
            EXPECT_TRUE(cameras.contains(window->visibleViewController())) << "no camera on top";
            // Back to home alone.
            if (auto top = delegate->drawerController()->presentedViewController())
                delegate->drawerController()->dismissViewController(false);
            settle();
            delegate->drawerController()->closeDrawer(false);
            navigation->popToRootViewController(false);
            settle();
            ASSERT_FALSE(delegate->drawerController()->presentedViewController());
            camera.reset();
            cameras.clear();
            calls.clear();
        }
    }
}

TEST_F(OutsideRequestsDelegateTest, ASecondStartHandsEachRequestToTheRunningOne) {
    testsupport::TempDir sockets;
    const std::string path = (sockets.path() / "instance.socket").string();
    services::SingleInstance running(path);
    auto role =
        running.start({}, [](std::vector<std::string> arguments, services::SingleInstance::Reply reply) {
            DesktopApplication::handleHandedArguments(arguments, std::move(reply), nullptr);
        });
    ASSERT_TRUE(role);
    ASSERT_EQ(*role, services::SingleInstance::Role::Primary);

    // A FIFO named like a photo: opened, it would hold the running instance's main thread until
    // something wrote to it.
    testsupport::WatchedFifo fifo(home.path() / "pipe.jpg");
    // A file whose name reads like an address: the file of that name is opened.
    const fs::path colonFile = home.path() / "img:1.jpg";
    fs::copy_file(photoFile, colonFile);
    const std::string colonIdentity =
        ZOVAsset::assetWithURL(colonFile.string())->persistentIdentifier().value_or("");
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
        std::vector<std::string> calls;
        std::string told = {};  // what the answer says, in part
    };
    const Case cases[] = {
        {{photoFile}, true, {"edit " + fileIdentity}},
        {{"pixquapro://open?assetId=" + photoId}, true, {"view " + photoId}},
        {{"pixquaproeditasset:?assetId=" + photoId}, true, {"edit " + photoId}},
        {{"pipe.jpg"}, false, {}, "pipe.jpg (Cannot read pipe.jpg: not a regular file)"},
        {{"--action", "CapturePhoto"}, true, {"camera 0"}},
        {{"--action", "CapturePhotoSelfie"}, true, {"camera 1"}},
        {{"--action=CaptureVideo"}, true, {"camera 5"}},
        {{"--action", "EditLatestPhoto"}, true, {"edit latest"}},
        {{"pixquapro://open?assetId=" + photoFile}, false, {}},
        {{"pixquapro://open?assetId=unknown"}, false, {}, "the library has no item with that assetId"},
        {{"img:1.jpg"}, true, {"edit " + colonIdentity}},
        // Where no such file is, the refusal says why and how to name a file.
        {{"scan:2.jpg"},
         false,
         {},
         "not an address Pixqua Pro takes; for a file whose name holds a colon, "
         "write ./scan:2.jpg"},
        {{"--action", "FormatDisk"}, false, {}},
    };
    for (const Case& c : cases) {
        services::SingleInstance second(path);
        std::optional<base::Result<services::SingleInstance::Role>> handed;
        std::atomic<bool> finished{false};
        // The second start's own road: its arguments as it hands them over from its working folder.
        std::thread start([&] {
            handed = second.start(ImportHandover::absoluteArguments(c.arguments, home.path().string()), nullptr);
            finished = true;
        });
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return finished.load(); }, 20));
        start.join();
        ASSERT_TRUE(*handed) << handed->error().localizedDescription;
        EXPECT_EQ(**handed, services::SingleInstance::Role::HandedOver);
        EXPECT_EQ(second.answer().accepted, c.accepted)
            << c.arguments.front() << ": " << second.answer().message;
        EXPECT_NE(second.answer().message.find(c.told), std::string::npos) << second.answer().message;
        EXPECT_EQ(takeCalls(), c.calls) << c.arguments.front();
        dismissCamera();
        camera.reset();
    }
    EXPECT_FALSE(fifo.release()) << "the FIFO was opened";

    // Arguments longer than the running instance takes are refused before they are sent, saying why.
    services::SingleInstance second(path);
    auto handed = second.start({"--import", std::string(70 * 1024, 'a')}, nullptr);
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error().code, services::SingleInstance::kErrorTooLong);
    EXPECT_NE(handed.error().localizedDescription.find("too long"), std::string::npos)
        << handed.error().localizedDescription;
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(OutsideRequestsDelegateTest, ClosingTheCameraShowsItsLastCaptureBeneathItAndDismissesIt) {
    auto library = photos::PhotoLibrary::shared();
    for (bool captured : {true, false}) {
        delegate->openURL("pixquapro://camera");
        settle();
        ASSERT_TRUE(camera);
        ASSERT_EQ(delegate->drawerController()->presentedViewController(), camera);
        calls.clear();
        auto last = captured ? library->fetchAssetsWithLocalIdentifiers({photoId}).firstObject() : nullptr;
        delegate->captureViewControllerThumbnailTapped(camera, last);
        auto made = takeCalls();
        EXPECT_EQ(made, captured ? std::vector<std::string>{"view " + photoId} : std::vector<std::string>{});
        EXPECT_FALSE(delegate->drawerController()->presentedViewController()) << captured;
        camera.reset();
    }
}

// The camera opened from a viewer, pushed onto the stack or presented over it, is closed: with a last
// capture the stack goes back to home, which is asked to show the capture (its grid and viewer), so no
// earlier picture's viewer is left beneath; without one the viewer it was opened from is on top again.
TEST_F(OutsideRequestsDelegateTest,
       TheLastCaptureIsShownFromHomeAndWithoutOneTheCameraGoesBackWhereItCameFrom) {
    struct Case {
        const char* name;
        bool presented, captured;
    };
    const Case cases[] = {
        {"pushed, a capture", false, true},
        {"pushed, no capture", false, false},
        {"presented, a capture", true, true},
        {"presented, no capture", true, false},
    };
    auto navigation = delegate->mainNavigationController();
    ASSERT_TRUE(navigation);
    const auto root = navigation->viewControllers().front();
    auto library = photos::PhotoLibrary::shared();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto earlier = std::make_shared<ui::ViewController>();
        auto shown = std::make_shared<ui::ViewController>();
        navigation->setViewControllers({root, earlier}, false);
        settle();
        if (test.presented)
            navigation->presentViewController(shown, false);
        else
            navigation->pushViewController(shown, false);
        settle();
        calls.clear();
        auto last =
            test.captured ? library->fetchAssetsWithLocalIdentifiers({photoId}).firstObject() : nullptr;
        delegate->captureViewControllerThumbnailTapped(shown, last);
        EXPECT_EQ(takeCalls(),
                  test.captured ? std::vector<std::string>{"view " + photoId} : std::vector<std::string>{});
        const std::vector<std::shared_ptr<ui::ViewController>> expected =
            test.captured ? std::vector<std::shared_ptr<ui::ViewController>>{root}
                          : std::vector<std::shared_ptr<ui::ViewController>>{root, earlier};
        EXPECT_EQ(navigation->viewControllers(), expected);
        EXPECT_FALSE(navigation->presentedViewController());
    }
}

TEST(DesktopArguments, ActionsAreNamedAndCheckedOnTheCommandLine) {
    auto options =
        DesktopApplication::parseArguments({"--action", "CaptureVideo", "a.jpg", "pixquapro://camera"});
    EXPECT_TRUE(options.error.empty());
    EXPECT_EQ(options.actions, std::vector<std::string>{"CaptureVideo"});
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.jpg", "pixquapro://camera"}));
    EXPECT_FALSE(DesktopApplication::parseArguments({"--action"}).error.empty());
    EXPECT_FALSE(DesktopApplication::parseArguments({"--action=rm"}).error.empty());
}

}  // namespace
