// ThumbnailInfoOperations: the per-item file checks of the thumbnail grids (whether an item has a
// saved edit, and the file-type text to show), worked out off the main thread, at most
// `kMaxConcurrentOperations` at a time, in the order asked, and cached per item. One operation per item
// is tracked (a newer one replaces the entry); a cancelled operation that has not started never runs,
// and a cancelled one never delivers. When the owner goes, nothing queued runs any more and nothing is
// delivered; a check already running finishes on its own (it holds what it reads), so the screen's
// owner never waits for the disk. The map of operations is used on the main thread only; the cache is
// safe from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
    static constexpr int kMaxConcurrentOperations = 4;
    using Handler = std::function<void(const ThumbnailInfo& info)>;

    ThumbnailInfoOperations();
    ~ThumbnailInfoOperations();

    std::optional<ThumbnailInfo> cachedInfo(const std::string& persistentIdentifier) const;
    // Queues the check; `onMain`, when given, is told the result on the main queue unless cancelled.
    void addGetInfoOperationForAsset(const std::shared_ptr<ZOVAsset>& asset, Handler onMain = nullptr);
    void cancelGetInfoOperationForAsset(const ZOVAsset& asset);
    std::size_t trackedOperationCount() const { return operations_.size(); }
    // The most checks that ran at the same time so far (for tests).
    int peakConcurrentOperations() const;
    // Replaces the check itself (tests make it slow or count it); nullptr restores the file check.
    void setCheck(std::function<ThumbnailInfo(const ZOVAsset&)> check);

    // The upper-cased extension of a file name, "" for JPEG and HEIC images or a name without one.
    static std::string fileExtensionToShow(const std::optional<std::string>& filename);

private:
    struct Shared;
    static void drain(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> operations_;  // main thread
};
