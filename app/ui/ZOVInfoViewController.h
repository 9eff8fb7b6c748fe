// ZOVInfoViewController: the screen in the root frame's left drawer: "What's New", support, legal
// notices, contact, and the maker's pages, with the application's version in its header. It decides
// whether the shipped "What's New" page (identified by the CRC-32 of its file) has been seen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BadgeView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZOVLegalViewController;
class ZOVLegalViewControllerDelegate;
class ZOVIDViewController;
class ZOVIDViewControllerDelegate;

class ZOVInfoViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
public:
    struct Row {
        std::string name, icon, selector;
    };

    ZOVInfoViewController();

    static std::optional<std::string> whatsNewHTMLPath();
    static std::uint32_t whatsNewCRC32();
    static bool didShowWhatsNewForThisVersion();
    static void setDidShowWhatsNewForThisVersion();
    static int badgeCount();
    static constexpr const char* kWhatsNewViewedKey = "WhatsNewViewedCRC32";
    // The companion camera application's store page; no default (the deployment sets it).
    static constexpr const char* kCompanionAppKey = "Info.CompanionAppURL";
    // The zlib CRC-32 (initial value 0) of some bytes.
    static std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length);
    // "Version: %@ (%@)" with the short version and the last component of the build version.
    static std::string versionText(const std::string& shortVersion, const std::string& buildVersion);

    // Maker's addresses: settings ("Info.SupportURL", ...) with the deployment's defaults.
    static std::string addressFor(const std::string& key);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    const std::vector<std::vector<Row>>& tableData() const { return tableData_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    // Runs the row's action (as a selection does, without the deferral).
    void performAction(const std::string& selector);

    void whatsNewAction();
    void whatsNewDoneAction();
    void supportAction();
    void legalAction();
    void legalViewControllerDidFinish(ZOVLegalViewController& controller);
    void contactAction();
    void facebookAction();
    void twitterAction();
    void websiteAction();
    // The account row of the header: the sign-in screen in its own navigation controller.
    void zovIDAction();
    void zovIDViewControllerDidFinish(ZOVIDViewController& controller);
    // The footer's button: the store page of the companion camera application (the setting
    // "Info.CompanionAppURL"; without one the button is hidden).
    void vantrelAction();
    void showErrorAlertWithTitle(const std::string& title, const std::string& message);

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    double heightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView&, int section) override;
    double heightForFooterInSection(ui::TableView&, int section) override;

    const std::shared_ptr<ui::BadgeView>& whatsNewBadge() const { return badge_; }

private:
    void presentInNavigationController(const std::shared_ptr<ui::ViewController>& screen);

    std::vector<std::vector<Row>> tableData_;
    std::shared_ptr<ui::TableView> tableView_;
    std::optional<ui::IndexPath> selectedIndexPath_;
    std::shared_ptr<ui::BadgeView> badge_;
    std::shared_ptr<ui::View> header_;
    std::shared_ptr<ui::View> footer_;
    std::shared_ptr<ZOVLegalViewControllerDelegate> legalDelegate_;
    std::shared_ptr<ZOVIDViewControllerDelegate> accountDelegate_;
};
