/*
 * Shows one photo of a collage page, cut to an optional outline, and lets the user pan and zoom
 * it. The scroll view and its hidden image view hold the framing as mere geometry;
 * MaskedContentView reads that geometry and draws the visible result, so a change of photo,
 * outline, offset or zoom must mark it for redrawing. setupContentDefault returns the framing to a
 * centred photo that covers the cell. Touches are matched against the outlines of the collection
 * view's cells, not just this cell's rectangle. Cells have to be built through make.
 */
#include "compose/ui/CollageCollectionViewCell.h"

#include <algorithm>

#include "compose/ui/CollageLayoutAttributes.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Screen.h"

namespace {

const ui::Color kBackingGray = ui::Color::gray();

}  // namespace

// The cell's visible content: the grey backing and the photo where the scroll view puts it, both
// cut to the outline (the scroll view above only takes the touches).
class CollageCollectionViewCell::MaskedContentView : public ui::View {
public:
    explicit MaskedContentView(CollageCollectionViewCell& cell) : cell_(cell) { setOpaque(false); }
    void draw(ui::GraphicsContext& context, const base::Rect&) override {
        context.saveGState();
        if (cell_.bezierPath_) context.clipToPath(*cell_.bezierPath_);
        context.setFillColor(kBackingGray);
        context.fillRect(bounds());
        // The scroll view's hidden flag doubles as the layout's request to hide the photo, which
        // leaves just the grey backing.
        if (!cell_.scrollView_->isHidden() && !cell_.image_.isNull()) {
            // The frame is in content coordinates and includes the zoom; taking off the offset
            // gives cell coordinates. A photo 200 wide scrolled by 50 is drawn from -50 to 150.
            const base::Rect photo = cell_.imageView_->frame().offsetBy(
                -cell_.scrollView_->contentOffset().x, -cell_.scrollView_->contentOffset().y);
            context.drawImage(cell_.image_, photo);
        }
        context.restoreGState();
    }

private:
    // The cell owns this view, so a plain reference will do; a shared pointer back would keep both
    // alive for good.
    CollageCollectionViewCell& cell_;
};

CollageCollectionViewCell::CollageCollectionViewCell(std::string reuseIdentifier)
    : ui::CollectionViewCell(std::move(reuseIdentifier)) {}

std::shared_ptr<CollageCollectionViewCell> CollageCollectionViewCell::make(
    const std::string& reuseIdentifier) {
    auto cell = std::make_shared<CollageCollectionViewCell>(reuseIdentifier);
    cell->init();
    return cell;
}

// Runs after construction, since making the cell its scroll view's delegate needs
// shared_from_this, which throws before a shared pointer owns the cell.
void CollageCollectionViewCell::init() {
    setBackgroundColor(ui::Color::clear());
    auto content = contentView();
    content->setClipsToBounds(true);
    maskedView_ = std::make_shared<MaskedContentView>(*this);
    maskedView_->setFrame(content->bounds());
    maskedView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    content->addSubview(maskedView_);
    scrollView_ = std::make_shared<ui::ScrollView>();
    scrollView_->setFrame(bounds());
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDecelerationRate(ui::ScrollViewDecelerationRate::Fast);
    // Zoom 1 is the size that just covers the cell, so the photo cannot settle any smaller than
    // that.
    scrollView_->setMinimumZoomScale(1);
    scrollView_->setMaximumZoomScale(2);
    scrollView_->setDelegate(std::static_pointer_cast<CollageCollectionViewCell>(shared_from_this()));
    // Added above the masked view to receive the touches, with a clear background that lets the
    // drawing show through.
    content->addSubview(scrollView_);
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageView_->setHidden(true);  // the masked view draws the photo where this view is
    scrollView_->addSubview(imageView_);
    updateMaskLayer();
}

void CollageCollectionViewCell::setImage(const ui::Image& image) {
    const bool empty = image.isNull() || image.size().width <= 0 || image.size().height <= 0;
    // The cache key tells whether both share the same image data without comparing pixels. Going
    // on with an unchanged photo would reset the user's pan and zoom.
    const bool same =
        image.qimage().cacheKey() == image_.qimage().cacheKey() && image.isNull() == image_.isNull();
    // An empty photo always shows the spinner (a new cell starts without one).
    if (same && !(empty && !activityIndicator_ && message_.empty())) return;
    image_ = image;
    imageView_->setImage(image);
    // Measures image_, so the new photo has to be stored before this call.
    setupContentDefault();
    showSpinner(empty && message_.empty());
    maskedView_->setNeedsDisplay();
}

// The pointer itself records whether the spinner is up, so repeated calls with the same value do
// nothing.
void CollageCollectionViewCell::showSpinner(bool show) {
    if (show && !activityIndicator_) {
        activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>();
        activityIndicator_->setFrame({0, 0, 44, 44});
        activityIndicator_->sizeToFit();
        activityIndicator_->setCenter(bounds().center());
        activityIndicator_->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
        addSubview(activityIndicator_);
        activityIndicator_->startAnimating();
    } else if (!show && activityIndicator_) {
        activityIndicator_->stopAnimating();
        activityIndicator_->removeFromSuperview();
        activityIndicator_.reset();
    }
}

// Message and spinner exclude each other: a text removes the spinner, and clearing the text brings
// it back only while there is no photo.
void CollageCollectionViewCell::setMessage(const std::string& message) {
    message_ = message;
    if (message.empty()) {
        if (messageLabel_) messageLabel_->removeFromSuperview();
        messageLabel_.reset();
        showSpinner(image_.isNull());
        return;
    }
    showSpinner(false);
    if (!messageLabel_) {
        messageLabel_ = std::make_shared<ui::Label>();
        messageLabel_->setFont(ui::Font::systemFont(12));
        messageLabel_->setTextColor(ui::Color::white());
        messageLabel_->setTextAlignment(ui::TextAlignment::Center);
        // Zero lifts the limit on lines, so a long message wraps.
        messageLabel_->setNumberOfLines(0);
        messageLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        addSubview(messageLabel_);
    }
    messageLabel_->setFrame(bounds().insetBy(8, 8));
    messageLabel_->setText(message);
}

void CollageCollectionViewCell::setBezierPath(const std::optional<ui::BezierPath>& path) {
    const bool same =
        path.has_value() == bezierPath_.has_value() && (!path || path->qpath() == bezierPath_->qpath());
    bezierPath_ = path;
    if (!same) updateMaskLayer();
}

void CollageCollectionViewCell::setShadow(double shadow) {
    if (shadow == shadow_) return;
    shadow_ = shadow;
    updateMaskLayer();
}

void CollageCollectionViewCell::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    contentView()->layer().setCornerRadius(radius);
}

void CollageCollectionViewCell::setScrollEnabled(bool enabled) {
    scrollView_->setScrollEnabled(enabled);
    // With the maximum equal to the minimum of 1, a pinch cannot zoom the photo either.
    scrollView_->setMaximumZoomScale(enabled ? 2 : 1);
}

base::Size CollageCollectionViewCell::uncroppedLayoutImageSize() const {
    const base::Size photo = image_.isNull() ? base::Size{} : image_.size();
    if (photo.width <= 0 || photo.height <= 0) return {};
    const base::Size cell = bounds().size;
    // The larger ratio makes the photo cover the cell. For 400 by 300 in a cell of 100 by 100 the
    // ratios are 0.25 and 0.333, so the result is about 133 by 100 and the width overhangs.
    const float s = std::max(float(cell.width / photo.width), float(cell.height / photo.height));
    return {photo.width * s, photo.height * s};
}

// Gives the offset as a fraction of the zoomed content, so it holds at other page sizes: 50 points
// into a content 200 wide is 0.25.
base::Point CollageCollectionViewCell::contentOffset() const {
    const base::Size content = scrollView_->contentSize();
    if (content.width <= 0 || content.height <= 0) return {};
    return {scrollView_->contentOffset().x / content.width, scrollView_->contentOffset().y / content.height};
}

ui::Image CollageCollectionViewCell::dragImage() const {
    // The whole covering photo is drawn, including what the cell crops, without the outline or the
    // user's zoom.
    const base::Size size = uncroppedLayoutImageSize();
    if (size.width <= 0 || size.height <= 0) return {};
    ui::ImageRendererFormat format;
    format.scale = ui::Screen::main().scale();
    return ui::ImageRenderer(size, format).image([&](ui::GraphicsContext& context) {
        context.drawImage(image_, {0, 0, size.width, size.height});
    });
}

void CollageCollectionViewCell::setupContentDefault() {
    // Set first because the centring below reads the scroll view's bounds.
    scrollView_->setFrame(bounds());
    const base::Size photo = image_.isNull() ? base::Size{} : image_.size();
    if (photo.width <= 0 || photo.height <= 0) return;
    // The frame and content size that follow are meant for zoom 1, so an earlier zoom has to be
    // undone before them.
    scrollView_->setZoomScale(1);
    const base::Size covered = uncroppedLayoutImageSize();
    imageView_->setFrame({0, 0, covered.width, covered.height});
    scrollView_->setContentSize(covered);
    // Half the overhang on each axis centres the photo: 133 points in a cell 100 wide start at
    // about 16.5.
    scrollView_->setContentOffset({(covered.width - scrollView_->bounds().size.width) / 2,
                                   (covered.height - scrollView_->bounds().size.height) / 2});
    updateMaskLayer();
}

void CollageCollectionViewCell::updateMaskLayer() {
    maskedView_->setNeedsDisplay();
    if (shadow_ > 0) {
        layer().setShadowColor(ui::Color::black());
        // Offset and blur grow together: a shadow of 4 falls 6 points right and down with a radius
        // of 4.
        layer().setShadowOffset({1.5 * shadow_, 1.5 * shadow_});
        layer().setShadowOpacity(1);
        layer().setShadowRadius(shadow_);
        layer().setShadowPath(bezierPath_ ? bezierPath_
                                          : std::optional<ui::BezierPath>(ui::BezierPath::rect(bounds())));
        // The shadow lies outside the bounds, so the cell must not clip here; the content view
        // still clips the photo.
        setClipsToBounds(false);
    } else {
        layer().setShadowOpacity(0);
        layer().setShadowPath(std::nullopt);
        setClipsToBounds(true);
    }
}

void CollageCollectionViewCell::didTransitionFromLayout() {
    // The user's framing is dropped after a change of layout, and the photo is fitted afresh to
    // the cell's bounds.
    ui::View::animate(0.25, [this] { setupContentDefault(); });
}

void CollageCollectionViewCell::applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) {
    ui::CollectionViewCell::applyLayoutAttributes(attributes);
    if (const auto* collage = CollageCollectionViewCellLayoutAttributes::of(attributes)) {
        // Written directly instead of through the setters, so the mask is updated once for both
        // values, even when neither has changed.
        bezierPath_ = collage->bezierPath;
        shadow_ = collage->shadow;
        updateMaskLayer();
        scrollView_->setHidden(collage->hideImage);
    } else {
        setBezierPath(std::nullopt);
        scrollView_->setHidden(false);
    }
    maskedView_->setNeedsDisplay();
}

void CollageCollectionViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    // Centring again would undo the user's panning, so the flag suppresses it.
    if (!userAdjustedContentOffset_) setupContentDefault();
    maskedView_->setNeedsDisplay();
}

void CollageCollectionViewCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    imageView_->setImage({});
    image_ = {};
    bezierPath_.reset();
    // Comes after the photo is cleared, because an empty message shows the spinner only when
    // image_ is null; a reused cell thus starts out waiting.
    setMessage({});
    updateMaskLayer();
}

void CollageCollectionViewCell::scrollViewDidScroll(ui::ScrollView&) {
    // Scrolling moves only the hidden image view, so the visible photo follows by being drawn
    // again.
    maskedView_->setNeedsDisplay();
}

void CollageCollectionViewCell::scrollViewDidZoom(ui::ScrollView&) {
    maskedView_->setNeedsDisplay();
}

// For an outlined cell this may answer with another cell's scroll view. Where rectangles overlap,
// the touch goes to the cell whose outline holds the point, not to the one that happens to be
// asked.
std::shared_ptr<ui::View> CollageCollectionViewCell::hitTest(base::Point point, const ui::Event* event) {
    if (!bezierPath_) return ui::CollectionViewCell::hitTest(point, event);
    ui::CollectionView* collectionView = nullptr;
    for (auto view = superview(); view && !collectionView; view = view->superview())
        collectionView = dynamic_cast<ui::CollectionView*>(view.get());
    // Without a collection view above it, an outlined cell takes no touches.
    if (!collectionView) return nullptr;
    const int count = collectionView->numberOfItemsInSection(0);
    for (int item = 0; item < count; ++item) {
        auto cell = std::dynamic_pointer_cast<CollageCollectionViewCell>(
            collectionView->cellForItemAtIndexPath({0, item}));
        // Passes over items that have no cell at the moment or one of another type.
        if (!cell) continue;
        // The point is in this cell's coordinates, so it is converted afresh for each candidate.
        const base::Point inScroll = convertPointToView(point, cell->scrollView_.get());
        if (!cell->scrollView_->hitTest(inScroll, event) || !cell->bezierPath_) continue;
        const base::Point inCell = convertPointToView(point, cell.get());
        // The first match in item order wins where outlines overlap.
        if (cell->bezierPath_->contains(inCell)) return cell->scrollView_;
    }
    // A point outside the outlines hits nothing here, so the touch can go to what lies behind the
    // cells.
    return nullptr;
}
