/*
 * Runs a countdown on a repeating one-second timer and mirrors its state in two labels and a dark
 * overlay. start() and stop() own the timer, while setCountdownInProgress() only switches the flag
 * and the look. Each tick lowers the current time, plays a sound if enabled and tells the
 * delegate, until zero ends the run. The starting length and the current time are kept apart, and
 * the flag decides which of them the label shows. The setters also work before the view is loaded,
 * as the label and overlay are checked first.
 */
#include "camera/ui/ZOVSelfTimerViewController.h"

#include <algorithm>

#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/GestureRecognizers.h"

namespace {

constexpr double kSelfTimerViewSize = 160;

// The overlay's own view keeps touches to itself (they never reach the preview's focus handling).
class ZOVSelfTimerRootView : public ui::View {
public:
    using ui::View::View;
    void touchesBegan(const ui::TouchSet&, const ui::Event&) override {}
};

}  // namespace

ZOVSelfTimerViewController::Sounds ZOVSelfTimerViewController::bundleSounds() {
    // Listed in the order of the Sounds fields: first, second, third, cancel.
    return {SoundEffect::named("short_double_high"), SoundEffect::named("short_double_low"),
            SoundEffect::named("Tick"), SoundEffect::named("short_low_high")};
}

ZOVSelfTimerViewController::ZOVSelfTimerViewController() : sounds_(bundleSounds()) {}

ZOVSelfTimerViewController::~ZOVSelfTimerViewController() {
    // Cleans up without calling stop(), so destroying a running countdown plays no cancel sound
    // and leaves the views alone.
    if (timer_) timer_->invalidate();
    for (auto& pending : pendingSounds_) pending.cancel();
}

void ZOVSelfTimerViewController::loadView() {
    auto root =
        std::make_shared<ZOVSelfTimerRootView>(base::Rect(0, 0, kSelfTimerViewSize, kSelfTimerViewSize));
    root->setBackgroundColor(ui::Color::clear());
    overlayView_ = std::make_shared<ui::View>(root->bounds());
    overlayView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(overlayView_);
    timeLabel_ = std::make_shared<ui::Label>(base::Rect(0, 20, kSelfTimerViewSize, 90));
    // Digits of equal width keep the number from shifting sideways as it counts down.
    timeLabel_->setFont(ui::Font::monospacedDigitSystemFont(72, ui::FontWeight::Light));
    timeLabel_->setTextColor(ui::Color::white());
    timeLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Labels ignore touches by default, and viewDidLoad() attaches the tap recognizer to this one.
    timeLabel_->setUserInteractionEnabled(true);
    overlayView_->addSubview(timeLabel_);
    tapToSetTimeLabel_ = std::make_shared<ui::Label>(base::Rect(8, 116, kSelfTimerViewSize - 16, 24));
    tapToSetTimeLabel_->setFont(ui::Font::systemFont(14));
    tapToSetTimeLabel_->setTextColor(ui::Color::white(1, 0.8));
    tapToSetTimeLabel_->setTextAlignment(ui::TextAlignment::Center);
    tapToSetTimeLabel_->setText(base::localized("Tap to set time"));
    overlayView_->addSubview(tapToSetTimeLabel_);
    setView(root);
    // The length shows from the start, the default one included (a child overlay gets no appearance
    // call before it is seen).
    showTime(startingCountdownTime_);
}

void ZOVSelfTimerViewController::viewDidLoad() {
    overlayView_->layer().setCornerRadius(8);
    overlayView_->setBackgroundColor(ui::Color::white(0, 0.75));
    std::weak_ptr<ZOVSelfTimerViewController> weakSelf =
        std::static_pointer_cast<ZOVSelfTimerViewController>(shared_from_this());
    timeLabel_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& r) {
            if (auto self = weakSelf.lock()) self->tapGesture(r);
        }));
}

void ZOVSelfTimerViewController::viewWillAppear(bool) {
    showTime(startingCountdownTime_);
}

void ZOVSelfTimerViewController::willMoveToParentViewController(ui::ViewController* parent) {
    // A null parent means the overlay is being removed, so a running countdown must not go on to
    // take a picture.
    if (!parent) stop();
}

void ZOVSelfTimerViewController::showTime(std::uint64_t seconds) {
    if (timeLabel_) timeLabel_->setText(std::to_string(seconds));
}

void ZOVSelfTimerViewController::play(const std::shared_ptr<SoundEffect>& sound) const {
    if (sound) sound->play();
}

void ZOVSelfTimerViewController::tapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
    if (countdownInProgress_)
        stop();
    else
        toggleCountdownTime();
}

void ZOVSelfTimerViewController::toggleCountdownTime() {
    auto found =
        std::find(startingCountdownTimes_.begin(), startingCountdownTimes_.end(), startingCountdownTime_);
    // Used when the current length is not in the list: 5, for instance, moves to entry 1, which is
    // 3. From 10 the search steps past the end and wraps to 1.
    std::uint64_t next = startingCountdownTimes_[1];
    if (found != startingCountdownTimes_.end()) {
        ++found;
        next = found == startingCountdownTimes_.end() ? startingCountdownTimes_.front() : *found;
    }
    setStartingCountdownTime(next);
    // Only this path reports a new length; setStartingCountdownTime() called from code stays
    // silent.
    if (auto listener = delegate()) listener->selfTimerDidChangeStartingCountdownTime(*this);
}

void ZOVSelfTimerViewController::setStartingCountdownTime(std::uint64_t seconds) {
    if (seconds == startingCountdownTime_) return;
    startingCountdownTime_ = seconds;
    // During a countdown the new length is only stored, and the label shows it once the countdown
    // ends.
    if (!countdownInProgress_) showTime(seconds);
}

void ZOVSelfTimerViewController::setCurrentCountdownTime(std::uint64_t seconds) {
    if (seconds == currentCountdownTime_) return;
    currentCountdownTime_ = seconds;
    if (countdownInProgress_) showTime(seconds);
}

void ZOVSelfTimerViewController::setCountdownInProgress(bool inProgress) {
    if (inProgress == countdownInProgress_) return;
    countdownInProgress_ = inProgress;
    if (tapToSetTimeLabel_)
        tapToSetTimeLabel_->setText(base::localized(inProgress ? "Tap to cancel" : "Tap to set time"));
    if (overlayView_) overlayView_->setBackgroundColor(ui::Color::white(0, inProgress ? 0.25 : 0.75));
    showTime(inProgress ? currentCountdownTime_ : startingCountdownTime_);
}

void ZOVSelfTimerViewController::start() {
    if (countdownInProgress_) stop();
    // One more than the length, because the direct call at the end takes one off at once. A length
    // of 3 goes from 4 to 3 immediately, then reaches 2, 1 and 0 after one, two and three seconds.
    setCurrentCountdownTime(startingCountdownTime_ + 1);
    setCountdownInProgress(true);
    std::weak_ptr<ZOVSelfTimerViewController> weakSelf =
        std::static_pointer_cast<ZOVSelfTimerViewController>(shared_from_this());
    // The timer is created before that first direct tick because a length of 0 reaches zero within
    // it, and the tick then has to find the timer to stop it.
    timer_ = base::Timer::scheduled(1.0, true, [weakSelf] {
        if (auto self = weakSelf.lock()) self->selfTimerTimerFiredMethod();
    });
    // The first second counts at once, so the picture is due `length` seconds from now.
    selfTimerTimerFiredMethod();
}

void ZOVSelfTimerViewController::selfTimerTimerFiredMethod() {
    // Ignores a tick outside a countdown, and keeps the unsigned time from wrapping around below
    // zero.
    if (!countdownInProgress_ || currentCountdownTime_ == 0) return;
    setCurrentCountdownTime(currentCountdownTime_ - 1);
    const std::uint64_t left = currentCountdownTime_;
    // A one-second countdown makes no tick sounds. One of 10 plays the third sound at 10 to 6 and
    // the second at 5 to 2.
    if (startingCountdownTime_ > 1 && soundEnabled_) {
        if (left >= 6) {
            play(sounds_.third);
        } else if (left >= 2) {
            play(sounds_.second);
        } else if (left == 1) {
            std::weak_ptr<ZOVSelfTimerViewController> weakSelf =
                std::static_pointer_cast<ZOVSelfTimerViewController>(shared_from_this());
            // Drops the handles left from an earlier countdown before the four new sounds are
            // queued at 0, 0.25, 0.5 and 0.75 seconds.
            pendingSounds_.clear();
            for (int i = 0; i < 4; ++i)
                pendingSounds_.push_back(base::Queue::main().after(0.25 * i, [weakSelf] {
                    if (auto self = weakSelf.lock()) self->play(self->sounds_.first);
                }));
        }
    }
    auto listener = delegate();
    if (left > 0) {
        if (listener) listener->selfTimerDidUpdateCountdownTime(*this);
        return;
    }
    // The delegate is called while countdownInProgress() is still true and the current time is
    // already 0.
    if (listener) listener->selfTimerDidFire(*this);
    if (timer_) timer_->invalidate();
    timer_.reset();
    setCountdownInProgress(false);
    if (overlayView_) {
        // The overlay vanishes at once and fades back in. The block holds the view itself, so it
        // does not depend on the controller.
        overlayView_->setAlpha(0);
        auto overlay = overlayView_;
        ui::View::animate(0.3, 0.1, {}, [overlay] { overlay->setAlpha(1); });
    }
}

void ZOVSelfTimerViewController::stop() {
    // Makes stopping an idle timer silent, which matters because removal from the parent calls
    // this in either state.
    if (!countdownInProgress_) return;
    if (soundEnabled_) play(sounds_.cancel);
    // Quick sounds still queued from the last second would otherwise play after the cancel sound.
    for (auto& pending : pendingSounds_) pending.cancel();
    pendingSounds_.clear();
    if (timer_) timer_->invalidate();
    timer_.reset();
    // Brings back the starting length and the "Tap to set time" text; the current time keeps the
    // value it stopped at.
    setCountdownInProgress(false);
}
