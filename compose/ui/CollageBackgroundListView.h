// The strip of swatches the collage page's background is picked from: a narrow bar per named colour
// and a square tile per pattern of the palette, a marker at the top centre, and the swatch under the
// marker is the selection (the strip snaps a swatch under it; a tap scrolls one there).
#pragma once

#include <cstdint>
#include <memory>

#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"

class CollageBackgroundListView;

class CollageBackgroundListViewDelegate {
public:
    virtual ~CollageBackgroundListViewDelegate() = default;
    virtual void collageBackgroundListViewDidSelectBackgroundAtIndex(CollageBackgroundListView& view,
                                                                     std::int64_t index) = 0;
};

class CollageBackgroundCollectionViewFlowLayout : public ui::CollectionViewFlowLayout {
public:
    // The swatch nearest the centre of the visible strip comes to rest exactly under the marker.
    base::Point targetContentOffsetForProposedContentOffset(base::Point proposed,
                                                            base::Point velocity) const override;
};

class CollageBackgroundCollectionViewCell : public ui::CollectionViewCell {
public:
    static std::shared_ptr<CollageBackgroundCollectionViewCell> make(const std::string& reuseIdentifier);
    explicit CollageBackgroundCollectionViewCell(std::string reuseIdentifier);
    const ZOVCompositionFill& color() const { return swatch_->fill; }
    void setColor(const ZOVCompositionFill& fill);
    void layoutSubviews() override;

private:
    class SwatchView : public ui::View {
    public:
        void draw(ui::GraphicsContext& context, const base::Rect& rect) override;
        ZOVCompositionFill fill{ui::Color::clear(), {}};
    };
    std::shared_ptr<SwatchView> swatch_;
};

class CollageBackgroundListView : public ui::View,
                                  public ui::CollectionViewDataSource,
                                  public ui::CollectionViewDelegate,
                                  public ui::CollectionViewDelegateFlowLayout {
public:
    static std::shared_ptr<CollageBackgroundListView> make(const base::Rect& frame);
    explicit CollageBackgroundListView(const base::Rect& frame);

    void setDelegate(const std::shared_ptr<CollageBackgroundListViewDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::int64_t selectedBackgroundIndex() const { return selectedIndex_; }
    // Stores only: the strip does not move and the delegate is not told.
    void setSelectedBackgroundIndex(std::int64_t index) { selectedIndex_ = index; }
    const ZOVCompositionBackgrounds& collageBackgrounds() const {
        return ZOVCompositionBackgrounds::backgrounds();
    }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ui::ImageView>& markerView() const { return markerView_; }

    void layoutSubviews() override;
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                   ui::IndexPath) override;
    std::optional<base::Size> sizeForItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;
    void scrollViewDidScroll(ui::ScrollView&) override;

private:
    void setup();
    std::weak_ptr<CollageBackgroundListViewDelegate> delegate_;
    std::int64_t selectedIndex_ = 0;
    std::shared_ptr<CollageBackgroundCollectionViewFlowLayout> layout_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::ImageView> markerView_;
};
