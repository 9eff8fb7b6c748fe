// ZOVCameraPermissionDeniedViewController: the overlay the camera shows when it may not use the camera.
// It explains the situation, offers the system's settings page, removes itself once the application is
// active again with access to the camera and the photo library, and tells the camera the outcome: YES
// when access was granted, NO when the user cancelled.
#pragma once

#include <functional>
#include <memory>

#include "app/ui/ZOVPopoverViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class ZOVCameraPermissionDeniedViewController : public ZOVPopoverViewController {
public:
    static constexpr double kCornerRadius = 16;

    // Called once: YES when access was granted, NO when the user cancelled.
    std::function<void(bool granted)> completionHandler = [](bool) {};

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<ui::Button>& continueButton() const { return continueButton_; }

    void loadView() override;
    void viewDidLoad() override;
    // Dismisses the screen, then tells the completion NO.
    void cancelAction();
    // Opens the system's settings page for the application; the screen stays.
    void continueAction();
    // With access to the camera and the photo library: dismisses the screen and tells the completion YES.
    void applicationDidBecomeActiveNotification();

    // Whether the camera may be used (the capture layer's answer unless a test replaces it).
    static std::function<bool()> cameraAuthorized;

private:
    void finish(bool granted);

    std::shared_ptr<ui::Label> titleLabel_, bodyLabel_;
    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::Button> cancelButton_, continueButton_;
    base::ScopedObserver observer_;
    bool done_ = false;
};
