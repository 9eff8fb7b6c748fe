#include "browser/core/ThumbnailInfoOperations.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "library/core/ZOVAsset.h"

ThumbnailInfoOperations::ThumbnailInfoOperations() : queue_(kQueueName) {}

ThumbnailInfoOperations::~ThumbnailInfoOperations() {
    shared_->ownerGone.store(true);
    for (auto& [identifier, cancelled] : operations_) cancelled->store(true);
    // The queue only ever hands results to the main queue asynchronously, so waiting here cannot
    // wait on the waiting thread.
    queue_.sync([] {});
}

std::optional<ThumbnailInfo> ThumbnailInfoOperations::cachedInfo(const std::string& persistentIdentifier) const {
    return shared_->cache.object(persistentIdentifier);
}

std::string ThumbnailInfoOperations::fileExtensionToShow(const std::optional<std::string>& filename) {
    if (!filename) return {};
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
    queue_.async([shared, asset, cancelled, key = *identifier, onMain = std::move(onMain)] {
        if (cancelled->load() || shared->ownerGone.load()) return;
        ThumbnailInfo info;
        info.fileExtension = fileExtensionToShow(asset->originalFilename());
        info.isEdited = asset->edited();
        shared->cache.setObject(key, info);
        if (!onMain) return;
        base::Queue::main().async([shared, cancelled, info, onMain] {
            if (!cancelled->load() && !shared->ownerGone.load()) onMain(info);
        });
    });
}

void ThumbnailInfoOperations::cancelGetInfoOperationForAsset(const ZOVAsset& asset) {
    auto identifier = asset.persistentIdentifier();
    if (!identifier) return;
    auto found = operations_.find(*identifier);
    if (found == operations_.end()) return;
    found->second->store(true);
    operations_.erase(found);
}
