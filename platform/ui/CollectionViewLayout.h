// Collection view layouts: the attributes that place each cell, supplementary view (section headers
// and footers) and decoration view, the layout base class a custom layout overrides, and the flow
// layout (items in lines that wrap, with section insets, spacing, headers and footers).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/BatchUpdates.h"
#include "platform/ui/IndexPath.h"

namespace ui {

class CollectionView;
class CollectionReusableView;

enum class CollectionElementCategory { Cell, SupplementaryView, DecorationView };

// What a custom layout adds to the attributes it gives its views (an outline, a colour): a subclass
// of its own, which its views read in applyLayoutAttributes.
class LayoutAttributesExtension {
public:
    virtual ~LayoutAttributesExtension() = default;
};

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    CollectionElementCategory category = CollectionElementCategory::Cell;
    std::string elementKind;  // supplementary and decoration views
    base::Rect frame;
    base::AffineTransform transform;
    double alpha = 1;
    int zIndex = 0;
    bool hidden = false;
    // Shared, not copied, with copies of the attributes.
    std::shared_ptr<const LayoutAttributesExtension> extension;

    static CollectionViewLayoutAttributes forCell(IndexPath indexPath);
    static CollectionViewLayoutAttributes forSupplementaryView(std::string kind, IndexPath indexPath);
    static CollectionViewLayoutAttributes forDecorationView(std::string kind, IndexPath indexPath);
    base::Point center() const { return frame.center(); }
    base::Size size() const { return frame.size; }
};

class CollectionViewLayout {
public:
    CollectionViewLayout();
    virtual ~CollectionViewLayout();
    CollectionViewLayout(const CollectionViewLayout&) = delete;
    CollectionViewLayout& operator=(const CollectionViewLayout&) = delete;

    // The collection view this layout serves (none before it is set on one).
    CollectionView* collectionView() const { return collectionView_; }

    // Told when setCollectionViewLayout puts the layout on a collection view or takes it off one
    // (either may be none); a layout with gesture recognisers of its own moves them here.
    virtual void collectionViewDidChange(CollectionView* /*oldView*/, CollectionView* /*newView*/) {}

    // Computes what the queries below need; called before the first query after an invalidation.
    virtual void prepareLayout() {}
    virtual base::Size collectionViewContentSize() const { return {}; }
    // Every element whose frame meets `rect` (cells, supplementary and decoration views).
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const base::Rect& rect) const;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath) const;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, IndexPath) const;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, IndexPath) const;
    // True when a change of the collection view's bounds (a scroll or a resize) needs a new layout;
    // by default when the size changes.
    virtual bool shouldInvalidateLayoutForBoundsChange(const base::Rect& newBounds) const;
    // The next layout pass prepares again.
    virtual void invalidateLayout();
    bool isPrepared() const { return prepared_; }

    // Where a released drag comes to rest (the proposed offset by default).
    virtual base::Point targetContentOffsetForProposedContentOffset(base::Point proposed,
                                                                    base::Point /*velocity*/) const {
        return proposed;
    }
    // Where items come from and go to in animated updates (by default they fade in and out in place).
    virtual std::optional<CollectionViewLayoutAttributes> initialLayoutAttributesForAppearingItemAtIndexPath(
        IndexPath indexPath) const;
    virtual std::optional<CollectionViewLayoutAttributes> finalLayoutAttributesForDisappearingItemAtIndexPath(
        IndexPath /*indexPath*/) const {
        return std::nullopt;
    }
    virtual void prepareForCollectionViewUpdates(const BatchUpdates& /*updates*/) {}
    virtual void finalizeCollectionViewUpdates() {}

    // Decoration views are the layout's own: it registers how to make them by kind.
    using DecorationFactory = std::function<std::shared_ptr<CollectionReusableView>()>;
    void registerDecorationView(const std::string& kind, DecorationFactory factory);
    std::shared_ptr<CollectionReusableView> makeDecorationView(const std::string& kind) const;

private:
    friend class CollectionView;
    CollectionView* collectionView_ = nullptr;
    bool prepared_ = false;
    std::map<std::string, DecorationFactory> decorationFactories_;
};

enum class CollectionViewScrollDirection { Vertical, Horizontal };

// The flow layout's per-item and per-section sizes (optional: the layout's own values otherwise).
class CollectionViewDelegateFlowLayout {
public:
    virtual ~CollectionViewDelegateFlowLayout() = default;
    virtual std::optional<base::Size> sizeForItemAtIndexPath(CollectionView&, IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<base::EdgeInsets> insetForSectionAtIndex(CollectionView&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacingForSectionAtIndex(CollectionView&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) {
        return std::nullopt;
    }
    virtual std::optional<base::Size> referenceSizeForHeaderInSection(CollectionView&, int) {
        return std::nullopt;
    }
    virtual std::optional<base::Size> referenceSizeForFooterInSection(CollectionView&, int) {
        return std::nullopt;
    }
};

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    static const std::string kElementKindSectionHeader;
    static const std::string kElementKindSectionFooter;

    base::Size itemSize() const { return itemSize_; }
    void setItemSize(base::Size size);
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double spacing);
    double minimumInteritemSpacing() const { return interitemSpacing_; }
    void setMinimumInteritemSpacing(double spacing);
    base::EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const base::EdgeInsets& insets);
    // Headers and footers: their height when scrolling vertically, their width horizontally.
    base::Size headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(base::Size size);
    base::Size footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(base::Size size);
    CollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(CollectionViewScrollDirection direction);
    // The flow delegate; none uses the values above for every item and section.
    void setDelegate(const std::shared_ptr<CollectionViewDelegateFlowLayout>& delegate);

    void prepareLayout() override;
    base::Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const base::Rect& rect) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        IndexPath) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, IndexPath) const override;

private:
    struct Line {
        double start = 0, end = 0;  // along the scrolling axis
        int firstItem = 0, endItem = 0;
    };
    struct Section {
        double start = 0, end = 0;
        base::Rect header, footer;
        std::vector<Line> lines;
        std::vector<base::Rect> items;
    };
    base::Rect oriented(double main, double cross, double mainLength, double crossLength) const;

    base::Size itemSize_{50, 50};
    double lineSpacing_ = 10;
    double interitemSpacing_ = 10;
    base::EdgeInsets sectionInset_;
    base::Size headerSize_, footerSize_;
    CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;
    std::weak_ptr<CollectionViewDelegateFlowLayout> delegate_;
    std::vector<Section> sections_;
    base::Size contentSize_;
};

}  // namespace ui
