// ZOVEditOperationsViewController: the side panel's list of edit operations that make sense for the photo
// at the moment the panel opens (the editor builds them); a tap on a row runs its operation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZOVEditOperation {
public:
    static std::shared_ptr<ZOVEditOperation> operationWithLocalizedTitle(std::string title,
                                                                         std::function<void()> invocationBlock);

    std::string localizedTitle;
    ui::Image iconImage;
    std::function<void()> invocationBlock;
};

class ZOVEditOperationsViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "OperationCell";
    static constexpr double kRowHeight = 44;
    // A title longer than its row is drawn down to this part of its font size rather than cut.
    static constexpr double kTitleMinimumScale = 0.5;

    const std::vector<std::shared_ptr<ZOVEditOperation>>& editOperations() const { return editOperations_; }
    // Replaces the list; the table reloads when it is next shown.
    void setEditOperations(std::vector<std::shared_ptr<ZOVEditOperation>> operations) {
        editOperations_ = std::move(operations);
    }
    std::shared_ptr<ui::TableView> tableView() { return std::static_pointer_cast<ui::TableView>(view()); }
    // The table's content size.
    base::Size preferredContentSize();

    // The look both lists of the side panel share: clear, 44-point rows that do not scroll, plain cells
    // under the identifier, white text; the owner is the table's data source and delegate.
    static void setUpPanelList(ui::TableView& table, const std::shared_ptr<ui::ViewController>& owner,
                               const std::string& cellIdentifier);
    static void stylePanelCell(ui::TableView& table, ui::TableViewCell& cell);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    std::vector<std::shared_ptr<ZOVEditOperation>> editOperations_;
};
