// ui::TextField: a one-line editable text control (typing, selection, the clipboard, undo and input
// methods through TextEditingView; a placeholder, secure entry) that sends editing events.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/TextEditingView.h"

namespace ui {

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextField : public TextEditingView {
public:
    TextField();
    explicit TextField(const base::Rect& frame);

    void setText(const std::string& text) override;
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
    bool isEditing() const { return isFirstResponder(); }
    // Asked before a change of text is made, with the whole new text; false keeps the text.
    std::function<bool(TextField&, const std::string& replacement)> shouldChangeText;
    // Called for the return key; true ends editing.
    std::function<bool(TextField&)> shouldReturn;

    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool insertText(const std::string& text) override;
    base::Size sizeThatFits(base::Size size) const override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

protected:
    base::Rect textContainerRect() const override;
    bool wrapsLines() const override { return false; }
    bool acceptsNewlines() const override { return false; }
    QString displayString() const override;
    bool allowsCopy() const override { return !secure_; }
    base::Point layoutOrigin(const QTextLayout& layout) const override;
    void caretDidMove() override;

private:
    std::string placeholder_;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    bool secure_ = false;
    bool clearsOnBeginEditing_ = false;
    double scrollX_ = 0;  // how far the line is scrolled left to keep the caret in view
};

}  // namespace ui
