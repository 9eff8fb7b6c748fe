// Controls: control events while tracking, slider values, switch toggling, segmented selection,
// label fitting, the progress HUD's grace and minimum show times, and what a double click's second
// press is taken by.
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "support/DoubleClicks.h"
#include "support/ShownControls.h"

using base::Rect;

namespace {

class ControlsTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
        window->makeKeyAndVisible();
    }
    // A click made through the Qt window at `at`: pressed at the toolkit's time `pressedAt`, released
    // `held` later (milliseconds).
    static void clickThroughQt(QWidget& widget, base::Point at, std::uint64_t pressedAt, std::uint64_t held) {
        const QPointF point(at.x, at.y);
        QMouseEvent press(QEvent::MouseButtonPress, point, point, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press.setTimestamp(pressedAt);
        QApplication::sendEvent(&widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, point, point, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        release.setTimestamp(pressedAt + held);
        QApplication::sendEvent(&widget, &release);
    }
    std::shared_ptr<ui::Window> window;
};

// A key pressed through the Qt window, made at the toolkit's time `madeAt`.
void keyMadeAt(QWidget& widget, std::uint64_t madeAt, int code, Qt::KeyboardModifiers modifiers, const char* text) {
    QKeyEvent event(QEvent::KeyPress, code, modifiers, QString::fromUtf8(text));
    event.setTimestamp(madeAt);
    QApplication::sendEvent(&widget, &event);
}

// A Qt window showing `root`, on the display (its first frame painted).
std::shared_ptr<ui::Window> windowOnDisplay(const std::shared_ptr<ui::ViewController>& root) {
    auto shown = std::make_shared<ui::Window>();
    shown->setRootViewController(root);
    shown->showOnScreen();
    QApplication::processEvents();
    return shown;
}

}  // namespace

TEST_F(ControlsTest, ButtonSendsEventsForTheTouchPath) {
    auto button = ui::Button::create();
    button->setFrame(Rect(100, 100, 100, 44));
    button->setTitle("Share");
    window->addSubview(button);
    std::vector<unsigned> events;
    button->addTarget([&](ui::Control&, unsigned event) { events.push_back(event); },
                      ui::ControlEvent::AllEvents);

    window->tap({150, 120});
    EXPECT_EQ(events, (std::vector<unsigned>{ui::ControlEvent::TouchDown, ui::ControlEvent::TouchUpInside,
                                             ui::ControlEvent::PrimaryActionTriggered}));
    events.clear();
    advance(1);  // not a repeated tap
    int finger = window->touchDown({150, 120});
    EXPECT_TRUE(button->isHighlighted());
    window->touchMove(finger, {150, 400});  // far outside
    EXPECT_FALSE(button->isHighlighted());
    window->touchUp(finger);
    EXPECT_EQ(events,
              (std::vector<unsigned>{ui::ControlEvent::TouchDown, ui::ControlEvent::TouchDragOutside,
                                     ui::ControlEvent::TouchDragExit, ui::ControlEvent::TouchUpOutside}));
    events.clear();
    advance(1);
    window->tap({150, 120});
    advance(0.1);
    window->tap({150, 120});
    EXPECT_EQ(events[3], ui::ControlEvent::TouchDown | 0);
    EXPECT_EQ(events[4], ui::ControlEvent::TouchDownRepeat);  // the second tap of a double tap
    events.clear();
    button->setEnabled(false);
    window->tap({150, 120});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(button->titleForState(ui::ControlState::Highlighted), "Share");  // falls back to normal
}

// The information buttons show their image, an "i" in a ring, without a title: white for the light
// one, dark grey for the dark one, on black.
TEST_F(ControlsTest, InformationButtonsDrawTheirRingedI) {
    window->setBackgroundColor(ui::Color::black());
    struct Case {
        ui::ButtonType type;
        int level;  // of the drawn strokes
    };
    for (const Case& c : {Case{ui::ButtonType::InfoLight, 255}, Case{ui::ButtonType::InfoDark, 84}}) {
        SCOPED_TRACE(int(c.type));
        auto button = ui::Button::create(c.type);
        button->setFrame(Rect(100, 100, 32, 32));
        window->addSubview(button);
        EXPECT_TRUE(button->titleForState(ui::ControlState::Normal).empty());
        const QImage pixels = window->render(2).qimage().convertToFormat(QImage::Format_RGB32);
        button->removeFromSuperview();
        // The brightest pixel within a point of (x, y), in points.
        auto level = [&](double x, double y) {
            int brightest = 0;
            for (int py = int(2 * (y - 1)); py <= int(2 * (y + 1)); ++py)
                for (int px = int(2 * (x - 1)); px <= int(2 * (x + 1)); ++px)
                    brightest = std::max(brightest, qGreen(pixels.pixel(px, py)));
            return brightest;
        };
        // The image's centre is the button's: the stem below it, the ring 9.25 points out, the gap
        // between them and the corners dark.
        EXPECT_NEAR(level(116, 120), c.level, 12);
        EXPECT_NEAR(level(116 - 9.25, 116), c.level, 12);
        EXPECT_NEAR(level(116 + 9.25, 116), c.level, 12);
        EXPECT_NEAR(level(116, 116 + 9.25), c.level, 12);
        EXPECT_LT(level(116 - 5, 118), 20);
        EXPECT_LT(level(102, 102), 20);
    }
}

TEST_F(ControlsTest, SliderTracksTheThumbAndClampsValues) {
    auto slider = std::make_shared<ui::Slider>(Rect(20, 100, 228, 31));
    window->addSubview(slider);
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    slider->setValue(150);
    EXPECT_DOUBLE_EQ(slider->value(), 100);
    slider->setValue(0);
    std::vector<double> values;
    slider->addTarget([&] { values.push_back(slider->value()); }, ui::ControlEvent::ValueChanged);
    // The thumb (28 wide) travels over 200 points: grab it at x = 34 and drag 100 points.
    window->drag({34, 115}, {134, 115}, 4);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_NEAR(values.back(), 50, 1e-9);
    slider->setContinuous(false);
    values.clear();
    window->drag({134, 115}, {400, 115}, 4);
    EXPECT_EQ(values, std::vector<double>{100});
}

TEST_F(ControlsTest, SwitchAndSegmentedControlChangeOnTaps) {
    auto toggle = std::make_shared<ui::Switch>(Rect(20, 20, 0, 0));
    auto segments =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Photos", "Albums", "Places"});
    segments->setFrame(Rect(20, 200, 300, 32));
    segments->setSelectedSegmentIndex(0);
    window->addSubview(toggle);
    window->addSubview(segments);
    int switchChanges = 0, segmentChanges = 0;
    toggle->addTarget([&] { ++switchChanges; }, ui::ControlEvent::ValueChanged);
    segments->addTarget([&] { ++segmentChanges; }, ui::ControlEvent::ValueChanged);
    window->tap({40, 35});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(switchChanges, 1);
    window->tap({270, 216});
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);
    window->tap({270, 216});  // the selected segment again: no change
    EXPECT_EQ(segmentChanges, 1);
    segments->setEnabledForSegment(false, 1);
    window->tap({170, 216});
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);
    segments->removeSegment(2);
    EXPECT_EQ(segments->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
}

TEST_F(ControlsTest, LabelShrinksToFitDownToItsMinimumScale) {
    ui::Label label(Rect(0, 0, 120, 30));
    label.setText("A rather long caption for a label");
    label.setFont(ui::Font::systemFont(20));
    EXPECT_DOUBLE_EQ(label.fontForDrawing(120).pointSize(), 20);  // no shrinking unless asked
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumScaleFactor(0.5);
    EXPECT_DOUBLE_EQ(label.fontForDrawing(120).pointSize(), 10);  // would need less: stops at the minimum
    label.setText("Short");
    EXPECT_DOUBLE_EQ(label.fontForDrawing(120).pointSize(), 20);
    label.setNumberOfLines(0);
    label.setText("one two three four five six seven eight nine ten");
    base::Size wrapped = label.sizeThatFits({120, 0});
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, label.font().lineHeight() * 2);
}

// Work that holds the main thread: the HUD is up before it runs, and a click that arrives while it
// runs (delivered after it) lands on the HUD, never on the button that lies under it afterwards.
TEST_F(ControlsTest, BusyWorkShowsProgressFirstAndItsQueuedClicksTriggerNothingUnderIt) {
    auto host = std::make_shared<ui::View>(Rect(0, 0, 390, 844));
    window->addSubview(host);
    auto save = ui::Button::create();
    save->setFrame(Rect(300, 20, 80, 44));
    host->addSubview(save);
    int saves = 0;
    save->addTarget([&] { ++saves; }, ui::ControlEvent::TouchUpInside);
    bool workRan = false, hudWasUp = false;
    ui::runShowingProgress(host, [&] {
        workRan = true;
        auto hud = ui::ProgressHUD::HUDForView(host);
        hudWasUp = hud && hud->isShowing();
    });
    EXPECT_FALSE(workRan);
    ASSERT_TRUE(ui::ProgressHUD::HUDForView(host));
    EXPECT_DOUBLE_EQ(ui::ProgressHUD::HUDForView(host)->presentationAlpha(), 1) << "painted before the work";
    advance(0.1);
    EXPECT_TRUE(workRan);
    EXPECT_TRUE(hudWasUp);
    // The clicks queued during the work arrive now, before the HUD fades out.
    window->tap({340, 42});
    EXPECT_EQ(saves, 0);
    advance(1);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(host));
    window->tap({340, 42});
    EXPECT_EQ(saves, 1);
}

// A key made while work under progress holds the main thread is read after it: like the click the
// HUD takes, it goes nowhere, whether the work ran on the main thread or was a worker's main part.
TEST_F(ControlsTest, BusyWorkUnderProgressLetsTheKeysMadeMeanwhileGoNowhere) {
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<ui::View>&, std::function<void()>)> run;
    };
    const Case cases[] = {
        {"on the main thread",
         [](const std::shared_ptr<ui::View>& view, std::function<void()> work) {
             ui::runShowingProgress(view, std::move(work));
         }},
        {"a worker's main part",
         [](const std::shared_ptr<ui::View>& view, std::function<void()> work) {
             ui::runShowingProgressOnWorker(view, [work = std::move(work)] { return work; });
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto root = std::make_shared<ui::ViewController>();
        int escapes = 0;
        root->addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, "Cancel", [&] { ++escapes; }});
        window->setRootViewController(root);
        advance(0.1);
        bool workRan = false;
        test.run(root->view(), [&] {
            workRan = true;
            // Read once the work lets the main thread go.
            base::Queue::main().async(
                [&] { window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None); });
        });
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] {
                advance(0.01);
                return workRan;
            },
            30));
        advance(0.05);
        EXPECT_EQ(escapes, 0) << "the key made during the work reached the screen";
        advance(1);
        EXPECT_FALSE(ui::ProgressHUD::HUDForView(root->view()));
        window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
        EXPECT_EQ(escapes, 1) << "a key made once the progress went";
    }
}

// A key belongs to what the display showed when the user made it: one made while a progress HUD showed
// over the layer, or while another screen showed in the place of the one that would take it now, goes
// nowhere, on every road a key takes, even when the main thread was held until the HUD had gone (the
// screen had come) and a frame of that had reached the display; the same key made after that is taken
// once. Ctrl+Q still quits. The input method's text carries no time of its own: it goes nowhere while
// the HUD shows and is taken once it has gone.
TEST_F(ControlsTest, AKeyMadeWhileTheDisplayShowedAProgressHUDOrAnotherScreenGoesNowhereWhenReadLate) {
    struct Screen {
        int escapes = 0, returns = 0, undos = 0, ups = 0, quits = 0;
        std::shared_ptr<ui::TextField> first, second;
    };
    enum class Timing { Stamped, Unstamped };
    const struct Case {
        const char* name;
        void (*send)(QWidget&, std::uint64_t madeAt);
        int (*taken)(const Screen&);
        bool inField;      // made while the first field is being typed in
        bool alwaysTaken;  // the application's own
        Timing timing = Timing::Stamped;
    } cases[] = {
        {"Escape", [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, Qt::Key_Escape, {}, "\x1b"); },
         [](const Screen& s) { return s.escapes; }, false, false},
        {"Return", [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, Qt::Key_Return, {}, "\r"); },
         [](const Screen& s) { return s.returns; }, false, false},
        {"Ctrl+Z", [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, Qt::Key_Z, Qt::ControlModifier, "\x1a"); },
         [](const Screen& s) { return s.undos; }, false, false},
        {"an arrow", [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, Qt::Key_Up, {}, ""); },
         [](const Screen& s) { return s.ups; }, false, false},
        {"Tab", [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, Qt::Key_Tab, {}, "\t"); },
         [](const Screen& s) { return s.second->isFirstResponder() ? 1 : 0; }, true, false},
        {"a letter typed", [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, Qt::Key_A, {}, "a"); },
         [](const Screen& s) { return static_cast<int>(s.first->text().size()); }, true, false},
        {"a letter with no key of its own typed",
         [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, 0, {}, "\xc3\xa9"); },
         [](const Screen& s) { return s.first->text().empty() ? 0 : 1; }, true, false},
        {"Ctrl+Q", [](QWidget& w, std::uint64_t at) { keyMadeAt(w, at, Qt::Key_Q, Qt::ControlModifier, "\x11"); },
         [](const Screen& s) { return s.quits; }, false, true},
        {"the input method's text",
         [](QWidget& w, std::uint64_t) {
             QInputMethodEvent event;
             event.setCommitString("a");
             QApplication::sendEvent(&w, &event);
         },
         [](const Screen& s) { return static_cast<int>(s.first->text().size()); }, true, false, Timing::Unstamped},
    };
    const testsupport::ToolkitClock stampNow;
    enum class ShownThen { ProgressHUD, ScreenBefore };
    for (const ShownThen shownThen : {ShownThen::ProgressHUD, ShownThen::ScreenBefore})
    for (const Case& test : cases) {
        // Unstamped text is judged as made when it is read: the screen is shown by then.
        if (shownThen == ShownThen::ScreenBefore && test.timing == Timing::Unstamped) continue;
        SCOPED_TRACE(std::string(shownThen == ShownThen::ProgressHUD ? "under a progress HUD, "
                                                                     : "on the screen shown before, ") +
                     test.name);
        Screen screen;
        ui::setApplicationKeyCommands({{"q", ui::KeyModifier::Command, "Quit", [&] { ++screen.quits; }}});
        auto root = std::make_shared<ui::ViewController>();
        root->addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, "Cancel", [&] { ++screen.escapes; }});
        root->addKeyCommand({ui::KeyInput::Return, ui::KeyModifier::None, "Done", [&] { ++screen.returns; }});
        root->addKeyCommand({"z", ui::KeyModifier::Command, "Undo", [&] { ++screen.undos; }});
        root->addKeyCommand({ui::KeyInput::UpArrow, ui::KeyModifier::None, "Up", [&] { ++screen.ups; }});
        screen.first = std::make_shared<ui::TextField>(Rect(20, 100, 300, 34));
        screen.second = std::make_shared<ui::TextField>(Rect(20, 150, 300, 34));
        root->view()->addSubview(screen.first);
        root->view()->addSubview(screen.second);
        auto shown = std::make_shared<ui::Window>();
        shown->setToolkitClock(stampNow);
        shown->setRootViewController(shownThen == ShownThen::ProgressHUD ? root
                                                                         : std::make_shared<ui::ViewController>());
        shown->showOnScreen();
        QApplication::processEvents();
        QWidget* widget = shown->hostWidget();
        ASSERT_NE(widget, nullptr);
        std::uint64_t madeAt = 0;
        if (shownThen == ShownThen::ProgressHUD) {
            if (test.inField) screen.first->becomeFirstResponder();
            auto progress = ui::ProgressWork::begin(root->view());  // the HUD reaches the display
            ASSERT_TRUE(ui::ProgressHUD::HUDForView(root->view()));
            advance(0.3);
            madeAt = stampNow();
            if (test.timing == Timing::Unstamped) test.send(*widget, madeAt);  // read while the HUD shows
            // The main thread was held past the end: the HUD went, and a frame without it reached the display.
            progress->end();
            advance(1);
            QApplication::processEvents();
            ui::displayNow(*shown);
            ASSERT_FALSE(ui::ProgressHUD::HUDForView(root->view()));
        } else {
            ui::displayNow(*shown);  // the screen before on the display
            advance(0.3);
            madeAt = stampNow();
            // The main thread was held while the screen was put in its place: a frame of it reached the
            // display before the key was read.
            shown->setRootViewController(root);
            if (test.inField) screen.first->becomeFirstResponder();
            advance(1);
            QApplication::processEvents();
            ui::displayNow(*shown);
        }
        advance(0.5);
        if (test.timing == Timing::Stamped) test.send(*widget, madeAt);
        EXPECT_EQ(test.taken(screen), test.alwaysTaken ? 1 : 0) << "the key made before";
        advance(1);
        test.send(*widget, stampNow());
        EXPECT_EQ(test.taken(screen), test.alwaysTaken ? 2 : 1) << "the key made once a frame of what takes it reached the display";
        advance(10);
    }
    ui::setApplicationKeyCommands({});
}

TEST_F(ControlsTest, ProgressHUDHonoursGraceAndMinimumShowTimes) {
    auto host = std::make_shared<ui::View>(Rect(0, 0, 390, 844));
    window->addSubview(host);
    // Work that ends within the grace time shows nothing.
    auto quick = std::make_shared<ui::ProgressHUD>(host->bounds());
    host->addSubview(quick);
    quick->setGraceTime(0.5);
    quick->setRemoveFromSuperViewOnHide(true);
    int completions = 0;
    quick->completionBlock = [&] { ++completions; };
    quick->show(true);
    advance(0.2);
    quick->hide(true);
    advance(1);
    EXPECT_FALSE(quick->isShowing());
    EXPECT_DOUBLE_EQ(quick->presentationAlpha(), 0);
    EXPECT_EQ(quick->superview(), nullptr);
    EXPECT_EQ(completions, 1);

    auto hud = ui::ProgressHUD::showHUDAddedTo(host, true);
    hud->setMinShowTime(1.0);
    hud->setMode(ui::ProgressHUDMode::AnnularDeterminate);
    hud->setLabelText("Saving");
    EXPECT_EQ(ui::ProgressHUD::HUDForView(host), hud);
    advance(0.3);
    EXPECT_DOUBLE_EQ(hud->presentationAlpha(), 1);
    // The HUD takes touches from the views below unless it lets them through.
    EXPECT_EQ(window->hitTest({10, 10}, nullptr), hud);
    hud->setPassesTouchesThrough(true);
    EXPECT_EQ(window->hitTest({10, 10}, nullptr), host);
    EXPECT_TRUE(ui::ProgressHUD::hideHUDForView(host, true));
    advance(0.5);
    EXPECT_TRUE(hud->isShowing());  // held for the minimum time
    advance(0.6);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_FALSE(ui::ProgressHUD::hideHUDForView(host, true));
}

// A press belongs to what the user saw when it began: the second click of a double click is not taken by
// a control that appeared, moved or changed its action under the pointer since the first, whichever road
// made it arrive; a control that stayed as it was takes both, and so do two neighbours pressed quickly.
TEST_F(ControlsTest, TheSecondClickOfADoubleClickIsTakenOnlyByWhatTheFirstFound) {
    struct Presses {
        int first = 0, second = 0, repeats = 0;
    };
    const auto button = [&](const char* title, base::Rect frame, int& presses) {
        auto made = ui::Button::create();
        made->setTitle(title);
        made->setFrame(frame);
        made->addTarget([&presses] { ++presses; }, ui::ControlEvent::TouchUpInside);
        window->addSubview(made);
        return made;
    };
    const base::Rect place(100, 100, 100, 44);
    const auto clear = [&] {
        const auto views = window->subviews();
        for (const auto& view : views) view->removeFromSuperview();
    };
    const auto step = [&](double seconds) {
        advance(seconds);
        base::RunLoop::drain();
    };
    const struct Case {
        const char* name;
        // Builds the controls, returns where the user double clicks and the presses each one counts.
        std::function<base::Point(Presses&)> build;
        double interval;
        Presses expected;
    } cases[] = {
        {"a button that gives way to another at its place",
         [&](Presses& p) {
             auto save = button("Save", place, p.second);
             save->setHidden(true);
             auto apply = button("Apply", place, p.first);
             apply->addTarget([apply, save] { apply->setHidden(true), save->setHidden(false); },
                              ui::ControlEvent::TouchUpInside);
             return place.center();
         },
         testsupport::kDoubleClickInterval,
         {1, 0, 0}},
        {"a button that gives way to another, clicked at a slow pace",
         [&](Presses& p) {
             auto save = button("Save", place, p.second);
             save->setHidden(true);
             auto apply = button("Apply", place, p.first);
             apply->addTarget([apply, save] { apply->setHidden(true), save->setHidden(false); },
                              ui::ControlEvent::TouchUpInside);
             return place.center();
         },
         0.4,
         {1, 1, 0}},
        {"a button whose action changes on its press",
         [&](Presses& p) {
             auto toggle = button("Edit", place, p.first);
             std::weak_ptr<ui::Button> weak = toggle;
             toggle->addTarget(
                 [weak, &p] {
                     auto self = weak.lock();
                     self->removeAllTargets();
                     self->addTarget([&p] { ++p.second; }, ui::ControlEvent::TouchUpInside);
                 },
                 ui::ControlEvent::TouchUpInside);
             return place.center();
         },
         testsupport::kDoubleClickInterval,
         {1, 0, 0}},
        {"a button another moves under the pointer",
         [&](Presses& p) {
             auto below = button("Share", place.offsetBy(0, 60), p.second);
             auto moving = button("Hide", place, p.first);
             moving->addTarget(
                 [moving, below, place] { moving->removeFromSuperview(), below->setFrame(place); },
                 ui::ControlEvent::TouchUpInside);
             return place.center();
         },
         testsupport::kDoubleClickInterval,
         {1, 0, 0}},
        {"a button that stays as it was",
         [&](Presses& p) {
             auto same = button("More", place, p.first);
             same->addTarget([&p] { ++p.repeats; }, ui::ControlEvent::TouchDownRepeat);
             return place.center();
         },
         testsupport::kDoubleClickInterval,
         {2, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        step(1);  // nothing of the case before counts as a first click
        Presses presses;
        const base::Point at = c.build(presses);
        testsupport::doubleClickAt(*window, at, step, c.interval);
        EXPECT_EQ(presses.first, c.expected.first);
        EXPECT_EQ(presses.second, c.expected.second);
        EXPECT_EQ(presses.repeats, c.expected.repeats);
    }

    // Undo, then Redo beside it, at a quick pace: each is pressed.
    clear();
    step(1);
    int undos = 0, redos = 0;
    auto undo = button("Undo", Rect(100, 300, 40, 44), undos);
    auto redo = button("Redo", Rect(144, 300, 40, 44), redos);
    window->tap(testsupport::middleOf(undo));
    step(testsupport::kDoubleClickInterval);
    window->tap(testsupport::middleOf(redo));
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 1);
}

// Presses within the double-click time of a click on Back, at its place, with the display followed: the
// control Back gives way to takes the press as a first one of its own once the display has shown it long
// enough for the user to aim at it (a screen's Cancel come where its Back was), never as a repeat (a
// slider's double-tap reset); a quicker press, or one the display did not show it for, is Back's repeat and
// goes nowhere. A press on a neighbour that stood there all along is its first press too.
TEST_F(ControlsTest, AControlDrawnSinceTheFirstClickTakesTheSecondAsAFirstPressOnceTheUserSawIt) {
    const base::Rect place(100, 100, 100, 44);
    enum class Next { Cancel, Slider, NeighbourSlider };
    const struct Case {
        const char* name;
        Next next;
        bool shown;          // a frame that shows what came reaches the display 20 ms after the release
        double pressAfter;   // the second press, after the first release
        int presses, repeats;
    } cases[] = {
        {"Cancel clicked once it showed", Next::Cancel, true, 0.25, 1, 0},
        {"Cancel double clicked at a quick hand's pace", Next::Cancel, true, 0.08, 0, 0},
        {"Cancel not on the display yet", Next::Cancel, false, 0.25, 0, 0},
        {"a slider clicked once it showed", Next::Slider, true, 0.25, 1, 0},
        {"a slider beside Back that stood there all along", Next::NeighbourSlider, true, 0.1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        advance(1);  // nothing of the case before counts as a first click
        auto screen = std::make_shared<ui::View>(window->bounds());
        window->addSubview(screen);
        window->setRendersReachDisplay(true);
        int backs = 0, presses = 0, repeats = 0;
        std::shared_ptr<ui::Control> next;
        if (c.next == Next::Cancel) {
            auto cancel = ui::Button::create();
            cancel->setTitle("Cancel");
            cancel->addTarget([&] { ++presses; }, ui::ControlEvent::TouchUpInside);
            next = cancel;
        } else {
            next = std::make_shared<ui::Slider>(Rect(0, 0, 100, 44));
            next->addTarget([&] { ++presses; }, ui::ControlEvent::TouchDown);
        }
        next->addTarget([&] { ++repeats; }, ui::ControlEvent::TouchDownRepeat);
        const bool beside = c.next == Next::NeighbourSlider;
        next->setFrame(beside ? place.offsetBy(0, 44) : place);
        next->setHidden(!beside);
        screen->addSubview(next);
        auto back = ui::Button::create();
        back->setTitle("Back");
        back->setFrame(place);
        back->addTarget(
            [&] {
                ++backs;
                if (!beside) back->setHidden(true), next->setHidden(false);
            },
            ui::ControlEvent::TouchUpInside);
        screen->addSubview(back);
        window->layoutIfNeeded();
        window->render();
        const base::Point first = place.center();
        const base::Point second = beside ? base::Point{first.x, first.y + 30} : first;
        window->mousePressed(first);
        advance(testsupport::kClickHold);
        window->mouseReleased(first);
        advance(0.02);
        if (c.shown) {
            window->layoutIfNeeded();
            window->render();
        }
        advance(c.pressAfter - 0.02);
        window->mousePressed(second);
        advance(testsupport::kClickHold);
        window->mouseReleased(second);
        EXPECT_EQ(backs, 1);
        EXPECT_EQ(presses, c.presses);
        EXPECT_EQ(repeats, c.repeats);
        window->setRendersReachDisplay(false);
        screen->removeFromSuperview();
    }
}

// A double click whose first click holds the main thread (its action builds a screen) before the second
// is handled: the clicks are timed by when the user made them (the toolkit's event times), so the second
// goes nowhere when the button under it arrived since the first, however late it is handled. A click is
// judged by the frame on the display when it was made: one made while the main thread was held, before
// the frame that shows Save was presented (though handled after), presses nothing; one made after that
// frame reached the display presses Save.
TEST_F(ControlsTest, ClicksAreTimedByWhenTheUserMadeThemNotWhenTheyAreHandled) {
    const base::Rect place(100, 100, 100, 44);
    const struct Case {
        const char* name;
        std::uint64_t secondPressAfter;  // milliseconds after the first release, as the user clicked
        int saves;
    } cases[] = {{"a quick double click", 50, 0},
                 {"a click at a slow pace made before the frame with Save was presented", 700, 0},
                 {"a click at a slow pace made after the frame with Save was presented", 1100, 1}};
    std::uint64_t time = 10'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<ui::ViewController>();
        auto shown = windowOnDisplay(root);
        QWidget* widget = shown->hostWidget();
        ASSERT_NE(widget, nullptr);
        int applies = 0, saves = 0;
        auto save = ui::Button::create();
        save->setTitle("Save");
        save->setFrame(place);
        save->setHidden(true);
        save->addTarget([&] { ++saves; }, ui::ControlEvent::TouchUpInside);
        auto apply = ui::Button::create();
        apply->setTitle("Apply");
        apply->setFrame(place);
        apply->addTarget(
            [&] {
                ++applies;
                apply->setHidden(true);
                save->setHidden(false);
                advance(1);  // the main thread held a second by what the press began
            },
            ui::ControlEvent::TouchUpInside);
        root->view()->addSubview(save);
        root->view()->addSubview(apply);
        const auto click = [&](std::uint64_t pressedAt) {
            clickThroughQt(*widget, place.center(), pressedAt, 60);
        };
        ui::displayNow(*shown);
        click(time);
        advance(0.05);  // handled a little after the release, the first click's work done
        ui::displayNow(
            *shown);   // the frame that shows Save reaches the display (1.05 s after the first click)
        advance(0.2);  // before the second click is handled
        click(time + 60 + c.secondPressAfter);
        EXPECT_EQ(applies, 1);
        EXPECT_EQ(saves, c.saves);
        time += 10'000;
        advance(10);
    }
}

// When the user made a click is read from the toolkit's stamp: against the toolkit's clock when the stamps
// are on it, else by the smallest lag seen. A click made while Apply was drawn, handled late once the model
// put Save there and a frame showing Save was presented, presses nothing on every road to that time; a
// click made after that frame presses Save.
TEST_F(ControlsTest, AClickHandledLateIsJudgedByTheFrameShownWhenItWasMade) {
    const base::Rect place(100, 100, 100, 44);
    enum class Road { FirstEventsLate, LongStall, BeforeFirstFrame };
    const struct Case {
        const char* name;
        Road road;
        bool stampsOnToolkitClock;
    } cases[] = {
        {"the window's first events handled late", Road::FirstEventsLate, true},
        {"a stall of six seconds, the stamps on a clock learned from the events", Road::LongStall, false},
        {"a click made before the window's first frame", Road::BeforeFirstFrame, true},
    };
    const testsupport::ToolkitClock stampNow;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<ui::ViewController>();
        int applies = 0, saves = 0;
        auto save = ui::Button::create();
        save->setTitle("Save");
        save->setFrame(place);
        save->setHidden(c.road != Road::BeforeFirstFrame);
        save->addTarget([&] { ++saves; }, ui::ControlEvent::TouchUpInside);
        auto apply = ui::Button::create();
        apply->setTitle("Apply");
        apply->setFrame(place);
        apply->setHidden(c.road == Road::BeforeFirstFrame);
        apply->addTarget([&] { ++applies; }, ui::ControlEvent::TouchUpInside);
        root->view()->addSubview(save);
        root->view()->addSubview(apply);
        auto shown = std::make_shared<ui::Window>();
        if (c.stampsOnToolkitClock)
            shown->setToolkitClock(stampNow);
        else
            shown->setToolkitClock([] { return std::uint64_t{0}; });  // a clock the stamps are not on
        shown->setRootViewController(root);
        shown->showOnScreen();
        QWidget* widget = shown->hostWidget();
        ASSERT_NE(widget, nullptr);
        if (c.road != Road::BeforeFirstFrame) QApplication::processEvents();
        if (c.road == Road::LongStall) {
            clickThroughQt(*widget, {20, 400}, stampNow(), 60);  // handled at once: the lag is learned
            advance(10);
        }
        const std::uint64_t madeAt = stampNow();
        const double stall = c.road == Road::LongStall ? 3 : 0.5;
        apply->setHidden(true);
        save->setHidden(false);
        advance(stall);
        QApplication::processEvents();
        ui::displayNow(*shown);  // Save reaches the display after the click was made
        advance(stall);
        clickThroughQt(*widget, place.center(), madeAt, 60);
        EXPECT_EQ(applies, 0);
        EXPECT_EQ(saves, 0);
        advance(1);
        clickThroughQt(*widget, place.center(), stampNow(), 60);
        EXPECT_EQ(saves, 1);
        advance(10);
    }
}

// The model moves on while the main thread is held and no frame shows it yet: Apply gives way to Save at
// its place in every way a screen changes there. A click where Apply is still drawn presses nothing (the
// display shows no Save), and once a frame that shows Save has reached the display the click there is
// Save's. Nothing changed under the pointer: the click is Apply's.
TEST_F(ControlsTest, AClickIsTakenOnlyByWhatTheFrameOnTheDisplayShowedThere) {
    const base::Rect place(100, 100, 100, 44);
    enum class Change { Nothing, ButtonReplaced, CoverRemoved, ActionSwapped, MovedHere, ScreenPresented };
    const struct Case {
        const char* name;
        Change change;
    } cases[] = {
        {"nothing changes", Change::Nothing},
        {"the bar's Apply hidden and Save shown", Change::ButtonReplaced},
        {"the tool screen over the bar removed", Change::CoverRemoved},
        {"the same button's action turned to Save", Change::ActionSwapped},
        {"Save moved to Apply's place", Change::MovedHere},
        {"a screen presented over the bar", Change::ScreenPresented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<ui::ViewController>();
        auto shown = windowOnDisplay(root);
        int applies = 0, saves = 0, presented = 0;
        auto save = ui::Button::create();
        save->setTitle("Save");
        save->setFrame(c.change == Change::MovedHere ? place.offsetBy(0, 300) : place);
        save->setHidden(c.change == Change::ButtonReplaced);
        save->addTarget([&] { ++saves; }, ui::ControlEvent::TouchUpInside);
        root->view()->addSubview(save);
        // The tool screen over the bar, with its Apply where the bar has Save.
        auto tool = std::make_shared<ui::View>(shown->bounds());
        tool->setBackgroundColor(ui::Color::black());
        auto apply = ui::Button::create();
        apply->setTitle("Apply");
        apply->setFrame(place);
        const int applyToken = apply->addTarget([&] { ++applies; }, ui::ControlEvent::TouchUpInside);
        // Where the bar itself changes, Apply is the bar's own button.
        const bool inTheBar = c.change == Change::ActionSwapped || c.change == Change::ButtonReplaced;
        (inTheBar ? root->view() : tool)->addSubview(apply);
        if (!inTheBar) root->view()->addSubview(tool);
        ui::displayNow(*shown);
        // Return, and the model moves on; no frame reaches the display meanwhile.
        auto screen = std::make_shared<ui::View>(shown->bounds());
        auto presentedButton = ui::Button::create();
        presentedButton->setFrame(place);
        presentedButton->addTarget([&] { ++presented; }, ui::ControlEvent::TouchUpInside);
        screen->addSubview(presentedButton);
        switch (c.change) {
            case Change::Nothing:
                break;
            case Change::ButtonReplaced:
                apply->setHidden(true);
                save->setHidden(false);
                break;
            case Change::CoverRemoved:
                tool->removeFromSuperview();
                break;
            case Change::ActionSwapped:
                apply->removeTarget(applyToken);
                apply->setTitle("Save");
                apply->addTarget([&] { ++saves; }, ui::ControlEvent::TouchUpInside);
                break;
            case Change::MovedHere:
                tool->removeFromSuperview();
                save->setFrame(place);
                break;
            case Change::ScreenPresented:
                root->view()->addSubview(screen);
                break;
        }
        shown->layoutIfNeeded();
        shown->tap(place.center());
        if (c.change == Change::Nothing) {
            EXPECT_EQ(applies, 1) << "the click on what was shown was lost";
        } else {
            EXPECT_EQ(applies + saves + presented, 0) << "a control the display did not show took the click";
            // The frame that shows the change reaches the display: the click there is what it shows.
            advance(1);
            ui::displayNow(*shown);
            shown->tap(place.center());
            EXPECT_EQ(saves + presented, 1) << "the click on the control shown now was lost";
        }
        advance(10);
    }
}

// A double click (with the mouse, or a double tap on a touch screen) whose first press holds the main thread
// (its action builds something slow) before the second is handled: the repeat is counted by when the user
// made it (the toolkit's event times), so the control takes the second press as a repeat however late it
// is handled; two presses made at a slow pace are two single presses. The mouse's events go through the
// Qt window; a touch screen's reach the window with their times as the Qt window hands them over.
TEST_F(ControlsTest, ARepeatIsCountedByWhenTheUserMadeItWithTheMouseAndOnATouchScreen) {
    const struct Case {
        const char* name;
        bool touch;
        std::uint64_t secondPressAfter;  // milliseconds after the first press, as the user made them
        int repeats;
    } cases[] = {{"a quick double click", false, 110, 1},
                 {"two clicks at a slow pace", false, 700, 0},
                 {"a quick double tap on a touch screen", true, 110, 1},
                 {"two taps at a slow pace on a touch screen", true, 700, 0}};
    std::uint64_t time = 10'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<ui::ViewController>();
        auto shown = windowOnDisplay(root);
        QWidget* widget = shown->hostWidget();
        ASSERT_NE(widget, nullptr);
        auto slider = std::make_shared<ui::Slider>(Rect(40, 200, 300, 44));
        slider->setValue(0.5);
        root->view()->addSubview(slider);
        int presses = 0, repeats = 0;
        slider->addTarget(
            [&] {
                if (++presses == 1) advance(1);  // the main thread held a second by what the press began
            },
            ui::ControlEvent::TouchDown);
        slider->addTarget([&] { ++repeats; }, ui::ControlEvent::TouchDownRepeat);
        shown->layoutIfNeeded();
        ui::displayNow(*shown);  // the slider is on the display before the user clicks it
        const base::Point middle = testsupport::middleOf(slider);
        const auto press = [&](std::uint64_t pressedAt) {
            if (!c.touch) return clickThroughQt(*widget, middle, pressedAt, 40);
            shown->setToolkitInputTime(pressedAt);
            const int finger = shown->touchDown(middle);
            shown->setToolkitInputTime(pressedAt + 40);
            shown->touchUp(finger);
            shown->setToolkitInputTime(0);
        };
        press(time);
        advance(0.05);  // handled a little after the release, the first press's work done
        press(time + c.secondPressAfter);
        EXPECT_EQ(presses, 2);
        EXPECT_EQ(repeats, c.repeats);
        time += 10'000;
        advance(10);
    }
}

// A press right where a drag of a slider's thumb let go, made at a quick hand's pace, starts afresh: a drag
// is no tap, so the press is no double tap (which puts a slider back). After a tap the same press is the
// tap's repeat.
TEST_F(ControlsTest, APressWhereADragLetGoIsNoRepeat) {
    const struct Case {
        const char* name;
        bool drags;
        int repeats;
    } cases[] = {{"after a drag of the thumb", true, 0}, {"after a tap on the thumb", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto slider = std::make_shared<ui::Slider>(Rect(40, 200, 300, 44));
        slider->setValue(0.2);
        window->addSubview(slider);
        int repeats = 0;
        slider->addTarget([&] { ++repeats; }, ui::ControlEvent::TouchDownRepeat);
        const auto thumbAt = [&](double value) {
            const base::Rect thumb = slider->thumbRectForBounds(
                slider->bounds(), slider->trackRectForBounds(slider->bounds()), value);
            return slider->convertPointToView(thumb.center(), nullptr);
        };
        if (c.drags) {
            window->drag(thumbAt(0.2), thumbAt(0.8), 6);
            ASSERT_NEAR(slider->value(), 0.8, 0.01) << "the drag did not move the thumb";
        } else {
            window->tap(thumbAt(0.2));
        }
        advance(0.1);
        const int finger = window->touchDown(thumbAt(slider->value()));
        window->touchUp(finger);
        EXPECT_EQ(repeats, c.repeats);
        slider->removeFromSuperview();
        advance(1);
    }
}

// A button on a screen that slides into place (up from the bottom, as a presented screen comes), clicked
// where it is drawn on its way: the click is its own, pressed and released inside it, however far the
// button has moved meanwhile; and once in place it takes a click there.
TEST_F(ControlsTest, AButtonSlidingIntoPlaceTakesAClickWhereItIsDrawn) {
    for (const double hold : {0.0, 0.04}) {
        SCOPED_TRACE(hold > 0 ? "held while it slides" : "a quick click");
        auto sheet = std::make_shared<ui::View>(Rect(0, 844, 390, 844));
        window->addSubview(sheet);
        int presses = 0;
        auto close = ui::Button::create();
        close->setTitle("Close");
        close->setFrame(Rect(10, 20, 80, 44));
        close->addTarget([&] { ++presses; }, ui::ControlEvent::TouchUpInside);
        sheet->addSubview(close);
        ui::View::animate(
            0.35, 0, ui::AnimationOptions::withCurve(ui::AnimationCurve::EaseOut),
            [&] { sheet->setFrame(Rect(0, 0, 390, 844)); }, nullptr);
        advance(0.15);
        const base::Point drawn = testsupport::shownPointOf(*close, close->bounds().center());
        ASSERT_GT(drawn.y, 100) << "not caught on its way";
        ASSERT_TRUE(testsupport::tapReaches(*window, close, drawn));
        window->mousePressed(drawn);
        advance(hold);
        window->mouseReleased(drawn);
        EXPECT_EQ(presses, 1);
        advance(1);
        window->tap(testsupport::middleOf(close));
        EXPECT_EQ(presses, 2) << "the button in place";
        sheet->removeFromSuperview();
        advance(1);
    }
}

// A press held still while what it began on is taken out of the window: the release acts when what
// stands there now is the same thing (a bar that made its buttons again, on either side), and never
// on a control that went with its screen or gave way to another.
TEST_F(ControlsTest, AStillReleaseActsWhenWhatThePressBeganOnStillStandsThere) {
    auto bar = std::make_shared<ui::NavigationBar>();
    bar->setFrame(Rect(0, 0, 390, 44));
    window->addSubview(bar);
    auto item = std::make_shared<ui::NavigationItem>("Edit");
    int cancels = 0, saves = 0, dones = 0, closes = 0;
    auto cancel =
        ui::BarButtonItem::withTitle("Cancel", ui::BarButtonItemStyle::Plain, [&](auto&) { ++cancels; });
    auto save = ui::BarButtonItem::withTitle("Save", ui::BarButtonItemStyle::Done, [&](auto&) { ++saves; });
    auto done = ui::BarButtonItem::withTitle("Save", ui::BarButtonItemStyle::Done, [&](auto&) { ++dones; });
    auto undo = ui::BarButtonItem::withTitle("Undo", ui::BarButtonItemStyle::Plain, [](auto&) {});
    item->setLeftBarButtonItem(cancel);
    item->setRightBarButtonItems({save, undo});
    bar->setItems({item});
    auto sheet = std::make_shared<ui::View>(Rect(0, 400, 390, 200));
    window->addSubview(sheet);
    auto close = ui::Button::create();
    close->setTitle("Close");
    close->setFrame(Rect(10, 20, 80, 44));
    close->addTarget([&] { ++closes; }, ui::ControlEvent::TouchUpInside);
    sheet->addSubview(close);
    window->layoutIfNeeded();

    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::View>()> pressed;
        std::function<void()> meanwhile;
        int* count;
        int expected;
    };
    const std::vector<Case> cases = {
        {"the bar remade its buttons under Save", [&] { return save->view(); },
         [&] {
             item->setRightBarButtonItems({save, undo});
         },
         &saves, 1},
        {"the bar remade its buttons under Cancel", [&] { return cancel->view(); },
         [&] { undo->setTitle("Undo"); }, &cancels, 1},
        {"Save gave way to another item at its place", [&] { return save->view(); },
         [&] {
             item->setRightBarButtonItems({done, undo});
         },
         &saves, 0},
        {"the button went with its screen", [&] { return close; }, [&] { sheet->removeFromSuperview(); },
         &closes, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        advance(1);  // no double click with the case before
        window->layoutIfNeeded();
        const auto pressed = c.pressed();
        ASSERT_TRUE(pressed && pressed->window());
        const base::Point at = testsupport::middleOf(pressed);
        ASSERT_TRUE(testsupport::tapReaches(*window, pressed, at));
        const int before = *c.count;
        window->mousePressed(at);
        advance(0.05);
        c.meanwhile();
        window->layoutIfNeeded();
        ASSERT_EQ(pressed->window(), nullptr) << "still in the window";
        window->mouseReleased(at);
        EXPECT_EQ(*c.count - before, c.expected);
    }
    EXPECT_EQ(dones, 0) << "a release pressed an item that came after the press";
}

// The bar's Back that a screen's Cancel uncovers, double clicked: the screen beneath stays.
TEST_F(ControlsTest, ADoubleClickedBarCancelLeavesTheBackItUncoversUnpressed) {
    auto bar = std::make_shared<ui::NavigationBar>();
    bar->setFrame(Rect(0, 0, 390, 44));
    window->addSubview(bar);
    auto grid = std::make_shared<ui::NavigationItem>("Photos");
    auto viewer = std::make_shared<ui::NavigationItem>("Photo");
    auto editor = std::make_shared<ui::NavigationItem>("Edit");
    int backs = 0;
    bar->setBackAction([&] {
        ++backs;
        auto items = bar->items();
        items.pop_back();
        bar->setItems(items);
    });
    editor->setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [&](auto&) {
            bar->setItems({grid, viewer});
        }));
    bar->setItems({grid, viewer, editor});
    window->layoutIfNeeded();
    const auto cancel = editor->leftBarButtonItem()->view();
    ASSERT_TRUE(cancel);
    const base::Point at = testsupport::middleOf(cancel);
    ASSERT_TRUE(testsupport::tapReaches(*window, cancel, at));
    testsupport::doubleClickAt(*window, at, [&](double seconds) {
        advance(seconds);
        window->layoutIfNeeded();
    });
    EXPECT_EQ(bar->items().size(), 2u);
    EXPECT_EQ(backs, 0);
    // A click after the double-click time is the user's own: it goes back.
    advance(1);
    window->layoutIfNeeded();
    ASSERT_TRUE(bar->backButton());
    window->tap(testsupport::middleOf(bar->backButton()));
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(bar->items().size(), 1u);
}
