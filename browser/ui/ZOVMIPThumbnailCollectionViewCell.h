// ZOVMIPThumbnailCollectionViewCell: the picker grid's cell: the thumbnail cell's square thumbnail and
// marks (media badge, file-type label, edited bar, selection mark), naming its item by
// `assetLocalIdentifier`, by which the picker picks and unpicks.
#pragma once

#include <string>

#include "browser/ui/ZOVThumbnailCollectionViewCell.h"

class ZOVMIPThumbnailCollectionViewCell : public ZOVThumbnailCollectionViewCell {
public:
    static constexpr const char* kIdentifier = "ZOVMIPThumbnailCollectionViewCell";
    const std::string& assetLocalIdentifier() const { return assetPersistentIdentifier(); }
    void setAssetLocalIdentifier(std::string identifier) { setAssetPersistentIdentifier(std::move(identifier)); }
};
