// media::Player: plays one item at a time (a QueuePlayer plays a list): play, pause, rate, seek, the
// current time on base::Clock (or on the sound output's clock while sound plays), status, and the
// picture of the moment for player views. Decoding runs on a worker thread per item; everything else,
// every observer and notification included, runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/FrameMailbox.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/Frame.h"
#include "platform/media/Observation.h"
#include "platform/media/PlayerItem.h"

namespace base {
class Timer;
}

namespace media {

namespace detail {
class ItemDecoder;
}

enum class PlayerStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
enum class ActionAtItemEnd { Advance, Pause, None };

class Player : public std::enable_shared_from_this<Player> {
public:
    static std::shared_ptr<Player> playerWithPlayerItem(std::shared_ptr<PlayerItem> item);
    virtual ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::shared_ptr<PlayerItem> currentItem() const { return item_; }
    // Plays `item` from its start in place of the current one (nullptr empties the player).
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    // Ready once the player can play (it has its output); Failed is not reached by this player.
    PlayerStatus status() const { return PlayerStatus::ReadyToPlay; }

    double rate() const { return rate_; }
    void setRate(double rate);
    void play() { setRate(1.0); }
    void pause() { setRate(0.0); }

    // Seconds into the current item (0 without one).
    double currentTime() const;
    // Moves to `seconds` (clamped to the item); the picture follows once the decoder has reached it.
    // The completion runs on the main thread: true when the seek finished, false when another seek or
    // a new item replaced it.
    void seekToTime(double seconds, std::function<void(bool finished)> completion = nullptr);

    ActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(ActionAtItemEnd action) { actionAtItemEnd_ = action; }
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);

    // The picture at the current time (nullptr before the first frame of the item is decoded).
    std::shared_ptr<const Frame> currentFrame() const { return frame_; }

    Observation addRateObserver(std::function<void(double)> observer, bool initial);
    Observation addCurrentItemObserver(std::function<void(std::shared_ptr<PlayerItem>)> observer, bool initial);
    // Called when the picture changes (player views redraw).
    Observation addFrameObserver(std::function<void()> observer);
    // Calls `observer` with the current time every `interval` seconds of base::Clock while the
    // player plays, and whenever the time jumps (a seek, a new item).
    Observation addPeriodicTimeObserver(double interval, std::function<void(double)> observer);

    // The sound output in use (nullptr until an item with sound is ready).
    AudioOutput* audioOutput() const { return audio_.get(); }

protected:
    Player();
    // An item reached its end: what happens next (a queue player advances).
    virtual void itemDidReachEnd();
    // Installs `item` as the current one, from its start, and loads it.
    void setCurrentItem(std::shared_ptr<PlayerItem> item);

private:
    friend class PlayerItem;
    void decoderDidOpen(std::uint64_t generation);
    void decoderDidFail(std::uint64_t generation, base::Error error);
    void decoderHasFrames(std::uint64_t generation);
    void tick();
    void present();
    void checkEnd();
    bool audible() const;
    void pumpAudio(double time);
    void updateTicking();
    void anchor(double time);
    double clockTime() const;
    void notifyTimeJump();

    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<detail::ItemDecoder> decoder_;
    std::shared_ptr<base::FrameMailbox<std::uint64_t>> decoderWake_;  // the decoder's wake-ups, main queue
    std::uint64_t generation_ = 0;  // changes with every item, so late decoder reports are dropped
    double rate_ = 0;
    ActionAtItemEnd actionAtItemEnd_ = ActionAtItemEnd::Pause;
    bool muted_ = false;
    // The player's time is anchorTime_ + (clock - anchorClock_) * rate_ without a sound clock.
    double anchorTime_ = 0, anchorClock_ = 0;
    bool atEnd_ = false;
    bool frameNeeded_ = false;  // the next picture is the first one after a seek
    std::uint64_t seekGeneration_ = 0;
    std::function<void(bool)> seekCompletion_;
    std::optional<double> pendingSeek_;  // the target until the decoder has a frame there
    std::unique_ptr<AudioOutput> audio_;
    std::shared_ptr<const Frame> frame_;
    std::shared_ptr<base::Timer> timer_;
    ObserverList<double> rateObservers_;
    ObserverList<std::shared_ptr<PlayerItem>> currentItemObservers_;
    ObserverList<> frameObservers_;
    struct PeriodicObserver;
    std::vector<std::shared_ptr<PeriodicObserver>> periodic_;
};

}  // namespace media
