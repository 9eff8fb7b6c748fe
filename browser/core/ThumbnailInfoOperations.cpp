/*
 * Takes per-item checks on the main thread and runs them on a few workers of the global queue that
 * drain one shared list. Adding an item records a cancel flag and appends a closure; the closure
 * tests the flags, runs the check, caches the result and posts it to the main queue, where the
 * flags are tested again. The state the workers touch sits in a block that each closure co-owns,
 * so it outlives the owner.
 */
#include "browser/core/ThumbnailInfoOperations.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "library/core/ZOVAsset.h"

struct ThumbnailInfoOperations::Shared {
    base::Cache<std::string, ThumbnailInfo> cache;
    std::atomic<bool> ownerGone{false};  // set when the owner goes: what is still queued never runs
    std::mutex mutex;                    // guards the fields below
    std::deque<std::function<void()>> pending;
    int running = 0;  // workers of the shared pool draining `pending`
    int active = 0, peak = 0;
    // Empty means the built-in check: the file name's extension and the asset's edited state.
    std::function<ThumbnailInfo(const ZOVAsset&)> check;
};

ThumbnailInfoOperations::ThumbnailInfoOperations() : shared_(std::make_shared<Shared>()) {}

ThumbnailInfoOperations::~ThumbnailInfoOperations() {
    // The flags go up before the list is cleared, so a worker that has already taken an operation
    // off the list still sees them when it starts it.
    shared_->ownerGone.store(true);
    for (auto& [identifier, cancelled] : operations_) cancelled->store(true);
    std::lock_guard lock(shared_->mutex);
    shared_->pending.clear();
}

int ThumbnailInfoOperations::peakConcurrentOperations() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->peak;
}

void ThumbnailInfoOperations::setCheck(std::function<ThumbnailInfo(const ZOVAsset&)> check) {
    std::lock_guard lock(shared_->mutex);
    shared_->check = std::move(check);
}

// One worker of the shared pool: runs queued checks until none are left.
void ThumbnailInfoOperations::drain(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->pending.empty()) {
                // The slot is given up under the same lock as the emptiness test: an operation
                // added at that moment is either seen here or finds the lowered count and starts a
                // worker, so none is left stranded.
                --shared->running;
                return;
            }
            next = std::move(shared->pending.front());
            shared->pending.pop_front();
        }
        // Runs outside the lock, because the operation takes the same non-recursive mutex itself.
        next();
    }
}

std::optional<ThumbnailInfo> ThumbnailInfoOperations::cachedInfo(const std::string& persistentIdentifier) const {
    return shared_->cache.object(persistentIdentifier);
}

std::string ThumbnailInfoOperations::fileExtensionToShow(const std::optional<std::string>& filename) {
    if (!filename) return {};
    // The path's extension keeps its dot: "clip.mov" gives ".mov" and ends as "MOV", while
    // "photo.heic" ends as "". A name such as ".hidden" has no extension.
    std::string extension = std::filesystem::path(*filename).extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (extension == "JPEG" || extension == "JPG" || extension == "HEIC") return {};
    return extension;
}

void ThumbnailInfoOperations::addGetInfoOperationForAsset(const std::shared_ptr<ZOVAsset>& asset,
                                                          Handler onMain) {
    if (!asset) return;
    auto identifier = asset->persistentIdentifier();
    if (!identifier) return;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    operations_[*identifier] = cancelled;
    auto shared = shared_;
    auto operation = [shared, asset, cancelled, key = *identifier, onMain = std::move(onMain)] {
        if (cancelled->load() || shared->ownerGone.load()) return;
        std::function<ThumbnailInfo(const ZOVAsset&)> check;
        {
            std::lock_guard lock(shared->mutex);
            // Copied under the lock and called outside it, so a slow check does not hold up the
            // other workers.
            check = shared->check;
            shared->peak = std::max(shared->peak, ++shared->active);
        }
        ThumbnailInfo info;
        if (check) {
            info = check(*asset);
        } else {
            info.fileExtension = fileExtensionToShow(asset->originalFilename());
            info.isEdited = asset->edited();
        }
        {
            std::lock_guard lock(shared->mutex);
            --shared->active;
        }
        // Cached even when the operation was cancelled during the check, since the result still
        // describes the item.
        shared->cache.setObject(key, info);
        if (!onMain) return;
        base::Queue::main().async([shared, cancelled, info, onMain] {
            if (!cancelled->load() && !shared->ownerGone.load()) onMain(info);
        });
    };
    bool startWorker = false;
    {
        std::lock_guard lock(shared->mutex);
        shared->pending.push_back(std::move(operation));
        // With four workers running, a fifth operation is only appended; whichever worker finishes
        // first picks it up.
        if (shared->running < kMaxConcurrentOperations) {
            ++shared->running;
            startWorker = true;
        }
    }
    if (startWorker) base::Queue::global().async([shared] { drain(shared); });
}

void ThumbnailInfoOperations::cancelGetInfoOperationForAsset(const ZOVAsset& asset) {
    auto identifier = asset.persistentIdentifier();
    if (!identifier) return;
    auto found = operations_.find(*identifier);
    if (found == operations_.end()) return;
    // The closure shares this flag, so it still sees the cancellation after the entry is erased.
    found->second->store(true);
    operations_.erase(found);
}
