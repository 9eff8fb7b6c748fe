/*
 * Shows a card that explains how to gain access to the camera's device nodes. The views are built
 * first with an empty body; a worker then lists the nodes, looks up the user name and composes the
 * text, and the main queue fills in the label. The advice depends on what was found: no node,
 * nodes that are all open to the user, or nodes whose groups the user should join.
 */
#include "camera/ui/ZOVCameraAccessHelpViewController.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"

std::string ZOVCameraAccessHelpViewController::deviceFolder = "/dev";

namespace {

// This user's login name (the user number when the system has no name for it).
std::string cameraAccessHelpUserName() {
    struct passwd record {};
    struct passwd* result = nullptr;
    // The record's strings live in this buffer, so the name is copied into the returned string
    // before the buffer goes.
    std::vector<char> buffer(16384);
    // A return of zero with a null result means that the user has no entry, so both are tested. An
    // error, such as a buffer that is too small, also falls back to the number.
    if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_name)
        return result->pw_name;
    return std::to_string(::getuid());
}

}  // namespace

std::string ZOVCameraAccessHelpViewController::helpText(const std::vector<capture::VideoDeviceNode>& nodes,
                                                        const std::string& user) {
    if (nodes.empty())
        return base::substitute(
            base::localized("No camera was found: %s holds no camera device (video0, video1, ...). Connect the "
                            "camera, then come back."),
            {deviceFolder});
    std::string text = base::localized("The camera is reached through its device node:") + "\n";
    std::vector<std::string> groups;
    for (const auto& node : nodes) {
        text += base::substitute(node.accessible ? base::localized("%s, group \"%s\" (open to you)")
                                                 : base::localized("%s, group \"%s\""),
                                 {node.path, node.group}) +
                "\n";
        // Only nodes closed to the user ask for a group, and each group is taken once: two closed
        // nodes in the group video give a single command.
        if (!node.accessible && std::find(groups.begin(), groups.end(), node.group) == groups.end())
            groups.push_back(node.group);
    }
    // Nodes exist and all are open to the user, so permissions are not the obstacle and the advice
    // turns to other programs.
    if (groups.empty())
        return text + "\n" + base::localized("Close the other programs that use the camera, then come back.");
    text += "\n" + base::localized("Add your user to the camera's group in a terminal:") + "\n";
    // The a in -aG appends; -G alone would replace the user's other supplementary groups. The
    // command stays outside the localized text because it must be typed exactly.
    for (const auto& group : groups) text += "sudo usermod -aG " + group + " " + user + "\n";
    // A running session keeps the groups it got at login, so the change needs a new one.
    return text + base::localized("Then log out, log in again and come back.");
}

void ZOVCameraAccessHelpViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ui::Color::white(0, 0.6));
    // The card leaves 16 points on either side of the 375 wide root. Its subviews use the card's
    // own coordinates: 343 less two margins of 16 gives the labels' width of 311.
    contentView_ = std::make_shared<ui::View>(base::Rect{16, 130, 343, 360});
    contentView_->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
    contentView_->setBackgroundColor(ui::Color::white(0.15, 1));
    contentView_->layer().setCornerRadius(16);
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFrame({16, 16, 311, 30});
    titleLabel_->setFont(ui::Font::boldSystemFont(20));
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setText(base::localized("Allow the camera"));
    bodyLabel_ = std::make_shared<ui::Label>();
    bodyLabel_->setFrame({16, 54, 311, 240});
    // Zero lifts the line limit, as the text grows with the number of nodes and groups.
    bodyLabel_->setNumberOfLines(0);
    bodyLabel_->setTextColor(ui::Color::lightGray());
    doneButton_ = ui::Button::create(ui::ButtonType::System);
    doneButton_->setTitle(base::localized("Done"));
    doneButton_->setFrame({101, 304, 140, 44});
    for (const auto& view :
         std::initializer_list<std::shared_ptr<ui::View>>{titleLabel_, bodyLabel_, doneButton_})
        contentView_->addSubview(view);
    root->addSubview(contentView_);
    setView(root);
}

void ZOVCameraAccessHelpViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The device folder is listed and its groups looked up (maybe through a network name service) on a
    // worker; the text follows when it is made.
    base::Queue::global(base::Queue::Priority::High).async([weak, folder = deviceFolder] {
        std::string text = helpText(capture::videoDeviceNodes(folder), cameraAccessHelpUserName());
        // Views are touched on the main queue only, and the page is locked only there, so the
        // worker never keeps it alive. If the page is gone by then, the text is dropped.
        base::Queue::main().async([weak, text = std::move(text)] {
            if (auto strong = std::static_pointer_cast<ZOVCameraAccessHelpViewController>(weak.lock()))
                strong->bodyLabel_->setText(text);
        });
    });
    doneButton_->addTarget(
        [weak] {
            if (auto strong = std::static_pointer_cast<ZOVCameraAccessHelpViewController>(weak.lock()))
                strong->dismissAnimated();
        },
        ui::ControlEvent::TouchUpInside);
}
