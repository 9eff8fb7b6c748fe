// The player, the queue player with its looper, and the player view, on small movies written here, with
// the fake clock as the player's clock and a null sound output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestMovies.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Movie.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLooper.h"
#include "platform/media/QueuePlayer.h"
#include "support/TestSupport.h"

namespace {

using media::Player;
using media::PlayerItem;
using media::PlayerItemStatus;

constexpr double kWait = 20.0;  // real seconds a decoder may take on a loaded machine

// Each test gets its own fake clock, temporary folder and end-of-item log. Time moves only when a
// test advances the clock, while waits turn the run loop in real time, so the expected frame
// numbers don't depend on how fast the machine is.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs work left over from an earlier test before the observer below exists, so that
        // nothing stale lands in ended.
        base::RunLoop::drain();
        media::setAudioOutputFactory([this] {
            auto output = std::make_unique<media::NullAudioOutput>();
            // The caller of the factory owns the output; outputs keeps a bare pointer, good only
            // while that owner lives.
            outputs.push_back(output.get());
            return output;
        });
        endObserver = base::ScopedObserver(
            base::NotificationCenter::defaultCenter(),
            base::NotificationCenter::defaultCenter().addObserver(
                media::kPlayerItemDidPlayToEndTimeNotification,
                [this](const base::Notification& note) { ended.push_back(note.object); }));
    }
    // The factory captures this, so it has to go before the fixture does.
    void TearDown() override { media::setAudioOutputFactory(nullptr); }

    // The path depends on the name alone, so a test that needs two movies at once must name them
    // differently. A failed write marks the test as failed but still returns the path.
    std::string movie(const mediatest::MovieRecipe& recipe = {}, const std::string& name = "movie.mov") {
        auto path = (dir.path() / name).string();
        EXPECT_TRUE(mediatest::writeMovie(path, recipe));
        return path;
    }
    // Returns false when the condition still doesn't hold after kWait; the fake clock is not moved
    // by waiting.
    static bool waitFor(const std::function<bool()>& condition) {
        return base::RunLoop::runUntil(condition, kWait);
    }
    // Waits for any status but Unknown and then checks which one came, so an item that fails gives
    // false at once instead of using up the whole wait.
    static bool waitReady(const std::shared_ptr<PlayerItem>& item) {
        return waitFor([&] { return item->status() != PlayerItemStatus::Unknown; }) &&
               item->status() == PlayerItemStatus::ReadyToPlay;
    }
    // Gives -1 when there is no picture, a value no real frame index can match.
    static int shownFrame(const Player& player) {
        auto frame = player.currentFrame();
        return frame ? mediatest::frameIndexOf(*frame) : -1;
    }
    // Moves the clock on and lets the decoder catch up with the picture due then, and with the end of
    // the item when the time has reached it.
    void step(const std::shared_ptr<Player>& player, double seconds) {
        // The item and the count of ends are taken before the clock moves, because reaching the
        // end can make a queue player change its current item.
        auto item = player->currentItem();
        std::size_t endsBefore = ended.size();
        clock.advance(seconds);
        // At the end the notification is awaited instead of a picture, since the item may be
        // replaced at that moment. A paused player is left out, because the wait is for an end
        // reached by playing. The tolerance accepts a sum of steps that falls a hair short of the
        // duration.
        if (item && item == player->currentItem() && player->rate() != 0 &&
            player->currentTime() >= item->duration() - 1e-9) {
            waitFor([&] { return ended.size() > endsBefore; });
            return;
        }
        waitFor([&] {
            auto frame = player->currentFrame();
            // The small addition keeps rounding from losing a frame: at ten frames a second, a
            // time of 0.7999999999 counts as frame 8, not 7.
            double due = std::floor(player->currentTime() * mediatest::kFramesPerSecond + 1e-6);
            // No frame starts at the duration itself. A movie of 1.0 seconds has frames 0 to 9, so
            // at time 1.0 the due frame is held at 9 instead of 10. Without a valid duration there
            // is nothing to cap with.
            if (auto current = player->currentItem(); current && media::isValidTime(current->duration()))
                due = std::min(due, std::round(current->duration() * mediatest::kFramesPerSecond) - 1);
            // Frame times are matched to within half a frame, so frame 5 is accepted from just
            // above 0.45 to just below 0.55. The result of the wait is dropped; a timeout shows up
            // in the caller's own expectations.
            return !player->currentItem() ||
                   (frame && std::abs(frame->time * mediatest::kFramesPerSecond - due) < 0.5);
        });
    }

    base::ScopedFakeClock clock;
    testsupport::TempDir dir;
    std::vector<media::NullAudioOutput*> outputs;
    // Addresses of the items that ended, in order. They are only compared, never followed.
    std::vector<const void*> ended;
    // Declared last and so destroyed first, which ends the observation before the vector its
    // handler writes to is gone.
    base::ScopedObserver endObserver;
};

TEST_F(PlayerTest, FramesAdvanceUnderThePlayersClockAndStopWhenPaused) {
    auto item = PlayerItem::itemWithURL(movie());
    auto player = Player::playerWithPlayerItem(item);
    ASSERT_TRUE(waitReady(item));
    EXPECT_DOUBLE_EQ(item->duration(), 1.0);
    EXPECT_EQ(item->width(), 64);
    ASSERT_TRUE(waitFor([&] { return shownFrame(*player) == 0; })) << "a ready item shows its first frame";

    player->play();
    // At ten frames a second the times 0.25, 0.5 and 0.75 fall in frames 2, 5 and 7.
    for (int expected : {2, 5, 7}) {
        step(player, 0.25);
        EXPECT_EQ(shownFrame(*player), expected) << "at " << player->currentTime();
    }
    EXPECT_NEAR(player->currentTime(), 0.75, 1e-9);
    EXPECT_NEAR(item->currentTime(), 0.75, 1e-9);

    player->pause();
    clock.advance(0.5);
    base::RunLoop::drain();
    EXPECT_NEAR(player->currentTime(), 0.75, 1e-9);
    EXPECT_EQ(shownFrame(*player), 7);
}

TEST_F(PlayerTest, PlaysToTheEndOnceThenPausesAtTheEnd) {
    auto item = PlayerItem::itemWithURL(movie());
    auto player = Player::playerWithPlayerItem(item);
    std::vector<double> rates;
    // Passing false leaves out the call with the present rate, so the list holds changes only: 1.0
    // from play and 0.0 at the end.
    auto rateObservation = player->addRateObserver([&](double rate) { rates.push_back(rate); }, false);
    ASSERT_TRUE(waitReady(item));
    player->play();
    // Five steps of 0.2 reach the end; the limit of eight stops the loop if no end is ever
    // reported.
    for (int i = 0; i < 8 && ended.empty(); ++i) step(player, 0.2);
    ASSERT_TRUE(waitFor([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<const void*>{item.get()});
    EXPECT_EQ(rates, (std::vector<double>{1.0, 0.0}));
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
    EXPECT_EQ(shownFrame(*player), 9);
    clock.advance(1.0);
    base::RunLoop::drain();
    EXPECT_EQ(ended.size(), 1u) << "the end is reported once";

    // Played again after a seek to the start, it runs from there.
    bool sought = false;
    player->seekToTime(0, [&](bool finished) { sought = finished; });
    ASSERT_TRUE(waitFor([&] { return sought; }));
    // Checked without a further wait, so a seek may report that it finished only once its picture
    // is showing.
    EXPECT_EQ(shownFrame(*player), 0);
    player->play();
    step(player, 0.35);
    EXPECT_EQ(shownFrame(*player), 3);
}

TEST_F(PlayerTest, SeeksShowTheFrameAtTheTargetAndALaterSeekReplacesAnEarlierOne) {
    auto item = PlayerItem::itemWithURL(movie());
    auto player = Player::playerWithPlayerItem(item);
    ASSERT_TRUE(waitReady(item));
    std::vector<std::pair<char, bool>> done;
    player->seekToTime(0.3, [&](bool finished) { done.push_back({'a', finished}); });
    // Issued before the run loop turns, so the first seek is still pending and its handler must
    // get false, ahead of the second one's true.
    player->seekToTime(0.62, [&](bool finished) { done.push_back({'b', finished}); });
    ASSERT_TRUE(waitFor([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (std::vector<std::pair<char, bool>>{{'a', false}, {'b', true}}));
    EXPECT_EQ(shownFrame(*player), 6);
    // The time is the exact target, not the start of frame 6 at 0.6.
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.62);

    // Backwards, across a key frame, while playing; and past the end is the end.
    player->play();
    bool back = false;
    player->seekToTime(0.1, [&](bool finished) { back = finished; });
    ASSERT_TRUE(waitFor([&] { return back; }));
    EXPECT_EQ(shownFrame(*player), 1);
    // The clock stood still during the seek, so play goes on from 0.1 to 0.3, which is frame 3.
    step(player, 0.2);
    EXPECT_EQ(shownFrame(*player), 3);
    bool past = false;
    player->seekToTime(5, [&](bool finished) { past = finished; });
    ASSERT_TRUE(waitFor([&] { return past; }));
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
}

TEST_F(PlayerTest, FilesThatAreNoMoviesFailWithAnError) {
    std::filesystem::path garbage = dir.path() / "garbage.mov", truncated = dir.path() / "truncated.mov";
    std::ofstream(garbage) << "not a movie at all";
    auto whole = movie();
    // The cut is made on a copy, because the whole movie is needed intact for the last path in the
    // list.
    std::filesystem::copy_file(whole, truncated);
    std::filesystem::resize_file(truncated, std::filesystem::file_size(whole) / 3);
    // A name that reads as another protocol is not followed, even to a good movie.
    for (const std::string& path :
         {(dir.path() / "missing.mov").string(), garbage.string(), truncated.string(), "concat:" + whole}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(PlayerItem::itemWithPath(path)) << "checked items refuse the file at once";
        auto item = PlayerItem::itemWithURL(path);
        std::vector<PlayerItemStatus> statuses;
        // Passing true reports the present status at once. Added before the run loop turns, the
        // observer therefore sees Unknown first and then Failed.
        auto observation =
            item->addStatusObserver([&](PlayerItemStatus status) { statuses.push_back(status); }, true);
        auto player = Player::playerWithPlayerItem(item);
        ASSERT_TRUE(waitFor([&] { return item->status() == PlayerItemStatus::Failed; }));
        EXPECT_EQ(statuses,
                  (std::vector<PlayerItemStatus>{PlayerItemStatus::Unknown, PlayerItemStatus::Failed}));
        ASSERT_TRUE(item->error());
        EXPECT_EQ(item->error()->domain, media::kErrorDomain);
        EXPECT_FALSE(item->error()->localizedDescription.empty());
        // Playing a failed item must yield neither a picture nor an end, even as time passes.
        player->play();
        clock.advance(0.5);
        base::RunLoop::drain();
        EXPECT_EQ(player->currentFrame(), nullptr);
        EXPECT_TRUE(ended.empty());
    }
}

TEST_F(PlayerTest, ALooperPlaysCopiesOfItsTemplateOverAndOver) {
    auto item = PlayerItem::itemWithURL(movie());
    auto player = media::QueuePlayer::queuePlayerWithItems({item});
    auto looper = media::PlayerLooper::playerLooperWithPlayer(player, item);
    std::vector<media::PlayerLooperStatus> statuses;
    auto observation = looper->addStatusObserver(
        [&](media::PlayerLooperStatus status) { statuses.push_back(status); }, true);
    ASSERT_TRUE(waitFor([&] { return looper->status() != media::PlayerLooperStatus::Unknown; }));
    EXPECT_EQ(statuses, (std::vector<media::PlayerLooperStatus>{media::PlayerLooperStatus::Unknown,
                                                                media::PlayerLooperStatus::Ready}));
    EXPECT_NE(player->currentItem(), item) << "the looper plays copies";
    EXPECT_EQ(player->items().size(), 2u);

    player->play();
    std::vector<int> framesSeen;
    // Two passes over a movie of one second take about twenty steps of 0.1; thirty leaves room and
    // still bounds the loop.
    for (int i = 0; i < 30 && looper->loopCount() < 2; ++i) {
        std::size_t endsBefore = ended.size();
        step(player, 0.1);
        // When an item ends, step returns without waiting for a picture, so shownFrame could still
        // give -1 here.
        if (ended.size() != endsBefore)
            waitFor([&] { return player->currentFrame() != nullptr; });  // the next copy's first picture
        framesSeen.push_back(shownFrame(*player));
    }
    EXPECT_EQ(looper->loopCount(), 2);
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(player->rate(), 1.0) << "a looping player never stops by itself";
    EXPECT_EQ(player->items().size(), 2u) << "the looper keeps its copies queued";
    EXPECT_NE(std::find(framesSeen.begin(), framesSeen.end(), 9), framesSeen.end());
    EXPECT_LT(framesSeen.back(), 5) << "after the loop the picture starts over";
}

TEST_F(PlayerTest, ALooperOfABadFileFails) {
    std::ofstream(dir.path() / "bad.mov") << "nothing";
    auto item = PlayerItem::itemWithURL((dir.path() / "bad.mov").string());
    // The queue starts empty, so the failure has to reach the looper through the template it was
    // given.
    auto player = media::QueuePlayer::queuePlayerWithItems({});
    auto looper = media::PlayerLooper::playerLooperWithPlayer(player, item);
    ASSERT_TRUE(waitFor([&] { return looper->status() == media::PlayerLooperStatus::Failed; }));
    ASSERT_TRUE(looper->error());
    EXPECT_EQ(looper->error()->domain, media::kErrorDomain);
}

TEST_F(PlayerTest, SoundGoesToTheOutputALittleAheadOfThePictureAndNotWhileMuted) {
    auto item = PlayerItem::itemWithURL(movie({.sound = true}));
    auto player = Player::playerWithPlayerItem(item);
    ASSERT_TRUE(waitReady(item));
    EXPECT_TRUE(item->hasAudio());
    ASSERT_EQ(outputs.size(), 1u);
    auto& output = *outputs.front();
    EXPECT_EQ(output.framesWritten(), 0u) << "nothing is heard before play";
    player->play();
    step(player, 0.3);
    // The step waited only for the picture. Sound is written up to the preferred lead beyond the
    // player's time, so it gets its own wait; the upper bound then checks that writing doesn't run
    // far ahead.
    waitFor([&] { return output.writtenEndTime() >= 0.3 + output.preferredLead() - 0.05; });
    EXPECT_GE(output.writtenEndTime(), 0.3 + output.preferredLead() - 0.05);
    EXPECT_LE(output.writtenEndTime(), 0.3 + output.preferredLead() + 0.15);

    player->setMuted(true);
    // Counted after muting, so that any later write shows as a difference.
    std::size_t before = output.framesWritten();
    step(player, 0.3);
    EXPECT_EQ(output.framesWritten(), before);
    EXPECT_EQ(shownFrame(*player), 6) << "the picture goes on without sound";
}

// An output that keeps time: what it says is heard is what the picture follows.
class TimedOutput : public media::NullAudioOutput {
public:
    // The output reads the test's variable through this pointer, so the variable must outlive it;
    // the test declares it before the player for that reason.
    explicit TimedOutput(std::optional<double>* heard) : heard_(heard) {}
    std::optional<double> playbackTime() const override { return *heard_; }

private:
    std::optional<double>* heard_;
};

TEST_F(PlayerTest, WhileSoundPlaysThePictureFollowsTheSoundOutputsClock) {
    std::optional<double> heard;
    // Replaces the fixture's factory before the player is made, so outputs stays empty in this
    // test.
    media::setAudioOutputFactory([&] { return std::make_unique<TimedOutput>(&heard); });
    auto item = PlayerItem::itemWithURL(movie({.sound = true}));
    auto player = Player::playerWithPlayerItem(item);
    ASSERT_TRUE(waitReady(item));
    player->play();
    step(player, 0.1);
    EXPECT_EQ(shownFrame(*player), 1) << "before the output has played anything, base::Clock keeps time";

    heard = 0.45;  // the sound runs ahead of base::Clock
    // The fake clock now stands at 0.15, yet the time must read 0.45 and the picture must be frame
    // 4. The step works out the due frame from the player's time, so it follows the sound too.
    step(player, 0.05);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.45);
    EXPECT_EQ(shownFrame(*player), 4);

    player->setMuted(true);  // muted, base::Clock keeps time again, from where the sound was
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.45);
    step(player, 0.2);
    EXPECT_NEAR(player->currentTime(), 0.65, 1e-9);
    EXPECT_EQ(shownFrame(*player), 6);
}

TEST_F(PlayerTest, AQueuePlayerMovesThroughItsItems) {
    // Three and five frames last 0.3 and 0.5 seconds, so both items are through after about eight
    // steps of 0.1.
    auto first = PlayerItem::itemWithURL(movie({.frames = 3}, "first.mov"));
    auto second = PlayerItem::itemWithURL(movie({.frames = 5}, "second.mov"));
    auto player = media::QueuePlayer::queuePlayerWithItems({first, second});
    std::vector<std::shared_ptr<PlayerItem>> currents;
    auto observation = player->addCurrentItemObserver([&](auto item) { currents.push_back(item); }, true);
    ASSERT_TRUE(waitReady(first));
    player->play();
    for (int i = 0; i < 20 && ended.size() < 2; ++i) {
        step(player, 0.1);
        // The next item is made ready before the clock moves again, since step needs its duration
        // to recognise the end.
        if (player->currentItem()) waitReady(player->currentItem());
    }
    EXPECT_EQ(ended, (std::vector<const void*>{first.get(), second.get()}));
    // The observer is told of the first item at once, then of each change, and gets null when the
    // queue has run out.
    EXPECT_EQ(currents, (std::vector<std::shared_ptr<PlayerItem>>{first, second, nullptr}));
    EXPECT_DOUBLE_EQ(first->currentTime(), 0.3) << "an item left behind keeps the time it reached";
}

}  // namespace
