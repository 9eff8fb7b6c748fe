/*
 * Wraps a photo library collection so that the browser can look it up, describe it and change it.
 * Lookups ask the library for a platform collection and wrap it; queries forward to that pointer
 * and give an empty answer when it is null. Renaming, deleting and membership changes share one
 * path: changeCollection finds the library through the collection itself and hands it a change
 * block together with the caller's completion. Creating an album has no collection to start from,
 * so it goes to the shared library directly and may need two changes in sequence.
 */
#include "library/core/ZOVAssetCollection.h"

#include "library/core/AssetHelpers.h"
#include "library/core/ZOVAsset.h"
#include "platform/photos/PhotoLibrary.h"

namespace {

using photos::AssetCollectionSubtype;
using photos::AssetCollectionType;

// Keeps the input order but can return fewer entries than it was given: of three entries where one
// is null and one has no library item, a single item comes back.
std::vector<photos::AssetPtr> libraryItemsOf(const ZOVAssetCollection::AssetList& assets) {
    std::vector<photos::AssetPtr> items;
    for (auto& asset : assets)
        if (asset && asset->phAsset()) items.push_back(asset->phAsset());
    return items;
}

// Unlike libraryItemsOf, this does not ask for a library item, only for an identifier; null
// entries and assets without one are skipped without notice.
std::vector<std::string> identifiersOf(const ZOVAssetCollection::AssetList& assets) {
    std::vector<std::string> identifiers;
    for (auto& asset : assets)
        if (asset)
            if (auto identifier = asset->persistentIdentifier()) identifiers.push_back(*identifier);
    return identifiers;
}

// Runs one change on the collection's library; without a collection or library, (NO, no error) at once.
void changeCollection(const photos::AssetCollectionPtr& collection,
                      std::function<void(photos::Changes&, const photos::AssetCollection&)> block,
                      ZOVAssetCollection::Completion completion) {
    auto library = collection ? collection->library() : nullptr;
    if (!library) {
        if (completion) completion(false, std::nullopt);
        return;
    }
    // The block owns a copy of the collection pointer, since it may run after the caller's own
    // reference is gone. The pointer cannot be null here, because that case returned above.
    library->performChanges(
        [collection, block = std::move(block)](photos::Changes& changes) { block(changes, *collection); },
        std::move(completion));
}

}  // namespace

std::shared_ptr<ZOVAssetCollection> ZOVAssetCollection::cameraRollCollection() {
    auto library = photos::PhotoLibrary::shared();
    if (!library) return nullptr;
    auto found = library->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                        AssetCollectionSubtype::SmartAlbumUserLibrary);
    auto last = found.lastObject();
    return last ? assetCollectionWithPHAssetCollection(last) : nullptr;
}

std::shared_ptr<ZOVAssetCollection> ZOVAssetCollection::assetCollectionWithPHAssetCollection(
    photos::AssetCollectionPtr collection) {
    return std::make_shared<ZOVAssetCollection>(std::move(collection));
}

std::shared_ptr<ZOVAssetCollection> ZOVAssetCollection::assetCollectionWithPersistentIdentifier(
    const std::string& identifier) {
    auto library = photos::PhotoLibrary::shared();
    if (!library) return nullptr;
    auto first = library->fetchAssetCollectionsWithLocalIdentifiers({identifier}).firstObject();
    return first ? assetCollectionWithPHAssetCollection(first) : nullptr;
}

std::shared_ptr<ZOVAssetCollection> ZOVAssetCollection::transientAssetCollectionWithAssets(
    const AssetList& assets, const std::string& name) {
    auto items = libraryItemsOf(assets);
    // The items' own library is preferred, taken from the first item; the shared one serves only
    // when no library item is left to ask.
    auto library = items.empty() ? photos::PhotoLibrary::shared() : items.front()->library();
    // Without a library the result is an empty wrapper rather than null, so the caller can use it
    // without a check, unlike the results of the lookups above.
    if (!library) return assetCollectionWithPHAssetCollection(nullptr);
    return assetCollectionWithPHAssetCollection(library->transientAssetCollectionWithAssets(items, name));
}

void ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle(const std::string& title,
                                                                   const std::optional<AssetList>& assets,
                                                                   Completion completionHandler) {
    auto library = photos::PhotoLibrary::shared();
    if (!library) {
        if (completionHandler) completionHandler(false, std::nullopt);
        return;
    }
    // The change block writes the new album's identifier and the completion reads it later, so
    // both share one string that outlives this call.
    auto placeholder = std::make_shared<std::string>();
    // No list and an empty list differ: without a list the handler is called after the first
    // change, while an empty list still leads to a second change that adds zero items.
    std::optional<std::vector<photos::AssetPtr>> items;
    if (assets) items = libraryItemsOf(*assets);
    // The completion is handed to the library itself, so it holds only a weak reference and does
    // not keep the library alive.
    std::weak_ptr<photos::PhotoLibrary> weak = library;
    library->performChanges(
        [title, placeholder](photos::Changes& changes) {
            *placeholder = changes.creationRequestForAssetCollectionWithTitle(title)
                               .placeholderForCreatedAssetCollection()
                               .localIdentifier;
        },
        [weak, placeholder, items, completionHandler](bool success, std::optional<base::Error> error) {
            auto library = weak.lock();
            // The sequence ends here with the first change's own result when that change failed,
            // when no list was given or when the library is gone.
            if (!success || !items || !library) {
                if (completionHandler) completionHandler(success, std::move(error));
                return;
            }
            // The first change yields only a placeholder identifier, so the album itself has to be
            // fetched once that change has succeeded.
            auto album = library->fetchAssetCollectionsWithLocalIdentifiers({*placeholder}).firstObject();
            library->performChanges(
                [album, items](photos::Changes& changes) {
                    if (!album) return;
                    if (auto request = changes.changeRequestForAssetCollection(*album))
                        request->addAssets(*items);
                },
                completionHandler);
        });
}

// Asks the library once for each of the three types and joins the answers in that order: two
// albums, one smart album and one moment give four wrappers, albums first. An item that is in no
// collection gives an empty list, which is distinct from no value.
std::optional<std::vector<std::shared_ptr<ZOVAssetCollection>>>
ZOVAssetCollection::assetCollectionsContainingAsset(const ZOVAsset& asset) {
    auto& item = asset.phAsset();
    auto library = item ? item->library() : nullptr;
    if (!library) return std::nullopt;
    std::vector<std::shared_ptr<ZOVAssetCollection>> collections;
    for (auto type :
         {AssetCollectionType::Album, AssetCollectionType::SmartAlbum, AssetCollectionType::Moment})
        for (auto& collection : library->fetchAssetCollectionsContainingAsset(*item, type).objects())
            collections.push_back(assetCollectionWithPHAssetCollection(collection));
    return collections;
}

std::optional<std::string> ZOVAssetCollection::localizedTitle() const {
    if (!collection_) return std::nullopt;
    return collection_->localizedTitle();
}
std::optional<base::Date> ZOVAssetCollection::startDate() const {
    return collection_ ? collection_->startDate() : std::nullopt;
}
std::optional<base::Date> ZOVAssetCollection::endDate() const {
    return collection_ ? collection_->endDate() : std::nullopt;
}
std::optional<std::string> ZOVAssetCollection::persistentIdentifier() const {
    if (!collection_) return std::nullopt;
    return collection_->localIdentifier();
}
std::int64_t ZOVAssetCollection::assetCollectionType() const {
    return collection_ ? std::int64_t(collection_->assetCollectionType()) : 0;
}
std::int64_t ZOVAssetCollection::assetCollectionSubtype() const {
    return collection_ ? std::int64_t(collection_->assetCollectionSubtype()) : 0;
}
// Both getters answer 0 for an empty wrapper, so no null check is needed before comparing.
bool ZOVAssetCollection::isCameraRoll() const {
    return assetCollectionType() == std::int64_t(AssetCollectionType::SmartAlbum) &&
           assetCollectionSubtype() == std::int64_t(AssetCollectionSubtype::SmartAlbumUserLibrary);
}
// This and the two permission queries below only report; the change operations do not consult
// them, so a caller that cares must ask first.
bool ZOVAssetCollection::canAddContent() const {
    return collection_ && collection_->canPerformEditOperation(photos::CollectionEditOperation::AddContent);
}
bool ZOVAssetCollection::canRemoveContent() const {
    return collection_ &&
           collection_->canPerformEditOperation(photos::CollectionEditOperation::RemoveContent);
}
bool ZOVAssetCollection::canDelete() const {
    return collection_ && collection_->canPerformEditOperation(photos::CollectionEditOperation::Delete);
}
bool ZOVAssetCollection::canDeleteAssets(const AssetList& assets) const {
    // Without this check an empty list would pass the loop untouched and answer true. A null entry
    // counts as not deletable and refuses the whole list.
    if (assets.empty()) return false;
    for (auto& asset : assets)
        if (!asset || !asset->canDelete()) return false;
    return true;
}
void ZOVAssetCollection::checkIfDeleted(const std::function<void(bool)>& handler) const {
    if (handler) handler(false);
}
ui::Image ZOVAssetCollection::thumbnailImageAtSize(base::Size size, bool aspectFit) const {
    if (!collection_) return {};
    return PHAssetCollectionExtensions::thumbnailImageAtSize(*collection_, size, aspectFit);
}

namespace {

// One change that adds the items to the album, or removes them from it, found by their identifiers.
void changeMembership(const photos::AssetCollectionPtr& album, const ZOVAssetCollection::AssetList& assets,
                      bool add, ZOVAssetCollection::Completion completion) {
    // The identifiers are collected before the change is queued, so the block carries plain
    // strings and fetches the items afresh when it runs.
    auto identifiers = identifiersOf(assets);
    changeCollection(
        album,
        [identifiers, add](photos::Changes& changes, const photos::AssetCollection& collection) {
            auto library = collection.library();
            auto request = changes.changeRequestForAssetCollection(collection);
            // Returning here records nothing in the change; the completion still gets whatever
            // outcome the library reports for it.
            if (!request || !library) return;
            auto items = library->fetchAssetsWithLocalIdentifiers(identifiers).objects();
            if (add)
                request->addAssets(items);
            else
                request->removeAssets(items);
        },
        std::move(completion));
}

}  // namespace

void ZOVAssetCollection::addAssets(const AssetList& assets, Completion completionHandler) const {
    changeMembership(collection_, assets, true, std::move(completionHandler));
}

void ZOVAssetCollection::removeAssets(const AssetList& assets, Completion completionHandler) const {
    changeMembership(collection_, assets, false, std::move(completionHandler));
}

// The block captures the collection pointer itself because the deletion takes a list of pointers,
// while changeCollection passes only a reference. The copy also makes the block independent of
// this wrapper's lifetime.
void ZOVAssetCollection::deleteWithCompletionHandler(Completion completionHandler) const {
    changeCollection(
        collection_,
        [collection = collection_](photos::Changes& changes, const photos::AssetCollection&) {
            changes.deleteAssetCollections({collection});
        },
        std::move(completionHandler));
}

// The title is copied into the block, so the caller's string may go away before the change runs.
void ZOVAssetCollection::renameWithTitle(const std::string& title, Completion completionHandler) const {
    changeCollection(
        collection_,
        [title](photos::Changes& changes, const photos::AssetCollection& collection) {
            if (auto request = changes.changeRequestForAssetCollection(collection)) request->setTitle(title);
        },
        std::move(completionHandler));
}
