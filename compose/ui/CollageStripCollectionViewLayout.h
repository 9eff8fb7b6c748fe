// CollageStripCollectionViewLayout: a collage as a strip, the photos in one row or one column at their
// own proportions with equal gaps on a coloured page that scrolls; renders the strip into one image.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "compose/ui/CollageCollectionViewLayout.h"
#include "platform/ui/CollectionViewLayout.h"

class CollageStripCollectionViewLayout : public ui::CollectionViewFlowLayout,
                                         public CollageCollectionViewLayoutProtocol {
public:
    CollageStripCollectionViewLayout();

    // CollageCollectionViewLayoutProtocol.
    std::function<ui::Image()> collageRendering(base::Size size) override;
    double pageInset() const override { return pageInset_; }
    // Stored only: the gaps follow at the next change of the cell inset.
    void setPageInset(double inset) override { pageInset_ = inset; }
    double cellInset() const override { return cellInset_; }
    void setCellInset(double inset) override;
    std::optional<ZOVCompositionFill> pageBackgroundColor() const override { return pageBackgroundColor_; }
    void setPageBackgroundColor(std::optional<ZOVCompositionFill> fill) override {
        pageBackgroundColor_ = fill;
    }
    double cornerRounding() const override { return cornerRounding_; }
    void setCornerRounding(double rounding) override;
    double cellShadow() const override { return cellShadow_; }
    void setCellShadow(double shadow) override;

    void prepareLayout() override;
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const base::Rect& rect) const override;
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, ui::IndexPath) const override;
    base::Rect backgroundViewFrame() const { return backgroundViewFrame_; }

private:
    double pageInset_ = 0, cellInset_ = 0, cornerRounding_ = 0, cellShadow_ = 0;
    std::optional<ZOVCompositionFill> pageBackgroundColor_;
    base::Rect backgroundViewFrame_;
    std::map<ui::IndexPath, ui::CollectionViewLayoutAttributes> layoutAttributes_;
};
