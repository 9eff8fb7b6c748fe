// The self-timer overlay on the fake clock: when the picture is due for each length, which sounds play
// at which second, cancelling by a second press or a tap, the length cycle, and leaving the parent.
#include "camera/ui/ZOVSelfTimerViewController.h"

#include "CameraUiTestSupport.h"
#include "platform/base/Localized.h"

namespace {

using cameratest::CameraUiTest;

// Notes what the timer reports, stamping each firing with the fake clock's time, so a test can
// check when the picture was due even if it looks later.
class SelfTimerRecorder : public ZOVSelfTimerDelegate {
public:
    explicit SelfTimerRecorder(base::Clock& clock) : clock_(clock) {}
    void selfTimerDidFire(ZOVSelfTimerViewController&) override { fired.push_back(clock_.now()); }
    void selfTimerDidUpdateCountdownTime(ZOVSelfTimerViewController& timer) override {
        updates.push_back(timer.currentCountdownTime());
        // The label is read inside the callback, which proves that its text is already up to date
        // when the delegate hears of the new second.
        labels.push_back(timer.timeLabel()->text());
    }
    void selfTimerDidChangeStartingCountdownTime(ZOVSelfTimerViewController& timer) override {
        lengths.push_back(timer.startingCountdownTime());
    }
    void reset() {
        fired.clear();
        updates.clear();
        lengths.clear();
        labels.clear();
    }
    std::vector<double> fired;
    std::vector<std::uint64_t> updates, lengths;
    std::vector<std::string> labels;

private:
    base::Clock& clock_;
};

// The names the tests pass to PlayedSounds::names, whose result they compare with the expected
// sounds. The last one is the cancel sound.
const std::vector<std::string> kSelfTimerSoundNames = {"short_double_high", "short_double_low", "Tick",
                                                       "short_low_high"};

class ZOVSelfTimerViewControllerTest : public CameraUiTest {
protected:
    // Attaches the timer as a child in the order view controller containment expects: add the
    // child, add its view, then report the move. The appearance call is made by hand.
    void SetUp() override {
        CameraUiTest::SetUp();
        recorder = std::make_shared<SelfTimerRecorder>(clock);
        timer = std::make_shared<ZOVSelfTimerViewController>();
        timer->setDelegate(recorder);
        timer->setSoundEnabled(true);
        root->addChildViewController(timer);
        root->view()->addSubview(timer->view());
        timer->view()->setCenter({window->bounds().midX(), window->bounds().midY()});
        timer->didMoveToParentViewController(root.get());
        timer->viewWillAppear(false);
    }
    std::shared_ptr<SelfTimerRecorder> recorder;
    std::shared_ptr<ZOVSelfTimerViewController> timer;
};

TEST_F(ZOVSelfTimerViewControllerTest, ThePictureIsDueTheLengthAfterTheStartWithTheCountdownSounds) {
    struct Case {
        std::uint64_t length;
        std::vector<std::uint64_t> updates;
        std::vector<std::string> sounds;
    };
    const std::string high = "short_double_high", low = "short_double_low", tick = "Tick";
    // Sounds do not match seconds one to one: a length of 3 gives three updates but six sounds,
    // and 10 gives ten updates but thirteen. The updates begin with the full length and stop at 1,
    // with no update for 0.
    const Case cases[] = {
        {1, {1}, {}},  // no sounds for one second
        {3, {3, 2, 1}, {low, low, high, high, high, high}},
        {10,
         {10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         {tick, tick, tick, tick, tick, low, low, low, low, high, high, high, high}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Created inside the loop so that each length is compared with its own sounds only, just
        // as reset() empties the recorder.
        cameratest::PlayedSounds played;
        recorder->reset();
        timer->setStartingCountdownTime(c.length);
        const double started = clock.now();
        timer->start();
        EXPECT_TRUE(timer->countdownInProgress());
        EXPECT_EQ(timer->timeLabel()->text(), std::to_string(c.length));
        EXPECT_EQ(timer->tapToSetTimeLabel()->text(), base::localized("Tap to cancel"));
        // Stops 0.01 s short of the due time to show that nothing fires early. The next second
        // then runs 0.99 s past it, for example from 2.99 to 3.99 for a length of 3.
        advance(double(c.length) - 0.01);
        EXPECT_TRUE(recorder->fired.empty());
        advance(1.0);
        // Must abort on failure, since the next line reads the first entry.
        ASSERT_EQ(recorder->fired.size(), 1u);
        EXPECT_DOUBLE_EQ(recorder->fired[0] - started, double(c.length));
        EXPECT_EQ(recorder->updates, c.updates);
        EXPECT_FALSE(timer->countdownInProgress());
        // After firing, the label returns from the last second to the chosen length, ready for
        // another start.
        EXPECT_EQ(timer->timeLabel()->text(), std::to_string(c.length));
        EXPECT_EQ(timer->tapToSetTimeLabel()->text(), base::localized("Tap to set time"));
        EXPECT_EQ(played.names(kSelfTimerSoundNames), c.sounds);
        advance(5);
        EXPECT_EQ(recorder->fired.size(), 1u);  // the timer is gone
    }
}

TEST_F(ZOVSelfTimerViewControllerTest, TheLabelCountsDownWhileCounting) {
    timer->setStartingCountdownTime(3);
    timer->start();
    // At 2.5 s the updates at 0, 1 and 2 s have happened: the first comes with the start and shows
    // the full 3, the last shows 1.
    advance(2.5);
    EXPECT_EQ(recorder->labels, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(timer->timeLabel()->text(), "1");
}

TEST_F(ZOVSelfTimerViewControllerTest, ASecondPressOrATapCancelsWithTheCancelSoundAndNoPicture) {
    // Both ways run on the same timer, so the second pass also shows that a cancelled timer can be
    // started again. The recorder is not reset in between, so one picture from either pass would
    // fail the test.
    for (const char* how : {"press", "tap"}) {
        SCOPED_TRACE(how);
        cameratest::PlayedSounds played;
        timer->setStartingCountdownTime(10);
        timer->start();
        advance(2);
        // The shutter in this function: stop while counting, else start.
        if (std::string(how) == "press")
            timer->countdownInProgress() ? timer->stop() : timer->start();
        else
            tapCentre(*timer->timeLabel());
        EXPECT_FALSE(timer->countdownInProgress());
        // Two seconds have already passed, so this reaches 14 s after the start, beyond the 10 s
        // at which the picture would have been due.
        advance(12);
        EXPECT_TRUE(recorder->fired.empty());
        const auto names = played.names(kSelfTimerSoundNames);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "short_low_high");
        // Being last is not enough: the count shows that cancelling played the sound exactly once.
        EXPECT_EQ(std::count(names.begin(), names.end(), "short_low_high"), 1);
        EXPECT_EQ(timer->startingCountdownTime(), 10u);  // a cancelling tap does not change the length
    }
}

TEST_F(ZOVSelfTimerViewControllerTest, ATapWhileIdleCyclesTheLengthAndTellsTheDelegate) {
    timer->setStartingCountdownTime(3);
    for (int i = 0; i < 3; ++i) tapCentre(*timer->timeLabel());
    // The taps step from 3 to 10, to 1 and back to 3. The list holds only these three, so setting
    // the length from code does not notify the delegate.
    EXPECT_EQ(recorder->lengths, (std::vector<std::uint64_t>{10, 1, 3}));
    EXPECT_EQ(timer->timeLabel()->text(), "3");
    // A stored length outside the list counts normally and moves to 3 on the first tap.
    timer->setStartingCountdownTime(5);
    timer->start();
    advance(5);
    EXPECT_EQ(recorder->fired.size(), 1u);
    tapCentre(*timer->timeLabel());
    EXPECT_EQ(timer->startingCountdownTime(), 3u);
}

TEST_F(ZOVSelfTimerViewControllerTest, LeavingTheParentStopsTheCountdownWithoutAPicture) {
    cameratest::PlayedSounds played;
    timer->setStartingCountdownTime(3);
    timer->start();
    advance(1.5);
    // The countdown has to end on this call, halfway through the three seconds, while the view is
    // still in place. The 5 s that follow would otherwise pass the due time and take a picture.
    timer->willMoveToParentViewController(nullptr);
    timer->view()->removeFromSuperview();
    timer->removeFromParentViewController();
    advance(5);
    EXPECT_TRUE(recorder->fired.empty());
    EXPECT_EQ(played.names(kSelfTimerSoundNames).back(), "short_low_high");
}

TEST_F(ZOVSelfTimerViewControllerTest, SoundsOffPlaysNothing) {
    cameratest::PlayedSounds played;
    timer->setSoundEnabled(false);
    timer->setStartingCountdownTime(10);
    timer->start();
    // A length of 10 ticks during its first seconds and stop() has a sound of its own, so both the
    // countdown and the cancelling are covered by the empty list.
    advance(4);
    timer->stop();
    advance(1);
    EXPECT_TRUE(played.sounds().empty());
}

}  // namespace
