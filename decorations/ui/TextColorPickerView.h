// TextColorPickerView: the strip of 100 narrow colour swatches under a fixed marker with which a caption
// is coloured: whatever swatch stands under the marker is the colour; a scroll reports each colour that
// passes under it, a tap glides its swatch to the marker, and a released scroll rests on a swatch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class TextColorPickerView;

class TextColorPickerDelegate {
public:
    virtual ~TextColorPickerDelegate() = default;
    virtual void textColorPickerDidSelectColor(TextColorPickerView& picker, const ui::Color& color) = 0;
};

// Snapping: a released scroll comes to rest with a swatch centred under the marker.
class TextColorPickerCollectionViewFlowLayout : public ui::CollectionViewFlowLayout {
public:
    base::Point targetContentOffsetForProposedContentOffset(base::Point proposed,
                                                            base::Point velocity) const override;
};

class TextColorPickerCollectionViewCell : public ui::CollectionViewCell {
public:
    TextColorPickerCollectionViewCell();
    std::optional<ui::Color> color() const { return color_; }
    void setColor(const ui::Color& color);

private:
    std::optional<ui::Color> color_;
};

class TextColorPickerView : public ui::View,
                            public ui::CollectionViewDataSource,
                            public ui::CollectionViewDelegate {
public:
    static constexpr const char* kReuseIdentifier = "cell";
    static constexpr double kIndicatorDimension = 8;
    static constexpr double kCellWidth = 16;

    static std::shared_ptr<TextColorPickerView> initWithFrame(const base::Rect& frame);
    // The 100 swatch colours: the palette's first 101 colours without its "Gray".
    static std::vector<ui::Color> swatchColors();

    std::shared_ptr<TextColorPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextColorPickerDelegate>& delegate) { delegate_ = delegate; }
    std::optional<ui::Color> selectedColor() const { return selectedColor_; }
    // Shows the colour under the marker when the strip has it; the delegate is not told.
    void setSelectedColor(const std::optional<ui::Color>& color);
    const std::vector<ui::Color>& colors() const { return colors_; }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<TextColorPickerCollectionViewFlowLayout>& layout() const { return layout_; }

    void layoutSubviews() override;
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& view,
                                                                   ui::IndexPath indexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView& view, ui::IndexPath indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    explicit TextColorPickerView(const base::Rect& frame);

private:
    void build();
    // Selects the swatch under the marker in the strip (no scrolling).
    void selectItem(ui::IndexPath indexPath);

    std::weak_ptr<TextColorPickerDelegate> delegate_;
    std::optional<ui::Color> selectedColor_;
    std::vector<ui::Color> colors_;
    std::shared_ptr<TextColorPickerCollectionViewFlowLayout> layout_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::ImageView> indicator_;
};
