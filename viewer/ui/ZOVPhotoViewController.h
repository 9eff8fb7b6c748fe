// ZOVPhotoViewController: the viewer page of a still item. It asks the viewer (its data source) for
// images by its page index and shows an aspect-ratio thumbnail at once, then a Live Photo, an animated
// image or a screen-size image, and the full-resolution image only when the user first zooms in. It shows
// the Live Photo, bracketing and file-format badges, a "Loading..." HUD when the screen-size image takes
// longer than a second, and zooms by pinch and double tap. Late results are dropped when the page has
// been told to abort or has gone, and a failed load ends the HUD with a failure text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/base/Queue.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"
#include "viewer/ui/ZOVAssetViewerProtocol.h"
#include "viewer/ui/ZOVImageScrollView.h"
#include "viewer/ui/ZOVPhotoViewDataSource.h"

class ZOVPhotoViewController : public ui::ViewController,
                               public ui::ScrollViewDelegate,
                               public ZOVAssetViewerProtocol {
public:
    static constexpr const char* kQueueLabel = "com.Korvella.Pixqua.PhotoViewController";
    // Shown on the page when no image could be loaded.
    static constexpr const char* kLoadFailedText = "The photo could not be loaded";

    ZOVPhotoViewController();
    ~ZOVPhotoViewController() override;

    // ZOVAssetViewerProtocol.
    std::int64_t pageIndex() const override { return pageIndex_; }
    void setPageIndex(std::int64_t index) override { pageIndex_ = index; }
    bool fullScreenMode() const override { return fullScreenMode_; }
    void setFullScreenMode(bool fullScreenMode) override { fullScreenMode_ = fullScreenMode; }
    void setFullScreenMode(bool fullScreenMode, bool animated) override;
    std::shared_ptr<ZOVAssetViewerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZOVAssetViewerDelegate> delegate) override { delegate_ = std::move(delegate); }
    const ui::Image& backgroundImage() const override { return backgroundImage_; }
    void setBackgroundImage(const ui::Image& image) override { backgroundImage_ = image; }
    std::shared_ptr<ui::View> contentView() override { return view(); }

    std::shared_ptr<ZOVPhotoViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<ZOVPhotoViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }

    // Outlets.
    const std::shared_ptr<ZOVImageScrollView>& imageScrollView() const { return imageScrollView_; }
    const std::shared_ptr<ui::View>& badgesContainerView() const { return badgesContainerView_; }
    const std::shared_ptr<ui::View>& livePhotoContainerView() const { return livePhotoContainerView_; }
    const std::shared_ptr<ui::View>& bracketingInfoContainerView() const { return bracketingInfoContainerView_; }
    const std::shared_ptr<ui::Label>& bracketingInfoLabel() const { return bracketingInfoLabel_; }
    const std::shared_ptr<ui::View>& extensionContainerView() const { return extensionContainerView_; }
    const std::shared_ptr<ui::Label>& extensionLabel() const { return extensionLabel_; }

    // State.
    const ui::Image& image() const { return image_; }
    // Keeps the image; shows it unless a Live Photo is shown.
    void setImage(const ui::Image& image);
    const std::optional<base::Date>& assetModifiedDate() const { return assetModifiedDate_; }
    void setAssetModifiedDate(std::optional<base::Date> date) { assetModifiedDate_ = std::move(date); }
    bool isLoading() const { return isLoading_; }
    bool loadedScreenResolutionImage() const { return loadedScreenResolutionImage_; }
    void setLoadedScreenResolutionImage(bool loaded) { loadedScreenResolutionImage_ = loaded; }
    bool loadedHighResolutionImage() const { return loadedHighResolutionImage_; }
    void setLoadedHighResolutionImage(bool loaded) { loadedHighResolutionImage_ = loaded; }
    bool abortFullImage() const { return abortFullImage_; }
    bool animating() const { return animating_; }
    void setAnimating(bool animating);
    std::shared_ptr<ui::ProgressHUD> loadingProgressHUD() const { return loadingProgressHUD_.lock(); }
    // Shown after a load that delivered nothing.
    bool loadFailed() const { return loadFailed_; }

    // Operations the viewer calls.
    void startLoading() { startLoadingImage(); }
    void restartLoading();
    // Without a picture yet, shows the best of its item at hand (never decodes); false when none is.
    bool showPictureInHand();
    void abortLoading();
    void unload();
    void updateBadges();
    // A point in the page's root-view coordinates.
    void performSmartZoomAtPoint(base::Point point);
    bool zoomedIn() const;

    void startLoadingImage();
    void startLoadingHighResolutionImage();

    // ui::ViewController.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // ui::ScrollViewDelegate.
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override;
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidZoom(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;

    // The queue all photo pages issue their image requests on.
    static base::Queue& requestQueue();

private:
    std::weak_ptr<ZOVPhotoViewController> weakSelf();
    // Asks the data source for an image on the shared queue; `apply` runs on the main queue with the
    // result of this load unless the page has gone, a newer load has started or the load was aborted.
    // With `applyAnimated`, the item's animated image is asked for first, there, and when it has one that
    // runs instead (in the same way) and no image is asked for.
    using AnimatedApply =
        std::function<void(ZOVPhotoViewController&, const std::shared_ptr<ZOVAnimatedImage>&)>;
    void requestImage(std::uint64_t options, bool keepRequestID,
                      std::function<void(ZOVPhotoViewController&, const ui::Image&)> apply,
                      AnimatedApply applyAnimated = nullptr);
    void hideLoadingHUD();
    void requestAspectRatioThumbnail(ZOVPhotoViewDataSource& source);
    void endFailedLoad();
    void endAbortedLoad();
    void updateBadgesVisibility();
    std::shared_ptr<ui::View> makeBadgeContainer();

    std::int64_t pageIndex_ = 0;
    std::weak_ptr<ZOVAssetViewerDelegate> delegate_;
    std::weak_ptr<ZOVPhotoViewDataSource> dataSource_;
    bool fullScreenMode_ = false;
    ui::Image backgroundImage_;
    ui::Image image_;
    std::optional<base::Date> assetModifiedDate_;
    bool isLoading_ = false;
    bool loadedScreenResolutionImage_ = false;
    bool loadedHighResolutionImage_ = false;
    bool abortFullImage_ = false;
    bool animating_ = false;
    bool loadFailed_ = false;
    ui::Image imageToSetAfterAnimation_;
    std::weak_ptr<ui::ProgressHUD> loadingProgressHUD_;
    std::int32_t getImageRequestID_ = 0;
    std::int32_t thumbnailRequestID_ = 0;  // the first picture, while it is being made on a worker
    std::uint64_t screenLoad_ = 0;         // screen-size loads begun, for the "Loading..." step of each
    std::int32_t livePhotoRequestId_ = 0;
    bool didInitialImageLoad_ = false;
    // Each load carries the generation it was started in; results of an older generation are dropped.
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t livePhotoGeneration_ = 0;

    std::shared_ptr<ZOVImageScrollView> imageScrollView_;
    std::shared_ptr<ui::View> badgesContainerView_;
    std::shared_ptr<ui::View> livePhotoContainerView_;
    std::shared_ptr<ui::ImageView> livePhotoBadgeImageView_;
    std::shared_ptr<ui::View> bracketingInfoContainerView_;
    std::shared_ptr<ui::Label> bracketingInfoLabel_;
    std::shared_ptr<ui::View> extensionContainerView_;
    std::shared_ptr<ui::Label> extensionLabel_;
};
