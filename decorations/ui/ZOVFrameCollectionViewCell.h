// ZOVFrameCollectionViewCell: a cell of the frame tool's strip (a pack or a frame): thumbnail, an overlay
// image over it and the name.
#pragma once

#include "decorations/ui/ZOVDecorationStripCell.h"

class ZOVFrameCollectionViewCell : public ZOVDecorationStripCell {
public:
    static constexpr const char* kReuseIdentifier = "ZOVFrameCollectionViewCell";

    static std::shared_ptr<ZOVFrameCollectionViewCell> make(
        const ui::Color& selectionColor);  // the theme's selection colour
    ZOVFrameCollectionViewCell();

    const ui::Image& thumbnail() const { return imageView()->image(); }
    const std::string& labelText() const { return label()->text(); }
    const std::shared_ptr<ui::ImageView>& overlayImageView() const { return overlayImageView_; }
    const ui::Image& thumbnailOverlayImage() const { return overlayImageView_->image(); }
    void setThumbnailOverlayImage(const ui::Image& image) { overlayImageView_->setImage(image); }
    // The cell's background colour is its image view's.
    void setCellBackgroundColor(std::optional<ui::Color> color) { imageView()->setBackgroundColor(color); }

private:
    std::shared_ptr<ui::ImageView> overlayImageView_;
};
