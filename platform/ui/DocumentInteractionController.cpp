/*
 * Offers one file in an action sheet and reports the sheet's life to a weakly held delegate. The
 * shared state is menu_: it is set just before presenting and cleared in menuEnded, which both
 * sheet actions and dismissMenuAnimated reach, so one ended menu is reported once. The handlers
 * hold weak references made from this object, so it must be owned by a shared_ptr, as the factory
 * arranges.
 */
#include "platform/ui/DocumentInteractionController.h"

#include <filesystem>

#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/NavigationBar.h"

namespace ui {

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    std::string path) {
    return std::make_shared<DocumentInteractionController>(std::move(path));
}

bool DocumentInteractionController::presentOpenInMenuFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item,
                                                                       ViewController& presenter, bool animated) {
    std::error_code error;
    // The error_code overload makes a failed lookup answer false instead of throwing. A relative
    // path is refused even if it would resolve from the working directory.
    if (!std::filesystem::path(path_).is_absolute() || !std::filesystem::is_regular_file(path_, error)) {
        base::log("DocumentInteractionController: no file to offer");
        return false;
    }
    auto menu = AlertController::create(std::filesystem::path(path_).filename().string(), "",
                                        AlertControllerStyle::ActionSheet);
    // The handlers capture a weak reference because menu_ keeps the sheet alive; a strong one
    // could form an ownership cycle.
    std::weak_ptr<DocumentInteractionController> weak = weak_from_this();
    menu->addAction(AlertAction::create(base::localized("Open with Default Application"), AlertActionStyle::Default,
                                        [weak](AlertAction&) {
                                            auto self = weak.lock();
                                            if (!self) return;
                                            if (auto target = self->delegate.lock())
                                                target->documentInteractionControllerWillBeginSendingToApplication(
                                                    *self, kDefaultApplication);
                                            DesktopLauncher::shared().openFile(self->path_);
                                            self->menuEnded();
                                        }));
    menu->addAction(AlertAction::create(base::localized("Cancel"), AlertActionStyle::Cancel, [weak](AlertAction&) {
        if (auto self = weak.lock()) self->menuEnded();
    }));
    if (item) menu->popoverPresentationController().setBarButtonItem(item);
    if (auto target = delegate.lock()) target->documentInteractionControllerWillPresentOpenInMenu(*this);
    menu_ = menu;
    presenter.presentViewController(menu, animated);
    // A presenter that refuses leaves the sheet without a presenting controller. Clearing menu_
    // then keeps openInMenu() from returning a sheet that is not shown.
    if (!menu->presentingViewController()) {
        menu_.reset();
        return false;
    }
    return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool animated) {
    auto menu = menu_;
    if (!menu || !menu->presentingViewController()) return;
    std::weak_ptr<DocumentInteractionController> weak = weak_from_this();
    menu->dismissViewController(animated, [weak] {
        if (auto self = weak.lock()) self->menuEnded();
    });
}

void DocumentInteractionController::menuEnded() {
    if (!menu_) return;
    // Cleared before the delegate is told, so that a delegate asking for openInMenu() already gets
    // null and a second call stops at the check above.
    menu_.reset();
    if (auto target = delegate.lock()) target->documentInteractionControllerDidDismissOpenInMenu(*this);
}

}  // namespace ui
