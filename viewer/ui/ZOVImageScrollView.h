// ZOVImageScrollView: the zooming scroll view of a photo page. It shows a still image, an animated image
// or a Live Photo; keeps the relative zoom and the framing when the image is replaced by a larger one;
// computes the zoom range so that any image can be zoomed until it fills the view; keeps content that is
// smaller than the view centred; and zooms in or out on a double tap.
#pragma once

#include <cstddef>
#include <memory>

#include "library/core/ZOVAsset.h"
#include "platform/base/Queue.h"
#include "platform/media/ui/LivePhotoView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "viewer/core/ZOVLivePhoto.h"

// Shows a Live Photo: its still, and its paired video when the user presses on it.
class ZOVLivePhotoView : public media::LivePhotoView {
public:
    const std::shared_ptr<ZOVLivePhoto>& livePhoto() const { return livePhoto_; }
    void setLivePhoto(std::shared_ptr<ZOVLivePhoto> livePhoto);

private:
    std::shared_ptr<ZOVLivePhoto> livePhoto_;
};

class ZOVImageScrollView : public ui::ScrollView {
public:
    ZOVImageScrollView();
    explicit ZOVImageScrollView(const base::Rect& frame);

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    // Made for the first Live Photo and kept.
    const std::shared_ptr<ZOVLivePhotoView>& livePhotoView() const { return livePhotoView_; }
    const ui::Image& image() const { return imageView_->image(); }
    // Keeps the relative zoom and the offset; nothing when it is the image shown.
    void setImage(const ui::Image& image);
    std::shared_ptr<ZOVLivePhoto> livePhoto() const;
    // Shows the Live Photo at minimum zoom; nothing when it is the one shown (none, before any Live
    // Photo view is made). None after a Live Photo leaves an empty Live Photo view shown.
    void setLivePhoto(const std::shared_ptr<ZOVLivePhoto>& livePhoto);
    const std::shared_ptr<ZOVAnimatedImage>& animatedImage() const { return animatedImage_; }
    // Plays in the frame of the still shown before (same aspect ratio); with no still shown before (a
    // page reached by swiping), at the first frame's size and minimum zoom. Each frame stays for its
    // own delay on base::Clock; the loop count is kept (0: forever).
    void setAnimatedImage(const std::shared_ptr<ZOVAnimatedImage>& animatedImage);
    // The frame shown now (0 when no animated image is playing).
    std::size_t animationFrameIndex() const { return animationFrame_; }
    // The Live Photo view while it is shown, else the image view.
    std::shared_ptr<ui::View> viewForZoomingInScrollView() const;
    void configureForImageSize(base::Size size);
    void setMaxMinZoomScalesForCurrentBounds();
    // A point in the scroll view's coordinates.
    void performSmartZoomAtPoint(base::Point point);
    base::Size imageSize() const { return imageSize_; }

    // Keeps content smaller than the view centred.
    void setContentOffset(base::Point offset);
    void setContentOffset(base::Point offset, bool animated) { ui::ScrollView::setContentOffset(offset, animated); }
    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    void commonInit();
    double relativeZoom() const;
    void stopAnimatedImage();
    // Shows the next frame and schedules the one after it.
    void scheduleNextAnimationFrame();

    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ZOVLivePhotoView> livePhotoView_;
    std::shared_ptr<ZOVAnimatedImage> animatedImage_;
    base::AfterHandle animationStep_;
    std::size_t animationFrame_ = 0;
    int animationLoops_ = 0;  // loops played to their end
    base::Size imageSize_;
    base::Size frameSize_;
    bool centring_ = false;
};
