// CameraSettingsTableViewController: the camera's settings screen: a settings screen of the camera's
// schemas ("Camera-Root", "Camera-PhotoSettings", "Camera-VideoSettings") in the camera's look (no
// status bar, white scroll indicators, every orientation). The camera opens it, serves its delegate
// (the end of the settings, the reset buttons) and applies its preferences again when it ends. The
// screens sit in a CameraSettingsNavigationController, which turns as its top screen allows.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SettingsViewController.h"
#include "platform/ui/TraitCollection.h"

// A navigation controller that allows the orientations of its top screen (a camera settings screen's
// every orientation), and portrait alone for any other top screen or none.
class CameraSettingsNavigationController : public ui::NavigationController {
public:
    std::vector<ui::InterfaceOrientation> supportedInterfaceOrientations() const;
};

class CameraSettingsTableViewController : public ui::SettingsViewController {
public:
    static constexpr const char* kRootSettingsFile = "Camera-Root";
    static constexpr const char* kPhotoSettingsFile = "Camera-PhotoSettings";
    static constexpr const char* kVideoSettingsFile = "Camera-VideoSettings";
    // The keys of the schemas' button items.
    static constexpr const char* kResetCaptureSettingsKey = "ResetCaptureSettings";
    static constexpr const char* kResetAllSettingsKey = "ResetAllSettings";
    // The two image-format choosers, with and without HEIC; the screen shows one of them.
    static constexpr const char* kImageFormatIdentifier = "imageFormatValueSpecifier";
    static constexpr const char* kImageFormatWithoutHEICIdentifier = "imageFormatValueSpecifierWithoutHEIC";

    using ui::SettingsViewController::SettingsViewController;

    // The screen of a camera schema; none (logged) when the schema cannot be read.
    static std::shared_ptr<CameraSettingsTableViewController> named(
        const std::string& file, base::UserDefaults& defaults = base::UserDefaults::standard());
    // The screen as the camera opens it: `file` titled `title`, telling `delegate`, without the items
    // of `hiddenKeys` and without the image-format chooser that does not fit (the one without HEIC when
    // HEIC capture is supported, else the one with it), as the root of a navigation controller. None
    // when the schema cannot be read.
    static std::shared_ptr<CameraSettingsNavigationController> navigationControllerForSettingsFile(
        const std::string& file, const std::string& title,
        const std::shared_ptr<ui::SettingsViewControllerDelegate>& delegate, bool heicCaptureSupported,
        std::set<std::string> hiddenKeys = {}, base::UserDefaults& defaults = base::UserDefaults::standard());
    // The identifier of the image-format chooser to hide.
    static const char* hiddenImageFormatIdentifier(bool heicCaptureSupported);

    // Child pages are camera settings screens too.
    std::shared_ptr<ui::SettingsViewController> childSettingsViewController(const std::string& file) override;
    void viewDidLoad() override;
    bool prefersStatusBarHidden() const override { return true; }
    std::vector<ui::InterfaceOrientation> supportedInterfaceOrientations() const;
};
