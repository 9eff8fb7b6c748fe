/*
 * Keeps the settings as one dictionary value of the record and finds the owning asset through a
 * relationship.
 */
#include "library/core/AssetInfoMO.h"

#include "library/core/AssetMO.h"

std::optional<base::Dictionary> AssetInfoMO::adjustmentData() const {
    base::Value value = this->value("adjustmentData");
    if (const base::Dictionary* dictionary = value.dictionaryValue()) return *dictionary;
    return std::nullopt;
}

void AssetInfoMO::setAdjustmentData(const std::optional<base::Dictionary>& settings) {
    // None is stored as a null value, which the getter reads back as none.
    setValue("adjustmentData", settings ? base::Value(*settings) : base::Value());
}

std::shared_ptr<AssetMO> AssetInfoMO::asset() const {
    return std::dynamic_pointer_cast<AssetMO>(relationship("asset"));
}
