// ZOVMIPCollectionsViewController: the picker's list of the collections of one source (albums, smart
// albums, moments, shared, synced), with image counts and key thumbnails; a row opens the picker grid
// on its collection. ZOVMIPGroupTableViewCell is its row.
#pragma once

#include <cstdint>
#include <memory>

#include "browser/core/ZOVMIPSelectionState.h"
#include "browser/ui/ZOVAlbumRowLoader.h"
#include "browser/ui/ZOVAlbumTableViewCell.h"
#include "library/core/ZOVCollectionsDataSource.h"
#include "platform/base/Formatters.h"
#include "platform/ui/TableView.h"

// Declares the table screen for one source's collections and the row type it registers. The
// controller is both the table's controller and the data source's delegate, so rows are pulled
// through the table overrides and changes are pushed through the dataSource ones. Configuration
// goes in through the setters and the public delegate before the view loads, and is handed on
// unchanged to the grid that a row opens.
class ZOVMultiImagePickerDelegate;

// The album row of the picker: reuse keeps the thumbnail until the row is configured again.
class ZOVMIPGroupTableViewCell : public ZOVAlbumTableViewCell {
public:
    // Registration, dequeuing and the base constructor share this string; a cell dequeued under
    // another name would not come from the factory registered for this type.
    static constexpr const char* kIdentifier = "ZOVMIPGroupTableViewCell";
    // The flag is a base class member, so it is set in the body and not in the initializer list.
    ZOVMIPGroupTableViewCell() : ZOVAlbumTableViewCell(kIdentifier) { clearsImageOnReuse_ = false; }
};

// Must be owned by a shared_ptr, since loading the view calls shared_from_this to register as
// delegate.
class ZOVMIPCollectionsViewController : public ui::TableViewController, public ZOVCollectionsDataSourceDelegate {
public:
    // The one identifier that performSegueWithIdentifier acts on; it ignores others.
    static constexpr const char* kThumbnailsSegue = "thumbnailsSegue";

    ZOVMIPCollectionsViewController();

    std::uint64_t sourceType() const { return sourceType_; }
    void setSourceType(std::uint64_t type) { sourceType_ = type; }
    // Held weakly, so the screen does not keep the picker's listener alive.
    std::weak_ptr<ZOVMultiImagePickerDelegate> delegate;
    const std::shared_ptr<ZOVMIPSelectionState>& selectionState() const { return selectionState_; }
    void setSelectionState(std::shared_ptr<ZOVMIPSelectionState> state) { selectionState_ = std::move(state); }
    bool showEditedIndicator() const { return showEditedIndicator_; }
    void setShowEditedIndicator(bool show) { showEditedIndicator_ = show; }
    // Null until viewDidLoad has run.
    const std::shared_ptr<ZOVCollectionsDataSource>& dataSource() const { return dataSource_; }
    ZOVAlbumRowLoader& rowLoader() { return rowLoader_; }

    void viewDidLoad() override;
    void cancelAction();
    void performSegueWithIdentifier(const std::string& identifier);

    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 70; }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didEndDisplayingCell(ui::TableView&, ui::TableViewCell&, ui::IndexPath) override;

    void dataSourceContentWasReloaded(ZOVCollectionsDataSource&) override;
    void dataSourceRemovedItems(ZOVCollectionsDataSource&, const ZOVIndexPathList& removed,
                                const ZOVIndexPathList& inserted, const ZOVIndexPathList& changed,
                                const ZOVIndexPathList& movedFrom, const ZOVIndexPathList& movedTo) override;

private:
    std::uint64_t sourceType_ = 0;
    // Not read by the list itself, only passed to the grid.
    std::shared_ptr<ZOVMIPSelectionState> selectionState_;
    bool showEditedIndicator_ = false;
    std::shared_ptr<ZOVCollectionsDataSource> dataSource_;
    ZOVAlbumRowLoader rowLoader_{ZOVAlbumTableViewCell::kThumbnailSide};
    // Formats a collection's start date for the subtitle; the constructor sets it to show the date
    // without a time.
    base::DateFormatter dateFormatter_;
};
