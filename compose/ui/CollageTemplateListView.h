// The row of template thumbnails under the collage page: one square cell per template that fits the
// photos, the chosen one framed, a tap choosing another.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compose/core/CollagePageTemplate.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"

class CollageTemplateListView;

// Hears about taps only: selecting a template through setSelectedPageTemplateIndex() does not
// reach it.
class CollageTemplateListViewDelegate {
public:
    virtual ~CollageTemplateListViewDelegate() = default;
    virtual void collageTemplateListViewDidSelectTemplateAtIndex(CollageTemplateListView& view,
                                                                 std::int64_t index) = 0;
};

// Draws a template's thumbnail: partition cells as grey shapes with white outlines, a strip as one
// and a half panels.
class CollageTemplateCollectionViewCell : public ui::CollectionViewCell {
public:
    // Use this instead of the constructor, which leaves the image view and the selected background
    // null although the setters dereference them.
    static std::shared_ptr<CollageTemplateCollectionViewCell> make(const std::string& reuseIdentifier);
    explicit CollageTemplateCollectionViewCell(std::string reuseIdentifier);
    const std::shared_ptr<CollagePageTemplate>& collagePageTemplate() const { return template_; }
    // Null is allowed and draws plain white. Setting the template already drawn does nothing.
    void setCollagePageTemplate(const std::shared_ptr<CollagePageTemplate>& pageTemplate);
    const ui::Color& selectionColor() const { return selectionColor_; }
    void setSelectionColor(const ui::Color& color);
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    void prepareForReuse() override;
    void layoutSubviews() override;
    // The thumbnail of `pageTemplate` (none: plain white) at `size` points.
    static ui::Image thumbnail(const CollagePageTemplate* pageTemplate, base::Size size);

private:
    // Builds the subviews; make() runs it once, right after construction.
    void init();
    std::shared_ptr<CollagePageTemplate> template_;
    ui::Color selectionColor_ = ui::Color::fromHSB(0.57, 0.9, 0.75, 1);
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::View> selectedBackground_;
    // True once an image for template_ has been set, which tells a drawn null template from a cell
    // not drawn yet.
    bool drawn_ = false;
};

// Acts as data source and delegate of its own inner collection view, so it must be owned by a
// shared pointer.
class CollageTemplateListView : public ui::View,
                                public ui::CollectionViewDataSource,
                                public ui::CollectionViewDelegate {
public:
    // Use this instead of the constructor, which creates no collection view; layoutSubviews() and
    // the setters need one.
    static std::shared_ptr<CollageTemplateListView> make(const base::Rect& frame);
    explicit CollageTemplateListView(const base::Rect& frame);

    const std::vector<std::shared_ptr<CollagePageTemplate>>& collagePageTemplates() const {
        return templates_;
    }
    // Compares the pointers, not the templates behind them: passing the same list after changing a
    // template in place redraws nothing.
    void setCollagePageTemplates(const std::vector<std::shared_ptr<CollagePageTemplate>>& templates);
    // Starts at 0 even with no templates and can lie outside the list, so check it before
    // indexing.
    std::int64_t selectedPageTemplateIndex() const { return selectedIndex_; }
    // Without `scrollToCenter` the item is selected but the row stays where it is.
    void setSelectedPageTemplateIndex(std::int64_t index, bool animated, bool scrollToCenter);
    void setSelectedPageTemplateIndex(std::int64_t index) { setSelectedPageTemplateIndex(index, true, true); }
    // Held weakly: the caller must keep the delegate alive.
    void setDelegate(const std::shared_ptr<CollageTemplateListViewDelegate>& delegate) {
        delegate_ = delegate;
    }
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }

    void layoutSubviews() override;
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                   ui::IndexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;

private:
    void initializeSetup();
    // Call it after the collection view has its frame and its data, as it reads both widths.
    void updateContentInsets();
    std::vector<std::shared_ptr<CollagePageTemplate>> templates_;
    // Set by the first setCollagePageTemplates(), so that an empty first list still counts as a
    // change.
    bool hasTemplates_ = false;
    std::int64_t selectedIndex_ = 0;
    std::weak_ptr<CollageTemplateListViewDelegate> delegate_;
    std::shared_ptr<ui::CollectionViewFlowLayout> layout_;
    std::shared_ptr<ui::CollectionView> collectionView_;
};
