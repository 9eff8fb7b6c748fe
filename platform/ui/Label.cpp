/*
 * Measures and draws one run of text in a single font and colour. The setters store a property and
 * ask for a redraw; drawing then picks the font, works out how many lines fit, centres the text
 * block vertically and paints it. Measuring for layout is a separate path that uses the unshrunk
 * font and remembers its last result.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

Label::Label() : Label(base::Rect()) {}

Label::Label(const base::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    setContentMode(ContentMode::Redraw);
}

void Label::setText(const std::string& text) {
    // Setting equal text costs nothing. A real change may alter the label's size, so the superview
    // is asked to lay out again as well.
    if (text == text_) return;
    text_ = text;
    setNeedsDisplay();
    if (auto parent = superview()) parent->setNeedsLayout();
}
void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}
void Label::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}
void Label::setHighlightedTextColor(std::optional<Color> color) {
    highlightedTextColor_ = color;
    setNeedsDisplay();
}
void Label::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}
void Label::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int lines) {
    numberOfLines_ = std::max(0, lines);
    setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSize_ = adjusts;
    setNeedsDisplay();
}
void Label::setMinimumScaleFactor(double factor) {
    minimumScaleFactor_ = std::clamp(factor, 0.0, 1.0);
    setNeedsDisplay();
}
void Label::setShadowColor(std::optional<Color> color) {
    shadowColor_ = color;
    setNeedsDisplay();
}
void Label::setShadowOffset(base::Size offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

Font Label::fontForDrawing(double width) const {
    // Shrinking applies to one-line labels with a factor strictly between 0 and 1, so the default
    // factor 0 turns it off. A 20 point font with factor 0.6 may go down to 12 points.
    if (!adjustsFontSize_ || numberOfLines_ != 1 || minimumScaleFactor_ <= 0 || minimumScaleFactor_ >= 1 ||
        width <= 0)
        return font_;
    return font_.shrunkToFit(text_, width, font_.pointSize() * minimumScaleFactor_);
}

base::Size Label::sizeThatFits(base::Size size) const {
    if (text_.empty()) return {0, 0};
    double width = numberOfLines_ == 1 ? 0 : (size.width > 0 ? size.width : 0);
    // The key holds everything the measurement depends on, so the setters need not clear it. The
    // line break mode is absent because measuring uses word wrap whatever the label's mode is.
    if (measured_ && measured_->width == width && measured_->lines == numberOfLines_ &&
        measured_->font == font_ && measured_->text == text_)
        return measured_->size;
    TextLayoutResult layout = layoutText(text_, font_, width, numberOfLines_, LineBreakMode::WordWrap);
    const base::Size measured{std::ceil(layout.size.width), std::ceil(layout.size.height)};
    measured_ = MeasuredSize{text_, font_, width, numberOfLines_, measured};
    return measured;
}

base::Size Label::intrinsicContentSize() const {
    return sizeThatFits({0, 0});
}

base::Rect Label::textRectForBounds(const base::Rect& bounds, int lines) const {
    Font font = fontForDrawing(bounds.width());
    TextLayoutResult layout = layoutText(text_, font, bounds.width(), lines, lineBreakMode_);
    // The height is capped by the bounds, but not below one line: a 20 point line in a 10 point
    // high rectangle keeps its 20 points and starts 5 points above it.
    double height = std::min(layout.size.height, std::max(bounds.height(), font.lineHeight()));
    return {bounds.minX(), bounds.minY() + (bounds.height() - height) / 2, bounds.width(), height};
}

void Label::draw(GraphicsContext& context, const base::Rect& rect) {
    if (text_.empty()) return;
    Font font = fontForDrawing(rect.width());
    // Lines that fit the height, at most numberOfLines.
    int lines = numberOfLines_;
    // The 0.01 forgives rounding: 59.9 points at a line height of 20 give 2.995, which still
    // counts as 3 lines. At least one line is drawn however low the rectangle is.
    int fitting = std::max(1, static_cast<int>(std::floor(rect.height() / font.lineHeight() + 0.01)));
    if (lines == 0 || lines > fitting) lines = numberOfLines_ == 1 ? 1 : fitting;
    base::Rect textRect = textRectForBounds(rect, lines);
    TextAttributes attributes;
    attributes.font = font;
    attributes.alignment = alignment_;
    attributes.lineBreakMode = lineBreakMode_;
    attributes.numberOfLines = lines;
    Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    if (!enabled_) color = color.withAlpha(color.a * 0.45);
    // The shadow is painted first so that the text covers it.
    if (shadowColor_) {
        attributes.color = *shadowColor_;
        context.drawText(text_, textRect.offsetBy(shadowOffset_.width, shadowOffset_.height), attributes);
    }
    attributes.color = color;
    context.drawText(text_, textRect, attributes);
}

}  // namespace ui
