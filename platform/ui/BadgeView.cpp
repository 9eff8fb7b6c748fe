/*
 * Sizes and paints a pill-shaped badge. Text, count and font changes all go through setText, which
 * updates visibility, measures with sizeThatFits, refits the frame and asks for a redraw; colour
 * changes ask for the redraw alone.
 */
#include "platform/ui/BadgeView.h"

#include <algorithm>
#include <cmath>

namespace ui {

BadgeView::BadgeView() : View(base::Rect(0, 0, 20, 20)) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    setHidden(true);
}

void BadgeView::setText(const std::string& text) {
    text_ = text;
    if (hidesWhenEmpty_) setHidden(text.empty());
    base::Rect f = frame();
    base::Size size = sizeThatFits({});
    // Grows around its centre.
    setFrame(base::Rect(f.midX() - size.width / 2, f.midY() - size.height / 2, size.width, size.height));
    setNeedsDisplay();
}

void BadgeView::setCount(long count) {
    setText(count == 0 ? "" : std::to_string(count));
}

void BadgeView::setBadgeColor(const Color& color) {
    badgeColor_ = color;
    setNeedsDisplay();
}
void BadgeView::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}
void BadgeView::setFont(const Font& font) {
    font_ = font;
    setText(text_);
}
void BadgeView::setHidesWhenEmpty(bool hides) {
    hidesWhenEmpty_ = hides;
    // Turning the option off shows the badge even when it has no text.
    setHidden(hides && text_.empty());
}

base::Size BadgeView::sizeThatFits(base::Size) const {
    double height = std::ceil(font_.lineHeight() + 2);
    // The width is at least the height, so a short text gives a circle: with height 18, a text 7
    // wide gives 18 and one 20 wide gives 31.
    double width = text_.empty() ? height : std::max(height, font_.sizeOfString(text_).width + height * 0.6);
    return {std::ceil(width), height};
}

void BadgeView::draw(GraphicsContext& context, const base::Rect& rect) {
    context.setFillColor(badgeColor_);
    // Half the height as radius makes the ends full semicircles.
    context.fillPath(BezierPath::roundedRect(rect, rect.height() / 2));
    if (text_.empty()) return;
    TextAttributes attributes;
    attributes.font = font_;
    attributes.color = textColor_;
    attributes.alignment = TextAlignment::Center;
    attributes.numberOfLines = 1;
    attributes.lineBreakMode = LineBreakMode::Clip;
    double h = font_.lineHeight();
    context.drawText(text_, base::Rect(rect.minX(), rect.midY() - h / 2, rect.width(), h), attributes);
}

}  // namespace ui
