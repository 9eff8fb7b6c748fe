/*
 * Lists the asset collections of one source type in a table and leads from a tapped row to a
 * thumbnail grid. viewDidLoad creates the data source, becomes its delegate and fetches; the table
 * then pulls its rows from it, and later changes come back through the data source callbacks. A
 * row shows what rowLoader_ has cached and requests what is missing, and leaving the screen
 * cancels those requests. The source type must be set before the view loads, and the delegate and
 * selection state before a row is tapped, because the grid receives them at that moment.
 */
#include "browser/ui/ZOVMIPCollectionsViewController.h"

#include "app/ui/LibraryNotices.h"
#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ThumbnailGridSupport.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "platform/base/Localized.h"
#include "platform/ui/NavigationController.h"

ZOVMIPCollectionsViewController::ZOVMIPCollectionsViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {
    dateFormatter_.setDateStyle(base::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(base::DateFormatter::Style::None);
}

void ZOVMIPCollectionsViewController::viewDidLoad() {
    const auto& skin = ZOVUISkin::sharedSkin();
    auto table = tableView();
    table->setTableFooterView(std::make_shared<ui::View>(base::Rect{}));
    table->setBackgroundColor(skin.backgroundColor());
    table->setSeparatorColor(skin.tableSeparatorColor());
    table->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    table->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    table->registerCell(ZOVMIPGroupTableViewCell::kIdentifier,
                        [](const std::string&) { return std::make_shared<ZOVMIPGroupTableViewCell>(); });
    setTitle(ZOVCollectionsDataSource::localizedNameForSourceType(sourceType_).value_or(""));
    navigationItem()->setTitle(title());
    // The button belongs to this controller's own navigation item, so its handler holds the
    // controller weakly; a strong capture would make the two keep each other alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto strong = std::static_pointer_cast<ZOVMIPCollectionsViewController>(weak.lock()))
                strong->cancelAction();
        }));
    // sourceType_ is read for the title and here, once, so a type set after loading does not
    // refetch. The delegate is attached before the fetch, and the null argument means that a fetch
    // error is not collected.
    dataSource_ = ZOVCollectionsDataSource::initWithSourceType(sourceType_);
    dataSource_->setDelegate(std::static_pointer_cast<ZOVMIPCollectionsViewController>(shared_from_this()));
    dataSource_->performFetchWithError(nullptr);
    table->reloadData();
    if (auto notice = LibraryNotices::cannotOpenPageView()) table->setBackgroundView(notice);
}

void ZOVMIPCollectionsViewController::cancelAction() { reportPickerCancel(*this, delegate); }

int ZOVMIPCollectionsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // The data source is null until viewDidLoad creates it, and the table counts as empty until
    // then.
    return section == 0 && dataSource_ ? int(dataSource_->numberOfItems()) : 0;
}

std::shared_ptr<ui::TableViewCell> ZOVMIPCollectionsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                         ui::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<ZOVMIPGroupTableViewCell>(
        table.dequeueReusableCellWithIdentifier(ZOVMIPGroupTableViewCell::kIdentifier, indexPath));
    auto collection = dataSource_->assetCollectionAtIndexPath(indexPath);
    if (!collection) return cell;
    std::string key = collection->persistentIdentifier().value_or("");
    cell->setBackgroundColor(table.backgroundColor());
    cell->setPersistentIdentifier(key);
    cell->setName(collection->localizedTitle().value_or(""));
    // A count of 0 stands both for "not cached yet" and for "empty", so the check on count() below
    // asks again for an empty collection each time its row is configured, while a cached count of
    // 12 causes no request.
    cell->setCount(rowLoader_.cachedCount(key).value_or(0));
    auto thumbnail = rowLoader_.cachedThumbnail(key);
    cell->setImage(thumbnail ? *thumbnail : rowLoader_.placeholderThumbnail());
    if (auto start = collection->startDate()) cell->setSubtitle(dateFormatter_.stringFromDate(*start));
    if (cell->count() == 0) rowLoader_.requestCount(cell, *dataSource_, *collection, true);
    if (!thumbnail) rowLoader_.requestThumbnail(cell, *dataSource_, *collection);
    return cell;
}

void ZOVMIPCollectionsViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    // The index path is not passed on: the segue reads the selected row back from the table, so it
    // works only while that row is still selected.
    performSegueWithIdentifier(kThumbnailsSegue);
}

void ZOVMIPCollectionsViewController::performSegueWithIdentifier(const std::string& identifier) {
    if (identifier != kThumbnailsSegue) return;
    auto selected = tableView()->indexPathForSelectedRow();
    if (!selected) return;
    auto collection = dataSource_->assetCollectionAtIndexPath(*selected);
    auto grid = std::make_shared<ZOVMIPThumbnailsViewController>();
    // The grid reads its collection in viewDidLoad, so everything here is set before the push. The
    // selection state is the same shared object, which lets picks made in different collections
    // add up in one record.
    grid->setAssetCollection(collection);
    grid->setTitle(ThumbnailGridSupport::titleForCollection(collection));
    grid->delegate = delegate;
    grid->setSelectionState(selectionState_);
    grid->setShowEditedIndicator(showEditedIndicator_);
    if (auto* navigation = navigationController()) navigation->pushViewController(grid, true);
}

void ZOVMIPCollectionsViewController::didEndDisplayingCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath) {
    if (auto* row = dynamic_cast<ZOVAlbumTableViewCell*>(&cell); row && dataSource_) {
        // The requests are cancelled first, because the row carries the identifiers that name
        // them; setting these to 0 beforehand would leave nothing to cancel by.
        ZOVAlbumRowLoader::cancelRequests(*row, *dataSource_);
        row->setCountRequestIdentifier(0);
        row->setThumbnailRequestIdentifier(0);
    }
}

void ZOVMIPCollectionsViewController::dataSourceContentWasReloaded(ZOVCollectionsDataSource&) {
    tableView()->reloadData();
}

void ZOVMIPCollectionsViewController::dataSourceRemovedItems(ZOVCollectionsDataSource&,
                                                             const ZOVIndexPathList& removed,
                                                             const ZOVIndexPathList& inserted,
                                                             const ZOVIndexPathList& changed,
                                                             const ZOVIndexPathList& movedFrom,
                                                             const ZOVIndexPathList& movedTo) {
    applyCollectionsChange(*tableView(), removed, inserted, changed, movedFrom, movedTo, ui::TableViewRowAnimation::Automatic);
}
