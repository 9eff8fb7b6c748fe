// photos::AssetCollection (albums, smart albums, moments, transient collections) and
// photos::CollectionList (a transient list of collections).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/photos/Types.h"

namespace photos {

class PhotoLibrary;

// The plain values behind a collection. Fetching fills one from an album row, the smart album
// table or a day's group of items; the defaults describe a regular album.
struct CollectionRecord {
    std::int64_t rowId = 0;  // albums: the index row; smart albums: -subtype; moments: -(day + 1'000'000)
    std::string localIdentifier;
    AssetCollectionType type = AssetCollectionType::Album;
    AssetCollectionSubtype subtype = AssetCollectionSubtype::AlbumRegular;
    std::string localizedTitle;
    // Oldest and newest creation date of the items, filled for albums and moments; empty for smart
    // albums and for albums without dated items.
    std::optional<base::Date> startDate, endDate;
    std::int64_t estimatedAssetCount = -1;  // -1: not known
    bool transient = false;
    std::vector<std::string> transientAssetIdentifiers;  // a transient collection's items
};

// A snapshot: its values are those of the moment it was loaded, and a later change shows in a
// newly loaded object. It refers to the library weakly, so holding a collection does not keep the
// library alive.
class AssetCollection {
public:
    AssetCollection(CollectionRecord record, std::weak_ptr<PhotoLibrary> library)
        : record_(std::move(record)), library_(std::move(library)) {}

    const std::string& localIdentifier() const { return record_.localIdentifier; }
    AssetCollectionType assetCollectionType() const { return record_.type; }
    AssetCollectionSubtype assetCollectionSubtype() const { return record_.subtype; }
    const std::string& localizedTitle() const { return record_.localizedTitle; }
    const std::optional<base::Date>& startDate() const { return record_.startDate; }
    const std::optional<base::Date>& endDate() const { return record_.endDate; }
    std::int64_t estimatedAssetCount() const { return record_.estimatedAssetCount; }
    bool isTransient() const { return record_.transient; }
    // Regular albums take every edit; smart albums and moments none.
    bool canPerformEditOperation(CollectionEditOperation operation) const;

    const CollectionRecord& record() const { return record_; }
    std::int64_t rowId() const { return record_.rowId; }
    // Null once the library has gone.
    std::shared_ptr<PhotoLibrary> library() const { return library_.lock(); }
    // Compares identity and not contents, so two snapshots of one album are equal even when their
    // titles differ.
    bool operator==(const AssetCollection& other) const {
        return localIdentifier() == other.localIdentifier();
    }

private:
    CollectionRecord record_;
    std::weak_ptr<PhotoLibrary> library_;
};

using AssetCollectionPtr = std::shared_ptr<const AssetCollection>;

// Holds its collections in memory in the order given, with no row in the index.
class CollectionList {
public:
    CollectionList(std::string title, std::vector<AssetCollectionPtr> collections)
        : title_(std::move(title)), collections_(std::move(collections)) {}
    static std::shared_ptr<CollectionList> transientCollectionListWithCollections(
        std::vector<AssetCollectionPtr> collections, std::string title) {
        return std::make_shared<CollectionList>(std::move(title), std::move(collections));
    }
    const std::string& localizedTitle() const { return title_; }
    // May contain null entries if the list was made with them; fetchCollectionsInCollectionList
    // skips those.
    const std::vector<AssetCollectionPtr>& collections() const { return collections_; }

private:
    std::string title_;
    std::vector<AssetCollectionPtr> collections_;
};

}  // namespace photos
