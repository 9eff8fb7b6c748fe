// The settings screens generated from settings schemas: ui::SettingsViewController lists one schema
// page's items as a grouped table (toggles, sliders, titles, multi-value items and child pages),
// reading and writing the user defaults; ui::SettingsValueListViewController picks one value of a
// multi-value item. Items can be hidden by their identifier or their key, down a chain of child pages;
// the screen's delegate hears when the user is done and when a button item is tapped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/SettingsSchema.h"
#include "platform/ui/TableView.h"

namespace ui {

// What both kinds of settings screen share: the defaults they work on, the fitting popover size,
// and the hook the application styles them through.
class SettingsScreen : public TableViewController {
public:
    explicit SettingsScreen(base::UserDefaults& defaults);

    base::UserDefaults& defaults() const { return defaults_; }
    // Runs when any settings screen has loaded its view.
    static void setViewDidLoadHook(std::function<void(SettingsScreen&)> hook);
    // Keeps an object (a table delegate put in front of the screen's own) as long as the screen.
    void keepAlive(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }

    // The size for a popover: 375 points wide, as high as the screen needs at that width (at most
    // 5000) but never lower than 550.
    base::Size fittingContentSize();
    static constexpr double kPopoverWidth = 375, kMinimumPopoverHeight = 550, kHeightLimit = 5000;

    void viewDidLoad() override;

protected:
    base::UserDefaults& defaults_;

private:
    std::vector<std::shared_ptr<void>> kept_;
};

class SettingsViewController;

// What a settings screen tells the screen that opened it (every page of one chain tells the same one).
class SettingsViewControllerDelegate {
public:
    virtual ~SettingsViewControllerDelegate() = default;
    // The user is done with the settings (the Done item of the first page).
    virtual void settingsViewControllerDidEnd(SettingsViewController& controller) = 0;
    // A button item was tapped; `key` is its "Key".
    virtual void settingsViewControllerButtonTappedForKey(SettingsViewController& /*controller*/,
                                                          const std::string& /*key*/) {}
};

class SettingsViewController : public SettingsScreen {
public:
    SettingsViewController(std::shared_ptr<SettingsReader> reader, base::UserDefaults& defaults,
                           const base::Bundle& bundle = base::Bundle::main());
    // The screen of a schema in the bundle; none (logged) when it cannot be read.
    static std::shared_ptr<SettingsViewController> named(const std::string& file,
                                                         base::UserDefaults& defaults,
                                                         const base::Bundle& bundle = base::Bundle::main());

    const std::shared_ptr<SettingsReader>& settingsReader() const { return reader_; }
    // Leaves out the items whose "Identifier" is in the list and reloads; child pages pushed from
    // this screen hide the same identifiers.
    void hideItemsWithIdentifiers(std::vector<std::string> identifiers);
    const std::optional<std::vector<std::string>>& hiddenIdentifiers() const { return hidden_; }
    // Leaves out the items whose "Key" is in the set; a group whose key is in it leaves out its whole
    // section. Child pages pushed from this screen hide the same keys.
    void setHiddenKeys(std::set<std::string> keys);
    const std::set<std::string>& hiddenKeys() const { return hiddenKeys_; }
    // The item of a row.
    const SettingsItem* itemAt(IndexPath indexPath) const;
    // The index path of the (shown) item of a key; none when it is not shown.
    std::optional<IndexPath> indexPathForKey(const std::string& key) const;

    // Told when the user is done and when a button item is tapped; child pages tell the same one.
    std::weak_ptr<SettingsViewControllerDelegate> delegate;
    // The first page of a chain shows a Done item (child pages never do).
    bool showDoneButton() const { return showDoneButton_; }
    void setShowDoneButton(bool show) { showDoneButton_ = show; }
    // The Done item: tells the delegate that the settings ended.
    void doneAction();
    // The screen of a child page's schema (a screen of the same kind in subclasses); none when the
    // schema cannot be read.
    virtual std::shared_ptr<SettingsViewController> childSettingsViewController(const std::string& file);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    int numberOfSectionsInTableView(TableView&) override;
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(TableView&, int section) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;

private:
    void configureToggle(TableViewCell& cell, const SettingsItem& item);
    void configureSlider(TableViewCell& cell, const SettingsItem& item);
    void configureTextField(TableViewCell& cell, const SettingsItem& item);
    // The sections shown: the reader's, less the items and groups of hidden keys.
    void updateShownSections();

    std::shared_ptr<SettingsReader> reader_;
    const base::Bundle& bundle_;
    std::optional<std::vector<std::string>> hidden_;
    std::set<std::string> hiddenKeys_;
    std::vector<SettingsSection> shown_;
    bool showDoneButton_ = true;
};

class SettingsValueListViewController : public SettingsScreen {
public:
    SettingsValueListViewController(SettingsItem item, base::UserDefaults& defaults);

    const SettingsItem& item() const { return item_; }
    // After the user picked a value.
    std::function<void(SettingsValueListViewController&)> didChangeValue;
    // As the screen that presented it; false when it was not presented.
    bool prefersStatusBarHidden() const override;

    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    std::optional<std::string> titleForFooterInSection(TableView&, int section) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;

private:
    SettingsItem item_;
};

}  // namespace ui
