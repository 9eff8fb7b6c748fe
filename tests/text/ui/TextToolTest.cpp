// The text tool: captions built from stored definitions and written back, adding and typing (input
// method commits included), deleting an emptied caption (the one typed, not the one tapped since),
// stacking by long press, selection by taps, and what font picks remember.
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <cmath>

#include "text/ui/TextUiTestSupport.h"

namespace {

// The tests drive the caption tool through its window: captions go in as dictionaries, then taps,
// typed text, keys and input method events follow, and the outcome is read from the caption views,
// the text field, the stored defaults and the delegate's call log. Each test calls open() first,
// because the tool and its window do not exist before that. The helpers drain the run loop before
// they return, so expectations see finished work. Captions are listed from back to front, so index
// 0 is the rearmost one.
base::Value definition(base::Dictionary entries) {
    return base::Value(std::move(entries));
}

// Keeps the delegate calls in order, so a test can check the exact sequence and also that nothing
// was reported too early.
class Recorder : public ZOVTextOverlaysControllerDelegate {
public:
    void textOverlaysControllerDidApply(ZOVTextOverlaysViewController&) override { calls.push_back("apply"); }
    void textOverlaysControllerDidCancel(ZOVTextOverlaysViewController&) override {
        calls.push_back("cancel");
    }
    std::vector<std::string> calls;
};

class TextToolTest : public texttest::TextToolScreenTest {
protected:
    // Hides the base open() and adds the recorder as delegate. The base name must stay qualified,
    // since this overload takes a single argument. A second call replaces the tool but keeps the
    // same log.
    void open(base::Array definitions = {}) { TextToolScreenTest::open(std::move(definitions), recorder); }
    base::Point onScreen(const ZOVTextOverlayView& view) const {
        return view.convertPointToView(view.bounds().center(), nullptr);
    }
    void tap(const ZOVTextOverlayView& view) { tapView(view); }
    void press(const ui::Button& button) { tapView(button); }
    // Goes to the window and not to the text field, so the routing to the focused field is
    // exercised too.
    void type(const std::string& text) {
        window->handleText(text);
        base::RunLoop::drain();
    }
    // Composes first and commits second, as two events: the preedit text is provisional and must
    // be gone once the commit string arrives.
    void commitFromInputMethod(const std::string& preedit, const std::string& committed) {
        QInputMethodEvent composing(QString::fromStdString(preedit), {});
        window->handleInputMethodEvent(composing);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromStdString(committed));
        window->handleInputMethodEvent(commit);
        base::RunLoop::drain();
    }
    // Gives content, number and stacking order in one list, so a single comparison covers all
    // three.
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& view : tool->textOverlayViews()) result.push_back(view->text());
        return result;
    }

    // GoogleTest builds a new fixture for each test, so every log starts empty.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(TextToolTest, DefinitionsAreReadWithTheirFallbacksAndWrittenBackBackToFront) {
    // Must be stored before open(), because captions without a FontName take their font from this
    // key while the definitions are read.
    base::UserDefaults::standard().setValue(ZOVTextOverlaysViewController::kFontNameDefaultsKey,
                                            base::Value("Lato-Bold"));
    open(base::Array{
        definition({{"Text", base::Value("Only text")}}),
        definition({{"TextColor", base::Value("[1 0 0 1]")}}),  // no "Text": skipped
        definition({{"Text", base::Value("Three components")}, {"TextColor", base::Value("[1 0 0]")}}),
        definition({{"Text", base::Value("Red")},
                    {"TextColor", base::Value("[1 0 0 1]")},
                    {"HorizontalPositioning", base::Value(1.9)},
                    {"VerticalPositioning", base::Value(-0.5)},
                    {"Position", base::Value("[0.1 0.2]")},
                    {"Angle", base::Value(0.5)},
                    {"Scale", base::Value(0.08)},
                    {"FontName", base::Value("DejaVuSans-Bold")}}),
    });
    // The skipped definition leaves no gap: "Red" is the fourth entry given but the caption at
    // index 2.
    ASSERT_EQ(texts(), (std::vector<std::string>{"Only text", "Three components", "Red"}));
    const auto views = tool->textOverlayViews();
    EXPECT_EQ(views[0]->textColor(), ui::Color::white());
    EXPECT_EQ(views[0]->fontName(), "Lato-Bold");
    EXPECT_EQ(views[0]->fontScale(), 0.05);
    EXPECT_EQ(views[0]->center(), tool->imageRect().center());
    // Three components do not make a colour here, so the caption falls back to white instead of
    // turning red.
    EXPECT_EQ(views[1]->textColor(), ui::Color::white());
    EXPECT_EQ(views[2]->textColor(), ui::Color(1, 0, 0, 1));
    // Fractions are cut towards zero: 1.9 gives 1 where rounding would give 2, and -0.5 gives 0
    // where rounding down would give -1.
    EXPECT_EQ(views[2]->horizontalPositioning(), 1);
    EXPECT_EQ(views[2]->verticalPositioning(), 0);

    // Fallbacks are written out as real values, so the definition that held only a text comes back
    // with colour, scale, font and position.
    const base::Array written = tool->textOverlayDefinitions();
    ASSERT_EQ(written.size(), 3u);
    const base::Dictionary& first = *written[0].dictionaryValue();
    EXPECT_EQ(first.at("Text").toString(), "Only text");
    EXPECT_EQ(first.at("TextColor").toString(), "[1 1 1 1]");
    EXPECT_EQ(first.at("Scale").toDouble(), 0.05);
    EXPECT_EQ(first.at("FontName").toString(), "Lato-Bold");
    // Positions are measured from the centre of the image, so the caption placed there by default
    // is written as zero offsets.
    EXPECT_EQ(first.at("Position").toString(), "[0 0]");
    const base::Dictionary& red = *written[2].dictionaryValue();
    EXPECT_EQ(red.at("TextColor").toString(), "[1 0 0 1]");
    EXPECT_EQ(red.at("Position").toString(), "[0.1 0.2]");
    EXPECT_EQ(red.at("Angle").toDouble(), 0.5);
    EXPECT_EQ(red.at("Scale").toDouble(), 0.08);
    EXPECT_EQ(red.at("FontName").toString(), "DejaVuSans-Bold");
    EXPECT_EQ(red.at("HorizontalPositioning").toInt(), 1);
    EXPECT_EQ(red.at("VerticalPositioning").toInt(), 0);
}

TEST_F(TextToolTest, AddTypeAndCommitFromTheInputMethod) {
    open();
    press(*tool->addButton());
    ASSERT_EQ(tool->textOverlayViews().size(), 1u);
    auto caption = tool->textOverlayViews().front();
    EXPECT_TRUE(caption->isSelected());
    EXPECT_FALSE(tool->textBarView()->isHidden());
    EXPECT_TRUE(tool->textView()->isFirstResponder());
    EXPECT_EQ(tool->textView()->text(), "");
    EXPECT_FALSE(tool->fontButton()->isHidden());
    // SetUp removed the remembered font, so a new caption gets the built-in default.
    EXPECT_EQ(caption->fontName(), ZOVTextOverlaysViewController::kDefaultFontName);

    type("Hello ");
    commitFromInputMethod("nihao", "你好");
    // The commit is added after the typed words, and nothing of "nihao" remains.
    EXPECT_EQ(caption->text(), "Hello 你好");
    press(*tool->textDoneButton());
    EXPECT_TRUE(tool->textBarView()->isHidden());
    EXPECT_EQ(texts(), (std::vector<std::string>{"Hello 你好"}));
}

TEST_F(TextToolTest, DoneWithoutWordsDeletesTheNewCaption) {
    open();
    press(*tool->addButton());
    ASSERT_EQ(tool->textOverlayViews().size(), 1u);
    press(*tool->textDoneButton());
    EXPECT_TRUE(tool->textOverlayViews().empty());
    // The deleted caption was the selected one, so the font button goes away with the selection.
    EXPECT_TRUE(tool->fontButton()->isHidden());
}

TEST_F(TextToolTest, TappingAnotherCaptionWhileTypingDeletesTheEmptiedOneNotTheTappedOne) {
    open(base::Array{
        definition({{"Text", base::Value("Keep me")}, {"Position", base::Value("[-0.3 -0.3]")}})});
    auto kept = tool->textOverlayViews().front();
    press(*tool->addButton());
    ASSERT_EQ(tool->textOverlayViews().size(), 2u);
    tap(*kept);  // selects the other caption and ends the typing of the new, empty one
    EXPECT_EQ(texts(), (std::vector<std::string>{"Keep me"}));
    EXPECT_TRUE(kept->isSelected());
    EXPECT_FALSE(tool->fontButton()->isHidden());

    // Typing into a selected caption edits that caption, even after another one was tapped.
    tap(*kept);
    // The earlier tap only selected the caption; this one falls on a caption already selected, and
    // that starts the typing. The "!" then lands after the existing words.
    ASSERT_TRUE(tool->textView()->isFirstResponder());
    type("!");
    EXPECT_EQ(kept->text(), "Keep me!");
}

TEST_F(TextToolTest, LongPressOnTheFrontCaptionSendsItBehindTheCaptionsItOverlaps) {
    // Overlapping, each centre a little to the right of the one behind it.
    open(base::Array{definition({{"Text", base::Value("Back")}, {"Position", base::Value("[-0.1 0]")}}),
                     definition({{"Text", base::Value("Middle")}}),
                     definition({{"Text", base::Value("Front")}, {"Position", base::Value("[0.1 0]")}})});
    // A copy taken before the press: views[1] stays "Middle" and views[2] stays "Front" below,
    // whatever the tool's own order becomes.
    auto views = tool->textOverlayViews();
    const int finger = window->touchDown(onScreen(*views[2]));
    // The finger stays down without moving while the test clock runs, which makes this a long
    // press and not a tap.
    advance(1.0);
    base::RunLoop::drain();
    window->touchUp(finger);
    settle();
    // "Front" moves from index 2 to index 1, "Back" stays rearmost, and the selection goes to
    // "Middle", now in front.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Back", "Front", "Middle"}));
    EXPECT_TRUE(views[1]->isSelected());
    EXPECT_FALSE(views[2]->isSelected());
}

TEST_F(TextToolTest, TappingEmptySpaceDeselectsAndFontPicksNeedASelection) {
    open(base::Array{definition({{"Text", base::Value("Caption")}, {"Position", base::Value("[0.3 0.3]")}})});
    auto caption = tool->textOverlayViews().front();
    tap(*caption);
    ASSERT_TRUE(caption->isSelected());
    // One pick does two things: it changes the selected caption and stores the font under the
    // defaults key.
    tool->pickedFont("DejaVuSerif-Bold");
    EXPECT_EQ(caption->fontName(), "DejaVuSerif-Bold");
    EXPECT_EQ(
        base::UserDefaults::standard().stringForKey(ZOVTextOverlaysViewController::kFontNameDefaultsKey),
        "DejaVuSerif-Bold");

    // A point near the corner of the image view, well away from the caption, which sits to the
    // right of the centre.
    window->tap(tool->imageView()->convertPointToView({4, 4}, nullptr));
    settle();
    EXPECT_FALSE(caption->isSelected());
    EXPECT_TRUE(tool->fontButton()->isHidden());
    EXPECT_TRUE(tool->colorButton()->isHidden());
    // With nothing selected the pick is dropped whole: neither the caption nor the remembered font
    // may change.
    tool->pickedFont("DejaVuSans-Book");
    EXPECT_EQ(caption->fontName(), "DejaVuSerif-Bold");
    EXPECT_EQ(
        base::UserDefaults::standard().stringForKey(ZOVTextOverlaysViewController::kFontNameDefaultsKey),
        "DejaVuSerif-Bold");
}

// Escape closes the innermost thing open in the tool: the typing first (the caption stays), then an
// open picker, then the tool itself (Cancel). Ctrl+Z while typing takes back a word at a time.
TEST_F(TextToolTest, EscapeEndsTheTypingThenAPickerThenCancelsAndUndoTakesBackWords) {
    open();
    press(*tool->addButton());
    ASSERT_TRUE(tool->textView()->isFirstResponder());
    // Each word arrives as its own piece of text. Undo removes "year" alone and leaves the space
    // after "new".
    for (const char* word : {"Happy ", "new ", "year"}) type(word);
    EXPECT_TRUE(window->handleKey("z", ui::KeyModifier::Command));
    base::RunLoop::drain();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Happy new "}));
    type("year");

    // Also requires the window to report the key as handled, then lets closing animations finish
    // before anything is checked.
    auto escape = [&] {
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        settle();
    };
    escape();
    EXPECT_FALSE(tool->textView()->isFirstResponder());
    EXPECT_TRUE(tool->textBarView()->isHidden());
    EXPECT_EQ(texts(), (std::vector<std::string>{"Happy new year"}));
    EXPECT_TRUE(recorder->calls.empty());

    // The caption is still selected after the typing ends, so both picker buttons can be pressed.
    for (const char* picker : {"font", "colour"}) {
        SCOPED_TRACE(picker);
        const bool font = std::string(picker) == "font";
        press(font ? *tool->fontButton() : *tool->colorButton());
        // Asks the tool again on each call, since its picker pointer becomes null once the picker
        // is closed.
        auto shown = [&] {
            return font ? tool->fontPickerView() != nullptr : tool->textColorPickerView() != nullptr;
        };
        ASSERT_TRUE(shown());
        escape();
        EXPECT_FALSE(shown());
        EXPECT_TRUE(recorder->calls.empty());
    }

    // The fourth Escape finds nothing left to close, so it cancels the tool, exactly once.
    escape();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"cancel"}));
}

// The tool's text field is the only one: Tab and Shift+Tab keep the typing in it and select its words,
// so the next key typed replaces them; no tab is typed.
TEST_F(TextToolTest, TabInTheOnlyFieldKeepsItAndSelectsItsText) {
    for (const unsigned modifiers : {0u, static_cast<unsigned>(ui::KeyModifier::Shift)}) {
        SCOPED_TRACE(modifiers ? "Shift+Tab" : "Tab");
        // Opens a fresh tool on each pass, so the second starts without the caption of the first.
        open();
        press(*tool->addButton());
        ASSERT_TRUE(tool->textView()->isFirstResponder());
        type("Hello");
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Tab, modifiers));
        base::RunLoop::drain();
        EXPECT_TRUE(tool->textView()->isFirstResponder());
        // The range covers all five letters of "Hello"; without it the next text would give
        // "HelloBye".
        EXPECT_EQ(tool->textView()->selectedRange(), (ui::TextRange{0, 5}));
        type("Bye");
        EXPECT_EQ(texts(), (std::vector<std::string>{"Bye"}));
    }
}

// Both actions run on the same tool, and the caption is still there afterwards: closing the tool
// is left to the delegate.
TEST_F(TextToolTest, ApplyAndCancelOnlyTellTheDelegate) {
    open(base::Array{definition({{"Text", base::Value("Caption")}})});
    tool->applyAction();
    tool->cancelAction();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"apply", "cancel"}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Caption"}));
}

}  // namespace
