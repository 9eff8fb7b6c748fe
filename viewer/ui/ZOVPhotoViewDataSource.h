// ZOVPhotoViewDataSource: what a photo page asks of the viewer. Each call passes the asking page, whose
// pageIndex names the item; a page never reads the photo library itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/core/ZOVAsset.h"
#include "platform/base/Value.h"
#include "platform/ui/Image.h"
#include "viewer/core/ZOVLivePhoto.h"

class ZOVPhotoViewController;

class ZOVPhotoViewDataSource {
public:
    // Screen-size image (the display size) or the full-resolution image.
    enum GetImageOptions : std::uint64_t { kFullResolution = 0, kScreenSize = 1 };

    virtual ~ZOVPhotoViewDataSource() = default;
    // Main thread: a small image with the item's aspect ratio, at once when one is at hand (it never
    // decodes), else null.
    virtual ui::Image aspectRatioThumbnailForPhotoViewController(ZOVPhotoViewController& page) = 0;
    // Main thread, when none was at hand: starts making that image on a worker; the completion gets it
    // (null when none can be made) on any queue, exactly once unless the request is cancelled first. 0
    // when none is made (the completion is then never called).
    virtual std::int32_t requestAspectRatioThumbnailForPhotoViewController(
        ZOVPhotoViewController& page, std::function<void(const ui::Image&)> completion) = 0;
    virtual void cancelAspectRatioThumbnailForPhotoViewController(ZOVPhotoViewController& page,
                                                                  std::int32_t requestID) = 0;
    virtual std::optional<base::Date> modifiedDateForPhotoViewController(ZOVPhotoViewController& page) = 0;
    // Any thread.
    virtual bool isLivePhotoForPhotoViewController(ZOVPhotoViewController& page) = 0;
    virtual std::string bracketingInfoLabelTextForPhotoViewController(ZOVPhotoViewController& page) = 0;
    virtual std::string fileFormatLabelForPhotoViewController(ZOVPhotoViewController& page) = 0;
    // Any thread (the pages ask on their request queue: all frames are decoded): the animated image of a GIF
    // item, none for others.
    virtual std::shared_ptr<ZOVAnimatedImage> animatedImageForPhotoViewController(
        ZOVPhotoViewController& page) = 0;
    // Main thread: 0 when the item is no Live Photo (the handler is then never called); otherwise the
    // handler gets the Live Photo (or none) on the main queue.
    virtual std::int32_t requestLivePhotoForPhotoViewController(
        ZOVPhotoViewController& page, std::function<void(std::shared_ptr<ZOVLivePhoto>)> resultHandler) = 0;
    virtual void cancelRequestLivePhotoForPhotoViewController(ZOVPhotoViewController& page,
                                                              std::int32_t requestID) = 0;
    // Any thread: starts an image request; the completion gets the image (null on failure) on any
    // queue, exactly once unless cancelled. 0 when no request was started.
    virtual std::int32_t getImageForPhotoViewController(ZOVPhotoViewController& page, std::uint64_t options,
                                                        std::function<void(const ui::Image&)> completion) = 0;
    virtual void cancelGetImageForPhotoViewController(ZOVPhotoViewController& page, std::int32_t requestID) = 0;
};
