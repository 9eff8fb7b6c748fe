// ZOVDecorationStripCell: a cell of the frame and sticker strips: a thumbnail over a one-line label, on a
// clear ground, with a selection background in the theme's selection colour.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class ZOVDecorationStripCell : public ui::CollectionViewCell {
public:
    static constexpr double kThumbnailSide = 80;
    static constexpr double kLabelHeight = 18;
    static constexpr base::Size kItemSize{kThumbnailSide, kThumbnailSide + kLabelHeight};

    explicit ZOVDecorationStripCell(std::string reuseIdentifier);

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    // Each changes its view only when the value differs from the shown one.
    void setThumbnail(const ui::Image& thumbnail);
    void setLabelText(const std::string& text);

protected:
    // Builds the views; the selection background has that frame, corner radius and colour.
    void initializeViews(const base::Rect& selectionFrame, double cornerRadius,
                         const ui::Color& selectionColor);

private:
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> label_;
};
