// AlertController: text fields, actions that dismiss before their handler runs, key commands.
#include "UiTestSupport.h"
#include "platform/ui/AlertController.h"

using ui::AlertAction;
using ui::AlertActionStyle;
using ui::AlertController;
using ui::AlertControllerStyle;

namespace {

class AlertTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setSimulatesDeviceInsets(true);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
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
    auto save = AlertAction::create("Save", AlertActionStyle::Default, [&](AlertAction&) {
        events.push_back("save:" + alert->textFields().front()->text());
        events.push_back(root->presentedViewController() ? "still presented" : "dismissed");
    });
    alert->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel));
    alert->addAction(save);
    alert->addAction(AlertAction::create("Other cancel", AlertActionStyle::Cancel));  // refused
    EXPECT_EQ(alert->actions().size(), 2u);

    root->presentViewController(alert, true);
    advance(1);
    ASSERT_EQ(alert->textFields().size(), 1u);
    auto field = alert->textFields().front();
    EXPECT_TRUE(field->isFirstResponder());  // the first field takes the keyboard
    int changes = 0;
    field->addTarget([&] { ++changes; }, ui::ControlEvent::EditingChanged);
    window->handleKey(ui::KeyInput::Delete, 0);
    window->handleText(" 2026");
    EXPECT_EQ(field->text(), "Holida 2026");
    EXPECT_EQ(changes, 2);

    // Side by side: cancel on the left, save on the right.
    auto saveButton = alert->buttonForAction(save);
    ASSERT_NE(saveButton, nullptr);
    window->layoutIfNeeded();
    EXPECT_GT(saveButton->convertPointToView({0, 0}, nullptr).x, window->bounds().midX() - 1);
    tapButton(saveButton);
    EXPECT_TRUE(events.empty());  // the handler waits for the dismissal
    advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"save:Holida 2026", "dismissed"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // A second tap cannot run it again.
    tapButton(saveButton);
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
    root->presentViewController(sheet, false);
    window->layoutIfNeeded();
    auto deleteButton = sheet->buttonForAction(remove);
    auto cancelButton = sheet->buttonForAction(sheet->actions()[1]);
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
    ok->setEnabled(false);
    alert->addAction(ok);
    root->presentViewController(alert, false);
    tapButton(alert->buttonForAction(ok));
    window->handleKey(ui::KeyInput::Return, 0);
    advance(1);
    EXPECT_EQ(chosen.size(), 1u);
    ok->setEnabled(true);
    window->handleKey(ui::KeyInput::Return, 0);
    advance(1);
    EXPECT_EQ(chosen.back(), "ok");
}
