// media::PlayerItem: one movie file as a player plays it: its status (ready to play or failed, with the
// error), duration, picture size and the time the player has reached in it.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/media/Observation.h"

namespace media {

inline constexpr const char* kErrorDomain = "media";

// Posted on the main thread through base::NotificationCenter::defaultCenter(), with the item as the
// object, when a player has played the item to its end.
inline constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTimeNotification";

enum class PlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

// A time that is not known yet (an item not ready to play); a stream without an end is +infinity.
inline constexpr double kInvalidTime = std::numeric_limits<double>::quiet_NaN();
inline bool isValidTime(double seconds) { return !std::isnan(seconds); }

class Player;

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    // Opens the file now to check that it is a movie: an error when it cannot be read. The item's
    // duration and size are known at once; its status stays Unknown until a player has loaded it.
    static base::Result<std::shared_ptr<PlayerItem>> itemWithPath(const std::string& path);
    // An item that is not checked until a player loads it (a file that fails then makes the item
    // Failed, with the error).
    static std::shared_ptr<PlayerItem> itemWithURL(const std::string& path);
    // A new item for the same file (a looper plays copies of its template item).
    std::shared_ptr<PlayerItem> copy() const;

    const std::string& path() const { return path_; }
    // Seconds; kInvalidTime while unknown (an unchecked item that is not ready yet).
    double duration() const { return duration_; }
    int width() const { return width_; }  // as displayed (the stream's rotation applied)
    int height() const { return height_; }
    bool hasAudio() const { return hasAudio_; }

    PlayerItemStatus status() const { return status_; }
    const std::optional<base::Error>& error() const { return error_; }
    // Where the player is in this item (seconds); 0 before it plays.
    double currentTime() const;

    // Calls `observer` with each new status, and at once with the current one when `initial`.
    Observation addStatusObserver(std::function<void(PlayerItemStatus)> observer, bool initial);

private:
    friend class Player;
    struct Private {};

public:
    PlayerItem(Private, std::string path) : path_(std::move(path)) {}

private:
    void setLoaded(double duration, int width, int height, bool hasAudio);
    void setStatus(PlayerItemStatus status, std::optional<base::Error> error = std::nullopt);
    void setPlayer(const std::shared_ptr<Player>& player) { player_ = player; }
    void setParkedTime(double seconds) { parkedTime_ = seconds; }

    std::string path_;
    double duration_ = kInvalidTime;
    int width_ = 0, height_ = 0;
    bool hasAudio_ = false;
    PlayerItemStatus status_ = PlayerItemStatus::Unknown;
    std::optional<base::Error> error_;
    std::weak_ptr<Player> player_;  // the player that plays it now
    double parkedTime_ = 0;         // the time when no player plays it
    ObserverList<PlayerItemStatus> statusObservers_;
};

}  // namespace media
