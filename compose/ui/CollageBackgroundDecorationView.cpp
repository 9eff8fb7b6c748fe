/*
 * Paints the page rectangle behind the collage cells, with a shadow around it. The fill arrives
 * with the layout attributes: a plain colour becomes the view's background colour, while a pattern
 * is tiled by draw over white. The shadow path is a fixed copy of the bounds, so both a layout
 * pass and new attributes set it again.
 */
#include "compose/ui/CollageBackgroundDecorationView.h"

#include "compose/ui/CollageLayoutAttributes.h"

const std::string& CollageBackgroundDecorationView::kind() {
    static const std::string name = "CollageBackground";
    return name;
}

CollageBackgroundDecorationView::CollageBackgroundDecorationView() {
    setBackgroundColor(ui::Color::white());
    layer().setShadowColor(ui::Color::black());
    // With no offset the shadow spreads evenly on the four sides.
    layer().setShadowOffset({0, 0});
    layer().setShadowOpacity(1);
    layer().setShadowRadius(4);
}

void CollageBackgroundDecorationView::layoutSubviews() {
    ui::CollectionReusableView::layoutSubviews();
    layer().setShadowPath(ui::BezierPath::rect(bounds()));
}

void CollageBackgroundDecorationView::applyLayoutAttributes(
    const ui::CollectionViewLayoutAttributes& attributes) {
    ui::CollectionReusableView::applyLayoutAttributes(attributes);
    // Attributes of another type, or without a colour, leave the last fill in place.
    if (const auto* page = CollageBackgroundDecorationViewLayoutAttributes::of(attributes);
        page && page->backgroundColor) {
        fill_ = *page->backgroundColor;
        setBackgroundColor(fill_.isPattern() ? ui::Color::white() : fill_.color);
        setNeedsDisplay();
    }
    layer().setShadowPath(ui::BezierPath::rect(bounds()));
}

void CollageBackgroundDecorationView::draw(ui::GraphicsContext& context, const base::Rect&) {
    if (fill_.isPattern()) fill_.fillRect(context, bounds());
}
