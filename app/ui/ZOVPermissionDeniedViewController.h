// ZOVPermissionDeniedViewController: what the permission screens share: a rounded card with a title and
// an explanation (formats filled with the product's name and the application's display name), a button
// that opens the system's settings page for the application (the deployment's page, kept in the user
// defaults) and one that closes the screen. The screen answers once: YES when the application becomes
// active again with the access it waits for, NO when the user closes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ui/ZOVPopoverViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class ZOVPermissionDeniedViewController : public ZOVPopoverViewController {
public:
    // The texts of one screen: the title format (one text placeholder), the body format (two: the
    // product's name and the display name), the two buttons' titles, and whether the close button
    // comes first.
    struct Texts {
        std::string title, body, continueTitle, closeTitle;
        bool closeFirst = false;
    };
    static constexpr double kCornerRadius = 16;
    // The address of the application's settings page, opened by continueAction.
    static constexpr const char* kSettingsPageKey = "Permissions.SettingsPage";

    explicit ZOVPermissionDeniedViewController(Texts texts);

    // Called once: YES when access was granted, NO when the user closed the screen.
    std::function<void(bool granted)> completionHandler = [](bool) {};

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<ui::Button>& continueButton() const { return continueButton_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

    void loadView() override;
    void viewDidLoad() override;
    // Opens the settings page, each time it is asked; the screen stays and answers nothing.
    void continueAction();
    // Dismisses the screen, then answers NO.
    void closeAction();
    // With the access the screen waits for: dismisses it and answers YES.
    void applicationDidBecomeActiveNotification();

protected:
    // Whether the access the screen waits for is granted now.
    virtual bool accessGranted() const = 0;
    // Opens the page where the user grants the access: the deployment's settings page when one is
    // kept. False when nothing could be opened.
    virtual bool openSettingsPage();

private:
    void finish(bool granted);

    Texts texts_;
    std::shared_ptr<ui::Label> titleLabel_, bodyLabel_;
    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::Button> continueButton_, closeButton_;
    base::ScopedObserver observer_;
    bool done_ = false;
};
