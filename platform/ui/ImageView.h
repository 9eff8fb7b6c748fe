// ui::ImageView: shows an image laid out by the content mode (template images take the tint),
// optionally cycling through animation images.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/Timer.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const base::Rect& frame);
    explicit ImageView(Image image);
    ~ImageView() override;

    const Image& image() const { return image_; }
    void setImage(const Image& image);
    const Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const Image& image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    const std::vector<Image>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<Image> images) { animationImages_ = std::move(images); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int count) { animationRepeatCount_ = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    base::Size sizeThatFits(base::Size size) const override;
    base::Size intrinsicContentSize() const override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    // Draws `image` into `rect` per the content mode, filling template images with `tint`.
    static void drawImage(GraphicsContext& context, const Image& image, ContentMode mode,
                          const base::Rect& rect, const Color& tint);

    // The image shown now: the animation's current frame, the highlighted image, or the image.
    const Image& displayedImage() const;

private:
    Image image_, highlightedImage_;
    bool highlighted_ = false;
    std::vector<Image> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    double animationStart_ = 0;
    std::shared_ptr<base::Timer> animationTimer_;
};

}  // namespace ui
