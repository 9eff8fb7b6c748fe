/*
 * Asks what to do when an edit would overwrite a Live Photo, and passes the caller's completion to
 * the road chosen. The three actions share one completion, and whichever runs first takes it.
 */
#include "viewer/ui/ZOVLivePhotoSavePrompt.h"

#include "platform/base/Localized.h"
#include "platform/ui/AlertController.h"

// Climbs to the outermost container first and then follows the chain of presented screens to its
// end, so the controller is not presented from a screen that already presents another. `from` must
// not be null.
void presentOverTopmost(const std::shared_ptr<ui::ViewController>& from,
                        const std::shared_ptr<ui::ViewController>& controller) {
    std::shared_ptr<ui::ViewController> presenter = from;
    while (presenter->parentViewController()) presenter = presenter->parentViewController();
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
    auto anchor = presenter->view();
    controller->popoverPresentationController().setSourceView(anchor);
    base::Point centre = anchor->bounds().center();
    controller->popoverPresentationController().setSourceRect({centre.x, centre.y, 1, 1});
    presenter->presentViewController(controller, true);
}

void presentLivePhotoSavePrompt(const std::shared_ptr<ui::ViewController>& from, ZOVSaveRoad replace,
                                ZOVSaveRoad saveAsNew, ZOVAsset::CommitCompletion completion) {
    // Held by shared_ptr because each action's handler has its own copy of `take`, and all copies
    // must empty the same slot.
    auto done = std::make_shared<ZOVAsset::CommitCompletion>(std::move(completion));
    auto take = [done] {
        // A moved-from std::function has an unspecified state, so the slot is cleared explicitly.
        // A second take therefore returns an empty function.
        ZOVAsset::CommitCompletion taken = std::move(*done);
        *done = nullptr;
        return taken;
    };
    auto sheet = ui::AlertController::create("", base::localized("Replace the current Live Photo with a still photo?"),
                                             ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(ui::AlertAction::create(base::localized("Replace Live Photo"), ui::AlertActionStyle::Destructive,
                                             [replace, take](ui::AlertAction&) { replace(take()); }));
    sheet->addAction(ui::AlertAction::create(base::localized("Save to New Photo"), ui::AlertActionStyle::Default,
                                             [saveAsNew, take](ui::AlertAction&) { saveAsNew(take()); }));
    sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                             [take](ui::AlertAction&) {
                                                 // Tested because the completion may be empty, either
                                                 // from the caller or because it was already taken.
                                                 // Cancel reports no result, only an error.
                                                 if (auto completion = take())
                                                     completion(std::nullopt, base::Error{"Pixqua", 3072, ""});
                                             }));
    presentOverTopmost(from, sheet);
}
