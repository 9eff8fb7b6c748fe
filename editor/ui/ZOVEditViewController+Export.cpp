// ZOVEditViewController: export, send to another app and the share sheet.
#include "app/core/GAManager.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Paths.h"

void ZOVEditViewController::activityAction() {
    GAManager::trackEvent("UI", "Editor", "Activity");
}

std::string ZOVEditViewController::sendToAppFileURL() const {
    return base::Paths::documentsFolder() + "/Image.jpg";
}
