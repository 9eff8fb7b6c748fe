/*
 * Builds the camera's settings pages from schema files and puts the first one at the root of a
 * navigation controller. One factory makes both the opening page and its child pages, so a schema
 * that cannot be read gives null at either level. The opening page is fully configured before it
 * enters the navigation controller, which then takes its orientations from whichever page is on
 * top.
 */
#include "camera/ui/CameraSettingsTableViewController.h"

#include "platform/base/Log.h"
#include "platform/ui/TableView.h"

std::shared_ptr<CameraSettingsTableViewController> CameraSettingsTableViewController::named(
    const std::string& file, base::UserDefaults& defaults) {
    auto reader = ui::SettingsReader::named(file);
    if (!reader.ok()) {
        base::log("Camera settings: cannot read the schema " + file + ": " +
                  reader.error().localizedDescription);
        return nullptr;
    }
    return std::make_shared<CameraSettingsTableViewController>(reader.value(), defaults);
}

// The result names the chooser to hide, not the one to show: true hides the one without HEIC.
const char* CameraSettingsTableViewController::hiddenImageFormatIdentifier(bool heicCaptureSupported) {
    return heicCaptureSupported ? kImageFormatWithoutHEICIdentifier : kImageFormatIdentifier;
}

std::vector<ui::InterfaceOrientation> CameraSettingsNavigationController::supportedInterfaceOrientations() const {
    // The cast gives null for a top screen of another type as well as for none, so both fall to
    // portrait.
    if (auto settings = std::dynamic_pointer_cast<CameraSettingsTableViewController>(topViewController()))
        return settings->supportedInterfaceOrientations();
    return {ui::InterfaceOrientation::Portrait};
}

std::shared_ptr<CameraSettingsNavigationController>
CameraSettingsTableViewController::navigationControllerForSettingsFile(
    const std::string& file, const std::string& title,
    const std::shared_ptr<ui::SettingsViewControllerDelegate>& delegate, bool heicCaptureSupported,
    std::set<std::string> hiddenKeys, base::UserDefaults& defaults) {
    auto settings = named(file, defaults);
    if (!settings) return nullptr;
    settings->delegate = delegate;
    // An empty title leaves the screen the title it already has.
    if (!title.empty()) settings->setTitle(title);
    settings->setHiddenKeys(std::move(hiddenKeys));
    settings->hideItemsWithIdentifiers({hiddenImageFormatIdentifier(heicCaptureSupported)});
    auto navigation = std::make_shared<CameraSettingsNavigationController>();
    navigation->setViewControllers({settings}, false);
    return navigation;
}

std::shared_ptr<ui::SettingsViewController> CameraSettingsTableViewController::childSettingsViewController(
    const std::string& file) {
    // Passing on this page's own defaults keeps a child from falling back to the standard store.
    return named(file, defaults());
}

void CameraSettingsTableViewController::viewDidLoad() {
    tableView()->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    ui::SettingsViewController::viewDidLoad();
}

std::vector<ui::InterfaceOrientation> CameraSettingsTableViewController::supportedInterfaceOrientations()
    const {
    return {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::PortraitUpsideDown,
            ui::InterfaceOrientation::LandscapeLeft, ui::InterfaceOrientation::LandscapeRight};
}
