// ui::DocumentInteractionController: the open-in menu for a file. The menu is an action sheet that
// offers to open the file with the desktop's default application for its type (handed over through
// the desktop launcher); on large screens it points at a bar button item.
#pragma once

#include <memory>
#include <string>

namespace ui {

class AlertController;
class BarButtonItem;
class DocumentInteractionController;
class ViewController;

class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerWillPresentOpenInMenu(DocumentInteractionController&) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) {}
    // `application` names the handler the file goes to (kDefaultApplication: the desktop's default).
    virtual void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController&,
                                                                            const std::string& /*application*/) {}
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    static constexpr const char* kDefaultApplication = "default";

    // `path`: the absolute path of the file to hand over.
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(std::string path);
    explicit DocumentInteractionController(std::string path) : path_(std::move(path)) {}

    const std::string& URL() const { return path_; }
    std::weak_ptr<DocumentInteractionControllerDelegate> delegate;

    // Shows the menu over `presenter`. False, with nothing shown, when the file is not there or the
    // presenter cannot present now.
    bool presentOpenInMenuFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, ViewController& presenter,
                                            bool animated);
    void dismissMenuAnimated(bool animated);
    // The menu while it is shown.
    std::shared_ptr<AlertController> openInMenu() const { return menu_; }

private:
    void menuEnded();
    std::string path_;
    std::shared_ptr<AlertController> menu_;
};

}  // namespace ui
