/*
 * Plays an item by deriving a media time from a clock and asking the item's decoder for the
 * picture and sound that time calls for. Installing an item starts a decoder whose reports reach
 * the main queue tagged with a generation, and those of a replaced item are ignored there. While
 * the item is ready, the rate is not zero and the end is not reached, a timer presents pictures,
 * feeds sound and checks for the end. Changes of rate, muting or position anchor the time first,
 * so that clockTime() goes on from the right value.
 */
#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/base/Clock.h"
#include "platform/base/FrameMailbox.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/Timer.h"
#include "platform/media/detail/ItemDecoder.h"

namespace media {

namespace {
constexpr double kTickInterval = 1.0 / 60.0;
double clockNow() { return base::Clock::current().now(); }
}  // namespace

// Shared by periodic_ and the closure in the Observation; clearing `active` also stops calls from
// a copy of the list that is being walked.
struct Player::PeriodicObserver {
    double interval;
    std::function<void(double)> callback;
    double lastFired = -std::numeric_limits<double>::infinity();
    bool active = true;
};

Player::Player() = default;

Player::~Player() {
    if (timer_) timer_->invalidate();
    if (item_) {
        item_->setParkedTime(anchorTime_);
        item_->setPlayer(nullptr);
    }
}

std::shared_ptr<Player> Player::playerWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    // setCurrentItem() uses shared_from_this(), so a shared_ptr must own the player before it is
    // called.
    std::shared_ptr<Player> player(new Player);
    player->setCurrentItem(std::move(item));
    return player;
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    if (item == item_) return;
    setCurrentItem(std::move(item));
}

void Player::setCurrentItem(std::shared_ptr<PlayerItem> item) {
    if (item_) {
        // Parked before the resets below, because currentTime() still reads the old item's anchor,
        // pending seek and end state.
        item_->setParkedTime(currentTime());
        item_->setPlayer(nullptr);
    }
    decoder_.reset();
    if (auto wake = std::exchange(decoderWake_, nullptr)) wake->close();
    ++generation_;
    frame_.reset();
    atEnd_ = false;
    pendingSeek_.reset();
    // The decoder is already gone, so a completion that seeks again gets false at once.
    if (auto completion = std::exchange(seekCompletion_, nullptr)) completion(false);
    if (audio_) audio_->flush();
    item_ = std::move(item);
    anchor(0);
    if (item_) {
        item_->setPlayer(shared_from_this());
        std::weak_ptr<Player> weak = weak_from_this();
        std::uint64_t generation = generation_;
        // The decoder's "frames are ready" reaches the main queue through a mailbox: however often
        // it says so, one wake-up at a time is queued, and a replaced item's wake-ups never deliver.
        decoderWake_ = base::FrameMailbox<std::uint64_t>::create([weak](std::uint64_t itemGeneration) {
            if (auto player = weak.lock()) player->decoderHasFrames(itemGeneration);
        });
        detail::ItemDecoder::Listener listener;
        listener.opened = [weak, generation] {
            base::Queue::main().async([weak, generation] {
                if (auto player = weak.lock()) player->decoderDidOpen(generation);
            });
        };
        listener.failed = [weak, generation](base::Error error) {
            base::Queue::main().async([weak, generation, error] {
                if (auto player = weak.lock()) player->decoderDidFail(generation, error);
            });
        };
        listener.changed = [wake = std::weak_ptr(decoderWake_), generation] {
            if (auto mailbox = wake.lock()) mailbox->post(generation);
        };
        decoder_ = std::make_shared<detail::ItemDecoder>(item_->path(), std::move(listener));
    }
    currentItemObservers_.notify(item_);
    frameObservers_.notify();
    notifyTimeJump();
    updateTicking();
}

void Player::decoderDidOpen(std::uint64_t generation) {
    if (generation != generation_ || !item_) return;
    auto facts = decoder_->facts();
    // Infinity keeps currentTime() from clamping, and makes checkEnd() take the end from the
    // decoder.
    double duration = facts.duration > 0 ? facts.duration : std::numeric_limits<double>::infinity();
    item_->setLoaded(duration, facts.width, facts.height, facts.hasAudio);
    if (facts.hasAudio && !audio_) audio_ = makeAudioOutput();
    // Restarts the clock at the same time, before observers can read it. Otherwise loading would
    // count as playing: after play() and 0.4 s of opening, the item would start at 0.4 instead of
    // 0.
    anchor(anchorTime_);
    auto item = item_;
    item->setStatus(PlayerItemStatus::ReadyToPlay);
    if (item != item_) return;  // an observer replaced it
    updateTicking();
    present();
}

void Player::decoderDidFail(std::uint64_t generation, base::Error error) {
    if (generation != generation_ || !item_) return;
    auto item = item_;
    item->setStatus(PlayerItemStatus::Failed, std::move(error));
    if (item == item_) updateTicking();
}

void Player::decoderHasFrames(std::uint64_t generation) {
    if (generation != generation_ || !decoder_) return;
    // A report for an earlier seek does not count: after two quick seeks seekGeneration_ is 2
    // higher, and only the second one's arrival ends the wait. Anchoring again leaves out the time
    // the decoder took.
    if (pendingSeek_ && decoder_->seekDone() >= seekGeneration_) {
        anchor(*pendingSeek_);
        pendingSeek_.reset();
        if (auto completion = std::exchange(seekCompletion_, nullptr)) completion(true);
        // The completion may have installed another item, whose generation differs.
        if (generation != generation_) return;
        notifyTimeJump();
    }
    present();
    checkEnd();
}

void Player::setRate(double rate) {
    if (rate == rate_) return;
    // Must precede the new rate, since clockTime() multiplies all time since the anchor by rate_.
    // Anchored at 10 and played 4 s at rate 1, the time is 14; switching to 2 without this would
    // read 18.
    anchor(currentTime());
    rate_ = rate;
    if (audio_ && rate_ != 1.0) audio_->flush();
    rateObservers_.notify(rate_);
    updateTicking();
}

void Player::setMuted(bool muted) {
    // The time goes on from where it is, whichever clock keeps it from now on.
    anchor(currentTime());
    muted_ = muted;
    if (muted_ && audio_) audio_->flush();
}

bool Player::audible() const {
    return audio_ && !muted_ && rate_ == 1.0 && item_ && item_->hasAudio();
}

double Player::clockTime() const {
    // A sound clock behind the anchor is passed over, so the time does not fall back before the
    // point last set. The formula then applies: anchor 12, 0.5 s later at rate 2, gives 13.
    if (audible())
        if (auto heard = audio_->playbackTime(); heard && *heard >= anchorTime_) return *heard;
    return anchorTime_ + (clockNow() - anchorClock_) * rate_;
}

double Player::currentTime() const {
    if (!item_) return 0;
    if (pendingSeek_) return *pendingSeek_;
    if (rate_ == 0 || atEnd_ || item_->status() != PlayerItemStatus::ReadyToPlay) return anchorTime_;
    double time = std::max(0.0, clockTime());
    double duration = item_->duration();
    if (isValidTime(duration) && std::isfinite(duration)) time = std::min(time, duration);
    return time;
}

void Player::anchor(double time) {
    anchorTime_ = time;
    anchorClock_ = clockNow();
}

void Player::seekToTime(double seconds, std::function<void(bool)> completion) {
    if (auto previous = std::exchange(seekCompletion_, nullptr)) previous(false);
    if (!item_ || !decoder_) {
        if (completion) completion(false);
        return;
    }
    // With a duration of 20, a request for 25 goes to 20, and -3 goes to 0. NaN and infinity go to
    // 0 too.
    double target = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
    double duration = item_->duration();
    if (isValidTime(duration) && std::isfinite(duration)) target = std::min(target, duration);
    atEnd_ = false;
    anchor(target);
    pendingSeek_ = target;
    seekCompletion_ = std::move(completion);
    ++seekGeneration_;
    // The old picture stays in frame_ during the seek, so this flag is what makes present() ask
    // for a first frame again.
    frameNeeded_ = true;
    if (audio_) audio_->flush();
    decoder_->seek(target, seekGeneration_);
    notifyTimeJump();
    updateTicking();
}

void Player::itemDidReachEnd() {
    switch (actionAtItemEnd_) {
    case ActionAtItemEnd::Pause:
        setRate(0);
        break;
    case ActionAtItemEnd::Advance:
        setCurrentItem(nullptr);
        break;
    case ActionAtItemEnd::None:
        break;
    }
}

void Player::checkEnd() {
    if (!decoder_ || atEnd_ || pendingSeek_ || rate_ <= 0) return;
    if (item_->status() != PlayerItemStatus::ReadyToPlay || !decoder_->finished()) return;
    double end = item_->duration();
    if (!std::isfinite(end)) end = decoder_->endTime().value_or(0);
    double time = currentTime();
    // The decoder finishes ahead of the playback, so the time must have arrived as well. The
    // margin absorbs rounding: 9.9999995 counts as the end of a 10 s item.
    if (time + 1e-6 < end && clockTime() + 1e-6 < end) return;
    anchor(end);
    atEnd_ = true;
    updateTicking();
    auto item = item_;
    base::NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification, item.get());
    // An observer may have replaced the item or sought back, which clears atEnd_; the end action
    // is then skipped.
    if (item == item_ && atEnd_) itemDidReachEnd();
}

void Player::present() {
    if (!decoder_ || pendingSeek_) return;
    double time = currentTime();
    bool first = !frame_ || frameNeeded_;
    if (auto frame = decoder_->takeFrame(time, first)) {
        frame_ = std::move(frame);
        frameNeeded_ = false;
        frameObservers_.notify();
    }
    pumpAudio(time);
}

void Player::pumpAudio(double time) {
    if (!decoder_ || !item_ || !item_->hasAudio() || rate_ == 0 || atEnd_) return;
    bool heard = audible();
    // Sound is taken even when it is not heard and then dropped, so muted playback uses it up as
    // it goes. When heard, it is requested ahead by the output's preferred lead.
    auto chunks = decoder_->takeAudio(time + (heard ? audio_->preferredLead() : 0.0));
    if (!heard) return;
    for (auto& chunk : chunks)
        audio_->write(chunk.samples.data(), chunk.samples.size() / kAudioChannels, chunk.startTime);
}

void Player::tick() {
    present();
    checkEnd();
    double now = clockNow();
    // Walks a copy, because a callback may add or remove observers.
    auto observers = periodic_;
    for (auto& observer : observers) {
        // Calls fall on ticks, so an interval is rounded up to whole ones: 0.04 s fires on every
        // third tick, about 0.05 s apart.
        if (!observer->active || now - observer->lastFired < observer->interval - 1e-9) continue;
        observer->lastFired = now;
        observer->callback(currentTime());
    }
}

void Player::notifyTimeJump() {
    double now = clockNow();
    auto observers = periodic_;
    for (auto& observer : observers) {
        if (!observer->active) continue;
        // The next periodic call then comes a full interval after the jump.
        observer->lastFired = now;
        observer->callback(currentTime());
    }
}

// Starts or stops the timer to match the state; repeated calls change nothing, so it follows each
// change of item, status, rate or end.
void Player::updateTicking() {
    bool wanted = item_ && rate_ != 0 && !atEnd_ && item_->status() == PlayerItemStatus::ReadyToPlay;
    if (wanted && !timer_) {
        std::weak_ptr<Player> weak = weak_from_this();
        timer_ = base::Timer::scheduled(kTickInterval, true, base::Queue::main(), [weak] {
            if (auto player = weak.lock()) player->tick();
        });
    } else if (!wanted && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

Observation Player::addRateObserver(std::function<void(double)> observer, bool initial) {
    if (initial) observer(rate_);
    return rateObservers_.add(std::move(observer));
}

Observation Player::addCurrentItemObserver(std::function<void(std::shared_ptr<PlayerItem>)> observer, bool initial) {
    if (initial) observer(item_);
    return currentItemObservers_.add(std::move(observer));
}

Observation Player::addFrameObserver(std::function<void()> observer) {
    return frameObservers_.add(std::move(observer));
}

Observation Player::addPeriodicTimeObserver(double interval, std::function<void(double)> observer) {
    // An interval of zero or less becomes half a tick, which fires on every tick.
    auto entry = std::make_shared<PeriodicObserver>(PeriodicObserver{std::max(interval, kTickInterval / 2),
                                                                     std::move(observer)});
    entry->lastFired = clockNow();
    periodic_.push_back(entry);
    std::weak_ptr<Player> weak = weak_from_this();
    return Observation([weak, entry] {
        entry->active = false;
        if (auto player = weak.lock()) std::erase(player->periodic_, entry);
    });
}

// PlayerItem

double PlayerItem::currentTime() const {
    auto player = player_.lock();
    // A player that has moved on to another item no longer speaks for this one.
    if (player && player->currentItem().get() == this) return player->currentTime();
    return parkedTime_;
}

}  // namespace media
