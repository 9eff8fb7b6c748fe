// ZOVVideoViewDataSource: what a video page asks of the viewer (its thumbnail and its player item),
// naming its item by the page's pageIndex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/Image.h"

class ZOVVideoViewController;

class ZOVVideoViewDataSource {
public:
    // The item (or none) and whether it plays as a looping video. May be called on any queue.
    using PlayerItemResultHandler = std::function<void(std::shared_ptr<media::PlayerItem> item, bool isLooping)>;
    // Download progress (0 to 1) and an error, or none. May be called on any queue.
    using PlayerItemProgressHandler = std::function<void(double progress, const std::optional<base::Error>& error)>;

    virtual ~ZOVVideoViewDataSource() = default;

    // A still of the item with its aspect ratio, at once.
    virtual ui::Image aspectRatioThumbnailForVideoViewController(ZOVVideoViewController& controller) = 0;
    // Starts the player-item request; returns its ID (0 when none was started).
    virtual std::int32_t requestPlayerItemForVideoViewController(ZOVVideoViewController& controller,
                                                                 PlayerItemResultHandler resultHandler,
                                                                 PlayerItemProgressHandler progressHandler) = 0;
    // Cancels the request with that ID; 0 and finished requests must be accepted.
    virtual void videoViewControllerCancelRequest(ZOVVideoViewController& controller, std::int32_t requestID) = 0;
};
