#include "browser/core/HomeAssetsSource.h"

#include "platform/base/Localized.h"
#include "platform/base/Queue.h"

namespace {

photos::FetchOptions oldestFirst() {
    photos::FetchOptions options;
    options.sortDescriptors.push_back({"creationDate", true});
    return options;
}

}  // namespace

std::shared_ptr<CameraRollAssetsSource> CameraRollAssetsSource::make(
    std::shared_ptr<photos::PhotoLibrary> library) {
    auto source = std::shared_ptr<CameraRollAssetsSource>(new CameraRollAssetsSource());
    source->library_ = library ? std::move(library) : photos::PhotoLibrary::shared();
    if (!source->library_) return source;
    auto albums = source->library_->fetchAssetCollectionsWithType(
        photos::AssetCollectionType::SmartAlbum, photos::AssetCollectionSubtype::SmartAlbumUserLibrary);
    if (auto album = albums.lastObject()) {
        source->title_ = album->localizedTitle();
        source->result_ = source->library_->fetchAssetsInAssetCollection(*album, oldestFirst());
    } else {
        source->result_ = source->library_->fetchAssets(oldestFirst());
    }
    std::weak_ptr<CameraRollAssetsSource> weak = source;
    source->token_ = source->library_->registerChangeObserver([weak](const photos::Change& change) {
        // Observers hear on a background queue; the content is replaced on the main queue only.
        auto held = std::make_shared<photos::Change>(change);
        base::Queue::main().async([weak, held] {
            if (auto strong = weak.lock()) strong->libraryDidChange(*held);
        });
    });
    return source;
}

CameraRollAssetsSource::~CameraRollAssetsSource() {
    if (library_ && token_) library_->unregisterChangeObserver(token_);
}

std::string CameraRollAssetsSource::title() const {
    return base::localized(title_);
}

photos::AssetPtr CameraRollAssetsSource::assetAtIndex(std::size_t index) const {
    return index < result_.count() ? result_.objectAtIndex(index) : nullptr;
}

std::optional<std::size_t> CameraRollAssetsSource::indexOfAsset(const std::string& localIdentifier) const {
    const auto& rows = result_.rowIds();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto asset = result_.objectAtIndex(index);
        if (asset && asset->localIdentifier() == localIdentifier) return index;
    }
    return std::nullopt;
}

void CameraRollAssetsSource::libraryDidChange(const photos::Change& change) {
    auto details = change.changeDetailsForFetchResult(result_);
    if (!details) return;
    result_ = details->fetchResultAfterChanges;
    HomeAssetsChange report;
    if (!details->hasIncrementalChanges) {
        report.reloaded = true;
    } else {
        report.removed = details->removedIndexes;
        report.inserted = details->insertedIndexes;
        report.changed = details->changedIndexes;
        report.moves = details->moves;
    }
    if (onChange) onChange(report);
}
