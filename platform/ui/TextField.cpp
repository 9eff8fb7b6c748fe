/*
 * Specialises the shared editing view as a single line: it turns Return into an end-of-editing
 * request, can mask the text, centres the line vertically and scrolls it sideways. The base class
 * calls back into it for geometry: caretDidMove picks scrollX_, layoutOrigin applies it, and
 * drawing and hit testing both go through that origin. Edits are offered to shouldChangeText
 * through the base's range callback, installed in the constructor.
 */
#include "platform/ui/TextField.h"

#include <QTextLayout>
#include <algorithm>

#include "platform/ui/KeyCommand.h"

namespace ui {

TextField::TextField() : TextField(base::Rect(0, 0, 200, 34)) {}

// Occupies shouldChangeTextInRange: assigning another function there stops shouldChangeText from
// being asked.
TextField::TextField(const base::Rect& frame) : TextEditingView(frame) {
    // The whole-text check of shouldChangeText, asked for every edit.
    shouldChangeTextInRange = [](TextEditingView& view, TextRange range, const std::string& replacement) {
        auto& field = static_cast<TextField&>(view);
        if (!field.shouldChangeText) return true;
        QString text = QString::fromStdString(field.text());
        // Splices in a QString because the range counts UTF-16 units, not UTF-8 bytes. For "1234",
        // replacing {1, 2} with "9" asks about "194".
        text.replace(range.location, range.length, QString::fromStdString(replacement));
        return field.shouldChangeText(field, text.toStdString());
    };
}

void TextField::setText(const std::string& text) {
    scrollX_ = 0;
    TextEditingView::setText(text);
}
void TextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}
void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

void TextField::didBecomeFirstResponder() {
    // Clears before the event, so EditingDidBegin handlers see the empty text. setText also
    // empties the undo history, so the old text cannot be brought back by undo.
    if (clearsOnBeginEditing_) setText("");
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    setNeedsDisplay();
}

void TextField::didResignFirstResponder() {
    // The base commits any composition first, so EditingDidEnd handlers read the final text.
    TextEditingView::didResignFirstResponder();
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
}

bool TextField::insertText(const std::string& text) {
    if (text == KeyInput::Return || text == "\n") {
        // Without a shouldReturn callback, Return ends editing; if the callback returns false, the
        // field stays active. Either way no line break is inserted.
        if (!shouldReturn || shouldReturn(*this)) {
            sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
            resignFirstResponder();
        }
        return true;
    }
    return TextEditingView::insertText(text);
}

QString TextField::displayString() const {
    QString shown = QString::fromStdString(text());
    // One bullet per UTF-16 unit keeps the length equal to the text's, which caret and selection
    // positions rely on.
    if (secure_) shown.fill(QChar(0x2022));
    return shown;
}

base::Rect TextField::textContainerRect() const {
    return bounds().insetBy(borderStyle_ == TextBorderStyle::None ? 0 : 7, 0);
}

base::Point TextField::layoutOrigin(const QTextLayout& layout) const {
    base::Rect container = textContainerRect();
    double height = layout.lineCount() > 0 ? layout.lineAt(0).height() : font().lineHeight();
    // Centres on the first line's height: a field 34 high with a line of 20 starts it 7 below the
    // top.
    return {container.minX() - scrollX_, container.midY() - height / 2};
}

void TextField::caretDidMove() {
    // Scroll sideways so that the caret stays inside the field.
    base::Rect container = textContainerRect();
    // Reset first, because caretRect goes through layoutOrigin, which subtracts the old scroll.
    // With the container ending at 193 and an unscrolled caret at 250, the scroll becomes 250 + 2
    // - 193 = 59, which puts the caret's right edge on the container's.
    scrollX_ = 0;
    double x = caretRect().minX();
    if (x + 2 > container.maxX()) scrollX_ = x + 2 - container.maxX();
}

base::Size TextField::sizeThatFits(base::Size size) const {
    // The offered height is ignored; a width of zero or less gives the default of 200.
    return {size.width > 0 ? size.width : 200, font().lineHeight() + 10};
}

void TextField::draw(GraphicsContext& context, const base::Rect& rect) {
    if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Bezel) {
        context.setFillColor(Color(0.11, 0.11, 0.12));
        context.fillPath(BezierPath::roundedRect(rect, 7));
        // Insetting by half the line width keeps the whole stroke inside the rectangle.
        BezierPath outline = BezierPath::roundedRect(rect.insetBy(0.25, 0.25), 7);
        outline.lineWidth = 0.5;
        context.setStrokeColor(Color::white(1, 0.18));
        context.strokePath(outline);
    } else if (borderStyle_ == TextBorderStyle::Line) {
        context.setStrokeColor(Color::gray());
        context.setLineWidth(1);
        context.strokeRect(rect.insetBy(0.5, 0.5));
    }
    base::Rect container = textContainerRect();
    context.saveGState();
    // Hides text scrolled out of the container, with a margin of 2 on each side. The border lies
    // outside this area, so it is drawn before the clip.
    context.clipToRect(container.insetBy(-2, 0));
    // A composition is not yet part of text(), so it is checked separately to keep the placeholder
    // from showing beneath it.
    if (text().empty() && !hasMarkedText() && !placeholder_.empty()) {
        TextAttributes attributes;
        attributes.font = font();
        attributes.alignment = textAlignment();
        attributes.numberOfLines = 1;
        attributes.lineBreakMode = LineBreakMode::TruncateTail;
        attributes.color = Color::secondaryLabel().withAlpha(0.45);
        double lineHeight = font().lineHeight();
        context.drawText(
            placeholder_,
            base::Rect(container.minX(), container.midY() - lineHeight / 2, container.width(), lineHeight),
            attributes);
    }
    drawEditableText(context);
    context.restoreGState();
}

}  // namespace ui
