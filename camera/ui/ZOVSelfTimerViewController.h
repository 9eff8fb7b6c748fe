// ZOVSelfTimerViewController: the Self Timer function's overlay over the middle of the preview. It
// shows the countdown length (a tap cycles 1, 3 and 10 seconds), counts down once started, with tick
// sounds, and asks its delegate to take the picture at zero; a second start or a tap cancels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/SoundEffect.h"
#include "platform/base/Timer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class ZOVSelfTimerViewController;

// Every operation is optional.
class ZOVSelfTimerDelegate {
public:
    virtual ~ZOVSelfTimerDelegate() = default;
    // The countdown reached zero: take the picture.
    virtual void selfTimerDidFire(ZOVSelfTimerViewController&) {}
    // Each second while counting, before zero.
    virtual void selfTimerDidUpdateCountdownTime(ZOVSelfTimerViewController&) {}
    // The user chose another length.
    virtual void selfTimerDidChangeStartingCountdownTime(ZOVSelfTimerViewController&) {}
};

class ZOVSelfTimerViewController : public ui::ViewController {
public:
    // The countdown sounds, by the seconds left when they play.
    struct Sounds {
        std::shared_ptr<SoundEffect> first;   // four quick ones at 1 second left
        std::shared_ptr<SoundEffect> second;  // 2 to 5 seconds left
        std::shared_ptr<SoundEffect> third;   // 6 or more seconds left
        std::shared_ptr<SoundEffect> cancel;  // a running countdown stopped
    };
    // The bundle's countdown sounds.
    static Sounds bundleSounds();

    ZOVSelfTimerViewController();
    ~ZOVSelfTimerViewController() override;

    std::shared_ptr<ZOVSelfTimerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVSelfTimerDelegate>& delegate) { delegate_ = delegate; }

    std::uint64_t startingCountdownTime() const { return startingCountdownTime_; }
    void setStartingCountdownTime(std::uint64_t seconds);
    std::uint64_t currentCountdownTime() const { return currentCountdownTime_; }
    void setCurrentCountdownTime(std::uint64_t seconds);
    bool countdownInProgress() const { return countdownInProgress_; }
    void setCountdownInProgress(bool inProgress);
    bool soundEnabled() const { return soundEnabled_; }
    void setSoundEnabled(bool enabled) { soundEnabled_ = enabled; }

    // Starts counting (stopping a running countdown first); the picture is due `startingCountdownTime`
    // seconds later.
    void start();
    // Stops a running countdown with the cancel sound; the delegate hears nothing.
    void stop();
    // 1 -> 3 -> 10 -> 1; a length outside the list moves to 3.
    void toggleCountdownTime();
    void tapGesture(ui::GestureRecognizer& recognizer);
    void selfTimerTimerFiredMethod();

    const std::shared_ptr<ui::View>& overlayView() const { return overlayView_; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<ui::Label>& tapToSetTimeLabel() const { return tapToSetTimeLabel_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;

private:
    void play(const std::shared_ptr<SoundEffect>& sound) const;
    void showTime(std::uint64_t seconds);

    std::weak_ptr<ZOVSelfTimerDelegate> delegate_;
    std::uint64_t startingCountdownTime_ = 3;
    std::uint64_t currentCountdownTime_ = 0;
    bool countdownInProgress_ = false;
    bool soundEnabled_ = false;
    std::vector<std::uint64_t> startingCountdownTimes_{1, 3, 10};
    std::shared_ptr<base::Timer> timer_;
    std::vector<base::AfterHandle> pendingSounds_;
    Sounds sounds_;
    std::shared_ptr<ui::View> overlayView_;
    std::shared_ptr<ui::Label> timeLabel_;
    std::shared_ptr<ui::Label> tapToSetTimeLabel_;
};
