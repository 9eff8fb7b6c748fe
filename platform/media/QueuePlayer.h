// media::QueuePlayer: a player of a list of items, which moves to the next item when one ends.
#pragma once

#include <vector>

#include "platform/media/Player.h"

namespace media {

class QueuePlayer : public Player {
public:
    static std::shared_ptr<QueuePlayer> queuePlayerWithItems(std::vector<std::shared_ptr<PlayerItem>> items);

    // The current item first, then those waiting.
    std::vector<std::shared_ptr<PlayerItem>> items() const;
    // Inserts `item` after `afterItem` (at the end when afterItem is nullptr or not in the list).
    // An item already in the list is not inserted again.
    void insertItem(std::shared_ptr<PlayerItem> item, const std::shared_ptr<PlayerItem>& afterItem);
    void removeItem(const std::shared_ptr<PlayerItem>& item);
    void advanceToNextItem();
    void removeAllItems();

protected:
    QueuePlayer();
    void itemDidReachEnd() override;

private:
    std::vector<std::shared_ptr<PlayerItem>> waiting_;
};

}  // namespace media
