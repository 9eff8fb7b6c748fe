// media::PlayerLooper: plays copies of one template item over and over through a queue player.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/media/Observation.h"
#include "platform/media/QueuePlayer.h"

namespace media {

enum class PlayerLooperStatus { Unknown = 0, Ready = 1, Failed = 2, Cancelled = 3 };

class PlayerLooper : public std::enable_shared_from_this<PlayerLooper> {
public:
    // Replaces the player's items with copies of `templateItem`. The looper holds the player weakly.
    static std::shared_ptr<PlayerLooper> playerLooperWithPlayer(const std::shared_ptr<QueuePlayer>& player,
                                                                const std::shared_ptr<PlayerItem>& templateItem);
    ~PlayerLooper();

    // Ready once the first copy is ready to play; Failed (with the error) when a copy fails.
    PlayerLooperStatus status() const { return status_; }
    const std::optional<base::Error>& error() const { return error_; }
    // Copies played to their end.
    int loopCount() const { return loopCount_; }
    // Stops looping: the copies are taken out of the player.
    void disableLooping();

    Observation addStatusObserver(std::function<void(PlayerLooperStatus)> observer, bool initial);

    struct Private {};
    PlayerLooper(Private) {}

private:
    static constexpr int kCopies = 2;
    void refill();
    void watch(const std::shared_ptr<PlayerItem>& item);
    void setStatus(PlayerLooperStatus status, std::optional<base::Error> error = std::nullopt);

    std::weak_ptr<QueuePlayer> player_;
    std::shared_ptr<PlayerItem> template_;
    std::vector<std::shared_ptr<PlayerItem>> copies_;
    std::vector<Observation> itemObservations_;
    Observation currentItemObservation_;
    std::shared_ptr<PlayerItem> lastCurrent_;
    PlayerLooperStatus status_ = PlayerLooperStatus::Unknown;
    std::optional<base::Error> error_;
    int loopCount_ = 0;
    bool looping_ = true;
    ObserverList<PlayerLooperStatus> statusObservers_;
};

}  // namespace media
