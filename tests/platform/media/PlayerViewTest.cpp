// The player view draws the player's picture where its video gravity puts it.
#include <gtest/gtest.h>

#include "TestMovies.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/ui/LivePhotoView.h"
#include "platform/media/ui/PlayerView.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/UiTestSupport.h"
#include "support/TestSupport.h"

namespace {

// A 64x32 movie goes into a 40x40 view, so the 2:1 picture can't fill the square undistorted and
// each gravity gives a different rectangle.
TEST(PlayerViewTest, DrawsThePictureByItsVideoGravity) {
    uitest::ensureApplication();
    base::ScopedFakeClock clock;
    // The factory is shared by the process, so the last line of the test clears it again.
    media::setAudioOutputFactory([] { return std::make_unique<media::NullAudioOutput>(); });
    testsupport::TempDir dir;
    auto path = (dir.path() / "wide.mov").string();
    ASSERT_TRUE(mediatest::writeMovie(path, {.width = 64, .height = 32, .frames = 2}));
    auto player = media::Player::playerWithPlayerItem(media::PlayerItem::itemWithURL(path));
    auto view = std::make_shared<media::PlayerView>(base::Rect{0, 0, 40, 40});
    // Red tells background from picture: the movie is flat grey, with red equal to blue, while
    // bare background has red far above blue.
    view->setBackgroundColor(ui::Color(1, 0, 0, 1));
    EXPECT_FALSE(view->isReadyForDisplay());
    view->setPlayer(player);
    // Readiness arrives through the run loop, so it has to be pumped here; snapshots taken earlier
    // would show no picture.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return view->isReadyForDisplay(); }, 20));

    struct Case {
        media::VideoGravity gravity;
        base::Rect rect;
        bool topRowIsPicture;
    };
    // ResizeAspect scales by the smaller ratio, 40/64, to 40x20 and centres it 10 down;
    // ResizeAspectFill scales by the larger, 40/32, to 80x40 and starts 20 left of the view;
    // Resize stretches to the full 40x40.
    for (const Case& c : {Case{media::VideoGravity::ResizeAspect, {0, 10, 40, 20}, false},
                          Case{media::VideoGravity::ResizeAspectFill, {-20, 0, 80, 40}, true},
                          Case{media::VideoGravity::Resize, {0, 0, 40, 40}, true}}) {
        view->setVideoGravity(c.gravity);
        EXPECT_EQ(view->videoRect(), c.rect);
        QImage pixels = view->snapshotImage(1).qimage().convertToFormat(QImage::Format_RGBA8888);
        // Row 2 lies above the letterboxed picture, which starts at row 10, but inside the other
        // two; row 20 is picture in all three.
        QColor top = pixels.pixelColor(20, 2), middle = pixels.pixelColor(20, 20);
        EXPECT_EQ(middle.red(), middle.blue()) << "grey picture in the middle";
        EXPECT_EQ(top.red() == top.blue(), c.topRowIsPicture) << "top row: " << top.name().toStdString();
    }
    media::setAudioOutputFactory(nullptr);
}

TEST(LivePhotoViewTest, PlaysItsPairedVideoOverTheStillAndComesBackToTheStill) {
    uitest::ensureApplication();
    base::ScopedFakeClock clock;
    media::setAudioOutputFactory([] { return std::make_unique<media::NullAudioOutput>(); });
    testsupport::TempDir dir;
    auto path = (dir.path() / "paired.mov").string();
    ASSERT_TRUE(mediatest::writeMovie(path, {.frames = 3}));
    auto view = std::make_shared<media::LivePhotoView>(base::Rect{0, 0, 64, 48});
    // A red still against a grey video lets one pixel tell which of them is on top.
    view->setStillImage(ui::ImageRenderer({64, 48}).image([](ui::GraphicsContext& context) {
        context.setFillColor(ui::Color(1, 0, 0, 1));
        context.fillRect({0, 0, 64, 48});
    }));
    auto centre = [&] {
        return view->snapshotImage(1).qimage().convertToFormat(QImage::Format_RGBA8888).pixelColor(32, 24);
    };
    view->startPlayback();
    EXPECT_FALSE(view->isPlaying()) << "no paired video, nothing to play";

    view->setPairedVideoPath(path);
    // Counts across both playbacks below, so the failed second one is expected to bring it to 2.
    int ends = 0;
    view->playbackDidEnd = [&] { ++ends; };
    view->startPlayback();
    ASSERT_TRUE(view->isPlaying());
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return view->videoView()->isReadyForDisplay(); }, 20));
    EXPECT_EQ(centre().red(), centre().blue()) << "the grey video covers the red still";
    // Three frames at 10 a second last 0.3 s. The first three steps bring the fake clock to 0.3
    // and wait only briefly; from the fourth, at 0.4 and past the end, the loop waits up to 20 for
    // the end to be reported.
    for (int i = 0; i < 10 && ends == 0; ++i) {
        clock.advance(0.1);
        base::RunLoop::runUntil([&] { return ends > 0; }, i >= 3 ? 20 : 0.05);
    }
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(view->isPlaying());
    EXPECT_EQ(centre().red(), 255) << "the still is back";

    view->setPairedVideoPath((dir.path() / "missing.mov").string());
    view->startPlayback();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return ends == 2; }, 20)) << "a video that fails ends at once";
    EXPECT_FALSE(view->isPlaying());
    media::setAudioOutputFactory(nullptr);
}

}  // namespace
