// The viewer's video page driven headless: play from the thumbnail, the HUD and the request, playback
// to the end and again, looping, scrubbing, failures, and a page that leaves before its video is ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/TestMovies.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/UiTestSupport.h"
#include "support/TestSupport.h"
#include "viewer/ui/ZOVVideoViewController.h"

namespace {

// Upper limit handed to RunLoop::runUntil by waitFor. A condition that comes true sooner ends the
// wait, so only a failing wait costs the full time.
constexpr double kWait = 20.0;

// The viewer's side: hands out the item when the test says so, and records cancels.
class FakeViewer : public ZOVVideoViewDataSource, public ZOVAssetViewerDelegate {
public:
    // The still comes at once, from inside the request.
    std::int32_t requestAspectRatioThumbnailForVideoViewController(
        ZOVAssetViewerProtocol&, std::function<void(const ui::Image&)> completion) override {
        // The completion runs before the request number is returned, so the page gets its image
        // while it does not yet know the number 3.
        completion(ui::ImageRenderer({64, 48}).image([](ui::GraphicsContext& context) {
            context.setFillColor(ui::Color(0.2, 0.5, 0.8, 1));
            context.fillRect({0, 0, 64, 48});
        }));
        return 3;
    }
    // Nothing to undo here: the thumbnail was already delivered inside the request.
    void cancelAspectRatioThumbnailForVideoViewController(ZOVAssetViewerProtocol&, std::int32_t) override {}
    std::int32_t requestPlayerItemForVideoViewController(ZOVAssetViewerProtocol&, PlayerItemHandler result,
                                                         ProgressHandler progress) override {
        // The handlers are only stored; the test calls them when it wants the item or some
        // progress to arrive. A second request would overwrite them, which is why tests check this
        // count.
        ++requests;
        resultHandler = std::move(result);
        progressHandler = std::move(progress);
        // The number that must turn up in `cancels` when the page gives up the request.
        return 7;
    }
    void videoViewControllerCancelRequest(ZOVAssetViewerProtocol&, std::int32_t requestID) override {
        // Only records the number and leaves resultHandler in place, so a test can still deliver
        // an item after the cancel.
        cancels.push_back(requestID);
    }
    bool assetViewerShouldLoadAsset(ZOVAssetViewerProtocol&) override { return true; }
    // Entering sets the mode whatever it was before, while toggling flips it. After one enter, a
    // single toggle therefore brings the page back out of full screen. Both answer the page at
    // once, from inside its own call.
    void assetViewerEnterFullScreenMode() override {
        ++enters;
        fullScreen = true;
        if (page) page->setFullScreenMode(true, false);
    }
    void assetViewerToggleFullScreenMode() override {
        ++toggles;
        fullScreen = !fullScreen;
        if (page) page->setFullScreenMode(fullScreen, false);
    }

    int requests = 0, enters = 0, toggles = 0;
    // The viewer's own idea of the mode. Tests that call page->setFullScreenMode directly leave it
    // unchanged.
    bool fullScreen = false;
    std::vector<std::int32_t> cancels;
    PlayerItemHandler resultHandler;
    ProgressHandler progressHandler;
    // Does not own the page; the fixture's shared_ptr does. It stays null until SetUp has created
    // the page, hence the checks before use.
    ZOVVideoViewController* page = nullptr;
};

// Puts one page into a phone-sized window on a fake clock. Time moves only through clock.advance,
// and queued work runs when a test drains the run loop or waits on it, so a test decides what
// happens between two checks.
class VideoPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        media::setAudioOutputFactory([] { return std::make_unique<media::NullAudioOutput>(); });
        // Runs work left in the queue by an earlier test before this test's page exists.
        base::RunLoop::drain();
        viewer = std::make_shared<FakeViewer>();
        page = std::static_pointer_cast<ZOVVideoViewController>(ZOVVideoViewController::pageWithDataSource(viewer));
        // Set before the page gets its delegate, so a full-screen call from the page can already
        // be answered.
        viewer->page = page.get();
        page->setDelegate(viewer);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        base::RunLoop::drain();
    }
    // The last test also calls this in mid-test, followed by SetUp, so the pair must stay
    // repeatable. Window and page go first, then the drain runs what they left queued, and only
    // then is the silent audio output taken away.
    void TearDown() override {
        window.reset();
        page.reset();
        base::RunLoop::drain();
        media::setAudioOutputFactory(nullptr);
    }

    std::string movie(int frames = 10) {
        auto path = (dir.path() / ("movie" + std::to_string(frames) + ".mov")).string();
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The frame
        // count in the file name keeps movies of different lengths apart in the shared folder.
        EXPECT_TRUE(mediatest::writeMovie(path, {.frames = frames}));
        return path;
    }
    void tapPlayButton() {
        auto button = page->playButton();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(button);
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
    }
    // Taps play, lets the request start and hands over the item.
    void playWith(std::shared_ptr<media::PlayerItem> item, bool looping) {
        // Usable once per FakeViewer, since it insists on exactly one request. The short advance
        // is needed because the page starts its request a moment after the tap, not inside it.
        tapPlayButton();
        clock.advance(0.02);
        ASSERT_EQ(viewer->requests, 1);
        viewer->resultHandler(std::move(item), looping);
    }
    bool waitFor(const std::function<bool()>& condition) { return base::RunLoop::runUntil(condition, kWait); }
    // The player may not exist yet while the item is being prepared, so it is checched before its
    // rate is read.
    bool waitPlaying() { return waitFor([&] { return page->avPlayer() && page->avPlayer()->rate() != 0; }); }
    // Play and Stop share the first slot, so this tells which of the two the page currently
    // offers.
    std::shared_ptr<ui::BarButtonItem> firstToolbarItem() const { return page->mToolbar()->items().front(); }
    // Null when nothing is presented, and also when what is presented is no alert.
    std::shared_ptr<ui::AlertController> alert() const {
        return std::dynamic_pointer_cast<ui::AlertController>(page->presentedViewController());
    }
    // Runs the player until `ended` (or the time is up), letting the decoder catch up after each step:
    // with the picture due, and with the end of the item once the time has reached it.
    void playToEnd(const std::function<bool()>& ended) {
        // At most 40 steps of 0.1, so 4 seconds of fake time, which bounds the length of movie or
        // number of loops a test can ask for.
        for (int i = 0; i < 40 && !ended(); ++i) {
            auto player = page->avPlayer();
            auto item = player->currentItem();
            clock.advance(0.1);
            // The small tolerance absorbs rounding in the summed 0.1 steps. The item is compared
            // again because a looping player may have moved on to another one during the advance.
            if (item && item == player->currentItem() && player->currentTime() >= item->duration() - 1e-9) {
                // At the end no further picture is due, so this waits for a sign that the end was
                // handled: the caller's condition, a new item, or a stopped player.
                waitFor([&] { return ended() || player->currentItem() != item || player->rate() == 0; });
                continue;
            }
            waitFor([&] {
                auto frame = player->currentFrame();
                // The picture may lag by up to 0.15, a little more than one step. At time 0.5 a
                // frame of 0.4 is enough (0.55), while one of 0.3 (0.45) keeps waiting.
                return ended() || (frame && frame->time + 0.15 >= player->currentTime());
            });
        }
        // The result is dropped, so callers must check their condition themselves afterwards.
        waitFor(ended);
    }

    // Declared first, so the fake clock is in place before the other members and outlives them.
    base::ScopedFakeClock clock;
    testsupport::TempDir dir;
    std::shared_ptr<ZOVVideoViewController> page;
    std::shared_ptr<FakeViewer> viewer;
    std::shared_ptr<ui::Window> window;
};

TEST_F(VideoPageTest, StartsIdleWithTheThumbnailAndThePlayButtonAndAsksForNothing) {
    EXPECT_EQ(page->contentView(), page->mPlaybackView());
    EXPECT_TRUE(waitFor([&] { return !page->placeholderImageView()->image().isNull(); }));
    EXPECT_TRUE(page->mToolbar()->isHidden());
    EXPECT_TRUE(page->mScrubber()->isHidden());
    ASSERT_EQ(page->mToolbar()->items().size(), 2u) << "the stop item leaves its slot";
    EXPECT_EQ(firstToolbarItem(), page->mPlayButton());
    EXPECT_EQ(page->playButton()->frame().size, (base::Size{100, 100}));
    // Far longer than the 0.02 after which a tapped page has made its request, so an unasked
    // request would show up here.
    clock.advance(1);
    EXPECT_EQ(viewer->requests, 0);
}

TEST_F(VideoPageTest, PlaysToTheEndGivesTheBarsBackAndPlaysAgainFromTheStart) {
    tapPlayButton();
    EXPECT_TRUE(page->hud()) << "waiting for the item shows the HUD";
    EXPECT_EQ(viewer->requests, 0) << "the request starts a moment after the tap";
    clock.advance(0.02);
    ASSERT_EQ(viewer->requests, 1);
    viewer->progressHandler(0.4, std::nullopt);
    // Lets the page handle the progress report before the HUD is read.
    base::RunLoop::drain();
    EXPECT_EQ(page->hud()->mode(), ui::ProgressHUDMode::AnnularDeterminate);
    EXPECT_DOUBLE_EQ(page->hud()->progress(), 0.4);

    viewer->resultHandler(media::PlayerItem::itemWithURL(movie()), false);
    ASSERT_TRUE(waitPlaying());
    EXPECT_FALSE(page->hud());
    EXPECT_EQ(viewer->enters, 1);
    EXPECT_TRUE(page->fullScreenMode());
    // The mode remembered from before playback is what makes the page toggle back at the end.
    EXPECT_FALSE(page->fullScreenModeBeforeStartingPlay());
    EXPECT_EQ(firstToolbarItem(), page->mStopButton());
    EXPECT_FALSE(page->mToolbar()->isHidden());
    EXPECT_FALSE(page->mScrubber()->isHidden());
    EXPECT_TRUE(page->mScrubber()->isEnabled());
    EXPECT_EQ(page->mToolbar()->alpha(), 1) << "visible in full-screen mode";
    EXPECT_EQ(page->mPlaybackView()->player(), page->avPlayer());

    clock.advance(0.5);
    // The result is not checked here; the comparison with the player's time below fails if the
    // scrubber never moved.
    waitFor([&] { return page->mScrubber()->value() >= 0.4; });
    EXPECT_NEAR(page->mScrubber()->value(), page->avPlayer()->currentTime(), 0.05) << "the scrubber follows";
    EXPECT_EQ(page->placeholderImageView()->alpha(), 0);

    playToEnd([&] { return viewer->toggles > 0; });
    EXPECT_EQ(viewer->toggles, 1) << "the viewer gets back the bars it had before playback";
    EXPECT_FALSE(page->fullScreenMode());
    EXPECT_EQ(page->avPlayer()->rate(), 0);
    EXPECT_EQ(firstToolbarItem(), page->mPlayButton());
    // Time for the play button to fade back in.
    clock.advance(0.3);
    EXPECT_EQ(page->playButton()->alpha(), 1);

    page->play();
    EXPECT_EQ(viewer->requests, 1) << "the item is kept";
    // Exact comparison works because the fake clock has not moved since play().
    EXPECT_DOUBLE_EQ(page->avPlayer()->currentTime(), 0) << "the next play starts at the beginning";
    EXPECT_EQ(page->avPlayer()->rate(), 1);
}

TEST_F(VideoPageTest, ALoopingVideoLoopsWithoutScrubberAndStaysInFullScreen) {
    // Five frames keep a round short, so that two loops fit into the steps of playToEnd.
    playWith(media::PlayerItem::itemWithURL(movie(5)), true);
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(page->playerLooper());
    EXPECT_TRUE(page->mScrubber()->isHidden());
    playToEnd([&] { return page->playerLooper()->loopCount() >= 2; });
    EXPECT_GE(page->playerLooper()->loopCount(), 2);
    // A loop is not an end: a toggle here would mean the page had given the bars back between
    // rounds.
    EXPECT_EQ(viewer->toggles, 0);
    EXPECT_TRUE(page->fullScreenMode());
    EXPECT_EQ(page->avPlayer()->rate(), 1);
    EXPECT_EQ(page->playButton()->alpha(), 0);
}

TEST_F(VideoPageTest, ScrubbingPausesSeeksAndGivesBackTheRateItFound) {
    playWith(media::PlayerItem::itemWithURL(movie()), false);
    ASSERT_TRUE(waitPlaying());
    auto player = page->avPlayer();
    struct Case {
        bool playing;
        double value;
    };
    // The cases build on each other: the first must leave the player running again, and the second
    // pauses it before scrubbing.
    for (const Case& c : {Case{true, 0.6}, Case{false, 0.3}}) {
        SCOPED_TRACE(c.playing ? "playing" : "paused");
        if (!c.playing) page->pause();
        page->beginScrubbing();
        EXPECT_EQ(player->rate(), 0);
        EXPECT_EQ(page->isPlaying(), c.playing) << "a scrub of a playing video still counts as playing";
        // Setting the value stands for the finger's move; scrub() is what carries it to the
        // player.
        page->mScrubber()->setValue(c.value);
        page->scrub();
        EXPECT_DOUBLE_EQ(player->currentTime(), c.value);
        page->endScrubbing();
        // The rate found at the start comes back, so a paused video stays paused after the scrub.
        EXPECT_EQ(player->rate(), c.playing ? 1 : 0);
        EXPECT_EQ(firstToolbarItem(), c.playing ? page->mStopButton() : page->mPlayButton());
    }
}

TEST_F(VideoPageTest, ANoneItemEndsTheWaitWithTheFailureText) {
    playWith(nullptr, false);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_FALSE(page->hud()) << "the HUD does not stay up for ever";
    EXPECT_EQ(alert()->title(), ZOVVideoViewController::kPlaybackFailedText);
    ASSERT_EQ(alert()->actions().size(), 1u);
    EXPECT_EQ(alert()->actions().front()->title(), "OK");
}

TEST_F(VideoPageTest, ANoneItemForAPageThatLeftLeavesNoHUDBehind) {
    tapPlayButton();
    clock.advance(0.02);
    ASSERT_TRUE(page->hud());
    // The disappearance is played by hand. The fixture still holds the page, so the late answer
    // reaches a live object that is no longer in the window.
    page->beginAppearanceTransition(false, false);
    page->endAppearanceTransition();
    window->setRootViewController(nullptr);
    viewer->resultHandler(nullptr, false);
    base::RunLoop::drain();
    EXPECT_FALSE(page->hud());
    EXPECT_FALSE(alert()) << "no alert for a page nobody sees";
}

TEST_F(VideoPageTest, AnItemThatFailsShowsItsErrorOnceAndDisablesTheControls) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // item opens the file.
    std::ofstream(dir.path() / "broken.mov") << "no movie here";
    playWith(media::PlayerItem::itemWithURL((dir.path() / "broken.mov").string()), false);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), "cannot open the movie");
    EXPECT_FALSE(page->hud());
    EXPECT_FALSE(page->mPlayButton()->isEnabled());
    EXPECT_FALSE(page->mStopButton()->isEnabled());
    EXPECT_FALSE(page->mScrubber()->isEnabled());
    // A download error reported later does not stack a second alert.
    auto first = alert();
    viewer->progressHandler(1, base::Error{"net", 1, "offline"});
    base::RunLoop::drain();
    // Comparing the pointer shows that the first alert was neither replaced nor covered by
    // another.
    EXPECT_EQ(alert(), first);
}

TEST_F(VideoPageTest, AVideoReadyAfterThePageLeftDoesNotPlayUnseen) {
    tapPlayButton();
    clock.advance(0.02);
    ASSERT_EQ(viewer->requests, 1);
    page->beginAppearanceTransition(false, false);
    page->endAppearanceTransition();
    EXPECT_EQ(viewer->cancels, std::vector<std::int32_t>{7});

    // The request finished before the cancel reached it: the item comes anyway.
    viewer->resultHandler(media::PlayerItem::itemWithURL(movie()), false);
    // Waits until the item has left Unknown, because only then could the page have started it by
    // mistake.
    ASSERT_TRUE(waitFor([&] { return page->avPlayerItem() && page->avPlayerItem()->status() != media::PlayerItemStatus::Unknown; }));
    base::RunLoop::drain();
    // Gives a delayed start the chance to show itself before the rate is checked.
    clock.advance(0.5);
    EXPECT_EQ(page->avPlayer()->rate(), 0);
    EXPECT_EQ(viewer->enters, 0);
    EXPECT_FALSE(page->hud());
    EXPECT_EQ(page->playButton()->alpha(), 1) << "the user can start it when the page is back";

    page->beginAppearanceTransition(true, false);
    page->endAppearanceTransition();
    page->play();
    EXPECT_EQ(page->avPlayer()->rate(), 1);
}

TEST_F(VideoPageTest, TheToolbarFollowsTheBarsAndTheOrientation) {
    playWith(media::PlayerItem::itemWithURL(movie()), false);
    ASSERT_TRUE(waitPlaying());
    // Called on the page directly, so the viewer's counters and its own mode play no part.
    page->setFullScreenMode(false, false);
    EXPECT_EQ(page->mToolbar()->alpha(), 0) << "transparent while the viewer shows its bars";
    page->setFullScreenMode(true, false);
    EXPECT_EQ(page->mToolbar()->alpha(), 1);
    // Wider than high, so landscape: the constant drops to 32 and returns to 44 in portrait.
    window->transitionToSize({844, 390});
    EXPECT_EQ(page->toolbarBottomLayoutConstant(), 32);
    window->transitionToSize({390, 844});
    EXPECT_EQ(page->toolbarBottomLayoutConstant(), 44);
}

TEST_F(VideoPageTest, SnapshotOfThePageWithItsPlayButton) {
    // At scale 1 a point is a pixel, so the button's centre can be used as a pixel position,
    // although the screen is set to scale 2.
    auto image = window->render(1);
    QImage pixels = image.qimage().convertToFormat(QImage::Format_RGBA8888);
    base::Point centre = page->playButton()->convertPointToView(page->playButton()->bounds().center(), nullptr);
    QColor triangle = pixels.pixelColor(int(centre.x), int(centre.y));
    EXPECT_GT(triangle.red(), 200) << "the white triangle in the middle of the button";
    // The button is 100 wide, so 45 left of the centre lies 5 inside its edge, on the circle and
    // clear of the triangle.
    QColor ring = pixels.pixelColor(int(centre.x) - 45, int(centre.y));
    EXPECT_LT(ring.red(), 150) << "the dark circle around it";
    // The picture is written only when a snapshot folder is configured; the pixel checks above run
    // either way.
    if (auto folder = testsupport::snapshotDir(); !folder.empty()) {
        std::filesystem::create_directories(folder / "viewer");
        EXPECT_TRUE(window->render().writePNG((folder / "viewer" / "video-page.png").string()));
    }
}

}  // namespace

namespace {

// Lays out the window first so that the item's view is in place, then returns null if there is no
// view or it is not in a window.
std::shared_ptr<ui::View> shownView(const ui::BarButtonItem& item, ui::Window& window) {
    window.layoutIfNeeded();
    auto view = item.view();
    return view && view->window() ? view : nullptr;
}

// The toolbar's Play and Pause, pressed through the window with the toolbar shown: after an item that fails
// Play is disabled (its toolbar hidden) and a tap asks for nothing and plays nothing; with a movie Pause and
// Play act.
TEST_F(VideoPageTest, PlayAndPauseDoNothingAfterAFailedItemAndActOnAMovie) {
    // `reachable`: the tap lands on the item (not on a bar the page hides).
    auto press = [&](const std::shared_ptr<ui::BarButtonItem>& item, bool reachable) {
        auto view = shownView(*item, *window);
        ASSERT_TRUE(view) << "the item is not in the window";
        const base::Point point = view->convertPointToView(view->bounds().center(), nullptr);
        // The hit may be a subview of the item's view, so the loop climbs the parents until it
        // meets that view or runs out and ends at null.
        auto hit = window->hitTest(point, nullptr);
        while (hit && hit != view) hit = hit->superview();
        ASSERT_EQ(hit == view, reachable);
        window->tap(point);
        clock.advance(0.05);
        base::RunLoop::drain();
    };
    std::ofstream(dir.path() / "broken.mov") << "no movie here";
    playWith(media::PlayerItem::itemWithURL((dir.path() / "broken.mov").string()), false);
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    // The alert is put away first, so that nothing is presented over the page when the toolbar is
    // pressed.
    page->dismissViewController(false);
    base::RunLoop::drain();
    // Outside full-screen mode the toolbar is transparent anyway. Entering it makes the failed
    // item the reason the tap does not land.
    page->setFullScreenMode(true, false);
    ASSERT_EQ(firstToolbarItem(), page->mPlayButton());
    ASSERT_FALSE(page->mPlayButton()->isEnabled());
    // The page hides its toolbar after the failure: the tap reaches neither Play nor anything else.
    press(page->mPlayButton(), false);
    // Still the one request made by playWith.
    EXPECT_EQ(viewer->requests, 1);
    EXPECT_FALSE(page->hud());
    EXPECT_FALSE(alert());
    EXPECT_FALSE(page->avPlayer() && page->avPlayer()->rate() != 0);

    // A fresh page with a movie: Pause stops it, Play starts it again.
    TearDown();
    // Brings a new FakeViewer whose count starts at zero, so playWith's check for a single request
    // holds again.
    SetUp();
    // Forty frames leave enough movie for the presses and advances below without reaching the end.
    playWith(media::PlayerItem::itemWithURL(movie(40)), false);
    ASSERT_TRUE(waitPlaying());
    page->setFullScreenMode(true, false);
    ASSERT_EQ(firstToolbarItem(), page->mStopButton());
    ASSERT_TRUE(page->mStopButton()->isEnabled());
    press(page->mStopButton(), true);
    EXPECT_EQ(page->avPlayer()->rate(), 0);
    ASSERT_EQ(firstToolbarItem(), page->mPlayButton());
    ASSERT_TRUE(page->mPlayButton()->isEnabled());
    // Play, which took Pause's place, is pressed as a new click (sooner it is a double click's second).
    clock.advance(0.5);
    press(page->mPlayButton(), true);
    EXPECT_EQ(page->avPlayer()->rate(), 1);
    EXPECT_EQ(viewer->requests, 1) << "the item is kept";
}

}  // namespace
