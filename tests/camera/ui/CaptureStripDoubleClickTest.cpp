// The camera's function strip double clicked as a desktop user does, on every function: the first click
// picks the function, and the second presses nothing that the function brought (the big shutter area,
// the self-timer's overlay) and picks nothing again. Afterwards the strip marks the function the screen
// is in, the shutter shows its picture and the session runs in its mode, and no photo was taken.
#include "CaptureScreenFixture.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "support/DoubleClicks.h"

namespace stripdoubleclick {

struct StripCase {
    const char* name;
    std::uint32_t function;
};

class CaptureStripDoubleClickTest : public cameratest::CaptureScreenFixture,
                                    public ::testing::WithParamInterface<StripCase> {
protected:
    // The session runs in the mode of `function` and has taken up every rebuild asked for.
    void awaitSession(std::uint32_t function) {
        const int mode = function == ZOVCameraFunctionVideo ? 1 : 0;
        ASSERT_TRUE(waitFor([&] {
            return screen->captureManager()->cameraMode() == mode && screen->isCaptureSessionRunning();
        }));
        ASSERT_TRUE(sessionControlDone());
    }
};

TEST_P(CaptureStripDoubleClickTest, OnlyTheFirstClickPicksAndTheStripShowsTheFunctionTheScreenIsIn) {
    const StripCase& c = GetParam();
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    // Standard is picked from another function, every other from Standard.
    const std::uint32_t start =
        c.function == ZOVCameraFunctionStandard ? ZOVCameraFunctionSelfTimer : ZOVCameraFunctionStandard;
    if (screen->currentCameraFunction() != start) {
        screen->setCurrentFunction(start);
        awaitSession(start);
        settle(3.5);  // the function's message and the big shutter area's fade have run out
    }
    ASSERT_EQ(screen->currentCameraFunction(), start);
    int changes = 0;
    const int token = screen->functionView()->addCurrentFunctionObserver(
        [&changes](std::uint32_t before, std::uint32_t after) { changes += before != after; });
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    const std::size_t photosBefore = library->fetchAssets().count();

    ASSERT_TRUE(testsupport::doubleClickWhereDrawn(*window, screen->functionView()->buttons().at(c.function),
                                                   [&](double seconds) {
                                                       advance(seconds);
                                                       base::RunLoop::drain();
                                                   }));

    awaitSession(c.function);
    settle(2);
    EXPECT_EQ(changes, 1) << "the second click picked again";
    screen->functionView()->removeCurrentFunctionObserver(token);
    EXPECT_EQ(screen->currentCameraFunction(), c.function);
    for (std::uint32_t function = 0; function < ZOVCameraFunctionView::kFunctionCount; ++function)
        EXPECT_EQ(screen->functionView()->buttons().at(function)->isSelected(), function == c.function)
            << function;
    if (c.function != ZOVCameraFunctionVideo) {
        const auto image = screen->functionView()->imageForFunctionTag(c.function);
        ASSERT_TRUE(image);
        EXPECT_EQ(screen->shutterButton()->imageForState(ui::ControlState::Normal).qimage(), image->qimage())
            << "the shutter shows another function's picture";
    }
    if (auto timer = screen->selfTimerViewController()) {
        EXPECT_FALSE(timer->countdownInProgress()) << "the second click started the countdown";
    }
    EXPECT_EQ(library->fetchAssets().count(), photosBefore) << "the second click took a photo";
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
}

INSTANTIATE_TEST_SUITE_P(FunctionStrip, CaptureStripDoubleClickTest,
                         ::testing::Values(StripCase{"Standard", ZOVCameraFunctionStandard},
                                           StripCase{"Selfie", ZOVCameraFunctionSelfie},
                                           StripCase{"Stabilization", ZOVCameraFunctionStabilization},
                                           StripCase{"BigButton", ZOVCameraFunctionBigButton},
                                           StripCase{"SelfTimer", ZOVCameraFunctionSelfTimer},
                                           StripCase{"Video", ZOVCameraFunctionVideo}),
                         [](const ::testing::TestParamInfo<StripCase>& info) { return info.param.name; });

}  // namespace stripdoubleclick
