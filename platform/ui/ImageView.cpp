/*
 * Shows a still image, a highlighted variant or a timed sequence of frames. Setters store state
 * and ask for a redraw, and draw() gets its picture from displayedImage(). The animation timer
 * only requests redraws and ends the run; the frame comes from elapsed time, so a late tick skips
 * frames and does not slow the sequence.
 */
#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/base/Clock.h"

namespace ui {

ImageView::ImageView() : ImageView(base::Rect()) {}

ImageView::ImageView(const base::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(Image image) : ImageView(base::Rect(0, 0, image.size().width, image.size().height)) {
    image_ = std::move(image);
}

ImageView::~ImageView() {
    if (animationTimer_) animationTimer_->invalidate();
}

void ImageView::setImage(const Image& image) {
    image_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(const Image& image) {
    highlightedImage_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void ImageView::startAnimating() {
    if (animationImages_.empty() || animating_) return;
    animating_ = true;
    animationStart_ = base::Clock::current().now();
    // The timer holds only a weak reference, so a running animation does not keep the view alive.
    std::weak_ptr<View> weak = weak_from_this();
    // Ten frames over 2 seconds tick every 0.2 seconds; with no duration each frame gets a
    // thirtieth of a second.
    double interval = animationDuration_ > 0 ? animationDuration_ / animationImages_.size() : 1.0 / 30;
    animationTimer_ = base::Timer::scheduled(interval, true, [weak] {
        auto view = std::static_pointer_cast<ImageView>(weak.lock());
        if (!view) return;
        double duration =
            view->animationDuration_ > 0 ? view->animationDuration_ : view->animationImages_.size() / 30.0;
        double elapsed = base::Clock::current().now() - view->animationStart_;
        // A repeat count of 0 runs until stopped; 3 repeats of 2 seconds stop at the first tick
        // from 6 seconds on.
        if (view->animationRepeatCount_ > 0 && elapsed >= duration * view->animationRepeatCount_)
            view->stopAnimating();
        view->setNeedsDisplay();
    });
}

void ImageView::stopAnimating() {
    animating_ = false;
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_.reset();
    setNeedsDisplay();
}

const Image& ImageView::displayedImage() const {
    if (animating_ && !animationImages_.empty()) {
        double duration = animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
        double elapsed = Animator::shared().presentationTime() - animationStart_;
        // With 10 frames over 2 seconds, 4.5 seconds elapsed leave 0.5 in the current round, and
        // 0.5 / 2 * 10 = 2.5 picks frame 2. The min below covers rounding up to the frame count.
        size_t index = static_cast<size_t>(std::fmod(elapsed, duration) / duration * animationImages_.size());
        return animationImages_[std::min(index, animationImages_.size() - 1)];
    }
    if (highlighted_ && !highlightedImage_.isNull()) return highlightedImage_;
    return image_;
}

// Measures the normal image, so highlighting or animating does not change the size.
base::Size ImageView::sizeThatFits(base::Size) const {
    return image_.isNull() ? base::Size{0, 0} : image_.size();
}
base::Size ImageView::intrinsicContentSize() const {
    return image_.isNull() ? base::Size{-1, -1} : image_.size();
}

void ImageView::drawImage(GraphicsContext& context, const Image& image, ContentMode mode,
                          const base::Rect& rect, const Color& tint) {
    if (image.isNull()) return;
    base::Rect target = contentRect(mode, image.size(), rect);
    if (image.renderingMode() == ImageRenderingMode::AlwaysTemplate) {
        // Saving the state keeps the tint from staying behind as the context's fill colour.
        context.saveGState();
        context.setFillColor(tint);
        context.drawImageAsMask(image, target);
        context.restoreGState();
    } else {
        context.drawImage(image, target);
    }
}

void ImageView::draw(GraphicsContext& context, const base::Rect& rect) {
    drawImage(context, displayedImage(), contentMode(), rect, tintColor());
}

}  // namespace ui
