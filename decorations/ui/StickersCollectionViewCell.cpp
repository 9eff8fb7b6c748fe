/*
 * Makes a square strip cell: the constructor passes on only the reuse identifier, so make() must
 * follow it with initializeViews for the views.
 */
#include "decorations/ui/StickersCollectionViewCell.h"

std::shared_ptr<StickersCollectionViewCell> StickersCollectionViewCell::make(
    const ui::Color& selectionColor) {
    auto cell = std::make_shared<StickersCollectionViewCell>();
    cell->initializeViews({0, 0, kThumbnailSide, kThumbnailSide}, 4, selectionColor);
    return cell;
}

StickersCollectionViewCell::StickersCollectionViewCell() : ZOVDecorationStripCell(kReuseIdentifier) {}
