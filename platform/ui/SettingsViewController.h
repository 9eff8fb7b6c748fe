// The settings screens generated from settings schemas: ui::SettingsViewController lists one schema
// page's items as a grouped table (toggles, sliders, titles, multi-value items and child pages),
// reading and writing the user defaults; ui::SettingsValueListViewController picks one value of a
// multi-value item. Items can be hidden by their identifier, down a chain of child pages.
#pragma once

#include <functional>
#include <memory>
#include <optional>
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
    // The item of a row.
    const SettingsItem* itemAt(IndexPath indexPath) const;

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

    std::shared_ptr<SettingsReader> reader_;
    const base::Bundle& bundle_;
    std::optional<std::vector<std::string>> hidden_;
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
