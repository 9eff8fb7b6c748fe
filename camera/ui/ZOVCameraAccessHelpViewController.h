// ZOVCameraAccessHelpViewController: the page "Open Settings" shows where the desktop has no camera
// settings of its own: the camera's device nodes, the group each belongs to, and how this user joins
// that group. Done removes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ui/ZOVPopoverViewController.h"
#include "platform/capture/DeviceManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class ZOVCameraAccessHelpViewController : public ZOVPopoverViewController {
public:
    // Where the camera's nodes are looked for ("/dev"; tests give a folder of their own).
    static std::string deviceFolder;

    // The page's text for these nodes and this user's login name.
    static std::string helpText(const std::vector<capture::VideoDeviceNode>& nodes, const std::string& user);

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<ui::Button>& doneButton() const { return doneButton_; }

    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::Label> titleLabel_, bodyLabel_;
    std::shared_ptr<ui::Button> doneButton_;
};
