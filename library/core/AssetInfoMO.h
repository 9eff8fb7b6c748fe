// AssetInfoMO: the "AssetInfo" record holding the unencrypted settings copy of an item's last edit.
#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>

class AssetMO;

class AssetInfoMO : public store::ManagedObject {
public:
    static store::FetchRequest fetchRequest() { return store::FetchRequest("AssetInfo"); }

    // The settings (filter -> parameter -> setting), none after a revert.
    std::optional<base::Dictionary> adjustmentData() const;
    void setAdjustmentData(const std::optional<base::Dictionary>& settings);

    std::shared_ptr<AssetMO> asset() const;
};
