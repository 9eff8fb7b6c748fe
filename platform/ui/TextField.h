// ui::TextField: a one-line editable text control (typing through the window's key input, a
// placeholder, secure entry) that sends editing events.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Control.h"

namespace ui {

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextField : public Control {
public:
    TextField();
    explicit TextField(const base::Rect& frame);

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
    bool isEditing() const { return isFirstResponder(); }
    // Asked before a change of text is made; false keeps the text.
    std::function<bool(TextField&, const std::string& replacement)> shouldChangeText;
    // Called for the return key; true ends editing.
    std::function<bool(TextField&)> shouldReturn;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    base::Size sizeThatFits(base::Size size) const override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    bool replaceText(const std::string& text);
    std::string text_, placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    bool secure_ = false;
    bool clearsOnBeginEditing_ = false;
};

}  // namespace ui
