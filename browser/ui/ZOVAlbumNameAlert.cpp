/*
 * Builds the two alerts that ask for an album name and reports the answer through callbacks;
 * presenting them is left to the caller. Both tie their confirming button to the text field and
 * read the text only when that button is chosen. The handlers check for an empty text once more,
 * but differ in what they do then: saving calls nothing, renaming counts as a cancel.
 */
#include "browser/ui/ZOVAlbumNameAlert.h"

#include "platform/base/Localized.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextField.h"

namespace {
// The action follows the field: enabled exactly while it holds text, from the moment it is bound.
void bindToNonEmptyText(const std::shared_ptr<ui::AlertAction>& action, const std::shared_ptr<ui::TextField>& field) {
    // The field stores this closure, so holding the field strongly would keep it alive through
    // itself. The action is weak as well, and the closure does nothing once either is gone.
    std::weak_ptr<ui::AlertAction> weakAction = action;
    std::weak_ptr<ui::TextField> weakField = field;
    field->addTarget(
        [weakAction, weakField] {
            auto strongAction = weakAction.lock();
            auto strongField = weakField.lock();
            if (strongAction && strongField) strongAction->setEnabled(!strongField->text().empty());
        },
        ui::ControlEvent::EditingChanged);
    // Runs the handler once by hand, because no edit has happened yet. An empty field thus starts
    // with its button disabled, and one already holding a title starts with it enabled.
    field->sendActionsForControlEvents(ui::ControlEvent::EditingChanged);
}

// Returns an empty string when the alert is gone or has no field, so callers treat both cases like
// an empty name.
std::string fieldText(const std::weak_ptr<ui::AlertController>& weak) {
    auto alert = weak.lock();
    if (!alert || alert->textFields().empty()) return {};
    return alert->textFields().front()->text();
}
}  // namespace

std::shared_ptr<ui::AlertController> ZOVAlbumNameAlert::newAlbumAlert(
    std::function<void(const std::string& name)> onSave, std::function<void()> onCancel) {
    auto alert = ui::AlertController::create(base::localized("New Album"),
                                             base::localized("Enter a name for this album."),
                                             ui::AlertControllerStyle::Alert);
    // The alert owns its actions and they own their handlers; a strong pointer back to the alert
    // would close a cycle.
    std::weak_ptr<ui::AlertController> weak = alert;
    auto save = ui::AlertAction::create(base::localized("Save"), ui::AlertActionStyle::Default,
                                        [weak, onSave](ui::AlertAction&) {
                                            std::string name = fieldText(weak);
                                            if (!name.empty() && onSave) onSave(name);
                                        });
    alert->addTextField([](ui::TextField& field) { field.setPlaceholder(base::localized("Title")); });
    alert->addAction(save);
    alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                             [onCancel](ui::AlertAction&) {
                                                 if (onCancel) onCancel();
                                             }));
    alert->setPreferredAction(save);
    // The field must have been added by now, since front() on an empty list is undefined.
    bindToNonEmptyText(save, alert->textFields().front());
    return alert;
}

std::shared_ptr<ui::AlertController> ZOVAlbumNameAlert::renameAlert(
    const std::string& currentTitle, std::function<void(const std::string& title)> onRename,
    std::function<void()> onCancel) {
    // The title is a fixed text, not looked up.
    auto alert = ui::AlertController::create("Edit Album Name", "", ui::AlertControllerStyle::Alert);
    std::weak_ptr<ui::AlertController> weak = alert;
    alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                             [onCancel](ui::AlertAction&) {
                                                 if (onCancel) onCancel();
                                             }));
    auto rename = ui::AlertAction::create(base::localized("Rename"), ui::AlertActionStyle::Default,
                                          [weak, onRename, onCancel](ui::AlertAction&) {
                                              std::string title = fieldText(weak);
                                              // The caller still gets an answer here: an empty
                                              // title ends in onCancel, so state held while the
                                              // alert is open can be released.
                                              if (title.empty()) {
                                                  if (onCancel) onCancel();
                                                  return;
                                              }
                                              if (onRename) onRename(title);
                                          });
    alert->addAction(rename);
    // The title is captured by value, so the closure does not depend on the caller's string.
    alert->addTextField([currentTitle](ui::TextField& field) { field.setText(currentTitle); });
    bindToNonEmptyText(rename, alert->textFields().front());
    return alert;
}
