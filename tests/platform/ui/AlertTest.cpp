// AlertController: text fields, actions that dismiss before their handler runs, key commands.
#include "UiTestSupport.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ScrollView.h"

using ui::AlertAction;
using ui::AlertActionStyle;
using ui::AlertController;
using ui::AlertControllerStyle;

namespace {

// Gives each test a bare root controller in a key window to present from. Alerts are driven
// through the window's taps, keys and text, and the inherited advance moves time on for
// presentations and dismissals.
class AlertTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        // Gives the window safe area insets, so the sheet's distance from the bottom edge is
        // checked against more than the plain bounds.
        window->setSimulatesDeviceInsets(true);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Presses a button as a user would, at its centre in window coordinates, instead of calling
    // its action. Layout has to run first: a button of an alert just presented may not have its
    // final frame yet, and the point would miss it.
    void tapButton(const std::shared_ptr<ui::Button>& button) {
        window->layoutIfNeeded();
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
    }
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(AlertTest, AlertWithTextFieldDismissesThenRunsTheHandler) {
    auto alert = AlertController::create("Rename Album", "Enter a new name for this album.",
                                         AlertControllerStyle::Alert);
    alert->addTextField([](ui::TextField& field) {
        field.setPlaceholder("Name");
        field.setText("Holiday");
    });
    std::vector<std::string> events;
    // The handler notes the field's text and whether the root still presents something, so the
    // recorded events show the order of dismissal and handler. It captures locals by reference, so
    // the alert's shared pointer is not held by its own action.
    auto save = AlertAction::create("Save", AlertActionStyle::Default, [&](AlertAction&) {
        events.push_back("save:" + alert->textFields().front()->text());
        events.push_back(root->presentedViewController() ? "still presented" : "dismissed");
    });
    alert->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel));
    alert->addAction(save);
    alert->addAction(AlertAction::create("Other cancel", AlertActionStyle::Cancel));  // refused
    // Cancel and Save remain; the second cancel-style action was not added.
    EXPECT_EQ(alert->actions().size(), 2u);

    root->presentViewController(alert, true);
    advance(1);
    ASSERT_EQ(alert->textFields().size(), 1u);
    auto field = alert->textFields().front();
    EXPECT_TRUE(field->isFirstResponder());  // the first field takes the keyboard
    int changes = 0;
    // Attached after the initial text was set, so the count covers only the edits made below.
    field->addTarget([&] { ++changes; }, ui::ControlEvent::EditingChanged);
    // Delete takes the last letter, "Holiday" to "Holida", and the typed text is appended to give
    // "Holida 2026". Each of the two edits sends one change event.
    window->handleKey(ui::KeyInput::Delete, 0);
    window->handleText(" 2026");
    EXPECT_EQ(field->text(), "Holida 2026");
    EXPECT_EQ(changes, 2);

    // Side by side: cancel on the left, save on the right.
    auto saveButton = alert->buttonForAction(save);
    ASSERT_NE(saveButton, nullptr);
    window->layoutIfNeeded();
    // The button's own origin, converted to window coordinates, has to lie at or right of the
    // middle; the one point subtracted allows for rounding.
    EXPECT_GT(saveButton->convertPointToView({0, 0}, nullptr).x, window->bounds().midX() - 1);
    tapButton(saveButton);
    EXPECT_TRUE(events.empty());  // the handler waits for the dismissal
    advance(1);
    // The text is still readable in the handler although the alert has gone by then, and the root
    // no longer presents anything.
    EXPECT_EQ(events, (std::vector<std::string>{"save:Holida 2026", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // A second tap cannot run it again.
    tapButton(saveButton);
    // Time is given for a second dismissal and handler to run, so the unchanged count means more
    // than that nothing happened at once.
    advance(1);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(AlertTest, ActionSheetKeepsCancelApartAndKeysPickActions) {
    auto sheet = AlertController::create("", "Delete 3 photos?", AlertControllerStyle::ActionSheet);
    std::vector<std::string> chosen;
    auto remove = AlertAction::create("Delete", AlertActionStyle::Destructive,
                                      [&](AlertAction&) { chosen.push_back("delete"); });
    sheet->addAction(remove);
    sheet->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel,
                                         [&](AlertAction&) { chosen.push_back("cancel"); }));
    sheet->addTextField();  // sheets have no text fields
    EXPECT_TRUE(sheet->textFields().empty());
    // Presented without animation, so a layout pass is enough to give the frames compared below.
    root->presentViewController(sheet, false);
    window->layoutIfNeeded();
    auto deleteButton = sheet->buttonForAction(remove);
    // Actions keep the order in which they were added, so index 1 is Cancel.
    auto cancelButton = sheet->buttonForAction(sheet->actions()[1]);
    // Both frames are brought into window coordinates, as the two buttons sit in separate groups
    // and their own frames could not be compared.
    base::Rect deleteFrame = deleteButton->convertRectToView(deleteButton->bounds(), nullptr);
    base::Rect cancelFrame = cancelButton->convertRectToView(cancelButton->bounds(), nullptr);
    EXPECT_LT(deleteFrame.maxY(), cancelFrame.minY());  // cancel is its own group below
    EXPECT_LE(cancelFrame.maxY(), window->bounds().maxY() - window->windowSafeAreaInsets().bottom);
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    advance(1);
    EXPECT_EQ(chosen, std::vector<std::string>{"cancel"});

    // Disabled actions do nothing.
    auto alert = AlertController::create("Title", "", AlertControllerStyle::Alert);
    auto ok =
        AlertAction::create("OK", AlertActionStyle::Default, [&](AlertAction&) { chosen.push_back("ok"); });
    // Disabled before it is added and still disabled when tapped and when Return is pressed. The
    // list keeps its single "cancel" entry from the sheet above.
    ok->setEnabled(false);
    alert->addAction(ok);
    root->presentViewController(alert, false);
    tapButton(alert->buttonForAction(ok));
    window->handleKey(ui::KeyInput::Return, 0);
    advance(1);
    EXPECT_EQ(chosen.size(), 1u);
    // The same alert is still on screen, since neither the tap nor the key dismissed it. Enabling
    // the action there is enough for the next Return to run it.
    ok->setEnabled(true);
    window->handleKey(ui::KeyInput::Return, 0);
    advance(1);
    EXPECT_EQ(chosen.back(), "ok");
}

// Return and Escape on the shapes of alert and sheet the application shows, pressed through the window:
// Return runs the preferred action, the bold cancel-style one of two, or the one default-style action and
// never a destructive one, Escape runs the cancelling action, and no key the alert does not take reaches
// the screen beneath it.
TEST_F(AlertTest, ReturnNeverRunsADestructiveActionAndEscapeCancels) {
    using S = AlertActionStyle;
    // An action as a row describes it. Both flags default to false, so {"Cancel", S::Default,
    // false, true} is a default-style action named as the cancelling one.
    struct Act {
        const char* title;
        S style;
        bool preferred = false, cancelling = false;
    };
    // One alert or sheet with the title each key is expected to run. The actions are added in the
    // order listed.
    struct Row {
        const char* name;
        AlertControllerStyle style;
        std::vector<Act> actions;
        const char* onReturn;  // null: Return runs nothing and the alert stays
        const char* onEscape;
    };
    // The rows differ in what leaves Return a single candidate. "save size" has three
    // default-style actions and "album delete" two, so Return picks none; "live photo replace" has
    // one and runs it. In the library notice the cancel-style "OK" wins over a default action
    // because there are just two, while with three, as in "unsaved changes", "Yes" wins. Being
    // preferred does not make a destructive action run.
    const Row rows[] = {
        {"delete", AlertControllerStyle::ActionSheet, {{"Delete", S::Destructive}, {"Cancel", S::Cancel}}, nullptr,
         "Cancel"},
        {"revert", AlertControllerStyle::ActionSheet,
         {{"Revert to Original", S::Destructive}, {"Cancel", S::Cancel}}, nullptr, "Cancel"},
        {"unsaved changes", AlertControllerStyle::Alert,
         {{"Yes", S::Default}, {"No", S::Destructive}, {"Cancel", S::Cancel}}, "Yes", "Cancel"},
        {"save size", AlertControllerStyle::Alert,
         {{"Reduced", S::Default}, {"Full", S::Default}, {"Cancel", S::Default, false, true}}, nullptr, "Cancel"},
        {"live photo replace", AlertControllerStyle::ActionSheet,
         {{"Replace Live Photo", S::Destructive}, {"Save to New Photo", S::Default}, {"Cancel", S::Cancel}},
         "Save to New Photo", "Cancel"},
        {"album delete", AlertControllerStyle::ActionSheet,
         {{"Delete", S::Destructive}, {"Remove from Album", S::Default}, {"Cancel", S::Default, false, true}},
         nullptr, "Cancel"},
        {"library cannot be opened", AlertControllerStyle::Alert, {{"OK", S::Cancel}}, "OK", "OK"},
        {"library notice with a further action", AlertControllerStyle::Alert,
         {{"OK", S::Cancel}, {"Close Camera", S::Default}}, "OK", "OK"},
        {"review", AlertControllerStyle::Alert, {{"Not Now", S::Cancel}, {"Write a Review", S::Default, true}},
         "Write a Review", "Not Now"},
        {"destructive preferred", AlertControllerStyle::Alert,
         {{"Discard", S::Destructive, true}, {"Cancel", S::Cancel}}, nullptr, "Cancel"},
        {"one default action", AlertControllerStyle::Alert, {{"OK", S::Default}}, "OK", nullptr},
    };
    // The screen beneath counts every key that reaches it.
    int beneath = 0;
    // Includes the two keys under test as well as two the alert has no use for, so a leak of
    // either kind is counted.
    for (const char* key : {ui::KeyInput::Return, ui::KeyInput::Escape, ui::KeyInput::Delete, ui::KeyInput::RightArrow})
        root->addKeyCommand({key, 0, "beneath", [&] { ++beneath; }});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each key gets an alert of its own, because a key that runs an action also dismisses the
        // alert.
        for (const char* key : {ui::KeyInput::Return, ui::KeyInput::Escape}) {
            const bool isReturn = std::string(key) == ui::KeyInput::Return;
            auto alert = AlertController::create("", "A question", row.style);
            std::vector<std::string> ran;
            for (const auto& act : row.actions) {
                // The title is copied into the handler as a pointer to a string literal, which
                // outlives the loop variable; the list is captured by reference and lives until
                // the end of this pass.
                auto action = AlertAction::create(act.title, act.style,
                                                  [&ran, title = act.title](AlertAction&) { ran.push_back(title); });
                alert->addAction(action);
                if (act.preferred) alert->setPreferredAction(action);
                if (act.cancelling) alert->setCancellingAction(action);
            }
            root->presentViewController(alert, true);
            advance(1);
            ASSERT_EQ(root->presentedViewController(), alert);
            // Keys the alert has no use for stop at it.
            EXPECT_TRUE(window->handleKey(ui::KeyInput::Delete, 0));
            EXPECT_TRUE(window->handleKey(ui::KeyInput::RightArrow, 0));
            // The key counts as handled even in rows where it runs nothing; otherwise it would go
            // on to the screen beneath.
            EXPECT_TRUE(window->handleKey(key, 0));
            advance(1);
            const char* expected = isReturn ? row.onReturn : row.onEscape;
            if (expected) {
                EXPECT_EQ(ran, std::vector<std::string>{expected}) << key;
                EXPECT_EQ(root->presentedViewController(), nullptr);
            } else {
                EXPECT_TRUE(ran.empty()) << key;
                EXPECT_EQ(root->presentedViewController(), alert);
                // The alert is still up here, so it is taken down by hand to leave the root free
                // to present the next one.
                root->dismissViewController(false);
            }
            // The count is never reset, so it is checked in each pass to have the trace name the
            // row where a key first got through.
            EXPECT_EQ(beneath, 0);
        }
    }
}

// An alert or sheet keeps inside a short window, its own buttons included: what does not fit scrolls in
// its panel, and the last action is still pressed where it is drawn.
TEST_F(AlertTest, AnAlertAndASheetKeepInsideAShortWindow) {
    // Without insets the window's whole bounds are the area to keep inside.
    window->setSimulatesDeviceInsets(false);
    // At 390 points high, the title, four message lines and seven actions do not fit, which is
    // what makes the panel scroll.
    window->transitionToSize({844, 390});
    for (auto style : {AlertControllerStyle::ActionSheet, AlertControllerStyle::Alert}) {
        SCOPED_TRACE(style == AlertControllerStyle::Alert ? "alert" : "sheet");
        auto alert = AlertController::create("Image output format/quality", "Four\nlines\nof\nmessage", style);
        std::vector<std::string> ran;
        // Six actions, with Cancel added after them: index 5 is therefore HEIF and the last action
        // is Cancel, as the lookups below rely on.
        for (const char* title : {"JPEG (Low)", "JPEG (Standard)", "JPEG (Maximum)", "PNG", "TIFF", "HEIF"})
            alert->addAction(AlertAction::create(title, AlertActionStyle::Default,
                                                 [&ran, title](AlertAction&) { ran.push_back(title); }));
        alert->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel));
        root->presentViewController(alert, false);
        window->layoutIfNeeded();
        const base::Rect inside = window->bounds();
        // The cast is not checked at run time, so the panel has to remain a ScrollView for this
        // test to be valid.
        auto panel = std::static_pointer_cast<ui::ScrollView>(alert->panel());
        // Taken before scrolling and used again afterwards as the visible region, since scrolling
        // moves the content and not the panel.
        const base::Rect shown = panel->convertRectToView(panel->bounds(), nullptr);
        EXPECT_TRUE(inside.contains(shown)) << shown.minY() << " " << shown.maxY();
        // A sheet's Cancel stays in view below the panel; an alert's is the panel's last row.
        auto cancel = alert->buttonForAction(alert->actions().back());
        // Worked out anew at each call, because an alert's Cancel moves with the panel's content.
        auto cancelFrame = [&] { return cancel->convertRectToView(cancel->bounds(), nullptr); };
        if (style == AlertControllerStyle::ActionSheet) {
            EXPECT_TRUE(inside.contains(cancelFrame()));
        }
        // The last rows lie below the panel's edge until the panel is scrolled to them.
        auto heif = alert->buttonForAction(alert->actions()[5]);
        EXPECT_GT(panel->contentSize().height, panel->bounds().height());
        // The largest offset that still fills the panel: content of 500 points in a panel of 300
        // would be scrolled by 200, bringing its last row to the bottom edge.
        panel->setContentOffset({0, panel->contentSize().height - panel->bounds().height()});
        window->layoutIfNeeded();
        EXPECT_TRUE((style == AlertControllerStyle::ActionSheet ? inside : shown).contains(cancelFrame().center()));
        const base::Rect heifFrame = heif->convertRectToView(heif->bounds(), nullptr);
        // Stops the test here if the row is not visible, as a tap at a point outside the panel
        // would say nothing about HEIF.
        ASSERT_TRUE(shown.contains(heifFrame.center()));
        window->tap(heifFrame.center());
        advance(1);
        EXPECT_EQ(ran, std::vector<std::string>{"HEIF"});
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}
