// ZOVAssetViewerProtocol, ZOVAssetViewerDelegate and ZOVVideoViewDataSource: what the viewer and the
// zoom transitions may ask of any viewer page, what a page tells the viewer, and what a video page asks
// of the viewer. Pages never touch the photo library: they name their item by their page index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/media/Movie.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class ZOVAssetViewerProtocol;

// Told by the pages (the viewer implements it).
class ZOVAssetViewerDelegate {
public:
    virtual ~ZOVAssetViewerDelegate() = default;
    // Whether the page may start loading now (no while the editor is presented over the viewer).
    virtual bool assetViewerShouldLoadAsset(ZOVAssetViewerProtocol& page) = 0;
    // The page asks the viewer to hide its bars (a video page when playback starts).
    virtual void assetViewerEnterFullScreenMode() = 0;
    // The page asks the viewer to toggle its bars (a video page when playback ends).
    virtual void assetViewerToggleFullScreenMode() = 0;
};

// Adopted by every viewer page (a ui::ViewController that also derives from this).
class ZOVAssetViewerProtocol {
public:
    virtual ~ZOVAssetViewerProtocol() = default;
    // The item index of the page in the viewer's collection (section 0).
    virtual std::int64_t pageIndex() const = 0;
    virtual void setPageIndex(std::int64_t index) = 0;
    virtual bool fullScreenMode() const = 0;
    // Only records the mode.
    virtual void setFullScreenMode(bool fullScreenMode) = 0;
    // Records the mode and updates what the page shows for it; nothing when the mode is unchanged.
    virtual void setFullScreenMode(bool fullScreenMode, bool animated) = 0;
    virtual std::shared_ptr<ZOVAssetViewerDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<ZOVAssetViewerDelegate> delegate) = 0;
    // The blurred background the viewer made for this page (the page only keeps it).
    virtual const ui::Image& backgroundImage() const = 0;
    virtual void setBackgroundImage(const ui::Image& image) = 0;
    // The view the viewer puts its tap recognisers on and the zoom transitions fly to and from.
    virtual std::shared_ptr<ui::View> contentView() = 0;
};

// What a video page asks of the viewer; each call passes the asking page, whose pageIndex names the item.
class ZOVVideoViewDataSource {
public:
    // The player item (or none) and whether it plays as a looping video.
    using PlayerItemHandler = std::function<void(std::shared_ptr<media::PlayerItem> item, bool isLooping)>;
    // Download progress (0..1) and an error (or none).
    using ProgressHandler = std::function<void(double progress, const std::optional<base::Error>& error)>;

    virtual ~ZOVVideoViewDataSource() = default;
    // Starts making a still of the item with its aspect ratio on a worker (a frame's decode takes a
    // while); the completion gets it (null when none can be made) on any queue, exactly once unless the
    // request is cancelled first. 0 when no request was started (the completion is then never called).
    virtual std::int32_t requestAspectRatioThumbnailForVideoViewController(
        ZOVAssetViewerProtocol& page, std::function<void(const ui::Image&)> completion) = 0;
    // Accepts 0 and identifiers of finished requests.
    virtual void cancelAspectRatioThumbnailForVideoViewController(ZOVAssetViewerProtocol& page,
                                                                  std::int32_t requestID) = 0;
    // Starts the request; the handlers may be called on any queue. 0 when no request was started
    // (then neither handler is called).
    virtual std::int32_t requestPlayerItemForVideoViewController(ZOVAssetViewerProtocol& page,
                                                                 PlayerItemHandler resultHandler,
                                                                 ProgressHandler progressHandler) = 0;
    // Accepts 0 and identifiers of finished requests.
    virtual void videoViewControllerCancelRequest(ZOVAssetViewerProtocol& page, std::int32_t requestID) = 0;
};
