// ZOVAddToAlbumViewController: the sheet that adds the items chosen in the grid to a regular album, an
// existing one or a new one named on the spot. Its header shows a small collage of the items and their
// number; a successful add flies the header into the chosen row and the sheet dismisses itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ui/ZOVAlbumRowLoader.h"
#include "browser/ui/ZOVAlbumTableViewCell.h"
#include "library/core/ZOVCollectionsDataSource.h"
#include "platform/ui/Button.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZOVAddToAlbumViewController;

class ZOVAddToAlbumViewProtocol {
public:
    virtual ~ZOVAddToAlbumViewProtocol() = default;
    virtual void addToAlbumViewControllerDidFinish(ZOVAddToAlbumViewController& sheet) = 0;
};

class ZOVAddToAlbumViewController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ZOVCollectionsDataSourceDelegate {
public:
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;
    static constexpr const char* kCellIdentifier = "ZOVAlbumTableViewCell";
    static constexpr double kThumbnailSide = 40;
    static constexpr double kCollageThumbnailSide = 150;
    static constexpr std::size_t kMaximumCollageImages = 5;

    ZOVAddToAlbumViewController();
    ~ZOVAddToAlbumViewController() override;

    const AssetList& assetsToAdd() const { return assetsToAdd_; }
    void setAssetsToAdd(AssetList assets) { assetsToAdd_ = std::move(assets); }
    const std::shared_ptr<ZOVAssetCollection>& sourceGroup() const { return sourceGroup_; }
    void setSourceGroup(std::shared_ptr<ZOVAssetCollection> group) { sourceGroup_ = std::move(group); }
    std::weak_ptr<ZOVAddToAlbumViewProtocol> delegate;

    const std::shared_ptr<ZOVCollectionsDataSource>& dataSource() const { return dataSource_; }
    const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
    const std::shared_ptr<ui::ImageView>& itemsToAddImageView() const { return itemsToAddImageView_; }
    const std::shared_ptr<ui::Label>& itemsToAddLabel() const { return itemsToAddLabel_; }
    const std::shared_ptr<ui::TableView>& albumsTableView() const { return albumsTableView_; }
    const std::shared_ptr<ui::TabBar>& tabBar() const { return tabBar_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
    // Pictures in the header's collage (at most five).
    std::size_t collageImageCount() const { return collageImageCount_; }
    bool isAdding() const { return adding_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void cancelAction();
    void setupUIForCurrentTab();
    void addItemsToItemAtIndexPath(ui::IndexPath indexPath);
    void addItemsToCollection(const std::shared_ptr<ZOVAssetCollection>& collection,
                              std::function<void(bool)> completion);
    void addItemsToNewGroupWithName(const std::string& name, std::function<void(bool)> completion);
    void animateAddingToGroupAtIndexPath(ui::IndexPath indexPath, const std::string& name,
                                         std::function<void()> completion);

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 52; }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;

private:
    std::shared_ptr<ZOVAddToAlbumViewController> selfPointer();
    void finishAfterAdd(bool success, ui::IndexPath indexPath, const std::string& name);
    void dismissAndTell();

    AssetList assetsToAdd_;
    std::shared_ptr<ZOVAssetCollection> sourceGroup_;
    std::shared_ptr<ZOVCollectionsDataSource> dataSource_;
    ZOVAlbumRowLoader rowLoader_{kThumbnailSide};
    ui::Image newAlbumItemImage_;
    std::optional<std::string> itemsToAddLabelFormat_;
    std::size_t collageImageCount_ = 0;
    // The collage's thumbnails, asked for on workers at each appearance: a slot per item shown, null
    // until its picture comes; the requests of the last appearance, cancelled by the next (or the end).
    std::vector<ui::Image> collageThumbnails_;
    std::vector<std::pair<std::shared_ptr<ZOVAsset>, std::int32_t>> collageRequests_;
    std::uint64_t collageGeneration_ = 0;
    void cancelCollageRequests();
    void showCollage();
    bool adding_ = false;  // one add at a time: taps during an add are ignored
    std::shared_ptr<ui::View> headerView_;
    std::shared_ptr<ui::ImageView> itemsToAddImageView_;
    std::shared_ptr<ui::Label> itemsToAddLabel_;
    std::shared_ptr<ui::TableView> albumsTableView_;
    std::shared_ptr<ui::TabBar> tabBar_;
    std::shared_ptr<ui::Button> cancelButton_;
};
