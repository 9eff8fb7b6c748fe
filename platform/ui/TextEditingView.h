// ui::TextEditingView: the editing machinery text fields and text views share: the text and its
// selection, typing and deletion, caret movement by character, word and line, the clipboard, undo
// with typing coalesced, input-method composition, touch selection, and drawing on Qt's text layout.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/UndoManager.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"

class QTextLayout;

namespace ui {

class TextEditingView : public Control, public TextInput {
public:
    explicit TextEditingView(const base::Rect& frame);
    ~TextEditingView() override;

    std::string text() const { return text_.toStdString(); }
    // Replaces the text (no undo, no change event); the caret goes to the end.
    virtual void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }

    // Selection in UTF-16 units; the caret is an empty range.
    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);
    std::string selectedText() const;
    void selectAll();
    // The input method's composition in progress.
    bool hasMarkedText() const { return !marked_.isEmpty(); }
    std::string markedText() const { return marked_.toStdString(); }
    // Ends the composition, keeping its text.
    void unmarkText();

    // The clipboard; false when there is nothing to do (empty selection, nothing to paste, secure).
    bool copy();
    bool cut();
    bool paste();
    base::UndoManager& undoManager() { return undo_; }
    void undo();
    void redo();
    bool deleteForward();

    // Asked before an edit replaces `range` with `replacement`; false keeps the text.
    std::function<bool(TextEditingView&, TextRange range, const std::string& replacement)>
        shouldChangeTextInRange;
    std::function<void(TextEditingView&)> didChangeSelection;

    bool canBecomeFirstResponder() const override { return isEnabled() && (editable_ || selectable_); }
    void didResignFirstResponder() override;
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;

    bool handleEditingKey(const std::string& input, unsigned modifiers) override;
    bool takesTypedText() const override { return isEnabled() && editable_; }
    void setMarkedText(const std::string& text, int cursor) override;
    void commitText(const std::string& text, int replacementStart, int replacementLength) override;
    base::Rect caretRectInWindow() const override;
    std::string surroundingText() const override { return text(); }
    int cursorPositionInSurroundingText() const override { return caret_; }

    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;

    // The caret (bounds coordinates); its height is the line's.
    base::Rect caretRect() const;
    // Where the caret would stand before a text index.
    base::Rect caretRectAt(int index) const;
    // The text index nearest to a point in bounds coordinates.
    int indexAtPoint(base::Point point) const;

protected:
    // The rectangle the text lays out in (bounds coordinates) and how it breaks.
    virtual base::Rect textContainerRect() const = 0;
    virtual bool wrapsLines() const = 0;
    virtual bool acceptsNewlines() const = 0;
    // What is drawn for the text (a secure field shows bullets); the same length as the text.
    virtual QString displayString() const { return text_; }
    virtual bool allowsCopy() const { return true; }
    // Where the layout's top-left sits in bounds coordinates (fields centre and scroll sideways).
    virtual base::Point layoutOrigin(const QTextLayout& layout) const;
    // After an edit by the user (not setText): sends EditingChanged.
    virtual void textDidChangeByEditing();
    // After the caret or selection moved; subclasses scroll it into view.
    virtual void caretDidMove() {}

    // Lays the shown text (the composition inserted at the caret) out at the container's width.
    std::unique_ptr<QTextLayout> makeLayout() const;
    // Draws text, selection, composition underline and, when editing, the caret.
    void drawEditableText(GraphicsContext& context);
    int length() const { return static_cast<int>(text_.size()); }
    int caretIndex() const { return caret_; }

private:
    struct State {
        QString text;
        int anchor = 0, caret = 0;
    };
    bool replace(TextRange range, const QString& replacement, bool typing);
    void restore(const State& state);
    void closeTypingGroup();
    bool deleteCharacter(bool forward);
    void moveTo(int index, bool extend);
    int layoutIndexFor(int textIndex) const;
    int textIndexFor(int layoutIndex) const;
    int wordBoundary(int index, bool forward) const;
    int lineBoundary(int index, bool forward) const;
    int verticalNeighbour(int index, int lines) const;
    void selectWordAt(int index);

    QString text_;
    int anchor_ = 0, caret_ = 0;
    QString marked_;
    int markedCursor_ = 0;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    bool selectable_ = true;
    base::UndoManager undo_;
    bool typingGroupOpen_ = false;
    enum class TypingKind { Inserting, Deleting };
    TypingKind typingKind_ = TypingKind::Inserting;  // of the open typing step
    double lastTypingTime_ = 0;
    bool typedSpaceLast_ = false;  // the open step's last insertion ended with a space or line break
    double goalX_ = -1;  // the column kept while moving up and down
};

}  // namespace ui
