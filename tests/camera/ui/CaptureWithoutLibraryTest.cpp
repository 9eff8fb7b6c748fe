// The camera with no photo library to store in (its folder is a file): a shot is told of in the
// application's words, and the thumbnail shows nothing that was not stored.
#include <fstream>

#include "CaptureScreenFixture.h"
#include "platform/base/Paths.h"
#include "platform/ui/AlertController.h"
#include "tests/support/WindowGestures.h"

namespace {

class CaptureWithoutLibraryTest : public cameratest::CaptureScreenFixture {};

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

}  // namespace
