/*
 * Holds an editable string with an anchor and a caret, and turns keys, touches, clipboard calls
 * and input-method calls into changes to them. User edits funnel through replace, which asks the
 * delegate callback, records undo and then notifies; setText and restore write the string
 * directly. Text being composed stays in marked_, outside text_, until unmarkText or commitText
 * puts it in. No layout is stored: makeLayout builds a fresh one for each geometry question, and
 * layoutIndexFor and textIndexFor translate between positions with and without the composition.
 */
#include "platform/ui/TextEditingView.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Touch.h"

namespace ui {

namespace {

bool isNewline(QChar c) {
    return c == '\n' || c == '\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// What a one-line field puts in place of a line break or a tab (pasted, or from an input method).
void flattenForOneLine(QString& text) {
    // Swaps characters one for one, so the length is unchanged and "\r\n" becomes two spaces.
    for (auto& c : text)
        if (isNewline(c) || c == '\t') c = ' ';
}

// Typing is undone a word or a pause at a time, as desktop fields do.
constexpr double kTypingPause = 1.0;

// AlignAbsolute keeps left and right physical even in right-to-left text, where Qt would otherwise
// mirror them; Natural falls out of the switch to AlignLeading, which follows the text's
// direction.
Qt::Alignment qtAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Center:
            return Qt::AlignHCenter;
        case TextAlignment::Right:
            return Qt::AlignRight | Qt::AlignAbsolute;
        case TextAlignment::Justified:
            return Qt::AlignJustify;
        case TextAlignment::Left:
            return Qt::AlignLeft | Qt::AlignAbsolute;
        case TextAlignment::Natural:
            break;
    }
    return Qt::AlignLeading;
}

}  // namespace

TextEditingView::TextEditingView(const base::Rect& frame) : Control(frame) {
    setOpaque(false);
    // replace opens and closes the undo groups itself, so grouping by event is switched off.
    undo_.setGroupsByEvent(false);
}

TextEditingView::~TextEditingView() = default;

void TextEditingView::setText(const std::string& text) {
    // An open typing group has to be ended before the history is emptied, or its begin would be
    // left without an end.
    closeTypingGroup();
    // The composition is dropped rather than committed: unmarkText would go through replace and
    // send a change event.
    marked_.clear();
    text_ = QString::fromStdString(text);
    anchor_ = caret_ = length();
    undo_.removeAllActions();
    setNeedsDisplay();
    caretDidMove();
}

void TextEditingView::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}
void TextEditingView::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}
void TextEditingView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}
void TextEditingView::setEditable(bool editable) {
    // Must come before the flag changes, because unmarkText commits through replace, which refuses
    // edits once editable_ is false.
    if (!editable) unmarkText();
    editable_ = editable;
    setNeedsDisplay();
}

// The anchor is the end that stays put and the caret the end that moves, so either may come first:
// anchor 7 and caret 3 give {3, 4}.
TextRange TextEditingView::selectedRange() const {
    int from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
    return {from, to - from};
}

void TextEditingView::setSelectedRange(TextRange range) {
    // Committing first lets the clamps below use the final length; it also goes through replace
    // with typing on, so the typing group is closed only afterwards.
    unmarkText();
    int from = std::clamp(range.location, 0, length());
    // The end is clamped to no less than the start, so a negative length gives a caret. In a text
    // of 10, {8, 5} selects 8 to 10.
    int to = std::clamp(range.end(), from, length());
    closeTypingGroup();
    anchor_ = from;
    caret_ = to;
    goalX_ = -1;
    setNeedsDisplay();
    caretDidMove();
    if (didChangeSelection) didChangeSelection(*this);
}

std::string TextEditingView::selectedText() const {
    TextRange range = selectedRange();
    return text_.mid(range.location, range.length).toStdString();
}

void TextEditingView::selectAll() {
    setSelectedRange({0, length()});
}

void TextEditingView::unmarkText() {
    if (marked_.isEmpty()) return;
    // Takes a copy and clears marked_ before the edit, so that callbacks run by replace see the
    // text without a composition still pending.
    QString committed = marked_;
    marked_.clear();
    replace(selectedRange(), committed, true);
}

// ---- Edits ----

bool TextEditingView::replace(TextRange range, const QString& replacement, bool typing) {
    // The one path for user edits. Returns false, with text and selection untouched, when the view
    // is not editable, the edit is empty or the callback refuses. With typing true the undo group
    // stays open for the next keystroke; otherwise the edit is an undo step of its own.
    if (!editable_) return false;
    range.location = std::clamp(range.location, 0, length());
    range.length = std::clamp(range.length, 0, length() - range.location);
    if (range.length == 0 && replacement.isEmpty()) return false;
    if (shouldChangeTextInRange && !shouldChangeTextInRange(*this, range, replacement.toStdString()))
        return false;
    // A snapshot of the whole text, taken before the change. QString shares its data until one
    // copy is written to, so holding it costs little by itself.
    State before{text_, anchor_, caret_};
    if (!typing) closeTypingGroup();
    // A typing step ends where typing turns between inserting and deleting, after a pause, and where a
    // new word begins after a space or a line break.
    const TypingKind kind = replacement.isEmpty() ? TypingKind::Deleting : TypingKind::Inserting;
    const double now = base::Clock::current().now();
    // Typing "hi you" quickly gives two steps: the space still joins "hi", then "y" follows a
    // space and closes that group, so one undo takes back "you" and the next "hi ".
    if (typingGroupOpen_ &&
        (kind != typingKind_ || now - lastTypingTime_ >= kTypingPause ||
         (kind == TypingKind::Inserting && typedSpaceLast_ && !replacement.front().isSpace())))
        closeTypingGroup();
    if (typing) {
        typingKind_ = kind;
        lastTypingTime_ = now;
        // Set after the check above, since closeTypingGroup resets this flag. Deletions leave it
        // alone.
        if (kind == TypingKind::Inserting) typedSpaceLast_ = replacement.back().isSpace();
    }
    // Opens a group for a first keystroke or a single edit; a continued typing step adds its
    // action to the group already open.
    if (!typingGroupOpen_) {
        undo_.beginUndoGrouping();
        typingGroupOpen_ = typing;
    }
    undo_.registerUndo(this, [this, before] { restore(before); });
    if (!typing) undo_.endUndoGrouping();
    text_.replace(range.location, range.length, replacement);
    anchor_ = caret_ = range.location + static_cast<int>(replacement.size());
    goalX_ = -1;
    setNeedsDisplay();
    textDidChangeByEditing();
    caretDidMove();
    if (didChangeSelection) didChangeSelection(*this);
    return true;
}

void TextEditingView::restore(const State& state) {
    // Registers the state being left before overwriting it, so a restore can itself be reversed.
    // The callback that can refuse edits is not asked here.
    State now{text_, anchor_, caret_};
    undo_.registerUndo(this, [this, now] { restore(now); });
    text_ = state.text;
    anchor_ = state.anchor;
    caret_ = state.caret;
    marked_.clear();
    goalX_ = -1;
    setNeedsDisplay();
    textDidChangeByEditing();
    caretDidMove();
}

// Does nothing when no group is open, so callers can use it freely before any step that should end
// the current run of typing.
void TextEditingView::closeTypingGroup() {
    if (!typingGroupOpen_) return;
    typingGroupOpen_ = false;
    typedSpaceLast_ = false;
    undo_.endUndoGrouping();
}

void TextEditingView::textDidChangeByEditing() {
    sendActionsForControlEvents(ControlEvent::EditingChanged);
}

bool TextEditingView::insertText(const std::string& text) {
    if (!editable_) return false;
    QString inserted = QString::fromStdString(text);
    if (!acceptsNewlines()) flattenForOneLine(inserted);
    inserted.replace('\r', '\n');
    // Discards the composition instead of committing it: the inserted text takes its place.
    marked_.clear();
    replace(selectedRange(), inserted, true);
    // True means the input was consumed, even if the callback refused the change.
    return true;
}

bool TextEditingView::deleteBackward() {
    return deleteCharacter(false);
}

bool TextEditingView::deleteForward() {
    return deleteCharacter(true);
}

bool TextEditingView::deleteCharacter(bool forward) {
    if (!editable_) return false;
    // Commits the composition first, so the deletion works on the text including it, with the
    // caret after it.
    unmarkText();
    TextRange range = selectedRange();
    if (range.length == 0) {
        // At either end of the text there is nothing to delete, but the key still counts as
        // handled.
        if (forward ? caret_ >= length() : caret_ == 0) return true;
        // Steps by grapheme, so a surrogate pair or a base letter with its combining marks goes as
        // one. In "a" followed by a two-unit emoji, with the caret at 3, the previous boundary is
        // 1 and the range is {1, 2}.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
        finder.setPosition(caret_);
        int other = static_cast<int>(forward ? finder.toNextBoundary() : finder.toPreviousBoundary());
        if (other < 0) other = caret_ + (forward ? 1 : -1);
        range = {std::min(caret_, other), std::abs(other - caret_)};
    }
    replace(range, QString(), true);
    return true;
}

bool TextEditingView::copy() {
    if (!allowsCopy() || selectedRange().length == 0) return false;
    Pasteboard::general().setString(selectedText());
    return true;
}

bool TextEditingView::cut() {
    // copy fails on an empty selection or where copying is disallowed, so neither can lose text
    // here. The text is on the pasteboard before the callback is asked, so a refused cut has still
    // copied.
    if (!editable_ || !copy()) return false;
    return replace(selectedRange(), QString(), false);
}

bool TextEditingView::paste() {
    if (!editable_ || !Pasteboard::general().hasStrings()) return false;
    QString pasted = QString::fromStdString(Pasteboard::general().string());
    if (!acceptsNewlines()) flattenForOneLine(pasted);
    marked_.clear();
    return replace(selectedRange(), pasted, false);
}

void TextEditingView::undo() {
    marked_.clear();
    // The open typing group has to end first, so that what was just typed is a complete step to
    // undo.
    closeTypingGroup();
    if (undo_.canUndo()) undo_.undo();
}

void TextEditingView::redo() {
    marked_.clear();
    closeTypingGroup();
    if (undo_.canRedo()) undo_.redo();
}

// ---- Input method ----

void TextEditingView::setMarkedText(const std::string& text, int cursor) {
    if (!editable_) return;
    QString marked = QString::fromStdString(text);
    // The selection is removed once, when a composition starts; later updates only swap marked_
    // and leave text_ and the undo history alone.
    if (marked_.isEmpty() && !marked.isEmpty() && selectedRange().length > 0)
        replace(selectedRange(), QString(), true);
    marked_ = marked;
    markedCursor_ = std::clamp(cursor, 0, static_cast<int>(marked_.size()));
    setNeedsDisplay();
    caretDidMove();
}

void TextEditingView::commitText(const std::string& text, int replacementStart, int replacementLength) {
    if (!editable_) return;
    marked_.clear();
    TextRange range = selectedRange();
    // The start is relative to the caret: with the caret at 5, a start of -3 and a length of 3
    // replace {2, 3}. A length of zero means the selection is replaced.
    if (replacementLength > 0) range = {caret_ + replacementStart, replacementLength};
    replace(range, QString::fromStdString(text), true);
    // replace returns early when nothing changes, for example on an empty commit without a
    // selection, yet the cleared composition still has to vanish from the screen.
    setNeedsDisplay();
}

// ---- Keys ----

bool TextEditingView::handleEditingKey(const std::string& input, unsigned modifiers) {
    const bool shift = modifiers & KeyModifier::Shift;
    const bool command = modifiers & KeyModifier::Command;
    // Combinations with other modifiers are left to the caller.
    if (modifiers & ~(KeyModifier::Shift | KeyModifier::Command)) return false;
    auto horizontal = [&](bool forward) {
        TextRange range = selectedRange();
        // A plain arrow with a selection collapses it to the edge on that side instead of moving
        // on: {2, 3} goes to 2 on left and to 5 on right.
        if (!shift && range.length > 0 && !command) {
            moveTo(forward ? range.end() : range.location, false);
            return true;
        }
        int target = caret_;
        if (command) {
            target = wordBoundary(caret_, forward);
        } else {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
            finder.setPosition(caret_);
            int next = static_cast<int>(forward ? finder.toNextBoundary() : finder.toPreviousBoundary());
            target = next < 0 ? caret_ : next;
        }
        moveTo(target, shift);
        return true;
    };
    if (input == KeyInput::LeftArrow) return horizontal(false);
    if (input == KeyInput::RightArrow) return horizontal(true);
    if (input == KeyInput::UpArrow || input == KeyInput::DownArrow || input == KeyInput::PageUp ||
        input == KeyInput::PageDown) {
        const bool down = input == KeyInput::DownArrow || input == KeyInput::PageDown;
        int lines = 1;
        // A page is one line less than fits, and at least one: a height of 200 with lines of 20
        // moves 9 lines. The inner max keeps the divisor from being zero.
        if (input == KeyInput::PageUp || input == KeyInput::PageDown)
            lines = std::max(1, static_cast<int>(bounds().height() / std::max(1.0, font_.lineHeight())) - 1);
        double keep = goalX_;
        int target = command ? (down ? length() : 0) : verticalNeighbour(caret_, down ? lines : -lines);
        moveTo(target, shift);
        if (!command) goalX_ = keep >= 0 ? keep : goalX_;
        return true;
    }
    if (input == KeyInput::Home || input == KeyInput::End) {
        const bool forward = input == KeyInput::End;
        moveTo(command ? (forward ? length() : 0) : lineBoundary(caret_, forward), shift);
        return true;
    }
    if (input == KeyInput::Delete || input == KeyInput::DeleteForward) {
        if (!editable_) return false;
        const bool forward = input == KeyInput::DeleteForward;
        // With Command and no selection, deletes to the word boundary as a separate undo step. The
        // composition is committed before the boundary is measured; at the end of the text the
        // range is empty and replace does nothing.
        if (command && selectedRange().length == 0) {
            unmarkText();
            int boundary = wordBoundary(caret_, forward);
            replace({std::min(boundary, caret_), std::abs(boundary - caret_)}, QString(), false);
            return true;
        }
        return forward ? deleteForward() : deleteBackward();
    }
    if (input == KeyInput::Return) {
        if (!acceptsNewlines() || !editable_ || command) return false;
        return insertText("\n");
    }
    // From here on only Command shortcuts are handled; a plain character returns false. The comma
    // expressions report a recognised shortcut as handled even if it had nothing to do, such as
    // copying an empty selection.
    if (!command) return false;
    if (input == "a" && !shift) return selectAll(), true;
    if (input == "c" && !shift) return copy(), true;
    if (input == "x" && !shift) return cut(), true;
    if (input == "v" && !shift) return paste(), true;
    if (input == "z") return shift ? redo() : undo(), true;
    if (input == "y" && !shift) return redo(), true;
    return false;
}

void TextEditingView::moveTo(int index, bool extend) {
    unmarkText();
    closeTypingGroup();
    caret_ = std::clamp(index, 0, length());
    // Leaving the anchor in place is what makes a move extend the selection.
    if (!extend) anchor_ = caret_;
    goalX_ = -1;
    setNeedsDisplay();
    caretDidMove();
    if (didChangeSelection) didChangeSelection(*this);
}

int TextEditingView::wordBoundary(int index, bool forward) const {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text_);
    finder.setPosition(index);
    // Passes over boundaries on the wrong side of a word, so spaces are skipped: in "foo bar",
    // forward from 3 passes the word start at 4 and stops at 7, and backward from 4 passes the
    // word end at 3 and stops at 0.
    while (true) {
        qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (next < 0) return forward ? length() : 0;
        auto reasons = finder.boundaryReasons();
        if (forward && (reasons & QTextBoundaryFinder::EndOfItem)) return static_cast<int>(next);
        if (!forward && (reasons & QTextBoundaryFinder::StartOfItem)) return static_cast<int>(next);
    }
}

void TextEditingView::selectWordAt(int index) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text_);
    finder.setPosition(index);
    // An index already at a word's start stays there, since searching backward would land on the
    // word before. In "foo bar", index 5 selects {4, 3} and index 3, just after "foo", selects {0,
    // 3}.
    int start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                    ? index
                    : wordBoundary(index, false);
    int end = wordBoundary(start, true);
    // Falls back to one character where no word end follows, or to nothing at the end of the text.
    if (end <= start) end = std::min(length(), start + 1);
    setSelectedRange({start, end - start});
}

// ---- Layout ----

int TextEditingView::layoutIndexFor(int textIndex) const {
    // The composition sits in the layout right at the caret, so only later indexes shift. With the
    // caret at 3 and two composed characters, text index 4 is layout index 6.
    return textIndex <= caret_ ? textIndex : textIndex + static_cast<int>(marked_.size());
}

int TextEditingView::textIndexFor(int layoutIndex) const {
    const int markedLength = static_cast<int>(marked_.size());
    // The reverse mapping: positions inside the composition have no text index of their own and
    // fall back to the caret.
    if (layoutIndex <= caret_) return layoutIndex;
    if (layoutIndex < caret_ + markedLength) return caret_;
    return layoutIndex - markedLength;
}

std::unique_ptr<QTextLayout> TextEditingView::makeLayout() const {
    QString shown = displayString();
    if (!marked_.isEmpty()) shown.insert(caret_, marked_);
    // QTextLayout breaks lines at a line separator, not at '\n'. The swap is one for one, so
    // indexes stay valid; displayString must keep the text's length for the same reason.
    for (auto& c : shown)
        if (c == '\n') c = QChar::LineSeparator;
    auto layout = std::make_unique<QTextLayout>(shown, font_.qfont(), &pointDevice());
    QTextOption option(qtAlignment(alignment_));
    option.setWrapMode(wrapsLines() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const double width = std::max(1.0, textContainerRect().width());
    double y = 0;
    layout->beginLayout();
    while (true) {
        // Lines are stacked by hand: each needs its width before its height is known, and an
        // invalid line means the text is used up. A QTextLine refers to its layout, so callers
        // must keep the returned layout alive while using one.
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

base::Point TextEditingView::layoutOrigin(const QTextLayout&) const {
    return textContainerRect().origin;
}

base::Rect TextEditingView::caretRect() const {
    return caretRectAt(caret_);
}

base::Rect TextEditingView::caretRectAt(int index) const {
    auto layout = makeLayout();
    base::Point origin = layoutOrigin(*layout);
    index = std::clamp(index, 0, length());
    // During a composition the caret is drawn at the input method's cursor inside it: caret 3 with
    // a cursor of 2 gives layout position 5.
    int position = layoutIndexFor(index) + (marked_.isEmpty() || index != caret_ ? 0 : markedCursor_);
    QTextLine line = layout->lineForTextPosition(position);
    // Falls back to the last line, and then to a caret of the font's line height if the layout has
    // no lines.
    if (!line.isValid() && layout->lineCount() > 0) line = layout->lineAt(layout->lineCount() - 1);
    if (!line.isValid()) return {origin.x, origin.y, 2, font_.lineHeight()};
    double x = line.cursorToX(position);
    return {origin.x + x, origin.y + line.y(), 2, line.height()};
}

base::Rect TextEditingView::caretRectInWindow() const {
    return convertRectToView(caretRect(), nullptr);
}

int TextEditingView::indexAtPoint(base::Point point) const {
    auto layout = makeLayout();
    if (layout->lineCount() == 0) return 0;
    base::Point origin = layoutOrigin(*layout);
    double x = point.x - origin.x, y = point.y - origin.y;
    QTextLine chosen = layout->lineAt(layout->lineCount() - 1);
    // Takes the first line whose bottom lies below the point, so a point above the text falls on
    // the first line and one below it on the last.
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        if (y < line.y() + line.height()) {
            chosen = line;
            break;
        }
    }
    return std::clamp(textIndexFor(chosen.xToCursor(x)), 0, length());
}

int TextEditingView::lineBoundary(int index, bool forward) const {
    // Layout positions include the composition and would not match text indexes, so the ends of
    // the whole text are used.
    if (!marked_.isEmpty()) return forward ? length() : 0;
    auto layout = makeLayout();
    QTextLine line = layout->lineForTextPosition(index);
    if (!line.isValid()) return forward ? length() : 0;
    if (!forward) return line.textStart();
    // For "ab\ncd" the first line covers three characters including the break, so its end steps
    // back from 3 to 2. The last line keeps a trailing space, as no wrap follows it.
    int end = line.textStart() + line.textLength();
    // Stay on this line: before the break or the space that ends a wrapped line.
    if (end > line.textStart() && end <= length() && line.lineNumber() < layout->lineCount() - 1 &&
        (isNewline(text_[end - 1]) || text_[end - 1].isSpace()))
        --end;
    return end;
}

int TextEditingView::verticalNeighbour(int index, int lines) const {
    auto layout = makeLayout();
    QTextLine line = layout->lineForTextPosition(index);
    if (!line.isValid()) return index;
    int target = line.lineNumber() + lines;
    if (target < 0) return 0;
    if (target >= layout->lineCount()) return length();
    double x = goalX_ >= 0 ? goalX_ : line.cursorToX(index);
    const_cast<TextEditingView*>(this)->goalX_ = x;
    return std::clamp(layout->lineAt(target).xToCursor(x), 0, length());
}

// ---- Touches ----

bool TextEditingView::beginTrackingWithTouch(const Touch& touch, const Event&) {
    if (!isFirstResponder() && !becomeFirstResponder()) return false;
    // Committed before the hit test, so the index found refers to the text with the composition in
    // it.
    unmarkText();
    int index = indexAtPoint(touch.locationInView(this));
    if (touch.tapCount() == 2)
        selectWordAt(index);
    else if (touch.tapCount() >= 3)
        selectAll();
    else
        moveTo(index, false);
    return true;
}

bool TextEditingView::continueTrackingWithTouch(const Touch& touch, const Event&) {
    // Only a single-tap drag extends the selection, from the anchor set when the touch began; a
    // drag after a double or triple tap leaves the word or whole text selected.
    if (touch.tapCount() == 1 && selectable_) moveTo(indexAtPoint(touch.locationInView(this)), true);
    return true;
}

void TextEditingView::didResignFirstResponder() {
    // Committing may open a typing group, so the group is closed after it, not before.
    unmarkText();
    closeTypingGroup();
    setNeedsDisplay();
}

// ---- Drawing ----

void TextEditingView::drawEditableText(GraphicsContext& context) {
    auto layout = makeLayout();
    base::Point origin = layoutOrigin(*layout);
    QPainter& painter = context.painter();
    painter.save();
    painter.setPen(textColor_.qcolor());
    QList<QTextLayout::FormatRange> formats;
    const bool editing = isFirstResponder();
    TextRange range = selectedRange();
    if (editing && range.length > 0) {
        QTextLayout::FormatRange selection;
        // Format ranges are in layout positions, so both ends are converted to allow for a
        // composition.
        selection.start = layoutIndexFor(range.location);
        selection.length = layoutIndexFor(range.end()) - selection.start;
        selection.format.setBackground(tintColor().withAlpha(0.4).qcolor());
        formats.push_back(selection);
    }
    if (!marked_.isEmpty()) {
        QTextLayout::FormatRange composition;
        composition.start = caret_;
        composition.length = static_cast<int>(marked_.size());
        composition.format.setFontUnderline(true);
        formats.push_back(composition);
    }
    layout->draw(&painter, QPointF(origin.x, origin.y), formats);
    painter.restore();
    // The caret is drawn only without a selection, as a bar two wide and one unit short at top and
    // bottom: a line of 20 gives a height of 18.
    if (editing && editable_ && range.length == 0) {
        context.setFillColor(tintColor());
        base::Rect caret = caretRect();
        context.fillRect(base::Rect(caret.minX(), caret.minY() + 1, 2, caret.height() - 2));
    }
}

}  // namespace ui
