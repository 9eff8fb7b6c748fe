// ui::TextInput: what the window's key and input-method handling asks of a first responder that
// edits text (editing keys, the input method's composition and commit, the caret for its popup).
#pragma once

#include <string>

#include "platform/base/Geometry.h"

namespace ui {

// A range of text in UTF-16 code units (the unit of the system's text ranges).
struct TextRange {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

class TextInput {
public:
    virtual ~TextInput() = default;
    // Caret movement, selection, deletion and the clipboard and undo shortcuts; true when handled.
    virtual bool handleEditingKey(const std::string& input, unsigned modifiers) = 0;
    // True while typed characters go into the text: the window then gives printable keys (alone or
    // with Shift) to the text before any key command.
    virtual bool takesTypedText() const { return true; }
    // The input method's composition (preedit), shown at the caret and not yet part of the text;
    // `cursor` is the caret inside it. Empty text ends the composition.
    virtual void setMarkedText(const std::string& text, int cursor) = 0;
    // Text the input method commits, first replacing `replacementLength` units that start
    // `replacementStart` units from the caret (negative: before it).
    virtual void commitText(const std::string& text, int replacementStart, int replacementLength) = 0;
    // For the input method's popup and its context.
    virtual base::Rect caretRectInWindow() const = 0;
    virtual std::string surroundingText() const = 0;
    virtual int cursorPositionInSurroundingText() const = 0;
};

}  // namespace ui
