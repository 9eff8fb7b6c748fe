// ui::AlertController: an alert or action sheet with a title, a message, actions (default, cancel,
// destructive), a preferred action and text fields; tapping an action dismisses the controller and
// then runs the action's handler.
// Keys: Escape runs the cancelling action (the cancel-style one, or the one set as cancelling), Return
// the preferred action, or else the one default-style action, or else (an alert whose only action is
// its cancelling one, an "OK") that one; Return never runs a destructive action. While the alert is
// shown no key reaches the screens beneath it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ScrollView;

enum class AlertActionStyle { Default, Cancel, Destructive };
enum class AlertControllerStyle { ActionSheet, Alert };

class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> create(const std::string& title, AlertActionStyle style,
                                               Handler handler = nullptr);

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    void run();

    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    std::string title_;
    AlertActionStyle style_ = AlertActionStyle::Default;
    Handler handler_;
    bool enabled_ = true;
    std::function<void()> changed_;
};

class AlertController : public ViewController {
public:
    static constexpr double kAlertWidth = 270;
    static constexpr double kButtonHeight = 44;
    static constexpr double kSheetButtonHeight = 57;

    AlertController(std::string title, std::string message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> create(const std::string& title, const std::string& message,
                                                   AlertControllerStyle style);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) override;
    const std::string& message() const { return message_; }
    void setMessage(const std::string& message);
    AlertControllerStyle preferredStyle() const { return style_; }

    // At most one cancel action; a second one is ignored (and logged).
    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction() const { return preferred_.lock(); }
    void setPreferredAction(const std::shared_ptr<AlertAction>& action);
    // The action Escape runs: the cancel-style action, or one of another style set here (a "Cancel"
    // drawn as a default action keeps its style and place).
    std::shared_ptr<AlertAction> cancellingAction() const;
    void setCancellingAction(const std::shared_ptr<AlertAction>& action);
    // The action Return runs, if any (see above).
    std::shared_ptr<AlertAction> returnAction() const;
    // Alerts only (ignored for action sheets).
    void addTextField(std::function<void(TextField&)> configuration = nullptr);
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // The button of an action (for tests and accessibility); null before the view loads.
    std::shared_ptr<Button> buttonForAction(const std::shared_ptr<AlertAction>& action);
    // The panel that holds the content.
    std::shared_ptr<View> panel() const;
    // Runs an action as a tap on its button does: dismisses, then calls its handler.
    void performAction(const std::shared_ptr<AlertAction>& action);

    void loadView() override;
    void viewWillLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    std::vector<KeyCommand> keyCommands() const override;

private:
    void rebuild();
    base::Size layoutPanel(double width);
    std::shared_ptr<Button> makeButton(const std::shared_ptr<AlertAction>& action, bool sheet);

    std::string title_, message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::weak_ptr<AlertAction> preferred_, cancelling_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::shared_ptr<ScrollView> panel_;
    std::shared_ptr<View> cancelPanel_;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    std::vector<std::pair<std::shared_ptr<AlertAction>, std::shared_ptr<Button>>> buttons_;
    std::vector<std::shared_ptr<View>> separators_;
    bool acting_ = false;
};

}  // namespace ui
