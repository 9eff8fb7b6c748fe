// A ZOVAsset backed by a record of the catalog alone: identity, file name and bracket label from the
// record (read on its own context); no pixels, no data, editable but never deletable.
#include "library/core/AssetMO.h"
#include "library/core/ZOVAssetSource.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

class CatalogAssetSource final : public ZOVAssetSource {
public:
    explicit CatalogAssetSource(std::shared_ptr<AssetMO> record) : record_(std::move(record)) {}

    std::shared_ptr<AssetMO> assetMO() override { return record_; }

    std::optional<std::string> persistentIdentifier() const override {
        return zovasset::onRecordContext(record_,
                                         [&] { return std::optional<std::string>(record_->persistentID()); });
    }
    std::string description() const override {
        return "<AssetMO " + persistentIdentifier().value_or("") + ">";
    }
    std::optional<std::string> originalFilename() override {
        return zovasset::onRecordContext(record_, [&] { return record_->originalFilename(); });
    }
    std::optional<std::string> bracketingInfoLabelText() override {
        return zovasset::onRecordContext(record_, [&] { return record_->bracketLabel(); });
    }
    bool isEditable() const override { return true; }

private:
    std::shared_ptr<AssetMO> record_;
};

}  // namespace

std::shared_ptr<ZOVAssetSource> makeCatalogAssetSource(std::shared_ptr<AssetMO> record) {
    return std::make_shared<CatalogAssetSource>(std::move(record));
}
