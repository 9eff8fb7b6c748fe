/*
 * Shows a still, an animation or a Live Photo in one zooming scroll view. The image view and the
 * Live Photo view are siblings, and whichever is shown is the view that zooms. A new picture first
 * gets its unscaled frame, then its size sets the zoom range, and only then are zoom and offset
 * applied, since both depend on that range and frame. Offsets pass through a centring step, both
 * when set here and when the scroll view moves by itself. Animations run as a chain of delayed
 * steps on the main queue.
 */
#include "viewer/ui/ZOVImageScrollView.h"

#include <algorithm>

#include "viewer/core/ViewerGeometry.h"

// The old playback is stopped before the still and the video path are replaced. Null clears both,
// leaving an empty image and an empty path.
void ZOVLivePhotoView::setLivePhoto(std::shared_ptr<ZOVLivePhoto> livePhoto) {
    livePhoto_ = std::move(livePhoto);
    stopPlayback();
    setStillImage(livePhoto_ ? livePhoto_->stillImage : ui::Image());
    setPairedVideoPath(livePhoto_ ? livePhoto_->pairedVideoPath : std::string());
}

ZOVImageScrollView::ZOVImageScrollView() { commonInit(); }

ZOVImageScrollView::ZOVImageScrollView(const base::Rect& frame) : ui::ScrollView(frame) { commonInit(); }

// Both constructors come through here, so the other methods use imageView_ without a null check.
// frameSize_ starts at the initial frame, so layoutSubviews reacts only to later size changes.
void ZOVImageScrollView::commonInit() {
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setBouncesZoom(true);
    setDecelerationRate(ui::ScrollViewDecelerationRate::Fast);
    frameSize_ = frame().size;
    imageView_ = std::make_shared<ui::ImageView>(base::Rect{});
    addSubview(imageView_);
}

// Zoom as a multiple of the minimum scale: 0.5 with a minimum of 0.25 gives 2. Without a positive
// minimum it is 1, which avoids dividing by zero.
double ZOVImageScrollView::relativeZoom() const {
    return minimumZoomScale() > 0 ? zoomScale() / minimumZoomScale() : 1;
}

void ZOVImageScrollView::setImage(const ui::Image& image) {
    // The same image is set again when an animation is playing, because the image view then holds
    // one of its frames, and when a Live Photo hides the still. A null image is never skipped, so
    // clearing always takes effect.
    if (!animatedImage_ && image.qimage().cacheKey() == imageView_->image().qimage().cacheKey() &&
        !imageView_->isHidden() && !image.isNull())
        return;
    // Both values are read before the frame and zoom range change. Say a 1000-wide still at zoom
    // 0.8 with minimum 0.4 is replaced by a 4000-wide one whose minimum is 0.1: the ratio 2 gives
    // zoom 0.2, and the picture stays 800 wide.
    base::Point offset = contentOffset();
    double ratio = relativeZoom();
    stopAnimatedImage();
    imageView_->setImage(image);
    imageView_->setTransform(base::AffineTransform::identity());
    base::Size size = image.size();
    imageView_->setFrame({0, 0, size.width, size.height});
    imageView_->setHidden(false);
    if (livePhotoView_) livePhotoView_->setHidden(true);
    configureForImageSize(size);
    if (minimumZoomScale() > 0) setZoomScale(ratio * minimumZoomScale());
    setContentOffset(offset);
}

std::shared_ptr<ZOVLivePhoto> ZOVImageScrollView::livePhoto() const {
    return livePhotoView_ ? livePhotoView_->livePhoto() : nullptr;
}

void ZOVImageScrollView::setLivePhoto(const std::shared_ptr<ZOVLivePhoto>& livePhoto) {
    // Without a Live Photo view none is shown: clearing it then leaves the still on screen (a page shown
    // again clears its Live Photo before its load, and would show nothing until the load came).
    if (this->livePhoto() == livePhoto) return;
    // Added after the image view, so it lies above it.
    if (!livePhotoView_) {
        livePhotoView_ = std::make_shared<ZOVLivePhotoView>();
        livePhotoView_->setFrame(imageView_->frame());
        addSubview(livePhotoView_);
    }
    // Shown before the steps below because viewForZoomingInScrollView picks this view only while
    // it is not hidden, and the zoom and centring must act on it.
    livePhotoView_->setHidden(false);
    livePhotoView_->setLivePhoto(livePhoto);
    livePhotoView_->setTransform(base::AffineTransform::identity());
    // Null gives a zero size. The zoom range computation then returns early, so the earlier range
    // stays.
    base::Size size = livePhoto ? livePhoto->size : base::Size{};
    livePhotoView_->setFrame({0, 0, size.width, size.height});
    imageView_->setHidden(true);
    configureForImageSize(size);
    if (minimumZoomScale() > 0) setZoomScale(minimumZoomScale());
    // Centred in the page as a still is, also when no still was shown before it (the zoom may not
    // have changed, and with it no offset).
    setContentOffset(contentOffset());
}

// Null or an animation without frames only stops the one playing; the picture on screen stays as
// it is.
void ZOVImageScrollView::setAnimatedImage(const std::shared_ptr<ZOVAnimatedImage>& animatedImage) {
    stopAnimatedImage();
    if (!animatedImage || animatedImage->frames.empty()) return;
    animatedImage_ = animatedImage;
    const ui::Image& first = animatedImage->frames.front();
    // Must be worked out before the first frame is put into the image view, or the image test
    // would always pass. When a still is shown, its frame, zoom and offset are left alone and the
    // frames are drawn into that same frame.
    bool stillShown = imageView_->frame().size.width > 0 && imageView_->frame().size.height > 0 &&
                      !imageView_->isHidden() && !imageView_->image().isNull();
    imageView_->setImage(first);
    imageView_->setHidden(false);
    if (livePhotoView_) livePhotoView_->setHidden(true);
    if (!stillShown) {
        base::Size size = first.size();
        imageView_->setTransform(base::AffineTransform::identity());
        imageView_->setFrame({0, 0, size.width, size.height});
        configureForImageSize(size);
        if (minimumZoomScale() > 0) setZoomScale(minimumZoomScale());
        setContentOffset(contentOffset());
    }
    // A single frame needs no timer and simply stays on screen.
    if (animatedImage->frames.size() > 1) {
        animationFrame_ = 0;
        animationLoops_ = 0;
        scheduleNextAnimationFrame();
    }
}

void ZOVImageScrollView::stopAnimatedImage() {
    animationStep_.cancel();
    animationStep_ = {};
    animatedImage_.reset();
    animationFrame_ = 0;
    animationLoops_ = 0;
}

// Each step schedules the following one, so at most one is pending and cancelling animationStep_
// ends the chain. The view must be owned by a shared_ptr for shared_from_this to work.
void ZOVImageScrollView::scheduleNextAnimationFrame() {
    auto animated = animatedImage_;
    if (!animated) return;
    // A frame without a delay of its own stays for 0.1 s, and no delay goes below 0.01 s, so zero
    // delays cannot flood the main queue.
    double delay = animationFrame_ < animated->delays.size() ? animated->delays[animationFrame_] : 0.1;
    std::weak_ptr<ZOVImageScrollView> weak = std::static_pointer_cast<ZOVImageScrollView>(shared_from_this());
    animationStep_ = base::Queue::main().after(std::max(delay, 0.01), [weak, animated] {
        auto strong = weak.lock();
        // The step holds the view weakly, so it does not keep a closed page alive. Comparing the
        // animation drops a step that belongs to a replaced one.
        if (!strong || strong->animatedImage_ != animated) return;
        // With 3 frames and a loop count of 2 the indexes run 0, 1, 2, 0, 1, 2 and stop: the first
        // end raises animationLoops_ to 1 and restarts, the second raises it to 2 and returns
        // without scheduling. A count of 0 never touches the counter.
        std::size_t next = strong->animationFrame_ + 1;
        if (next >= animated->frames.size()) {
            // A counted loop ends on its last frame.
            if (animated->loopCount > 0 && ++strong->animationLoops_ >= animated->loopCount) return;
            next = 0;
        }
        strong->animationFrame_ = next;
        strong->imageView_->setImage(animated->frames[next]);
        strong->scheduleNextAnimationFrame();
    });
}

std::shared_ptr<ui::View> ZOVImageScrollView::viewForZoomingInScrollView() const {
    if (livePhotoView_ && !livePhotoView_->isHidden()) return livePhotoView_;
    return imageView_;
}

void ZOVImageScrollView::configureForImageSize(base::Size size) {
    imageSize_ = size;
    setContentSize(size);
    setMaxMinZoomScalesForCurrentBounds();
}

// An image without a size, or a computed minimum that is not positive, leaves the previous range
// in place.
void ZOVImageScrollView::setMaxMinZoomScalesForCurrentBounds() {
    if (imageSize_.width <= 0 || imageSize_.height <= 0) return;
    auto [minimum, maximum] = ViewerGeometry::zoomScalesForContent(bounds().size, imageSize_);
    if (minimum <= 0) return;
    setMaximumZoomScale(maximum);
    setMinimumZoomScale(minimum);
}

void ZOVImageScrollView::performSmartZoomAtPoint(base::Point point) {
    if (zoomScale() > minimumZoomScale()) {
        setZoomScale(minimumZoomScale(), true);
        return;
    }
    auto zooming = viewForZoomingInScrollView();
    // zoomToRect takes a rect in the zooming view's own coordinates, so the tap is converted
    // first. With bounds of 400 by 800 and a maximum of 2 the rect is 200 by 400; a tap that
    // converts to (300, 500) puts its origin at (200, 300).
    base::Point inView = zooming->convertPointFromView(point, this);
    // A rect of the bounds' size at the maximum scale, centred on the point: the maximum zoom there.
    double scale = maximumZoomScale() > 0 ? maximumZoomScale() : 1;
    base::Size size{bounds().size.width / scale, bounds().size.height / scale};
    zoomToRect({inView.x - size.width / 2, inView.y - size.height / 2, size.width, size.height}, true);
}

void ZOVImageScrollView::setContentOffset(base::Point offset) {
    auto zooming = viewForZoomingInScrollView();
    base::Size frame = zooming ? zooming->frame().size : base::Size{};
    ui::ScrollView::setContentOffset(ViewerGeometry::centredContentOffset(offset, bounds().size, frame));
}

// Catches offset changes that do not come through setContentOffset above, such as those of the
// base class. centring_ keeps the correction made here from being handled again as a new change.
void ZOVImageScrollView::contentOffsetDidChange() {
    if (centring_) return;
    auto zooming = viewForZoomingInScrollView();
    if (!zooming) return;
    base::Point current = contentOffset();
    base::Point centred = ViewerGeometry::centredContentOffset(current, bounds().size, zooming->frame().size);
    if (centred.x == current.x && centred.y == current.y) return;
    centring_ = true;
    ui::ScrollView::setContentOffset(centred);
    centring_ = false;
}

void ZOVImageScrollView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    base::Size size = frame().size;
    if (size.width == frameSize_.width && size.height == frameSize_.height) return;
    frameSize_ = size;
    // Read before the range is recomputed: zoom 0.5 over minimum 0.25 is ratio 2, so a new minimum
    // of 0.4 gives zoom 0.8.
    double ratio = relativeZoom();
    setMaxMinZoomScalesForCurrentBounds();
    if (minimumZoomScale() > 0 && imageSize_.width > 0) setZoomScale(ratio * minimumZoomScale());
    // A new size centres the photo again where it is smaller than the page (a size change alone moves no
    // offset, and the zoom may have stayed).
    setContentOffset(contentOffset());
}
