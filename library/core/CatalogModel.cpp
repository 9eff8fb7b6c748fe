/*
 * Builds the description of the catalog's two record kinds on first use and hands every caller the
 * same immutable model. The entities point at each other, Asset through "info" and AssetInfo
 * through "asset", and each carries a factory for the C++ class that represents its records.
 */
#include "library/core/CatalogModel.h"

#include "library/core/AssetInfoMO.h"
#include "library/core/AssetMO.h"
#include "library/core/ValueTransformers.h"

std::shared_ptr<const store::ManagedObjectModel> catalogManagedObjectModel() {
    using store::AttributeType;
    static const auto model = [] {
        store::EntityDescription asset;
        asset.name = "Asset";
        // AssetMO reads and writes its fields by these same names as plain strings, so renaming
        // one here without the other breaks that accessor.
        asset.attributes = {{"persistentID", AttributeType::String, {}, nullptr},
                            {"storeType", AttributeType::Integer, {}, nullptr},
                            {"originalFilename", AttributeType::String, {}, nullptr},
                            {"bracketType", AttributeType::Integer, {}, nullptr},
                            {"bracketIndex", AttributeType::Integer, {}, nullptr},
                            {"bracketLabel", AttributeType::String, {}, nullptr}};
        asset.relationships = {{"info", "AssetInfo", "asset"}};
        asset.instantiate = [] { return std::make_shared<AssetMO>(); };

        store::EntityDescription info;
        info.name = "AssetInfo";
        info.attributes = {
            {"adjustmentData", AttributeType::Transformable, {}, NSDictionaryToDataTransformer::shared()}};
        info.relationships = {{"asset", "Asset", "info"}};
        info.instantiate = [] { return std::make_shared<AssetInfoMO>(); };
        return std::make_shared<const store::ManagedObjectModel>(
            kCatalogContainerName, std::vector{std::move(asset), std::move(info)});
    }();
    return model;
}
