// ThumbnailInfoOperations: the per-item file checks of the thumbnail grids (whether an item has a
// saved edit, and the file-type text to show), worked out on the grid's own serial queue and cached
// per item. One operation per item is tracked (a newer one replaces the entry); a cancelled operation
// that has not started never runs, and a cancelled one never delivers. When the owner goes, nothing
// queued runs any more and the one running is waited for, so no check outlives the screen. The map of operations is used
// on the main thread only; the cache is safe from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/base/Cache.h"
#include "platform/base/Queue.h"

class ZOVAsset;

struct ThumbnailInfo {
    bool isEdited = false;
    std::string fileExtension;  // "" for none
};

class ThumbnailInfoOperations {
public:
    static constexpr const char* kQueueName = "com.pixqua.ZOVThumbnailsViewController";
    using Handler = std::function<void(const ThumbnailInfo& info)>;

    ThumbnailInfoOperations();
    ~ThumbnailInfoOperations();

    std::optional<ThumbnailInfo> cachedInfo(const std::string& persistentIdentifier) const;
    // Queues the check; `onMain`, when given, is told the result on the main queue unless cancelled.
    void addGetInfoOperationForAsset(const std::shared_ptr<ZOVAsset>& asset, Handler onMain = nullptr);
    void cancelGetInfoOperationForAsset(const ZOVAsset& asset);
    std::size_t trackedOperationCount() const { return operations_.size(); }

    // The upper-cased extension of a file name, "" for JPEG and HEIC images or a name without one.
    static std::string fileExtensionToShow(const std::optional<std::string>& filename);

private:
    struct Shared {
        base::Cache<std::string, ThumbnailInfo> cache;
        std::atomic<bool> ownerGone{false};  // set when the owner goes: what is still queued never runs
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> operations_;  // main thread
    base::Queue queue_;
};
