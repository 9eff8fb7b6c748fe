// The camera with no photo library to store in (its folder is a file): a shot is told of in the
// application's words, and the thumbnail shows nothing that was not stored; the thumbnail's place and
// Command-[, which close the camera onto its last capture, say why there is nothing to open.
#include <fstream>

#include "CaptureScreenFixture.h"
#include "platform/base/Paths.h"
#include "platform/ui/AlertController.h"
#include "tests/support/ShownControls.h"
#include "tests/support/WindowGestures.h"

namespace {

class CaptureWithoutLibraryTest : public cameratest::CaptureScreenFixture {
protected:
    // Opens the camera over no library or an empty one, presses the thumbnail's place (a tap where it
    // is drawn, or Command-[) and checks what follows; the camera is left open.
    void pressThumbnailsPlace(bool library, bool key) {
        apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
        testsupport::ScopedHome caseHome;
        if (!library) std::ofstream(base::Paths::libraryFolder()) << "not a library";
        ASSERT_EQ(bool(photos::PhotoLibrary::openShared()), library);
        openScreen();
        auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
        screen->setDelegate(delegate);
        ASSERT_TRUE(showFrames(2));
        ASSERT_TRUE(screen->settingsModel().didApplyDefaultSettings());
        settle(0.5);  // the controls that fade in with the first picture are in
        ASSERT_FALSE(screen->closeButton()->imageForState(ui::ControlState::Normal).isNull())
            << "no close mark";
        ASSERT_EQ(screen->closeButton()->frame(), screen->lastCapturedImageView()->frame())
            << "the close mark is not where the thumbnail is";
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
        auto press = [&] {
            if (key) return ::testing::AssertionResult(window->handleKey("[", ui::KeyModifier::Command));
            return testsupport::tapWhereDrawn(*window, screen->closeButton());
        };
        auto shownAlert = [&] {
            return std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
        };
        if (library) {
            ASSERT_TRUE(press());
            EXPECT_TRUE(waitFor([&] { return delegate->closes == 1; })) << "the camera did not close";
            EXPECT_FALSE(navigation->presentedViewController()) << "an alert over a sound library";
            return;
        }
        // Says why, then OK: the camera stays. Pressed twice at once: the second press lands while the
        // alert comes up.
        const base::Point place =
            screen->closeButton()->convertPointToView(screen->closeButton()->bounds().center(), nullptr);
        ASSERT_TRUE(press());
        if (key)
            window->handleKey("[", ui::KeyModifier::Command);
        else
            window->tap(place);
        ASSERT_TRUE(waitFor([&] { return shownAlert() && shownAlert()->view()->window(); }));
        auto alert = shownAlert();
        EXPECT_FALSE(alert->presentedViewController()) << "a second alert over the first";
        EXPECT_EQ(alert->title(), "The photo library cannot be opened");
        EXPECT_NE(alert->message().find("library folder"), std::string::npos) << alert->message();
        EXPECT_EQ(navigation->topViewController(), screen);
        ASSERT_EQ(alert->actions().size(), 2u);
        EXPECT_EQ(alert->actions()[1]->title(), "Close Camera");
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->actions()[0])));
        ASSERT_TRUE(waitFor([&] { return !navigation->presentedViewController(); }));
        settle(0.5);
        EXPECT_EQ(navigation->topViewController(), screen);
        EXPECT_EQ(delegate->closes + delegate->plainCloses, 0) << "the camera closed without a word";
        // Asked again, "Close Camera" closes it, opening nothing.
        ASSERT_TRUE(press());
        ASSERT_TRUE(waitFor([&] { return shownAlert() && shownAlert()->view()->window(); }));
        alert = shownAlert();
        ASSERT_EQ(alert->actions().size(), 2u);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->actions()[1])));
        EXPECT_TRUE(waitFor([&] { return delegate->closes == 1; })) << "Close Camera did not close it";
        EXPECT_FALSE(screen->lastCapturedAsset());
    }
};

TEST_F(CaptureWithoutLibraryTest, AShotWithoutALibrarySaysWhyAndShowsNoThumbnail) {
    testsupport::ScopedHome noLibrary;
    std::ofstream(base::Paths::libraryFolder()) << "not a library";
    ASSERT_FALSE(photos::PhotoLibrary::openShared());
    openScreen();
    ASSERT_TRUE(showFrames(2));
    ASSERT_TRUE(screen->settingsModel().didApplyDefaultSettings());
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));

    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] {
        alert = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
        return alert && screen->shutterButton()->isEnabled();
    })) << "no word of the photo that was not stored";
    EXPECT_EQ(alert->title(), "The photo library cannot be opened");
    EXPECT_FALSE(alert->message().empty()) << "the alert gives no reason";
    settle(1);  // every thumbnail the shot could bring has come
    EXPECT_TRUE(screen->lastCapturedImageView()->image().isNull()) << "the thumbnail shows a photo not stored";
    EXPECT_FALSE(screen->closeButton()->imageForState(ui::ControlState::Normal).isNull())
        << "the close mark is gone";
    EXPECT_FALSE(screen->lastCapturedAsset());
}

// Pressed through the window, the thumbnail's place (the close mark until a capture is stored) and
// Command-[ close the camera onto its last capture. With no library each says why nothing opens and the
// camera stays on top, after OK too, until "Close Camera" in that alert; a press made again while the
// alert comes up brings no second one. Over a sound library with nothing in it they close at once.
TEST_F(CaptureWithoutLibraryTest, TheThumbnailsPlaceSaysWhyNothingOpensAndTheCameraStays) {
    struct Case {
        const char* name;
        bool library;
        bool key;  // Command-[ rather than a tap
    };
    const Case cases[] = {
        {"no library, a tap", false, false},
        {"no library, Command-[", false, true},
        {"an empty library, a tap", true, false},
        {"an empty library, Command-[", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pressThumbnailsPlace(c.library, c.key);
        closeScreen();  // with the fixture's own library
    }
}

}  // namespace
