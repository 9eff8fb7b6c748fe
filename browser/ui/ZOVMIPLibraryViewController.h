// ZOVMIPLibraryViewController: the picker's source list: camera roll, albums, smart albums, moments,
// shared and synced albums, and image files. It remembers the last source chosen and reopens it in
// the next picker; every screen it opens works on the picker's selection record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/core/ZOVMIPSelectionState.h"
#include "platform/ui/TableView.h"

class ZOVMultiImagePickerDelegate;
class ZOVMultiImagePickerViewController;

class ZOVMIPLibraryViewController : public ui::TableViewController {
public:
    static constexpr const char* kLastSegueKey = "ImagePicker.LastSegue";
    static constexpr int kFilesRowTag = 1;
    struct Row {
        std::string title;
        std::string segue;  // "" for the files row
        int tag = 0;
    };
    // The rows in order; their segues are the only ones the list performs or replays.
    static const std::vector<Row>& rows();
    static bool isKnownSegue(const std::string& identifier);

    ZOVMIPLibraryViewController();

    std::weak_ptr<ZOVMultiImagePickerDelegate> delegate;
    const std::shared_ptr<ZOVMIPSelectionState>& selectionState() const { return selectionState_; }
    void setSelectionState(std::shared_ptr<ZOVMIPSelectionState> state) { selectionState_ = std::move(state); }
    bool showEditedIndicator() const { return showEditedIndicator_; }
    void setShowEditedIndicator(bool show) { showEditedIndicator_ = show; }
    // The picker that hosts the list (the parent of its navigation controller).
    std::shared_ptr<ZOVMultiImagePickerViewController> picker() const;

    void viewDidLoad() override;
    // Opens the last source used, on top of the list. The picker calls it once its navigation stack's
    // view is loaded: a push made while that view is loading would leave the list's view in front.
    void reopenLastSource();
    void performSegueWithIdentifier(const std::string& identifier, bool animated = true);
    void cancelAction();
    // Adds picked files (absolute paths) to the selection, as many as the maximum leaves room for.
    void documentPickerDidPickDocumentsAtPaths(const std::vector<std::string>& paths);
    void pickFiles();

    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override;

private:
    std::shared_ptr<ZOVMIPSelectionState> selectionState_;
    bool showEditedIndicator_ = false;
};

// Who may cancel the picker from inside it: the picker that hosts a screen of its navigation stack.
std::shared_ptr<ZOVMultiImagePickerViewController> hostingPicker(const ui::ViewController& screen);
// Tells the picker's delegate that the user cancelled, naming the picker.
void reportPickerCancel(const ui::ViewController& screen, const std::weak_ptr<ZOVMultiImagePickerDelegate>& delegate);
