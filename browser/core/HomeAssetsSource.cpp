#include "browser/core/HomeAssetsSource.h"

#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "platform/base/Localized.h"

namespace {

std::vector<std::size_t> indexesOf(const ZOVIndexPathList& paths) {
    std::vector<std::size_t> indexes;
    if (paths)
        for (auto path : *paths) indexes.push_back(static_cast<std::size_t>(path.item));
    return indexes;
}

}  // namespace

class CameraRollAssetsSource::Forwarder : public ZOVAssetsDataSourceDelegate {
public:
    explicit Forwarder(std::weak_ptr<CameraRollAssetsSource> owner) : owner_(std::move(owner)) {}
    void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) override {
        HomeAssetsChange change;
        change.reloaded = true;
        tell(change);
    }
    void dataSourceWasChanged(ZOVAssetsDataSourceProtocol&) override { tell({}); }
    void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) override {
        HomeAssetsChange change;
        change.removed = indexesOf(removed);
        change.inserted = indexesOf(inserted);
        change.changed = indexesOf(changed);
        // Moves only when both lists pair up.
        auto from = indexesOf(movedFrom), to = indexesOf(movedTo);
        if (!from.empty() && from.size() == to.size())
            for (std::size_t index = 0; index < from.size(); ++index)
                change.moves.push_back({from[index], to[index]});
        tell(change);
    }

private:
    void tell(const HomeAssetsChange& change) {
        auto owner = owner_.lock();
        if (owner && owner->onChange) owner->onChange(change);
    }
    std::weak_ptr<CameraRollAssetsSource> owner_;
};

std::shared_ptr<CameraRollAssetsSource> CameraRollAssetsSource::make(std::size_t firstPageSize) {
    // The source whose rest of the list is still being read (the main thread's only): a source made
    // meanwhile over the same camera roll (the home row's labels beside its strip) starts from its
    // page instead of reading the count and the page again. What changed between the two shows when
    // each one's whole list arrives.
    static std::weak_ptr<ZOVAssetsDataManager> reading;
    auto source = std::shared_ptr<CameraRollAssetsSource>(new CameraRollAssetsSource());
    source->dataManager_ = ZOVAssetsDataManager::create();
    source->dataManager_->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    source->forwarder_ = std::make_shared<Forwarder>(source);
    source->dataManager_->setDelegate(source->forwarder_);
    auto collection = source->dataManager_->assetCollection();
    auto library =
        collection && collection->phAssetCollection() ? collection->phAssetCollection()->library() : nullptr;
    auto other = reading.lock();
    auto otherCollection = other ? other->assetCollection() : nullptr;
    if (library && other && !other->isFetchComplete() && otherCollection &&
        otherCollection->phAssetCollection() && otherCollection->phAssetCollection()->library() == library) {
        source->dataManager_->performFetchFromNewestPage(other->phFetchResult());
        return source;
    }
    std::optional<base::Error> error;
    // A failed fetch shows an empty camera roll. The newest screenful is read at once and the rest of
    // a large camera roll on the library's worker, so that the home screen shows without waiting.
    source->dataManager_->performFetchNewestFirst(firstPageSize, &error);
    if (!source->dataManager_->isFetchComplete()) reading = source->dataManager_;
    return source;
}

CameraRollAssetsSource::~CameraRollAssetsSource() = default;

std::string CameraRollAssetsSource::title() const {
    auto collection = dataManager_->assetCollection();
    auto title = collection ? collection->localizedTitle() : std::nullopt;
    return title ? *title : base::localized("Camera Roll");
}

std::size_t CameraRollAssetsSource::assetCount() const {
    return static_cast<std::size_t>(dataManager_->assetCount());
}

photos::AssetPtr CameraRollAssetsSource::assetAtIndex(std::size_t index) const {
    return dataManager_->phAssetAtIndex(index);
}

std::optional<std::size_t> CameraRollAssetsSource::indexOfAsset(const std::string& localIdentifier) const {
    const auto& result = dataManager_->phFetchResult();
    for (std::size_t index = 0; index < result.count(); ++index) {
        auto asset = result.objectAtIndex(index);
        if (asset && asset->localIdentifier() == localIdentifier) return index;
    }
    return std::nullopt;
}
