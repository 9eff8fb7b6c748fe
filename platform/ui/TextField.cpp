#include "platform/ui/TextField.h"

#include "platform/ui/KeyCommand.h"

namespace ui {

namespace {

// Removes the last UTF-8 character.
void popCharacter(std::string& text) {
    if (text.empty()) return;
    size_t index = text.size() - 1;
    while (index > 0 && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) --index;
    text.erase(index);
}

size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

TextField::TextField() : TextField(base::Rect(0, 0, 200, 34)) {}

TextField::TextField(const base::Rect& frame) : Control(frame) {
    setOpaque(false);
}

void TextField::setText(const std::string& text) {
    text_ = text;
    setNeedsDisplay();
}
void TextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    setNeedsDisplay();
}
void TextField::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}
void TextField::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}
void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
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
    if (clearsOnBeginEditing_) text_.clear();
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    setNeedsDisplay();
}

void TextField::didResignFirstResponder() {
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    setNeedsDisplay();
}

bool TextField::replaceText(const std::string& text) {
    if (shouldChangeText && !shouldChangeText(*this, text)) return false;
    text_ = text;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    return true;
}

bool TextField::insertText(const std::string& text) {
    if (text == KeyInput::Return || text == "\n") {
        if (!shouldReturn || shouldReturn(*this)) {
            sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
            resignFirstResponder();
        }
        return true;
    }
    replaceText(text_ + text);
    return true;
}

bool TextField::deleteBackward() {
    if (text_.empty()) return true;
    std::string shorter = text_;
    popCharacter(shorter);
    replaceText(shorter);
    return true;
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    Control::touchesEnded(touches, event);
    if (isEnabled()) becomeFirstResponder();
}

base::Size TextField::sizeThatFits(base::Size size) const {
    return {size.width > 0 ? size.width : 200, font_.lineHeight() + 10};
}

void TextField::draw(GraphicsContext& context, const base::Rect& rect) {
    if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Bezel) {
        context.setFillColor(Color(0.11, 0.11, 0.12));
        context.fillPath(BezierPath::roundedRect(rect, 7));
        BezierPath outline = BezierPath::roundedRect(rect.insetBy(0.25, 0.25), 7);
        outline.lineWidth = 0.5;
        context.setStrokeColor(Color::white(1, 0.18));
        context.strokePath(outline);
    } else if (borderStyle_ == TextBorderStyle::Line) {
        context.setStrokeColor(Color::gray());
        context.setLineWidth(1);
        context.strokeRect(rect.insetBy(0.5, 0.5));
    }
    base::Rect textRect = rect.insetBy(borderStyle_ == TextBorderStyle::None ? 0 : 7, 0);
    TextAttributes attributes;
    attributes.font = font_;
    attributes.alignment = alignment_;
    attributes.numberOfLines = 1;
    attributes.lineBreakMode = LineBreakMode::TruncateHead;
    std::string shown = secure_ ? std::string() : text_;
    if (secure_)
        for (size_t i = 0; i < characterCount(text_); ++i) shown += "\u2022";
    const bool empty = text_.empty();
    if (empty) shown = placeholder_;
    attributes.color = empty ? Color::secondaryLabel().withAlpha(0.45) : textColor_;
    double lineHeight = font_.lineHeight();
    base::Rect line(textRect.minX(), textRect.midY() - lineHeight / 2, textRect.width(), lineHeight);
    if (!shown.empty()) context.drawText(shown, line, attributes);
    if (isFirstResponder()) {
        // The caret after the text.
        double x = line.minX() + (empty ? 0 : std::min(line.width(), font_.sizeOfString(shown).width)) + 1;
        context.setFillColor(tintColor());
        context.fillRect(base::Rect(x, line.minY() + 2, 2, lineHeight - 4));
    }
}

}  // namespace ui
