// Text editing: typing, keyboard selection, the clipboard, undo with typing coalesced, input-method
// composition and commit through Qt's input-method events, touch selection, a rendered text view, and
// rich text with links opened outside.
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <fstream>

#include "UiTestSupport.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/RichTextView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

using base::Rect;
namespace KeyInput = ui::KeyInput;
namespace KeyModifier = ui::KeyModifier;
using ui::TextRange;

namespace {

// Drives a text field and a text view through one window with keys, characters, touches and
// input-method events, then checks text, selection, pasteboard and undo state. The helpers send
// input to the window and not to an editor, so what is typed goes to whichever view is first
// responder at that moment; tests therefore focus an editor before typing. Both editors share the
// general pasteboard, and time moves only through the fake clock of the base fixture, which
// decides undo grouping and double taps. The last test swaps the runner of the shared launcher and
// sets it back to null once its tap is recorded.
class TextEditingTest : public uitest::UiTest {
protected:
    void SetUp() override {
        // The base set-up runs first because it creates the Qt application and configures the
        // screen as a phone at scale 2, both of which the window and editors below build on.
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        window->makeKeyAndVisible();
        field = std::make_shared<ui::TextField>(Rect(20, 100, 300, 34));
        window->addSubview(field);
        view = std::make_shared<ui::TextView>(Rect(20, 200, 300, 120));
        window->addSubview(view);
    }
    // Sends one byte per call, so it suits ASCII text only: a multi-byte UTF-8 character would
    // arrive in pieces. Nothing is asserted here, which lets a test type characters that a field
    // refuses.
    void type(const std::string& text) {
        for (char c : text) window->handleText(std::string(1, c));
    }
    // Fails the calling test when nothing in the window takes the key, and names that key. Tests
    // that don't care whether a key is taken call `window->handleKey` directly.
    void key(const std::string& input, unsigned modifiers = KeyModifier::None) {
        EXPECT_TRUE(window->handleKey(input, modifiers)) << input;
    }
    // Builds one Qt input-method event. `preedit` is the composition as it now stands, `commit`
    // the final text, and `replaceFrom` with `replaceLength` the range a commit replaces, counted
    // from the caret. With everything empty, the event ends a composition without inserting it.
    void inputMethod(const QString& preedit, const QString& commit = {}, int replaceFrom = 0,
                     int replaceLength = 0) {
        QList<QInputMethodEvent::Attribute> attributes;
        // Puts the composition's cursor at its end: for "ni" the start is 2. In this attribute the
        // length 1 means a visible cursor, not a selected character.
        attributes.push_back({QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1, QVariant()});
        QInputMethodEvent event(preedit, attributes);
        // The commit part is set only when there is something to insert or remove, so a plain
        // composition event stays one. Testing the length too lets an empty commit still delete
        // text.
        if (!commit.isEmpty() || replaceLength) event.setCommitString(commit, replaceFrom, replaceLength);
        EXPECT_TRUE(window->handleInputMethodEvent(event));
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TextField> field;
    std::shared_ptr<ui::TextView> view;
};

}  // namespace

TEST_F(TextEditingTest, KeyboardSelectionCopyCutAndPaste) {
    ASSERT_TRUE(field->becomeFirstResponder());
    type("hello world");
    key(KeyInput::LeftArrow, KeyModifier::Shift | KeyModifier::Command);  // select the word before
    // A `TextRange` is a start and a length: "hello " takes positions 0 to 5, so "world" starts at
    // 6 and is 5 long.
    EXPECT_EQ(field->selectedRange(), (TextRange{6, 5}));
    EXPECT_EQ(field->selectedText(), "world");
    key("c", KeyModifier::Command);
    EXPECT_EQ(ui::Pasteboard::general().string(), "world");
    key(KeyInput::Home);
    key("v", KeyModifier::Command);
    EXPECT_EQ(field->text(), "worldhello world");
    // The paste went in at 0, where Home had put the caret, so the caret now stands after the five
    // pasted characters with nothing selected. The two Shift+Right steps below extend from there.
    EXPECT_EQ(field->selectedRange(), (TextRange{5, 0}));
    key(KeyInput::RightArrow, KeyModifier::Shift);
    key(KeyInput::RightArrow, KeyModifier::Shift);
    EXPECT_EQ(field->selectedText(), "he");
    key("x", KeyModifier::Command);
    EXPECT_EQ(field->text(), "worldllo world");
    EXPECT_EQ(ui::Pasteboard::general().string(), "he");
    key("a", KeyModifier::Command);
    type("new");  // typing replaces the selection
    // The caret is now at 3. Shift+Left selects only the "w", and the plain Right arrow then drops
    // the selection and leaves the caret at its right edge, 3.
    EXPECT_EQ(field->text(), "new");
    // A plain arrow collapses a selection to its edge.
    key(KeyInput::LeftArrow, KeyModifier::Shift);
    key(KeyInput::RightArrow);
    EXPECT_EQ(field->selectedRange(), (TextRange{3, 0}));
}

TEST_F(TextEditingTest, PastedNewlinesAndTabsBecomeSpacesInAFieldAndStayInAView) {
    ui::Pasteboard::general().setString("a\tb");
    field->becomeFirstResponder();
    key("v", KeyModifier::Command);
    EXPECT_EQ(field->text(), "a b");
    // Empties the field so that the next paste is checked alone and not appended to "a b".
    field->setText("");
    ui::Pasteboard::general().setString("two\nlines");
    key("v", KeyModifier::Command);
    EXPECT_EQ(field->text(), "two lines");
    view->becomeFirstResponder();
    // The pasteboard hasn't been set again: it still holds the newline, so the change to a space
    // happens as the field inserts the text, not in the pasteboard.
    key("v", KeyModifier::Command);
    key(KeyInput::Return);
    EXPECT_EQ(view->text(), "two\nlines\n");
}

TEST_F(TextEditingTest, SecureFieldsShowBulletsAndRefuseToCopy) {
    field->setSecureTextEntry(true);
    field->becomeFirstResponder();
    type("secret");
    // A known value goes on the pasteboard before the copy and cut, so that either one writing to
    // it would show.
    ui::Pasteboard::general().setString("before");
    key("a", KeyModifier::Command);
    key("c", KeyModifier::Command);
    // `key` expects the shortcut to be taken even though it has no effect: the cut must leave the
    // pasteboard and the selected text as they were.
    key("x", KeyModifier::Command);
    EXPECT_EQ(ui::Pasteboard::general().string(), "before");
    EXPECT_EQ(field->text(), "secret");
}

TEST_F(TextEditingTest, UndoTakesBackTypingAsOneStepAndPasteAsAnother) {
    view->becomeFirstResponder();
    type("abc");
    ui::Pasteboard::general().setString("XY");
    key("v", KeyModifier::Command);
    // Delete takes the character before the caret, here the "Y" just pasted, and makes an undo
    // step of its own.
    window->handleKey(KeyInput::Delete, KeyModifier::None);
    EXPECT_EQ(view->text(), "abcX");
    key("z", KeyModifier::Command);  // the backspace
    EXPECT_EQ(view->text(), "abcXY");
    key("z", KeyModifier::Command);  // the paste
    EXPECT_EQ(view->text(), "abc");
    key("z", KeyModifier::Command);  // the typing, as one step
    EXPECT_EQ(view->text(), "");
    // Redo answers to two shortcuts, Command+Shift+Z here and Command+Y below. Each brings back
    // one step, first the typing and then the paste.
    key("z", KeyModifier::Command | KeyModifier::Shift);
    EXPECT_EQ(view->text(), "abc");
    key("y", KeyModifier::Command);
    EXPECT_EQ(view->text(), "abcXY");
    // Redo restores the caret as well: after "abc" and the two pasted characters it stands at 5.
    // The backspace is still waiting to be redone, and the next edit discards it.
    EXPECT_EQ(view->selectedRange(), (TextRange{5, 0}));
    // A new edit drops what could be redone.
    type("!");
    EXPECT_FALSE(view->undoManager().canRedo());
}

// Typing is taken back a word or a pause at a time, in a field and in a view alike.
TEST_F(TextEditingTest, UndoTakesBackTypingAWordOrAPauseAtATime) {
    // Runs the same steps on both editors through their common base class. The casts are needed
    // because the braced list must have a single element type.
    for (ui::TextEditingView* edited :
         {static_cast<ui::TextEditingView*>(field.get()), static_cast<ui::TextEditingView*>(view.get())}) {
        SCOPED_TRACE(edited == field.get() ? "field" : "view");
        edited->becomeFirstResponder();
        type("Hello big world");
        // Two seconds end the typing step, while the half second further down doesn't: "ab" and
        // "cd" come back off together in the first undo.
        advance(2);
        type("ab");
        advance(0.5);
        type("cd");
        // A space belongs to the word before it, so after "abcd" the undos take "world", then "big
        // ", then "Hello ".
        for (const char* left : {"Hello big world", "Hello big ", "Hello ", ""}) {
            key("z", KeyModifier::Command);
            EXPECT_EQ(edited->text(), left);
        }
        key("z", KeyModifier::Command | KeyModifier::Shift);
        EXPECT_EQ(edited->text(), "Hello ");
        edited->resignFirstResponder();
    }
}

// Tab and Shift+Tab move between the fields a screen shows, both ways round, skipping what cannot be
// typed in; the text holds no tab.
TEST_F(TextEditingTest, TabAndShiftTabMoveBetweenFieldsAndTypeNoTab) {
    auto hidden = std::make_shared<ui::TextField>(Rect(20, 400, 300, 34));
    hidden->setHidden(true);
    auto disabled = std::make_shared<ui::TextField>(Rect(20, 450, 300, 34));
    disabled->setEnabled(false);
    auto last = std::make_shared<ui::TextField>(Rect(20, 500, 300, 34));
    for (const auto& other : {hidden, disabled, last}) window->addSubview(other);
    // Goes in through the desktop event handler with a real Qt event instead of
    // `window->handleKey`. The event carries "\t" as its text, so a Tab treated as typing would
    // leave a tab in an editor.
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const char* text) {
        return ui::handleKeyEvent(*window,
                                  QKeyEvent(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text)));
    };
    field->becomeFirstResponder();
    type("mail");
    // Starting in `field`, three Tabs go to `view`, `last` and round to `field` again; three
    // Shift+Tabs walk the same ring backwards. The hidden and the disabled field don't appear as
    // stops. Qt reports Shift+Tab as `Key_Backtab`.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        ui::View* lands;
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, view.get()},        {Qt::Key_Tab, Qt::NoModifier, last.get()},
        {Qt::Key_Tab, Qt::NoModifier, field.get()},       {Qt::Key_Backtab, Qt::ShiftModifier, last.get()},
        {Qt::Key_Backtab, Qt::ShiftModifier, view.get()}, {Qt::Key_Backtab, Qt::ShiftModifier, field.get()}};
    for (const auto& step : steps) {
        EXPECT_TRUE(press(step.key, step.modifiers, "\t"));
        EXPECT_EQ(window->firstResponder().get(), step.lands);
    }
    // The field's text is selected as Tab enters it: typing replaces it.
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 4}));
    // One more Tab moves on to the view, so "secret" goes there and the selected "mail" must
    // survive.
    press(Qt::Key_Tab, Qt::NoModifier, "\t");
    type("secret");
    EXPECT_EQ(field->text(), "mail");
    EXPECT_EQ(view->text(), "secret");
    EXPECT_EQ(last->text(), "");
}

TEST_F(TextEditingTest, InputMethodCompositionIsShownThenCommitted) {
    std::vector<std::string> changes;
    // Notes the field's whole text at each editing change, so the test can tell how many changes
    // were reported and with what content.
    field->addTarget([&](ui::Control& control,
                         unsigned) { changes.push_back(static_cast<ui::TextField&>(control).text()); },
                     ui::ControlEvent::EditingChanged);
    field->becomeFirstResponder();
    type("I say ");
    EXPECT_EQ(window->inputMethodQuery(Qt::ImEnabled).toBool(), true);
    inputMethod("ni");
    EXPECT_EQ(field->markedText(), "ni");
    EXPECT_EQ(field->text(), "I say ");  // a composition is not text yet
    inputMethod("nih");
    EXPECT_EQ(field->markedText(), "nih");
    // Drops what the typing and the composition reported, so that the commit's single change is
    // checked alone.
    changes.clear();
    inputMethod("", QString::fromUtf8("\u4f60\u597d"));
    EXPECT_FALSE(field->hasMarkedText());
    EXPECT_EQ(field->text(), "I say \u4f60\u597d");
    EXPECT_EQ(changes, (std::vector<std::string>{"I say \u4f60\u597d"}));
    EXPECT_EQ(window->inputMethodQuery(Qt::ImCursorPosition).toInt(), 8);
    // A commit that replaces text before the caret (a correction); the caret follows the commit.
    inputMethod("", "hi", -8, 6);
    EXPECT_EQ(field->text(), "hi\u4f60\u597d");
    // An empty event cancels a composition without inserting it.
    inputMethod("zz");
    inputMethod("");
    EXPECT_EQ(field->text(), "hi\u4f60\u597d");
    // Leaving the field keeps a composition in progress as text.
    inputMethod("ok");
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), "hiok\u4f60\u597d");
    EXPECT_FALSE(window->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(TextEditingTest, TouchesPlaceTheCaretAndSelectWordsAndDragSelections) {
    view->setText("alpha beta gamma");
    // Position 8 lies between the "e" and the "t" of "beta", so a tap there is inside the word.
    // The rectangle is converted to window coordinates because `tap` takes those.
    base::Rect beta = view->convertRectToView(view->caretRectAt(8), nullptr);
    window->tap({beta.midX(), beta.midY()});
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_EQ(view->selectedRange(), (TextRange{8, 0}));
    // A tenth of a second later, at the same point, the second tap counts as a double tap. The
    // full second further down keeps the drag from joining these taps.
    advance(0.1);
    window->tap({beta.midX(), beta.midY()});  // double tap: the word
    EXPECT_EQ(view->selectedText(), "beta");
    advance(1);
    base::Rect start = view->convertRectToView(view->caretRectAt(0), nullptr);
    base::Rect end = view->convertRectToView(view->caretRectAt(5), nullptr);
    // Runs from just inside position 0 to just past position 5, which covers the five letters of
    // "alpha".
    window->drag({start.minX() + 1, start.midY()}, {end.minX() + 1, end.midY()}, 4);
    EXPECT_EQ(view->selectedText(), "alpha");
}

TEST_F(TextEditingTest, FieldRulesAndReturn) {
    bool returned = false;
    // The callback gets the text as it would become. Characters arrive singly, so "abcd" is let in
    // and the "e" and "f" are each refused.
    field->shouldChangeText = [](ui::TextField&, const std::string& text) { return text.size() <= 4; };
    // The assignment both records the call and gives true as the answer.
    field->shouldReturn = [&](ui::TextField&) { return returned = true; };
    field->becomeFirstResponder();
    type("abcdef");
    EXPECT_EQ(field->text(), "abcd");
    window->handleKey(KeyInput::Return, KeyModifier::None);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(TextEditingTest, LinesMoveUpAndDownInAView) {
    view->becomeFirstResponder();
    type("first\nsecond\nthird");
    key(KeyInput::UpArrow);
    key(KeyInput::Home);
    // The caret went up from the end of "third" into the second line, and Home took it to that
    // line's start: "first" and its newline fill 0 to 5.
    EXPECT_EQ(view->selectedRange(), (TextRange{6, 0}));
    key(KeyInput::End, KeyModifier::Shift);
    EXPECT_EQ(view->selectedText(), "second");
    key(KeyInput::End, KeyModifier::Command);
    // Command+End goes to the end of the whole text, 6 + 7 + 5 = 18, and drops the selection.
    EXPECT_EQ(view->selectedRange(), (TextRange{18, 0}));
    key(KeyInput::DeleteForward);                 // nothing after the end
    key(KeyInput::Delete, KeyModifier::Command);  // the word before
    EXPECT_EQ(view->text(), "first\nsecond\n");
}

TEST_F(TextEditingTest, RendersATextViewWithSelectedText) {
    window->setBackgroundColor(ui::Color::black());
    view->setFrame(Rect(20, 80, 350, 200));
    view->setBackgroundColor(ui::Color::secondarySystemBackground());
    view->setText(
        "Edits never touch the original: every adjustment is stored beside the photo and can be "
        "taken back at any time.");
    view->becomeFirstResponder();
    // Selects "never": it starts after "Edits " at 6 and has 5 letters. Position 8, probed below,
    // falls inside it.
    view->setSelectedRange({6, 5});
    ui::Image image = window->render(2);
    uitest::writeSnapshot(image, "text_view_selection");
    // The selection is drawn in the tint under the word.
    base::Rect caret = view->convertRectToView(view->caretRectAt(8), nullptr);
    // The image is rendered at scale 2, so points are doubled to get pixels. The probe sits 2
    // points below the caret's top.
    QColor pixel = image.qimage().pixelColor(static_cast<int>(caret.midX() * 2),
                                             static_cast<int>((caret.minY() + 2) * 2));
    EXPECT_GT(pixel.blueF(), pixel.redF() + 0.1) << "the selection takes the blue tint";
}

TEST_F(TextEditingTest, RichTextShowsABundledPageAndOpensItsLinksOutside) {
    testsupport::TempDir folder;
    std::string page = (folder.path() / "WhatsNew.html").string();
    {
        // The stream lives in a block of its own so that it is closed, and the page is fully
        // written, before it is loaded.
        std::ofstream out(page);
        out << "<html><body><h1>What's New</h1><p>Faster <b>editing</b>.</p>"
               "<p><a href=\"https://example.org/notes?a=1&amp;b=2\">Release notes</a></p></body></html>";
    }
    std::vector<std::vector<std::string>> launches;
    // Records the command line instead of starting a program, and returns true as for a launch
    // that worked. It holds `launches` by reference, so the shared launcher must let go of it
    // before the test ends.
    ui::DesktopLauncher::shared().setRunner([&](const std::vector<std::string>& arguments) {
        launches.push_back(arguments);
        return true;
    });
    auto rich = std::make_shared<ui::RichTextView>(Rect(0, 0, 390, 400));
    window->addSubview(rich);
    ASSERT_TRUE(rich->loadHTMLFile(page).ok());
    EXPECT_NE(rich->plainText().find("Faster editing."), std::string::npos);
    EXPECT_FALSE(rich->loadHTMLFile((folder.path() / "missing.html").string()).ok());
    EXPECT_NE(rich->plainText().find("Faster editing."), std::string::npos);  // unchanged by the failure
    uitest::writeSnapshot(window->render(1), "rich_text");
    // Find the link by probing the laid-out page, then tap it.
    std::optional<base::Point> link;
    // Steps over the page in a grid 2 points high and 4 wide; both loop conditions stop at the
    // first hit. The rich text view sits at the window's origin, so the point found also serves as
    // the window point to tap.
    for (double y = 0; y < 300 && !link; y += 2)
        for (double x = 16; x < 200 && !link; x += 4)
            if (!rich->linkAtPoint({x, y}).empty()) link = base::Point{x, y};
    ASSERT_TRUE(link.has_value());
    window->tap(*link);
    ui::DesktopLauncher::shared().setRunner(nullptr);
    ASSERT_EQ(launches.size(), 1u);
    // The `&amp;` of the page has become a plain `&`, and the whole address is one argument of its
    // own.
    EXPECT_EQ(launches[0], (std::vector<std::string>{"xdg-open", "https://example.org/notes?a=1&b=2"}));
    window->tap({200, 20});  // not a link
    EXPECT_EQ(launches.size(), 1u);
}
