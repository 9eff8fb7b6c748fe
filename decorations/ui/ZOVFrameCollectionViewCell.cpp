/*
 * Makes the cell through make(), because the constructor alone leaves the image views and label
 * unset.
 */
#include "decorations/ui/ZOVFrameCollectionViewCell.h"

std::shared_ptr<ZOVFrameCollectionViewCell> ZOVFrameCollectionViewCell::make(
    const ui::Color& selectionColor) {
    auto cell = std::make_shared<ZOVFrameCollectionViewCell>();
    cell->initializeViews(cell->bounds(), 0, selectionColor);
    // The overlay copies the thumbnail's frame, so initializeViews must run first; being added
    // last, it draws on top.
    cell->overlayImageView_ = std::make_shared<ui::ImageView>(cell->imageView()->frame());
    cell->overlayImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    cell->contentView()->addSubview(cell->overlayImageView_);
    return cell;
}

ZOVFrameCollectionViewCell::ZOVFrameCollectionViewCell() : ZOVDecorationStripCell(kReuseIdentifier) {}
