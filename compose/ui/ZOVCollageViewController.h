// ZOVCollageViewController: the collage screen on photos of the library. It serves the photos of its
// items, offers the multi-image picker for up to nine photos, saves the rendered collage into the
// library from its share sheet, and closes itself. ZOVCollageActivity opens it from a share sheet.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "app/ui/ZOVShareActivities.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "compose/ui/CollageViewController.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/ui/Activity.h"

class ZOVCollageViewControllerDelegate {
public:
    virtual ~ZOVCollageViewControllerDelegate() = default;
    virtual void collageViewShouldClose(CollageViewController& controller) = 0;
};

class ZOVCollageViewController : public CollageViewController,
                                 public CollageViewDataSource,
                                 public CollageViewDelegate,
                                 public ZOVMultiImagePickerDelegate,
                                 public ZOVSaveActivityDelegate {
public:
    using AssetList = std::vector<std::shared_ptr<ZOVAsset>>;
    using CollectionList = std::vector<std::shared_ptr<ZOVAssetCollection>>;
    static constexpr int kMaximumImageCount = 9;

    // The screen, its own data source and delegate.
    static std::shared_ptr<ZOVCollageViewController> make();

    AssetList assets() const;
    CollectionList assetsCollections() const;
    void setAssets(const AssetList& assets, const CollectionList& collections);
    void setCloseDelegate(const std::shared_ptr<ZOVCollageViewControllerDelegate>& delegate) {
        closeDelegate_ = delegate;
    }
    std::shared_ptr<ZOVMultiImagePickerViewController> imagePickerVC() const { return imagePickerVC_; }

    // CollageViewDataSource.
    std::uint64_t numberOfImages() override;
    ui::Image aspectRatioThumbnailAtIndex(std::uint64_t index) override;
    void getImageAtIndex(std::uint64_t index, std::function<void(const ui::Image&)> completion) override;
    base::Size imageSizeAtIndex(std::uint64_t index) override;
    // CollageViewDelegate.
    void collageViewShouldShowImagePicker(CollageViewController& controller) override;
    void collageViewShouldClose(CollageViewController& controller) override;
    // ZOVMultiImagePickerDelegate.
    void multiImagePickerDidFinishPickingAssets(
        ZOVMultiImagePickerViewController& picker,
        const std::vector<std::shared_ptr<ZOVAsset>>& assets) override;
    void multiImagePickerDidCancel(ZOVMultiImagePickerViewController& picker) override;
    // ZOVSaveActivityDelegate: the rendered collage becomes a new photo of the library.
    void performSaveForActivity(ZOVSaveActivity& activity) override;

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

protected:
    std::vector<std::shared_ptr<ui::Activity>> shareActivities() override;
    std::string shareCompletionText(const ui::ActivityType& type) const override;

private:
    std::shared_ptr<ZOVAsset> assetAtIndex(std::uint64_t index) const;

    // The loader reads the items on its own queue while the picker may replace them on the main thread.
    mutable std::mutex assetsMutex_;
    AssetList assets_;
    CollectionList assetsCollections_;
    std::weak_ptr<ZOVCollageViewControllerDelegate> closeDelegate_;
    double thumbnailSide_ = 256;  // the stand-ins' side in pixels, a quarter of the screen's longer side
    std::shared_ptr<ZOVMultiImagePickerViewController> imagePickerVC_;
    std::weak_ptr<CollageViewController> collageVC_;
    std::shared_ptr<ZOVSaveActivity> saveActivity_;
};

// The share-sheet activity that opens the collage screen on the sheet's items.
class ZOVCollageActivity : public ui::Activity, public ZOVCollageViewControllerDelegate {
public:
    static ui::ActivityType activityTypeString() { return "com.vund.pixqua.activity.collage"; }
    ui::ActivityType activityType() const override { return activityTypeString(); }
    ui::ActivityCategory activityCategory() const override { return ui::ActivityCategory::Action; }
    std::string activityTitle() const override;
    ui::Image activityImage() const override;
    // Between one and nine images among the items (other items are not counted).
    bool canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const override;
    void prepareWithActivityItems(const std::vector<ui::ActivityItem>& items) override;
    // The collage screen made by prepareWithActivityItems; performActivity presents it over the key
    // window's visible screen, and the activity finishes when the screen has closed.
    std::shared_ptr<ZOVCollageViewController> activityViewController() const { return collage_; }
    void performActivity() override;

    void setAssets(const ZOVCollageViewController::AssetList& assets,
                   const ZOVCollageViewController::CollectionList& collections);
    void collageViewShouldClose(CollageViewController& controller) override;

private:
    ZOVCollageViewController::AssetList assets_;
    ZOVCollageViewController::CollectionList assetsCollections_;
    std::shared_ptr<ZOVCollageViewController> collage_;
};
