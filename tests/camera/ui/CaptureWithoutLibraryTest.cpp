// The camera with no photo library to store in (its folder is a file, or the library opens read-only):
// it says why as it opens, by whichever road it came; a shot is told of in the application's words, and the
// thumbnail shows nothing that was not stored; the thumbnail's place and Command-[, which close the camera
// onto its last capture, say why there is nothing to open.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "CaptureScreenFixture.h"
#include "CaptureStillGate.h"
#include "platform/base/Paths.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/PresentationTurn.h"
#include "tests/support/ShownControls.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WindowGestures.h"

namespace {

// The home's library, made and then taken every write permission by its owner: it opens read-only. Its
// permissions come back as it goes, so that the home can be removed.
class ReadOnlyLibrary {
public:
    ReadOnlyLibrary() : folder_(base::Paths::libraryFolder()) {
        EXPECT_TRUE(photos::PhotoLibrary::open(folder_.string()));  // made, then closed
        testsupport::forEachEntry(folder_, [](const std::filesystem::path& path) {
            ::chmod(path.c_str(), testsupport::permissionsOf(path) & ~mode_t(0222));
        });
        before_ = testsupport::folderState(folder_);
    }
    ~ReadOnlyLibrary() {
        testsupport::forEachEntry(folder_, [](const std::filesystem::path& path) {
            ::chmod(path.c_str(), testsupport::permissionsOf(path) | 0200);
        });
    }
    bool unchanged() const { return testsupport::folderState(folder_) == before_; }

private:
    std::filesystem::path folder_;
    std::map<std::string, std::string> before_;
};

class CaptureWithoutLibraryTest : public cameratest::CaptureScreenFixture {
protected:
    // The alert over everything the window shows, once it is on screen; none otherwise.
    std::shared_ptr<ui::AlertController> shownAlert() {
        std::shared_ptr<ui::ViewController> top = window->rootViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(top);
        return alert && alert->view()->window() ? alert : nullptr;
    }
    // Waits for the condition with the fake clock stepping on (presentations animate on it).
    bool waitSettling(const std::function<bool()>& condition) {
        for (int step = 0; step < 600; ++step) {
            if (condition()) return true;
            advance(0.05);
            base::RunLoop::runUntil(condition, 0.05);
        }
        return condition();
    }
    // The library's alert the camera shows as it opens without one, answered OK through the window.
    ::testing::AssertionResult answerOpeningAlertOK() {
        if (!waitSettling([&] { return shownAlert() != nullptr; }))
            return ::testing::AssertionFailure() << "no alert as the camera opened";
        auto alert = shownAlert();
        if (auto tapped = testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->actions()[0]));
            !tapped)
            return tapped;
        if (!waitSettling([&] { return !alert->view()->window(); }))
            return ::testing::AssertionFailure() << "the alert stayed";
        return ::testing::AssertionSuccess();
    }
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
        if (!library) {
            ASSERT_TRUE(answerOpeningAlertOK());
        }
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
        EXPECT_EQ(delegate->closes, 0) << "the camera closed without a word";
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
    ASSERT_TRUE(answerOpeningAlertOK());
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));

    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] {
        alert = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
        return alert && screen->shutterButton()->isEnabled();
    })) << "no word of the photo that was not stored";
    EXPECT_EQ(alert->title(), "The photo library cannot be opened");
    EXPECT_FALSE(alert->message().empty()) << "the alert gives no reason";
    settle(1);  // every thumbnail the shot could bring has come
    EXPECT_TRUE(screen->lastCapturedImageView()->image().isNull())
        << "the thumbnail shows a photo not stored";
    EXPECT_FALSE(screen->closeButton()->imageForState(ui::ControlState::Normal).isNull())
        << "the close mark is gone";
    EXPECT_FALSE(screen->lastCapturedAsset());
}

// Without a library, or with one that opened read-only (its owner took every write permission, as
// `chmod -R a-w` does), the camera says why as it opens, before its first picture, by each road that
// opens it: pushed as home's Camera button does, and presented over home's own alert as a desktop action
// does. The alert (OK, Close Camera) covers the shutter, so no press takes a photo that cannot be
// stored; after OK the camera stays with its shutter usable, and its shot is told of as before (the
// library's words without one, the refusal's with a read-only one); Close Camera closes it, home's alert
// still under it. A read-only library is left as it was: no name, mode, size or byte changes.
TEST_F(CaptureWithoutLibraryTest, OpenedWithNoLibraryOrAReadOnlyOneTheCameraSaysWhyAtOnce) {
    struct Case {
        const char* name;
        bool readOnly;        // a library that opens read-only, rather than none
        bool overHomesAlert;  // presented over an alert, as a desktop action opens it
        bool closeCamera;     // answered "Close Camera" rather than OK
    };
    const Case cases[] = {
        {"no library, pushed, OK", false, false, false},
        {"no library, pushed, Close Camera", false, false, true},
        {"no library, over an alert, OK", false, true, false},
        {"no library, over an alert, Close Camera", false, true, true},
        {"read-only, pushed, OK", true, false, false},
        {"read-only, pushed, Close Camera", true, false, true},
        {"read-only, over an alert, OK", true, true, false},
        {"read-only, over an alert, Close Camera", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            testsupport::ScopedHome caseHome;
            std::optional<ReadOnlyLibrary> readOnlyLibrary;
            if (c.readOnly) {
                readOnlyLibrary.emplace();
                auto opened = photos::PhotoLibrary::openShared();
                ASSERT_TRUE(opened && (*opened)->isReadOnly());
            } else {
                std::ofstream(base::Paths::libraryFolder()) << "not a library";
                ASSERT_FALSE(photos::PhotoLibrary::openShared());
            }
            const std::string title =
                c.readOnly ? "The photo library is read-only" : "The photo library cannot be opened";
            auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
            std::shared_ptr<ui::AlertController> homesAlert;
            screen = std::make_shared<ZOVCaptureViewController>();
            screen->setDelegate(delegate);
            if (c.overHomesAlert) {
                navigation = nullptr;
                auto home = std::make_shared<ui::ViewController>();
                window->setRootViewController(home);
                window->layoutIfNeeded();
                homesAlert =
                    ui::AlertController::create(title, "No such folder.", ui::AlertControllerStyle::Alert);
                homesAlert->addAction(ui::AlertAction::create("OK", ui::AlertActionStyle::Cancel));
                home->presentViewController(homesAlert, false);
                homesAlert->presentViewController(screen, true);
            } else {
                navigation = pushOnNavigation(screen);
            }
            // Said before any picture comes.
            ASSERT_TRUE(waitSettling([&] { return shownAlert() && shownAlert() != homesAlert; }))
                << "the camera opened without a word";
            auto alert = shownAlert();
            EXPECT_EQ(screen->preview() ? screen->preview()->framesDrawn() : std::uint64_t{0},
                      std::uint64_t{0});
            EXPECT_EQ(alert->title(), title);
            EXPECT_NE(alert->message().find(c.readOnly ? "folder cannot be written" : "library folder"),
                      std::string::npos)
                << alert->message();
            if (c.readOnly) {
                EXPECT_NE(alert->message().find("cannot be stored"), std::string::npos) << alert->message();
            }
            ASSERT_EQ(alert->actions().size(), 2u);
            EXPECT_EQ(alert->actions()[0]->title(), "OK");
            EXPECT_EQ(alert->actions()[1]->title(), "Close Camera");
            // The pictures come; the shutter is under the alert.
            ASSERT_TRUE(showFrames(2));
            ASSERT_TRUE(screen->settingsModel().didApplyDefaultSettings());
            ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
            EXPECT_FALSE(testsupport::tapWhereDrawn(*window, screen->shutterButton()))
                << "the shutter can be pressed under the alert";
            EXPECT_EQ(shownAlert(), alert) << "a second alert";
            ASSERT_TRUE(
                testsupport::tapWhereDrawn(*window, alert->buttonForAction(alert->actions()[c.closeCamera])));
            if (c.closeCamera) {
                EXPECT_TRUE(waitSettling([&] { return delegate->closes == 1; }))
                    << "Close Camera did not close it";
                EXPECT_FALSE(screen->lastCapturedAsset());
            } else {
                ASSERT_TRUE(waitSettling([&] { return !alert->view()->window(); }));
                settle(0.5);
                EXPECT_EQ(delegate->closes, 0) << "OK closed the camera";
                EXPECT_FALSE(shownAlert()) << "the alert came again";
                EXPECT_TRUE(screen->view()->window());
                EXPECT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()))
                    << "the shutter is not usable after OK";
                // The shot is told of once more: without a library in the same words, with a read-only
                // one as its refusal.
                ASSERT_TRUE(waitSettling([&] { return shownAlert() != nullptr; }));
                auto told = shownAlert();
                EXPECT_EQ(told->title(), c.readOnly ? "Error" : title);
                if (c.readOnly) {
                    EXPECT_NE(told->message().find("read-only"), std::string::npos) << told->message();
                }
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, told->buttonForAction(told->actions()[0])));
                ASSERT_TRUE(waitSettling([&] { return !shownAlert(); }));
                EXPECT_FALSE(screen->lastCapturedAsset());
            }
            if (c.overHomesAlert) {
                // The camera goes as the application delegate dismisses it: home's alert is there again.
                homesAlert->dismissViewController(false);
                ASSERT_TRUE(waitSettling([&] { return shownAlert() == homesAlert; }));
            }
            if (c.readOnly) {
                EXPECT_TRUE(readOnlyLibrary->unchanged()) << "the read-only library changed";
            }
        }
        // Closed with the fixture's own library.
        if (c.overHomesAlert) {
            window->rootViewController()->dismissViewController(false);
            base::RunLoop::drain();
            std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
            screen.reset();
            EXPECT_TRUE(waitFor([&] { return manager.expired(); })) << "the capture manager was kept";
        } else {
            closeScreen();
        }
    }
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

// A shot refused (the library opened read-only) while something is shown over the camera, on its way in
// or out, waits for it to go and is said once, after it; over a panel of the camera's own view it is said
// at once. Return or Escape answers it.
TEST_F(CaptureWithoutLibraryTest, AShotsRefusalWaitsForWhatIsShownOverTheCameraAndIsSaidOnce) {
    enum class Over { AdjustmentsPanel, Alert, AlertComingIn, Settings, SettingsGoing };
    struct Case {
        const char* name;
        Over over;
        const char* answer;  // the key that answers the refusal
    };
    const Case cases[] = {
        {"the adjustments panel open", Over::AdjustmentsPanel, ui::KeyInput::Return},
        {"an alert shown", Over::Alert, ui::KeyInput::Escape},
        {"an alert coming in", Over::AlertComingIn, ui::KeyInput::Return},
        {"the settings shown", Over::Settings, ui::KeyInput::Escape},
        {"the settings going", Over::SettingsGoing, ui::KeyInput::Return},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            testsupport::ScopedHome caseHome;
            ReadOnlyLibrary library;
            auto opened = photos::PhotoLibrary::openShared();
            ASSERT_TRUE(opened && (*opened)->isReadOnly());
            // The still waits at the gate once the shutter is pressed, until what is shown is up.
            auto gate = std::make_shared<cameratest::CaptureStillGate>();
            auto options = cameratest::captureTestCamera(capture::Position::Back);
            options.beforeStill = [gate] { gate->pass(); };
            back = std::make_shared<capture::SyntheticCameraDriver>(options);
            installCameras();
            openScreen();
            ASSERT_TRUE(showFrames(2));
            ASSERT_TRUE(answerOpeningAlertOK());
            settle(0.5);
            ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
            ASSERT_TRUE(waitFor([&] { return gate->entered(); }));

            std::shared_ptr<ui::ViewController> over;
            std::shared_ptr<ui::AlertController> otherWord;
            switch (c.over) {
                case Over::AdjustmentsPanel:
                    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->showAdjustmentsButton()));
                    settle(0.5);
                    ASSERT_TRUE(screen->adjustmentsPanel()->adjustmentsPanelVisible());
                    break;
                case Over::Alert:
                case Over::AlertComingIn:
                    otherWord =
                        ui::AlertController::create("Another word", "", ui::AlertControllerStyle::Alert);
                    otherWord->addAction(ui::AlertAction::create("OK", ui::AlertActionStyle::Cancel));
                    navigation->presentViewController(otherWord, true);
                    if (c.over == Over::Alert) {
                        ASSERT_TRUE(waitSettling(
                            [&] { return shownAlert() == otherWord && !otherWord->isBeingPresented(); }));
                    }
                    over = otherWord;
                    break;
                case Over::Settings:
                case Over::SettingsGoing:
                    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->optionsButton()));
                    ASSERT_TRUE(waitSettling([&] {
                        return navigation->presentedViewController() &&
                               !navigation->presentedViewController()->isBeingPresented();
                    }));
                    over = navigation->presentedViewController();
                    if (c.over == Over::SettingsGoing) {
                        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
                        ASSERT_TRUE(over->isBeingDismissed()) << "the settings did not start to go";
                    }
                    break;
            }
            gate->open();
            // The refusal has come once it is shown or waits for its turn (the fake clock stands meanwhile:
            // what comes in or goes is still on its way).
            auto refusal = [&]() -> std::shared_ptr<ui::AlertController> {
                for (const auto& waiting : ui::waitingTheirTurnFrom(*screen))
                    if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(waiting)) return alert;
                auto shown = shownAlert();
                return shown && shown != otherWord ? shown : nullptr;
            };
            ASSERT_TRUE(waitFor([&] { return refusal() != nullptr; })) << "the shot was not refused";
            auto said = refusal();
            if (over) {
                EXPECT_TRUE(ui::waitsItsTurn(*said)) << "said over what was shown";
                EXPECT_FALSE(said->presentingViewController());
                // What was shown goes as the user ends it.
                if (otherWord) {
                    ASSERT_TRUE(waitSettling([&] { return !otherWord->isBeingPresented(); }));
                    ASSERT_TRUE(testsupport::tapWhereDrawn(
                        *window, otherWord->buttonForAction(otherWord->actions()[0])));
                } else if (c.over == Over::Settings) {
                    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
                }
                ASSERT_TRUE(waitSettling([&] { return !over->view()->window(); }));
            }
            ASSERT_TRUE(waitSettling([&] { return shownAlert() == said && !said->isBeingPresented(); }))
                << "the refusal was not said";
            EXPECT_EQ(said->title(), "Error");
            EXPECT_NE(said->message().find("read-only"), std::string::npos) << said->message();
            EXPECT_TRUE(window->handleKey(c.answer, 0));
            ASSERT_TRUE(waitSettling([&] { return !said->view()->window(); })) << "the answer did not end it";
            settle(1);
            EXPECT_FALSE(shownAlert()) << "said again";
            EXPECT_TRUE(ui::waitingTheirTurnFrom(*screen).empty());
            EXPECT_TRUE(library.unchanged()) << "the read-only library changed";
        }
        closeScreen();  // with the fixture's own library
    }
}
