/*
 * Shows a list of titled operations, one row each, and runs the block of the row that is tapped.
 * The list comes in through setEditOperations, which only stores it; viewWillAppear reloads the
 * table, and the row callbacks then read the stored vector by row index. The two static helpers
 * hold the look of the table and its cells, and the presets list calls them too, so a change in
 * them shows in both lists.
 */
#include "editor/ui/ZOVEditOperationsViewController.h"

#include "platform/ui/Color.h"
#include "platform/ui/Label.h"

// The icon is left default-constructed; a caller that wants one sets iconImage on the result.
std::shared_ptr<ZOVEditOperation> ZOVEditOperation::operationWithLocalizedTitle(std::string title,
                                                                             std::function<void()> invocationBlock) {
    auto operation = std::make_shared<ZOVEditOperation>();
    operation->localizedTitle = std::move(title);
    operation->invocationBlock = std::move(invocationBlock);
    return operation;
}

void ZOVEditOperationsViewController::setUpPanelList(ui::TableView& table,
                                                     const std::shared_ptr<ui::ViewController>& owner,
                                                     const std::string& cellIdentifier) {
    // The owner must itself implement both table interfaces: a cast that fails hands the table a
    // null pointer, not an error.
    table.setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(owner));
    table.setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(owner));
    table.setRowHeight(kRowHeight);
    table.setBackgroundColor(ui::Color::clear());
    table.setSeparatorColor(ui::Color::clear());
    // The panel puts both lists into one outer scroll view, so the table must not scroll on its
    // own.
    table.setScrollEnabled(false);
    table.registerCell(cellIdentifier, [](const std::string& identifier) {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    });
}

void ZOVEditOperationsViewController::stylePanelCell(ui::TableView& table, ui::TableViewCell& cell) {
    cell.textLabel()->setTextColor(ui::Color::white());
    cell.textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell.textLabel()->setMinimumScaleFactor(kTitleMinimumScale);
    // Taken from the table, so the cell matches whatever background the table has when the cell is
    // styled.
    cell.setBackgroundColor(table.backgroundColor());
}

void ZOVEditOperationsViewController::loadView() {
    auto table = std::make_shared<ui::TableView>(base::Rect{{0, 0}, {320, 200}}, ui::TableViewStyle::Plain);
    setUpPanelList(*table, shared_from_this(), kCellIdentifier);
    setView(table);
}

void ZOVEditOperationsViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    tableView()->reloadData();
}

base::Size ZOVEditOperationsViewController::preferredContentSize() {
    auto table = tableView();
    table->numberOfSections();  // brings the content size up to date
    return table->contentSize();
}

int ZOVEditOperationsViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(editOperations_.size());
}

std::shared_ptr<ui::TableViewCell> ZOVEditOperationsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                        ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    const auto row = static_cast<std::size_t>(indexPath.row());
    if (row < editOperations_.size()) {
        const auto& operation = *editOperations_[row];
        cell->textLabel()->setText(operation.localizedTitle);
        cell->imageView()->setImage(operation.iconImage);
    }
    stylePanelCell(table, *cell);
    return cell;
}

void ZOVEditOperationsViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.row());
    // A copy: the operation may rebuild the list.
    std::shared_ptr<ZOVEditOperation> operation = row < editOperations_.size() ? editOperations_[row] : nullptr;
    // The block may be empty, in which case the tap only deselects the row.
    if (operation && operation->invocationBlock) operation->invocationBlock();
    table.deselectRowAtIndexPath(indexPath, true);
}
