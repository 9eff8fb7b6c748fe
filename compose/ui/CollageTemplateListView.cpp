/*
 * Shows a horizontal row of page template thumbnails and reports taps on them. Setting the
 * templates reloads an inner collection view, which asks the list for cells; each cell draws its
 * template into an image and draws it again when its size changes. A tap stores and centres the
 * selection before the delegate hears of it. Both classes are built in two steps through make(),
 * because the second step needs a finished object.
 */
#include "compose/ui/CollageTemplateListView.h"

#include <algorithm>

#include "platform/ui/ImageRenderer.h"

namespace {

const char* const kTemplateCellIdentifier = "CollageTemplateCollectionViewCell";

}  // namespace

// ---- Cell ----

CollageTemplateCollectionViewCell::CollageTemplateCollectionViewCell(std::string reuseIdentifier)
    : ui::CollectionViewCell(std::move(reuseIdentifier)) {}

std::shared_ptr<CollageTemplateCollectionViewCell> CollageTemplateCollectionViewCell::make(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<CollageTemplateCollectionViewCell>(reuseIdentifier);
    cell->init();
    return cell;
}

void CollageTemplateCollectionViewCell::init() {
    // The 3-point margin lets the selected background show as a frame round the thumbnail.
    imageView_ = std::make_shared<ui::ImageView>(bounds().insetBy(3, 3));
    imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    contentView()->addSubview(imageView_);
    selectedBackground_ = std::make_shared<ui::View>(bounds());
    selectedBackground_->setBackgroundColor(selectionColor_);
    setSelectedBackgroundView(selectedBackground_);
}

void CollageTemplateCollectionViewCell::setSelectionColor(const ui::Color& color) {
    if (color == selectionColor_) return;
    selectionColor_ = color;
    selectedBackground_->setBackgroundColor(color);
}

void CollageTemplateCollectionViewCell::setCollagePageTemplate(
    const std::shared_ptr<CollagePageTemplate>& pageTemplate) {
    // Without drawn_ a new cell given no template would return here, since template_ is already
    // null, and would not get its white image.
    if (pageTemplate == template_ && drawn_) return;
    template_ = pageTemplate;
    drawn_ = true;
    imageView_->setFrame(bounds().insetBy(3, 3));
    imageView_->setImage(thumbnail(template_.get(), imageView_->bounds().size));
}

void CollageTemplateCollectionViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    // The thumbnail is drawn at the size the cell has been given.
    const base::Rect inner = bounds().insetBy(3, 3);
    // A reused cell can be given another size after its template was set; drawing again avoids a
    // stretched picture.
    if (drawn_ && imageView_->image().size() != inner.size) {
        imageView_->setFrame(inner);
        imageView_->setImage(thumbnail(template_.get(), inner.size));
    }
}

void CollageTemplateCollectionViewCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    // Cleared first so that the null template passes the check in setCollagePageTemplate() and the
    // old thumbnail is replaced by white.
    drawn_ = false;
    setCollagePageTemplate(nullptr);
    setSelected(false);
}

// Fills the image white, then draws each shape grey with a white outline, so neighbouring shapes
// look separated by a gap. An empty size gives a null image.
ui::Image CollageTemplateCollectionViewCell::thumbnail(const CollagePageTemplate* pageTemplate,
                                                       base::Size size) {
    if (size.width <= 0 || size.height <= 0) return {};
    ui::ImageRendererFormat format;
    format.opaque = true;
    return ui::ImageRenderer(size, format).image([&](ui::GraphicsContext& context) {
        context.setFillColor(ui::Color::white());
        context.fillRect({0, 0, size.width, size.height});
        if (!pageTemplate) return;
        const base::Rect area = base::Rect(0, 0, size.width, size.height).insetBy(2, 2);
        auto draw = [&](ui::BezierPath path, double lineWidth) {
            context.setFillColor(ui::Color::lightGray());
            context.fillPath(path);
            path.lineWidth = lineWidth;
            context.setStrokeColor(ui::Color::white());
            context.strokePath(path);
        };
        if (pageTemplate->isStrip()) {
            const bool horizontal = pageTemplate->orientation() == CollagePageTemplate::kHorizontal;
            for (int i = 0; i < 2; ++i) {
                // Panel 0 takes two thirds of the area and panel 1 starts there and runs past the
                // edge, where the image cuts it off. With an area 60 wide they span 0 to 40 and 40
                // to 120, so one and a half are seen.
                const base::Rect panel = horizontal
                                             ? base::Rect(area.minX() + area.width() * i / 1.5, area.minY(),
                                                          area.width() * (i + 1) / 1.5, area.height())
                                             : base::Rect(area.minX(), area.minY() + area.height() * i / 1.5,
                                                          area.width(), area.height() * (i + 1) / 1.5);
                draw(ui::BezierPath::rect(panel), 5);
            }
            return;
        }
        const base::Size d = pageTemplate->pageDimensions();
        for (const auto& element : pageTemplate->elements()) {
            // Scales page units to the thumbnail's area. The move by the 2-point margin comes
            // after it, so the margin itself is not scaled.
            auto path = element->bezierPathWithScale({area.width() / d.width, area.height() / d.height});
            if (!path) continue;
            path->applyTransform(base::AffineTransform::translation(area.minX(), area.minY()));
            draw(*path, 4);
        }
    });
}

// ---- List ----

CollageTemplateListView::CollageTemplateListView(const base::Rect& frame) : ui::View(frame) {}

// The setup calls shared_from_this(), which throws until a shared pointer owns the view, so it
// cannot run in the constructor.
std::shared_ptr<CollageTemplateListView> CollageTemplateListView::make(const base::Rect& frame) {
    auto view = std::make_shared<CollageTemplateListView>(frame);
    view->initializeSetup();
    return view;
}

void CollageTemplateListView::initializeSetup() {
    layout_ = std::make_shared<ui::CollectionViewFlowLayout>();
    layout_->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    // Taken from the height at creation: a list 80 high gets cells of 74. layoutSubviews() does
    // not work it out again.
    const double side = bounds().size.height - 6;
    layout_->setItemSize({side, side});
    layout_->setMinimumInteritemSpacing(0);
    collectionView_ = std::make_shared<ui::CollectionView>(bounds(), layout_);
    collectionView_->setBackgroundColor(ui::Color::clear());
    collectionView_->setShowsHorizontalScrollIndicator(false);
    collectionView_->registerCell(kTemplateCellIdentifier, [](const std::string& id) {
        return CollageTemplateCollectionViewCell::make(id);
    });
    auto self = std::static_pointer_cast<CollageTemplateListView>(shared_from_this());
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);
    addSubview(collectionView_);
    setBackgroundColor(ui::Color::clear());
}

void CollageTemplateListView::layoutSubviews() {
    collectionView_->setFrame(bounds());
    ui::View::layoutSubviews();
    // Comes last because it reads the width set above and the laid-out content.
    updateContentInsets();
}

void CollageTemplateListView::updateContentInsets() {
    const double content = layout_->collectionViewContentSize().width;
    // Centres a short row: content of 220 in a width of 320 gets 50 on each side. Content of 310
    // would get 5, so the minimum of 10 applies and the row scrolls.
    const double inset = std::max(float((collectionView_->bounds().size.width - content) / 2), 10.0f);
    collectionView_->setContentInset({0, inset, 0, inset});
}

void CollageTemplateListView::setCollagePageTemplates(
    const std::vector<std::shared_ptr<CollagePageTemplate>>& templates) {
    // hasTemplates_ lets the first call through even when it passes an empty list, equal to the
    // initial one.
    if (hasTemplates_ && templates == templates_) return;
    hasTemplates_ = true;
    templates_ = templates;
    collectionView_->reloadData();
    // The new content width is known only after this layout, and updateContentInsets() needs it.
    collectionView_->layoutIfNeeded();
    updateContentInsets();
}

void CollageTemplateListView::setSelectedPageTemplateIndex(std::int64_t index, bool animated,
                                                           bool scrollToCenter) {
    // Stored before the range check, so an index outside the list is remembered although nothing
    // gets selected. Callers that read it back must check it.
    selectedIndex_ = index;
    if (index < 0 || index >= std::int64_t(templates_.size())) return;
    collectionView_->selectItemAtIndexPath(ui::IndexPath{0, int(index)}, animated,
                                           scrollToCenter
                                               ? ui::CollectionViewScrollPosition::CenteredHorizontally
                                               : ui::CollectionViewScrollPosition::None);
}

int CollageTemplateListView::numberOfItemsInSection(ui::CollectionView&, int section) {
    return section == 0 ? int(templates_.size()) : 0;
}

std::shared_ptr<ui::CollectionViewCell> CollageTemplateListView::cellForItemAtIndexPath(
    ui::CollectionView& view, ui::IndexPath path) {
    auto cell = std::static_pointer_cast<CollageTemplateCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(kTemplateCellIdentifier, path));
    // The cast turns a negative item into a huge number, so one comparison covers both ends.
    if (size_t(path.item) < templates_.size()) cell->setCollagePageTemplate(templates_[size_t(path.item)]);
    return cell;
}

void CollageTemplateListView::didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath path) {
    // Comes before the delegate call, because the delegate may read the selected index back to
    // find the chosen template.
    setSelectedPageTemplateIndex(path.item);
    if (auto delegate = delegate_.lock())
        delegate->collageTemplateListViewDidSelectTemplateAtIndex(*this, path.item);
}
