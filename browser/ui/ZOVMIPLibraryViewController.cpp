/*
 * Offers a fixed list of photo sources and routes the chosen one to its screen. The table returned
 * by rows() drives the row count, the cell texts, the segue check and the titles. A tap on a
 * source goes through performSegueWithIdentifier, which remembers the segue, builds a grid or a
 * collections list, hands over the delegate and the shared selection state, and pushes the result.
 * The files row takes another path: pickFiles opens a document picker, and the chosen paths go
 * straight into the selection state. The two free functions serve the cancel buttons of the other
 * picker screens as well.
 */
#include "browser/ui/ZOVMIPLibraryViewController.h"

#include <algorithm>

#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ZOVMIPCollectionsViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVCollectionsDataSource.h"
#include "platform/base/Localized.h"
#include "platform/photos/Asset.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/NavigationController.h"

// The vector is static and constant, so references and iterators into it stay valid between calls.
// The files row has an empty segue and is told apart by its tag.
const std::vector<ZOVMIPLibraryViewController::Row>& ZOVMIPLibraryViewController::rows() {
    static const std::vector<Row> rows{
        {"Camera Roll", "cameraRollSegue", 0}, {"Albums", "albumsSegue", 0},   {"Smart Albums", "collectionsSegue", 0},
        {"Moments", "momentsSegue", 0},       {"Shared", "sharedSegue", 0},   {"iTunes", "syncedSegue", 0},
        {"Files", "", kFilesRowTag}};
    return rows;
}

// The empty string is refused explicitly because the files row carries one. Without that test an
// empty stored value would count as known, and performSegueWithIdentifier would fall through to
// its default and open the albums.
bool ZOVMIPLibraryViewController::isKnownSegue(const std::string& identifier) {
    const auto& all = rows();
    return !identifier.empty() &&
           std::any_of(all.begin(), all.end(), [&](const Row& row) { return row.segue == identifier; });
}

// Goes from the screen to its navigation controller and on to that controller's parent. The result
// is null when the screen is in no navigation stack or when the parent is not a picker.
std::shared_ptr<ZOVMultiImagePickerViewController> hostingPicker(const ui::ViewController& screen) {
    auto* navigation = screen.navigationController();
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<ZOVMultiImagePickerViewController>(navigation->parentViewController());
}

// The delegate is locked for the length of the call. If the picker cannot be found or the delegate
// is gone, the cancel is dropped silently.
void reportPickerCancel(const ui::ViewController& screen, const std::weak_ptr<ZOVMultiImagePickerDelegate>& delegate) {
    auto picker = hostingPicker(screen);
    auto listener = delegate.lock();
    if (picker && listener) listener->multiImagePickerDidCancel(*picker);
}

ZOVMIPLibraryViewController::ZOVMIPLibraryViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {}

std::shared_ptr<ZOVMultiImagePickerViewController> ZOVMIPLibraryViewController::picker() const {
    return hostingPicker(*this);
}

void ZOVMIPLibraryViewController::viewDidLoad() {
    const auto& skin = ZOVUISkin::sharedSkin();
    auto table = tableView();
    table->setTableFooterView(std::make_shared<ui::View>(base::Rect{}));
    table->setBackgroundColor(skin.backgroundColor());
    table->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    table->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    setTitle(base::localized("Photos"));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto strong = std::static_pointer_cast<ZOVMIPLibraryViewController>(weak.lock())) strong->cancelAction();
        }));
}

void ZOVMIPLibraryViewController::reopenLastSource() {
    // Only a segue of this list is replayed.
    auto stored = base::UserDefaults::standard().stringForKey(kLastSegueKey);
    // Pushed without animation. An unknown value leaves the source list in front.
    if (isKnownSegue(stored)) performSegueWithIdentifier(stored, false);
}

void ZOVMIPLibraryViewController::cancelAction() { reportPickerCancel(*this, delegate); }

int ZOVMIPLibraryViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? int(rows().size()) : 0;
}

std::shared_ptr<ui::TableViewCell> ZOVMIPLibraryViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                     ui::IndexPath indexPath) {
    const auto& skin = ZOVUISkin::sharedSkin();
    // Cells are built anew and not dequeued, which the short fixed list allows; no state from an
    // earlier row has to be reset.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "ZOVMIPSource");
    const Row& row = rows()[std::size_t(indexPath.row())];
    cell->textLabel()->setText(base::localized(row.title));
    cell->textLabel()->setTextColor(ui::Color::white());
    cell->setTag(row.tag);
    auto selected = std::make_shared<ui::View>();
    selected->setBackgroundColor(skin.selectionColor());
    cell->setSelectedBackgroundView(selected);
    cell->setBackgroundColor(table.backgroundColor());
    return cell;
}

void ZOVMIPLibraryViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    const Row& row = rows()[std::size_t(indexPath.row())];
    if (row.tag == kFilesRowTag) {
        // This row pushes no screen, so the highlight is removed here before the document picker
        // opens.
        table.deselectRowAtIndexPath(indexPath, true);
        pickFiles();
        return;
    }
    performSegueWithIdentifier(row.segue, true);
}

void ZOVMIPLibraryViewController::performSegueWithIdentifier(const std::string& identifier, bool animated) {
    if (!isKnownSegue(identifier)) return;
    auto& defaults = base::UserDefaults::standard();
    // The segue is stored before the screen is built, so it is remembered for reopenLastSource
    // even when there is no navigation controller to push on.
    defaults.setValue(kLastSegueKey, identifier);
    defaults.synchronize();
    const auto& all = rows();
    // The search cannot fail, because isKnownSegue has already found the identifier in the same
    // rows; that is why the iterator is used below without a check.
    auto row = std::find_if(all.begin(), all.end(), [&](const Row& r) { return r.segue == identifier; });
    std::shared_ptr<ui::ViewController> destination;
    if (identifier == "cameraRollSegue") {
        auto grid = std::make_shared<ZOVMIPThumbnailsViewController>();
        grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
        grid->setShowRecent(true);
        grid->delegate = delegate;
        grid->setSelectionState(selectionState_);
        grid->setShowEditedIndicator(showEditedIndicator_);
        destination = grid;
    } else {
        auto list = std::make_shared<ZOVMIPCollectionsViewController>();
        // Albums is the default, so "albumsSegue" matches none of the tests below, while
        // "momentsSegue" replaces it with kMoments. A source added to rows() without a test here
        // would open the albums.
        std::uint64_t type = ZOVCollectionsDataSource::kAlbums;
        if (identifier == "collectionsSegue") type = ZOVCollectionsDataSource::kSmartAlbums;
        if (identifier == "momentsSegue") type = ZOVCollectionsDataSource::kMoments;
        if (identifier == "sharedSegue") type = ZOVCollectionsDataSource::kShared;
        if (identifier == "syncedSegue") type = ZOVCollectionsDataSource::kITunes;
        list->setSourceType(type);
        list->delegate = delegate;
        list->setSelectionState(selectionState_);
        list->setShowEditedIndicator(showEditedIndicator_);
        destination = list;
    }
    // This is a first title: both kinds of screen set their own when their view loads, except a
    // grid without a collection, which keeps this one.
    destination->setTitle(base::localized(row->title));
    if (auto* navigation = navigationController()) navigation->pushViewController(destination, animated);
}

void ZOVMIPLibraryViewController::pickFiles() {
    if (!selectionState_) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::string patterns;
    // Builds a space-separated pattern list. With the extensions jpg and png the first pass gives
    // "*.jpg" and the second appends " *.png", so the filter reads "Images (*.jpg *.png)" before
    // localization.
    for (const auto& extension : photos::imageFileExtensions()) patterns += (patterns.empty() ? "*." : " *.") + extension;
    ui::DocumentPicker::pickDocuments({base::localized("Images") + " (" + patterns + ")"},
                                      selectionState_->maximumImageCount() > 1,
                                      [weak](std::vector<std::string> paths) {
                                          if (auto strong = std::static_pointer_cast<ZOVMIPLibraryViewController>(weak.lock()))
                                              strong->documentPickerDidPickDocumentsAtPaths(paths);
                                      });
}

void ZOVMIPLibraryViewController::documentPickerDidPickDocumentsAtPaths(const std::vector<std::string>& paths) {
    // Checked again here because this method is public and also runs later, from the document
    // picker's callback.
    if (!selectionState_) return;
    // The room left is read again for each path. With room for two and five paths, the first two
    // are added and the loop stops at the third; a path that yields no identifier is skipped and
    // uses up no room.
    for (const auto& path : paths) {
        // Files count toward the maximum like photos picked in the grid.
        if (selectionState_->remainingCapacity() == 0) break;
        auto asset = std::make_shared<ZOVAsset>(path);
        // The second argument is the collection of the pick; a file comes from none, so it is
        // empty.
        if (auto identifier = asset->persistentIdentifier()) selectionState_->selectAsset(*identifier, "");
    }
}
