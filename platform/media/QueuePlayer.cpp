/*
 * Holds the current item in the base class and the ones after it in waiting_, so an item is in one
 * place or the other and waiting_ is used only while something is current. Advancing moves the
 * front of waiting_ into the current slot, and an empty waiting_ leaves no current item.
 */
#include "platform/media/QueuePlayer.h"

#include <algorithm>

namespace media {

QueuePlayer::QueuePlayer() { setActionAtItemEnd(ActionAtItemEnd::Advance); }

std::shared_ptr<QueuePlayer> QueuePlayer::queuePlayerWithItems(std::vector<std::shared_ptr<PlayerItem>> items) {
    std::shared_ptr<QueuePlayer> player(new QueuePlayer);
    for (auto& item : items) player->insertItem(item, nullptr);
    return player;
}

std::vector<std::shared_ptr<PlayerItem>> QueuePlayer::items() const {
    std::vector<std::shared_ptr<PlayerItem>> all;
    if (currentItem()) all.push_back(currentItem());
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    return all;
}

// With A current and B, C waiting, D goes to the front when placed after A, between B and C when
// placed after B, and last when afterItem is null. If nothing is current, the item becomes current
// whatever afterItem is.
void QueuePlayer::insertItem(std::shared_ptr<PlayerItem> item, const std::shared_ptr<PlayerItem>& afterItem) {
    if (!item || item == currentItem() || std::find(waiting_.begin(), waiting_.end(), item) != waiting_.end())
        return;
    if (!currentItem()) {
        setCurrentItem(std::move(item));
        return;
    }
    auto after = std::find(waiting_.begin(), waiting_.end(), afterItem);
    if (afterItem == currentItem())
        waiting_.insert(waiting_.begin(), std::move(item));
    else if (after == waiting_.end())
        waiting_.push_back(std::move(item));
    else
        waiting_.insert(after + 1, std::move(item));
}

void QueuePlayer::removeItem(const std::shared_ptr<PlayerItem>& item) {
    if (item && item == currentItem()) {
        advanceToNextItem();
        return;
    }
    std::erase(waiting_, item);
}

void QueuePlayer::advanceToNextItem() {
    std::shared_ptr<PlayerItem> next;
    if (!waiting_.empty()) {
        next = waiting_.front();
        // Taken out before it becomes current, so observers of the change do not see it twice in
        // items().
        waiting_.erase(waiting_.begin());
    }
    setCurrentItem(std::move(next));
}

void QueuePlayer::removeAllItems() {
    // Emptied first, because an observer of the change to null may insert new items, as
    // PlayerLooper does, and a later clear would discard them.
    waiting_.clear();
    setCurrentItem(nullptr);
}

void QueuePlayer::itemDidReachEnd() {
    if (actionAtItemEnd() == ActionAtItemEnd::Advance)
        advanceToNextItem();
    else
        Player::itemDidReachEnd();
}

}  // namespace media
