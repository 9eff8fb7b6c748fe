/*
 * Asks before a deletion with an action sheet and hands the caller's callback to its destructive
 * action; nothing is deleted here.
 */
#include "viewer/ui/ZOVDeleteConfirmation.h"

#include "platform/base/Localized.h"

std::shared_ptr<ui::AlertController> presentDeleteConfirmation(
    ui::ViewController& presenter, std::size_t count, const std::shared_ptr<ui::BarButtonItem>& anchor,
    std::function<void()> confirmed) {
    auto sheet = ui::AlertController::create(
        "",
        count == 1 ? base::localized("This item will be deleted from your Photo Library")
                   : base::localizedPlural("These %d items will be deleted from your Photo Library",
                                           std::int64_t(count)),
        ui::AlertControllerStyle::ActionSheet);
    // The callback is moved into the action, so it lives as long as the sheet's action does. An
    // empty one is accepted, and Delete then just closes the question.
    sheet->addAction(ui::AlertAction::create(base::localized("Delete"), ui::AlertActionStyle::Destructive,
                                             [confirmed = std::move(confirmed)](ui::AlertAction&) {
                                                 if (confirmed) confirmed();
                                             }));
    sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    // With a null anchor the popover gets no source item from here.
    if (anchor) sheet->popoverPresentationController().setBarButtonItem(anchor);
    presenter.presentViewController(sheet, true);
    return sheet;
}
