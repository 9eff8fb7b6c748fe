// AssetMap: the process-wide map from a library item's local identifier to its catalog record, plus an
// in-memory cache of per-item information.
#pragma once

#include "library/core/AssetMO.h"
#include "platform/store/PersistentContainer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class AssetMap {
public:
    // Where the shared map finds the application's catalog container (installed by the application
    // delegate at start-up, before the first use of shared()).
    using ContainerProvider = std::function<std::shared_ptr<store::PersistentContainer>()>;
    static void setContainerProvider(ContainerProvider provider);

    // The process-wide map, created on first use from the provider's container. Once another provider
    // is installed, the next call makes a new map from its container (as the photo library follows its
    // folder); maps made earlier stay valid for the life of the process.
    static AssetMap& shared();

    // A map over the given container (none: an empty map that creates nothing), loaded from its store.
    explicit AssetMap(std::shared_ptr<store::PersistentContainer> container);

    const std::shared_ptr<store::PersistentContainer>& persistentContainer() const { return container_; }

    std::shared_ptr<AssetMO> assetMOForIdentifier(const std::string& localIdentifier) const;
    // The record for the identifier; when there is none and `createIfNecessary`, a new record is inserted
    // into the view context (not saved) and entered. Without `createIfNecessary` a missing record is none.
    std::shared_ptr<AssetMO> assetMOForIdentifier(const std::string& localIdentifier, bool createIfNecessary);
    void setAssetMO(const std::shared_ptr<AssetMO>& asset, const std::string& localIdentifier);
    void removeAsset(const std::string& localIdentifier);
    // A copy of the cached information; an empty dictionary when there is none.
    base::Dictionary infoForIdentifier(const std::string& localIdentifier) const;
    void setInfo(const base::Dictionary& info, const std::string& localIdentifier);

    // The same operations for a photo-library asset (anything with localIdentifier()).
    template <typename LibraryAsset>
    std::shared_ptr<AssetMO> assetMOForAsset(const LibraryAsset& asset) const {
        return assetMOForIdentifier(asset.localIdentifier());
    }
    template <typename LibraryAsset>
    std::shared_ptr<AssetMO> assetMOForAsset(const LibraryAsset& asset, bool createIfNecessary) {
        return assetMOForIdentifier(asset.localIdentifier(), createIfNecessary);
    }
    template <typename LibraryAsset>
    void setAssetMOForAsset(const std::shared_ptr<AssetMO>& record, const LibraryAsset& asset) {
        setAssetMO(record, asset.localIdentifier());
    }
    template <typename LibraryAsset>
    base::Dictionary infoForAsset(const LibraryAsset& asset) const {
        return infoForIdentifier(asset.localIdentifier());
    }
    template <typename LibraryAsset>
    void setInfoForAsset(const base::Dictionary& info, const LibraryAsset& asset) {
        setInfo(info, asset.localIdentifier());
    }

    std::size_t count() const;

private:
    void load();

    std::shared_ptr<store::PersistentContainer> container_;
    mutable std::mutex mutex_;  // guards records_ and infoCache_ (looked up from any thread)
    std::mutex creationMutex_;  // held from the look-up to the entry of a new record
    std::map<std::string, std::shared_ptr<AssetMO>> records_;
    std::map<std::string, base::Dictionary> infoCache_;
};
