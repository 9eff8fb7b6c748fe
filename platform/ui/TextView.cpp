/*
 * Sizes and scrolls wrapped text, leaving the editing and the drawing of it to TextEditingView.
 * The text container is as tall as the laid-out text and stays fixed in content coordinates, while
 * scrolling moves only the bounds origin. When the caret moves in the focused view, its rectangle
 * is compared with the visible bounds and the origin is shifted just enough to show it.
 */
#include "platform/ui/TextView.h"

#include <QTextLayout>
#include <algorithm>

namespace ui {

TextView::TextView() : TextView(base::Rect(0, 0, 320, 200)) {}

TextView::TextView(const base::Rect& frame) : TextEditingView(frame) {
    setClipsToBounds(true);
}

void TextView::setTextContainerInset(const base::EdgeInsets& inset) {
    inset_ = inset;
    setNeedsDisplay();
}

base::Rect TextView::textContainerRect() const {
    // In content coordinates: the bounds origin scrolls, the container stays at the top.
    base::Rect b = bounds();
    return base::Rect(inset_.left, inset_.top, std::max(1.0, b.width() - inset_.left - inset_.right),
                      std::max(1.0, contentHeight() - inset_.top - inset_.bottom));
}

// Lays out the whole text on each call, since nothing is cached, so the cost grows with the text.
// Empty text still takes one line height, which leaves room for the caret.
double TextView::contentHeight() const {
    base::Rect b = bounds();
    QString shown = QString::fromStdString(text());
    for (auto& c : shown)
        if (c == '\n') c = QChar::LineSeparator;
    QTextLayout layout(shown, font().qfont(), &pointDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double width = std::max(1.0, b.width() - inset_.left - inset_.right);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return std::max(height, font().lineHeight()) + inset_.top + inset_.bottom;
}

void TextView::scrollRangeToVisible(TextRange range) {
    base::Rect b = bounds();
    double maxOffset = std::max(0.0, contentHeight() - b.height());
    base::Rect target = caretRectAt(range.location);
    double y = b.origin.y;
    if (target.minY() < y) y = target.minY() - inset_.top;
    // For a view 100 high at offset 0 with a bottom inset of 8, a caret spanning 120 to 140 gives
    // 140 + 8 - 100 = 48. The clamp below then keeps the offset inside the content.
    if (target.maxY() > y + b.height()) y = target.maxY() + inset_.bottom - b.height();
    y = std::clamp(y, 0.0, maxOffset);
    if (y != b.origin.y) setBounds(base::Rect(b.origin.x, y, b.width(), b.height()));
}

void TextView::caretDidMove() {
    // Without focus the scroll offset is left alone, so a caret moved by code does not make the
    // text jump.
    if (isFirstResponder()) scrollRangeToVisible({caretIndex(), 0});
}

void TextView::didBecomeFirstResponder() {
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    setNeedsDisplay();
}

void TextView::didResignFirstResponder() {
    TextEditingView::didResignFirstResponder();
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
}

base::Size TextView::sizeThatFits(base::Size size) const {
    return {size.width > 0 ? size.width : bounds().width(), contentHeight()};
}

void TextView::draw(GraphicsContext& context, const base::Rect&) {
    drawEditableText(context);
}

}  // namespace ui
