// The camera's permission screen: its texts, the settings page it opens (through the launcher's seam, no
// process started) as often as asked without answering, the way back only with both permissions, and
// Cancel's NO; each ends the screen once.
#include "app/ui/AppUiTestSupport.h"
#include "app/ui/ZOVPermissionDeniedViewController.h"
#include "camera/ui/ZOVCameraAccessHelpViewController.h"
#include "camera/ui/ZOVCameraPermissionDeniedViewController.h"
#include "platform/base/File.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/DesktopLauncher.h"
#include "support/PrivateDefaults.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Drives the camera permission screen without a real camera, photo library or process launch:
// SetUp swaps these for state the test controls, and the screen's effects land in two lists,
// launched and answers. A test calls present(), taps a button or changes cameraAllowed and the
// library status, lets the run loop settle, then compares the lists and asks shown() whether the
// screen is still up.
class CameraPermissionScreenTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        AppUiTest::SetUp();
        // Keeps the argument list in place of starting a process and returns true, so the screen
        // is told that the launch worked.
        ui::DesktopLauncher::shared().setRunner([this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            return true;
        });
        // The member is read at each call, not copied here, so a test can grant the camera after
        // present() and the screen's next check sees it.
        ZOVCameraPermissionDeniedViewController::cameraAuthorized = [this] { return cameraAllowed; };
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Denied);
    }
    void TearDown() override {
        // The runner captures this fixture and the settings page lives in shared defaults, so both
        // are cleared; a page left behind would steer the test that relies on having none.
        ui::DesktopLauncher::shared().setRunner(nullptr);
        base::UserDefaults::standard().removeValue(ZOVPermissionDeniedViewController::kSettingsPageKey);
        AppUiTest::TearDown();
    }
    // The handler is set before presenting so that no answer can be lost. It appends instead of
    // overwriting, which lets a second answer show up as a second entry.
    std::shared_ptr<ZOVCameraPermissionDeniedViewController> present() {
        auto screen = std::make_shared<ZOVCameraPermissionDeniedViewController>();
        screen->completionHandler = [this](bool granted) { answers.push_back(granted); };
        screen->presentFromViewController(root);
        settle();
        return screen;
    }
    // The drain comes after the advance so that whatever the advance queued on the run loop has
    // also run before a test looks at the result.
    void settle() {
        advance(1);
        base::RunLoop::drain();
    }
    // Stands for the user coming back to the application, for instance from the settings page;
    // this is the moment at which the screen is expected to look at both permissions again.
    void becomeActive() {
        base::NotificationCenter::defaultCenter().post(services::kApplicationDidBecomeActiveNotification);
        settle();
    }
    // The loaded check comes first, so view() is asked for only when there is a view. A screen
    // counts as shown while that view has a superview.
    static bool shown(ZOVCameraPermissionDeniedViewController& screen) {
        return screen.isViewLoaded() && screen.view()->superview() != nullptr;
    }

    bool cameraAllowed = false;
    // One entry for each call of the completion handler: empty means not answered yet, {false}
    // means answered once with no.
    std::vector<bool> answers;
    std::vector<std::vector<std::string>> launched;
};

TEST_F(CameraPermissionScreenTest, TheTextsNameTheApplicationAndTheCardIsRounded) {
    auto screen = present();
    EXPECT_EQ(screen->titleLabel()->text(), "Pixqua Pro needs the camera");
    const std::string body = screen->bodyLabel()->text();
    // A percent sign left in the text would be a placeholder that was never filled in with the
    // application's name.
    EXPECT_EQ(body.find("%"), std::string::npos) << body;
    // rfind with position 0 can match only at the very start, so a result of 0 means that the body
    // begins with these words.
    EXPECT_EQ(body.rfind("Pixqua Pro takes photos", 0), 0u) << body;
    EXPECT_NE(body.find("Allow Pixqua"), std::string::npos) << body;
    EXPECT_DOUBLE_EQ(screen->contentView()->layer().cornerRadius(), 16);
    EXPECT_EQ(screen->cancelButton()->currentTitle(), "Cancel");
    EXPECT_EQ(screen->continueButton()->currentTitle(), "Open Settings");
    apptest::writeSnapshot(window->render(), "camera-permission");
}

TEST_F(CameraPermissionScreenTest, ContinueOpensTheSettingsPageEachTimeAndAnswersNothing) {
    base::UserDefaults::standard().setValue(ZOVPermissionDeniedViewController::kSettingsPageKey,
                                            std::string("https://help.example.org/camera-access"));
    auto screen = present();
    // Three taps have to give three launches: opening the page neither uses up the button nor ends
    // the screen.
    for (int tap = 0; tap < 3; ++tap) {
        tapIn(*screen->continueButton(), screen->continueButton()->bounds().center());
        settle();
    }
    ASSERT_EQ(launched.size(), 3u);
    // Only the last argument, the address, is compared; the program put in front of it is left
    // open here.
    for (const auto& arguments : launched)
        EXPECT_EQ(arguments.back(), "https://help.example.org/camera-access");
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(shown(*screen));
}

// Without a page of the deployment's, Open Settings opens the desktop's camera privacy settings (GNOME's,
// started without a shell), else a page that says which device node and group let the camera in.
TEST_F(CameraPermissionScreenTest, WithoutASettingsPageOpenSettingsOpensTheDesktopsOrSaysHowToGrantTheCamera) {
    testsupport::TempDir dir;
    const auto bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    // The runner only records, so this file is never run and its content doesn't matter. It just
    // has to exist, with its owner's execute bit set below, where a PATH search can find it.
    ASSERT_TRUE(base::File::write((bin / "gnome-control-center").string(), base::Data{'#', '!'}, {}));
    std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_all);
    const auto devices = dir.path() / "dev";
    std::filesystem::create_directories(devices);
    // video1 is created before video0, so the order expected further down can't come from creation
    // order. videox has no number and media0 is another kind of node, so neither may be listed.
    for (const char* name : {"video1", "video0", "videox", "media0"})
        ASSERT_TRUE(base::File::write((devices / name).string(), base::Data{}, {}));
    std::filesystem::permissions(devices / "video1", std::filesystem::perms::none);
    // The folder is a static shared by all help screens, which is why the end of the test puts
    // /dev back.
    ZOVCameraAccessHelpViewController::deviceFolder = devices.string();

    struct Environment {
        const char* name;
        const char* value;
        std::string old;
        // Tells a variable that was unset from one that was set but empty, so that the former is
        // unset again afterwards and not left as an empty string.
        bool had;
    };
    std::vector<Environment> saved = {{"PATH", nullptr, {}, false}, {"XDG_CURRENT_DESKTOP", nullptr, {}, false}};
    // The value is copied into a string because the pointer from getenv may not survive the setenv
    // calls below.
    for (auto& variable : saved)
        if (const char* value = std::getenv(variable.name)) variable.old = value, variable.had = true;
    struct Case {
        const char* name;
        const char* desktop;
        bool settingsOnPath;
        bool opensDesktopSettings;
    };
    // The first case has GNOME as the second name of a colon-separated list, and a relative folder
    // ahead of the real one on PATH; the launch must still name the absolute path in bin. The
    // other two each lack one condition, the program or the desktop, and so must end at the help
    // page.
    for (const Case& test : {Case{"GNOME", "ubuntu:GNOME", true, true},
                             Case{"GNOME without its settings program", "GNOME", false, false},
                             Case{"another desktop", "KDE", true, false}}) {
        SCOPED_TRACE(test.name);
        ::setenv("XDG_CURRENT_DESKTOP", test.desktop, 1);
        ::setenv("PATH", test.settingsOnPath ? ("relative:" + bin.string()).c_str() : "/nonexistent", 1);
        // The fixture's lists live through the whole loop, so the last case's entries have to go
        // before this one is counted.
        launched.clear();
        answers.clear();
        auto screen = present();
        tapIn(*screen->continueButton(), screen->continueButton()->bounds().center());
        settle();
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(shown(*screen));
        if (test.opensDesktopSettings) {
            ASSERT_EQ(launched.size(), 1u);
            EXPECT_EQ(launched[0], (std::vector<std::string>{(bin / "gnome-control-center").string(), "camera"}));
            EXPECT_FALSE(screen->accessHelp());
        } else {
            EXPECT_TRUE(launched.empty());
            auto help = std::dynamic_pointer_cast<ZOVCameraAccessHelpViewController>(screen->accessHelp());
            ASSERT_TRUE(help) << "Open Settings did nothing";
            EXPECT_TRUE(help->isViewLoaded() && help->view()->superview());
            // The device list is read on a worker.
            ASSERT_TRUE(base::RunLoop::runUntil([&] { return !help->bodyLabel()->text().empty(); },
                                                testsupport::kWaitSeconds));
            const std::string text = help->bodyLabel()->text();
            // Both nodes are looked up by full path, which also shows that the page read the
            // test's folder and not /dev.
            const std::string first = (devices / "video0").string(), second = (devices / "video1").string();
            EXPECT_NE(text.find(first), std::string::npos) << text;
            EXPECT_LT(text.find(first), text.find(second)) << text;
            EXPECT_EQ(text.find("videox"), std::string::npos) << text;
            EXPECT_EQ(text.find("media0"), std::string::npos) << text;
            // A second tap shows the same page, not another.
            screen->continueAction();
            settle();
            EXPECT_EQ(screen->accessHelp(), help);
            tapIn(*help->doneButton(), help->doneButton()->bounds().center());
            settle();
            // Done must detach the help page both as a child controller and as a view, while the
            // permission screen underneath stays up.
            EXPECT_FALSE(help->parentViewController());
            EXPECT_FALSE(help->view()->superview());
            EXPECT_TRUE(shown(*screen));
        }
        // Ends this case's screen, so the next present() doesn't put a second one on top of it.
        screen->cancelAction();
        settle();
    }
    for (const auto& variable : saved)
        if (variable.had)
            ::setenv(variable.name, variable.old.c_str(), 1);
        else
            ::unsetenv(variable.name);
    ZOVCameraAccessHelpViewController::deviceFolder = "/dev";
}

TEST(CameraAccessHelpTest, TheTextNamesEachNodesGroupAndHowToJoinTheClosedOnes) {
    // The last field says whether the user can already open the node. Two closed nodes share the
    // group video, and the one open node has a group of its own.
    const std::vector<capture::VideoDeviceNode> nodes = {
        {"/dev/video0", "video", false}, {"/dev/video1", "video", false}, {"/dev/video2", "plugdev", true}};
    const std::string text = ZOVCameraAccessHelpViewController::helpText(nodes, "alice");
    EXPECT_NE(text.find("/dev/video0, group \"video\""), std::string::npos) << text;
    EXPECT_NE(text.find("/dev/video2, group \"plugdev\" (open to you)"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo usermod -aG video alice"), std::string::npos) << text;
    EXPECT_EQ(text.find("usermod -aG plugdev"), std::string::npos) << text;
    // Searches again from one character past the first hit. video0 and video1 both need the group
    // video, yet the command to join it must appear once.
    EXPECT_EQ(text.find("usermod -aG video alice", text.find("usermod -aG video alice") + 1), std::string::npos)
        << "a group was named twice: " << text;
    EXPECT_NE(ZOVCameraAccessHelpViewController::helpText({}, "alice").find("No camera was found"),
              std::string::npos);
}

TEST_F(CameraPermissionScreenTest, TheScreenLeavesOnReturnOnlyWithTheCameraAndTheLibrary) {
    struct Case {
        const char* name;
        bool camera;
        photos::AuthorizationStatus library;
        bool leaves;
    };
    // Only the last row leaves. An undecided library counts as not granted, just like a denied
    // one.
    const Case cases[] = {
        {"neither", false, photos::AuthorizationStatus::Denied, false},
        {"the camera, not the library", true, photos::AuthorizationStatus::Denied, false},
        {"the library, not the camera", false, photos::AuthorizationStatus::Authorized, false},
        {"the camera, the library undecided", true, photos::AuthorizationStatus::NotDetermined, false},
        {"both", true, photos::AuthorizationStatus::Authorized, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        // Both permissions are refused again before presenting, so each case's grant arrives while
        // the screen is already up, as it would after a visit to the settings.
        cameraAllowed = false;
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Denied);
        auto screen = present();
        cameraAllowed = c.camera;
        photos::PhotoLibrary::setAuthorizationStatus(c.library);
        becomeActive();
        EXPECT_EQ(shown(*screen), !c.leaves);
        EXPECT_EQ(answers, c.leaves ? std::vector<bool>{true} : std::vector<bool>{});
        // A second return answers nothing more.
        becomeActive();
        EXPECT_EQ(answers.size(), c.leaves ? 1u : 0u);
        // A screen that stayed is closed by hand before the next case presents its own.
        if (!c.leaves) screen->cancelAction();
        settle();
    }
}

TEST_F(CameraPermissionScreenTest, CancelAnswersNoOnceAndTheScreenGoes) {
    auto screen = present();
    tapIn(*screen->cancelButton(), screen->cancelButton()->bounds().center());
    settle();
    // Comparing the whole list checks both the value and the count: one answer, and it is no.
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(shown(*screen));
    // Access granted afterwards changes nothing: the screen has answered.
    cameraAllowed = true;
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    becomeActive();
    EXPECT_EQ(answers, std::vector<bool>{false});
}

}  // namespace
