// CollageViewController: the collage editor. It lays the photos its data source gives out on a page
// (a partition template through the grid layout, a strip template through the strip layout), lets the
// user choose the template, the page's proportions, the spacing, rounding, shadow and background,
// swap photos by dragging and shuffle them, and renders the page for the share sheet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compose/core/CollagePageTemplate.h"
#include "compose/ui/CollageBackgroundListView.h"
#include "compose/ui/CollageCollectionViewLayout.h"
#include "compose/ui/CollageTemplateListView.h"
#include "platform/base/Queue.h"
#include "platform/ui/Activity.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

class ZOVSlider;
class CollageCollectionViewCell;
class CollageViewController;

class CollageViewDataSource {
public:
    virtual ~CollageViewDataSource() = default;
    virtual std::uint64_t numberOfImages() = 0;
    // A small image with the photo's proportions (or null), shown until the photo comes; asked on the
    // screen's loading queue, never on the main thread.
    virtual ui::Image aspectRatioThumbnailAtIndex(std::uint64_t index) = 0;
    // The photo (null when it cannot be had); the completion runs exactly once, never on the main thread.
    virtual void getImageAtIndex(std::uint64_t index, std::function<void(const ui::Image&)> completion) = 0;
    virtual base::Size imageSizeAtIndex(std::uint64_t index) = 0;
};

class CollageViewDelegate {
public:
    virtual ~CollageViewDelegate() = default;
    virtual void collageViewShouldShowImagePicker(CollageViewController& controller) = 0;
    virtual void collageViewShouldClose(CollageViewController& controller) = 0;
};

class CollageViewController : public ui::ViewController,
                              public ui::CollectionViewDataSource,
                              public ui::CollectionViewDelegate,
                              public ui::CollectionViewDelegateFlowLayout,
                              public CollageCollectionViewLayoutDataSource,
                              public CollageCollectionViewLayoutDelegate,
                              public CollageTemplateListViewDelegate,
                              public CollageBackgroundListViewDelegate {
public:
    static constexpr const char* kAspectRatioKey = "Collage.AspectRatio";
    static constexpr const char* kCellIdentifier = "CollageImageItem";
    // The side of the picture the share sheet offers and its activities save.
    static constexpr double kShareSide = 4000;
    // The text a cell shows for a photo that could not be loaded.
    static constexpr const char* kPhotoFailedText = "This photo could not be loaded.";
    // How long the loader waits for one photo before it shows it as failed and goes on.
    static void setImageLoadingTimeout(double seconds);
    static double imageLoadingTimeout();

    CollageViewController();
    ~CollageViewController() override;

    void setDataSource(const std::shared_ptr<CollageViewDataSource>& dataSource) { dataSource_ = dataSource; }
    void setDelegate(const std::shared_ptr<CollageViewDelegate>& delegate) { delegate_ = delegate; }

    void reloadData();
    // What renders the page at `size`, taken from the page as it is now (main thread); the render runs
    // on any thread. Each one taken is counted in collageRenderCount.
    std::function<ui::Image()> collageRenderingAtSize(base::Size size);
    // The page rendered at `size`, on the calling thread.
    ui::Image collageImageAtSize(base::Size size);
    std::size_t collageRenderCount() const { return collageRenderCount_; }
    // The picture the share sheet on screen offers (rendered once for it, and what its activities
    // save), null while no sheet is up.
    const ui::Image& sharedImage() const { return sharedImage_; }
    void selectedImagesDidChangeAnimated(bool animated);
    void updateCollectionViewLayoutAnimated(bool animated);
    void populateTemplateListView();
    std::shared_ptr<CollagePageTemplate> collagePageTemplate() const;
    const std::vector<std::shared_ptr<CollagePageTemplate>>& collagePageTemplates();

    // Actions.
    void cancelAction();
    void actionAction();
    void aspectRatioChanged();
    void cellInsetChanged();
    void cornerRoundingChanged();
    void dropShadowChanged();
    void selectTab(int tag);
    // What a shake does: the photos change places at random.
    void shuffleImages();

    // State for the owner and the tests.
    const std::vector<ui::Image>& images() const { return images_; }
    const std::vector<int>& imageOrder() const { return imageOrder_; }
    bool imageLoadingComplete() const { return imageLoadingComplete_; }
    double collageAspectRatio() const { return collageAspectRatio_; }
    std::int64_t activeTabTag() const { return activeTabTag_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ui::TabBar>& tabBar() const { return tabBar_; }
    const std::shared_ptr<ui::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::Label>& addPhotosLabel() const { return addPhotosLabel_; }
    const std::shared_ptr<ZOVSlider>& aspectRatioSlider() const { return aspectRatioSlider_; }
    const std::shared_ptr<ui::ImageView>& aspectRatioIcon() const { return aspectRatioIcon_; }
    const std::shared_ptr<ui::Slider>& cellInsetSlider() const { return cellInsetSlider_; }
    const std::shared_ptr<ui::Slider>& cornerRoundingSlider() const { return cornerRoundingSlider_; }
    const std::shared_ptr<ui::Slider>& dropShadowSlider() const { return dropShadowSlider_; }
    const std::shared_ptr<CollageTemplateListView>& templateListView() const { return templateListView_; }
    const std::shared_ptr<CollageBackgroundListView>& backgroundListView() const {
        return backgroundListView_;
    }
    std::vector<std::shared_ptr<ui::View>> controlPanelViews() const;
    // The share sheet shown last (none before the first share).
    std::shared_ptr<ui::ViewController> shareSheet() const { return shareSheet_.lock(); }
    // Seeds the shuffle's own generator (tests); the process's generator is never touched.
    void seedShuffle(std::uint32_t seed) { shuffleGenerator_.seed(seed); }

    // ViewController.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(base::Size size) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    // Collection view.
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                   ui::IndexPath) override;
    std::optional<base::Size> sizeForItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void collectionViewItemAtIndexPathWillMoveToIndexPath(ui::CollectionView&, ui::IndexPath from,
                                                          ui::IndexPath to) override;

    void collageTemplateListViewDidSelectTemplateAtIndex(CollageTemplateListView&,
                                                         std::int64_t index) override;
    void collageBackgroundListViewDidSelectBackgroundAtIndex(CollageBackgroundListView&,
                                                             std::int64_t index) override;

protected:
    // Activities of the application's own offered with the rendered collage (none here).
    virtual std::vector<std::shared_ptr<ui::Activity>> shareActivities() { return {}; }
    // The word shown under the tick after an activity of the share sheet has finished ("Saved").
    virtual std::string shareCompletionText(const ui::ActivityType&) const { return {}; }
    std::shared_ptr<CollageViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<CollageViewDelegate> delegate() const { return delegate_.lock(); }

private:
    std::shared_ptr<CollageViewController> self();
    void buildControls();
    // The sheet offering `shared`, the page rendered for it.
    void presentShareSheet(const ui::Image& shared);
    void loadImages(std::uint64_t count);
    void deliverImage(std::uint64_t generation, std::uint64_t index, const ui::Image& image);
    // The photo's small stand-in, shown unless the photo itself has come.
    void deliverThumbnail(std::uint64_t generation, std::uint64_t index, const ui::Image& image);
    void finishLoading(std::uint64_t generation);
    void showFailedPhotos();
    void setImageAtIndex(std::uint64_t index, const ui::Image& image);
    std::shared_ptr<CollageCollectionViewCell> cellShowingItem(int item) const;
    std::shared_ptr<CollageCollectionViewLayoutProtocol> currentLayout() const;
    void updateTabsForImageCount();
    bool isStripTemplate() const;

    std::weak_ptr<CollageViewDataSource> dataSource_;
    std::weak_ptr<CollageViewDelegate> delegate_;
    std::vector<ui::Image> images_;
    std::vector<bool> loaded_;  // whether the photo's full image (or its failure) has arrived
    std::vector<bool> failed_;
    std::vector<int> imageOrder_;
    std::vector<std::shared_ptr<CollagePageTemplate>> collagePageTemplates_;
    bool imageLoadingComplete_ = false;
    std::int64_t activeTabTag_ = 0;
    double collageAspectRatio_ = 1.0;
    ZOVCompositionFill collageBackgroundColor_{ui::Color::white(), {}};
    double collageCellCornerRounding_ = 0;
    double collageCellInset_ = 3;
    double collagePageInset_ = 10;
    double collageCellShadow_ = 0;

    base::Queue queue_{"CollageViewController"};
    std::shared_ptr<std::atomic<bool>> abortImageLoading_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool firstAppearanceDone_ = false;
    bool firstLayoutDone_ = false;
    std::mt19937 shuffleGenerator_{std::random_device{}()};

    std::shared_ptr<ui::View> topBar_;
    std::shared_ptr<ui::Button> closeButton_, shareButton_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::Label> addPhotosLabel_;
    std::shared_ptr<ui::ImageView> aspectRatioIcon_;
    std::shared_ptr<ZOVSlider> aspectRatioSlider_;
    std::shared_ptr<ui::View> controlPanel_;
    std::shared_ptr<ui::View> cellAttributesView_;
    std::shared_ptr<ui::Slider> cellInsetSlider_, cornerRoundingSlider_, dropShadowSlider_;
    std::shared_ptr<CollageTemplateListView> templateListView_;
    std::shared_ptr<CollageBackgroundListView> backgroundListView_;
    std::shared_ptr<ui::TabBar> tabBar_;
    std::weak_ptr<ui::ViewController> shareSheet_;
    ui::Image sharedImage_;
    std::size_t collageRenderCount_ = 0;
};
