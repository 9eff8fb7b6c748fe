/*
 * Shows one data source's collections in a table, with a tab bar beneath it to switch source and a
 * toolbar that takes the tab bar's place during editing. loadView builds the views; viewDidLoad
 * wires them and loads the remembered tab. Loading a tab replaces dataSource_, which the table
 * callbacks read by index path. Creating, renaming and deleting only ask the library for a change,
 * and the rows follow when the data source reports back through the delegate methods at the end.
 * Callbacks kept by buttons, alerts and the notification center hold the controller weakly.
 */
#include "browser/ui/ZOVCollectionsViewController.h"

#include <algorithm>

#include "app/ui/ControllerUtilities.h"
#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ThumbnailGridSupport.h"
#include "browser/ui/ZOVAlbumNameAlert.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/NavigationController.h"

namespace {
// The tab bar and the toolbar share this height and the same strip at the bottom; the table ends
// where the strip begins.
constexpr double kCollectionsTabBarHeight = 49;
constexpr double kEditingTransitionDuration = 0.25;

}  // namespace

// The formatter serves only the row subtitles, which show a date without a time.
ZOVCollectionsViewController::ZOVCollectionsViewController() {
    dateFormatter_.setDateStyle(base::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(base::DateFormatter::Style::None);
}

// The table is null if the view was never loaded. It is a shared object handed out by tableView(),
// so it can outlive the controller and must not keep calling it.
ZOVCollectionsViewController::~ZOVCollectionsViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

// Works only once a shared_ptr owns the controller, so it must not be called from the constructor
// or the destructor.
std::shared_ptr<ZOVCollectionsViewController> ZOVCollectionsViewController::selfPointer() {
    return std::static_pointer_cast<ZOVCollectionsViewController>(shared_from_this());
}

// The tags are those given to the tab items in loadView, and the chosen one is saved in the user
// defaults, so renumbering them would change what a saved value opens. Tag 3 gives the shared
// source; tag 0 and unknown tags fall to albums.
std::uint64_t ZOVCollectionsViewController::dataSourceTypeForTabTag(int tag) {
    switch (tag) {
        case 1:
            return ZOVCollectionsDataSource::kMoments;
        case 2:
            return ZOVCollectionsDataSource::kSmartAlbums;
        case 3:
            return ZOVCollectionsDataSource::kShared;
        case 4:
            return ZOVCollectionsDataSource::kITunes;
        default:
            return ZOVCollectionsDataSource::kAlbums;
    }
}

void ZOVCollectionsViewController::loadView() {
    // The sizes here are only starting values; viewDidLayoutSubviews sets the real frames from the
    // view's bounds.
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    tableView_ = std::make_shared<ui::TableView>(base::Rect{0, 0, 375, 667 - kCollectionsTabBarHeight},
                                                 ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(tableView_);
    emptyLabel_ = std::make_shared<ui::Label>();
    emptyLabel_->setNumberOfLines(0);
    emptyLabel_->setTextAlignment(ui::TextAlignment::Center);
    emptyLabel_->setHidden(true);
    root->addSubview(emptyLabel_);
    // Both bars get this one frame, at y = 667 - 49 = 618, because only one of them is meant to
    // show at a time.
    base::Rect barFrame{0, 667 - kCollectionsTabBarHeight, 375, kCollectionsTabBarHeight};
    tabBar_ = std::make_shared<ui::TabBar>();
    tabBar_->setFrame(barFrame);
    tabBar_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    toolbar_ = std::make_shared<ui::Toolbar>();
    toolbar_->setFrame(barFrame);
    toolbar_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    root->addSubview(tabBar_);
    root->addSubview(toolbar_);
    // The last argument is the tag that dataSourceTypeForTabTag translates, so the two lists must
    // change together.
    std::vector<std::shared_ptr<ui::TabBarItem>> items{
        std::make_shared<ui::TabBarItem>(base::localized("Albums"), ui::Image::named("AlbumsTab"), 0),
        std::make_shared<ui::TabBarItem>(base::localized("Moments"), ui::Image::named("MomentsTab"), 1),
        std::make_shared<ui::TabBarItem>(base::localized("Smart Albums"), ui::Image::named("SmartAlbumsTab"),
                                         2),
        std::make_shared<ui::TabBarItem>(base::localized("Shared"), ui::Image::named("SharedTab"), 3),
        std::make_shared<ui::TabBarItem>(base::localized("iTunes"), ui::Image::named("iTunesTab"), 4)};
    tabBar_->setItems(items);
    std::weak_ptr<ZOVCollectionsViewController> weak;
    // The button has no action yet; viewDidLoad sets one that holds the controller weakly.
    addButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, nullptr);
    toolbar_->setItems({ui::BarButtonItem::flexibleSpace(), addButton_});
    setView(root);
}

// Made on first use and then kept, so that setEditing can retitle the same button the navigation
// bar shows. The controller owns the item, so a strong capture in its action would be a cycle that
// keeps both alive.
std::shared_ptr<ui::BarButtonItem> ZOVCollectionsViewController::editButtonItem() {
    if (!editButtonItem_) {
        std::weak_ptr<ZOVCollectionsViewController> weak = selfPointer();
        editButtonItem_ = ui::BarButtonItem::withTitle(base::localized("Edit"), ui::BarButtonItemStyle::Plain,
                                                       [weak](ui::BarButtonItem&) {
                                                           if (auto strong = weak.lock())
                                                               strong->setEditing(!strong->editing_, true);
                                                       });
    }
    return editButtonItem_;
}

void ZOVCollectionsViewController::viewDidLoad() {
    auto self = selfPointer();
    std::weak_ptr<ZOVCollectionsViewController> weak = self;
    const auto& skin = ZOVUISkin::sharedSkin();
    tableView_->setTableFooterView(std::make_shared<ui::View>(base::Rect{}));
    // In Edit mode a tap on an album renames it.
    tableView_->setAllowsSelectionDuringEditing(true);
    tableView_->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    tableView_->setBackgroundColor(skin.backgroundColor());
    tableView_->setSeparatorColor(skin.tableSeparatorColor());
    tableView_->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    // Registration has to come before the first load at the end of this method, because
    // cellForRowAtIndexPath dequeues by this identifier.
    tableView_->registerCell(ZOVAlbumTableViewCell::kIdentifier,
                             [](const std::string&) { return std::make_shared<ZOVAlbumTableViewCell>(); });
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    view()->setBackgroundColor(skin.backgroundColor());
    view()->setTintColor(skin.tintColor());
    emptyLabel_->setTextColor(ui::Color::lightGray());
    navigationItem()->setRightBarButtonItem(editButtonItem());
    // Matches editing_, which starts false: the tab bar shows and the toolbar waits for Edit mode.
    toolbar_->setHidden(true);
    addButton_->setAction([weak](ui::BarButtonItem&) {
        if (auto strong = weak.lock()) strong->addAction();
    });
    tabBar_->didSelectItem = [weak](ui::TabBar&, const std::shared_ptr<ui::TabBarItem>& item) {
        if (auto strong = weak.lock()) strong->tabBarDidSelectItem(item);
    };

    // The synced tab is offered only when there is something synced.
    auto synced = ZOVCollectionsDataSource::initWithSourceType(ZOVCollectionsDataSource::kITunes);
    synced->performFetchWithError(nullptr);
    if (synced->numberOfItems() == 0) {
        auto items = tabBar_->items();
        // Tabs are matched by the source they lead to and not by tag number, so the mapping stays
        // in dataSourceTypeForTabTag alone.
        std::erase_if(items, [](const std::shared_ptr<ui::TabBarItem>& item) {
            return dataSourceTypeForTabTag(item->tag()) == ZOVCollectionsDataSource::kITunes;
        });
        tabBar_->setItems(items);
    }
    auto tag = base::UserDefaults::standard().integerForKey(kLastActiveTabTagKey, 0);
    // Read again after the possible removal above, so that a tab no longer offered cannot be
    // found.
    auto items = tabBar_->items();
    auto found = std::find_if(items.begin(), items.end(), [tag](const std::shared_ptr<ui::TabBarItem>& item) {
        return item->tag() == tag;
    });
    // A saved tag with no tab falls back to the first one. With tag 4 saved and nothing synced,
    // the items carry tags 0 to 3, the search fails, and the tab with tag 0, albums, opens.
    auto selected = found != items.end() ? *found : items.front();
    tabBar_->setSelectedItem(selected);
    loadContentFromSourceType(dataSourceTypeForTabTag(selected->tag()));

    // The refresh is queued on the main queue instead of running inside the notification. The
    // controller may go away in between, so it is locked only when the queued block runs.
    applicationDidBecomeActiveObserver_ = base::ScopedObserver(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            services::kApplicationDidBecomeActiveNotification, [weak](const base::Notification&) {
                base::Queue::main().async([weak] {
                    if (auto strong = weak.lock()) strong->refreshVisibleItems();
                });
            }));
}

// Places everything from the current bounds. For 375 by 667 the bars sit at y 618, the table is
// 618 high, and the empty label starts at y 200.1 with a width of 327. The lower limit of 0 keeps
// the label's width from going negative in a view narrower than 48.
void ZOVCollectionsViewController::viewDidLayoutSubviews() {
    base::Rect bounds = view()->bounds();
    base::Rect barFrame{0, bounds.size.height - kCollectionsTabBarHeight, bounds.size.width,
                        kCollectionsTabBarHeight};
    tabBar_->setFrame(barFrame);
    toolbar_->setFrame(barFrame);
    tableView_->setFrame({0, 0, bounds.size.width, bounds.size.height - kCollectionsTabBarHeight});
    emptyLabel_->setFrame({24, bounds.size.height * 0.3, std::max(0.0, bounds.size.width - 48), 120});
}

// Has to run after each change in the number of items, which is why loading, reloading and change
// reports all end up here. A missing data source counts as empty.
void ZOVCollectionsViewController::updateEmptyLabel() {
    const bool empty = !dataSource_ || dataSource_->numberOfItems() == 0;
    emptyLabel_->setHidden(!empty);
    if (!empty) return;
    const std::string name = dataSource_ ? dataSource_->localizedSourceName().value_or("") : std::string();
    // The albums tab gets a hint on how to make one, since albums can be created here. Other
    // sources put their name into the pattern, so a source named Moments reads "No Moments".
    std::string text = dataSource_ && dataSource_->sourceType() == ZOVCollectionsDataSource::kAlbums
                           ? base::localized("No Albums") + "\n\n" +
                                 base::localized("To make one, tap Edit, then the + button (or press Ctrl+N).")
                           : base::substitute(base::localized("No %@"), {name});
    emptyLabel_->setText(text);
}

void ZOVCollectionsViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) {
        // The navigation controller's own toolbar stays hidden because this screen places toolbar_
        // inside its view.
        navigation->setNavigationBarHidden(false, animated);
        navigation->setToolbarHidden(true, animated);
    }
    // Tests what the opener asked for, not the tab shown. addAction and createNewAlbumWithName
    // test the same field, so without albums there is no + in the toolbar either.
    if (sourceType_ != ZOVCollectionsDataSource::kAlbums) {
        toolbar_->setItems({});
        navigationItem()->setRightBarButtonItem(nullptr);
    }
    // The first appearance is skipped because viewDidLoad has just loaded the table. On later
    // ones, such as coming back from a grid, the visible rows are filled again.
    if (appearedOnce_) refreshVisibleItems();
    appearedOnce_ = true;
}

void ZOVCollectionsViewController::viewDidAppear(bool) {
    // Opening a collection leaves its row selected, since performSegueWithIdentifier reads the
    // selection. It is cleared here once the list is back on screen.
    if (auto selected = tableView_->indexPathForSelectedRow())
        tableView_->deselectRowAtIndexPath(*selected, true);
    tableView_->flashScrollIndicators();
    viewDidAppear_ = true;
}

// Being const, the method can only get a weak pointer to a const controller, while the actions it
// binds are not const; the cast in the returned lambda bridges that.
std::vector<ui::KeyCommand> ZOVCollectionsViewController::keyCommands() const {
    auto weak = std::weak_ptr<const ui::ViewController>(weak_from_this());
    auto call = [weak](void (ZOVCollectionsViewController::*method)()) {
        return [weak, method] {
            auto strong = std::static_pointer_cast<ZOVCollectionsViewController>(
                std::const_pointer_cast<ui::ViewController>(weak.lock()));
            // Casting an empty pointer gives an empty pointer, so this one check covers a
            // controller that is already gone.
            if (strong) (strong.get()->*method)();
        };
    };
    return {{"[", ui::KeyModifier::Command, base::localized("Back"),
             call(&ZOVCollectionsViewController::backAction)},
            {"n", ui::KeyModifier::Command, base::localized("New album"),
             call(&ZOVCollectionsViewController::addAction)}};
}

void ZOVCollectionsViewController::loadContentFromSourceType(std::uint64_t type) {
    // The tab shown is the data source's type; `sourceType_` stays what the opener set, so album
    // creation (the + in Edit mode, Command-N) is offered on every tab.
    if (dataSource_) dataSource_->setDelegate({});
    dataSource_ = ZOVCollectionsDataSource::initWithSourceType(type);
    dataSource_->setDelegate(selfPointer());
    // The fetch has to come before the label and the table are updated, since both read the number
    // of items from the new source.
    dataSource_->performFetchWithError(nullptr);
    updateEmptyLabel();
    setTitle(dataSource_->localizedSourceName().value_or(""));
    navigationItem()->setTitle(title());
    tableView_->reloadData();
    tableView_->flashScrollIndicators();
    // Only the albums tab offers Edit; on the other tabs the button is taken away.
    navigationItem()->setRightBarButtonItem(type == ZOVCollectionsDataSource::kAlbums ? editButtonItem()
                                                                                      : nullptr);
}

// Saves the tag, not the source type, under the key viewDidLoad reads at the next opening, then
// loads the tab.
void ZOVCollectionsViewController::tabBarDidSelectItem(const std::shared_ptr<ui::TabBarItem>& item) {
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(kLastActiveTabTagKey, std::int64_t(item->tag()));
    defaults.synchronize();
    loadContentFromSourceType(dataSourceTypeForTabTag(item->tag()));
}

// Keeps the flag, the table, the button and the bars in step. Change the mode through this method:
// editing_ alone decides whether a tap opens or renames an album.
void ZOVCollectionsViewController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    tableView_->setEditing(editing, animated);
    // The button may not have been made yet, as it is created on demand.
    if (editButtonItem_) {
        editButtonItem_->setTitle(editing ? base::localized("Done") : base::localized("Edit"));
        editButtonItem_->setStyle(editing ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Plain);
    }
    if (animated) {
        ui::AnimationOptions options =
            ui::AnimationOptions::withTransition(ui::AnimationTransition::CrossDissolve);
        // Asks the transition to hide and show the bars instead of taking them out of the view
        // tree, so both stay in place for the next switch and end up as in the unanimated branch.
        options.showHideTransitionViews = true;
        if (editing)
            ui::View::transitionFromView(tabBar_, toolbar_, kEditingTransitionDuration, options);
        else
            ui::View::transitionFromView(toolbar_, tabBar_, kEditingTransitionDuration, options);
    } else {
        tabBar_->setHidden(editing);
        toolbar_->setHidden(!editing);
    }
}

// Reached by Command-[, which must not pop anything while another controller is on top.
void ZOVCollectionsViewController::backAction() {
    if (!ViewControllerUtil::isTopViewController(*this)) return;
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

// Serves both the + button and Command-N. The check uses sourceType_, so the tab being shown does
// not matter. The typed name comes back through the alert's callback, which does nothing if the
// controller has gone by then.
void ZOVCollectionsViewController::addAction() {
    if (!ViewControllerUtil::isTopViewController(*this) || sourceType_ != ZOVCollectionsDataSource::kAlbums)
        return;
    std::weak_ptr<ZOVCollectionsViewController> weak = selfPointer();
    presentViewController(ZOVAlbumNameAlert::newAlbumAlert([weak](const std::string& name) {
                              if (auto strong = weak.lock()) strong->createNewAlbumWithName(name);
                          }),
                          true);
}

// The check is repeated because this method is public and can be reached without addAction.
void ZOVCollectionsViewController::createNewAlbumWithName(const std::string& name) {
    if (sourceType_ != ZOVCollectionsDataSource::kAlbums) return;
    // The new row comes with the data source's change report.
    ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle(name, std::nullopt,
                                                                  [](bool, std::optional<base::Error>) {});
}

// Fills the cells on screen again in place, without reloading the table, so selection and scroll
// position are left alone. A path with no album cell fails the cast and is skipped.
void ZOVCollectionsViewController::refreshVisibleItems() {
    for (auto path : tableView_->indexPathsForVisibleRows())
        if (auto cell =
                std::dynamic_pointer_cast<ZOVAlbumTableViewCell>(tableView_->cellForRowAtIndexPath(path)))
            configureCell(cell, path);
}

// In Edit mode a selected row is meant for renaming, so no grid may open.
bool ZOVCollectionsViewController::shouldPerformSegueWithIdentifier(const std::string&) const {
    return !editing_;
}

// The collection comes from the table's selected row, not from an argument, so a row must be
// selected before the call; without one nothing happens.
void ZOVCollectionsViewController::performSegueWithIdentifier(const std::string& identifier) {
    if (!shouldPerformSegueWithIdentifier(identifier)) return;
    auto selected = tableView_->indexPathForSelectedRow();
    if (!selected || !dataSource_) return;
    auto collection = dataSource_->assetCollectionAtIndexPath(*selected);
    auto grid = std::make_shared<ZOVThumbnailsViewController>();
    grid->setAssetCollection(collection);
    grid->setTitle(ThumbnailGridSupport::titleForCollection(collection));
    // The identifier only decides the animation: kSegueToThumbnailsView slides the grid in, and a
    // different one pushes it at once.
    if (auto* navigation = navigationController())
        navigation->pushViewController(grid, identifier == kSegueToThumbnailsView);
}

// ---- Table ----

int ZOVCollectionsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 && dataSource_ ? int(dataSource_->numberOfItems()) : 0;
}

std::shared_ptr<ui::TableViewCell> ZOVCollectionsViewController::cellForRowAtIndexPath(
    ui::TableView& table, ui::IndexPath indexPath) {
    // The static cast holds because viewDidLoad registers only ZOVAlbumTableViewCell under this
    // identifier.
    auto cell = std::static_pointer_cast<ZOVAlbumTableViewCell>(
        table.dequeueReusableCellWithIdentifier(ZOVAlbumTableViewCell::kIdentifier, indexPath));
    configureCell(cell, indexPath);
    return cell;
}

// Shows what is already cached, then asks the loader for count and thumbnail. It runs for new
// cells and for cells already on screen, so it must be harmless to repeat.
void ZOVCollectionsViewController::configureCell(const std::shared_ptr<ZOVAlbumTableViewCell>& cell,
                                                 ui::IndexPath indexPath) {
    auto collection = dataSource_->assetCollectionAtIndexPath(indexPath);
    if (!collection) return;
    // A collection without an identifier gets an empty key, which is then used for the cell and
    // both cache lookups.
    std::string key = collection->persistentIdentifier().value_or("");
    cell->setBackgroundColor(tableView_->backgroundColor());
    cell->setPersistentIdentifier(key);
    cell->setName(collection->localizedTitle().value_or(""));
    if (auto count = rowLoader_.cachedCount(key)) cell->setCount(*count);
    if (auto thumbnail = rowLoader_.cachedThumbnail(key)) cell->setImage(*thumbnail);
    // The placeholder is set only when the cell has no image, so a refresh does not replace a
    // picture already showing.
    if (cell->image().isNull()) cell->setImage(rowLoader_.placeholderThumbnail());
    if (auto start = collection->startDate()) cell->setSubtitle(dateFormatter_.stringFromDate(*start));
    rowLoader_.requestCount(cell, *dataSource_, *collection, false);
    rowLoader_.requestThumbnail(cell, *dataSource_, *collection);
}

// Answers for more than deletion: in Edit mode the highlight and selection methods use it too, so
// an album that cannot be deleted cannot be renamed here either.
bool ZOVCollectionsViewController::canEditRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    auto collection = dataSource_ ? dataSource_->assetCollectionAtIndexPath(indexPath) : nullptr;
    return collection && collection->canDelete();
}

void ZOVCollectionsViewController::commitEditingStyle(ui::TableView& table,
                                                      ui::TableViewCellEditingStyle style,
                                                      ui::IndexPath indexPath) {
    // Other styles, such as insert, are ignored; new albums come from addAction.
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    auto collection = dataSource_->assetCollectionAtIndexPath(indexPath);
    if (!collection) return;
    // The row goes when the data source reports the change.
    collection->deleteWithCompletionHandler([](bool, std::optional<base::Error>) {});
    (void)table;
}

bool ZOVCollectionsViewController::shouldHighlightRowAtIndexPath(ui::TableView& table,
                                                                 ui::IndexPath indexPath) {
    return !editing_ || canEditRowAtIndexPath(table, indexPath);
}

// Returning no path refuses the selection, so in Edit mode didSelectRowAtIndexPath is reached only
// for rows that pass the edit check.
std::optional<ui::IndexPath> ZOVCollectionsViewController::willSelectRowAtIndexPath(ui::TableView& table,
                                                                                    ui::IndexPath indexPath) {
    if (editing_ && !canEditRowAtIndexPath(table, indexPath)) return std::nullopt;
    return indexPath;
}

// Outside Edit mode a tap opens the grid; in Edit mode it asks for a new name and leaves the row
// selected until the alert is done.
void ZOVCollectionsViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (!editing_) {
        performSegueWithIdentifier(kSegueToThumbnailsView);
        return;
    }
    auto collection = dataSource_->assetCollectionAtIndexPath(indexPath);
    if (!collection) return;
    std::weak_ptr<ui::TableView> weakTable = tableView_;
    // Used for both outcomes, cancelling and finishing the rename. It holds the table weakly, as
    // the screen may close while the alert or the rename is pending.
    auto deselect = [weakTable, indexPath] {
        if (auto strong = weakTable.lock()) strong->deselectRowAtIndexPath(indexPath, true);
    };
    auto alert = ZOVAlbumNameAlert::renameAlert(
        collection->localizedTitle().value_or(""),
        [collection, deselect](const std::string& title) {
            // The lambda holds the collection so that it lives until the user answers. Deselecting
            // is sent to the main queue because it touches the table, whatever thread the
            // completion runs on.
            collection->renameWithTitle(
                title, [deselect](bool, std::optional<base::Error>) { base::Queue::main().async(deselect); });
        },
        deselect);
    presentViewController(alert, true);
    (void)table;
}

// A row that has scrolled away no longer needs its count or thumbnail, so its pending requests are
// dropped. configureCell makes new ones when the row returns.
void ZOVCollectionsViewController::didEndDisplayingCell(ui::TableView&, ui::TableViewCell& cell,
                                                        ui::IndexPath) {
    if (auto* album = dynamic_cast<ZOVAlbumTableViewCell*>(&cell); album && dataSource_)
        ZOVAlbumRowLoader::cancelRequests(*album, *dataSource_);
}

// ---- Library changes ----

void ZOVCollectionsViewController::dataSourceContentWasReloaded(ZOVCollectionsDataSource&) {
    tableView_->reloadData();
    updateEmptyLabel();
}

// Despite the name, this takes all five kinds of change and passes them to the table together,
// without row animation. The label follows because the change may have emptied the list or filled
// it.
void ZOVCollectionsViewController::dataSourceRemovedItems(
    ZOVCollectionsDataSource&, const ZOVIndexPathList& removed, const ZOVIndexPathList& inserted,
    const ZOVIndexPathList& changed, const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) {
    applyCollectionsChange(*tableView_, removed, inserted, changed, movedFrom, movedTo,
                           ui::TableViewRowAnimation::None);
    updateEmptyLabel();
}
