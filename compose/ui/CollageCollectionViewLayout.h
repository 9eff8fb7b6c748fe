// What the collage screen may ask of either collage layout, and what the layouts ask of and tell
// their owner (the photo swap when a dragged photo enters another cell).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "compose/core/CollageRenderer.h"
#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/base/Geometry.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

class CollageCollectionViewLayoutDataSource {
public:
    virtual ~CollageCollectionViewLayoutDataSource() = default;
    // The dragged photo is about to move from `from` into `to`: the owner swaps the two photos.
    virtual void collectionViewItemAtIndexPathWillMoveToIndexPath(ui::CollectionView&, ui::IndexPath from,
                                                                  ui::IndexPath to) = 0;
    // Optional answers: none means yes.
    virtual std::optional<bool> collectionViewCanMoveItemAtIndexPath(ui::CollectionView&, ui::IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<bool> collectionViewItemAtIndexPathCanMoveToIndexPath(ui::CollectionView&,
                                                                                ui::IndexPath,
                                                                                ui::IndexPath) {
        return std::nullopt;
    }
};

class CollageCollectionViewLayoutDelegate {
public:
    virtual ~CollageCollectionViewLayoutDelegate() = default;
    virtual void willBeginDraggingItemAtIndexPath(ui::CollectionView&, ui::CollectionViewLayout&,
                                                  ui::IndexPath) {}
    virtual void didBeginDraggingItemAtIndexPath(ui::CollectionView&, ui::CollectionViewLayout&,
                                                 ui::IndexPath) {}
    virtual void willEndDraggingItemAtIndexPath(ui::CollectionView&, ui::CollectionViewLayout&,
                                                ui::IndexPath) {}
    virtual void didEndDraggingItemAtIndexPath(ui::CollectionView&, ui::CollectionViewLayout&,
                                               ui::IndexPath) {}
};

class CollageCollectionViewLayoutProtocol {
public:
    virtual ~CollageCollectionViewLayoutProtocol() = default;
    // What renders the collage to fit within `size`: the page as it is now, taken on the main thread;
    // the render itself runs on any thread.
    virtual std::function<ui::Image()> collageRendering(base::Size size) = 0;
    virtual double pageInset() const = 0;
    virtual void setPageInset(double inset) = 0;
    virtual double cellInset() const = 0;
    virtual void setCellInset(double inset) = 0;
    // A colour or a pattern of the palette.
    virtual std::optional<ZOVCompositionFill> pageBackgroundColor() const = 0;
    virtual void setPageBackgroundColor(std::optional<ZOVCompositionFill> fill) = 0;
    virtual double cornerRounding() const = 0;
    virtual void setCornerRounding(double rounding) = 0;
    virtual double cellShadow() const = 0;
    virtual void setCellShadow(double shadow) = 0;

    // The page colour (white when unset), inset, rounding and shadow the renderings draw with.
    CollageDecoration renderingDecoration() const {
        CollageDecoration decoration;
        decoration.pageBackgroundColor =
            pageBackgroundColor().value_or(ZOVCompositionFill{ui::Color::white(), {}});
        decoration.cellInset = cellInset();
        decoration.cornerRounding = cornerRounding();
        decoration.cellShadow = cellShadow();
        return decoration;
    }

    std::shared_ptr<CollageCollectionViewLayoutDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CollageCollectionViewLayoutDataSource>& dataSource) {
        dataSource_ = dataSource;
    }
    std::shared_ptr<CollageCollectionViewLayoutDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CollageCollectionViewLayoutDelegate>& delegate) {
        delegate_ = delegate;
    }

private:
    std::weak_ptr<CollageCollectionViewLayoutDataSource> dataSource_;
    std::weak_ptr<CollageCollectionViewLayoutDelegate> delegate_;
};
