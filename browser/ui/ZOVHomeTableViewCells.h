// The home screen's two rows: the albums row (a plain selectable row) and the camera-roll row, which
// shows the camera roll's title and item count, keeps them current as the library changes, hosts the
// thumbnail strip below its labels and reports taps on its header and on a thumbnail.
#pragma once

#include <memory>
#include <string>

#include "browser/core/HomeAssetsSource.h"
#include "browser/ui/ZOVAssetStripCollectionViewController.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/TableViewCell.h"

class ZOVHomeCameraRollTableViewCell;
class ZOVHomeCollectionsTableViewCell;

class ZOVHomeCameraRollTableViewCellDelegate {
public:
    virtual ~ZOVHomeCameraRollTableViewCellDelegate() = default;
    virtual void didSelectCameraRollTableViewCell(ZOVHomeCameraRollTableViewCell& cell) = 0;
    virtual void cameraRollTableViewCellDidSelectAsset(ZOVHomeCameraRollTableViewCell& cell,
                                                       const std::string& persistentIdentifier,
                                                       const std::shared_ptr<ui::View>& thumbnailView) = 0;
};

class ZOVHomeCollectionsTableViewCellDelegate {
public:
    virtual ~ZOVHomeCollectionsTableViewCellDelegate() = default;
    virtual void didSelectCollectionsTableViewCell(ZOVHomeCollectionsTableViewCell& cell) = 0;
};

// The selection look of both rows: the theme's selection colour, faded over 0.25 s when animated.
void applyHomeRowSelection(ui::TableViewCell& cell, bool selected, bool animated);

class ZOVHomeCollectionsTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "ZOVHomeCollectionsTableViewCell";
    ZOVHomeCollectionsTableViewCell();
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<ui::Label> itemCountLabel() const { return itemCountLabel_; }
    std::weak_ptr<ZOVHomeCollectionsTableViewCellDelegate> delegate;
    void setSelected(bool selected, bool animated = false) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> titleLabel_, itemCountLabel_;
};

class ZOVHomeCameraRollTableViewCell : public ui::TableViewCell,
                                       public ZOVAssetStripDelegate,
                                       public ui::GestureRecognizerDelegate {
public:
    static constexpr const char* kIdentifier = "ZOVHomeCameraRollTableViewCell";
    static constexpr double kStripTop = 50;
    static constexpr double kStripBottomGap = 14;

    // Made with make(): the cell hands itself to its strip and its data source.
    static std::shared_ptr<ZOVHomeCameraRollTableViewCell> make(
        std::shared_ptr<HomeAssetsSource> source = nullptr,
        std::shared_ptr<HomeAssetsSource> stripSource = nullptr);

    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<ui::Label> itemCountLabel() const { return itemCountLabel_; }
    std::weak_ptr<ZOVHomeCameraRollTableViewCellDelegate> delegate;
    const std::shared_ptr<ZOVAssetStripCollectionViewController>& stripViewController() const {
        return strip_;
    }
    const std::shared_ptr<HomeAssetsSource>& dataManager() const { return dataManager_; }

    void updateLabels();
    void setSelected(bool selected, bool animated = false) override;
    void layoutSubviews() override;

    void assetStripDidSelectObjectWithPersistentIdentifier(
        ZOVAssetStripCollectionViewController& strip, const std::string& persistentIdentifier,
        const std::shared_ptr<ui::View>& thumbnailView) override;
    bool shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override;

private:
    ZOVHomeCameraRollTableViewCell();
    std::shared_ptr<ui::Label> titleLabel_, itemCountLabel_;
    std::shared_ptr<HomeAssetsSource> dataManager_;
    std::shared_ptr<ZOVAssetStripCollectionViewController> strip_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
};
