// The camera's permission screen: its texts, the settings page it opens (through the launcher's seam, no
// process started) as often as asked without answering, the way back only with both permissions, and
// Cancel's NO; each ends the screen once.
#include "app/ui/AppUiTestSupport.h"
#include "app/ui/ZOVPermissionDeniedViewController.h"
#include "camera/ui/ZOVCameraPermissionDeniedViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/DesktopLauncher.h"
#include "support/PrivateDefaults.h"

namespace {

class CameraPermissionScreenTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        AppUiTest::SetUp();
        ui::DesktopLauncher::shared().setRunner([this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            return true;
        });
        ZOVCameraPermissionDeniedViewController::cameraAuthorized = [this] { return cameraAllowed; };
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Denied);
    }
    void TearDown() override {
        ui::DesktopLauncher::shared().setRunner(nullptr);
        base::UserDefaults::standard().removeValue(ZOVPermissionDeniedViewController::kSettingsPageKey);
        AppUiTest::TearDown();
    }
    std::shared_ptr<ZOVCameraPermissionDeniedViewController> present() {
        auto screen = std::make_shared<ZOVCameraPermissionDeniedViewController>();
        screen->completionHandler = [this](bool granted) { answers.push_back(granted); };
        screen->presentFromViewController(root);
        settle();
        return screen;
    }
    void settle() {
        advance(1);
        base::RunLoop::drain();
    }
    void becomeActive() {
        base::NotificationCenter::defaultCenter().post(services::kApplicationDidBecomeActiveNotification);
        settle();
    }
    static bool shown(ZOVCameraPermissionDeniedViewController& screen) {
        return screen.isViewLoaded() && screen.view()->superview() != nullptr;
    }

    bool cameraAllowed = false;
    std::vector<bool> answers;
    std::vector<std::vector<std::string>> launched;
};

TEST_F(CameraPermissionScreenTest, TheTextsNameTheApplicationAndTheCardIsRounded) {
    auto screen = present();
    EXPECT_EQ(screen->titleLabel()->text(), "Pixqua Pro needs the camera");
    const std::string body = screen->bodyLabel()->text();
    EXPECT_EQ(body.find("%"), std::string::npos) << body;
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
    for (int tap = 0; tap < 3; ++tap) {
        tapIn(*screen->continueButton(), screen->continueButton()->bounds().center());
        settle();
    }
    ASSERT_EQ(launched.size(), 3u);
    for (const auto& arguments : launched)
        EXPECT_EQ(arguments.back(), "https://help.example.org/camera-access");
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(shown(*screen));

    // Without a page of the deployment's there is nothing to open.
    base::UserDefaults::standard().removeValue(ZOVPermissionDeniedViewController::kSettingsPageKey);
    screen->continueAction();
    EXPECT_EQ(launched.size(), 3u);
}

TEST_F(CameraPermissionScreenTest, TheScreenLeavesOnReturnOnlyWithTheCameraAndTheLibrary) {
    struct Case {
        const char* name;
        bool camera;
        photos::AuthorizationStatus library;
        bool leaves;
    };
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
        if (!c.leaves) screen->cancelAction();
        settle();
    }
}

TEST_F(CameraPermissionScreenTest, CancelAnswersNoOnceAndTheScreenGoes) {
    auto screen = present();
    tapIn(*screen->cancelButton(), screen->cancelButton()->bounds().center());
    settle();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(shown(*screen));
    // Access granted afterwards changes nothing: the screen has answered.
    cameraAllowed = true;
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    becomeActive();
    EXPECT_EQ(answers, std::vector<bool>{false});
}

}  // namespace
