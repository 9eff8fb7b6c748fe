/*
 * Takes one still page from its first thumbnail to the full-resolution picture, with several
 * requests feeding one scroll view. Image loads start on the main queue, ask the data source on a
 * shared request queue and return to the main queue, where their results are applied. isLoading_
 * admits one load at a time, the two loaded flags record what need not be fetched again, and the
 * generation counters tell a current result from an older one. The scroll callbacks drive
 * animating_, which holds back the full-resolution picture during a movement. The data source
 * should be set before the view loads, since viewDidLoad already asks it for a thumbnail.
 */
#include "viewer/ui/ZOVPhotoViewController.h"

#include "app/core/GAManager.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/imageio/RawFilter.h"

namespace {

constexpr double kInitialLoadDelay = 0.05;
constexpr double kLoadingHUDDelay = 1.0;
constexpr double kBadgeFadeDuration = 0.25;

// Two empty dates count as different too, so a page that has not yet recorded a date is treated as
// changed and its loaded flags are cleared.
bool sameDate(const std::optional<base::Date>& a, const std::optional<base::Date>& b) {
    // A missing date never matches.
    return a && b && *a == *b;
}

}  // namespace

ZOVPhotoViewController::ZOVPhotoViewController() = default;
// A nonzero ID means the thumbnail has not been delivered yet, as its completion sets the ID back
// to 0. The completion holds only a weak pointer, so an unfinished request does not keep the page
// from getting here.
ZOVPhotoViewController::~ZOVPhotoViewController() {
    if (thumbnailRequestID_ == 0) return;
    if (auto source = dataSource())
        source->cancelAspectRatioThumbnailForPhotoViewController(*this, thumbnailRequestID_);
}

base::Queue& ZOVPhotoViewController::requestQueue() {
    static base::Queue queue(kQueueLabel);
    return queue;
}

// Needs the page to be owned by a shared_ptr already, so it cannot be used in the constructor or
// the destructor.
std::weak_ptr<ZOVPhotoViewController> ZOVPhotoViewController::weakSelf() {
    return std::static_pointer_cast<ZOVPhotoViewController>(shared_from_this());
}

// Adds the new badge to badgesContainerView_, which must therefore exist before the first call.
// The 44 by 22 frame stays as it is for the Live Photo badge; the other two set their own.
std::shared_ptr<ui::View> ZOVPhotoViewController::makeBadgeContainer() {
    auto container = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurEffectStyle::Dark),
                                                            base::Rect{0, 0, 44, 22});
    badgesContainerView_->addSubview(container);
    return container;
}

void ZOVPhotoViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ui::Color::clear());
    imageScrollView_ = std::make_shared<ZOVImageScrollView>(root->bounds());
    imageScrollView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(imageScrollView_);
    // Lets touches through to the scroll view beneath. The three badges start at 0, 50 and 136,
    // which is their widths of 44 and 80 with gaps of 6 points; updateBadges closes the gaps left
    // by hidden ones.
    badgesContainerView_ = std::make_shared<ui::View>(base::Rect{8, 72, 240, 22});
    badgesContainerView_->setUserInteractionEnabled(false);
    root->addSubview(badgesContainerView_);
    livePhotoContainerView_ = makeBadgeContainer();
    livePhotoBadgeImageView_ = std::make_shared<ui::ImageView>(base::Rect{3, 1, 38, 20});
    livePhotoBadgeImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    livePhotoContainerView_->addSubview(livePhotoBadgeImageView_);
    bracketingInfoContainerView_ = makeBadgeContainer();
    bracketingInfoContainerView_->setFrame({50, 0, 80, 22});
    bracketingInfoLabel_ = std::make_shared<ui::Label>();
    bracketingInfoLabel_->setFrame({4, 0, 72, 22});
    bracketingInfoLabel_->setFont(ui::Font::systemFont(12));
    bracketingInfoLabel_->setTextColor(ui::Color::white());
    bracketingInfoLabel_->setTextAlignment(ui::TextAlignment::Center);
    bracketingInfoContainerView_->addSubview(bracketingInfoLabel_);
    extensionContainerView_ = makeBadgeContainer();
    extensionContainerView_->setFrame({136, 0, 56, 22});
    extensionContainerView_->layer().setCornerRadius(5);
    extensionLabel_ = std::make_shared<ui::Label>();
    extensionLabel_->setFrame({4, 0, 48, 22});
    extensionLabel_->setFont(ui::Font::boldSystemFont(11));
    extensionLabel_->setTextColor(ui::Color::white());
    extensionLabel_->setTextAlignment(ui::TextAlignment::Center);
    extensionContainerView_->addSubview(extensionLabel_);
    setView(root);
}

void ZOVPhotoViewController::viewDidLoad() {
    getImageRequestID_ = 0;
    didInitialImageLoad_ = false;
    // Hidden until updateBadges has its answers from the data source, so that no empty badge shows
    // at first.
    livePhotoContainerView_->setHidden(true);
    bracketingInfoContainerView_->setHidden(true);
    extensionContainerView_->setHidden(true);
    imageScrollView_->setDelegate(std::static_pointer_cast<ZOVPhotoViewController>(shared_from_this()));
    for (auto& container : {livePhotoContainerView_, bracketingInfoContainerView_}) {
        container->layer().setCornerRadius(3);
        container->setClipsToBounds(true);
    }
    static const ui::Image liveBadge = ui::Image::named("LivePhotoBadge");
    livePhotoBadgeImageView_->setImage(liveBadge);
    auto source = dataSource();
    // A thumbnail is asked for only when the page has no picture and the data source has none
    // ready.
    if (source && !showPictureInHand()) requestAspectRatioThumbnail(*source);
    updateBadges();
    // A page whose item changed since its picture was loaded, or that never recorded a date, loses
    // its loaded flags here, so that viewWillAppear does not take the old picture for a current
    // one and skip the load.
    if (source && !sameDate(source->modifiedDateForPhotoViewController(*this), assetModifiedDate_)) {
        loadedScreenResolutionImage_ = false;
        loadedHighResolutionImage_ = false;
    }
}

// A picture already held is enough, whatever its size. A thumbnail shown from here leaves the
// loaded flags alone, so the screen-size load still follows.
bool ZOVPhotoViewController::showPictureInHand() {
    if (!image_.isNull()) return true;
    auto source = dataSource();
    ui::Image thumbnail = source ? source->aspectRatioThumbnailForPhotoViewController(*this) : ui::Image();
    if (thumbnail.isNull()) return false;
    setImage(thumbnail);
    return true;
}

// None was at hand: it is made on a worker and shown when it comes, unless a picture came first.
void ZOVPhotoViewController::requestAspectRatioThumbnail(ZOVPhotoViewDataSource& source) {
    auto weak = weakSelf();
    // The completion is built before the request's ID is known, so it shares this box, which is
    // filled in after the call returns. Even a completion that runs inside the call finds the ID
    // there, because it compares only after its hop to the main queue, where this method runs too.
    auto requested = std::make_shared<std::int32_t>(0);
    thumbnailRequestID_ = source.requestAspectRatioThumbnailForPhotoViewController(
        *this, [weak, requested](const ui::Image& image) {
            base::Queue::main().async([weak, requested, image] {
                auto self = weak.lock();
                if (!self || self->thumbnailRequestID_ != *requested) return;
                self->thumbnailRequestID_ = 0;
                if (self->image_.isNull() && !image.isNull()) self->setImage(image);
            });
        });
    *requested = thumbnailRequestID_;
}

void ZOVPhotoViewController::viewWillAppear(bool) {
    if (didInitialImageLoad_) return;
    // Set before the delegate is asked, so a refusal counts as the initial load as well: later
    // appearances do not try again, and the load then comes from startLoading or restartLoading.
    didInitialImageLoad_ = true;
    auto viewer = delegate();
    if (loadedScreenResolutionImage_ || isLoading_ || (viewer && !viewer->assetViewerShouldLoadAsset(*this)))
        return;
    auto self = std::static_pointer_cast<ZOVPhotoViewController>(shared_from_this());
    // The block holds the page strongly, so the page lives at least until the delay is over. The
    // abort flag is read when the block runs, not when it is queued.
    base::Queue::main().after(kInitialLoadDelay, [self] {
        if (!self->abortFullImage_) {
            self->startLoadingImage();
        } else {
            self->isLoading_ = false;
            self->loadedHighResolutionImage_ = false;
        }
    });
}

void ZOVPhotoViewController::viewDidLayoutSubviews() {
    // Below the navigation bar and the metadata bar.
    base::Rect frame = badgesContainerView_->frame();
    // With a top inset of 20 the badges start at 20 + 44 + 32 = 96. Only the position is set; the
    // size from loadView is kept.
    badgesContainerView_->setFrame({8, view()->safeAreaInsets().top + 44 + 32, frame.size.width, frame.size.height});
}

void ZOVPhotoViewController::viewDidAppear(bool) { GAManager::trackScreen(GAManagerText::kScreenViewerPhoto); }

// Cancels the screen-size and the Live Photo request, the two whose IDs are kept for this. The
// thumbnail request goes on and is cancelled only by the destructor. With neither ID set, the
// page's state stays untouched.
void ZOVPhotoViewController::viewWillDisappear(bool) {
    auto source = dataSource();
    if (!source) return;
    bool cancelled = false;
    if (getImageRequestID_ != 0) {
        source->cancelGetImageForPhotoViewController(*this, getImageRequestID_);
        cancelled = true;
    }
    if (livePhotoRequestId_ != 0) {
        source->cancelRequestLivePhotoForPhotoViewController(*this, livePhotoRequestId_);
        cancelled = true;
    }
    if (!cancelled) return;
    // A cancelled request never delivers: the load ends here (and anything late is dropped), so that the
    // page loads again when it is shown again.
    getImageRequestID_ = 0;
    livePhotoRequestId_ = 0;
    ++loadGeneration_;
    ++livePhotoGeneration_;
    isLoading_ = false;
    hideLoadingHUD();
}

void ZOVPhotoViewController::viewDidDisappear(bool) {
    imageScrollView_->setZoomScale(imageScrollView_->minimumZoomScale(), false);
}

// Before the view is loaded the image is only remembered. The same holds while a visible Live
// Photo is on the page, which a late still must not cover.
void ZOVPhotoViewController::setImage(const ui::Image& image) {
    image_ = image;
    if (!isViewLoaded()) return;
    auto live = imageScrollView_->livePhotoView();
    if (live && !live->isHidden() && live->livePhoto()) return;
    imageScrollView_->setImage(image);
}

// The page holds the HUD weakly, so it may be gone already. The pointer is reset at once, so the
// next load does not mistake a HUD that is still fading out for its own.
void ZOVPhotoViewController::hideLoadingHUD() {
    if (auto hud = loadingProgressHUD_.lock()) hud->hide(true);
    loadingProgressHUD_.reset();
}

// Leaves the loaded flags and loadFailed_ as they were: an abort is not a failure. abortFullImage_
// stays set until restartLoading clears it.
void ZOVPhotoViewController::endAbortedLoad() {
    // No picture comes of it: neither does the word stay.
    isLoading_ = false;
    hideLoadingHUD();
}

void ZOVPhotoViewController::endFailedLoad() {
    // Nothing came: the load ends and the HUD says so, so that a later restart can try again.
    isLoading_ = false;
    loadFailed_ = true;
    auto hud = loadingProgressHUD_.lock();
    // A "Loading..." HUD still up is turned into the failure text. Without one, a new HUD is made
    // only if the page is in a window, so a page off screen fails silently apart from loadFailed_.
    if (!hud && isViewLoaded() && view()->window()) hud = ui::ProgressHUD::showHUDAddedTo(view(), false);
    if (hud) {
        hud->setMode(ui::ProgressHUDMode::Text);
        hud->setLabelText(base::localized(kLoadFailedText));
        hud->hide(true, 1.5);
    }
    // Let go while the text still has its 1.5 seconds to run, so that hideLoadingHUD in a
    // following load does not cut it short.
    loadingProgressHUD_.reset();
}

// Tries the sources in order: a Live Photo first, then, when that request returns 0, an animated
// image, and last the screen-size image. A call during a running load changes nothing.
void ZOVPhotoViewController::startLoadingImage() {
    if (isLoading_) return;
    auto weak = weakSelf();
    auto self = std::static_pointer_cast<ZOVPhotoViewController>(shared_from_this());
    // The word is this load's: one begun since (the page's load re-issued on a turn back) waits its own
    // second.
    const std::uint64_t load = ++screenLoad_;
    // Example: load 1 starts at 0 s and is cancelled, load 2 starts at 0.5 s. The block of load 1
    // runs at 1.0 s, finds screenLoad_ at 2 and leaves; the block of load 2 may show the HUD at
    // 1.5 s.
    base::Queue::main().after(kLoadingHUDDelay, [self, load] {
        if (load != self->screenLoad_) return;
        if (self->loadedScreenResolutionImage_ || self->loadingProgressHUD_.lock() || !self->isLoading_)
            return;
        if (!self->isViewLoaded() || !self->view()->window()) return;
        auto hud = ui::ProgressHUD::showHUDAddedTo(self->view(), true);
        hud->setLabelText(base::localized("Loading..."));
        self->loadingProgressHUD_ = hud;
    });
    isLoading_ = true;
    loadFailed_ = false;
    loadedHighResolutionImage_ = false;
    auto source = dataSource();
    if (!source) {
        isLoading_ = false;
        return;
    }
    if (livePhotoRequestId_ == 0) {
        std::uint64_t liveGeneration = ++livePhotoGeneration_;
        livePhotoRequestId_ = source->requestLivePhotoForPhotoViewController(
            *this, [weak, liveGeneration](std::shared_ptr<ZOVLivePhoto> livePhoto) {
                auto strong = weak.lock();
                // viewWillDisappear raises this generation when it cancels, so a Live Photo that
                // still arrives afterwards is ignored.
                if (!strong || liveGeneration != strong->livePhotoGeneration_) return;
                strong->livePhotoRequestId_ = 0;
                strong->isLoading_ = false;
                if (auto source = strong->dataSource())
                    strong->assetModifiedDate_ = source->modifiedDateForPhotoViewController(*strong);
                strong->hideLoadingHUD();
                // A null result only ends the load and sets no flag, so restartLoading may begin
                // another. A Live Photo counts as both resolutions, so zooming in does not fetch
                // the full image on top of it.
                if (livePhoto) {
                    strong->loadedScreenResolutionImage_ = true;
                    strong->loadedHighResolutionImage_ = true;
                    strong->imageScrollView_->setLivePhoto(livePhoto);
                }
            });
        // A nonzero ID means a Live Photo is on its way and its completion ends the load. With 0
        // the load goes on to the image.
        if (livePhotoRequestId_ != 0) return;
    }
    // An animated image is decoded on the request queue (all its frames at once), and shown instead of the
    // screen-size image.
    requestImage(
        ZOVPhotoViewDataSource::kScreenSize, true,
        [](ZOVPhotoViewController& page, const ui::Image& image) {
            if (image.isNull()) {
                page.endFailedLoad();
                return;
            }
            // Both the flag and the date are recorded: restartLoading skips the load only when the
            // flag is set and the item's date still equals this one.
            page.loadedScreenResolutionImage_ = true;
            page.isLoading_ = false;
            if (auto source = page.dataSource())
                page.assetModifiedDate_ = source->modifiedDateForPhotoViewController(page);
            page.hideLoadingHUD();
            page.setImage(image);
        },
        [](ZOVPhotoViewController& page, const std::shared_ptr<ZOVAnimatedImage>& animated) {
            page.imageScrollView_->setAnimatedImage(animated);
            page.isLoading_ = false;
            page.loadedScreenResolutionImage_ = true;
            // No full-resolution still is fetched on zoom, as it would take the place of the
            // animation.
            page.loadedHighResolutionImage_ = true;
            page.hideLoadingHUD();
        });
}

void ZOVPhotoViewController::startLoadingHighResolutionImage() {
    // The zoom callbacks call this again and again during one pinch; isLoading_ lets only the
    // first call through.
    if (livePhotoRequestId_ != 0 || isLoading_) return;
    isLoading_ = true;
    // The request's ID is not kept, so viewWillDisappear has nothing to cancel for this load.
    requestImage(ZOVPhotoViewDataSource::kFullResolution, false,
                 [](ZOVPhotoViewController& page, const ui::Image& image) {
                     // Without an image the screen-size one stays; only the load ends.
                     page.isLoading_ = false;
                     page.hideLoadingHUD();
                     if (image.isNull()) return;
                     page.loadedHighResolutionImage_ = true;
                     // Swapping the picture during a movement would disturb it, so it waits in
                     // imageToSetAfterAnimation_ until setAnimating(false) puts it on the page.
                     if (page.animating_)
                         page.imageToSetAfterAnimation_ = image;
                     else
                         page.setImage(image);
                 });
}

// Runs in three steps: the generation is taken on the calling queue, the data source is asked on
// the request queue, and the result is checked and applied on the main queue. Raising the
// generation makes the results of earlier calls stale at once, without cancelling them.
void ZOVPhotoViewController::requestImage(
    std::uint64_t options, bool keepRequestID,
    std::function<void(ZOVPhotoViewController&, const ui::Image&)> apply, AnimatedApply applyAnimated) {
    std::uint64_t generation = ++loadGeneration_;
    auto weak = weakSelf();
    requestQueue().async([weak, generation, options, keepRequestID, apply, applyAnimated] {
        auto strong = weak.lock();
        if (!strong) return;
        auto source = strong->dataSource();
        // Checked here as well as on delivery: an abort that comes while the block waits in the
        // queue saves asking the data source at all.
        if (strong->abortFullImage_ || !source) {
            base::Queue::main().async([weak] {
                if (auto page = weak.lock()) page->endAbortedLoad();
            });
            return;
        }
        if (applyAnimated) {
            if (auto animated = source->animatedImageForPhotoViewController(*strong)) {
                base::Queue::main().async([weak, generation, applyAnimated, animated] {
                    auto page = weak.lock();
                    // The generation is compared before the abort flag, so a stale result cannot
                    // end the load that replaced it.
                    if (!page || generation != page->loadGeneration_) return;
                    if (page->abortFullImage_) {
                        page->endAbortedLoad();
                        return;
                    }
                    applyAnimated(*page, animated);
                });
                // This return comes before the hand-over at the end of the block, so it needs its
                // own. It must stay the last use of both pointers, as they are moved from here.
                base::Queue::main().async([strong = std::move(strong), source = std::move(source)] {});
                return;
            }
        }
        std::int32_t id = source->getImageForPhotoViewController(
            *strong, options, [weak, generation, keepRequestID, apply](const ui::Image& image) {
                base::Queue::main().async([weak, generation, keepRequestID, apply, image] {
                    auto page = weak.lock();
                    if (!page || generation != page->loadGeneration_) return;
                    // Cleared before the abort check, so that an aborted load leaves no finished
                    // ID for viewWillDisappear to cancel.
                    if (keepRequestID) page->getImageRequestID_ = 0;
                    // Missing because the exit stopped its develop: a cancel, not a picture that cannot be read.
                    if (page->abortFullImage_ || (image.isNull() && imageio::RawFilter::developsStopped())) {
                        page->endAbortedLoad();
                        return;
                    }
                    if (image.isNull()) base::log("Loaded image is nil");
                    apply(*page, image);
                });
            });
        if (keepRequestID) {
            if (id == 0) base::log("_getImageRequestID is nil");
            // The ID is known only on the request queue, but the field belongs to the main queue,
            // so it is stored there. An ID of 0 is logged and leaves nothing to cancel.
            base::Queue::main().async([weak, generation, id] {
                auto page = weak.lock();
                // A completion that came first has already cleared the request.
                if (page && generation == page->loadGeneration_ && page->isLoading_) page->getImageRequestID_ = id;
            });
        }
        // The page and the viewer are let go on the main queue, never last on this one.
        base::Queue::main().async([strong = std::move(strong), source = std::move(source)] {});
    });
}

// Only raises a flag, which the steps of requestImage read; the request itself is not cancelled.
// With no load running the flag stays down, or it would stop the next load before it began.
void ZOVPhotoViewController::abortLoading() {
    if (isLoading_) abortFullImage_ = true;
}

void ZOVPhotoViewController::restartLoading() {
    auto source = dataSource();
    if (source && !sameDate(source->modifiedDateForPhotoViewController(*this), assetModifiedDate_)) {
        loadedScreenResolutionImage_ = false;
        loadedHighResolutionImage_ = false;
        // A Live Photo left in place would make setImage hold back the new still.
        if (isViewLoaded()) imageScrollView_->setLivePhoto(nullptr);
    }
    // Cleared before the test below. If the aborted load is still under way and has not yet seen
    // the flag, it simply carries on and delivers, and no second one is started.
    abortFullImage_ = false;
    if (!isLoading_ && !loadedScreenResolutionImage_) startLoadingImage();
}

// Drops the held picture and both flags together; with a flag left set, restartLoading would
// believe the picture was still there and not load it again.
void ZOVPhotoViewController::unload() {
    if (isViewLoaded()) imageScrollView_->setLivePhoto(nullptr);
    image_ = ui::Image();
    loadedScreenResolutionImage_ = false;
    loadedHighResolutionImage_ = false;
}

// Puts the three questions to the data source on a global queue, to keep the main queue free, and
// applies the answers in one step on the main queue.
void ZOVPhotoViewController::updateBadges() {
    auto weak = weakSelf();
    base::Queue::global(base::Queue::Priority::High).async([weak] {
        auto strong = weak.lock();
        auto source = strong ? strong->dataSource() : nullptr;
        if (!source) return;
        bool live = source->isLivePhotoForPhotoViewController(*strong);
        std::string bracketing = source->bracketingInfoLabelTextForPhotoViewController(*strong);
        std::string format = source->fileFormatLabelForPhotoViewController(*strong);
        // Hands the last references to the main queue, so that the page is not destroyed on the
        // worker. The next block holds the page weakly and does nothing if it has gone.
        base::Queue::main().async([strong = std::move(strong), source = std::move(source)] {});
        base::Queue::main().async([weak, live, bracketing, format] {
            auto page = weak.lock();
            if (!page || !page->isViewLoaded()) return;
            page->livePhotoContainerView_->setHidden(!live);
            page->bracketingInfoContainerView_->setHidden(bracketing.empty());
            page->extensionContainerView_->setHidden(format.empty());
            page->bracketingInfoLabel_->setText(bracketing);
            page->extensionLabel_->setText(format);
            // The badges that show sit side by side from the left.
            double x = 0;
            // With all three shown they stand at 0, 50 and 136. With the Live Photo badge hidden,
            // the bracketing badge moves to 0 and the format badge to 80 + 6 = 86.
            for (const auto& badge :
                 {page->livePhotoContainerView_, page->bracketingInfoContainerView_, page->extensionContainerView_}) {
                if (badge->isHidden()) continue;
                base::Rect frame = badge->frame();
                badge->setFrame({x, 0, frame.size.width, frame.size.height});
                x += frame.size.width + 6;
            }
        });
    });
}

void ZOVPhotoViewController::updateBadgesVisibility() {
    if (isViewLoaded()) badgesContainerView_->setHidden(zoomedIn() || fullScreenMode_);
}

// The badges follow the mode only through this overload; the one-argument setter in the header
// just stores the value.
void ZOVPhotoViewController::setFullScreenMode(bool fullScreenMode, bool animated) {
    if (fullScreenMode == fullScreenMode_) return;
    if (animated)
        ui::View::animate(kBadgeFadeDuration, [this, fullScreenMode] { fullScreenMode_ = fullScreenMode; });
    else
        fullScreenMode_ = fullScreenMode;
    updateBadgesVisibility();
}

// False before the view is loaded, and false exactly at the minimum scale.
bool ZOVPhotoViewController::zoomedIn() const {
    return imageScrollView_ && imageScrollView_->zoomScale() > imageScrollView_->minimumZoomScale();
}

void ZOVPhotoViewController::performSmartZoomAtPoint(base::Point point) {
    // Asked for before the zoom starts, to gain time. scrollViewDidZoom may ask again during the
    // zoom, but the load already running turns that away.
    if (imageScrollView_->zoomScale() <= imageScrollView_->minimumZoomScale() && !loadedHighResolutionImage_)
        startLoadingHighResolutionImage();
    base::Point inScroll = imageScrollView_->convertPointFromView(point, view().get());
    imageScrollView_->performSmartZoomAtPoint(inScroll);
}

void ZOVPhotoViewController::setAnimating(bool animating) {
    if (animating == animating_) return;
    animating_ = animating;
    if (!animating && !imageToSetAfterAnimation_.isNull()) {
        ui::Image image = imageToSetAfterAnimation_;
        // The slot is emptied before the picture is set, so the same picture is not applied again
        // at the end of the next movement.
        imageToSetAfterAnimation_ = ui::Image();
        setImage(image);
    }
}

std::shared_ptr<ui::View> ZOVPhotoViewController::viewForZoomingInScrollView(ui::ScrollView&) {
    return imageScrollView_ ? imageScrollView_->viewForZoomingInScrollView() : nullptr;
}

void ZOVPhotoViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // A scroll the finger or a motion makes; the picture kept centred as the page lays out after a
    // zoom is no movement (nothing would end it).
    if (scrollView.isTracking() || scrollView.isDragging() || scrollView.isDecelerating() ||
        scrollView.isZooming() || scrollView.isZoomBouncing())
        setAnimating(true);
}

// Unlike scrollViewDidScroll, this counts as a movement without any test, so one of the end
// callbacks below has to follow before a held picture can appear.
void ZOVPhotoViewController::scrollViewDidZoom(ui::ScrollView& scrollView) {
    setAnimating(true);
    if (scrollView.zoomScale() > scrollView.minimumZoomScale() && !loadedHighResolutionImage_)
        startLoadingHighResolutionImage();
    updateBadgesVisibility();
    auto weak = weakSelf();
    // The scale is read again when the block runs, so after a burst of zoom steps the last scale
    // decides. Scrolling is on only above the minimum scale, and a page that has left its window
    // is skipped.
    base::Queue::main().after(0.01, [weak] {
        auto page = weak.lock();
        if (!page || !page->imageScrollView_->window()) return;
        auto& scroll = *page->imageScrollView_;
        scroll.setScrollEnabled(scroll.zoomScale() > scroll.minimumZoomScale());
    });
}

void ZOVPhotoViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) {
    // Lifting the finger ends the movement only if the picture does not glide on and no pinch is
    // running; otherwise a later callback ends it.
    setAnimating(willDecelerate || scrollView.isZooming());
}

void ZOVPhotoViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    setAnimating(scrollView.isZooming() || scrollView.isZoomBouncing());
}

void ZOVPhotoViewController::scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View*, double) {
    // A finger may still drag after the pinch is over; scrollViewDidEndDragging then ends the
    // movement.
    setAnimating(scrollView.isDragging());
}

void ZOVPhotoViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
    // A scroll started by code can finish while a zoom or its bounce still runs, and a held
    // picture then has to wait for that too.
    setAnimating(scrollView.isZooming() || scrollView.isZoomBouncing());
}
