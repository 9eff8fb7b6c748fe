// ZOVCollectionsViewController: the albums screen: the library's collections of one source at a time
// (albums, moments, smart albums, shared, synced), chosen with a tab bar under the list, each row with
// name, start date, item count and key thumbnail. On the albums tab albums are renamed and deleted,
// and created with the + of Edit mode; Command-N creates one on every tab. Choosing a row opens the
// grid on that collection.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/ui/ZOVAlbumRowLoader.h"
#include "browser/ui/ZOVAlbumTableViewCell.h"
#include "library/core/ZOVCollectionsDataSource.h"
#include "platform/base/Formatters.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZOVCollectionsViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ZOVCollectionsDataSourceDelegate {
public:
    static constexpr const char* kLastActiveTabTagKey = "CollectionsView.LastActiveTabTag";
    static constexpr const char* kSegueToThumbnailsView = "segueToThumbnailsView";
    static constexpr const char* kSegueToThumbnailsViewNoAnimation = "segueToThumbnailsViewNoAnimation";

    ZOVCollectionsViewController();
    ~ZOVCollectionsViewController() override;

    // The source the opener asked for (0, albums, from the home screen); the tab shown is
    // dataSource()->sourceType().
    std::uint64_t sourceType() const { return sourceType_; }
    void setSourceType(std::uint64_t type) { sourceType_ = type; }
    static std::uint64_t dataSourceTypeForTabTag(int tag);

    const std::shared_ptr<ZOVCollectionsDataSource>& dataSource() const { return dataSource_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::TabBar>& tabBar() const { return tabBar_; }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::BarButtonItem>& addButton() const { return addButton_; }
    // Shown over the table when the tab has nothing: what is missing and, for albums, how to make one.
    const std::shared_ptr<ui::Label>& emptyLabel() const { return emptyLabel_; }
    std::shared_ptr<ui::BarButtonItem> editButtonItem();
    bool isEditing() const { return editing_; }
    ZOVAlbumRowLoader& rowLoader() { return rowLoader_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    void loadContentFromSourceType(std::uint64_t type);
    void tabBarDidSelectItem(const std::shared_ptr<ui::TabBarItem>& item);
    void setEditing(bool editing, bool animated);
    void addAction();
    void backAction();
    void createNewAlbumWithName(const std::string& name);
    void refreshVisibleItems();
    bool shouldPerformSegueWithIdentifier(const std::string& identifier) const;
    void performSegueWithIdentifier(const std::string& identifier);

    // Table.
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    bool canEditRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, ui::IndexPath) override;
    bool supportsEditing() const override { return true; }
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 70; }
    bool shouldHighlightRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didEndDisplayingCell(ui::TableView&, ui::TableViewCell&, ui::IndexPath) override;

    // Data source reports.
    void dataSourceContentWasReloaded(ZOVCollectionsDataSource&) override;
    void dataSourceRemovedItems(ZOVCollectionsDataSource&, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) override;

private:
    void configureCell(const std::shared_ptr<ZOVAlbumTableViewCell>& cell, ui::IndexPath indexPath);
    void updateEmptyLabel();
    std::shared_ptr<ZOVCollectionsViewController> selfPointer();

    std::uint64_t sourceType_ = 0;
    std::shared_ptr<ZOVCollectionsDataSource> dataSource_;
    ZOVAlbumRowLoader rowLoader_{ZOVAlbumTableViewCell::kThumbnailSide};
    base::DateFormatter dateFormatter_;
    base::ScopedObserver applicationDidBecomeActiveObserver_;
    bool viewDidAppear_ = false;
    bool appearedOnce_ = false;
    bool editing_ = false;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::TabBar> tabBar_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::BarButtonItem> addButton_;
    std::shared_ptr<ui::BarButtonItem> editButtonItem_;
    std::shared_ptr<ui::Label> emptyLabel_;
};
