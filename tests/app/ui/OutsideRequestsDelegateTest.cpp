// Outside requests reaching the application delegate: URLs and files open the viewer, the editor or the
// camera through the screens registered for them, the desktop's four actions open the camera in their
// function or the editor on the latest photo, a camera already shown is reused, and a second start
// hands each of them over to the running one. Rejected URLs (a path as "assetId", an unknown item,
// a video) open nothing and fail.
#include <QImage>

#include <atomic>
#include <filesystem>
#include <optional>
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
