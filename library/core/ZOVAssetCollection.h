// ZOVAssetCollection: one group of library items (camera roll, album, smart album, moment, shared or
// synced album, or a transient collection of chosen items) with the album operations of the browser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"
#include "platform/base/Value.h"
#include "platform/photos/Collection.h"
#include "platform/ui/Image.h"

class ZOVAsset;

class ZOVAssetCollection {
public:
    using Completion = std::function<void(bool success, std::optional<base::Error> error)>;
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;

    // The last user-library smart album of the library; null when there is none.
    static std::shared_ptr<ZOVAssetCollection> cameraRollCollection();
    // A new wrapper (also around null: an empty wrapper answering nil, 0 and NO).
    static std::shared_ptr<ZOVAssetCollection> assetCollectionWithPHAssetCollection(
        photos::AssetCollectionPtr collection);
    static std::shared_ptr<ZOVAssetCollection> assetCollectionWithPersistentIdentifier(
        const std::string& identifier);
    // A transient collection of the library items of `assets` (other items are left out).
    static std::shared_ptr<ZOVAssetCollection> transientAssetCollectionWithAssets(const AssetList& assets,
                                                                                  const std::string& name);
    // Creates a user album; with a list, fills it in a second change whose outcome the handler gets.
    static void newAlbumAssetCollectionWithLocalizedTitle(const std::string& title,
                                                          const std::optional<AssetList>& assets,
                                                          Completion completionHandler);
    // The albums, smart albums and moments holding the item; none for an item without a library item.
    static std::optional<std::vector<std::shared_ptr<ZOVAssetCollection>>> assetCollectionsContainingAsset(
        const ZOVAsset& asset);

    explicit ZOVAssetCollection(photos::AssetCollectionPtr collection) : collection_(std::move(collection)) {}

    const photos::AssetCollectionPtr& phAssetCollection() const { return collection_; }

    std::optional<std::string> localizedTitle() const;
    std::optional<base::Date> startDate() const;
    std::optional<base::Date> endDate() const;
    std::optional<std::string> persistentIdentifier() const;
    std::int64_t assetCollectionType() const;
    std::int64_t assetCollectionSubtype() const;
    // The camera roll (smart album, user library).
    bool isCameraRoll() const;
    bool canAddContent() const;
    bool canRemoveContent() const;
    bool canDelete() const;
    // YES for a non-empty list of items that can all be deleted; the collection plays no part.
    bool canDeleteAssets(const AssetList& assets) const;
    // Reports NO (not deleted) at once, on the caller's thread.
    void checkIfDeleted(const std::function<void(bool)>& handler) const;
    ui::Image thumbnailImageAtSize(base::Size size, bool aspectFit) const;

    // Album operations: one change of the shared library each, whose completion is the handler (on the
    // library's queue); without a platform collection the handler gets (NO, no error) at once.
    void addAssets(const AssetList& assets, Completion completionHandler) const;
    void removeAssets(const AssetList& assets, Completion completionHandler) const;
    void deleteWithCompletionHandler(Completion completionHandler) const;
    void renameWithTitle(const std::string& title, Completion completionHandler) const;

private:
    photos::AssetCollectionPtr collection_;
};
