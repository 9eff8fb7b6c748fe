// AssetMO: the catalog's "Asset" record of one library item (bracket fields, settings copy), keyed by the
// photo library's local identifier.
#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class AssetInfoMO;

class AssetMO : public store::ManagedObject {
public:
    static store::FetchRequest fetchRequest() { return store::FetchRequest("Asset"); }

    // Inserts a new record (store type 0, the item's identifier) into the context; none on failure.
    // Not entered into AssetMap.
    template <typename LibraryAsset>
    static std::shared_ptr<AssetMO> newAssetWithPHAsset(
        const LibraryAsset& asset, const std::shared_ptr<store::ManagedObjectContext>& context) {
        return newAssetWithLocalIdentifier(asset.localIdentifier(), context);
    }
    static std::shared_ptr<AssetMO> newAssetWithLocalIdentifier(
        const std::string& localIdentifier, const std::shared_ptr<store::ManagedObjectContext>& context);
    // The stored record of that identifier (the first when there are several), or none.
    static std::shared_ptr<AssetMO> assetWithPersistentID(
        const std::string& persistentID, const std::shared_ptr<store::ManagedObjectContext>& context);
    // The record named by the URL's query item "id".
    static std::shared_ptr<AssetMO> assetWithURL(const std::string& url,
                                                 const std::shared_ptr<store::ManagedObjectContext>& context);

    std::string persistentID() const { return value("persistentID").toString(); }
    void setPersistentID(const std::string& identifier) { setValue("persistentID", identifier); }
    std::optional<std::uint64_t> storeType() const { return unsignedValue("storeType"); }
    void setStoreType(std::optional<std::uint64_t> type) { setUnsigned("storeType", type); }
    std::optional<std::string> originalFilename() const { return stringValue("originalFilename"); }
    void setOriginalFilename(const std::optional<std::string>& name) { setString("originalFilename", name); }
    std::optional<std::uint64_t> bracketType() const { return unsignedValue("bracketType"); }
    void setBracketType(std::optional<std::uint64_t> type) { setUnsigned("bracketType", type); }
    std::optional<std::uint64_t> bracketIndex() const { return unsignedValue("bracketIndex"); }
    void setBracketIndex(std::optional<std::uint64_t> index) { setUnsigned("bracketIndex", index); }
    std::optional<std::string> bracketLabel() const { return stringValue("bracketLabel"); }
    void setBracketLabel(const std::optional<std::string>& label) { setString("bracketLabel", label); }

    std::shared_ptr<AssetInfoMO> info() const;
    void setInfo(const std::shared_ptr<AssetInfoMO>& info);

    // The settings copy of the info record (none without one).
    std::optional<base::Dictionary> adjustmentData() const;
    // Creates the info record on first use (even for none), then stores the settings.
    void setAdjustmentData(const std::optional<base::Dictionary>& settings);

private:
    std::optional<std::uint64_t> unsignedValue(std::string_view key) const;
    void setUnsigned(std::string_view key, std::optional<std::uint64_t> value);
    std::optional<std::string> stringValue(std::string_view key) const;
    void setString(std::string_view key, const std::optional<std::string>& value);
};
