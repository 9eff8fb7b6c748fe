// ZOVPhotosPermissionDeniedViewController: the overlay the home screen shows when the application may
// not use the photo library. It explains the situation, offers the system's settings page, removes
// itself once the application is active again with access, and can be closed (returning to the
// screen under it).
#pragma once

#include <functional>
#include <memory>

#include "app/ui/ZOVPopoverViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class ZOVPhotosPermissionDeniedViewController : public ZOVPopoverViewController {
public:
    std::function<void(bool granted)> completionHandler = [](bool) {};

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void applicationDidBecomeActiveNotification();
    void continueAction();
    // Closes the screen without access: the completion is told NO.
    void closeAction();
    // Whether the camera is authorised (the desktop has no camera permission: true unless a test says).
    static std::function<bool()> cameraAuthorized;
    // The address of the application's settings page, opened by continueAction.
    static constexpr const char* kSettingsPageKey = "Permissions.SettingsPage";

private:
    std::shared_ptr<ui::Label> titleLabel_, bodyLabel_;
    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::Button> continueButton_, closeButton_;
    base::ScopedObserver observer_;
    bool done_ = false;
};
