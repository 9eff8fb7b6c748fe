// StickersCollectionViewCell: a cell of the stickers tool's strip (a pack or a sticker): thumbnail and name,
// with an 80 x 80 point rounded selection background.
#pragma once

#include "decorations/ui/ZOVDecorationStripCell.h"

class StickersCollectionViewCell : public ZOVDecorationStripCell {
public:
    static constexpr const char* kReuseIdentifier = "StickersCollectionViewCell";

    static std::shared_ptr<StickersCollectionViewCell> make(
        const ui::Color& selectionColor);  // the theme's selection colour
    StickersCollectionViewCell();

    const ui::Image& thumbnail() const { return imageView()->image(); }
    const std::string& displayName() const { return label()->text(); }
    void setDisplayName(const std::string& name) { setLabelText(name); }
};
