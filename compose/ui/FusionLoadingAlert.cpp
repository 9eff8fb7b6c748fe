/*
 * Builds a one-button alert from the error's localized description and presents it animated over
 * the given screen.
 */
#include "compose/ui/FusionLoadingAlert.h"

#include "platform/base/Localized.h"
#include "platform/ui/AlertController.h"

void FusionLoadingAlert::present(ui::ViewController& screen, const std::string& title,
                                 const base::Error& error, std::function<void()> dismissed) {
    auto alert =
        ui::AlertController::create(title, error.localizedDescription, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel,
                                             [dismissed](ui::AlertAction&) {
                                                 // An empty std::function throws when called, so a
                                                 // caller may pass none and OK then only closes the
                                                 // alert.
                                                 if (dismissed) dismissed();
                                             }));
    screen.presentViewController(alert, true);
}
