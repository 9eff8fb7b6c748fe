/*
 * Keeps a queue player stocked with copies of one template item, so that one copy follows another.
 * When the player's current item changes, the observer added in the factory retires the copy that
 * was left, counts it and calls refill, which appends a new one at the back. Status reports from
 * the copies drive the looper's own status, and Failed stops the refilling.
 */
#include "platform/media/PlayerLooper.h"

#include <algorithm>

namespace media {

std::shared_ptr<PlayerLooper> PlayerLooper::playerLooperWithPlayer(const std::shared_ptr<QueuePlayer>& player,
                                                                   const std::shared_ptr<PlayerItem>& templateItem) {
    auto looper = std::make_shared<PlayerLooper>(Private{});
    looper->player_ = player;
    looper->template_ = templateItem;
    // Without a player or a template the caller still gets a looper, but one that is Failed from
    // the start, with no error set and nothing observed.
    if (!player || !templateItem) {
        looper->status_ = PlayerLooperStatus::Failed;
        return looper;
    }
    player->removeAllItems();
    looper->refill();
    // The observer is added after the first copies are in, so filling the queue is not counted as
    // a change of item; lastCurrent_ is therefore set by hand.
    looper->lastCurrent_ = player->currentItem();
    std::weak_ptr<PlayerLooper> weak = looper;
    looper->currentItemObservation_ = player->addCurrentItemObserver(
        [weak](const std::shared_ptr<PlayerItem>& current) {
            auto self = weak.lock();
            if (!self) return;
            auto previous = std::exchange(self->lastCurrent_, current);
            if (previous && std::find(self->copies_.begin(), self->copies_.end(), previous) != self->copies_.end()) {
                std::erase(self->copies_, previous);
                if (self->looping_) ++self->loopCount_;
            }
            if (self->looping_) self->refill();
        },
        false);
    return looper;
}

PlayerLooper::~PlayerLooper() = default;

void PlayerLooper::refill() {
    auto player = player_.lock();
    if (!player || !looping_ || status_ == PlayerLooperStatus::Failed) return;
    auto queued = player->items();
    auto inQueue = [&](const std::shared_ptr<PlayerItem>& item) {
        return std::find(queued.begin(), queued.end(), item) != queued.end();
    };
    std::erase_if(copies_, [&](const std::shared_ptr<PlayerItem>& item) { return !inQueue(item); });
    while (copies_.size() < std::size_t(kCopies)) {
        auto copy = template_->copy();
        // Recorded before the insert: inserting into an empty player changes its current item,
        // which can call refill again from the observer, and that inner call has to count this
        // copy.
        copies_.push_back(copy);
        watch(copy);
        player->insertItem(copy, nullptr);
        // The insert can run callbacks that stop looping or report a failure, so both are checked
        // again before another copy is made.
        if (!looping_ || status_ == PlayerLooperStatus::Failed) return;
    }
}

void PlayerLooper::watch(const std::shared_ptr<PlayerItem>& item) {
    std::weak_ptr<PlayerLooper> weak = weak_from_this();
    std::weak_ptr<PlayerItem> weakItem = item;
    itemObservations_.push_back(item->addStatusObserver(
        [weak, weakItem](PlayerItemStatus status) {
            auto self = weak.lock();
            auto item = weakItem.lock();
            if (!self || !item) return;
            if (status == PlayerItemStatus::ReadyToPlay && self->status_ == PlayerLooperStatus::Unknown)
                self->setStatus(PlayerLooperStatus::Ready);
            else if (status == PlayerItemStatus::Failed)
                self->setStatus(PlayerLooperStatus::Failed, item->error());
        },
        false));
    // Observations of copies that have left the queue are dropped with their items' lists.
    if (itemObservations_.size() > std::size_t(4 * kCopies)) itemObservations_.erase(itemObservations_.begin());
}

void PlayerLooper::disableLooping() {
    // Cleared first, so that later item changes neither refill the queue nor raise the count. The
    // current copy stays in the player and plays on, since removing it would advance the queue.
    looping_ = false;
    auto player = player_.lock();
    if (!player) return;
    for (auto& copy : copies_)
        if (copy != player->currentItem()) player->removeItem(copy);
    player->setActionAtItemEnd(ActionAtItemEnd::Advance);
}

void PlayerLooper::setStatus(PlayerLooperStatus status, std::optional<base::Error> error) {
    // A repeated status is dropped together with its error, so after two failures in a row the
    // first error is the one kept.
    if (status == status_) return;
    status_ = status;
    error_ = std::move(error);
    statusObservers_.notify(status_);
}

Observation PlayerLooper::addStatusObserver(std::function<void(PlayerLooperStatus)> observer, bool initial) {
    if (initial) observer(status_);
    return statusObservers_.add(std::move(observer));
}

}  // namespace media
