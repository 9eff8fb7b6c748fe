/*
 * Creates items either checked, with facts read from the opened movie, or unchecked, with facts
 * the player fills in through setLoaded() before it marks the item ready.
 */
#include "platform/media/PlayerItem.h"

#include "platform/media/Movie.h"

namespace media {

base::Result<std::shared_ptr<PlayerItem>> PlayerItem::itemWithPath(const std::string& path) {
    auto movie = Movie::open(path);
    if (!movie) return movie.error();
    auto item = std::make_shared<PlayerItem>(Private{}, path);
    item->duration_ = (*movie)->duration();
    item->width_ = (*movie)->width();
    item->height_ = (*movie)->height();
    item->hasAudio_ = (*movie)->hasAudio();
    return item;
}

std::shared_ptr<PlayerItem> PlayerItem::itemWithURL(const std::string& path) {
    return std::make_shared<PlayerItem>(Private{}, path);
}

std::shared_ptr<PlayerItem> PlayerItem::copy() const {
    // Only the path and facts carry over; status, error, observers and parked time start afresh.
    auto item = std::make_shared<PlayerItem>(Private{}, path_);
    item->duration_ = duration_;
    item->width_ = width_;
    item->height_ = height_;
    item->hasAudio_ = hasAudio_;
    return item;
}

void PlayerItem::setLoaded(double duration, int width, int height, bool hasAudio) {
    duration_ = duration;
    width_ = width;
    height_ = height;
    hasAudio_ = hasAudio;
}

void PlayerItem::setStatus(PlayerItemStatus status, std::optional<base::Error> error) {
    if (status == status_) return;
    status_ = status;
    // Set before observers run, so they can read it. A status passed without an error clears the
    // old one; a repeated status changes nothing.
    error_ = std::move(error);
    statusObservers_.notify(status_);
}

Observation PlayerItem::addStatusObserver(std::function<void(PlayerItemStatus)> observer, bool initial) {
    if (initial) observer(status_);
    return statusObservers_.add(std::move(observer));
}

}  // namespace media
