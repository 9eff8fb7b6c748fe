// CollageGridCollectionViewLayout: a collage on a partition template. Item i is the cell of the
// template's element i on a page of the chosen size, cut to the element's outline (shrunk by the cell
// inset, rounded); a long press lifts a photo and dragging it over other cells swaps it with theirs;
// the page renders into one image for sharing.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "compose/core/CollagePageTemplate.h"
#include "compose/ui/CollageCollectionViewLayout.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"

// Must be owned by a shared_ptr before it is attached to a collection view: the gesture set-up
// calls shared_from_this, which throws without an owner.
class CollageGridCollectionViewLayout : public ui::CollectionViewLayout,
                                        public CollageCollectionViewLayoutProtocol,
                                        public ui::GestureRecognizerDelegate,
                                        public std::enable_shared_from_this<CollageGridCollectionViewLayout> {
public:
    static std::shared_ptr<CollageGridCollectionViewLayout> make();

    base::Size pageSize() const { return pageSize_; }
    // Only stores the size, for the next prepareLayout. A size with a zero side is replaced by the
    // collection view's bounds when the content size is asked for.
    void setPageSize(base::Size size) { pageSize_ = size; }
    const std::shared_ptr<CollagePageTemplate>& collagePageTemplate() const { return template_; }
    // Only stores the template; the caller invalidates the layout to show it. Renderings already
    // handed out keep the template they were made with.
    void setCollagePageTemplate(std::shared_ptr<CollagePageTemplate> pageTemplate) {
        template_ = std::move(pageTemplate);
    }

    // CollageCollectionViewLayoutProtocol.
    std::function<ui::Image()> collageRendering(base::Size size) override;
    double pageInset() const override { return pageInset_; }
    // Unlike setCellInset, this does not invalidate; the value takes effect at the next
    // prepareLayout.
    void setPageInset(double inset) override { pageInset_ = inset; }
    double cellInset() const override { return cellInset_; }
    void setCellInset(double inset) override;
    std::optional<ZOVCompositionFill> pageBackgroundColor() const override { return pageBackgroundColor_; }
    // Stored without invalidating; prepareLayout passes it to the background's attributes. None
    // stays none here, and renderingDecoration turns it into white.
    void setPageBackgroundColor(std::optional<ZOVCompositionFill> fill) override {
        pageBackgroundColor_ = fill;
    }
    double cornerRounding() const override { return cornerRounding_; }
    void setCornerRounding(double rounding) override;
    double cellShadow() const override { return cellShadow_; }
    void setCellShadow(double shadow) override;

    // ui::CollectionViewLayout.
    void collectionViewDidChange(ui::CollectionView* oldView, ui::CollectionView* newView) override;
    void prepareLayout() override;
    base::Size collectionViewContentSize() const override;
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const base::Rect& rect) const override;
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        ui::IndexPath) const override;
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, ui::IndexPath) const override;
    // Any change of bounds leads to a new prepareLayout, so that method must stay cheap enough to
    // run often.
    bool shouldInvalidateLayoutForBoundsChange(const base::Rect&) const override { return true; }
    std::optional<ui::CollectionViewLayoutAttributes> initialLayoutAttributesForAppearingItemAtIndexPath(
        ui::IndexPath indexPath) const override;
    std::optional<ui::CollectionViewLayoutAttributes> finalLayoutAttributesForDisappearingItemAtIndexPath(
        ui::IndexPath indexPath) const override;

    // GestureRecognizerDelegate.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                       ui::GestureRecognizer& other) override;

    void handleLongPressGesture(ui::GestureRecognizer& recognizer);
    void handlePanGesture(ui::GestureRecognizer& recognizer);

    // Set from the lift to the release, and follows the photo from cell to cell, so it names where
    // the photo is now and not where it started.
    std::optional<ui::IndexPath> selectedItemIndexPath() const { return selectedItemIndexPath_; }
    // The floating copy of the photo; null when no drag is under way.
    const std::shared_ptr<ui::View>& currentView() const { return currentView_; }
    const std::shared_ptr<ui::LongPressGestureRecognizer>& longPressGestureRecognizer() const {
        return longPress_;
    }
    const std::shared_ptr<ui::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    // The average over the cells of the scale at which a photo of `size` fits a cell.
    double scaleForDragImageOfSize(base::Size size) const;

    // Public because std::make_shared calls it from make().
    CollageGridCollectionViewLayout();

private:
    void addGestureRecognizersToCollectionView(ui::CollectionView& collectionView);
    void removeGestureRecognizersFromCollectionView(ui::CollectionView& collectionView);
    // The location is in the collection view's coordinates, and a collection view must be
    // attached.
    void beginDrag(base::Point location);
    void endDrag();

    base::Size pageSize_;
    std::shared_ptr<CollagePageTemplate> template_;
    // The insets are in page units, so with these defaults the cells start 4 + 3 = 7 from the
    // page's edge.
    double pageInset_ = 4, cellInset_ = 3, cornerRounding_ = 0, cellShadow_ = 0;
    std::optional<ZOVCompositionFill> pageBackgroundColor_;
    // Rebuilt from nothing by each prepareLayout; holds the attributes without the hidden image of
    // a drag.
    std::map<ui::IndexPath, ui::CollectionViewLayoutAttributes> cellLayout_;
    // Holds one entry, the page background at path 0, 0.
    std::map<ui::IndexPath, ui::CollectionViewLayoutAttributes> decorationLayout_;

    // Both recognizers exist only while a collection view is attached.
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::optional<ui::IndexPath> selectedItemIndexPath_;
    std::shared_ptr<ui::View> currentView_;
    std::shared_ptr<ui::ImageView> itemImageView_;
    // The floating photo's centre before any pan movement, in the top view's coordinates; the
    // drawn centre is this plus the translation below.
    base::Point currentViewCenter_;
    // Cleared when a drag ends, so the next photo does not start off displaced by the previous
    // movement.
    base::Point panTranslationInCollectionView_;
};
